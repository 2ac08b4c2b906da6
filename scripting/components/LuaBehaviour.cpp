/*
 * Passes engine callbacks on to script functions of the same name, through the LuaComponent on the
 * same game object. The base class finds and caches that component; Forward calls a function by
 * name and reports script errors, and CallWithEvent first wraps the pointer data for the script.
 * The update handler works differently: it takes two script functions in Start and keeps them
 * subscribed to the manager's looper while enabled.
 */
#include "scripting/components/LuaBehaviour.h"

#include <memory>

#include "engine/core/GameObject.h"
#include "scripting/components/LuaComponent.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

// Looks the component up once and then serves it from the cached reference. A failed lookup is not
// remembered as final: the next call searches again, so a component added later is still found.
LuaComponent* LuaBehaviour::GetLuaComponent() {
    if (LuaComponent* c = _luaComonent.get()) return c;
    LuaComponent* c = gameObject()->GetComponent<LuaComponent>();
    _luaComonent = engine::Ref<LuaComponent>(c);
    return c;
}

// Caches the module only once the component is bound. Before that the caller gets an empty
// reference, and the next call tries again.
luart::TableRef LuaBehaviour::GetLuaModule() {
    if (!_luaModule.IsNone()) return _luaModule;
    if (LuaComponent* c = GetLuaComponent(); c && c->IsBound()) _luaModule = c->LuaModule();
    return _luaModule;
}

// Returns an empty reference when there is no LuaComponent, so callers test IsNone before relying
// on it.
luart::FunctionRef LuaBehaviour::GetLuaFunction(const std::string& funcName) {
    LuaComponent* c = GetLuaComponent();
    return c ? c->GetLuaFunction(funcName) : luart::FunctionRef();
}

// Does nothing without a LuaComponent. Script errors are not caught here, so they reach the
// caller; Forward is the variant that reports them.
void LuaBehaviour::CallLuaFunction(const std::string& funcName) {
    if (LuaComponent* c = GetLuaComponent()) c->CallLuaFunction(funcName);
}

void LuaBehaviour::CallLuaFunction(const std::string& funcName, const luart::Values& args) {
    if (LuaComponent* c = GetLuaComponent()) c->CallLuaFunction(funcName, args);
}

void LuaBehaviour::Forward(const std::string& funcName, const luart::Values& args) {
    try {
        CallLuaFunction(funcName, args);
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);
    }
}

void LuaBehaviour::CallWithEvent(const std::string& funcName,
                                 const engine::PointerEventData& eventData) {
    // The script gets its own copy of the event. It can hold on to it after the callback has
    // returned, but changes it makes don't reach the engine's event data.
    Forward(funcName,
            {luart::Value::Shared(std::make_shared<engine::PointerEventData>(eventData))});
}

void LuaApplicationHandler::OnApplicationPause(bool paused) {
    Forward("OnApplicationPause", {luart::Value(paused)});
}
void LuaApplicationHandler::OnApplicationFocus(bool focused) {
    Forward("OnApplicationFocus", {luart::Value(focused)});
}
void LuaApplicationHandler::OnApplicationQuit() {
    Forward("OnApplicationQuit", {});
}

void LuaPointerHandler::OnPointerEnter(engine::PointerEventData& e) {
    CallWithEvent("OnPointerEnter", e);
}
void LuaPointerHandler::OnPointerExit(engine::PointerEventData& e) {
    CallWithEvent("OnPointerExit", e);
}
void LuaPointerHandler::OnPointerDown(engine::PointerEventData& e) {
    CallWithEvent("OnPointerDown", e);
}
void LuaPointerHandler::OnPointerUp(engine::PointerEventData& e) {
    CallWithEvent("OnPointerUp", e);
}
void LuaPointerHandler::OnPointerClick(engine::PointerEventData& e) {
    CallWithEvent("OnPointerClick", e);
}

void LuaDragHandler::OnBeginDrag(engine::PointerEventData& e) {
    CallWithEvent("OnBeginDrag", e);
}
void LuaDragHandler::OnInitializePotentialDrag(engine::PointerEventData& e) {
    CallWithEvent("OnInitializePotentialDrag", e);
}
void LuaDragHandler::OnDrag(engine::PointerEventData& e) {
    CallWithEvent("OnDrag", e);
}
void LuaDragHandler::OnEndDrag(engine::PointerEventData& e) {
    CallWithEvent("OnEndDrag", e);
}

void LuaEventHandler::OnScroll(engine::PointerEventData& e) { CallWithEvent("OnScroll", e); }
// Select, deselect, submit and cancel call the script without arguments; the event data is
// dropped.
void LuaEventHandler::OnSelect(engine::BaseEventData&) { Forward("OnSelect", {}); }
void LuaEventHandler::OnDeselect(engine::BaseEventData&) { Forward("OnDeselect", {}); }
void LuaEventHandler::OnSubmit(engine::BaseEventData&) { Forward("OnSubmit", {}); }
void LuaEventHandler::OnCancel(engine::BaseEventData&) { Forward("OnCancel", {}); }

void LuaDropHandler::OnDrop(engine::PointerEventData& e) {
    CallWithEvent("OnDrop", e);
}
void LuaDropHandler::OnPointerEnter(engine::PointerEventData& e) {
    CallWithEvent("OnPointerEnter", e);
}
void LuaDropHandler::OnPointerExit(engine::PointerEventData& e) {
    CallWithEvent("OnPointerExit", e);
}

void LuaUpdateHandler::Start() {
    // The functions are fetched once. Replacing UpdateOriginal in the script table later has no
    // effect on the handle taken here.
    UpdateHandler = GetLuaFunction("UpdateOriginal");
    LateUpdateHandler = GetLuaFunction("LateUpdateOriginal");
    m_handlesTaken = true;
    Subscribe();
}

void LuaUpdateHandler::OnEnable() {
    // An enable that comes before Start is skipped, as the handles aren't there yet; Start then
    // subscribes itself. Later enables renew what OnDisable cancelled.
    if (m_handlesTaken) Subscribe();
}

void LuaUpdateHandler::OnDisable() {
    Unsubscribe();
}

void LuaUpdateHandler::Subscribe() {
    LuaManager* lm = LuaManager::Instance();
    luart::Looper* looper = lm ? lm->loop() : nullptr;
    // One of the two functions is enough to go on. With neither, or without a manager or looper,
    // nothing is subscribed.
    if (!looper || (UpdateHandler.IsNone() && LateUpdateHandler.IsNone())) return;
    // Cancels an earlier subscription first. Otherwise its cancel handles would be overwritten
    // below and the functions would run twice per phase.
    Unsubscribe();
    luart::TableRef module = GetLuaModule();
    try {
        // Each cancel handle is stored as soon as it is returned, so if the second subscription
        // throws, Unsubscribe can still cancel the first.
        m_cancelUpdate = looper->Subscribe(luart::Looper::Phase::Update, UpdateHandler, module);
        m_cancelLateUpdate =
            looper->Subscribe(luart::Looper::Phase::LateUpdate, LateUpdateHandler, module);
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);
    } catch (const luart::Error& e) {
        LuaManager::ReportScriptError(luart::ScriptError(e.what()));
    }
}

void LuaUpdateHandler::Unsubscribe() {
    // Copies: cancelling runs script code (it only marks the record, but the VM may be closing).
    luart::FunctionRef update = std::move(m_cancelUpdate), late = std::move(m_cancelLateUpdate);
    // The members are emptied before any script code runs, so a nested call finds nothing left to
    // cancel.
    m_cancelUpdate = {};
    m_cancelLateUpdate = {};
    for (luart::FunctionRef* cancel : {&update, &late}) {
        if (cancel->IsNone()) continue;
        // The try sits inside the loop, so a failure while cancelling the first still lets the
        // second be cancelled and released. Empty handles are skipped, which makes repeated calls
        // harmless.
        try {
            cancel->Invoke<void>();
        } catch (const luart::ScriptError& e) {
            LuaManager::ReportScriptError(e);
        } catch (const luart::Error& e) {
            LuaManager::ReportScriptError(luart::ScriptError(e.what()));
        }
        cancel->Release();
    }
}

void LuaUpdateHandler::OnDestroy() {
    // Cancels before the function handles are released, so the subscriptions end while their
    // handlers are still held.
    Unsubscribe();
    UpdateHandler.Release();
    LateUpdateHandler.Release();
}

}  // namespace Tessera

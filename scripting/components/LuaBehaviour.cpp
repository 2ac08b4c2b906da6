#include "scripting/components/LuaBehaviour.h"

#include <memory>

#include "engine/core/GameObject.h"
#include "scripting/components/LuaComponent.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

LuaComponent* LuaBehaviour::GetLuaComponent() {
    if (LuaComponent* c = _luaComonent.get()) return c;
    LuaComponent* c = gameObject()->GetComponent<LuaComponent>();
    _luaComonent = engine::Ref<LuaComponent>(c);
    return c;
}

luart::TableRef LuaBehaviour::GetLuaModule() {
    if (!_luaModule.IsNone()) return _luaModule;
    if (LuaComponent* c = GetLuaComponent(); c && c->IsBound()) _luaModule = c->LuaModule();
    return _luaModule;
}

luart::FunctionRef LuaBehaviour::GetLuaFunction(const std::string& funcName) {
    LuaComponent* c = GetLuaComponent();
    return c ? c->GetLuaFunction(funcName) : luart::FunctionRef();
}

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
    UpdateHandler = GetLuaFunction("UpdateOriginal");
    LateUpdateHandler = GetLuaFunction("LateUpdateOriginal");
}

namespace {
// Copies of the handles: the call may destroy the component that holds them. A script error
// ends this step (logged once).
void CallWithTable(luart::FunctionRef fn, luart::TableRef table) {
    if (fn.IsNone()) return;
    try {
        fn.CallMethod(table, {});
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);
    }
}
}  // namespace

void LuaUpdateHandler::Update() {
    CallWithTable(UpdateHandler, GetLuaModule());
}

void LuaUpdateHandler::LateUpdate() {
    CallWithTable(LateUpdateHandler, GetLuaModule());
}

void LuaUpdateHandler::OnDestroy() {
    UpdateHandler.Release();
    LateUpdateHandler.Release();
}

}  // namespace Tessera

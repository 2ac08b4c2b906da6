#pragma once
// Small handler components that forward engine events of their object to the module table of
// the object's LuaComponent. They hold nothing but cached references, except LuaUpdateHandler,
// which holds two function handles until it is destroyed.
#include <string>

#include "engine/core/Component.h"
#include "engine/ui/EventData.h"
#include "scripting/runtime/Luart.h"

namespace Tessera {

class LuaComponent;

class LuaBehaviour : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LuaBehaviour"; }

    // The LuaComponent of this object, found on first use and cached.
    LuaComponent* GetLuaComponent();
    // Its module table, cached once it is bound.
    luart::TableRef GetLuaModule();

    luart::FunctionRef GetLuaFunction(const std::string& funcName);
    void CallLuaFunction(const std::string& funcName);
    void CallLuaFunction(const std::string& funcName, const luart::Values& args);

protected:
    // Event data travel as a copy owned by the script: the engine's object lives for one
    // dispatch only, and a script may keep what it was given.
    void CallWithEvent(const std::string& funcName, const engine::PointerEventData& eventData);
    // CallLuaFunction for an engine event: a script error is logged once and goes no further.
    void Forward(const std::string& funcName, const luart::Values& args);

    engine::Ref<LuaComponent> _luaComonent;
    luart::TableRef _luaModule;
};

class LuaApplicationHandler : public LuaBehaviour {
public:
    const char* TypeName() const override { return "LuaApplicationHandler"; }
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;
};

class LuaPointerHandler : public LuaBehaviour,
                          public engine::IPointerEnterHandler,
                          public engine::IPointerExitHandler,
                          public engine::IPointerDownHandler,
                          public engine::IPointerUpHandler,
                          public engine::IPointerClickHandler {
public:
    const char* TypeName() const override { return "LuaPointerHandler"; }
    void OnPointerEnter(engine::PointerEventData& eventData) override;
    void OnPointerExit(engine::PointerEventData& eventData) override;
    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnPointerUp(engine::PointerEventData& eventData) override;
    void OnPointerClick(engine::PointerEventData& eventData) override;
};

class LuaDragHandler : public LuaBehaviour,
                       public engine::IBeginDragHandler,
                       public engine::IInitializePotentialDragHandler,
                       public engine::IDragHandler,
                       public engine::IEndDragHandler {
public:
    const char* TypeName() const override { return "LuaDragHandler"; }
    void OnBeginDrag(engine::PointerEventData& eventData) override;
    void OnInitializePotentialDrag(engine::PointerEventData& eventData) override;
    void OnDrag(engine::PointerEventData& eventData) override;
    void OnEndDrag(engine::PointerEventData& eventData) override;
};

class LuaDropHandler : public LuaBehaviour,
                       public engine::IDropHandler,
                       public engine::IPointerEnterHandler,
                       public engine::IPointerExitHandler {
public:
    const char* TypeName() const override { return "LuaDropHandler"; }
    void OnDrop(engine::PointerEventData& eventData) override;
    void OnPointerEnter(engine::PointerEventData& eventData) override;
    void OnPointerExit(engine::PointerEventData& eventData) override;
};

// The wheel, selection and key events of an object to its table ("OnScroll" with the event,
// "OnSelect", "OnDeselect", "OnSubmit", "OnCancel").
class LuaEventHandler : public LuaBehaviour,
                        public engine::IScrollHandler,
                        public engine::ISelectHandler,
                        public engine::IDeselectHandler,
                        public engine::ISubmitHandler,
                        public engine::ICancelHandler {
public:
    const char* TypeName() const override { return "LuaEventHandler"; }
    void OnScroll(engine::PointerEventData& eventData) override;
    void OnSelect(engine::BaseEventData& eventData) override;
    void OnDeselect(engine::BaseEventData& eventData) override;
    void OnSubmit(engine::BaseEventData& eventData) override;
    void OnCancel(engine::BaseEventData& eventData) override;
};

// Calls the table's "UpdateOriginal" each frame and "LateUpdateOriginal" after all frame
// updates; both are looked up once, when the handler starts. The calls are subscribed to the
// script host's looper while the handler is started and enabled: the looper makes them all
// from its Update and LateUpdate ticks, in one call into the VM per tick (a call into the VM
// per handler and frame would cost many times the script's own work). So they run, in start
// order, where the looper runs, after the frame events and the coroutine waits.
class LuaUpdateHandler : public LuaBehaviour {
public:
    const char* TypeName() const override { return "LuaUpdateHandler"; }
    luart::FunctionRef UpdateHandler;
    luart::FunctionRef LateUpdateHandler;

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Subscribe();
    void Unsubscribe();
    bool m_handlesTaken = false;
    luart::FunctionRef m_cancelUpdate, m_cancelLateUpdate;
};

// Registers the script-bound components with the field registry.
void RegisterScriptComponents();

}  // namespace Tessera

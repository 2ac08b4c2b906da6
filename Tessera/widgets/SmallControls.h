#pragma once
// Small components scenes attach to UI elements: a toggle that recolours its label, a tab group
// driven through an animator value, a button that greys itself out when disabled, key handlers
// and animation-state hooks that forward to the object's script table, and drag forwarding from
// a nested scroll view to the outer one.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/core/Component.h"
#include "engine/ui/Controls.h"
#include "engine/ui/EventData.h"
#include "engine/ui/UI.h"
#include "scripting/components/LuaComponent.h"

namespace Tessera {

class ToggleTextColor : public engine::Behaviour {
public:
    const char* TypeName() const override { return "ToggleTextColor"; }
    engine::Ref<engine::Text> text;
    engine::Ref<engine::Toggle> toggle;  // its own toggle, found at start when not set
    engine::Color selectedColor{1, 0, 0, 1};
    engine::Color unSelectedColor{1, 1, 1, 1};
    int selectSize = 0;    // font sizes; 0 leaves the size as authored
    int unSelectSize = 0;
    bool isOn = false;

    void set_IsOn(bool on);
    void Start() override;
    void OnDestroy() override;

private:
    void Apply(bool on);
    engine::Ref<engine::Toggle> m_subscribed;
    std::uint64_t m_token = 0;
};

class TabBtnGroup : public engine::Behaviour {
public:
    const char* TypeName() const override { return "TabBtnGroup"; }
    engine::Ref<engine::Animator> anim;
    // The animator's float "Select" becomes the value.
    void SetSelectValue(float value);
    void SetSelectValue(float x, float y);
    void SetValue(const std::string&) {}
};

class ButtonControl : public engine::Behaviour {
public:
    const char* TypeName() const override { return "ButtonControl"; }
    // The look of a disabled button; the engine's default material when enabled.
    engine::Ref<engine::Material> grayMat;
    engine::Ref<engine::Button> m_btn;
    std::vector<engine::Ref<engine::Graphic>> m_graphics;
    bool isEnabled = true;
    bool isStart = false;

    // Before the component started only the wish is stored; the look follows at start.
    void SetEnabled(bool enabled);
    void Awake() override;
    void Start() override;

private:
    void Apply(bool enabled);
};

// Escape and Menu key releases to the object's script table ("OnKeyUpEscape", "OnKeyUpMenu").
class InputControl : public engine::Behaviour {
public:
    const char* TypeName() const override { return "InputControl"; }
    engine::Ref<LuaComponent> luaComponet;  // the object's own, found when it wakes
    void Awake() override;
    void Update() override;
};

// An animator state behaviour: entering and leaving a state are logged and passed to the
// animator object's script table ("OnAnimationEnter", "OnAnimationExit").
class AnimationStateQuit : public engine::StateMachineBehaviour {
public:
    void OnStateEnter(engine::Animator* animator, const engine::AnimatorStateInfo& state, int layer) override;
    void OnStateExit(engine::Animator* animator, const engine::AnimatorStateInfo& state, int layer) override;
};

// A nested scroll view's drags, passed on unchanged to the outer scroll view.
class DragEventSyn : public engine::Behaviour,
                     public engine::IBeginDragHandler,
                     public engine::IDragHandler,
                     public engine::IEndDragHandler {
public:
    const char* TypeName() const override { return "DragEventSyn"; }
    engine::Ref<engine::ScrollRect> XScrollRect;
    void OnBeginDrag(engine::PointerEventData& eventData) override;
    void OnDrag(engine::PointerEventData& eventData) override;
    void OnEndDrag(engine::PointerEventData& eventData) override;
};

// Locks a drag to one direction for nested scroll views: the first clear movement of a press
// decides whether the horizontal view or the vertical ones move, and the horizontal view snaps
// to its nearest page.
class DragDirectionDetermine : public engine::Behaviour {
public:
    enum class Direction { None = 0, X = 1, Y = 2 };
    const char* TypeName() const override { return "DragDirectionDetermine"; }
    Direction nowDirection = Direction::None;
    std::vector<engine::Ref<engine::ScrollRect>> verticalScrollRect;
    engine::Ref<engine::ScrollRect> horizontalScrollRect;
    bool changeFlag = true;
    std::vector<float> page{0, 0.5f, 1};
    float smooting = 4;
    float targethorizontal = 0.5f;
    void Update() override;

private:
    engine::Vector2 m_lastPointer;
    bool m_wasDown = false;
};

// The page snap alone, on one scroll view.
class DragEffect : public engine::Behaviour {
public:
    const char* TypeName() const override { return "DragEffect"; }
    engine::Ref<engine::ScrollRect> rect;
    std::vector<float> page{0, 0.5f, 1};
    float smooting = 4;
    float targethorizontal = 0.5f;
    void Update() override;
};

void RegisterSmallControls();

}  // namespace Tessera

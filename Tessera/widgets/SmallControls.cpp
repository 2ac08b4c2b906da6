#include "Tessera/widgets/SmallControls.h"

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "engine/scene/FieldRegistry.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

using engine::Debug;

namespace {

// A script function of the object's table; an error is logged and ends the call.
void CallScript(LuaComponent* lc, const std::string& function) {
    if (!lc) return;
    try {
        lc->CallLuaFunction(function);
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);
    }
}

template <class Handler, class Call>
void Forward(engine::ScrollRect* target, Call call) {
    if (auto* h = dynamic_cast<Handler*>(target)) call(*h);
}

}  // namespace

// ---- ToggleTextColor ---------------------------------------------------------------------

void ToggleTextColor::Apply(bool on) {
    isOn = on;
    engine::Text* t = text.get();
    if (!t) return;
    t->color = on ? selectedColor : unSelectedColor;
    const int size = on ? selectSize : unSelectSize;
    if (size > 0) t->fontSize = size;
}

void ToggleTextColor::set_IsOn(bool on) { Apply(on); }

void ToggleTextColor::Start() {
    if (!toggle) toggle = engine::Ref<engine::Toggle>(gameObject()->GetComponent<engine::Toggle>());
    engine::Toggle* tg = toggle.get();
    if (!tg) return;
    engine::Ref<ToggleTextColor> self(this);
    m_subscribed = toggle;
    m_token = tg->onValueChanged.Add([self](bool on) {
        if (ToggleTextColor* me = self.get()) me->Apply(on);
    });
    Apply(tg->isOn());
}

void ToggleTextColor::OnDestroy() {
    if (engine::Toggle* tg = m_subscribed.get()) tg->onValueChanged.Remove(m_token);
}

// ---- TabBtnGroup ---------------------------------------------------------------------------

void TabBtnGroup::SetSelectValue(float value) {
    if (engine::Animator* a = anim.get()) a->SetFloat("Select", value);
}

void TabBtnGroup::SetSelectValue(float x, float) { SetSelectValue(x); }

// ---- ButtonControl -------------------------------------------------------------------------

void ButtonControl::Awake() {
    isEnabled = true;
    isStart = false;
    m_btn = engine::Ref<engine::Button>(gameObject()->GetComponent<engine::Button>());
}

void ButtonControl::Start() {
    m_graphics.clear();
    std::vector<engine::Graphic*> found;
    gameObject()->GetComponentsInChildren<engine::Graphic>(found);
    for (engine::Graphic* g : found) m_graphics.emplace_back(g);
    isStart = true;
    Apply(isEnabled);
}

void ButtonControl::SetEnabled(bool enabled) {
    isEnabled = enabled;
    if (isStart) Apply(enabled);
}

void ButtonControl::Apply(bool enabled) {
    engine::Button* b = m_btn.get();
    if (!b || b->enabled() == enabled) return;
    b->set_enabled(enabled);
    for (auto& ref : m_graphics)
        if (engine::Graphic* g = ref.get()) g->set_material(enabled ? nullptr : grayMat.get());
}

// ---- InputControl --------------------------------------------------------------------------

void InputControl::Awake() {
    if (!luaComponet) luaComponet = engine::Ref<LuaComponent>(gameObject()->GetComponent<LuaComponent>());
}

void InputControl::Update() {
    engine::Ref<InputControl> self(this);
    if (engine::Input::GetKeyUp(engine::KeyCode::Escape)) CallScript(luaComponet.get(), "OnKeyUpEscape");
    if (!self) return;  // the script destroyed this object
    if (engine::Input::GetKeyUp(engine::KeyCode::Menu)) CallScript(luaComponet.get(), "OnKeyUpMenu");
}

// ---- AnimationStateQuit --------------------------------------------------------------------

void AnimationStateQuit::OnStateEnter(engine::Animator* animator, const engine::AnimatorStateInfo&, int) {
    if (!animator) return;
    Debug::Log("OnStateEnter" + animator->gameObject()->name());
    CallScript(animator->gameObject()->GetComponent<LuaComponent>(), "OnAnimationEnter");
}

void AnimationStateQuit::OnStateExit(engine::Animator* animator, const engine::AnimatorStateInfo&, int) {
    if (!animator) return;
    Debug::Log("OnStateExit!" + animator->gameObject()->name());
    CallScript(animator->gameObject()->GetComponent<LuaComponent>(), "OnAnimationExit");
}

// ---- DragEventSyn --------------------------------------------------------------------------

void DragEventSyn::OnBeginDrag(engine::PointerEventData& e) {
    Forward<engine::IBeginDragHandler>(XScrollRect.get(), [&](auto& h) { h.OnBeginDrag(e); });
}

void DragEventSyn::OnDrag(engine::PointerEventData& e) {
    Forward<engine::IDragHandler>(XScrollRect.get(), [&](auto& h) { h.OnDrag(e); });
}

void DragEventSyn::OnEndDrag(engine::PointerEventData& e) {
    Forward<engine::IEndDragHandler>(XScrollRect.get(), [&](auto& h) { h.OnEndDrag(e); });
}

void RegisterSmallControls() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<ToggleTextColor>("ToggleTextColor")
        .Field("text", &ToggleTextColor::text)
        .Field("toggle", &ToggleTextColor::toggle)
        .Field("selectedColor", &ToggleTextColor::selectedColor)
        .Field("unSelectedColor", &ToggleTextColor::unSelectedColor)
        .Field("selectSize", &ToggleTextColor::selectSize)
        .Field("unSelectSize", &ToggleTextColor::unSelectSize)
        .Field("isOn", &ToggleTextColor::isOn);
    r.Register<TabBtnGroup>("TabBtnGroup").Field("anim", &TabBtnGroup::anim);
    r.Register<ButtonControl>("ButtonControl").Field("grayMat", &ButtonControl::grayMat);
    r.Register<InputControl>("InputControl").Field("luaComponet", &InputControl::luaComponet);
    r.Register<DragEventSyn>("DragEventSyn").Field("XScrollRect", &DragEventSyn::XScrollRect);
}

}  // namespace Tessera

/*
 * UI behaviours that react to toggles, keys, animator states and drags. Some pass what happens on
 * to script functions or to another scroll view; others keep a state and apply it to texts,
 * graphics or scroll views. The two paging controls share one snapping step that runs each frame,
 * and the script calls share one helper that keeps script errors from reaching the engine. The
 * registration function at the end ties authored field names to members.
 */
#include "Tessera/widgets/SmallControls.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Debug.h"
#include "engine/core/Time.h"
#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "engine/scene/FieldRegistry.h"
#include "scripting/host/LuaManager.h"

namespace Tessera {

using engine::Debug;

namespace {

// A script function of the object's table; an error is logged and ends the call.
void CallScript(LuaComponent* lc, const std::string& function) {
    // Callers can pass the result of a component lookup directly, since a missing script component
    // ends the call quietly.
    if (!lc) return;
    try {
        lc->CallLuaFunction(function);
    } catch (const luart::ScriptError& e) {
        LuaManager::ReportScriptError(e);
    }
}

template <class Handler, class Call>
void Forward(engine::ScrollRect* target, Call call) {
    // The cast yields null both for a null target and for one that does not implement the handler,
    // so either way nothing is called.
    if (auto* h = dynamic_cast<Handler*>(target)) call(*h);
}

}  // namespace

// ---- ToggleTextColor ---------------------------------------------------------------------

void ToggleTextColor::Apply(bool on) {
    // Stored before the text is checked, so the state is right even without a text.
    isOn = on;
    engine::Text* t = text.get();
    if (!t) return;
    t->color = on ? selectedColor : unSelectedColor;
    const int size = on ? selectSize : unSelectSize;
    // A size of 0 or less keeps the current font size, and only the colour changes.
    if (size > 0) t->fontSize = size;
}

// Changes the look and isOn only; the toggle itself is not switched.
void ToggleTextColor::set_IsOn(bool on) { Apply(on); }

void ToggleTextColor::Start() {
    if (!toggle) toggle = engine::Ref<engine::Toggle>(gameObject()->GetComponent<engine::Toggle>());
    engine::Toggle* tg = toggle.get();
    if (!tg) return;
    // The callback holds a reference it can check instead of a bare this, so an event that comes
    // after destruction is ignored.
    engine::Ref<ToggleTextColor> self(this);
    // Kept apart from the public toggle field, which may be reassigned later: the token belongs to
    // the toggle that issued it, and OnDestroy must remove it there.
    m_subscribed = toggle;
    m_token = tg->onValueChanged.Add([self](bool on) {
        if (ToggleTextColor* me = self.get()) me->Apply(on);
    });
    // The subscription reports only later changes, so the toggle's present state is applied by
    // hand. It replaces the authored isOn.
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
    // The wanted state begins as enabled, so a button authored as disabled is switched on by Start
    // unless SetEnabled(false) comes in between.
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
    // Before Start the graphics are not collected yet. Applying now would switch the button
    // without touching them, and Start's own Apply would then see no change and skip their
    // materials.
    if (isStart) Apply(enabled);
}

void ButtonControl::Apply(bool enabled) {
    engine::Button* b = m_btn.get();
    // The button's own flag is the record of what was last applied, so the materials are written
    // only when it changes.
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
    // The first script call may destroy this object, and reading luaComponet for the second key
    // would then touch a dead member.
    engine::Ref<InputControl> self(this);
    if (engine::Input::GetKeyUp(engine::KeyCode::Escape)) CallScript(luaComponet.get(), "OnKeyUpEscape");
    if (!self) return;  // the script destroyed this object
    if (engine::Input::GetKeyUp(engine::KeyCode::Menu)) CallScript(luaComponet.get(), "OnKeyUpMenu");
}

// ---- AnimationStateQuit --------------------------------------------------------------------

void AnimationStateQuit::OnStateEnter(engine::Animator* animator, const engine::AnimatorStateInfo&, int) {
    if (!animator) return;
    Debug::Log("OnStateEnter" + animator->gameObject()->name());
    // The script component is looked up at each entry; an object without one gets only the log
    // line.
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

// ---- DragDirectionDetermine, DragEffect ---------------------------------------------------

namespace {

// The page nearest to the view's horizontal position (the first of two equally near), and the
// position moved toward it by frame time x smoothing.
void SnapToPage(engine::ScrollRect* view, const std::vector<float>& pages, float smoothing, float& target) {
    // Without a view or pages, both the position and target stay as they were.
    if (!view || pages.empty()) return;
    const float at = view->horizontalNormalizedPosition();
    float best = pages[0];
    for (float p : pages)
        if (std::abs(p - at) < std::abs(best - at)) best = p;
    target = best;
    // Clamping to 1 lets a long frame land on the page instead of passing it. From 0.2 toward a
    // page at 0.5, with smoothing 5 and a frame of 0.02 s, t is 0.1 and the view moves to 0.23.
    const float t = std::clamp(engine::Time::deltaTime() * smoothing, 0.0f, 1.0f);
    view->set_horizontalNormalizedPosition(at + (best - at) * t);
}

}  // namespace

// Locks a drag to the axis it first moves along by disabling the scroll views of the other axis
// until the button is released.
void DragDirectionDetermine::Update() {
    const bool down = engine::Input::GetMouseButton(0);
    const engine::Vector3 p3 = engine::Input::mousePosition();
    const engine::Vector2 p{p3.x, p3.y};
    if (down) {
        // The first frame of a press has no earlier position of the same press to compare with, so
        // the choice waits for the second. changeFlag stays true while the axis is open.
        if (m_wasDown && changeFlag) {
            const float dx = std::abs(p.x - m_lastPointer.x), dy = std::abs(p.y - m_lastPointer.y);
            // Equal movement, including none, decides nothing and the next frame tries again: a
            // step of 3 across and 5 up picks Y, while 4 and 4 leaves it open.
            if (dy > dx) {
                nowDirection = Direction::Y;
                changeFlag = false;
            } else if (dx > dy) {
                nowDirection = Direction::X;
                changeFlag = false;
            }
        }
    } else {
        nowDirection = Direction::None;
        changeFlag = true;
    }
    m_wasDown = down;
    m_lastPointer = p;
    // None differs from both axes, so all views are enabled before the choice and again after
    // release.
    const bool horizontalOn = nowDirection != Direction::Y, verticalOn = nowDirection != Direction::X;
    if (engine::ScrollRect* h = horizontalScrollRect.get()) h->set_enabled(horizontalOn);
    for (auto& ref : verticalScrollRect)
        if (engine::ScrollRect* v = ref.get()) v->set_enabled(verticalOn);
    // Snapping also runs while the button is down, so the pull toward the nearest page acts during
    // the drag and changes page once the view passes the midpoint.
    SnapToPage(horizontalScrollRect.get(), page, smooting, targethorizontal);
}

void DragEffect::Update() { SnapToPage(rect.get(), page, smooting, targethorizontal); }

void RegisterSmallControls() {
    auto& r = engine::ComponentRegistry::Get();
    // The registry receives the quoted names, so a member can be renamed while its authored name
    // stays the same.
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
    r.Register<DragDirectionDetermine>("DragDirectionDetermine")
        .Field("verticalScrollRect", &DragDirectionDetermine::verticalScrollRect)
        .Field("horizontalScrollRect", &DragDirectionDetermine::horizontalScrollRect)
        .Field("page", &DragDirectionDetermine::page)
        .Field("smooting", &DragDirectionDetermine::smooting);
    r.Register<DragEffect>("DragEffect")
        .Field("rect", &DragEffect::rect)
        .Field("page", &DragEffect::page)
        .Field("smooting", &DragEffect::smooting);
}

}  // namespace Tessera

/*
 * Turns pointer, navigation and keyboard events into control state, and that state into tints,
 * anchor positions and callbacks. Selectable derives one shown state from its interactable, press,
 * selection and hover flags; the button, toggle, slider, scrollbar, input field and drop-down
 * build on it and hand events they do not consume back to its handlers. Value setters clamp first,
 * redraw second and notify last, and the silent variants are the ones bound to scene data for
 * those values. ScrollRect stands apart: it measures content against view in LateUpdate, moves the
 * content, and exchanges positions with its scrollbars through hooks. Selectables are listed by
 * object id per engine context, which is what directional and tab navigation search.
 */
#include "engine/ui/Controls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/platform/Clipboard.h"
#include "engine/platform/Screen.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/UIRenderer.h"

namespace engine {

namespace {

// Ids are kept where an object may be destroyed in the meantime. The result is null both for an
// object that is gone and for one of another type.
template <class T>
T* FromId(ObjectId id) {
    return dynamic_cast<T*>(Object::Find(id));
}

// NaN and both infinities give 0. A plain clamp would let NaN through and turn positive infinity
// into 1.
float Finite01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// Alpha is scaled with the colour channels, and nothing is clamped, so a factor above 1 can push
// channels past 1.
Color Scale(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a * k}; }
// Extrapolates when t lies outside 0 to 1; the fade in Selectable::Update clamps t before it calls
// this.
Color Lerp(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Fills the four screen corners in the order the rest of this code relies on: 0 is the origin, 3
// lies along x from it, 1 along y, and 2 is opposite the origin. False for a null rectangle or
// when the renderer has no corners for it, in which case `out` must not be used.
bool Corners(RectTransform* rt, Vector2 out[4]) {
    return rt && UIRenderer::Current().ScreenCorners(rt, out);
}
// The same for a component, through its transform; false as well when that transform is not a
// RectTransform.
bool Corners(Component* c, Vector2 out[4]) {
    return c && Corners(dynamic_cast<RectTransform*>(c->transform()), out);
}

// Where `p` lies along an element's axis (0: x from its left edge, 1: y from its bottom edge),
// in screen pixels, and the axis' length.
bool AlongAxis(RectTransform* rt, int axis, Vector2 p, float& along, float& length) {
    Vector2 c[4];
    if (!Corners(rt, c)) return false;
    // Corner 0 is the origin for both axes; the edge to corner 3 is the x axis and the edge to
    // corner 1 the y axis, so a rotated element is measured along its own edges.
    const Vector2 o = c[0], e = axis == 0 ? c[3] : c[1];
    const float ax = e.x - o.x, ay = e.y - o.y;
    length = std::sqrt(ax * ax + ay * ay);
    // Written as a negation so that a NaN length is refused along with zero, before the division
    // below.
    if (!(length > 0)) return false;
    // Projects the point on the edge. For an edge from (100, 50) to (300, 50) and a point (150,
    // 80) this is 50 * 200 / 200 = 50. The result is not limited to the edge: it is negative
    // before the origin and exceeds the length past the end.
    along = ((p.x - o.x) * ax + (p.y - o.y) * ay) / length;
    return true;
}

// Null for a null rectangle and for a parent that is not a RectTransform. Callers may pass the
// null on to AlongAxis, which then returns false.
RectTransform* ParentRect(RectTransform* rt) {
    return rt ? dynamic_cast<RectTransform*>(rt->parent()) : nullptr;
}

// Tests the element's real quadrilateral and not just its bounding box, so rotated elements are
// hit where they are drawn. Points on an edge count as inside.
bool PointIn(Component* c, Vector2 p) {
    Vector2 q[4];
    if (!Corners(c, q)) return false;
    float minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
    for (auto& v : q) {
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
    }
    // The point is inside when it lies on the same side of all four edges. Both signs are counted
    // because a mirrored element has its corners in the opposite winding.
    int pos = 0, neg = 0;
    // The box test also covers a collapsed quadrilateral, whose cross products are all zero and
    // would accept points far away.
    if (p.x < minX || p.x > maxX || p.y < minY || p.y > maxY) return false;
    for (int i = 0; i < 4; ++i) {
        const Vector2 a = q[i], b = q[(i + 1) % 4];
        const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        pos += cross > 0, neg += cross < 0;
    }
    return pos == 0 || neg == 0;
}

// Axis 0 is x and any other value is y. With GetAxis this lets one piece of code serve horizontal
// and vertical controls.
void SetAxis(Vector2& v, int axis, float x) { (axis == 0 ? v.x : v.y) = x; }
float GetAxis(Vector2 v, int axis) { return axis == 0 ? v.x : v.y; }

// The selectables of one player.
struct SelectableList : EngineContext::Service {
    // In the order the controls were enabled and without duplicates, as Selectable::OnEnable
    // checks before adding. Ids of destroyed objects may linger until allSelectablesArray drops
    // them.
    std::vector<ObjectId> ids;
};
// The list belongs to the current engine context, so players do not navigate into each other's
// controls.
SelectableList& Selectables() { return EngineContext::Current().Get<SelectableList>(); }

// UTF-8 to code points, so that caret positions and limits count characters and not bytes. A
// malformed byte becomes U+FFFD and decoding goes on at the next byte.
std::u32string Decode(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length; 0 marks a byte that cannot start one. For C3
        // A9, C3 >> 5 is 6, so two bytes are read: 3, then (3 << 6) | 0x29 = 0xE9.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length is checked before the following bytes are read, so a sequence cut off at the
        // end of the string does not read past it.
        if (n == 0 || i + static_cast<std::size_t>(n) > s.size()) {
            out.push_back(0xFFFD);  // a stray byte: one replacement character
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d >> 6) != 2) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Skips the lead byte alone, so a good character behind it survives: C3 41 gives
            // U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(n);
    }
    return out;
}

// The reverse of Decode. U+20AC falls in the three-byte range: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C
// give E2 82 AC.
std::string Encode(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Changes ASCII letters alone; other characters, accented letters included, come back as they are.
char32_t Upper(char32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
char32_t Lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

// ---------------------------------------------------------------- Selectable

void Selectable::set_interactable(bool on) {
    // Setting the same value again does nothing, so no transition is restarted.
    if (m_interactable == on) return;
    m_interactable = on;
    if (!on) {
        EventSystem* es = EventSystem::current();
        // A control that is switched off gives up the selection, so keyboard and navigation events
        // stop going to it.
        if (es && es->currentSelectedGameObject() == gameObject()) es->SetSelectedGameObject(nullptr);
    }
    EvaluateAndTransition();
}

// Starts at the control's own object and climbs to the root, so one enabled, non-interactable
// group at any level is enough to block it. This is a full walk with casts on every call, and
// Update calls it each frame.
bool Selectable::IsInteractable() const {
    if (!m_interactable) return false;
    // A CanvasGroup that is not interactable blocks every control below it.
    for (Transform* t = transform(); t; t = t->parent())
        for (auto& c : t->gameObject()->components())
            if (auto* cg = dynamic_cast<CanvasGroup*>(c.get()); cg && cg->enabled() && !cg->interactable)
                return false;
    return true;
}

void Selectable::set_targetGraphic(Graphic* g) {
    m_targetGraphic = Ref<Graphic>(g);
    // Instant, which also forces the transition when the state is unchanged: the new graphic must
    // get the current tint without a fade.
    EvaluateAndTransition(true);
}

// The order of the tests is the priority: disabled beats pressed, pressed beats selected, and
// selected beats hovered. A selected control under the pointer therefore shows its selected look.
Selectable::SelectionState Selectable::currentSelectionState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (m_pointerDown) return SelectionState::Pressed;
    if (m_hasSelection) return SelectionState::Selected;
    if (m_pointerInside) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

// The handlers change a flag and then call this. It compares the resulting state with the one on
// show and starts a transition on a difference; an inactive control is left alone.
void Selectable::EvaluateAndTransition(bool instant) {
    if (!isActiveAndEnabled()) return;
    const SelectionState s = currentSelectionState();
    // Stored before the early return below, because Update compares against it to notice a
    // CanvasGroup change above the control.
    m_lastInteractable = s != SelectionState::Disabled;
    // An unchanged state must not reach DoStateTransition, or a running fade would start over with
    // each event.
    if (s == m_shownState && !instant) return;
    m_shownState = s;
    DoStateTransition(s, instant);
}

// Applies the look of a state in the way `transition` selects. It does not check whether the
// control is active, which OnDisable depends on.
void Selectable::DoStateTransition(SelectionState state, bool instant) {
    Graphic* g = targetGraphic();
    if (transition == Transition::ColorTint && g) {
        Color c = colors.normalColor;
        switch (state) {
            case SelectionState::Normal: c = colors.normalColor; break;
            case SelectionState::Highlighted: c = colors.highlightedColor; break;
            case SelectionState::Pressed: c = colors.pressedColor; break;
            case SelectionState::Selected: c = colors.selectedColor; break;
            case SelectionState::Disabled: c = colors.disabledColor; break;
        }
        c = Scale(c, colors.colorMultiplier);
        const float d = instant ? 0 : colors.fadeDuration;
        // A zero, negative or NaN duration sets the colour at once. It also cancels a fade in
        // progress, which would otherwise overwrite the colour in the next Update.
        if (!(d > 0)) {
            g->canvasRendererColor = c;
            m_fading = false;
        } else {
            // Starts from the colour on show and not from the previous state's colour, so a fade
            // interrupted halfway goes on without a jump.
            m_fadeFrom = g->canvasRendererColor;
            m_fadeTo = c;
            // Update reads the same unscaled clock, so the two times can be subtracted.
            m_fadeStart = Time::unscaledTime();
            m_fadeDuration = d;
            m_fading = true;
        }
    } else if (transition == Transition::SpriteSwap) {
        if (auto* img = dynamic_cast<Image*>(g)) {
            // Stays null for the normal state and for a state without a sprite, and is passed on
            // as null so that no override remains from the state before.
            Sprite* s = nullptr;
            switch (state) {
                case SelectionState::Normal: break;
                case SelectionState::Highlighted: s = spriteState.highlightedSprite.get(); break;
                case SelectionState::Pressed: s = spriteState.pressedSprite.get(); break;
                case SelectionState::Selected: s = spriteState.selectedSprite.get(); break;
                case SelectionState::Disabled: s = spriteState.disabledSprite.get(); break;
            }
            img->set_overrideSprite(s);
        }
    } else if (transition == Transition::Animation) {
        const AnimationTriggers& t = animationTriggers;
        // Indexed by the numeric value of the state below, so the order of these names must match
        // the enumerators of SelectionState.
        const std::string* names[] = {&t.normalTrigger, &t.highlightedTrigger, &t.pressedTrigger,
                                      &t.selectedTrigger, &t.disabledTrigger};
        // The first component that takes triggers and is not about to be destroyed gets them; the
        // loop ends there.
        for (const auto& c : gameObject()->components())
            if (auto* target = dynamic_cast<ITriggerTarget*>(c.get());
                target && !c->IsDestroyPending()) {
                // The other states' triggers are taken back so that only this one is pending.
                for (const std::string* n : names)
                    if (!n->empty()) target->ResetTrigger(*n);
                const std::string& name = *names[static_cast<int>(state)];
                if (!name.empty()) target->SetTrigger(name);
                break;
            }
    }
}

void Selectable::Update() {
    // A CanvasGroup above may have changed.
    if (IsInteractable() != m_lastInteractable) EvaluateAndTransition();
    // The rest runs while a colour fade is in progress; the duration is above zero then, because
    // DoStateTransition starts no fade otherwise.
    if (!m_fading) return;
    Graphic* g = targetGraphic();
    // The graphic may have been destroyed or cleared during the fade.
    if (!g) {
        m_fading = false;
        return;
    }
    const float t = static_cast<float>((Time::unscaledTime() - m_fadeStart) / m_fadeDuration);
    // Clamped because the last frame usually lands past the end. The fade is stopped after this
    // write, so the final colour is reached exactly.
    g->canvasRendererColor = Lerp(m_fadeFrom, m_fadeTo, std::clamp(t, 0.0f, 1.0f));
    if (t >= 1) m_fading = false;
}

// Puts the control on the navigation list and shows its state at once, with no fade from whatever
// the graphic had before.
void Selectable::OnEnable() {
    auto& ids = Selectables().ids;
    if (std::find(ids.begin(), ids.end(), GetInstanceID()) == ids.end()) ids.push_back(GetInstanceID());
    // The object may have become the selected one while this component was disabled, so the flag
    // is taken from the event system and not from a past OnSelect.
    if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() == gameObject())
        m_hasSelection = true;
    m_shownState = currentSelectionState();
    DoStateTransition(m_shownState, true);
}

// Clears the pointer and selection flags so that a control re-enabled later does not start out
// pressed or hovered. DoStateTransition is called directly because EvaluateAndTransition ignores
// inactive controls.
void Selectable::OnDisable() {
    std::erase(Selectables().ids, GetInstanceID());
    m_pointerInside = m_pointerDown = m_hasSelection = false;
    m_shownState = SelectionState::Normal;
    DoStateTransition(SelectionState::Normal, true);
}

// Selects the object first and marks the press afterwards, so the last evaluation shows the
// pressed look. The press is recorded on a non-interactable control too, but the disabled state
// hides it.
void Selectable::OnPointerDown(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    // Navigation mode None also keeps a press from selecting the control.
    if (IsInteractable() && navigation.mode != Navigation::Mode::None)
        if (EventSystem* es = EventSystem::current()) es->SetSelectedGameObject(gameObject());
    m_pointerDown = true;
    EvaluateAndTransition();
}

void Selectable::OnPointerUp(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    m_pointerDown = false;
    EvaluateAndTransition();
}

void Selectable::OnPointerEnter(PointerEventData&) {
    m_pointerInside = true;
    EvaluateAndTransition();
}

void Selectable::OnPointerExit(PointerEventData&) {
    m_pointerInside = false;
    EvaluateAndTransition();
}

void Selectable::OnSelect(BaseEventData&) {
    m_hasSelection = true;
    EvaluateAndTransition();
}

void Selectable::OnDeselect(BaseEventData&) {
    m_hasSelection = false;
    EvaluateAndTransition();
}

void Selectable::Select() {
    EventSystem* es = EventSystem::current();
    // A selection made from inside another selection change is dropped and not nested.
    if (!es || es->alreadySelecting()) return;
    es->SetSelectedGameObject(gameObject());
}

// The midpoint of two opposite corners is the centre for a rotated rectangle too. The cast is
// there because Corners takes a non-const component; nothing is modified.
bool Selectable::ScreenCentre(Vector2& out) const {
    Vector2 c[4];
    if (!Corners(const_cast<Selectable*>(this), c)) return false;
    out = {(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
    return true;
}

// Drops the ids of destroyed objects and returns those that are active and enabled. The pointers
// are for immediate use: they do not follow later destruction.
std::vector<Selectable*> Selectable::allSelectablesArray() {
    std::vector<Selectable*> out;
    auto& ids = Selectables().ids;
    std::erase_if(ids, [](ObjectId id) { return !Object::Find(id); });
    // The static cast holds because ids enter this list in Selectable::OnEnable alone.
    for (ObjectId id : ids)
        if (auto* s = static_cast<Selectable*>(Object::Find(id)); s && s->isActiveAndEnabled()) out.push_back(s);
    return out;
}

// Picks the best neighbour in a direction by screen position. Null when the direction is zero,
// when this control has no screen corners, or when nothing lies ahead.
Selectable* Selectable::FindSelectable(Vector2 dir) {
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    Vector2 from;
    if (!(len > 0) || !ScreenCentre(from)) return nullptr;
    dir = {dir.x / len, dir.y / len};
    float best = -std::numeric_limits<float>::infinity();
    Selectable* pick = nullptr;
    for (Selectable* s : allSelectablesArray()) {
        if (s == this || !s->IsInteractable() || s->navigation.mode == Navigation::Mode::None) continue;
        Vector2 to;
        if (!s->ScreenCentre(to)) continue;
        const Vector2 v{to.x - from.x, to.y - from.y};
        const float dot = v.x * dir.x + v.y * dir.y;
        // Leaves out controls behind or exactly beside this one. It also leaves out one with the
        // same centre, whose distance of zero would be divided by below.
        if (dot <= 0) continue;
        // Nearer and straighter ahead scores higher.
        const float score = dot / (v.x * v.x + v.y * v.y);
        // A strict comparison, so the control enabled earlier wins a tie.
        if (score > best) best = score, pick = s;
    }
    return pick;
}

// In Explicit mode the link is returned as it stands, even when it is null; there is no fallback
// to the search by position. The other three directions follow the same pattern.
Selectable* Selectable::FindSelectableOnLeft() {
    if (navigation.mode == Navigation::Mode::Explicit) return navigation.selectOnLeft.get();
    if (navigation.mode == Navigation::Mode::Horizontal || navigation.mode == Navigation::Mode::Automatic)
        return FindSelectable({-1, 0});
    return nullptr;
}
Selectable* Selectable::FindSelectableOnRight() {
    if (navigation.mode == Navigation::Mode::Explicit) return navigation.selectOnRight.get();
    if (navigation.mode == Navigation::Mode::Horizontal || navigation.mode == Navigation::Mode::Automatic)
        return FindSelectable({1, 0});
    return nullptr;
}
// Up is positive y because screen y grows upwards here. Vertical mode answers up and down, as
// Horizontal mode answers left and right.
Selectable* Selectable::FindSelectableOnUp() {
    if (navigation.mode == Navigation::Mode::Explicit) return navigation.selectOnUp.get();
    if (navigation.mode == Navigation::Mode::Vertical || navigation.mode == Navigation::Mode::Automatic)
        return FindSelectable({0, 1});
    return nullptr;
}
Selectable* Selectable::FindSelectableOnDown() {
    if (navigation.mode == Navigation::Mode::Explicit) return navigation.selectOnDown.get();
    if (navigation.mode == Navigation::Mode::Vertical || navigation.mode == Navigation::Mode::Automatic)
        return FindSelectable({0, -1});
    return nullptr;
}

// Orders the usable controls like text, from top to bottom and then left to right, and steps one
// place from `from`, wrapping round at both ends.
Selectable* Selectable::FindInTabOrder(Selectable* from, bool backwards) {
    struct Entry {
        Selectable* s;
        Vector2 c;
    };
    std::vector<Entry> list;
    for (Selectable* s : allSelectablesArray()) {
        Vector2 c;
        if (s->IsInteractable() && s->navigation.mode != Navigation::Mode::None && s->ScreenCentre(c))
            list.push_back({s, c});
    }
    if (list.empty()) return nullptr;
    // Rows are told apart by exact centre height. The stable sort keeps the enabling order for
    // controls with the same centre.
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        if (a.c.y != b.c.y) return a.c.y > b.c.y;
        return a.c.x < b.c.x;
    });
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.s == from; });
    // A null, disabled or unlisted start enters the order at its first control, or at its last
    // when going backwards.
    if (it == list.end()) return (backwards ? list.back() : list.front()).s;
    const auto n = static_cast<std::ptrdiff_t>(list.size());
    std::ptrdiff_t i = it - list.begin();
    // Adding n first keeps the remainder from going negative: with three controls, backwards from
    // 0 gives (0 + 3 - 1) % 3 = 2.
    i = backwards ? (i + n - 1) % n : (i + 1) % n;
    return list[static_cast<std::size_t>(i)].s;
}

// The event is used up only when there is an active target, so a move that leads nowhere stays
// available to others.
void Selectable::Navigate(AxisEventData& eventData, Selectable* to) {
    if (to && to->isActiveAndEnabled()) {
        eventData.Use();
        to->Select();
    }
}

// Controls that handle arrows themselves call this for the moves they do not want, which turns
// those moves into navigation.
void Selectable::OnMove(AxisEventData& eventData) {
    switch (eventData.moveDir) {
        case MoveDirection::Left: Navigate(eventData, FindSelectableOnLeft()); break;
        case MoveDirection::Right: Navigate(eventData, FindSelectableOnRight()); break;
        case MoveDirection::Up: Navigate(eventData, FindSelectableOnUp()); break;
        case MoveDirection::Down: Navigate(eventData, FindSelectableOnDown()); break;
        case MoveDirection::None: break;
    }
}

// ---------------------------------------------------------------- Button

void Button::OnPointerClick(PointerEventData& eventData) {
    // Tested at the moment of the click, so a button switched off between press and release does
    // not fire.
    if (eventData.button != InputButton::Left || !isActiveAndEnabled() || !IsInteractable()) return;
    onClick.Invoke();
}

// The keyboard or gamepad counterpart of the click, under the same conditions apart from the mouse
// button.
void Button::OnSubmit(BaseEventData&) {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    onClick.Invoke();
}

// ---------------------------------------------------------------- Toggle

void Toggle::SetIsOnWithoutNotify(bool on) { Set(on, false); }
void Toggle::set_isOn(bool on) { Set(on, true); }

// The single path for changing a toggle. The group has its say first, then the other toggles go
// off, then this one redraws, and its own callback comes last.
void Toggle::Set(bool on, bool notify) {
    if (on == m_isOn) return;
    ToggleGroup* g = m_group.get();
    // Group rules hold while both sides are active. Otherwise the value is stored as asked, and
    // OnEnable sorts the group out later.
    if (g && g->isActiveAndEnabled() && isActiveAndEnabled()) {
        // The last one on of a group that does not allow switching off stays on.
        if (!on && !g->allowSwitchOff) {
            bool other = false;
            for (Toggle* t : g->ActiveToggles()) other = other || t != this;
            // Refused without a callback: nothing has changed yet at this point, so a click on the
            // last toggle that is on has no effect.
            if (!other) return;
        }
        m_isOn = on;
        // Runs after the new value is stored, so the group already sees this toggle as on while it
        // switches the others off. `notify` is handed on, so a silent change keeps the others
        // silent too.
        if (on) g->NotifyToggleOn(this, notify);
    } else {
        m_isOn = on;
    }
    PlayEffect();
    if (notify) onValueChanged.Invoke(on);
}

// Shows or hides the mark through its alpha and leaves the graphic enabled.
void Toggle::PlayEffect() {
    if (Graphic* g = graphic.get()) g->canvasRendererColor.a = m_isOn ? 1.0f : 0.0f;
}

// The group to leave is looked up by the id of the last registration and not through m_group: the
// field is also bound to scene data and can change without a registration.
void Toggle::set_group(ToggleGroup* group) {
    if (ToggleGroup* old = FromId<ToggleGroup>(m_registeredIn); old && old != group) old->UnregisterToggle(this);
    m_registeredIn = kNoObject;
    m_group = Ref<ToggleGroup>(group);
    // An inactive toggle just remembers its group; OnEnable does the registration.
    if (group && isActiveAndEnabled()) {
        group->RegisterToggle(this);
        m_registeredIn = group->GetInstanceID();
        // Joining a group that has one on already: this one goes off.
        if (m_isOn) group->NotifyToggleOn(this);
    }
}

// Registers with the group named by the field, which may have been loaded from a scene. A toggle
// that is on when enabled switches the group's others off, so the one enabled last wins.
void Toggle::OnEnable() {
    Selectable::OnEnable();
    if (ToggleGroup* g = m_group.get()) {
        g->RegisterToggle(this);
        m_registeredIn = g->GetInstanceID();
        if (m_isOn && g->isActiveAndEnabled()) g->NotifyToggleOn(this);
    }
    PlayEffect();
}

// Leaves the group it was registered in, even if m_group has changed or that group is inactive. A
// destroyed group resolves to null and is skipped.
void Toggle::OnDisable() {
    if (ToggleGroup* g = FromId<ToggleGroup>(m_registeredIn)) g->UnregisterToggle(this);
    m_registeredIn = kNoObject;
    Selectable::OnDisable();
}

void Toggle::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !isActiveAndEnabled() || !IsInteractable()) return;
    // Goes through the setter, so the group can still refuse to switch the toggle off.
    set_isOn(!m_isOn);
}

void Toggle::OnSubmit(BaseEventData&) {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    set_isOn(!m_isOn);
}

// Null and repeated registrations are ignored, which makes it harmless that set_group and OnEnable
// can both register the same toggle. The registration order decides which one EnsureValidState
// turns on.
void ToggleGroup::RegisterToggle(Toggle* toggle) {
    if (!toggle) return;
    for (auto& r : m_toggles)
        if (r.get() == toggle) return;
    m_toggles.emplace_back(toggle);
}

void ToggleGroup::UnregisterToggle(Toggle* toggle) {
    // Also sweeps out references to toggles that no longer exist.
    std::erase_if(m_toggles, [&](const Ref<Toggle>& r) { return !r || r.get() == toggle; });
}

// Toggles that are on but inactive are not reported. They therefore do not count as the other one
// that is on when Toggle::Set decides whether a toggle may go off.
std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (auto& r : m_toggles)
        if (Toggle* t = r.get(); t && t->isOn() && t->isActiveAndEnabled()) out.push_back(t);
    return out;
}

bool ToggleGroup::AnyTogglesOn() const { return !ActiveToggles().empty(); }

// Switches off the group's other toggles once `toggle` is on, with or without their callbacks.
void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool sendCallback) {
    // Copies: a callback may register, unregister or destroy toggles.
    std::vector<Ref<Toggle>> list = m_toggles;
    for (auto& r : list) {
        Toggle* t = r.get();
        if (!t || t == toggle || !t->isOn()) continue;
        // The rule against switching off is lifted while the toggle goes off, so that Toggle::Set
        // cannot refuse, and it is put back before the next one.
        const bool keep = allowSwitchOff;
        allowSwitchOff = true;
        if (sendCallback)
            t->set_isOn(false);
        else
            t->SetIsOnWithoutNotify(false);
        allowSwitchOff = keep;
    }
}

// The rule is lifted for the whole loop: without that, the last toggle still on would refuse and
// the group could not be cleared. The loop runs over a copy because callbacks may change the
// membership.
void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
    const bool keep = allowSwitchOff;
    allowSwitchOff = true;
    std::vector<Ref<Toggle>> list = m_toggles;
    for (auto& r : list)
        if (Toggle* t = r.get()) {
            if (sendCallback)
                t->set_isOn(false);
            else
                t->SetIsOnWithoutNotify(false);
        }
    allowSwitchOff = keep;
}

// For a group that must have one toggle on: if none is, the first active one in registration order
// goes on, callbacks included.
void ToggleGroup::EnsureValidState() {
    if (allowSwitchOff || AnyTogglesOn()) return;
    for (auto& r : m_toggles)
        if (Toggle* t = r.get(); t && t->isActiveAndEnabled()) {
            t->set_isOn(true);
            return;
        }
}

// ---------------------------------------------------------------- Slider

float Slider::Clamp(float v) const {
    // A value that is not finite becomes the minimum.
    if (!std::isfinite(v)) v = m_minValue;
    // The limits may be given in reverse, while std::clamp requires the lower one first.
    const float lo = std::min(m_minValue, m_maxValue), hi = std::max(m_minValue, m_maxValue);
    v = std::clamp(v, lo, hi);
    return m_wholeNumbers ? std::round(v) : v;
}

// Takes any number, stores the clamped one and calls the handlers if the stored value changed and
// `notify` is set.
void Slider::Set(float v, bool notify) {
    const float next = Clamp(v);
    if (next == m_value) {
        // Redrawn even when the value is the same, because the limits may have moved: at 5,
        // raising the minimum of a 0 to 10 range to 5 takes the handle from the middle to the
        // start.
        UpdateVisuals();
        return;
    }
    m_value = next;
    UpdateVisuals();
    if (notify) onValueChanged.Invoke(next);
}

void Slider::SetValueWithoutNotify(float v) { Set(v, false); }
void Slider::set_value(float v) { Set(v, true); }

float Slider::normalizedValue() const {
    // Equal limits would divide by zero. Reversed limits work, as both differences change sign:
    // from 10 down to 0, the value 2.5 gives -7.5 / -10 = 0.75.
    if (m_maxValue == m_minValue) return 0;
    return Finite01((m_value - m_minValue) / (m_maxValue - m_minValue));
}

void Slider::set_normalizedValue(float v) {
    // With limits 20 and 60, 0.25 gives 20 + 40 * 0.25 = 30; whole-number rounding follows in
    // Clamp.
    set_value(m_minValue + (m_maxValue - m_minValue) * Finite01(v));
}

// A limit that is not finite is ignored. Setting the value again clamps it to the new range and
// redraws, and handlers hear of it if the value had to move. The setter for the maximum does the
// same.
void Slider::set_minValue(float v) {
    if (!std::isfinite(v)) return;
    m_minValue = v;
    set_value(m_value);
}

void Slider::set_maxValue(float v) {
    if (!std::isfinite(v)) return;
    m_maxValue = v;
    set_value(m_value);
}

void Slider::set_wholeNumbers(bool on) {
    m_wholeNumbers = on;
    set_value(m_value);
}

// Expresses the value through anchors, as fractions of the parent, so fill and handle keep their
// place when the slider is resized.
void Slider::UpdateVisuals() {
    const int axis = Axis();
    const float v = normalizedValue();
    if (RectTransform* fill = fillRect.get()) {
        // A filled image keeps its full rectangle and shows the value through its fill amount.
        // Other fills are shortened: at 0.3 the fill spans 0 to 0.3, or 0.7 to 1 when reversed.
        Vector2 lo{0, 0}, hi{1, 1};
        auto* img = fill->gameObject()->GetComponent<Image>();
        if (img && img->type == Image::Type::Filled)
            img->fillAmount = v;
        else if (Reversed())
            SetAxis(lo, axis, 1 - v);
        else
            SetAxis(hi, axis, v);
        fill->SetAnchorMin(lo);
        fill->SetAnchorMax(hi);
    }
    if (RectTransform* handle = handleRect.get()) {
        Vector2 lo{0, 0}, hi{1, 1};
        // Both anchors get this position on the slider's axis, so the handle is a point there,
        // sized by its own sizeDelta, and spans the parent across it.
        const float at = Reversed() ? 1 - v : v;
        SetAxis(lo, axis, at);
        SetAxis(hi, axis, at);
        handle->SetAnchorMin(lo);
        handle->SetAnchorMax(hi);
    }
}

// The rectangles and direction can be loaded straight into their fields, so the visuals are
// brought up to date here.
void Slider::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

void Slider::UpdateDrag(const PointerEventData& eventData) {
    // The pointer is measured against the area the handle moves in, then the fill's parent, and as
    // a last resort the slider itself.
    RectTransform* area = ParentRect(handleRect.get());
    if (!area) area = ParentRect(fillRect.get());
    if (!area) area = dynamic_cast<RectTransform*>(transform());
    float along = 0, length = 0;
    if (!AlongAxis(area, Axis(), eventData.position, along, length)) return;
    // On a 200 pixel area, a pointer at 150 with an offset of 10 gives 140 / 200 = 0.7. The flip
    // for a reversed slider follows the clamp, making it 0.3.
    float t = Finite01((along - m_offset) / length);
    if (Reversed()) t = 1 - t;
    set_normalizedValue(t);
}

// A press on the handle leaves the value alone and notes where the handle was held; a press
// elsewhere moves the value to the pointer.
void Slider::OnPointerDown(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    Selectable::OnPointerDown(eventData);
    m_offset = 0;
    RectTransform* handle = handleRect.get();
    if (handle && PointIn(handle, eventData.position)) {
        // Grabbing the handle off its centre keeps that offset while dragging.
        float along = 0, length = 0, centre = 0, len2 = 0;
        Vector2 c[4];
        if (AlongAxis(ParentRect(handle), Axis(), eventData.position, along, length) && Corners(handle, c)) {
            const Vector2 mid{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
            // Both distances are measured on the handle's parent, the same area UpdateDrag uses.
            // With the centre at 100 and the press at 106 the offset is 6, and a drag to 126 puts
            // the centre at 120.
            if (AlongAxis(ParentRect(handle), Axis(), mid, centre, len2)) m_offset = along - centre;
        }
    } else {
        UpdateDrag(eventData);
    }
}

void Slider::OnDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !isActiveAndEnabled() || !IsInteractable()) return;
    UpdateDrag(eventData);
}

// A slider should follow the pointer from the first pixel, so the drag is asked to start without
// the usual threshold.
void Slider::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

// Moves along the slider's axis change the value; moves across it go to Selectable and navigate to
// a neighbour.
void Slider::OnMove(AxisEventData& eventData) {
    if (!isActiveAndEnabled() || !IsInteractable()) {
        Selectable::OnMove(eventData);
        return;
    }
    // One unit for whole numbers, else a tenth of the range.
    const float step = m_wholeNumbers ? 1.0f : (m_maxValue - m_minValue) * 0.1f;
    const bool horizontalAxis = Axis() == 0;
    const MoveDirection d = eventData.moveDir;
    const bool along = horizontalAxis ? (d == MoveDirection::Left || d == MoveDirection::Right)
                                      : (d == MoveDirection::Up || d == MoveDirection::Down);
    if (!along) {
        Selectable::OnMove(eventData);
        return;
    }
    const bool up = d == MoveDirection::Right || d == MoveDirection::Up;
    // The comparison acts as an exclusive or: on a slider that runs from right to left, Left
    // raises the value and Right lowers it.
    set_value(m_value + ((up != Reversed()) ? step : -step));
    // Used even at the end of the range, so holding an arrow does not jump to another control.
    eventData.Use();
}

// ---------------------------------------------------------------- Scrollbar

void Scrollbar::SetValueWithoutNotify(float v) {
    v = Finite01(v);
    // Snaps to evenly spaced positions: with 5 steps, 0.6 * 4 = 2.4 rounds to 2, giving 0.5. Fewer
    // than two steps means no snapping and avoids a division by zero.
    if (numberOfSteps > 1) v = std::round(v * (numberOfSteps - 1)) / (numberOfSteps - 1);
    m_value = v;
    UpdateVisuals();
}

void Scrollbar::set_value(float v) {
    const float before = m_value;
    SetValueWithoutNotify(v);
    // Compares the stored values, after snapping. With 5 steps, going from 0.5 to 0.55 lands on
    // 0.5 again and stays silent.
    if (m_value != before) onValueChanged.Invoke(m_value);
}

// The size is the handle's share of the bar. Changing it redraws without telling the handlers,
// since the value is the same.
void Scrollbar::set_size(float s) {
    m_size = Finite01(s);
    UpdateVisuals();
}

void Scrollbar::UpdateVisuals() {
    RectTransform* handle = handleRect.get();
    if (!handle) return;
    const int axis = Axis();
    Vector2 lo{0, 0}, hi{1, 1};
    // The handle can travel over the part it does not cover. With value 0.5 and size 0.2 it starts
    // at 0.4 and ends at 0.6; at value 1 it spans 0.8 to 1 and stays inside the bar.
    const float movement = m_value * (1 - m_size);
    if (Reversed()) {
        SetAxis(lo, axis, 1 - movement - m_size);
        SetAxis(hi, axis, 1 - movement);
    } else {
        SetAxis(lo, axis, movement);
        SetAxis(hi, axis, movement + m_size);
    }
    handle->SetAnchorMin(lo);
    handle->SetAnchorMax(hi);
}

void Scrollbar::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

// The reverse of UpdateVisuals: finds the value that puts the handle's centre, less the grab
// offset, under the pointer.
void Scrollbar::UpdateDrag(const PointerEventData& eventData) {
    RectTransform* area = ParentRect(handleRect.get());
    float along = 0, length = 0;
    if (!AlongAxis(area, Axis(), eventData.position, along, length)) return;
    const float handleLength = length * m_size;
    const float remaining = length - handleLength;
    // A handle as long as the bar has nowhere to go, and the division below needs a distance above
    // zero.
    if (!(remaining > 0)) return;
    // On a 200 pixel bar with size 0.25 the handle is 50 long and 150 remain; a pointer at 100
    // with no offset gives (100 - 25) / 150 = 0.5. Values outside 0 to 1 are clamped by the
    // setter.
    float v = (along - m_offset - handleLength / 2) / remaining;
    if (Reversed()) v = 1 - v;
    set_value(v);
}

void Scrollbar::OnPointerDown(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    Selectable::OnPointerDown(eventData);
    RectTransform* handle = handleRect.get();
    // A press on the handle changes no value. Its offset is worked out in OnBeginDrag, when it is
    // known that a drag follows.
    m_dragOnHandle = handle && PointIn(handle, eventData.position);
    if (m_dragOnHandle || !handle) return;
    // A press beside the handle pages one handle length towards the press.
    float along = 0, length = 0, centre = 0, len2 = 0;
    Vector2 c[4];
    if (!AlongAxis(ParentRect(handle), Axis(), eventData.position, along, length) || !Corners(handle, c)) return;
    const Vector2 mid{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
    if (!AlongAxis(ParentRect(handle), Axis(), mid, centre, len2)) return;
    // A bar with steps moves one step. A smooth one moves by its size, taken as an amount of
    // value.
    const float step = numberOfSteps > 1 ? 1.0f / (numberOfSteps - 1) : m_size;
    // Compared along the axis and flipped for a reversed bar, so the handle moves towards the
    // press in either direction.
    const bool forward = (along > centre) != Reversed();
    set_value(m_value + (forward ? step : -step));
}

// Works from the position of the press and not the current one, as the pointer may have travelled
// before the drag was recognised. If the handle is not under that point, the offset stays zero and
// the handle centres on the pointer.
void Scrollbar::OnBeginDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !IsInteractable()) return;
    m_offset = 0;
    RectTransform* handle = handleRect.get();
    if (!handle || !PointIn(handle, eventData.pressPosition)) return;
    float along = 0, length = 0, centre = 0, len2 = 0;
    Vector2 c[4];
    if (AlongAxis(ParentRect(handle), Axis(), eventData.pressPosition, along, length) && Corners(handle, c)) {
        const Vector2 mid{(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2};
        if (AlongAxis(ParentRect(handle), Axis(), mid, centre, len2)) m_offset = along - centre;
    }
}

void Scrollbar::OnDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !isActiveAndEnabled() || !IsInteractable()) return;
    UpdateDrag(eventData);
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

// Like the slider's version: along the bar the value changes and the event is used, across it the
// move navigates.
void Scrollbar::OnMove(AxisEventData& eventData) {
    const MoveDirection d = eventData.moveDir;
    const bool along = Axis() == 0 ? (d == MoveDirection::Left || d == MoveDirection::Right)
                                   : (d == MoveDirection::Up || d == MoveDirection::Down);
    if (!along || !IsInteractable()) {
        Selectable::OnMove(eventData);
        return;
    }
    // One step for a stepped bar, else a tenth of the bar whatever its handle size is.
    const float step = numberOfSteps > 1 ? 1.0f / (numberOfSteps - 1) : 0.1f;
    const bool up = d == MoveDirection::Right || d == MoveDirection::Up;
    set_value(m_value + ((up != Reversed()) ? step : -step));
    eventData.Use();
}

// ---------------------------------------------------------------- ScrollRect

namespace {

// How far the content may visibly go when it is pulled past an edge. A pull of 100 in a view of
// 500 gives (1 - 1 / 1.11) * 500, about 49.5; the result keeps the pull's sign and approaches the
// view size without reaching it.
float RubberDelta(float overStretching, float viewSize) {
    if (!(viewSize > 0)) return 0;
    return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize *
           (overStretching < 0 ? -1.0f : 1.0f);
}

// Moves `current` towards `target` like a critically damped spring. `velocity` is both read and
// written, so the caller must keep it from frame to frame for a smooth motion.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // The floor keeps the division below from failing on a zero or negative time.
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2 / smoothTime;
    const float x = omega * dt;
    const float e = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float originalTo = target;
    target = current - change;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    float output = target + (change + temp) * e;
    // True when the step went past the target: the motion then ends exactly on it with no speed
    // left, so there is no swinging back.
    if ((originalTo - current > 0) == (output > originalTo)) {
        output = originalTo;
        velocity = dt > 0 ? (output - originalTo) / dt : 0;
    }
    return output;
}

}  // namespace

// Measures view and content in the units of the content's anchoredPosition and stores the scale
// from those units to pixels. The other calculations read these cached bounds, so they are used
// after this has returned true.
bool ScrollRect::UpdateBounds() {
    RectTransform* c = content.get();
    RectTransform* view = viewport.get();
    // Without a viewport the scroll view's own rectangle is the window.
    if (!view) view = dynamic_cast<RectTransform*>(transform());
    if (!c || !view) return false;
    // Content units on the screen: the canvas scale times the scales down to the content's parent.
    float sx = 1, sy = 1;
    Transform* root = nullptr;
    // Overwritten at each canvas on the way up, so the outermost one remains. The walk starts at
    // the parent because the content's own scale does not affect its anchoredPosition.
    for (Transform* t = c->parent(); t; t = t->parent()) {
        if (t->gameObject()->GetComponent<Canvas>()) root = t;
    }
    for (Transform* t = c->parent(); t && t != root; t = t->parent()) {
        sx *= t->localScale().x;
        sy *= t->localScale().y;
    }
    if (root)
        if (auto* cs = root->gameObject()->GetComponent<CanvasScaler>(); cs && cs->enabled()) {
            // The screen size is kept at 1 or more, so a window without area does not feed zero
            // into the scaler.
            const float k = cs->ScaleFor(static_cast<float>(std::max(1, Screen::width())),
                                         static_cast<float>(std::max(1, Screen::height())), Screen::dpi());
            sx *= k;
            sy *= k;
        }
    // The bounds and the pointer distance in OnDrag are divided by this scale, so one that is
    // nearly zero or not finite ends the measurement.
    if (!(std::fabs(sx) > 1e-6f) || !(std::fabs(sy) > 1e-6f) || !std::isfinite(sx) || !std::isfinite(sy))
        return false;
    m_scale = {sx, sy};
    // The smallest upright box around the four corners. Taking minimum and maximum also puts the
    // bounds in order when a scale is negative.
    auto box = [&](RectTransform* rt, Bounds& out) {
        Vector2 q[4];
        if (!Corners(rt, q)) return false;
        out.min = {q[0].x / sx, q[0].y / sy};
        out.max = out.min;
        for (auto& v : q) {
            out.min.x = std::min(out.min.x, v.x / sx), out.max.x = std::max(out.max.x, v.x / sx);
            out.min.y = std::min(out.min.y, v.y / sy), out.max.y = std::max(out.max.y, v.y / sy);
        }
        return true;
    };
    if (!box(view, m_view) || !box(c, m_content)) return false;
    // Content smaller than the view counts as the view's size, placed by its pivot.
    for (int axis = 0; axis < 2; ++axis) {
        const float viewSize = GetAxis(m_view.size(), axis), size = GetAxis(m_content.size(), axis);
        const float excess = viewSize - size;
        if (excess > 0) {
            const float pivot = GetAxis(c->pivot(), axis);
            // Makes small content look exactly as large as the view, so it counts as having no
            // hidden part. Example: view 0 to 300, content 200 to 300, pivot 1: the centre is 250
            // - 200 * 0.5 = 150, and the bounds become 0 to 300.
            const float centre = (GetAxis(m_content.min, axis) + GetAxis(m_content.max, axis)) / 2 -
                                 excess * (pivot - 0.5f);
            SetAxis(m_content.min, axis, centre - viewSize / 2);
            SetAxis(m_content.max, axis, centre + viewSize / 2);
        }
    }
    return true;
}

// The correction that brings the content's edges back to the view once it has been moved by
// `delta`; zero when no gap shows. It reads the cached bounds and moves nothing.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
    Vector2 offset;
    if (movementType == MovementType::Unrestricted) return offset;
    Vector2 min = m_content.min, max = m_content.max;
    if (horizontal) {
        min.x += delta.x;
        max.x += delta.x;
        // For a view of 0 to 300 and content moved to 20 to 520, minOffset is -20: the left edge
        // shows a gap and the content must go back by 20. A positive maxOffset is a gap at the
        // right. The small tolerance keeps rounding errors from counting as gaps.
        const float maxOffset = m_view.max.x - max.x, minOffset = m_view.min.x - min.x;
        if (minOffset < -0.001f)
            offset.x = minOffset;
        else if (maxOffset > 0.001f)
            offset.x = maxOffset;
    }
    if (vertical) {
        min.y += delta.y;
        max.y += delta.y;
        // The top edge is tested first here, as the left is for x. UpdateBounds widens small
        // content to the view's size, so a gap at both ends is not expected.
        const float maxOffset = m_view.max.y - max.y, minOffset = m_view.min.y - min.y;
        if (maxOffset > 0.001f)
            offset.y = maxOffset;
        else if (minOffset < -0.001f)
            offset.y = minOffset;
    }
    return offset;
}

// Moves the content on the permitted axes; a locked axis keeps its present position whatever the
// caller asks for. Positions that are not finite are ignored.
void ScrollRect::SetContentPosition(Vector2 p) {
    RectTransform* c = content.get();
    if (!c) return;
    if (!horizontal) p.x = c->anchoredPosition().x;
    if (!vertical) p.y = c->anchoredPosition().y;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (p.x == c->anchoredPosition().x && p.y == c->anchoredPosition().y) return;
    const Vector2 d{p.x - c->anchoredPosition().x, p.y - c->anchoredPosition().y};
    c->SetAnchoredPosition(p);
    // Shifts the cached bounds by the same distance, so they stay right for the rest of the frame
    // without measuring again.
    m_content.min = {m_content.min.x + d.x, m_content.min.y + d.y};
    m_content.max = {m_content.max.x + d.x, m_content.max.y + d.y};
}

// 0 when the content's lower or left end is at the view's, 1 when the opposite ends meet. Content
// -100 to 400 in a view 0 to 300 gives 100 / 200 = 0.5. Content pulled past an edge gives values
// outside that range.
float ScrollRect::Normalized(int axis) {
    UpdateBounds();
    const float cs = GetAxis(m_content.size(), axis), vs = GetAxis(m_view.size(), axis);
    const float vmin = GetAxis(m_view.min, axis), cmin = GetAxis(m_content.min, axis);
    // With nothing hidden there is no distance to divide by, so the answer is one of the two ends.
    if (cs <= vs + 0.001f) return vmin > cmin ? 1.0f : 0.0f;
    return (vmin - cmin) / (cs - vs);
}

void ScrollRect::SetNormalized(float v, int axis) {
    RectTransform* c = content.get();
    if (!c || !std::isfinite(v) || !UpdateBounds()) return;
    const float hidden = GetAxis(m_content.size(), axis) - GetAxis(m_view.size(), axis);
    // The reverse of Normalized: with 200 units hidden, 0.5 asks for the content to begin 100
    // units before the view does.
    const float contentMin = GetAxis(m_view.min, axis) - v * hidden;
    Vector2 p = c->anchoredPosition();
    const float next = GetAxis(p, axis) + contentMin - GetAxis(m_content.min, axis);
    // Differences too small to see are skipped, so a value that merely comes back from a scrollbar
    // does not stop the motion.
    if (std::fabs(next - GetAxis(p, axis)) > 0.01f) {
        SetAxis(p, axis, next);
        // Set directly and not through SetContentPosition, so it works on an axis that users
        // cannot scroll. The bounds have to be measured again afterwards.
        c->SetAnchoredPosition(p);
        // A glide still under way would carry the content off the position just asked for.
        SetAxis(velocity, axis, 0);
        UpdateBounds();
    }
}

Vector2 ScrollRect::normalizedPosition() { return {Normalized(0), Normalized(1)}; }
void ScrollRect::set_normalizedPosition(Vector2 p) {
    SetNormalized(p.x, 0);
    SetNormalized(p.y, 1);
}
float ScrollRect::horizontalNormalizedPosition() { return Normalized(0); }
void ScrollRect::set_horizontalNormalizedPosition(float v) { SetNormalized(v, 0); }
float ScrollRect::verticalNormalizedPosition() { return Normalized(1); }
void ScrollRect::set_verticalNormalizedPosition(float v) { SetNormalized(v, 1); }

// Keeps the subscriptions in step with the scrollbar fields. It runs on enable and in every
// LateUpdate, so replacing a bar at run time is noticed; comparing ids makes the usual case cheap.
void ScrollRect::HookScrollbars() {
    auto hook = [&](Ref<Scrollbar>& bar, ObjectId& hooked, base::SubscriberList<float>::Token& token, int axis) {
        if (bar.id() == hooked) return;
        // The field already names the new bar, so the old one is found by the remembered id. It
        // may have been destroyed since.
        if (Scrollbar* old = FromId<Scrollbar>(hooked)) old->onValueChanged.Remove(token);
        hooked = bar.id();
        token = 0;
        if (Scrollbar* now = bar.get()) {
            // The bar can outlive this scroll view, so the callback holds a reference that goes
            // empty and not a bare pointer.
            Ref<ScrollRect> self(this);
            token = now->onValueChanged.Add([self, axis](float v) {
                if (ScrollRect* s = self.get()) s->SetNormalized(v, axis);
            });
        }
    };
    hook(horizontalScrollbar, m_hookedH, m_tokenH, 0);
    hook(verticalScrollbar, m_hookedV, m_tokenV, 1);
}

void ScrollRect::OnEnable() {
    HookScrollbars();
    // Makes the next LateUpdate count as a change, so scrollbars and listeners get the starting
    // position.
    m_havePrev = false;
}

// Drops the hooks and any drag or glide. The hooked ids must be cleared as well, or HookScrollbars
// would take the bars for connected after a later enable.
void ScrollRect::OnDisable() {
    if (Scrollbar* h = FromId<Scrollbar>(m_hookedH)) h->onValueChanged.Remove(m_tokenH);
    if (Scrollbar* v = FromId<Scrollbar>(m_hookedV)) v->onValueChanged.Remove(m_tokenV);
    m_hookedH = m_hookedV = kNoObject;
    m_dragging = m_scrolling = m_routeToParent = false;
    velocity = {};
}

// Writes the handle sizes and positions. `offset` is how far the content is pulled past an edge,
// which shortens the handle.
void ScrollRect::UpdateScrollbars(Vector2 offset) {
    if (Scrollbar* h = horizontalScrollbar.get()) {
        const float cs = m_content.size().x;
        // The visible share of the content: a view of 300 over 600 gives 0.5, and a pull of 60
        // past the end makes it (300 - 60) / 600 = 0.4. Empty content gets a full handle.
        h->set_size(cs > 0 ? Finite01((m_view.size().x - std::fabs(offset.x)) / cs) : 1);
        // Silent, because the bar limits the value to 0 to 1 and a callback would return it
        // through the hook, cutting an elastic pull short.
        h->SetValueWithoutNotify(Normalized(0));
    }
    if (Scrollbar* v = verticalScrollbar.get()) {
        const float cs = m_content.size().y;
        v->set_size(cs > 0 ? Finite01((m_view.size().y - std::fabs(offset.y)) / cs) : 1);
        v->SetValueWithoutNotify(Normalized(1));
    }
}

// Once per frame, in this order: measure, let the content glide or spring back, take the speed of
// a drag, then report if anything differs from the last report.
void ScrollRect::LateUpdate() {
    RectTransform* c = content.get();
    if (!c) return;
    HookScrollbars();
    if (!UpdateBounds()) return;
    const float dt = Time::unscaledDeltaTime();
    const Vector2 offset = CalculateOffset({});
    // While a drag is on, the pointer alone decides the position. A frame without elapsed time
    // cannot be integrated.
    if (!m_dragging && (offset.x != 0 || offset.y != 0 || velocity.x != 0 || velocity.y != 0) && dt > 0) {
        Vector2 p = c->anchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            const float off = GetAxis(offset, axis);
            float speed = GetAxis(velocity, axis);
            if (movementType == MovementType::Elastic && off != 0) {
                // Springs back over about `elasticity` seconds.
                const float smooth = m_scrolling ? elasticity * 3 : elasticity;
                SetAxis(p, axis, SmoothDamp(GetAxis(p, axis), GetAxis(p, axis) + off, speed, smooth, dt));
                if (std::fabs(speed) < 1) speed = 0;
            } else if (inertia) {
                // decelerationRate is the share of the speed left after one second, and the power
                // makes that independent of the frame rate. At 0.25, a speed of 1000 is 500 after
                // half a second and 250 after a whole one.
                speed *= std::pow(decelerationRate, dt);
                // The decay alone would not reach zero, and the motion would go on unseen; below
                // one unit per second it ends.
                if (std::fabs(speed) < 1) speed = 0;
                SetAxis(p, axis, GetAxis(p, axis) + speed * dt);
            } else {
                speed = 0;
            }
            SetAxis(velocity, axis, speed);
        }
        if (movementType == MovementType::Clamped) {
            // CalculateOffset expects a distance from the present position, as the cached bounds
            // have not moved yet.
            const Vector2 o = CalculateOffset({p.x - c->anchoredPosition().x, p.y - c->anchoredPosition().y});
            p = {p.x + o.x, p.y + o.y};
        }
        SetContentPosition(p);
    }
    // Measures the drag's speed so that the content glides on after release. At a 0.02 second
    // frame the stored speed goes 20 percent of the way to the measured one, which evens out
    // jerks; holding the finger still lets it fade.
    if (m_dragging && inertia && dt > 0) {
        const Vector2 v{(c->anchoredPosition().x - m_prevPosition.x) / dt, (c->anchoredPosition().y - m_prevPosition.y) / dt};
        const float t = std::clamp(dt * 10, 0.0f, 1.0f);
        velocity = {velocity.x + (v.x - velocity.x) * t, velocity.y + (v.y - velocity.y) * t};
    }
    // Resizing the view or the content counts as a change too, not just scrolling.
    const bool moved = !m_havePrev || !(m_view == m_prevView) || !(m_content == m_prevContent) ||
                       c->anchoredPosition().x != m_prevPosition.x || c->anchoredPosition().y != m_prevPosition.y;
    if (moved) {
        UpdateScrollbars(offset);
        // Recorded before the callback runs, so that a position set by a handler shows up as a new
        // change in the next frame.
        m_prevView = m_view;
        m_prevContent = m_content;
        m_prevPosition = c->anchoredPosition();
        m_havePrev = true;
        onValueChanged.Invoke(normalizedPosition());
    }
    // The wheel flag covers the frame it was set in; there it makes the elastic return three times
    // slower.
    m_scrolling = false;
}

// The search for an outer handler starts at the parent, or this scroll view would find itself.
GameObject* ScrollRect::ParentHandlerObject() const {
    Transform* p = transform()->parent();
    return p ? p->gameObject() : nullptr;
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    // Touching the content stops its glide, even when no drag follows.
    velocity = {};
    // The scroll view above stops too: the touch may turn into its drag.
    if (GameObject* up = ExecuteEvents::GetEventHandler<IInitializePotentialDragHandler>(ParentHandlerObject()))
        ExecuteEvents::Execute<IInitializePotentialDragHandler>(up, eventData, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
}

// Decides once, at the start, whether the drag belongs to this view or to one above it. OnDrag and
// OnEndDrag then follow that decision.
void ScrollRect::OnBeginDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !isActiveAndEnabled()) return;
    const float dx = std::fabs(eventData.position.x - eventData.pressPosition.x);
    const float dy = std::fabs(eventData.position.y - eventData.pressPosition.y);
    // A drag that goes mainly along a locked axis is passed up: in a list that scrolls vertically,
    // a first movement of (30, 8) goes to the parent. An exact diagonal stays here.
    m_routeToParent = (!horizontal && dx > dy) || (!vertical && dy > dx);
    if (m_routeToParent) {
        // Remembered, so the later drag events go to the object that received the beginning.
        m_parentTarget = Ref<GameObject>(ExecuteEvents::GetEventHandler<IBeginDragHandler>(ParentHandlerObject()));
        if (GameObject* up = m_parentTarget.get())
            ExecuteEvents::Execute<IBeginDragHandler>(up, eventData, &IBeginDragHandler::OnBeginDrag);
        return;
    }
    if (!UpdateBounds()) return;
    // Starts from the current pointer and not the press, so the content does not jump by the
    // distance covered before the drag was recognised.
    m_pointerStart = eventData.position;
    // UpdateBounds has just succeeded, which requires content, so it can be used here without a
    // test.
    m_contentStart = content->anchoredPosition();
    m_dragging = true;
}

void ScrollRect::OnDrag(PointerEventData& eventData) {
    if (m_routeToParent) {
        if (GameObject* up = m_parentTarget.get()) ExecuteEvents::Execute<IDragHandler>(up, eventData, &IDragHandler::OnDrag);
        return;
    }
    if (!m_dragging || eventData.button != InputButton::Left || !isActiveAndEnabled()) return;
    RectTransform* c = content.get();
    if (!c || !UpdateBounds()) return;
    // Pixels become content units. The distance is taken from the start of the drag and not from
    // the last event, so rounding does not build up.
    const Vector2 d{(eventData.position.x - m_pointerStart.x) / m_scale.x,
                    (eventData.position.y - m_pointerStart.y) / m_scale.y};
    Vector2 p{m_contentStart.x + d.x, m_contentStart.y + d.y};
    const Vector2 offset = CalculateOffset({p.x - c->anchoredPosition().x, p.y - c->anchoredPosition().y});
    // First the content is brought fully inside, then an elastic view gives back part of the pull.
    // A drag 100 past the edge of a 500 wide view thus ends about 49.5 past it.
    p = {p.x + offset.x, p.y + offset.y};
    if (movementType == MovementType::Elastic) {
        // Past the edge the content follows the finger less and less.
        if (offset.x != 0) p.x -= RubberDelta(offset.x, m_view.size().x);
        if (offset.y != 0) p.y -= RubberDelta(offset.y, m_view.size().y);
    }
    SetContentPosition(p);
}

// The velocity is left as it is, so that LateUpdate can go on with it.
void ScrollRect::OnEndDrag(PointerEventData& eventData) {
    if (m_routeToParent) {
        // Cleared before the parent is told, along with the saved target afterwards, so the next
        // drag is judged afresh.
        m_routeToParent = false;
        if (GameObject* up = m_parentTarget.get())
            ExecuteEvents::Execute<IEndDragHandler>(up, eventData, &IEndDragHandler::OnEndDrag);
        m_parentTarget.reset();
        return;
    }
    if (eventData.button != InputButton::Left) return;
    m_dragging = false;
}

void ScrollRect::OnScroll(PointerEventData& eventData) {
    RectTransform* c = content.get();
    if (!c || !isActiveAndEnabled() || !UpdateBounds()) return;
    Vector2 delta = eventData.scrollDelta;
    // Wheel up shows what is above: the content moves down.
    delta.y *= -1;
    // A view with one axis takes the stronger of the two wheel directions for it, so a sideways
    // wheel also scrolls a vertical list.
    if (vertical && !horizontal) {
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0;
    }
    if (horizontal && !vertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
        delta.y = 0;
    }
    m_scrolling = true;
    Vector2 p = c->anchoredPosition();
    p = {p.x + delta.x * scrollSensitivity, p.y + delta.y * scrollSensitivity};
    // A clamped view is corrected right away. An elastic one may overshoot here and is pulled back
    // by LateUpdate.
    if (movementType == MovementType::Clamped) {
        const Vector2 o = CalculateOffset({p.x - c->anchoredPosition().x, p.y - c->anchoredPosition().y});
        p = {p.x + o.x, p.y + o.y};
    }
    SetContentPosition(p);
}

// ---------------------------------------------------------------- InputField

void InputField::set_contentType(ContentType t) {
    // Each preset replaces the validation and input type; Custom leaves both as they are.
    m_contentType = t;
    switch (t) {
        case ContentType::Standard: characterValidation = CharacterValidation::None; inputType = InputType::Standard; break;
        case ContentType::Autocorrected: characterValidation = CharacterValidation::None; inputType = InputType::AutoCorrect; break;
        case ContentType::IntegerNumber: characterValidation = CharacterValidation::Integer; inputType = InputType::Standard; break;
        case ContentType::DecimalNumber: characterValidation = CharacterValidation::Decimal; inputType = InputType::Standard; break;
        case ContentType::Alphanumeric: characterValidation = CharacterValidation::Alphanumeric; inputType = InputType::Standard; break;
        case ContentType::Name: characterValidation = CharacterValidation::Name; inputType = InputType::Standard; break;
        case ContentType::EmailAddress: characterValidation = CharacterValidation::EmailAddress; inputType = InputType::Standard; break;
        case ContentType::Password: characterValidation = CharacterValidation::None; inputType = InputType::Password; break;
        case ContentType::Pin: characterValidation = CharacterValidation::Integer; inputType = InputType::Password; break;
        case ContentType::Custom: break;
    }
    // The restrictive presets also force a single line, while the free text ones and Custom keep
    // the line type.
    if (t != ContentType::Custom && t != ContentType::Standard && t != ContentType::Autocorrected &&
        t != ContentType::Password)
        lineType = LineType::SingleLine;
    // Passes the existing text through the new rules: \"a12b\" becomes \"12\" when the field turns
    // to whole numbers, and handlers are told.
    SetText(m_text, true);
}

// Returns the character to insert at `pos`, which may differ from the one typed, or 0 to refuse
// it. It judges one character against the text around it and changes nothing.
char32_t InputField::Validate(const std::u32string& text, int pos, char32_t c) const {
    if (c == 0 || c == 0xFFFD) return 0;
    // Control characters other than a new line never go into the text.
    if (c < 0x20 && c != '\n') return 0;
    // A new line is text in one line type only; in the others, Enter submits and pasted line
    // breaks are dropped.
    if (c == '\n' && lineType != LineType::MultiLineNewline) return 0;
    const auto at = static_cast<std::size_t>(pos);
    switch (characterValidation) {
        case CharacterValidation::None: return c;
        case CharacterValidation::Integer:
        case CharacterValidation::Decimal: {
            // With a leading minus, nothing may be put in front of it: \"5\" at position 0 of
            // \"-3\" is refused, and so is a second minus.
            const bool minusAhead = !text.empty() && text[0] == '-';
            if (IsDigit(c)) return pos == 0 && minusAhead ? 0 : c;
            if (c == '-') return pos == 0 && !minusAhead ? c : 0;
            // One decimal point at most, and the point is the sole separator accepted.
            if (c == '.' && characterValidation == CharacterValidation::Decimal &&
                text.find(U'.') == std::u32string::npos)
                return pos == 0 && minusAhead ? 0 : c;
            return 0;
        }
        case CharacterValidation::Alphanumeric: return IsAsciiLetter(c) || IsDigit(c) ? c : 0;
        case CharacterValidation::Name: {
            // The start of the text counts as standing after a space, so the first letter becomes
            // a capital: typing \"mARY\" gives \"Mary\". Letters outside ASCII are accepted
            // without a change of case.
            const char32_t before = at > 0 && at <= text.size() ? text[at - 1] : U' ';
            if (IsAsciiLetter(c) || c >= 0x80) return before == U' ' ? Upper(c) : Lower(c);
            // One apostrophe in the whole text, and not at the start of a word.
            if (c == '\'') return before != U' ' && before != U'\'' && text.find(U'\'') == std::u32string::npos ? c : 0;
            // No leading space and no two in a row.
            if (c == ' ') return at > 0 && before != U' ' && before != U'\'' ? c : 0;
            return 0;
        }
        case CharacterValidation::EmailAddress: {
            if (IsAsciiLetter(c) || IsDigit(c)) return c;
            if (c == '@') return text.find(U'@') == std::u32string::npos ? c : 0;
            static const std::u32string kSpecial = U"!#$%&'*+-/=?^_`{|}~";
            if (kSpecial.find(c) != std::u32string::npos) return c;
            if (c == '.') {
                const char32_t before = at > 0 && at <= text.size() ? text[at - 1] : U' ';
                const char32_t after = at < text.size() ? text[at] : U'\n';
                return before != '.' && after != '.' ? c : 0;
            }
            return 0;
        }
    }
    return c;
}

// Puts one character at the caret, if the limit and both validators let it in. It changes the
// working characters alone: the caller has to call Changed to bring the text, label and handlers
// up to date.
bool InputField::Insert(char32_t c) {
    if (characterLimit > 0 && static_cast<int>(m_chars.size()) >= characterLimit) return false;
    char32_t v = Validate(m_chars, m_caret, c);
    // The custom check runs on what the built-in rules let through, and what it returns is
    // inserted without another test. An exception from it is logged and counts as a refusal.
    if (onValidateInput && v) {
        try {
            v = onValidateInput(Encode(m_chars), m_caret, v);
        } catch (const std::exception& e) {
            Debug::LogException(e);
            v = 0;
        }
    }
    if (!v) return false;
    m_chars.insert(static_cast<std::size_t>(m_caret), 1, v);
    // The caret goes behind the new character and the anchor with it, so no selection remains.
    m_anchor = ++m_caret;
    return true;
}

// Rebuilds the content character by character, because the rules look at what has been accepted
// before. Refused characters are skipped, and the text is cut at the limit.
void InputField::SetText(const std::string& t, bool notify) {
    const std::u32string in = Decode(t);
    std::u32string before = m_chars;
    m_chars.clear();
    m_caret = 0;
    for (char32_t c : in) {
        if (characterLimit > 0 && static_cast<int>(m_chars.size()) >= characterLimit) break;
        // Without a validation mode, printable characters are taken as they come, U+FFFD included,
        // which typing would refuse. Control characters still go through the rules.
        const char32_t v = characterValidation == CharacterValidation::None && c >= 0x20 ? c : Validate(m_chars, m_caret, c);
        if (!v) continue;
        m_chars.push_back(v);
        ++m_caret;
    }
    m_text = Encode(m_chars);
    if (!m_focused) m_caret = static_cast<int>(m_chars.size());
    m_caret = std::clamp(m_caret, 0, static_cast<int>(m_chars.size()));
    m_anchor = m_caret;
    UpdateLabel();
    if (m_focused) UpdateCaret();
    // Compared after filtering, so text that comes down to the same characters is not reported.
    if (notify && m_chars != before) {
        const std::string copy = m_text;  // a handler may destroy the field
        onValueChanged.Invoke(copy);
    }
}

void InputField::set_text(const std::string& t) { SetText(t, true); }
void InputField::SetTextWithoutNotify(const std::string& t) { SetText(t, false); }

// Positions count characters, not bytes, and are clamped to the text. Setting the caret also drops
// the selection, while the two setters below move one end of it.
void InputField::set_caretPosition(int p) {
    m_caret = m_anchor = std::clamp(p, 0, static_cast<int>(m_chars.size()));
    UpdateCaret();
}
void InputField::set_selectionAnchorPosition(int p) {
    m_anchor = std::clamp(p, 0, static_cast<int>(m_chars.size()));
    UpdateCaret();
}
void InputField::set_selectionFocusPosition(int p) {
    m_caret = std::clamp(p, 0, static_cast<int>(m_chars.size()));
    UpdateCaret();
}

std::string InputField::SelectedText() const {
    // The caret may stand on either side of the anchor, depending on the direction of the
    // selection.
    const auto lo = static_cast<std::size_t>(std::min(m_anchor, m_caret));
    const auto hi = static_cast<std::size_t>(std::max(m_anchor, m_caret));
    return Encode(m_chars.substr(lo, hi - lo));
}

// False when nothing was removed, which callers use to choose another action. Like Insert, it
// leaves the label and text to Changed.
bool InputField::DeleteSelection() {
    if (!HasSelection() || readOnly) return false;
    const int lo = std::min(m_anchor, m_caret), hi = std::max(m_anchor, m_caret);
    m_chars.erase(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
    m_caret = m_anchor = lo;
    return true;
}

bool InputField::InsertText(const std::string& text) {
    bool any = false;
    // The bitwise form makes sure each character is tried: after a refused one, the rest of a
    // paste still goes in.
    for (char32_t c : Decode(text)) any |= Insert(c);
    return any;
}

// Publishes an edit made to the working characters. The handler gets a copy, as it may destroy the
// field, and callers check for that before they go on.
void InputField::Changed() {
    m_text = Encode(m_chars);
    UpdateLabel();
    const std::string copy = m_text;
    onValueChanged.Invoke(copy);
}

// A password shows one mark per character, so caret positions fit the label in both cases. The
// placeholder is visible while the text is empty.
void InputField::UpdateLabel() {
    if (Text* label = textComponent.get()) {
        if (inputType == InputType::Password)
            label->text = Encode(std::u32string(m_chars.size(), asteriskChar));
        else
            label->text = m_text;
    }
    if (Graphic* ph = placeholder.get()) ph->set_enabled(m_chars.empty());
}

// Gives the label's size, the x where its text starts and the pixels per canvas unit. The start is
// measured from the label's centre, which the caret, highlight and hit test all build on.
bool InputField::LabelBox(Text*& label, float& width, float& height, float& start,
                          float& scale) const {
    label = textComponent.get();
    if (!label) return false;
    auto* labelRect = dynamic_cast<RectTransform*>(label->transform());
    // A fallback for a label without screen corners; for a stretched label sizeDelta is not the
    // real size, so the corners replace it when they are known.
    width = labelRect ? labelRect->sizeDelta().x : 0;
    height = labelRect ? labelRect->sizeDelta().y : 0;
    scale = 1;
    Vector2 q[4];
    if (labelRect && Corners(labelRect, q)) {
        // The label's laid-out size (a stretched label's too), in canvas units.
        Transform* root = nullptr;
        for (Transform* t = labelRect; t; t = t->parent())
            if (t->gameObject()->GetComponent<Canvas>()) root = t;
        if (root)
            if (auto* cs = root->gameObject()->GetComponent<CanvasScaler>(); cs && cs->enabled())
                scale = cs->ScaleFor(static_cast<float>(std::max(1, Screen::width())),
                                     static_cast<float>(std::max(1, Screen::height())), Screen::dpi());
        if (!(scale > 0)) scale = 1;
        // Edge lengths between corners hold for a rotated label too. Dividing by the scale turns
        // pixels into canvas units.
        width = std::hypot(q[3].x - q[0].x, q[3].y - q[0].y) / scale;
        height = std::hypot(q[1].x - q[0].x, q[1].y - q[0].y) / scale;
    }
    const float all = ShownWidth(label, std::u32string::npos);
    start = -width / 2;  // left aligned
    // The anchors are numbered in rows of three, so the remainder is the column. With a width of
    // 200 and a text of 60, the start is -100, -30 or 40.
    switch (static_cast<int>(label->alignment) % 3) {
        case 1: start = -all / 2; break;         // centred
        case 2: start = width / 2 - all; break;  // right aligned
        default: break;
    }
    return true;
}

// The width of the first `chars` characters as shown, so a password is measured by its marks. A
// count beyond the text, npos included, means all of it.
float InputField::ShownWidth(Text* label, std::size_t chars) const {
    text::TextEngine& te = UIRenderer::Current().textEngine();
    const text::TextSettings st = label->Settings(0, 0, 1);
    std::u32string shown = Decode(label->text);
    shown.resize(std::min(chars, shown.size()));
    // A line's trailing spaces take no width in a layout; a no-break space is as wide and
    // counts, so a caret after a space stands after it.
    std::replace(shown.begin(), shown.end(), U' ', U'\u00A0');
    return static_cast<float>(te.PreferredWidth(st, Encode(shown)));
}

// Returns the caret position nearest to a screen point, from 0 to the number of characters.
// `glyph`, when given, receives the character under the point, or -1 if the label cannot be
// measured; the caret then stays where it is.
int InputField::CharacterAt(Vector2 p, int* glyph) const {
    Text* label = nullptr;
    float width = 0, height = 0, start = 0, scale = 1;
    const int n = static_cast<int>(m_chars.size());
    auto* rt = textComponent ? dynamic_cast<RectTransform*>(textComponent->transform()) : nullptr;
    float along = 0, length = 0;
    if (glyph) *glyph = -1;
    if (!LabelBox(label, width, height, start, scale) || !AlongAxis(rt, 0, p, along, length))
        return m_caret;
    // The label's x of the point, from its centre, in canvas units; the nearest boundary wins.
    // Boundaries grow along the text: a binary search keeps a long text's drag cheap.
    const float x = along / scale - width / 2;
    auto boundary = [&](int i) { return start + ShownWidth(label, static_cast<std::size_t>(i)); };
    int lo = 0, hi = n;  // the first boundary at or right of x
    // A text of 1000 characters needs about ten measurements this way. If no boundary lies at or
    // right of the point, the search ends at n.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (boundary(mid) < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    int best = lo;
    float bestX = boundary(lo);
    // The search found the boundary to the right; the one to its left may be nearer, and it wins a
    // tie.
    if (lo > 0) {
        const float before = boundary(lo - 1);
        if (std::fabs(before - x) <= std::fabs(bestX - x)) {
            best = lo - 1;
            bestX = before;
        }
    }
    // The glyph under the point: the one after the nearest boundary, or the one before it.
    if (glyph) *glyph = std::clamp(x >= bestX ? best : best - 1, 0, std::max(0, n - 1));
    return best;
}

// Places the box behind the selected characters, or hides it when there is nothing to show.
// `start` and the sizes come from LabelBox.
void InputField::UpdateHighlight(Text* label, float labelWidth, float labelHeight, float start) {
    Image* box = m_highlight.get();
    const bool show = m_focused && HasSelection() && isActiveAndEnabled() && label;
    if (!show) {
        if (box) box->set_enabled(false);
        return;
    }
    auto* labelRect = dynamic_cast<RectTransform*>(label->transform());
    Transform* parent = labelRect ? labelRect->parent() : nullptr;
    if (!parent) return;
    if (!box) {
        // Made when first needed and then reused. It is a sibling of the label, since a child
        // would be drawn over the text.
        GameObject* go = GameObject::Create("Selection", true);
        go->transform()->SetParent(parent);
        box = go->AddComponent<Image>();
        // The box must not catch the pointer, or presses on selected text would miss the field.
        box->raycastTarget = false;
        m_highlight = Ref<Image>(box);
    }
    auto* rt = static_cast<RectTransform*>(box->transform());
    if (rt->parent() != parent) rt->SetParent(parent);
    // Just before the label among its siblings: drawn behind the glyphs.
    const int at = rt->GetSiblingIndex(), labelAt = labelRect->GetSiblingIndex();
    // Taking the box out from before the label moves the label down by one. With the box at 0 and
    // the label at 3 the target is 2; with the box at 5 it is 3, which pushes the label to 4.
    if (at + 1 != labelAt) rt->SetSiblingIndex(at < labelAt ? labelAt - 1 : labelAt);
    box->set_enabled(true);
    box->color = selectionColor;
    const std::size_t lo = static_cast<std::size_t>(std::min(m_anchor, m_caret));
    const std::size_t hi = static_cast<std::size_t>(std::max(m_anchor, m_caret));
    const float x0 = std::round(start + ShownWidth(label, lo));
    const float x1 = std::round(start + ShownWidth(label, hi));
    const float h = std::min(std::round(label->fontSize * 1.2f), std::max(1.0f, labelHeight));
    // The label's rectangle (same anchors and pivot), narrowed to the selected glyphs.
    const Vector2 size = labelRect->sizeDelta(), pivot = labelRect->pivot();
    // The label's corners relative to its anchors; working with them keeps the arithmetic valid
    // for stretched labels.
    const Vector2 offMin{labelRect->anchoredPosition().x - size.x * pivot.x,
                         labelRect->anchoredPosition().y - size.y * pivot.y};
    const Vector2 offMax{offMin.x + size.x, offMin.y + size.y};
    // x0 and x1 count from the label's centre, hence the half width. With a width of 200, x0 = -80
    // and x1 = -50, the box begins 20 from the left edge and ends 150 from the right one, so it is
    // 30 wide.
    const Vector2 hlMin{offMin.x + labelWidth / 2 + x0, offMin.y + (labelHeight - h) / 2};
    const Vector2 hlMax{offMax.x - (labelWidth / 2 - x1), offMax.y - (labelHeight - h) / 2};
    rt->SetAnchorMin(labelRect->anchorMin());
    rt->SetAnchorMax(labelRect->anchorMax());
    rt->SetPivot(pivot);
    // Turns the two corners back into a size and a position for the given pivot, reversing the
    // step above.
    rt->SetSizeDelta({hlMax.x - hlMin.x, hlMax.y - hlMin.y});
    rt->SetAnchoredPosition({hlMin.x + rt->sizeDelta().x * pivot.x, hlMin.y + rt->sizeDelta().y * pivot.y});
}

// Places the caret and the highlight together. It runs each time the field handles
// OnUpdateSelected while focused, which is what makes the caret blink.
void InputField::UpdateCaret() {
    Text* label = textComponent.get();
    Image* bar = m_caret_.get();
    float width = 0, height = 0, start = 0, scale = 1;
    if (!m_focused || !label || !isActiveAndEnabled() || !LabelBox(label, width, height, start, scale)) {
        if (bar) bar->set_enabled(false);
        // A null label hides the highlight too, so both vanish when the edit ends.
        UpdateHighlight(nullptr, 0, 0, 0);
        return;
    }
    UpdateHighlight(label, width, height, start);
    if (!bar) {
        GameObject* go = GameObject::Create("Caret", true);
        go->transform()->SetParent(label->transform());
        bar = go->AddComponent<Image>();
        bar->raycastTarget = false;
        m_caret_ = Ref<Image>(bar);
    }
    // The rate is in blinks per second: 2 gives a period of 0.5 seconds with the caret on for the
    // first 0.25. Zero or less means a steady caret.
    const double period = caretBlinkRate > 0 ? 1.0 / caretBlinkRate : 0;
    const double phase = period > 0 ? std::fmod(Time::unscaledTime() - m_blinkStart, period) : 0;
    // No caret over a selection: the highlight shows where the edit goes.
    bar->set_enabled(!HasSelection() && (phase < period / 2 || period == 0));
    bar->color = label->color;
    // Where the caret's character starts in the label, in the label's units.
    const float x = start + ShownWidth(label, static_cast<std::size_t>(m_caret));
    auto* rt = static_cast<RectTransform*>(bar->transform());
    // Anchored to the label's centre because the position below is measured from there; the pivot
    // puts the caret's left edge on the character boundary.
    rt->SetAnchorMin({0.5f, 0.5f});
    rt->SetAnchorMax({0.5f, 0.5f});
    rt->SetPivot({0, 0.5f});
    rt->SetAnchoredPosition({std::round(x), 0});
    rt->SetSizeDelta({static_cast<float>(std::max(1, caretWidth)), std::round(label->fontSize * 1.2f)});
}

void InputField::ActivateInputField() {
    // Several events can ask for the same activation. The test for focus keeps a later one from
    // replacing the text that Escape returns to.
    if (m_focused || !isActiveAndEnabled() || !IsInteractable()) return;
    m_focused = true;
    m_original = m_text;
    // The caret starts at the end; a press moves it to the pointer right after.
    m_caret = m_anchor = static_cast<int>(m_chars.size());
    m_blinkStart = Time::unscaledTime();
    UpdateCaret();
}

// Drops the edit without calling onEndEdit. The caret and highlight are separate objects and have
// to be hidden here.
void InputField::OnDisable() {
    m_focused = false;
    m_dragging = false;
    if (Image* bar = m_caret_.get()) bar->set_enabled(false);
    if (Image* box = m_highlight.get()) box->set_enabled(false);
    Selectable::OnDisable();
}

// Ends the edit and reports it once, as the focus flag is cleared before the handler runs. Nothing
// is touched after the call, since the handler may destroy the field.
void InputField::DeactivateInputField() {
    if (!m_focused) return;
    m_focused = false;
    m_dragging = false;
    m_anchor = m_caret;
    UpdateCaret();
    const std::string copy = m_text;
    onEndEdit.Invoke(copy);
}

void InputField::OnEnable() {
    Selectable::OnEnable();
    // Filters the text again without a callback: limits and line type are plain fields and may
    // have been loaded after the text.
    SetText(m_text, false);
}

void InputField::OnSelect(BaseEventData& eventData) {
    Selectable::OnSelect(eventData);
    ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& eventData) {
    // The end-of-edit handler may destroy this field, so the reference is tested before the base
    // class is called.
    Ref<InputField> self(this);
    DeactivateInputField();
    if (self) Selectable::OnDeselect(eventData);
}

void InputField::OnPointerDown(PointerEventData& eventData) {
    Ref<InputField> self(this);
    Selectable::OnPointerDown(eventData);  // selects the field: the edit begins
    if (!self || eventData.button != InputButton::Left) return;
    // Needed when selecting did not start the edit: the field may be selected already, or its
    // navigation mode may prevent selection.
    ActivateInputField();
    if (!m_focused) return;
    // The caret goes under the pointer; with shift held the selection grows to it.
    const bool shift = InputSystem::Current().GetKey(KeyCode::LeftShift) ||
                       InputSystem::Current().GetKey(KeyCode::RightShift);
    // The anchor set by this press is what a following drag selects from.
    m_caret = CharacterAt(eventData.position);
    if (!shift) m_anchor = m_caret;
    m_blinkStart = Time::unscaledTime();
    UpdateCaret();
}

void InputField::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    ActivateInputField();
    if (!m_focused || eventData.clickCount != 2) return;
    // A double click selects the word under the pointer (letters, digits and marks; else the
    // one character there; all of a password, whose words are not shown).
    auto word = [](char32_t c) { return c == '_' || c >= 0x80 || IsAsciiLetter(c) || IsDigit(c); };
    const int n = static_cast<int>(m_chars.size());
    if (n == 0) return;
    int clicked = -1;
    CharacterAt(eventData.position, &clicked);
    // The point could not be measured, so the character at the caret is taken, or the last one
    // when the caret is at the end.
    if (clicked < 0) clicked = std::min(m_caret, n - 1);
    const auto at = [&](int i) { return m_chars[static_cast<std::size_t>(i)]; };
    // `hi` is one past the last selected character. In \"foo bar\", a double click on the 'a' at 5
    // widens 5 to 6 into 4 to 7.
    int lo = clicked, hi = clicked + 1;
    if (inputType == InputType::Password) {
        lo = 0;
        hi = n;
    } else if (word(at(clicked))) {
        while (lo > 0 && word(at(lo - 1))) --lo;
        while (hi < n && word(at(hi))) ++hi;
    }
    m_anchor = lo;
    m_caret = hi;
    UpdateCaret();
}

// Handles the first position at once, so the selection does not wait for the next movement.
void InputField::OnBeginDrag(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left || !m_focused) return;
    m_dragging = true;
    OnDrag(eventData);
}

void InputField::OnDrag(PointerEventData& eventData) {
    if (!m_dragging || !m_focused) return;
    // The anchor stays where the press put it; the focus follows the pointer.
    const int at = CharacterAt(eventData.position);
    // Within one character nothing changes, and the measuring and placing can be skipped.
    if (at == m_caret) return;
    m_caret = at;
    m_blinkStart = Time::unscaledTime();
    UpdateCaret();
}

void InputField::OnEndDrag(PointerEventData&) {
    m_dragging = false;
}

// Starts a new edit on a field that is still selected but no longer focused, as after Escape.
void InputField::OnSubmit(BaseEventData&) {
    if (!isActiveAndEnabled() || !IsInteractable() || m_focused) return;
    ActivateInputField();
}

void InputField::OnMove(AxisEventData& eventData) {
    // While editing, the arrow keys move the caret (OnUpdateSelected used them).
    if (!m_focused) Selectable::OnMove(eventData);
}

// Handles one frame of keyboard input, in order: caret keys, Delete, shortcuts, Escape, then typed
// characters. The edits change the working characters and are published together at the end.
void InputField::OnUpdateSelected(BaseEventData& eventData) {
    if (!m_focused) return;
    Ref<InputField> self(this);
    InputSystem& in = InputSystem::Current();
    bool changed = false;
    const int caretBefore = m_caret, anchorBefore = m_anchor;
    // The length before any edit of this frame; the caret keys are handled first, so it is still
    // right for them.
    const int n = static_cast<int>(m_chars.size());
    const bool shift = in.GetKey(KeyCode::LeftShift) || in.GetKey(KeyCode::RightShift);
    const bool ctrl = in.GetKey(KeyCode::LeftControl) || in.GetKey(KeyCode::RightControl);
    // The caret moves; with shift the anchor stays and the selection grows or shrinks. Without
    // shift a selection collapses to the side the arrow points to.
    auto moveTo = [&](int to) {
        m_caret = std::clamp(to, 0, n);
        if (!shift) m_anchor = m_caret;
    };
    const int lo = std::min(m_anchor, m_caret), hi = std::max(m_anchor, m_caret);
    if (in.GetKeyDown(KeyCode::LeftArrow)) moveTo(!shift && lo != hi ? lo : m_caret - 1);
    if (in.GetKeyDown(KeyCode::RightArrow)) moveTo(!shift && lo != hi ? hi : m_caret + 1);
    if (in.GetKeyDown(KeyCode::Home) || in.GetKeyDown(KeyCode::UpArrow)) moveTo(0);
    if (in.GetKeyDown(KeyCode::End) || in.GetKeyDown(KeyCode::DownArrow)) moveTo(n);
    if (in.GetKeyDown(KeyCode::Delete) && !readOnly) {
        // With a selection Delete removes that; without one it removes the character after the
        // caret.
        if (DeleteSelection()) {
            changed = true;
        } else if (m_caret < n) {
            m_chars.erase(static_cast<std::size_t>(m_caret), 1);
            m_anchor = m_caret;
            changed = true;
        }
    }
    if (ctrl) {
        // Select all, copy, cut, paste. A password field never gives its text away.
        const bool secret = inputType == InputType::Password;
        if (in.GetKeyDown(KeyCode::A)) {
            m_anchor = 0;
            m_caret = static_cast<int>(m_chars.size());
        }
        if ((in.GetKeyDown(KeyCode::C) || in.GetKeyDown(KeyCode::X)) && !secret && HasSelection()) {
            Clipboard::Current().SetText(SelectedText());
            // On a read-only field nothing is deleted, so cutting there acts as copying.
            if (in.GetKeyDown(KeyCode::X)) changed |= DeleteSelection();
        }
        if (in.GetKeyDown(KeyCode::V) && !readOnly) {
            const std::string pasted = Clipboard::Current().GetText();
            // An empty clipboard leaves the selection in place.
            if (!pasted.empty()) {
                changed |= DeleteSelection();
                changed |= InsertText(pasted);
            }
        }
    }
    if (in.GetKeyDown(KeyCode::Escape)) {
        // Cancel: back to the text the edit started with.
        m_chars = Decode(m_original);
        m_text = m_original;
        m_caret = m_anchor = static_cast<int>(m_chars.size());
        UpdateLabel();
        eventData.Use();
        DeactivateInputField();
        // Typed characters of the same frame are dropped with the cancelled edit.
        return;
    }
    bool submit = false;
    // Backspace and Enter arrive as characters among the typed ones, so their order with other
    // keys of the same frame is kept.
    for (char32_t c : Decode(in.inputString())) {
        if (c == '\b') {
            if (readOnly) continue;
            if (DeleteSelection()) {
                changed = true;
            } else if (m_caret > 0) {
                m_chars.erase(static_cast<std::size_t>(m_caret - 1), 1);
                m_anchor = --m_caret;
                changed = true;
            }
        } else if (c == '\n' || c == '\r') {
            if (lineType == LineType::MultiLineNewline) {
                if (!readOnly) {
                    changed |= DeleteSelection();
                    changed |= Insert('\n');
                }
            } else {
                submit = true;
                // Characters typed after Enter in the same frame are not taken.
                break;
            }
        } else if (!readOnly) {
            // Typing replaces the selection (once the character is accepted).
            if (HasSelection()) {
                // The selection has to go first, as it may make room under the character limit and
                // the rules look at the remaining text. If the new character is refused, all three
                // values are put back.
                const std::u32string kept = m_chars;
                const int keptCaret = m_caret, keptAnchor = m_anchor;
                DeleteSelection();
                if (Insert(c)) {
                    changed = true;
                } else {
                    m_chars = kept;
                    m_caret = keptCaret;
                    m_anchor = keptAnchor;
                }
            } else {
                changed |= Insert(c);
            }
        }
    }
    // One notification per frame, however many characters came in.
    if (changed) Changed();
    // The handler may have destroyed the field; nothing below may run then.
    if (!self) return;
    // Restarts the blink, so the caret is visible right after it moved.
    if (changed || m_caret != caretBefore || m_anchor != anchorBefore) m_blinkStart = Time::unscaledTime();
    UpdateCaret();
    eventData.Use();
    if (submit) {
        DeactivateInputField();
        // The end-of-edit handler may have destroyed the field or selected something else. The
        // selection is cleared only if this object still holds it.
        if (EventSystem* es = EventSystem::current(); self && es && es->currentSelectedGameObject() == gameObject())
            es->SetSelectedGameObject(nullptr);
    }
}

// ---------------------------------------------------------------- Dropdown

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    // Appended behind the existing options, so the current value keeps pointing at the same one.
    for (auto& t : texts) options.push_back({t, {}});
    RefreshShownValue();
}

// Returns to value 0 without telling the handlers.
void Dropdown::ClearOptions() {
    options.clear();
    m_value = 0;
    RefreshShownValue();
}

// Clamps to the existing options; without options the value is 0.
void Dropdown::Set(int v, bool notify) {
    const int n = static_cast<int>(options.size());
    v = n == 0 ? 0 : std::clamp(v, 0, n - 1);
    if (v == m_value) {
        // The value is the same, but its option may have been edited, so the caption is written
        // again.
        RefreshShownValue();
        return;
    }
    m_value = v;
    RefreshShownValue();
    if (notify) onValueChanged.Invoke(v);
}

void Dropdown::set_value(int v) { Set(v, true); }
void Dropdown::SetValueWithoutNotify(int v) { Set(v, false); }

// Copies the current option to the caption. With no matching option the text is emptied and the
// image hidden; an option without an image hides it too.
void Dropdown::RefreshShownValue() {
    const OptionData* o = m_value >= 0 && m_value < static_cast<int>(options.size())
                              ? &options[static_cast<std::size_t>(m_value)]
                              : nullptr;
    if (Text* t = m_captionText.get()) t->text = o ? o->text : std::string();
    if (Image* i = m_captionImage.get()) {
        i->set_sprite(o ? o->image.get() : nullptr);
        i->set_enabled(o && o->image);
    }
}

// Builds the open list from the template: finds the item, copies the template, puts a blocker
// under the copy and makes one row per option. Without a template or an item it logs an error and
// stays closed.
void Dropdown::Show() {
    if (IsExpanded() || !isActiveAndEnabled() || !IsInteractable()) return;
    RectTransform* tpl = m_template.get();
    if (!tpl) {
        Debug::LogError("Dropdown '" + gameObject()->name() + "' has no template to show its options");
        return;
    }
    // The item is the object of the item label's toggle (or of the label).
    Text* itemText = m_itemText.get();
    GameObject* item = nullptr;
    // Goes on up to the template after a hit, so the outermost toggle below it is the item.
    for (Transform* t = itemText ? itemText->transform() : nullptr; t && t != tpl; t = t->parent())
        if (t->gameObject()->GetComponent<Toggle>()) item = t->gameObject();
    if (!item && itemText) item = itemText->gameObject();
    if (!item) {
        Debug::LogError("Dropdown '" + gameObject()->name() + "' has no item in its template");
        return;
    }
    // Copy the template as the list, beside it; copies of the item follow, one per option.
    // Parts are found in a copy by their sibling path below the original's root.
    auto pathBelow = [](Transform* root, Transform* t) {
        // Builds a path such as \"/1/0\": second child, then its first child. An empty path is the
        // root itself, and \"?\" means the object is not below it.
        std::string p;
        for (; t && t != root; t = t->parent()) p = "/" + std::to_string(t->GetSiblingIndex()) + p;
        return t == root ? p : std::string("?");
    };
    // Walks such a path in another copy of the same hierarchy. For \"/1/0\" it reads index 1, then
    // 0; a missing child gives null.
    auto follow = [](Transform* at, const std::string& path) -> Transform* {
        if (path == "?") return nullptr;
        for (std::size_t i = 1; i < path.size() && at;) {
            const std::size_t j = path.find('/', i);
            const int idx = std::stoi(path.substr(i, j - i));
            at = idx < at->childCount() ? at->children()[static_cast<std::size_t>(idx)] : nullptr;
            i = j == std::string::npos ? path.size() : j + 1;
        }
        return at;
    };
    const std::string itemPath = pathBelow(tpl, item->transform());
    Image* itemImage = m_itemImage.get();
    const std::string imagePath =
        itemImage ? pathBelow(item->transform(), itemImage->transform()) : std::string("?");
    // Switched on for the moment of copying so that the copy comes out active, then hidden again.
    tpl->gameObject()->SetActive(true);
    GameObject* list = Instantiate(tpl->gameObject(), tpl->parent());
    tpl->gameObject()->SetActive(false);
    if (!list) return;
    list->set_name("Dropdown List");
    m_list = Ref<GameObject>(list);
    // The list above everything else of its canvas, and a blocker just under it.
    if (!list->GetComponent<Canvas>()) {
        // The list needs its own canvas to be sorted apart from its parents. A template that
        // already brings one keeps its settings.
        auto* cv = list->AddComponent<Canvas>();
        cv->overrideSorting = true;
        cv->sortingOrder = 30000;
    }
    // The blocker goes below the outermost canvas, so that it covers the whole interface and not
    // just the part around this control.
    Transform* root = transform();
    for (Transform* t = transform(); t; t = t->parent())
        if (t->gameObject()->GetComponent<Canvas>()) root = t;
    GameObject* blocker = GameObject::Create("Blocker", true);
    blocker->transform()->SetParent(root, false);
    if (auto* brt = dynamic_cast<RectTransform*>(blocker->transform())) {
        brt->SetAnchorMin({0, 0});
        brt->SetAnchorMax({1, 1});
        brt->SetSizeDelta({0, 0});
    }
    auto* bcv = blocker->AddComponent<Canvas>();
    bcv->overrideSorting = true;
    bcv->sortingOrder = 29999;
    // Fully transparent: it is there to catch presses outside the list, not to be seen.
    blocker->AddComponent<Image>()->color = Color{0, 0, 0, 0};
    blocker->AddComponent<DropdownBlocker>()->owner = Ref<Dropdown>(this);
    m_blocker = Ref<GameObject>(blocker);
    // Find the item in the copy by its sibling path.
    Transform* at = follow(list->transform(), itemPath);
    if (!at) return;
    GameObject* protoItem = at->gameObject();
    // The item in the copy serves as a pattern for the rows and stays hidden; each row is switched
    // on by itself.
    protoItem->SetActive(false);
    auto* protoRT = dynamic_cast<RectTransform*>(protoItem->transform());
    // Rows are spaced by the item's height, or 20 units if it has no rectangle.
    const float step = protoRT ? protoRT->sizeDelta().y : 20;
    m_items.clear();
    Ref<Dropdown> self(this);
    for (std::size_t i = 0; i < options.size(); ++i) {
        GameObject* copy = Instantiate(protoItem, protoItem->transform()->parent());
        if (!copy) continue;
        copy->set_name("Item " + std::to_string(i) + ": " + options[i].text);
        copy->SetActive(true);
        // Rows go downwards: with a height of 20, option 3 sits 60 below the pattern.
        if (auto* rt = dynamic_cast<RectTransform*>(copy->transform()))
            rt->SetAnchoredPosition(1, (protoRT ? protoRT->anchoredPosition().y : 0) - step * static_cast<float>(i));
        if (auto* label = copy->GetComponentInChildren<Text>()) label->text = options[i].text;
        if (Transform* it = follow(copy->transform(), imagePath))
            if (auto* img = it->gameObject()->GetComponent<Image>()) {
                img->set_sprite(options[i].image.get());
                img->set_enabled(options[i].image.get() != nullptr);
            }
        if (auto* toggle = copy->GetComponent<Toggle>()) {
            // Set silently and before the handler is attached, so that opening the list does not
            // count as a choice.
            toggle->SetIsOnWithoutNotify(static_cast<int>(i) == m_value);
            const int index = static_cast<int>(i);
            // Reacts to going on and off alike: a click on the row already chosen switches its
            // toggle off, and the list should close then too.
            toggle->onValueChanged.Add([self, index](bool) {
                if (Dropdown* d = self.get()) {
                    d->Hide();
                    // Looked up again after Hide, in case the control did not survive it. The
                    // value is set last, so its handlers find the list closed.
                    if ((d = self.get())) d->set_value(index);
                }
            });
        }
        m_items.emplace_back(copy);
    }
}

// May be called when nothing is open: the references are empty then, and the rows go with the list
// they belong to.
void Dropdown::Hide() {
    if (GameObject* list = m_list.get()) Object::Destroy(list);
    if (GameObject* blocker = m_blocker.get()) Object::Destroy(blocker);
    m_list.reset();
    m_blocker.reset();
    m_items.clear();
}

void Dropdown::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button != InputButton::Left) return;
    Show();
}

void Dropdown::OnSubmit(BaseEventData&) { Show(); }
void Dropdown::OnCancel(BaseEventData&) { Hide(); }

// The list and blocker are separate objects below other parents and would stay on the screen if
// the control went away without this.
void Dropdown::OnDisable() {
    Hide();
    Selectable::OnDisable();
}

// ---------------------------------------------------------------- registration

// Authored as objects: {"normalColor": [r, g, b, a], ..., "fadeDuration": 0.1}.
template <>
struct FieldCodec<ColorBlock> {
    // Keys that are absent keep the value already in `v`, so scene data can name just the colours
    // that differ.
    static void Load(ColorBlock& v, const Json& j, LoadContext& ctx) {
        if (!j.is_object()) ctx.Fail("expected an object of colours");
        // The pointer tells error reports where in the document a problem lies. It is extended for
        // each key from this saved value and put back at the end.
        const std::string at = ctx.pointer;
        auto color = [&](const char* key, Color& c) {
            if (!j.contains(key)) return;
            ctx.pointer = at + "/" + key;
            FieldCodec<Color>::Load(c, j[key], ctx);
        };
        auto number = [&](const char* key, float& f) {
            if (!j.contains(key)) return;
            ctx.pointer = at + "/" + key;
            FieldCodec<float>::Load(f, j[key], ctx);
        };
        color("normalColor", v.normalColor);
        color("highlightedColor", v.highlightedColor);
        color("pressedColor", v.pressedColor);
        color("selectedColor", v.selectedColor);
        color("disabledColor", v.disabledColor);
        number("colorMultiplier", v.colorMultiplier);
        number("fadeDuration", v.fadeDuration);
        ctx.pointer = at;
    }
    // Writes each field under the name Load reads, so a saved block does not depend on defaults.
    static Json Save(const ColorBlock& v, SaveContext& ctx) {
        Json j = Json::object();
        j["normalColor"] = FieldCodec<Color>::Save(v.normalColor, ctx);
        j["highlightedColor"] = FieldCodec<Color>::Save(v.highlightedColor, ctx);
        j["pressedColor"] = FieldCodec<Color>::Save(v.pressedColor, ctx);
        j["selectedColor"] = FieldCodec<Color>::Save(v.selectedColor, ctx);
        j["disabledColor"] = FieldCodec<Color>::Save(v.disabledColor, ctx);
        j["colorMultiplier"] = v.colorMultiplier;
        j["fadeDuration"] = v.fadeDuration;
        return j;
    }
};

// {"highlightedSprite": {"asset": ...}, ...}
template <>
struct FieldCodec<SpriteState> {
    // Follows the same pattern as the colours: absent keys leave their sprite alone, and the
    // pointer is restored at the end.
    static void Load(SpriteState& v, const Json& j, LoadContext& ctx) {
        if (!j.is_object()) ctx.Fail("expected an object of sprites");
        const std::string at = ctx.pointer;
        auto sprite = [&](const char* key, Ref<Sprite>& s) {
            if (!j.contains(key)) return;
            ctx.pointer = at + "/" + key;
            FieldCodec<Ref<Sprite>>::Load(s, j[key], ctx);
        };
        sprite("highlightedSprite", v.highlightedSprite);
        sprite("pressedSprite", v.pressedSprite);
        sprite("selectedSprite", v.selectedSprite);
        sprite("disabledSprite", v.disabledSprite);
        ctx.pointer = at;
    }
    static Json Save(const SpriteState& v, SaveContext& ctx) {
        Json j = Json::object();
        j["highlightedSprite"] = FieldCodec<Ref<Sprite>>::Save(v.highlightedSprite, ctx);
        j["pressedSprite"] = FieldCodec<Ref<Sprite>>::Save(v.pressedSprite, ctx);
        j["selectedSprite"] = FieldCodec<Ref<Sprite>>::Save(v.selectedSprite, ctx);
        j["disabledSprite"] = FieldCodec<Ref<Sprite>>::Save(v.disabledSprite, ctx);
        return j;
    }
};

// A drop-down's options: texts, or {"text": ..., "image": {"asset": ...}}.
template <>
struct FieldCodec<Dropdown::OptionData> {
    static void Load(Dropdown::OptionData& v, const Json& j, LoadContext& ctx) {
        // Starts from an empty option, as the short form sets the text alone and must not keep an
        // earlier image.
        v = {};
        if (j.is_string()) {
            v.text = j.get<std::string>();
            return;
        }
        if (!j.is_object()) ctx.Fail("expected an option text or object");
        const std::string at = ctx.pointer;
        if (j.contains("text")) {
            ctx.pointer = at + "/text";
            FieldCodec<std::string>::Load(v.text, j["text"], ctx);
        }
        if (j.contains("image")) {
            ctx.pointer = at + "/image";
            FieldCodec<Ref<Sprite>>::Load(v.image, j["image"], ctx);
        }
        ctx.pointer = at;
    }
    static Json Save(const Dropdown::OptionData& v, SaveContext& ctx) {
        // Without an image the option is written in its short form, a plain string, which Load
        // accepts.
        if (!v.image) return v.text;
        Json j = Json::object();
        j["text"] = v.text;
        j["image"] = FieldCodec<Ref<Sprite>>::Save(v.image, ctx);
        return j;
    }
};

// Binds component and field names to members for scene data. The names are the keys in saved
// scenes, so renaming one here breaks those that use it. Properties go through a setter, while
// fields are written directly and take effect when the component next reads them.
void RegisterControlComponents() {
    auto& r = ComponentRegistry::Get();
    r.Register<Selectable>("Selectable")
        .Property("interactable", &Selectable::interactable, &Selectable::set_interactable)
        .Field("transition", &Selectable::transition)
        .Field("targetGraphic", &Selectable::m_targetGraphic)
        .Field("colors", &Selectable::colors)
        .Field("spriteState", &Selectable::spriteState);
    // The second name is the base type: a button has the fields of Selectable and adds none.
    r.Register<Button>("Button", "Selectable");
    // isOn is bound to the silent setter, so loading a scene does not run the handlers. The group
    // is a plain field, and OnEnable does the registration for it.
    r.Register<Toggle>("Toggle", "Selectable")
        .Property("isOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify)
        .Field("group", &Toggle::m_group)
        .Field("graphic", &Toggle::graphic)
        .Field("toggleTransition", &Toggle::toggleTransition);
    r.Register<ToggleGroup>("ToggleGroup").Field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
    // value is clamped to the limits in force when it is set, which is why the limits matter
    // before it.
    r.Register<Slider>("Slider", "Selectable")
        .Field("direction", &Slider::direction)
        .Property("minValue", &Slider::minValue, &Slider::set_minValue)
        .Property("maxValue", &Slider::maxValue, &Slider::set_maxValue)
        .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::set_wholeNumbers)
        .Property("value", &Slider::value, &Slider::SetValueWithoutNotify)
        .Field("fillRect", &Slider::fillRect)
        .Field("handleRect", &Slider::handleRect);
    // value snaps to numberOfSteps as it is set, and no handler is called.
    r.Register<Scrollbar>("Scrollbar", "Selectable")
        .Field("direction", &Scrollbar::direction)
        .Field("numberOfSteps", &Scrollbar::numberOfSteps)
        .Property("size", &Scrollbar::size, &Scrollbar::set_size)
        .Property("value", &Scrollbar::value, &Scrollbar::SetValueWithoutNotify)
        .Field("handleRect", &Scrollbar::handleRect);
    r.Register<ScrollRect>("ScrollRect")
        .Field("content", &ScrollRect::content)
        .Field("viewport", &ScrollRect::viewport)
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("movementType", &ScrollRect::movementType)
        .Field("elasticity", &ScrollRect::elasticity)
        .Field("inertia", &ScrollRect::inertia)
        .Field("decelerationRate", &ScrollRect::decelerationRate)
        .Field("scrollSensitivity", &ScrollRect::scrollSensitivity)
        .Field("horizontalScrollbar", &ScrollRect::horizontalScrollbar)
        .Field("verticalScrollbar", &ScrollRect::verticalScrollbar);
    // Setting contentType can force lineType to a single line and filters the text again. The text
    // itself is bound to the silent setter.
    r.Register<InputField>("InputField", "Selectable")
        .Field("characterLimit", &InputField::characterLimit)
        .Property("contentType", &InputField::contentType, &InputField::set_contentType)
        .Field("lineType", &InputField::lineType)
        .Field("readOnly", &InputField::readOnly)
        .Field("textComponent", &InputField::textComponent)
        .Field("placeholder", &InputField::placeholder)
        .Field("selectionColor", &InputField::selectionColor)
        .Property("text", &InputField::text, &InputField::SetTextWithoutNotify);
    // Has no fields of its own here; Dropdown::Show adds it at run time and sets its owner.
    r.Register<DropdownBlocker>("DropdownBlocker");
    // value is clamped to the options present when it is set, so without options it becomes 0.
    r.Register<Dropdown>("Dropdown", "Selectable")
        .Field("template", &Dropdown::m_template)
        .Field("captionText", &Dropdown::m_captionText)
        .Field("captionImage", &Dropdown::m_captionImage)
        .Field("itemText", &Dropdown::m_itemText)
        .Field("itemImage", &Dropdown::m_itemImage)
        .Field("options", &Dropdown::options)
        .Property("value", &Dropdown::value, &Dropdown::SetValueWithoutNotify);
    r.Register<EventSystem>("EventSystem")
        .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
        .Field("firstSelectedGameObject", &EventSystem::m_firstSelected);
}

}  // namespace engine

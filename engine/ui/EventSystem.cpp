/*
 * Turns a frame's keys, touches and mouse state into calls on the handler components of game
 * objects. ProcessEventSystem runs Process on the context's current system, which serves the
 * selected object first and then either the fingers or the mouse. A pointer's PointerEventData
 * stays in m_pointers between frames and carries its press, hover and drag state through
 * ProcessPress, ProcessMove and ProcessDrag. Handlers can destroy objects, so the steps read
 * targets again from weak handles after a call instead of keeping raw pointers.
 */
#include "engine/ui/EventSystem.h"

#include <cmath>

#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/ui/Controls.h"
#include "engine/ui/Raycaster.h"

namespace engine {

namespace {

// Held by the engine context, so switching contexts switches the current system. The handle is
// weak: a destroyed system reads as none.
struct CurrentEventSystem : EngineContext::Service {
    Ref<EventSystem> system;
};
Ref<EventSystem>& currentEventSystem() {
    return EngineContext::Current().Get<CurrentEventSystem>().system;
}

// Two presses of the same target closer than this count as a double click.
constexpr float kDoubleClickTime = 0.3f;

// Null in gives null out, and so does an object without a parent, which is what ends the upward
// walks below.
GameObject* ParentObject(GameObject* go) {
    Transform* p = go ? go->transform()->parent() : nullptr;
    return p ? p->gameObject() : nullptr;
}

// The walk starts at `of` itself, so an object counts as its own ancestor; a null `of` gives
// false.
bool IsAncestorOrSelf(GameObject* a, GameObject* of) {
    for (GameObject* g = of; g; g = ParentObject(g))
        if (g == a) return true;
    return false;
}

}  // namespace

// Looked up live from the current system. During OnDeselect it already gives the newly selected
// object, because SetSelectedGameObject stores that before it calls handlers.
GameObject* BaseEventData::selectedObject() const {
    EventSystem* es = EventSystem::current();
    return es ? es->currentSelectedGameObject() : nullptr;
}

namespace ExecuteEvents {

void LogHandlerException(const std::exception& e) { Debug::LogException(e); }

// Collects handles before anything is called, so a handler that adds or removes components does
// not disturb the loop in Execute. An inactive object has no handlers, which makes events that
// bubble pass on to its parents.
void HandlersOf(GameObject* go, const std::function<bool(Component*)>& isHandler,
                std::vector<Ref<Component>>& out) {
    out.clear();
    if (!go || !go->activeInHierarchy()) return;
    for (auto& c : go->components()) {
        if (c->IsDestroyPending() || !isHandler(c.get())) continue;
        // A component that is not a Behaviour has no enabled state and passes.
        if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && !b->isActiveAndEnabled()) continue;
        out.emplace_back(c.get());
    }
}

}  // namespace ExecuteEvents

using namespace ExecuteEvents;

EventSystem* EventSystem::current() { return currentEventSystem().get(); }
void EventSystem::set_current(EventSystem* system) { currentEventSystem() = Ref<EventSystem>(system); }

// The first system enabled becomes current; one enabled later does not replace it while it lives.
// Disabling the current one promotes no other.
void EventSystem::OnEnable() {
    if (!currentEventSystem()) currentEventSystem() = Ref<EventSystem>(this);
}

void EventSystem::OnDisable() {
    if (currentEventSystem().get() == this) currentEventSystem().reset();
    // Leave no control pressed or hovered behind (not while the player tears down).
    Player* player = Player::Current();
    for (auto& [id, ev] : m_pointers) {
        if (!player || player->hasQuit()) break;
        (void)id;
        // Ends the interaction in the order of a release: end drag, up, exit. No click or drop is
        // sent, as the press was cut short.
        if (ev.pointerDrag() && ev.dragging) Execute<IEndDragHandler>(ev.pointerDrag(), ev, &IEndDragHandler::OnEndDrag);
        if (ev.pointerPress()) Execute<IPointerUpHandler>(ev.pointerPress(), ev, &IPointerUpHandler::OnPointerUp);
        EnterExit(ev, nullptr);
    }
    m_pointers.clear();
    // The next mouse step then counts as moved with a zero delta, so hover is found again without
    // a jump.
    m_mouseSeen = false;
}

void EventSystem::SetSelectedGameObject(GameObject* go) {
    // A nested call would change m_selected between the deselect and the select event, so it is
    // turned away here.
    if (m_selecting) {
        Debug::LogError("Attempting to select " + (go ? go->name() : std::string("null")) +
                        " while already selecting an object.");
        return;
    }
    // Selecting the same object again sends nothing. A destroyed selection reads as null, so
    // selecting null then ends here too.
    if (go == m_selected.get()) return;
    m_selecting = true;
    BaseEventData data;
    Ref<GameObject> old = m_selected;
    m_selected = Ref<GameObject>(go);
    Execute<IDeselectHandler>(old.get(), data, &IDeselectHandler::OnDeselect);
    // The deselect handler may have destroyed the new one.
    if (GameObject* now = m_selected.get()) Execute<ISelectHandler>(now, data, &ISelectHandler::OnSelect);
    m_selecting = false;
}

// Answers from the object last entered, without a raycast. An id with no entry, such as a finger
// that has lifted, gives false.
bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    auto it = m_pointers.find(pointerId);
    return it != m_pointers.end() && it->second.pointerEnter() != nullptr;
}

void EventSystem::RaycastAll(const PointerEventData& eventData, std::vector<GameObject*>& out) {
    GraphicRaycaster& rc = GraphicRaycaster::Current();
    rc.Update();
    rc.RaycastAll(eventData.position, out);
}

// References into a std::map survive later insertions, so callers may hold the result while other
// pointers are added.
PointerEventData& EventSystem::Pointer(int id) {
    auto [it, fresh] = m_pointers.try_emplace(id);
    if (fresh) it->second.pointerId = id;
    return it->second;
}

GameObject* EventSystem::RaycastAt(Vector2 p) {
    GraphicRaycaster& rc = GraphicRaycaster::Current();
    rc.Update();
    return rc.Raycast(p);
}

// A used update-selected event suppresses move and submit, and a consumed move suppresses submit.
// Turning sendNavigationEvents off still leaves update-selected running.
void EventSystem::Process() {
    const bool used = SendUpdateSelected();
    if (sendNavigationEvents && !used && !SendMove()) SendSubmit();
    InputSystem& in = InputSystem::Current();
    if (in.touchCount() > 0) {
        ProcessTouches();
        // Finger 0 moves the mouse too: that is no mouse move of its own.
        m_lastMouse = {in.mousePosition().x, in.mousePosition().y};
        m_mouseSeen = true;
    } else {
        ProcessMouse();
    }
}

bool EventSystem::SendUpdateSelected() {
    GameObject* sel = m_selected.get();
    if (!sel) return false;
    BaseEventData data;
    Execute<IUpdateSelectedHandler>(sel, data, &IUpdateSelectedHandler::OnUpdateSelected);
    return data.used;
}

bool EventSystem::SendMove() {
    InputSystem& in = InputSystem::Current();
    MoveDirection dir = MoveDirection::None;
    // One direction per frame: with several arrows pressed at once, left wins over right, then up,
    // then down.
    if (in.GetKeyDown(KeyCode::LeftArrow)) dir = MoveDirection::Left;
    else if (in.GetKeyDown(KeyCode::RightArrow)) dir = MoveDirection::Right;
    else if (in.GetKeyDown(KeyCode::UpArrow)) dir = MoveDirection::Up;
    else if (in.GetKeyDown(KeyCode::DownArrow)) dir = MoveDirection::Down;
    const bool tab = in.GetKeyDown(KeyCode::Tab);
    if (dir == MoveDirection::None && !tab) return false;
    GameObject* sel = m_selected.get();
    // With nothing selected the key picks the first object instead of moving. It counts as
    // consumed even when there is no such object.
    if (!sel) {
        if (GameObject* first = m_firstSelected.get()) SetSelectedGameObject(first);
        return true;
    }
    // Tab wins over an arrow pressed in the same frame. When no next selectable is found the
    // selection stays.
    if (tab) {
        const bool back = in.GetKey(KeyCode::LeftShift) || in.GetKey(KeyCode::RightShift);
        if (Selectable* next = Selectable::FindInTabOrder(sel->GetComponent<Selectable>(), back))
            SetSelectedGameObject(next->gameObject());
        return true;
    }
    AxisEventData data;
    data.moveDir = dir;
    data.moveVector = dir == MoveDirection::Left    ? Vector2{-1, 0}
                      : dir == MoveDirection::Right ? Vector2{1, 0}
                      : dir == MoveDirection::Up    ? Vector2{0, 1}
                                                    : Vector2{0, -1};
    Execute<IMoveHandler>(sel, data, &IMoveHandler::OnMove);
    // Unless a handler used the move, Process still checks submit and cancel in this frame.
    return data.used;
}

void EventSystem::SendSubmit() {
    GameObject* sel = m_selected.get();
    if (!sel) return;
    InputSystem& in = InputSystem::Current();
    BaseEventData data;
    // Return wins over escape. Both bubble, unlike move, so a parent of the selected object can
    // handle them.
    if (in.GetKeyDown(KeyCode::Return) || in.GetKeyDown(KeyCode::KeypadEnter))
        ExecuteHierarchy<ISubmitHandler>(sel, data, &ISubmitHandler::OnSubmit);
    else if (in.GetKeyDown(KeyCode::Escape))
        ExecuteHierarchy<ICancelHandler>(sel, data, &ICancelHandler::OnCancel);
}

void EventSystem::ProcessTouches() {
    InputSystem& in = InputSystem::Current();
    // Copies: a handler may feed input or change the touch list.
    std::vector<Touch> touches;
    for (int i = 0; i < in.touchCount(); ++i) touches.push_back(in.GetTouch(i));
    for (const Touch& t : touches) {
        const bool pressed = t.phase == TouchPhase::Began;
        const bool released = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
        PointerEventData& ev = Pointer(t.fingerId);
        ev.button = InputButton::Left;
        // Measured from the position stored last frame: (100, 50) to (104, 50) gives (4, 0). A new
        // press has no earlier position and gets zero.
        ev.delta = pressed ? Vector2{} : Vector2{t.position.x - ev.position.x, t.position.y - ev.position.y};
        ev.position = t.position;
        ev.scrollDelta = {};
        // A finger that stays put over an unchanged frame needs no new raycast.
        if (pressed || released || t.phase == TouchPhase::Moved || !ev.m_current)
            ev.m_current = Ref<GameObject>(RaycastAt(t.position));
        ProcessPress(ev, pressed, released, true);
        // A lifted finger has already been sent its exits by ProcessPress; moving it again would
        // enter the object once more.
        if (!released) {
            ProcessMove(ev);
            ProcessDrag(ev);
        }
    }
    // Forget fingers that lifted (their data went with their last frame).
    std::erase_if(m_pointers, [&](auto& kv) {
        // Mouse pointers have negative ids and stay, which keeps their hover and click count.
        if (kv.first < 0) return false;
        for (const Touch& t : touches)
            if (t.fingerId == kv.first) return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
        return true;
    });
}

void EventSystem::ProcessMouse() {
    InputSystem& in = InputSystem::Current();
    const Vector2 pos{in.mousePosition().x, in.mousePosition().y};
    const Vector2 scroll = in.mouseScrollDelta();
    // The first frame seen counts as a move, so hover is set up without waiting for the mouse to
    // travel.
    const bool moved = !m_mouseSeen || pos.x != m_lastMouse.x || pos.y != m_lastMouse.y;
    bool change = moved || scroll.x != 0 || scroll.y != 0;
    for (int b = 0; b < 3 && !change; ++b) change = in.GetMouseButtonDown(b) || in.GetMouseButtonUp(b);
    // A button held with the mouse at rest ends here, so no drag event is repeated for it.
    if (!change) return;
    const Vector2 delta = m_mouseSeen ? Vector2{pos.x - m_lastMouse.x, pos.y - m_lastMouse.y} : Vector2{};
    m_lastMouse = pos;
    m_mouseSeen = true;
    Ref<GameObject> over(RaycastAt(pos));
    for (int b = 0; b < 3; ++b) {
        // Buttons 0, 1 and 2 become pointer ids -1, -2 and -3.
        PointerEventData& ev = Pointer(-1 - b);
        ev.button = static_cast<InputButton>(b);
        ev.position = pos;
        ev.delta = delta;
        // Scroll goes on the left pointer alone because that is the one OnScroll is sent with.
        ev.scrollDelta = b == 0 ? scroll : Vector2{};
        ev.m_current = over;
        ProcessPress(ev, in.GetMouseButtonDown(b), in.GetMouseButtonUp(b), false);
        // Hover is the left pointer's.
        if (b == 0) ProcessMove(ev);
        ProcessDrag(ev);
    }
    if ((scroll.x != 0 || scroll.y != 0) && over)
        ExecuteHierarchy<IScrollHandler>(over.get(), Pointer(-1), &IScrollHandler::OnScroll);
}

// Pressing inside the selected control keeps it selected; pressing elsewhere, or on nothing,
// clears the selection. Selecting what was pressed is not done here.
void EventSystem::DeselectIfSelectionChanged(GameObject* over) {
    GameObject* handler = GetEventHandler<ISelectHandler>(over);
    if (handler != m_selected.get()) SetSelectedGameObject(nullptr);
}

// Press and release can both be true in one frame; the press half runs first, so a quick tap still
// gives down, up and click.
void EventSystem::ProcessPress(PointerEventData& ev, bool pressed, bool released, bool touch) {
    if (pressed) {
        ev.used = false;
        ev.eligibleForClick = true;
        ev.delta = {};
        ev.dragging = false;
        ev.useDragThreshold = true;
        ev.pressPosition = ev.position;
        GameObject* over = ev.m_current.get();
        DeselectIfSelectionChanged(over);
        // The deselect handlers may have destroyed the object, so it is read again here, and once
        // more after the enter and exit calls.
        over = ev.m_current.get();
        if (ev.pointerEnter() != over) EnterExit(ev, over);
        over = ev.m_current.get();
        Ref<GameObject> newPressed(ExecuteHierarchy<IPointerDownHandler>(over, ev, &IPointerDownHandler::OnPointerDown));
        // With no down handler the nearest click handler becomes the press target, so a control
        // that handles just clicks still gets them.
        if (!newPressed) newPressed = Ref<GameObject>(GetEventHandler<IPointerClickHandler>(ev.m_current.get()));
        const float now = static_cast<float>(Time::unscaledTime());
        // Time runs from the previous press: presses at 1.00 s and 1.25 s count 2, and a third at
        // 1.60 s starts again at 1.
        if (newPressed && newPressed.get() == ev.m_lastPress.get() && now - ev.clickTime < kDoubleClickTime)
            ++ev.clickCount;
        else
            ev.clickCount = 1;
        ev.clickTime = now;
        ev.m_press = newPressed;
        ev.m_rawPress = ev.m_current;
        ev.m_drag = Ref<GameObject>(GetEventHandler<IDragHandler>(ev.m_current.get()));
        if (GameObject* drag = ev.pointerDrag())
            Execute<IInitializePotentialDragHandler>(drag, ev, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
    }
    if (released) {
        if (GameObject* press = ev.pointerPress()) Execute<IPointerUpHandler>(press, ev, &IPointerUpHandler::OnPointerUp);
        GameObject* upHandler = GetEventHandler<IPointerClickHandler>(ev.m_current.get());
        GameObject* press = ev.pointerPress();
        // A click needs the release to land on the same click handler that was pressed, and no
        // drag that cancelled it. Otherwise an active drag becomes a drop.
        if (press && press == upHandler && ev.eligibleForClick)
            Execute<IPointerClickHandler>(press, ev, &IPointerClickHandler::OnPointerClick);
        else if (ev.pointerDrag() && ev.dragging)
            ExecuteHierarchy<IDropHandler>(ev.m_current.get(), ev, &IDropHandler::OnDrop);
        // Cleared after the calls, so up, click and drop handlers still see the press in the event
        // data.
        ev.eligibleForClick = false;
        ev.m_lastPress = ev.m_press;
        ev.m_press.reset();
        ev.m_rawPress.reset();
        if (ev.pointerDrag() && ev.dragging) Execute<IEndDragHandler>(ev.pointerDrag(), ev, &IEndDragHandler::OnEndDrag);
        ev.dragging = false;
        ev.m_drag.reset();
        if (touch)
            EnterExit(ev, nullptr);
        else if (ev.m_current.get() != ev.pointerEnter())
            EnterExit(ev, ev.m_current.get());
    }
}

void EventSystem::ProcessMove(PointerEventData& ev) { EnterExit(ev, ev.m_current.get()); }

void EventSystem::ProcessDrag(PointerEventData& ev) {
    if (!ev.IsPointerMoving() || !ev.pointerDrag()) return;
    if (!ev.dragging) {
        const float dx = ev.pressPosition.x - ev.position.x, dy = ev.pressPosition.y - ev.position.y;
        const float t = static_cast<float>(pixelDragThreshold);
        // Squares are compared to avoid a root: with a threshold of 10, a move of (6, 8) gives 36
        // + 64 = 100 and starts the drag.
        if (!ev.useDragThreshold || dx * dx + dy * dy >= t * t) {
            Execute<IBeginDragHandler>(ev.pointerDrag(), ev, &IBeginDragHandler::OnBeginDrag);
            // Set after the call, so OnBeginDrag sees dragging as false; OnDrag follows in the
            // same frame.
            ev.dragging = true;
        }
    }
    if (!ev.dragging) return;
    // A press on something else than the dragged object ends when the drag begins.
    if (ev.pointerPress() != ev.pointerDrag()) {
        if (GameObject* press = ev.pointerPress()) Execute<IPointerUpHandler>(press, ev, &IPointerUpHandler::OnPointerUp);
        ev.eligibleForClick = false;
        ev.m_press.reset();
        ev.m_rawPress.reset();
    }
    if (GameObject* drag = ev.pointerDrag()) Execute<IDragHandler>(drag, ev, &IDragHandler::OnDrag);
}

// Moves hover from the old object to newEnter, calling handlers just on the branches that differ.
// From Panel/A to Panel/B, A exits and B enters while Panel and its parents are left alone. A null
// newEnter exits everything.
void EventSystem::EnterExit(PointerEventData& ev, GameObject* newEnter) {
    if (!newEnter || !ev.pointerEnter()) {
        // Also taken when the entered object was destroyed: its surviving parents exit first, then
        // the new chain enters in full. The list is moved out so handlers cannot change it under
        // the loop.
        auto hovered = std::move(ev.hovered);
        ev.hovered.clear();
        for (auto& h : hovered)
            if (GameObject* g = h.get()) Execute<IPointerExitHandler>(g, ev, &IPointerExitHandler::OnPointerExit);
        if (!newEnter) {
            ev.m_enter.reset();
            return;
        }
    }
    GameObject* old = ev.pointerEnter();
    if (old == newEnter && old) return;
    // The nearest object above both keeps its hover.
    GameObject* common = nullptr;
    for (GameObject* g = old; g && !common; g = ParentObject(g))
        if (IsAncestorOrSelf(g, newEnter)) common = g;
    Ref<GameObject> target(newEnter);
    if (old) {
        std::vector<Ref<GameObject>> exits;
        for (GameObject* g = old; g && g != common; g = ParentObject(g)) exits.emplace_back(g);
        for (auto& r : exits) {
            if (GameObject* g = r.get()) Execute<IPointerExitHandler>(g, ev, &IPointerExitHandler::OnPointerExit);
            std::erase_if(ev.hovered, [&](const Ref<GameObject>& h) { return h.id() == r.id() || !h; });
        }
    }
    // Stored before the enter calls so their handlers read the new object. If an exit handler
    // destroyed it, the chain below stays empty.
    ev.m_enter = target;
    std::vector<Ref<GameObject>> chain;
    for (GameObject* g = target.get(); g && g != common; g = ParentObject(g)) chain.emplace_back(g);
    for (auto& r : chain) {
        GameObject* g = r.get();
        if (!g) continue;
        Execute<IPointerEnterHandler>(g, ev, &IPointerEnterHandler::OnPointerEnter);
        ev.hovered.push_back(r);
    }
}

void ProcessEventSystem() {
    EventSystem* es = EventSystem::current();
    if (es && es->isActiveAndEnabled()) es->Process();
}

}  // namespace engine

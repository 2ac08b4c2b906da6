/*
 * Turns queued input events into per-frame state. Feed only appends to m_pending; BeginFrame
 * clears the last frame's one-frame flags, polls the sources and runs the queue through Apply,
 * which sends keys and mouse buttons to PressKey and fingers to ApplyTouch. Both return false when
 * an event must wait, and BeginFrame then carries it over; true means that it took effect or was
 * dropped. Key, touch and text state therefore changes only inside BeginFrame.
 */
#include "engine/input/Input.h"

#include <algorithm>

namespace engine {

namespace {
constexpr int kFingerTarget = 100000;  // blocked targets: key codes, then fingers
}

// Keys, buttons and fingers that changed in this frame and so wait for the next one.
struct InputSystem::Blocked {
    // Lives for one BeginFrame. Once a target is in here, its later events wait too, even those
    // that could apply, or they would overtake the one held back.
    std::vector<int> targets;
    bool Has(int t) const { return std::find(targets.begin(), targets.end(), t) != targets.end(); }
    void Add(int t) {
        if (!Has(t)) targets.push_back(t);
    }
};

InputSystem& InputSystem::Current() {
    return EngineContext::Current().Get<InputSystem>();
}

void InputSystem::Feed(const InputEvent& event) {
    m_pending.push_back(event);
}

void InputSystem::AddSource(std::shared_ptr<InputSource> source) {
    if (source) m_sources.push_back(std::move(source));
}

void InputSystem::SetObserver(std::function<void(int, const InputEvent&)> observer) {
    m_observer = std::move(observer);
}

bool InputSystem::GetMouseButton(int b) const {
    return b >= 0 && b < kMouseButtons && m_keyHeld[Index(KeyCode::Mouse0) + std::size_t(b)];
}
bool InputSystem::GetMouseButtonDown(int b) const {
    return b >= 0 && b < kMouseButtons && m_keyDown[Index(KeyCode::Mouse0) + std::size_t(b)];
}
bool InputSystem::GetMouseButtonUp(int b) const {
    return b >= 0 && b < kMouseButtons && m_keyUp[Index(KeyCode::Mouse0) + std::size_t(b)];
}

const Touch& InputSystem::GetTouch(int index) const {
    if (index < 0 || index >= touchCount())
        throw std::out_of_range("GetTouch: index " + std::to_string(index) + " is outside 0.." +
                                std::to_string(touchCount() - 1));
    return m_touches[static_cast<std::size_t>(index)];
}

// The pointer leads into m_touches, so it is good only until a touch is added or erased.
Touch* InputSystem::FindTouch(int finger) {
    for (Touch& t : m_touches)
        if (t.fingerId == finger) return &t;
    return nullptr;
}

void InputSystem::SetScreen(int nativeWidth, int nativeHeight, int width, int height) {
    m_native = {float(nativeWidth), float(nativeHeight)};
    m_screen = {float(width), float(height)};
}

Vector2 InputSystem::ToScreen(Vector2 p, Vector2 space) const {
    const Vector2 from = (space.x > 0 && space.y > 0) ? space : m_native;
    // With a size still unset there is no scale to apply, and the point passes through unchanged.
    // Otherwise each axis scales on its own: (960, 270) of 1920x1080 becomes (480, 135) on a
    // 960x540 screen.
    if (from.x <= 0 || from.y <= 0 || m_screen.x <= 0 || m_screen.y <= 0) return p;
    if (from == m_screen) return p;
    // In double, so that a space equal to the screen's on one axis maps exactly.
    return {float(double(p.x) * m_screen.x / from.x), float(double(p.y) * m_screen.y / from.y)};
}

void InputSystem::BeginFrame(int frame, double time) {
    // Taken before m_time is overwritten below; it becomes the deltaTime of the touches that last
    // from the frame before.
    const double dt = time - m_time;
    m_frame = frame;
    m_time = time;
    if (m_transient) {
        m_keyDown.reset();
        m_keyUp.reset();
        m_scroll = {};
        m_text.clear();
        // Ended and canceled touches stayed readable for one frame and go now. Walking backwards
        // keeps an erase from shifting entries not yet visited.
        for (std::size_t i = m_touches.size(); i-- > 0;) {
            if (m_touches[i].phase == TouchPhase::Ended ||
                m_touches[i].phase == TouchPhase::Canceled) {
                m_touches.erase(m_touches.begin() + std::ptrdiff_t(i));
            }
        }
        m_transient = false;
    }
    // Starts the frame from rest: a touch that began or moved last frame is Stationary until an
    // event below says otherwise, and its delta adds up from zero.
    for (Touch& t : m_touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
        t.deltaTime = static_cast<float>(dt);
    }
    // Sources feed into m_pending behind the carried and window events, so they must run before
    // the queue is tested for being empty.
    for (auto& s : m_sources) s->Pump(frame, time, *this);
    if (m_pending.empty()) return;

    // Events of a key, button or finger that already changed wait, in order, for the next frame.
    Blocked blocked;
    m_carry.clear();
    for (const InputEvent& e : m_pending) {
        if (!Apply(e, blocked)) {
            m_carry.push_back(e);
            continue;
        }
        if (m_observer) m_observer(frame, e);
    }
    // The events held back become the head of the queue, so whatever is fed before the next frame
    // lines up behind them. Swapping also keeps both buffers for reuse.
    m_pending.swap(m_carry);
    m_carry.clear();
}

// Down, up, down of one key within a frame spread over three: the first down applies and the other
// two wait; next frame the up applies and the second down waits again, as m_keyUp is now set.
bool InputSystem::PressKey(KeyCode k, bool down, Blocked& blocked) {
    // Returning true drops the event; false would carry it from frame to frame for good.
    if (!Valid(k)) return true;
    const int target = int(k);
    const std::size_t i = Index(k);
    if (blocked.Has(target)) return false;
    if (down) {
        if (m_keyUp[i]) {  // released in this frame: pressed again in the next
            blocked.Add(target);
            return false;
        }
        // Leaving here also means that a repeated Backspace or Return adds nothing to m_text.
        if (m_keyHeld[i]) return true;  // a repeat
        m_keyHeld[i] = true;
        m_keyDown[i] = true;
        if (k == KeyCode::Backspace) m_text += '\b';
        if (k == KeyCode::Return || k == KeyCode::KeypadEnter) m_text += '\n';
    } else {
        if (m_keyDown[i]) {  // pressed in this frame: released in the next
            blocked.Add(target);
            return false;
        }
        if (!m_keyHeld[i]) return true;
        m_keyHeld[i] = false;
        m_keyUp[i] = true;
    }
    m_transient = true;
    return true;
}

// Expects a position already mapped by ApplyTouch. It sets the button bits directly, without
// PressKey, because the finger's own blocking has already spread down and up over separate frames.
void InputSystem::MirrorMouse(const InputEvent& touch) {
    m_mousePosition = touch.position;
    const std::size_t b = Index(KeyCode::Mouse0);
    if (touch.kind == InputEvent::Kind::Down && !m_keyHeld[b]) {
        m_keyHeld[b] = m_keyDown[b] = true;
        m_transient = true;
    } else if ((touch.kind == InputEvent::Kind::Up || touch.kind == InputEvent::Kind::Cancel) &&
               m_keyHeld[b]) {
        m_keyHeld[b] = false;
        m_keyUp[b] = true;
        m_transient = true;
    }
}

bool InputSystem::ApplyTouch(InputEvent e, Blocked& blocked) {
    const int target = kFingerTarget + e.id;
    if (blocked.Has(target)) return false;
    // Changes only this by-value copy. An event that is held back keeps its source position in the
    // queue, so it is mapped once, with the screen size of the frame in which it applies.
    e.position = ToScreen(e.position, e.space);
    auto ignored = std::find(m_ignoredFingers.begin(), m_ignoredFingers.end(), e.id);
    if (ignored != m_ignoredFingers.end()) {
        // A refused finger stays refused until it lifts, even if multi-touch is turned on
        // meanwhile; otherwise its moves would belong to no touch.
        if (e.kind == InputEvent::Kind::Up || e.kind == InputEvent::Kind::Cancel)
            m_ignoredFingers.erase(ignored);
        return true;
    }
    Touch* t = FindTouch(e.id);
    switch (e.kind) {
        case InputEvent::Kind::Down:
            if (t) {
                // Lifted in this frame: the new touch begins in the next one.
                if (t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled) {
                    blocked.Add(target);
                    return false;
                }
                return true;  // already down
            }
            if (!m_multiTouch && !m_touches.empty()) {
                m_ignoredFingers.push_back(e.id);
                return true;
            }
            m_touches.push_back(Touch{e.id, e.position, {}, 0, 1, TouchPhase::Began});
            break;
        case InputEvent::Kind::Move:
            if (!t || t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled)
                return true;
            t->deltaPosition = t->deltaPosition + (e.position - t->position);
            t->position = e.position;
            // A touch that began in this frame stays Began although its delta grows, so scripts
            // don't miss the start.
            if (t->phase == TouchPhase::Stationary) t->phase = TouchPhase::Moved;
            break;
        case InputEvent::Kind::Up:
        case InputEvent::Kind::Cancel:
            if (!t || t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled)
                return true;
            if (t->phase == TouchPhase::Began) {  // began in this frame: ends in the next
                blocked.Add(target);
                return false;
            }
            t->deltaPosition = t->deltaPosition + (e.position - t->position);
            t->position = e.position;
            t->phase = e.kind == InputEvent::Kind::Up ? TouchPhase::Ended : TouchPhase::Canceled;
            m_transient = true;
            break;
        default:
            return true;
    }
    // Reached only when the touch event took effect, so the mouse never runs ahead of a finger
    // whose event waits.
    if (e.id == 0) MirrorMouse(e);
    return true;
}

bool InputSystem::Apply(const InputEvent& e, Blocked& blocked) {
    using Kind = InputEvent::Kind;
    switch (e.kind) {
        case Kind::KeyDown:
        case Kind::KeyUp:
            return PressKey(e.key, e.kind == Kind::KeyDown, blocked);
        case Kind::Text:
            if (!e.text.empty()) {
                m_text += e.text;
                m_transient = true;
            }
            return true;
        case Kind::Wheel:
            m_scroll = m_scroll + e.delta;
            m_transient = true;
            return true;
        default:
            break;
    }
    if (e.pointer == PointerKind::Touch) {
        if (e.id < 0 || e.id >= kMaxFingers) return true;
        return ApplyTouch(e, blocked);
    }
    // The mouse: a move only places the pointer; buttons are keys Mouse0..Mouse6.
    if (e.kind == Kind::Move) {
        m_mousePosition = ToScreen(e.position, e.space);
        return true;
    }
    if (e.id < 0 || e.id >= kMouseButtons) return true;
    const KeyCode button = KeyCode(int(KeyCode::Mouse0) + e.id);
    // Every kind but Down releases the button, Cancel included. The pointer is placed only after
    // the button is accepted, so a click that waits does not move it early.
    if (!PressKey(button, e.kind == Kind::Down, blocked)) return false;
    m_mousePosition = ToScreen(e.position, e.space);
    return true;
}

namespace {
KeyCode Named(std::string_view name) {
    if (auto k = KeyCodeFromName(name)) return *k;
    throw std::invalid_argument("Input Key named: " + std::string(name) + " is unknown");
}
}  // namespace

bool Input::GetKey(std::string_view name) {
    return GetKey(Named(name));
}
bool Input::GetKeyDown(std::string_view name) {
    return GetKeyDown(Named(name));
}
bool Input::GetKeyUp(std::string_view name) {
    return GetKeyUp(Named(name));
}

}  // namespace engine

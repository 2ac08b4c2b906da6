#pragma once
// The per-player input service and the static `Input` face scripts read.
//
// Events come in through `InputSystem::Feed` (a window's event pump calls it as events arrive)
// or from an `InputSource` the service polls at the start of every frame (the headless
// timeline). `BeginFrame`, the first frame hook, turns the events that arrived since the last
// frame into this frame's state: held keys and buttons, the keys and buttons that went down or
// up in this frame, the touches and their phases, the wheel and the text of the frame.
//
// Down and up are true for exactly one frame: an up (or a new down) of a key, button or finger
// that already changed in this frame waits for the next frame, together with every later event
// of the same key, button or finger, so a tap faster than a frame is still seen as a down frame
// followed by an up frame.
//
// Positions are screen pixels with the origin at the bottom left. An event comes in the pixels of
// its source (the device's own, or the space a timeline declares); the service maps it once,
// when it takes effect, into the pixels of the resolution the game set (SetScreen), so scripts
// and the UI see positions in the space of Screen.width and height. Finger 0 of the touch
// screen also drives the mouse (position and button 0), as on a handset.
//
// Threads: main thread only.
#include <bitset>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/EngineContext.h"
#include "engine/input/KeyCode.h"
#include "engine/math/Math.h"

namespace engine {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;  // since the last frame
    float deltaTime = 0;    // the frame's unscaled time step
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
};

enum class PointerKind { Touch, Mouse };

struct InputEvent {
    enum class Kind { Down, Move, Up, Cancel, KeyDown, KeyUp, Text, Wheel };
    Kind kind = Kind::Move;
    PointerKind pointer = PointerKind::Touch;
    int id = 0;  // the finger (touch) or the button (mouse: 0 left, 1 right, 2 middle)
    Vector2 position;
    KeyCode key = KeyCode::None;
    std::string text;
    Vector2 delta;  // wheel
    // The pixel space `position` is given in; zero: the device's own pixels.
    Vector2 space;
    bool operator==(const InputEvent&) const = default;

    static InputEvent Pointer(Kind kind, PointerKind pointer, int id, Vector2 position) {
        InputEvent e;
        e.kind = kind;
        e.pointer = pointer;
        e.id = id;
        e.position = position;
        return e;
    }
    static InputEvent Key(Kind kind, KeyCode key) {
        InputEvent e;
        e.kind = kind;
        e.key = key;
        return e;
    }
    static InputEvent Typed(std::string text) {
        InputEvent e;
        e.kind = Kind::Text;
        e.text = std::move(text);
        return e;
    }
    static InputEvent Scroll(Vector2 delta) {
        InputEvent e;
        e.kind = Kind::Wheel;
        e.delta = delta;
        return e;
    }
};

class InputSystem;

// Something the service polls at the start of every frame; it hands its events to `system`.
class InputSource {
public:
    virtual ~InputSource() = default;
    // `frame` is Time.frameCount of the frame beginning, `time` its unscaled time.
    virtual void Pump(int frame, double time, InputSystem& system) = 0;
};

class InputSystem : public EngineContext::Service {
public:
    static constexpr int kMouseButtons = 7;
    static constexpr int kMaxFingers = 32;

    // The running player's input (the detached context's without a player).
    static InputSystem& Current();

    // Queues one event for the next BeginFrame.
    void Feed(const InputEvent& event);
    // Adds a source polled at every BeginFrame, in the order added.
    void AddSource(std::shared_ptr<InputSource> source);
    // Called for every event as it takes effect (or is dropped as meaningless), with the frame
    // it belongs to: what a recording needs to give the same frames again.
    void SetObserver(std::function<void(int frame, const InputEvent&)> observer);

    // The device's pixels and the resolution the game runs at; positions are mapped from the
    // first to the second (nothing is mapped while either is unset).
    void SetScreen(int nativeWidth, int nativeHeight, int width, int height);
    Vector2 nativeSize() const { return m_native; }
    // `position` of a space (zero: the device's pixels) in the pixels of the current resolution.
    Vector2 ToScreen(Vector2 position, Vector2 space) const;

    // Makes this frame's state from the events that arrived (see the header comment).
    void BeginFrame(int frame, double time);

    bool GetKey(KeyCode k) const { return Valid(k) && m_keyHeld[Index(k)]; }
    bool GetKeyDown(KeyCode k) const { return Valid(k) && m_keyDown[Index(k)]; }
    bool GetKeyUp(KeyCode k) const { return Valid(k) && m_keyUp[Index(k)]; }
    bool GetMouseButton(int b) const;
    bool GetMouseButtonDown(int b) const;
    bool GetMouseButtonUp(int b) const;
    Vector3 mousePosition() const { return {m_mousePosition.x, m_mousePosition.y, 0}; }
    Vector2 mouseScrollDelta() const { return m_scroll; }
    int touchCount() const { return static_cast<int>(m_touches.size()); }
    // Throws std::out_of_range for an index outside 0..touchCount-1.
    const Touch& GetTouch(int index) const;
    bool anyKey() const { return m_keyHeld.any(); }
    bool anyKeyDown() const { return m_keyDown.any(); }
    const std::string& inputString() const { return m_text; }
    bool multiTouchEnabled() const { return m_multiTouch; }
    void setMultiTouchEnabled(bool on) { m_multiTouch = on; }

private:
    static bool Valid(KeyCode k) { return int(k) > 0 && int(k) < kKeyCodeLimit; }
    static std::size_t Index(KeyCode k) { return static_cast<std::size_t>(k); }
    struct Blocked;
    bool Apply(const InputEvent& e, Blocked& blocked);  // false: waits for the next frame
    bool ApplyTouch(InputEvent e, Blocked& blocked);
    bool PressKey(KeyCode k, bool down, Blocked& blocked);
    void MirrorMouse(const InputEvent& touch);
    Touch* FindTouch(int finger);

    std::vector<InputEvent> m_pending, m_carry;
    std::vector<std::shared_ptr<InputSource>> m_sources;
    std::function<void(int, const InputEvent&)> m_observer;

    std::bitset<kKeyCodeLimit> m_keyHeld, m_keyDown, m_keyUp;  // mouse buttons are Mouse0..6
    Vector2 m_mousePosition, m_scroll;
    Vector2 m_native, m_screen;  // the device's pixels, the current resolution
    std::vector<Touch> m_touches;
    std::vector<int> m_ignoredFingers;   // fingers refused while multi-touch is off
    std::string m_text;
    bool m_transient = false;  // something of the last frame must be cleared
    bool m_multiTouch = true;
    int m_frame = 0;
    double m_time = 0;
};

// The static face scripts see; every member reads the running player's InputSystem.
class Input {
public:
    static bool GetKey(KeyCode k) { return InputSystem::Current().GetKey(k); }
    static bool GetKeyDown(KeyCode k) { return InputSystem::Current().GetKeyDown(k); }
    static bool GetKeyUp(KeyCode k) { return InputSystem::Current().GetKeyUp(k); }
    // By common name ("space", "left shift"); an unknown name throws std::invalid_argument.
    static bool GetKey(std::string_view name);
    static bool GetKeyDown(std::string_view name);
    static bool GetKeyUp(std::string_view name);
    static bool GetMouseButton(int b) { return InputSystem::Current().GetMouseButton(b); }
    static bool GetMouseButtonDown(int b) { return InputSystem::Current().GetMouseButtonDown(b); }
    static bool GetMouseButtonUp(int b) { return InputSystem::Current().GetMouseButtonUp(b); }
    static Vector3 mousePosition() { return InputSystem::Current().mousePosition(); }
    static Vector2 mouseScrollDelta() { return InputSystem::Current().mouseScrollDelta(); }
    static int touchCount() { return InputSystem::Current().touchCount(); }
    static Touch GetTouch(int i) { return InputSystem::Current().GetTouch(i); }
    static bool anyKey() { return InputSystem::Current().anyKey(); }
    static bool anyKeyDown() { return InputSystem::Current().anyKeyDown(); }
    static std::string inputString() { return InputSystem::Current().inputString(); }
    static bool multiTouchEnabled() { return InputSystem::Current().multiTouchEnabled(); }
    static void setMultiTouchEnabled(bool on) { InputSystem::Current().setMultiTouchEnabled(on); }
};

}  // namespace engine

// Scripts read the frame's input through the binding surface.
#include "engine/input/Input.h"
#include "engine/platform/Handheld.h"
#include "tests/scripting/Fixture.h"

namespace scripting_test {

using engine::InputEvent;
using engine::KeyCode;
using engine::PointerKind;

// Events are fed before Run, so they all belong to the one frame it makes. Scripts then read that
// frame's state between runs.
TEST_F(ScriptHost, ScriptsReadTheFramesInput) {
    Boot();
    engine::InputSystem& in = player->context().Get<engine::InputSystem>();
    in.Feed(InputEvent::Key(InputEvent::Kind::KeyDown, KeyCode::Space));
    in.Feed(InputEvent::Pointer(InputEvent::Kind::Down, PointerKind::Touch, 0, {12, 34}));
    // The second finger has index 1 and id 4. It does not move the mouse, so mousePosition.x stays
    // at 12.
    in.Feed(InputEvent::Pointer(InputEvent::Kind::Down, PointerKind::Touch, 4, {50, 60}));
    in.Feed(InputEvent::Typed("hey"));
    player->Run(1, -1);

    // Eval gives its result as text, hence the quoted numbers. A key can be given by name, by
    // KeyCode or by number, and 46 is 12 + 34 from the first touch.
    struct Case {
        const char* code;
        const char* result;
    } frame1[] = {
        {"return Engine.Input.GetKeyDown('space')", "true"},
        {"return Engine.Input.GetKeyDown(Engine.KeyCode.Space)", "true"},
        {"return Engine.Input.GetKey(32)", "true"},
        {"return Engine.Input.GetKeyUp('space')", "false"},
        {"return Engine.Input.GetKey(Engine.KeyCode.A)", "false"},
        {"return Engine.Input.anyKey", "true"},
        {"return Engine.Input.anyKeyDown", "true"},
        {"return Engine.Input.touchCount", "2"},
        {"local t = Engine.Input.GetTouch(0) return t.phase == Engine.TouchPhase.Began and "
         "t.position.x + t.position.y",
         "46"},
        {"return Engine.Input.GetTouch(1).fingerId", "4"},
        {"return Engine.Input.GetMouseButtonDown(0)", "true"},
        {"return Engine.Input.GetMouseButton(1)", "false"},
        {"return Engine.Input.mousePosition.x", "12"},
        {"return Engine.Input.mouseScrollDelta.y", "0"},
        {"return Engine.Input.inputString", "hey"},
        {"return Engine.Input.multiTouchEnabled", "true"},
        {"return Engine.KeyCode.Escape", "27"},
    };
    for (const Case& c : frame1) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Eval(c.code), c.result);
    }
    // With two touches the valid indexes are 0 and 1, so 2 is the first one refused.
    struct Error {
        const char* code;
        const char* message;
    } errors[] = {
        {"return Engine.Input.GetKey('hyper')", "Input Key named: hyper is unknown"},
        {"return Engine.Input.GetTouch(2)", "outside 0..1"},
        {"Engine.Input.touchCount = 3", "read-only"},
    };
    for (const Error& e : errors) {
        SCOPED_TRACE(e.code);
        std::string r = Eval(e.code);
        // Eval returns a script error as text, and rfind from position 0 tests that the text
        // starts with this prefix.
        EXPECT_EQ(r.rfind("error: ", 0), 0u) << r;
        EXPECT_NE(r.find(e.message), std::string::npos) << r;
    }

    // Nothing is fed for this frame. The one-frame values, key down and typed text, clear, while
    // the held key and the resting finger stay.
    player->Run(1, -1);
    EXPECT_EQ(Eval("return Engine.Input.GetKeyDown('space')"), "false");
    EXPECT_EQ(Eval("return Engine.Input.GetKey('space')"), "true");
    EXPECT_EQ(Eval("return Engine.Input.GetTouch(0).phase == Engine.TouchPhase.Stationary"),
              "true");
    EXPECT_EQ(Eval("return Engine.Input.inputString"), "");

    EXPECT_EQ(Eval("Engine.Input.multiTouchEnabled = false return Engine.Input.multiTouchEnabled"),
              "false");
    // The script's assignment must reach the engine's own setting, not just a value on the script
    // side.
    EXPECT_FALSE(in.multiTouchEnabled());

    // The counter is static and may already be above zero from earlier calls, so only the
    // difference is checked.
    const int before = engine::Handheld::vibrationCount();
    // The call is followed by return 1 so that Eval has a value to compare; an error would give
    // other text.
    EXPECT_EQ(Eval("Engine.Handheld.Vibrate() return 1"), "1");
    EXPECT_EQ(engine::Handheld::vibrationCount(), before + 1);
}

}  // namespace scripting_test

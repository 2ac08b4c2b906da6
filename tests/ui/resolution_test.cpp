// A game that sets a resolution other than the display's: pointers from the device (its own
// pixels) and from a timeline (the space its file declares) land where the player touched, in
// the pixels scripts and the UI see (Screen.width and height).
#include <vector>

#include "Fixture.h"
#include "engine/input/InputTimeline.h"

using namespace ui_test;

namespace {

class Resolution : public UIFixture {
protected:
    // A button whose centre is canvas (100, 50), 60x40 units, counting its clicks.
    void AddButton() {
        auto* button = Node("button", canvas, {100, 50}, {60, 40})->AddComponent<Button>();
        button->set_targetGraphic(Box(button->gameObject()));
        button->onClick.Add([this] { ++clicks; });
    }
    void TapDevice(Vector2 p) {
        Feed(InputEvent::Kind::Down, p);
        Frame();
        EXPECT_EQ(input().touchCount(), 1);
        if (input().touchCount() == 1) touched.push_back(input().GetTouch(0).position);
        mouse.push_back(input().mousePosition());
        Feed(InputEvent::Kind::Up, p);
        Frame();
    }
    int clicks = 0;
    std::vector<Vector2> touched;
    std::vector<Vector3> mouse;
};

TEST_F(Resolution, DevicePointersAreMappedIntoTheResolutionTheGameSet) {
    struct Case {
        int width, height;  // the resolution the game sets on the 800x600 display
    } cases[] = {{400, 300}, {1600, 1200}, {1000, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        clicks = 0;
        touched.clear();
        mouse.clear();
        Screen::SetResolution(c.width, c.height, true);
        AddButton();
        Frame();
        // The button's centre in the set resolution, and where that is on the display.
        const Vector2 screen{c.width / 2.0f + 100, c.height / 2.0f + 50};
        const Vector2 device{screen.x * kWidth / c.width, screen.y * kHeight / c.height};
        TapDevice(device);
        EXPECT_EQ(clicks, 1) << "a tap on the button clicks it";
        ASSERT_EQ(touched.size(), 1u);
        EXPECT_EQ(touched[0], screen) << "GetTouch in the set resolution";
        EXPECT_EQ(mouse[0], (Vector3{screen.x, screen.y, 0})) << "mousePosition too";
        EXPECT_EQ(Screen::width(), c.width);
        // The same numbers read as device pixels are elsewhere on the glass: no click.
        TapDevice(screen);
        EXPECT_EQ(clicks, 1);
        // A mouse (a window's pointer) is mapped the same way.
        Mouse(InputEvent::Kind::Down, device);
        Frame();
        Mouse(InputEvent::Kind::Up, device);
        Frame();
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(input().mousePosition(), (Vector3{screen.x, screen.y, 0}));
        GameObject::DestroyImmediate(canvas->transform()->Find("button")->gameObject());
    }
}

TEST_F(Resolution, ATimelineIsMappedFromTheSpaceItDeclares) {
    Screen::SetResolution(400, 300, true);
    AddButton();
    // The button's centre in three spaces: the set resolution, the display, a third one.
    input().AddSource(InputTimeline::Parse(R"({"screen": [400, 300], "events": [
        {"frame": 3, "kind": "tap", "at": [300, 200]}]})",
                                           kWidth, kHeight));
    input().AddSource(InputTimeline::Parse(R"({"events": [
        {"frame": 6, "kind": "tap", "at": [600, 400]}]})",
                                           kWidth, kHeight));
    input().AddSource(InputTimeline::Parse(R"({"screen": [1200, 900], "events": [
        {"frame": 9, "kind": "down", "at": [900, 600]}]})",
                                           kWidth, kHeight));
    std::vector<int> downFrames;
    for (int f = 1; f <= 10; ++f) {
        Frame();
        if (input().GetMouseButtonDown(0)) {
            downFrames.push_back(f);
            EXPECT_EQ(input().mousePosition(), (Vector3{300, 200, 0})) << "frame " << f;
        }
    }
    EXPECT_EQ(downFrames, (std::vector<int>{3, 6, 9}));
    EXPECT_EQ(clicks, 2);

    // Positions are checked against the declared space, which must be a size.
    EXPECT_THROW(InputTimeline::Parse(R"({"screen": [400, 300], "events": [
        {"frame": 1, "kind": "tap", "at": [500, 10]}]})",
                                      kWidth, kHeight),
                 InputFileError);
    for (const char* bad :
         {R"({"screen": [0, 300], "events": []})", R"({"screen": [400], "events": []})",
          R"({"screen": [400.5, 300], "events": []})", R"({"screen": "400x300", "events": []})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(InputTimeline::Parse(bad, kWidth, kHeight), InputFileError);
    }
}

TEST_F(Resolution, ARecordingReplaysToTheSamePositionsAfterTheResolutionChanged) {
    Screen::SetResolution(400, 300, true);
    std::string recording;
    std::vector<Vector3> seen;
    {
        InputRecorder recorder(input());
        Feed(InputEvent::Kind::Down, {601, 399});  // device pixels
        Frame();
        seen.push_back(input().mousePosition());
        Feed(InputEvent::Kind::Up, {601, 399});
        Frame();
        recording = recorder.ToJson();
    }
    EXPECT_NE(recording.find(R"("screen": [800, 600])"), std::string::npos) << recording;
    // Replayed after the game chose another resolution: the same place on the glass.
    Screen::SetResolution(1600, 1200, true);
    input().AddSource(InputTimeline::Parse(recording, kWidth, kHeight));
    for (int f = 0; f < 4 && seen.size() < 2; ++f) {
        Frame();
        if (input().GetMouseButtonDown(0)) seen.push_back(input().mousePosition());
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Vector3{300.5f, 199.5f, 0}));
    EXPECT_EQ(seen[1], (Vector3{1202, 798, 0}));
}

}  // namespace

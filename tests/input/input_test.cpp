// The input service and the timeline, frame by frame on the virtual clock (a quarter second per
// frame, so times land exactly on frames).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/input/InputTimeline.h"

namespace {

using namespace engine;

// Positions in a timeline are checked against this size unless the document declares its own
// screen, so x = 801 is refused below.
constexpr int kWidth = 800, kHeight = 600;

// Each test starts with a fresh player on a virtual clock, queues events with Play or Feed, then
// steps with Frame and reads the state through input().
class InputFrames : public ::testing::Test {
protected:
    void SetUp() override { MakePlayer(); }
    // Also called in the middle of a test to start again at frame 1. The reset comes first because
    // make_unique alone would build the new player while the old one still lives.
    void MakePlayer() {
        player.reset();
        PlayerConfig pc;
        pc.virtualClock = true;
        pc.fixedFrameStep = 0.25f;
        player = std::make_unique<Player>(pc);
        InstallFrameServices(*player);
    }
    // Looks the system up on the current player at each call, so it stays right after MakePlayer
    // has replaced the player.
    InputSystem& input() { return player->context().Get<InputSystem>(); }
    // Adds a timeline as a source of events. Call it before running the frames the document names.
    // A bad document throws InputFileError here.
    void Play(const std::string& doc) {
        input().AddSource(InputTimeline::Parse(doc, kWidth, kHeight));
    }
    // Runs one frame. Counting starts at 1, so the nth call after MakePlayer is frame n, at time
    // n/4 seconds.
    void Frame() { player->Run(1, -1); }

    // Everything a script could read in this frame, as one line.
    std::string Snapshot() {
        InputSystem& in = input();
        std::ostringstream s;
        s << "frame " << Time::frameCount() << " mouse " << in.mousePosition().x << ","
          << in.mousePosition().y;
        for (int b = 0; b < 3; ++b)
            s << " b" << b << in.GetMouseButton(b) << in.GetMouseButtonDown(b)
              << in.GetMouseButtonUp(b);
        // A key is listed when one of its three flags is set. GetKey alone would miss the release
        // frame, where the key is no longer held but GetKeyUp is true.
        for (int k = 1; k < kKeyCodeLimit; ++k)
            if (in.GetKey(KeyCode(k)) || in.GetKeyDown(KeyCode(k)) || in.GetKeyUp(KeyCode(k)))
                s << " key" << k << in.GetKey(KeyCode(k)) << in.GetKeyDown(KeyCode(k))
                  << in.GetKeyUp(KeyCode(k));
        s << " wheel " << in.mouseScrollDelta().x << "," << in.mouseScrollDelta().y << " text '"
          << in.inputString() << "' any " << in.anyKey() << in.anyKeyDown();
        // The finger id comes first and the phase second, so " touch0 1 " means finger 0 is
        // moving. The replay test searches for that text, so keep the order.
        for (int i = 0; i < in.touchCount(); ++i) {
            const Touch& t = in.GetTouch(i);
            s << " touch" << t.fingerId << " " << int(t.phase) << " " << t.position.x << ","
              << t.position.y << " d" << t.deltaPosition.x << "," << t.deltaPosition.y;
        }
        return s.str();
    }

    std::unique_ptr<Player> player;
};

TEST_F(InputFrames, ATapIsDownForOneFrameAndUpTheNext) {
    // No duration is given, so the tap holds for one frame: down in frame 2, up in frame 3.
    Play(R"({"events":[{"frame":2,"kind":"tap","at":[100,200]}]})");
    Frame();
    // Frame 1 must stay untouched, since the tap may not arrive before its frame.
    EXPECT_EQ(input().touchCount(), 0);
    EXPECT_FALSE(input().GetMouseButton(0));

    Frame();  // 2: down
    ASSERT_EQ(input().touchCount(), 1);
    EXPECT_EQ(input().GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(input().GetTouch(0).position, Vector2(100, 200));
    // Finger 0 also acts as mouse button 0, so one tap shows up as a touch and as a click.
    EXPECT_TRUE(input().GetMouseButtonDown(0));
    EXPECT_TRUE(input().GetMouseButton(0));
    EXPECT_FALSE(input().GetMouseButtonUp(0));
    EXPECT_TRUE(input().anyKeyDown());
    EXPECT_EQ(input().mousePosition().x, 100);

    Frame();  // 3: up, the same frame the tap asked for is too early
    // A lifted finger stays in the list for its last frame, so that a script can see the Ended
    // phase. The held flag of the mouse button is already false in that frame.
    ASSERT_EQ(input().touchCount(), 1);
    EXPECT_EQ(input().GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_FALSE(input().GetMouseButtonDown(0));
    EXPECT_FALSE(input().GetMouseButton(0));
    EXPECT_TRUE(input().GetMouseButtonUp(0));

    Frame();  // 4: gone
    EXPECT_EQ(input().touchCount(), 0);
    EXPECT_FALSE(input().GetMouseButtonUp(0));
    EXPECT_FALSE(input().anyKey());
}

TEST_F(InputFrames, KeysByTimeAreDownAndUpForExactlyOneFrameEach) {
    // Frame n runs at time n/4: a press at 0.5 reaches frame 2, its release at 1.0 frame 4.
    // A press and release inside one frame (1.6) still give a down frame and an up frame.
    Play(R"({"events":[{"time":0.5,"kind":"key","key":"space","duration":0.5},
                       {"time":1.6,"kind":"key","key":"Escape"}]})");
    // One row for each frame in order. Frame 6 runs at 1.5 and frame 7 at 1.75, so the press at
    // 1.6 first shows in frame 7, and its release waits for frame 8 instead of cancelling it.
    struct Want {
        int frame;
        bool held, down, up;
        KeyCode key;
    } want[] = {
        {1, false, false, false, KeyCode::Space}, {2, true, true, false, KeyCode::Space},
        {3, true, false, false, KeyCode::Space},  {4, false, false, true, KeyCode::Space},
        {5, false, false, false, KeyCode::Space}, {6, false, false, false, KeyCode::Escape},
        {7, true, true, false, KeyCode::Escape},  {8, false, false, true, KeyCode::Escape},
        {9, false, false, false, KeyCode::Escape},
    };
    for (const Want& w : want) {
        Frame();
        SCOPED_TRACE("frame " + std::to_string(w.frame));
        // The rows are matched to frames by position, so a clock that is out of step ends the test
        // here instead of failing on each flag.
        ASSERT_EQ(Time::frameCount(), w.frame);
        EXPECT_EQ(input().GetKey(w.key), w.held);
        EXPECT_EQ(input().GetKeyDown(w.key), w.down);
        EXPECT_EQ(input().GetKeyUp(w.key), w.up);
        // The static call takes a name, so this also checks that KeyName gives a name the lookup
        // accepts.
        EXPECT_EQ(Input::GetKey(KeyName(w.key)), w.held);
        // Holds because the two presses never overlap: no other key is down while a row's key is
        // up.
        EXPECT_EQ(input().anyKey(), w.held);
    }
}

TEST_F(InputFrames, ADragMovesThroughItsStepsAndEndsAtItsTarget) {
    // The duration has the unit of the start, here frames: three steps over three frames make one
    // step per frame. Each step moves (400-100)/3 = 100 across and (160-100)/3 = 20 down.
    Play(R"({"events":[{"frame":1,"kind":"drag","from":[100,100],"to":[400,160],
                        "duration":3,"steps":3}]})");
    struct Want {
        TouchPhase phase;
        Vector2 position, delta;
    } want[] = {
        {TouchPhase::Began, {100, 100}, {0, 0}},
        {TouchPhase::Moved, {200, 120}, {100, 20}},
        {TouchPhase::Moved, {300, 140}, {100, 20}},
        {TouchPhase::Ended, {400, 160}, {100, 20}},  // the last step and the lift: one frame
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        Frame();
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        // Must stop the test when it fails, because GetTouch throws for an index outside the list.
        ASSERT_EQ(input().touchCount(), 1);
        const Touch& t = input().GetTouch(0);
        EXPECT_EQ(t.phase, want[i].phase);
        EXPECT_EQ(t.position, want[i].position);
        EXPECT_EQ(t.deltaPosition, want[i].delta);
    }
    Frame();
    EXPECT_EQ(input().touchCount(), 0);
}

TEST_F(InputFrames, TwoFingersAtOnceAndOnlyOneWithMultiTouchOff) {
    // Used twice, with multi-touch on and then off. Finger ids 0 and 3 leave a gap on purpose of
    // the check that an index in the touch list is not a finger id.
    const std::string doc = R"({"events":[
        {"frame":1,"kind":"down","at":[10,10],"finger":0},
        {"frame":1,"kind":"down","at":[50,50],"finger":3},
        {"frame":2,"kind":"move","at":[60,55],"finger":3},
        {"frame":3,"kind":"up","at":[10,10],"finger":0},
        {"frame":4,"kind":"up","at":[60,55],"finger":3}]})";
    Play(doc);
    Frame();
    ASSERT_EQ(input().touchCount(), 2);
    EXPECT_EQ(input().GetTouch(0).fingerId, 0);
    EXPECT_EQ(input().GetTouch(1).fingerId, 3);
    Frame();
    ASSERT_EQ(input().touchCount(), 2);
    // Finger 0 has no event in frame 2 but is still down, so it is reported as Stationary rather
    // than dropped.
    EXPECT_EQ(input().GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_EQ(input().GetTouch(1).phase, TouchPhase::Moved);
    // The movement since the frame before: 60-50 = 10 and 55-50 = 5.
    EXPECT_EQ(input().GetTouch(1).deltaPosition, Vector2(10, 5));
    EXPECT_EQ(input().mousePosition().x, 10);  // finger 0 drives the mouse, finger 3 does not
    Frame();
    ASSERT_EQ(input().touchCount(), 2);
    EXPECT_EQ(input().GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(input().GetMouseButtonUp(0));
    Frame();
    // Finger 0 left the list after its Ended frame, so finger 3 moves from index 1 to index 0.
    // Scripts have to follow a finger by its id, not by its index.
    ASSERT_EQ(input().touchCount(), 1);
    EXPECT_EQ(input().GetTouch(0).fingerId, 3);
    EXPECT_EQ(input().GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_THROW(input().GetTouch(1), std::out_of_range);

    // A new player starts counting frames again, so the same document plays from its first entry.
    MakePlayer();
    // Set before the first frame, so that finger 3 is already refused when it goes down.
    input().setMultiTouchEnabled(false);
    Play(doc);
    for (int f = 1; f <= 4; ++f) {
        Frame();
        SCOPED_TRACE("frame " + std::to_string(f));
        // Finger 0 lifts in frame 3, so the number of touches is left open and each one present
        // must be finger 0.
        for (int i = 0; i < input().touchCount(); ++i) EXPECT_EQ(input().GetTouch(i).fingerId, 0);
    }
}

TEST_F(InputFrames, TextWheelAndMouseButtonsLastOneFrame) {
    // Two texts in one frame are joined in file order. The mouse press lasts two frames: down in
    // 3, held in 4, up in 5.
    Play(R"({"events":[
        {"frame":1,"kind":"text","text":"ab"},
        {"frame":1,"kind":"text","text":"c"},
        {"frame":1,"kind":"wheel","delta":[0,-2]},
        {"frame":2,"kind":"key","key":"backspace"},
        {"frame":3,"kind":"tap","pointer":"mouse","button":1,"at":[5,6],"duration":2}]})");
    Frame();
    EXPECT_EQ(input().inputString(), "abc");
    EXPECT_EQ(input().mouseScrollDelta(), Vector2(0, -2));
    Frame();
    // Backspace reaches the typed text as a character, so a text field can handle it in order with
    // the letters.
    EXPECT_EQ(input().inputString(), "\b");
    EXPECT_EQ(input().mouseScrollDelta(), Vector2(0, 0));
    Frame();
    EXPECT_EQ(input().inputString(), "");
    EXPECT_TRUE(input().GetMouseButtonDown(1));
    // A mouse button can also be read as a key code.
    EXPECT_TRUE(input().GetKey(KeyCode::Mouse1));
    EXPECT_EQ(input().touchCount(), 0);  // the mouse is no touch
    Frame();
    EXPECT_TRUE(input().GetMouseButton(1));
    EXPECT_FALSE(input().GetMouseButtonDown(1));
    Frame();
    EXPECT_TRUE(input().GetMouseButtonUp(1));
    EXPECT_FALSE(input().GetMouseButton(1));
}

TEST_F(InputFrames, FedEventsAndAnIdleFrameChangeNothingElse) {
    // Feed skips the timeline, and the event takes effect in the next frame. No Up follows, so the
    // finger stays down through the idle frames.
    input().Feed(InputEvent::Pointer(InputEvent::Kind::Down, PointerKind::Touch, 0, {30, 40}));
    Frame();
    for (int i = 0; i < 3; ++i) {
        Frame();
        ASSERT_EQ(input().touchCount(), 1);
        EXPECT_EQ(input().GetTouch(0).phase, TouchPhase::Stationary);
        EXPECT_TRUE(input().GetMouseButton(0));
        EXPECT_FALSE(input().GetMouseButtonDown(0));
    }
}

TEST_F(InputFrames, AReplayOfARecordingGivesTheSameFrames) {
    // Fingers, keys, text and wheel overlap here. Frame 3 may follow time 1.25, which is frame 5,
    // because the order is checked among entries of the same unit.
    const std::string doc = R"({"events":[
        {"time":0.25,"kind":"drag","from":[10,10],"to":[700,500],"duration":1.5,"steps":7},
        {"time":0.5,"kind":"tap","at":[300,300],"finger":2},
        {"time":0.5,"kind":"key","key":"a"},
        {"time":0.75,"kind":"text","text":"hi"},
        {"time":1,"kind":"swipe","from":[100,100],"to":[100,500],"finger":1},
        {"time":1.25,"kind":"wheel","delta":[1,0]},
        {"frame":3,"kind":"key_down","key":"left shift"},
        {"frame":9,"kind":"key_up","key":"left shift"}]})";
    constexpr int kFrames = 14;
    std::vector<std::string> first, second;
    std::string recording;
    {
        Play(doc);
        // Attached before the first frame so that nothing is missed. The block ends the recorder's
        // life before MakePlayer destroys the player whose input it was given.
        InputRecorder recorder(input());
        for (int f = 0; f < kFrames; ++f) {
            Frame();
            first.push_back(Snapshot());
        }
        recorder.Detach();
        // The document has eight entries, so more than ten recorded events shows that gestures are
        // stored as the single events they produce.
        EXPECT_GT(recorder.size(), 10u);
        recording = recorder.ToJson();
    }
    MakePlayer();
    Play(recording);
    for (int f = 0; f < kFrames; ++f) {
        Frame();
        second.push_back(Snapshot());
    }
    EXPECT_EQ(first, second);
    // Guards against two equal but idle runs. Index 2 is frame 3, at 0.75 s: the drag began at
    // 0.25 and its second step falls at about 0.68.
    EXPECT_NE(first[2].find(" touch0 1 "), std::string::npos) << first[2];  // moving
}

TEST(InputTimelineFile, BadEntriesAreNamed) {
    // Each message is a fragment that the error must contain. Entries are counted from 0, so
    // events[1] is the second one.
    struct Case {
        const char* doc;
        const char* message;
    } cases[] = {
        {R"({"events":[)", "bad JSON"},
        {R"([1,2])", "array \"events\""},
        {R"({"events":[{"frame":1,"kind":"pinch","at":[1,1]}]})", "events[0] (pinch): unknown kind"},
        {R"({"events":[{"time":2,"kind":"tap","at":[1,1]},{"time":1,"kind":"tap","at":[1,1]}]})",
         "events[1] (tap): time 1 goes back before 2"},
        {R"({"events":[{"frame":5,"kind":"tap","at":[1,1]},{"frame":4,"kind":"key","key":"a"}]})",
         "events[1] (key): frame 4 goes back"},
        {R"({"events":[{"frame":1,"kind":"tap","at":[801,10]}]})",
         "events[0] (tap): 'at' [801, 10] is outside the 800x600 screen"},
        {R"({"events":[{"frame":1,"kind":"drag","from":[1,1],"to":[1,-1]}]})",
         "events[0] (drag): 'to'"},
        {R"({"events":[{"frame":1,"kind":"key","key":"hyper"}]})", "unknown key 'hyper'"},
        {R"({"events":[{"kind":"tap","at":[1,1]}]})", "exactly one of 'frame' and 'time'"},
        {R"({"events":[{"frame":1,"time":1,"kind":"tap","at":[1,1]}]})", "exactly one"},
        {R"({"events":[{"frame":1.5,"kind":"tap","at":[1,1]}]})", "'frame' must be a whole"},
        {R"({"events":[{"time":-1,"kind":"tap","at":[1,1]}]})", "'time' must be >= 0"},
        {R"({"events":[{"frame":1,"kind":"drag","from":[1,1],"to":[2,2],"steps":0}]})",
         "'steps'"},
        {R"({"events":[{"frame":1,"kind":"tap","at":[1,1],"pointer":"pen"}]})", "'pointer'"},
        {R"({"events":[{"frame":1,"kind":"tap","at":[1,1],"finger":99}]})", "'finger'"},
        {R"({"events":[{"frame":1,"kind":"text","text":""}]})", "'text' is empty"},
        {R"({"events":[{"frame":1,"kind":"wheel"}]})", "'delta'"},
        {R"({"events":[7]})", "events[0] (?): an entry must be an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        try {
            InputTimeline::Parse(c.doc, kWidth, kHeight);
            ADD_FAILURE() << "accepted";
        } catch (const InputFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // The message has to fit on one line, since the host test expects a single error line
            // for a bad file.
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
}

// Letter case does not matter, as "Z" shows, and brackets tell the keypad's "[1]" from the "1" in
// the top row.
TEST(KeyNames, NamesAndCodesAgree) {
    struct Case {
        const char* name;
        KeyCode code;
    } cases[] = {{"a", KeyCode::A},          {"Z", KeyCode::Z},
                 {"1", KeyCode::Alpha1},     {"[1]", KeyCode::Keypad1},
                 {"space", KeyCode::Space},  {"left shift", KeyCode::LeftShift},
                 {"escape", KeyCode::Escape}, {"f12", KeyCode::F12},
                 {"mouse 0", KeyCode::Mouse0}, {"up", KeyCode::UpArrow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyCodeFromName(c.name), c.code);
    }
    // The lookup answers an unknown name with nullopt, while Input::GetKey throws for it.
    EXPECT_EQ(KeyCodeFromName("nope"), std::nullopt);
    EXPECT_EQ(KeyCodeFromName(""), std::nullopt);
    EXPECT_THROW(Input::GetKey("nope"), std::invalid_argument);
    // Scripts may pass plain numbers, such as GetKey(32) for space, so these values must not
    // shift.
    EXPECT_EQ(int(KeyCode::Escape), 27);
    EXPECT_EQ(int(KeyCode::Menu), 319);
}

}  // namespace

namespace {

TEST(InputTimelineFile, TheDemoTimelineFitsTheScreenItDeclares) {
    const std::string path = std::string(TESSERA_SOURCE_DIR) + "/demo/input.json";
    EXPECT_NO_THROW(InputTimeline::Load(path, 1920, 1080));
    // Its positions are the game's 1281x720 pixels, whatever the device's.
    EXPECT_NO_THROW(InputTimeline::Load(path, 900, 500));
    std::ifstream in(path);
    // The empty braces become a default iterator, which marks the end of the stream, so the whole
    // file is read.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string declared = R"("screen": [1281, 720], )";
    // The text must match to the last space. If it were missing, the erase below would be given
    // npos and throw.
    ASSERT_NE(text.find(declared), std::string::npos);
    // The comma goes with the key, so what remains is still valid JSON.
    text.erase(text.find(declared), declared.size());
    // Read as a small device's pixels, the same positions fall outside it.
    EXPECT_THROW(InputTimeline::Parse(text, 900, 500), InputFileError);
    // The same text passes on a larger screen, so the refusal above came from the positions and
    // not from the cut.
    EXPECT_NO_THROW(InputTimeline::Parse(text, 1920, 1080));
}

}  // namespace

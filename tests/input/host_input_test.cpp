// The input flags of the real `tessera` binary: bad timelines end the run before the first
// frame, a timeline reaches the scripts at its frames, a recording replays to the same frames,
// the safe area and the vibration line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/HostFixture.h"

namespace host_test {

namespace {

// Logs every frame in which the pointer or a key changed.
const char* kWatcher = R"(
function Main()
    print("main ran")
    local sa = Engine.Screen.safeArea
    print("safe area " .. sa.x .. "," .. sa.y .. "," .. sa.width .. "," .. sa.height)
    UpdateBeat:Add(function()
        local f = Engine.Time.frameCount
        local p = Engine.Input.mousePosition
        if Engine.Input.GetMouseButtonDown(0) then print("frame " .. f .. " down " .. p.x .. "," .. p.y) end
        if Engine.Input.GetMouseButtonUp(0) then print("frame " .. f .. " up " .. p.x .. "," .. p.y) end
        if Engine.Input.GetKeyDown("escape") then print("frame " .. f .. " escape down") end
        if Engine.Input.GetKeyUp("escape") then
            print("frame " .. f .. " escape up")
            Engine.Handheld.Vibrate()
        end
        for i = 0, Engine.Input.touchCount - 1 do
            local t = Engine.Input.GetTouch(i)
            print("frame " .. f .. " touch " .. t.fingerId .. " phase " .. t.phase .. " at " ..
                  t.position.x .. "," .. t.position.y)
        end
    end)
end
)";

std::string Lines(const std::string& out, const std::string& prefix) {
    std::string kept;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) kept += line + "\n";
        at = end + 1;
    }
    return kept;
}

}  // namespace

class HostInput : public HostFixture {
protected:
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
};

TEST_F(HostInput, BadInputFilesEndTheRunBeforeTheFirstFrame) {
    const std::string game = MakeGame(kWatcher);
    struct Case {
        const char* doc;
        const char* message;
    } cases[] = {
        {R"({"events": [}")", "bad JSON"},
        {R"({"events":[{"frame":1,"kind":"poke","at":[1,1]}]})", "events[0] (poke): unknown kind"},
        {R"({"events":[{"time":1,"kind":"tap","at":[1,1]},{"time":0.5,"kind":"tap","at":[1,1]}]})",
         "events[1] (tap): time 0.5 goes back"},
        {R"({"events":[{"frame":1,"kind":"tap","at":[1,1]},{"frame":2,"kind":"tap","at":[2000,1]}]})",
         "events[1] (tap): 'at' [2000, 1] is outside the 1920x1080 screen"},
        {R"({"screen":[1281,720],"events":[{"frame":1,"kind":"tap","at":[1300,1]}]})",
         "events[0] (tap): 'at' [1300, 1] is outside the 1281x720 screen"},
        {R"({"screen":[1281],"events":[]})", "\"screen\" must be [width, height]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        const std::string file = Write("bad.json", c.doc);
        auto r = Run(game, "--frames 3 --fixed-dt --input " + testing_support::Quote(file));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out.find("main ran"), std::string::npos) << "no frame ran";
        const std::string errors = Lines(r.err, "tessera: ");
        EXPECT_EQ(errors.rfind("tessera: input file " + file + ": ", 0), 0u) << r.err;
        EXPECT_NE(errors.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << r.err;
    }
    auto r = Run(game, "--frames 3 --fixed-dt --input " + (dir / "missing.json").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
    for (const char* bad : {"1,2,3", "0,0,0,10", "-1,0,5,5", "0,0,5000,10"}) {
        SCOPED_TRACE(bad);
        auto s = Run(game, std::string("--frames 1 --fixed-dt --safe-area ") + bad);
        EXPECT_EQ(s.status, 2) << s.err;
        EXPECT_NE(s.err.find("--safe-area"), std::string::npos) << s.err;
    }
}

TEST_F(HostInput, ATimelineReachesTheScriptsAndARecordingReplaysTheSameFrames) {
    const std::string game = MakeGame(kWatcher);
    // Positions in the pixels of the resolution the game sets.
    const std::string timeline = Write("timeline.json", R"({"screen":[1281,720],"events":[
        {"frame":3,"kind":"tap","at":[100,200]},
        {"time":0.2,"kind":"drag","from":[10,20],"to":[110,20],"duration":0.1,"steps":2},
        {"frame":12,"kind":"key","key":"escape","duration":2}]})");
    const std::string recording = (dir / "recorded.json").string();
    auto r = Run(game, "--frames 16 --fixed-dt --safe-area 80,0,1760,1080 --input " +
                           testing_support::Quote(timeline) + " --record-input " +
                           testing_support::Quote(recording));
    ASSERT_EQ(r.status, 0) << r.err;
    // The device's safe area (native 1920x1080 pixels) in the pixels of the resolution the game
    // set (1281x720), like Screen.width and height.
    EXPECT_NE(r.out.find("safe area 53.375,0,1174.25,720"), std::string::npos) << r.out;
    const std::string frames = Lines(r.out, "frame ");
    // The tap: down at frame 3, up at 4. The drag starts at 0.2 s: frame 6 (1/30 s per frame).
    for (const char* want : {"frame 3 down 100,200\n", "frame 3 touch 0 phase 0 at 100,200\n",
                             "frame 4 up 100,200\n", "frame 4 touch 0 phase 3 at 100,200\n",
                             "frame 6 down 10,20\n", "frame 8 touch 0 phase 1 at 60,20\n",
                             "frame 9 up 110,20\n", "frame 12 escape down\n",
                             "frame 14 escape up\n"}) {
        EXPECT_NE(frames.find(want), std::string::npos) << want << "\n" << frames;
    }
    EXPECT_EQ(frames.find("frame 5 "), std::string::npos) << frames;
    EXPECT_NE(r.err.find("Handheld.Vibrate: the device vibrated (1 "), std::string::npos) << r.err;

    auto replay = Run(game, "--frames 16 --fixed-dt --input " + testing_support::Quote(recording));
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(Lines(replay.out, "frame "), frames);
    EXPECT_NE(replay.out.find("safe area 0,0,1281,720"), std::string::npos) << replay.out;
}

// Without a declared space a file's positions are the device's pixels (1920x1080); the game
// runs at 1281x720, and scripts see the tap there, like a player's finger on the glass.
TEST_F(HostInput, DevicePixelsReachTheScriptsInTheResolutionTheGameSet) {
    const std::string game = MakeGame(kWatcher);
    const std::string timeline =
        Write("device.json", R"({"events":[{"frame":3,"kind":"tap","at":[960,540]}]})");
    auto r = Run(game, "--frames 5 --fixed-dt --input " + testing_support::Quote(timeline));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string frames = Lines(r.out, "frame ");
    EXPECT_NE(frames.find("frame 3 down 640.5,360\n"), std::string::npos) << frames;
    EXPECT_NE(frames.find("frame 4 up 640.5,360\n"), std::string::npos) << frames;
}

}  // namespace host_test

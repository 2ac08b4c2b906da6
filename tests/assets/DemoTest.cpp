// The demo end to end: its package (with the bundles tessera-pack builds from demo/bundles.json)
// on the emulated phone loads the lobby panel and its atlas through the managers, and the avatar
// from tessera-devserver's HTTP folder, whose address the version server hands out.
#include <regex>

#include "tests/assets/Fixture.h"
#include "tests/support/DemoRun.h"

namespace assets_test {

TEST_F(Assets, DemoLoadsItsPanelAtlasAndAvatarThroughTheManagers) {
    testing_support::DemoRun demo(dir);
    const fs::path data = demo.data;
    // The services' control file scripts/demo.sh passes (the push message it injects).
    demo.options.servicesFile = (testing_support::DemoRun::DemoFolder() / "services.json").string();
    // The demo's scripted input, as scripts/demo.sh passes it: it plays the lobby's controls.
    demo.options.inputFile = (testing_support::DemoRun::DemoFolder() / "input.json").string();
    std::string out = demo.Run();
    demo.StopServer();

    EXPECT_NE(out.find("Main.lua: lobby panel\ttrue"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: coin icon\t16x16 of 48x32"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: avatar from the cache\tfalse"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: avatar\t32x32"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: win counted\t125,000"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: jackpot rolled\t75"), std::string::npos) << out;
    // The tab row's group shares its width 2:1:1:1 by the tabs' flexible widths.
    EXPECT_NE(out.find("Layout: tabs\t484 242 242 242"), std::string::npos) << out;
    // The scripted swipe across the scratch card cleared a band of it.
    std::smatch scratched;
    ASSERT_TRUE(std::regex_search(out, scratched, std::regex(R"(Capture: scratch card cleared ([0-9.]+) %)")))
        << out;
    EXPECT_GT(std::stod(scratched[1]), 5.0);
    EXPECT_NE(out.find("Capture: lobby captured true"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(data / "capture/lobby.png"));
    EXPECT_NE(out.find("Capture: win captured true"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(data / "capture/win.png"));
    // The leaderboard scrolled far down its 1,000 rows with no more cells than rows in view + 2.
    std::smatch board;
    ASSERT_TRUE(std::regex_search(
        out, board, std::regex(R"(Leaderboard:\t1000 rows, at row (\d+), (\d+) cells for (\d+) rows in view)")))
        << out;
    EXPECT_GT(std::stoi(board[1]), 50);
    EXPECT_LE(std::stoi(board[2]), std::stoi(board[3]) + 2);
    EXPECT_NE(out.find("Main.lua: the demo ends"), std::string::npos) << out;
    EXPECT_NE(out.find("Rewards: signed in: facebook 10000, play games emulated-player"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Rewards: rewarded video watched to the end: +50 coins (events 1,3,5,6)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Push: analytics event demo_lobby_open logged"), std::string::npos) << out;
    EXPECT_NE(out.find("Push: message Daily bonus: Your free coins are waiting"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Voice.lua: entered voice room demo-room code 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Voice.lua: voice message sent, code 0 file id voice-"), std::string::npos)
        << out;
    // The scripted input plays the lobby's controls.
    for (const char* line : {"Controls: button clicked\t1", "Controls: toggle\tToggleA\toff",
                             "Controls: toggle\tToggleB\ton", "Controls: volume\t0.75", "Controls: list scrolled"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    std::vector<fs::path> cached;
    for (auto& e : fs::directory_iterator(data / "ImageCache")) cached.push_back(e.path());
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].filename().string().size(), 32u) << "named by the MD5 of the URL";
    for (const char* b : {"StreamingAssets", "ui/common.unity3d", "prefab/ui_lobby.unity3d"})
        EXPECT_TRUE(fs::exists(dir / "data.app/assets" / b)) << b;
}

}  // namespace assets_test

// The demo end to end: its package (with the bundles tessera-pack builds from demo/bundles.json)
// on the emulated phone loads the lobby panel and its atlas through the managers, and the avatar
// from tessera-devserver's HTTP folder, whose address the version server hands out.
#include <regex>

#include "app/Device.h"
#include "tests/assets/Fixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/RunDevice.h"
#include "tools/pack/Pack.h"

namespace assets_test {

namespace {
const fs::path kDemo = fs::path(TESSERA_SOURCE_DIR) / "demo";

using testing_support::RunDevice;
}  // namespace

TEST_F(Assets, DemoLoadsItsPanelAtlasAndAvatarThroughTheManagers) {
    // tessera-devserver with the demo's scripts; its HTTP folder holds the avatar.
    fs::create_directories(dir / "http");
    fs::copy_file(kDemo / "WebRoot/avatar.png", dir / "http/avatar.png");
    nettest::DevServer server({"--settings", (kDemo / "settings.json").string(), "--script",
                               (kDemo / "devserver.json").string(), "--http-root",
                               (dir / "http").string()});
    ASSERT_GT(server.http, 0);

    const std::string zip = (dir / "demo.zip").string();
    tessera_pack::PackPackage(kDemo.string(), zip);
    const fs::path data = dir / "data";
    WriteFile(data / "settings.json",
              R"({"network": {"version_host": "127.0.0.1", "version_port": )" +
                  std::to_string(server.version) + "}}");

    tessera_host::RunOptions o;
    o.game = zip;
    o.dataDir = data.string();
    o.frames = 1500;  // a bound: the demo quits by itself once its parts are done
    std::string out = RunDevice(o);
    server.Stop();

    EXPECT_NE(out.find("Main.lua: lobby panel\ttrue"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: coin icon\t16x16 of 48x32"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: avatar from the cache\tfalse"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: avatar\t32x32"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: win counted\t125,000"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: jackpot rolled\t75"), std::string::npos) << out;
    EXPECT_NE(out.find("Capture: scratch card cleared"), std::string::npos) << out;
    EXPECT_NE(out.find("Capture: lobby captured true"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(data / "capture/lobby.png"));
    // The leaderboard scrolled far down its 1,000 rows with no more cells than rows in view + 2.
    std::smatch board;
    ASSERT_TRUE(std::regex_search(
        out, board, std::regex(R"(Leaderboard:\t1000 rows, at row (\d+), (\d+) cells for (\d+) rows in view)")))
        << out;
    EXPECT_GT(std::stoi(board[1]), 50);
    EXPECT_LE(std::stoi(board[2]), std::stoi(board[3]) + 2);
    EXPECT_NE(out.find("Main.lua: the demo ends"), std::string::npos) << out;
    std::vector<fs::path> cached;
    for (auto& e : fs::directory_iterator(data / "ImageCache")) cached.push_back(e.path());
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].filename().string().size(), 32u) << "named by the MD5 of the URL";
    for (const char* b : {"StreamingAssets", "ui/common.unity3d", "prefab/ui_lobby.unity3d"})
        EXPECT_TRUE(fs::exists(dir / "data.app/assets" / b)) << b;
}

}  // namespace assets_test

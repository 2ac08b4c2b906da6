// The demo end to end: its package (with the bundles tessera-pack builds from demo/bundles.json)
// on the emulated phone loads the lobby panel and its atlas through the managers, and the avatar
// from a loopback HTTP server serving demo/WebRoot.
#include <httplib.h>

#include <thread>

#include "app/Device.h"
#include "engine/io/PlayerPrefs.h"
#include "tests/assets/Fixture.h"
#include "tools/pack/Pack.h"

namespace assets_test {

namespace {
const fs::path kDemo = fs::path(TESSERA_SOURCE_DIR) / "demo";

std::string RunDevice(tessera_host::RunOptions o) {
    ::testing::internal::CaptureStdout();
    int status = -1;
    {
        tessera_host::Device d(std::move(o));
        d.Boot();
        status = d.Run();
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    return out;
}
}  // namespace

TEST_F(Assets, DemoLoadsItsPanelAtlasAndAvatarThroughTheManagers) {
    httplib::Server server;
    ASSERT_TRUE(server.set_mount_point("/", (kDemo / "WebRoot").string()));
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/avatar.png";

    const std::string zip = (dir / "demo.zip").string();
    tessera_pack::PackPackage(kDemo.string(), zip);
    const fs::path data = dir / "data";
    fs::create_directories(data);
    ASSERT_TRUE(engine::PlayerPrefs::Open((data / "prefs.sqlite").string()));
    engine::PlayerPrefs::SetString("DemoAvatarURL", url);
    engine::PlayerPrefs::Close();

    tessera_host::RunOptions o;
    o.game = zip;
    o.dataDir = data.string();
    o.frames = 400;  // the demo quits by itself after three seconds
    std::string out = RunDevice(o);
    server.stop();
    serving.join();

    EXPECT_NE(out.find("Main.lua: lobby panel\ttrue"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: coin icon\t16x16"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: avatar from the cache\tfalse"), std::string::npos) << out;
    EXPECT_NE(out.find("Lobby: avatar\t32x32"), std::string::npos) << out;
    EXPECT_NE(out.find("Main.lua: the demo ends"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(data / "ImageCache" / Tessera::Util::md5(url)));
    for (const char* b : {"StreamingAssets", "ui/common.unity3d", "prefab/ui_lobby.unity3d"})
        EXPECT_TRUE(fs::exists(dir / "data.app/assets" / b)) << b;
}

}  // namespace assets_test

// The demo's machine and languages end to end: the packed demo on the emulated phone loads the
// machine template from its bundle, lays out its reels from the scripts and logs the summary,
// then switches the language from the stored setting and logs the new texts and image name.
#include "app/Device.h"
#include "tests/assets/Fixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/RunDevice.h"
#include "tools/pack/Pack.h"

namespace {

using namespace assets_test;
const fs::path kDemo = fs::path(TESSERA_SOURCE_DIR) / "demo";

class SlotsDemo : public Assets {};

TEST_F(SlotsDemo, MachineSummaryAndLanguageSwitch) {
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
    o.frames = 1500;
    // The first run starts without a stored language and stores French; the second starts in
    // French and switches back.
    const char* expected[] = {"Main.lua: language TK -> FR Rouleaux Chanceux UI/Common/frame.png",
                              "Main.lua: language FR -> EN Lucky Reels UI/Common/coin.png"};
    for (const char* line : expected) {
        std::string out = testing_support::RunDevice(o);
        EXPECT_NE(out.find("Main.lua: slot machine: 3 boards (main,bonus,free), 15 reels (15 laid "
                           "out, pitch 150), 12 symbols, hold reel 3 slots, effects "
                           "big_win,coin_shower (effects/coin_shower + effects/coin_glow), "
                           "pop-ups 1"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_NE(out.find("Main.lua: the demo ends"), std::string::npos) << out;
    }
    server.Stop();
    EXPECT_TRUE(fs::exists(dir / "data.app/assets/prefab/slots_demo.unity3d"));
}

}  // namespace

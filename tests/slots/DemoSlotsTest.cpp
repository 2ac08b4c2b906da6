// The demo's machine and languages end to end: the packed demo on the emulated phone loads the
// machine template from its bundle, lays out its reels from the scripts and logs the summary,
// then switches the language from the stored setting and logs the new texts and image name.
#include "tests/assets/Fixture.h"
#include "tests/support/DemoRun.h"

namespace {

using namespace assets_test;

class SlotsDemo : public Assets {};

TEST_F(SlotsDemo, MachineSummaryAndLanguageSwitch) {
    testing_support::DemoRun demo(dir);
    // The first run starts without a stored language and stores French; the second starts in
    // French and switches back.
    const char* expected[] = {"Main.lua: language TK -> FR Rouleaux Chanceux UI/Common/frame.png",
                              "Main.lua: language FR -> EN Lucky Reels UI/Common/coin.png"};
    for (const char* line : expected) {
        std::string out = demo.Run();
        EXPECT_NE(out.find("Main.lua: slot machine: 3 boards (main,bonus,free), 15 reels (15 laid "
                           "out, pitch 150), 12 symbols, hold reel 3 slots, effects "
                           "big_win,coin_shower (effects/coin_shower + effects/coin_glow), "
                           "pop-ups 1"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_NE(out.find("Main.lua: the demo ends"), std::string::npos) << out;
    }
    demo.StopServer();
    EXPECT_TRUE(fs::exists(dir / "data.app/assets/prefab/slots_demo.unity3d"));
}

}  // namespace

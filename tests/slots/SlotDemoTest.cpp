// The demo's machine in play, end to end on the emulated device (the project folder, virtual
// clock): the window opens, the reels spin and stop, the win counts up while the loading bar
// fills, the window closes; the frame drawn mid-spin shows the machine.
#include <fstream>
#include <iterator>

#include "app/Device.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Texture2D.h"
#include "tests/assets/Fixture.h"
#include "tests/support/RunDevice.h"

namespace {

using namespace assets_test;
const fs::path kDemo = fs::path(TESSERA_SOURCE_DIR) / "demo";

class SlotDemo : public Assets {};

TEST_F(SlotDemo, TheMachineOpensSpinsCountsAWinAndCloses) {
    tessera_host::RunOptions o;
    o.game = kDemo.string();
    o.dataDir = (dir / "data").string();
    o.fixedDt = true;
    o.seconds = 14;
    o.present.screenshots = {{100, (dir / "machine.png").string()}};
    const std::string out = testing_support::RunDevice(o);
    const char* lines[] = {"SlotDemo: music true effects true volume 1",
                           "SlotDemo: window opening 0.5 s",
                           "SlotDemo: window opened",
                           "SlotDemo: reels spinning 5",
                           "SlotDemo: reel stopped 1",
                           "SlotDemo: reel stopped 5",
                           "SlotDemo: reels stopped",
                           "SlotDemo: win counted 5,000",
                           "SlotDemo: loading bar finished 50 coins",
                           "SlotDemo: window closed",
                           "Main.lua: the demo ends"};
    std::size_t at = 0;
    for (const char* line : lines) {
        const std::size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " (in order)\n" << out;
        at = found;
    }
    EXPECT_EQ(out.find("SlotDemo: no window"), std::string::npos);

    // Mid-spin the reels show the symbols' colours behind their masks.
    std::ifstream png(dir / "machine.png", std::ios::binary);
    ASSERT_TRUE(png);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png)), {});
    engine::Texture2D shot(1, 1);
    ASSERT_TRUE(engine::ImageConversion::LoadImage(shot, bytes));
    int symbolPixels = 0;
    for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8) {
            engine::Color32 c = shot.GetPixel32(x, y);
            // The red, green, blue and yellow tiles.
            symbolPixels += (c.r > 200 && c.g < 100) || (c.g > 180 && c.r < 100 && c.b < 120) ||
                            (c.b > 220 && c.r < 100) || (c.r > 220 && c.g > 180 && c.b < 80);
        }
    EXPECT_GT(symbolPixels, 500);
}

}  // namespace

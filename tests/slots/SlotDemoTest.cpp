// The demo's machine in play, end to end on the emulated device (the project folder, virtual
// clock): the window opens, the reels spin and stop, the win counts up while the loading bar
// fills, the window closes; the frame drawn mid-spin shows the machine, and its clicks reach the
// sound output through the stored effect switch.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/Device.h"
#include "engine/io/PlayerPrefs.h"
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

// The sound the demo writes, with the effect switch stored before the run.
std::vector<char> DemoSound(const fs::path& data, int effects, std::string* out) {
    fs::remove_all(data);
    fs::create_directories(data);
    engine::PlayerPrefs::Open((data / "prefs.sqlite").string());
    engine::PlayerPrefs::SetInt("Tessera_SoundEffect", effects);
    engine::PlayerPrefs::Close();
    tessera_host::RunOptions o;
    o.game = kDemo.string();
    o.dataDir = data.string();
    o.fixedDt = true;
    o.seconds = 14;
    o.audioOut = (data / "audio.wav").string();
    *out = testing_support::RunDevice(o);
    std::ifstream wav(data / "audio.wav", std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(wav)), {});
}

TEST_F(SlotDemo, TheMachinesClicksReachTheSoundOutputThroughTheStoredSwitch) {
    std::string on, again, off;
    const std::vector<char> a = DemoSound(dir / "on", 1, &on);
    const std::vector<char> b = DemoSound(dir / "again", 1, &again);
    const std::vector<char> c = DemoSound(dir / "off", 0, &off);
    ASSERT_GT(a.size(), 44u);
    EXPECT_NE(on.find("SlotDemo: music true effects true"), std::string::npos) << on;
    EXPECT_NE(off.find("SlotDemo: music true effects false"), std::string::npos) << off;
    EXPECT_NE(off.find("SlotDemo: window closed"), std::string::npos) << off;
    // The sound is the same in every run for its first seconds (later, the scripts' real-time
    // network part may shift when the lobby closes); without effects the machine's clicks (from
    // 0.5 s on, as the reels start) are missing there.
    const std::size_t bytesPerSecond = 48000 * 2 * 4, head = 44;
    const std::size_t span = head + 5 * bytesPerSecond / 2;
    ASSERT_GE(a.size(), span);
    ASSERT_GE(b.size(), span);
    ASSERT_GE(c.size(), span);
    auto differsAt = [&](const std::vector<char>& x, const std::vector<char>& y) {
        for (std::size_t i = head; i < span; ++i)
            if (x[i] != y[i]) return static_cast<double>(i - head) / bytesPerSecond;
        return -1.0;
    };
    EXPECT_EQ(differsAt(a, b), -1.0);
    EXPECT_GT(differsAt(a, c), 0.0);
}

}  // namespace

// The demo's lobby as its scripted input plays it, end to end (the package against
// tessera-devserver, run as scripts/demo.sh runs it): screenshots of the frames where the
// button is held pressed, the button and then toggle B are selected and the slider is held at
// three quarters, against reviewed PNGs
// (tests/render/golden/demo_lobby_<state>_1281x720.png, tolerance 1 per channel). The same
// session recorded with --record-input and replayed from the recording draws those frames again,
// pixel for pixel.
//
// The run is on the real clock, like the demo's: on the virtual clock the boot (the version
// server, the content manifest, the panels' bundles) takes a number of frames that depends on
// the machine's load, and the scripted taps at fixed frames may come before the lobby. The
// controls change state at once (no fades), so their pixels depend on the input's frames only.
// The two slot machines and the leaderboard in the middle of the lobby move on time from when
// their panels loaded; their rectangle is painted over (flat grey) before comparing.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/render/ImageConversion.h"
#include "engine/render/Texture2D.h"
#include "tests/assets/Fixture.h"
#include "tests/support/DemoRun.h"
#include "tests/support/Golden.h"

namespace assets_test {

namespace {

constexpr int kWidth = 1281, kHeight = 720;  // the resolution the demo sets on the phone
// The machines and the leaderboard: x 330..1281, y 130..575 from the top.
constexpr int kMaskLeft = 330, kMaskTop = 130, kMaskBottom = 575;

struct Shot {
    int frame;
    const char* state;
};
// demo/input.json: the button tap at frame 40 (up at 41), toggle B at 44, the slider at 48.
const Shot kShots[] = {{40, "button_pressed"},
                       {41, "button_selected"},
                       {45, "toggle_selected"},
                       {48, "slider_pressed"}};

// The screenshot's RGBA bytes (bottom row first) with the masked rectangle painted grey.
std::vector<std::uint8_t> Masked(const fs::path& png) {
    std::ifstream in(png, std::ios::binary);
    EXPECT_TRUE(in) << png << " was not written";
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    engine::Texture2D t(1, 1);
    if (!engine::ImageConversion::LoadImage(t, bytes)) {
        ADD_FAILURE() << png << " is no image";
        return {};
    }
    EXPECT_EQ(t.width(), kWidth);
    EXPECT_EQ(t.height(), kHeight);
    std::vector<std::uint8_t> px = t.GetRawTextureData();
    if (px.size() != std::size_t(kWidth) * kHeight * 4) return {};
    for (int top = kMaskTop; top < kMaskBottom; ++top) {
        const int row = kHeight - 1 - top;
        for (int x = kMaskLeft; x < kWidth; ++x) {
            std::uint8_t* p = &px[(std::size_t(row) * kWidth + std::size_t(x)) * 4];
            p[0] = p[1] = p[2] = 128;
            p[3] = 255;
        }
    }
    return px;
}

fs::path Golden(const char* state) {
    return fs::path(TESSERA_SOURCE_DIR) /
           ("tests/render/golden/demo_lobby_" + std::string(state) + "_1281x720.png");
}

}  // namespace

TEST_F(Assets, TheLobbysPressedAndSelectedControlsMatchTheirGoldensAndTheRecordingReplaysThem) {
    testing_support::DemoRun demo(dir);
    demo.options.servicesFile = (testing_support::DemoRun::DemoFolder() / "services.json").string();
    demo.options.frames = 60;
    const fs::path recording = dir / "recorded.json";
    // Each run starts from a fresh data folder (the same boot: the content package downloaded).
    auto run = [&](const std::string& name, const std::string& input, const std::string& record) {
        const fs::path data = dir / ("data-" + name);
        fs::create_directories(data);
        fs::copy_file(demo.data / "settings.json", data / "settings.json");
        demo.options.dataDir = data.string();
        demo.options.inputFile = input;
        demo.options.recordInputFile = record;
        demo.options.present.screenshots.clear();
        for (const Shot& s : kShots)
            demo.options.present.screenshots.push_back(
                {s.frame, (dir / (name + "_" + s.state + ".png")).string()});
        return demo.Run();
    };
    const std::string out =
        run("played", (testing_support::DemoRun::DemoFolder() / "input.json").string(),
            recording.string());
    // The lobby was up and took the taps.
    for (const char* line :
         {"Controls: button clicked\t1", "Controls: toggle\tToggleB\ton", "Controls: volume\t0.75"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    ASSERT_TRUE(fs::exists(recording));

    const std::string replayed = run("replayed", recording.string(), "");
    EXPECT_NE(replayed.find("Controls: volume\t0.75"), std::string::npos) << replayed;
    demo.StopServer();

    for (const Shot& s : kShots) {
        SCOPED_TRACE(s.state);
        const std::vector<std::uint8_t> played =
            Masked(dir / ("played_" + std::string(s.state) + ".png"));
        ASSERT_FALSE(played.empty());
        if (testing_support::UpdatingGoldens()) {
            engine::Texture2D t(kWidth, kHeight);
            ASSERT_TRUE(t.LoadRawTextureData(played));
            const auto png = engine::ImageConversion::EncodeToPNG(t);
            std::ofstream(Golden(s.state), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        } else {
            testing_support::ExpectPixelsMatchGolden(played, kWidth, kHeight, Golden(s.state));
        }
        EXPECT_TRUE(Masked(dir / ("replayed_" + std::string(s.state) + ".png")) == played)
            << "the replayed recording draws the same frame";
    }
}

}  // namespace assets_test

// The host's window and screenshots, end to end: the built `tessera` on the demo project.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/core/Player.h"
#include "engine/render/ImageConversion.h"
#include "tests/support/Process.h"
#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using testing_support::Quote;

namespace {

const std::string kTessera = std::string(TESSERA_BINARY_DIR) + "/app/tessera";
const std::string kDemo = std::string(TESSERA_SOURCE_DIR) + "/demo";

class HostWindow : public ::testing::Test {
protected:
    void SetUp() override { dir = testing_support::FreshTestFolder("tessera_window"); }
    void TearDown() override { testing_support::RemoveTestFolder(dir); }
    testing_support::ProcessResult Run(const std::string& env, const std::string& extra) {
        return testing_support::RunCommand(
            (env.empty() ? "" : "env " + env + " ") + Quote(kTessera) + " run " + Quote(kDemo) +
            " --platform editor --data " + Quote((dir / "data").string()) + " --fixed-dt " + extra);
    }
    fs::path dir;
};

}  // namespace

TEST_F(HostWindow, OpensWithTheDummyDriverAndFallsBackWithoutADisplay) {
    auto r = Run("SDL_VIDEODRIVER=dummy", "--window --frames 5");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no window can open"), std::string::npos) << r.err;
    // No video driver that works: one error line, and the run goes on.
    r = Run("SDL_VIDEODRIVER=none-such DISPLAY=", "--window --frames 5");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[Error] --window: no window can open"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Main.lua: the demo starts"), std::string::npos);
    // A recording that cannot be written ends the run with one error, the window closed first.
    r = Run("SDL_VIDEODRIVER=dummy", "--window --frames 5 --record-input " +
                                         Quote((dir / "no/such/dir/rec.json").string()));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("tessera: --record-input: "), std::string::npos) << r.err;
}

TEST_F(HostWindow, ScreenshotsAreWrittenAndBadOnesAreReported) {
    const std::string shot = (dir / "boot.png").string();
    auto r = Run("", "--frames 4 --resolution 640x360 --screenshot 3:" + Quote(shot) +
                         " --screenshot 9:" + Quote((dir / "late.png").string()) +
                         " --screenshot 2:" + Quote((dir / "no/such/dir.png").string()));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(shot)) << r.err;
    std::string bytes = testing_support::Slurp(shot);
    engine::Texture2D t(1, 1);
    ASSERT_TRUE(engine::ImageConversion::LoadImage(
        t, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    EXPECT_EQ(t.width(), 640);
    EXPECT_EQ(t.height(), 360);
    // The boot logo (a white box at the centre) is on screen.
    EXPECT_EQ(t.GetPixel32(320, 180), (engine::Color32{255, 255, 255, 255}));
    EXPECT_NE(r.err.find("frame 9 was not reached"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[Error] screenshot: cannot write"), std::string::npos) << r.err;
    for (const char* bad : {"--screenshot 0:x.png", "--screenshot x.png", "--screenshot 3:"}) {
        r = Run("", std::string("--frames 1 ") + bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("tessera: --screenshot"), std::string::npos) << r.err;
    }
}

// A real window on an X server, when Xvfb is installed.
TEST_F(HostWindow, ShowsAWindowUnderXvfb) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    // A display number nobody uses: the lock file tells.
    int display = 0;
    for (int d = 90 + getpid() % 100; d < 400; ++d)
        if (!fs::exists("/tmp/.X" + std::to_string(d) + "-lock")) {
            display = d;
            break;
        }
    ASSERT_NE(display, 0);
    pid_t x = fork();
    if (x == 0) {
        execlp("Xvfb", "Xvfb", (":" + std::to_string(display)).c_str(), "-screen", "0",
               "1024x768x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string sock = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; i < 100 && !fs::exists(sock); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Under the sanitizers, leak checks are off for this run only: SDL loads the X11 and D-Bus
    // libraries itself and unloads them at exit, and what they keep cannot be told apart then.
    // The dummy-driver test above runs the same window code with leak checks on.
    auto r =
        Run("LSAN_OPTIONS=detect_leaks=0 SDL_VIDEODRIVER=x11 DISPLAY=:" + std::to_string(display),
            "--window --resolution 640x360 --frames 20");
    kill(x, SIGTERM);
    waitpid(x, nullptr, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no window can open"), std::string::npos) << r.err;
}

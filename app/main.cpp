// tessera: runs a game (project folder or installation package) on the emulated device.
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/Device.h"
#include "engine/core/Debug.h"
#include "engine/io/Archive.h"

namespace {

// Printed as it stands by --help. The option names and defaults repeat what main parses and
// RunOptions holds, so a change there has to be made here too.
const char* kHelp = R"(usage: tessera run GAME [options]
       tessera --help

Runs GAME on the emulated device. GAME is a project folder (holding project.json; the engine's
editor case) or an installation package made by `tessera-pack package`.

options:
  --platform android|editor|desktop
                      device kind; default: editor for a project folder, android for a package
  --data DIR          the device's writable data folder (logs, caches, stored settings);
                      default: ~/.local/share/tessera/<identifier>. A package is installed
                      beside it, in DIR.app
  --frames N          stop after N frames
  --seconds S         stop after S seconds of game time
  --fixed-dt          virtual clock: every frame advances 1/30 s, no sleeping
  --audio-out FILE    write the mixed sound of the run to FILE (WAV, 48 kHz stereo float);
                      with --fixed-dt exactly 1600 frames of sound per frame
  --resolution WxH    the display's native resolution (default 1920x1080)
  --screenshot FRAME:PATH
                      write frame FRAME (1 = the first) as a PNG file to PATH; repeatable
  --render            draw every frame (without it, only frames that are read are drawn)
  --window            show the display in a desktop window (SDL2); closing it ends the run
  --debug-mode        start with AppConst.DebugMode set (development mode on a device)
  --app-version V     the application version the device reports
  --services FILE     the outside services' control file (JSON: next outcomes per service and
                      call, latencies, injected failures and events; see docs/services.md)
  --services-journal FILE
                      writes every call into an outside service as one JSON line
  --safe-area X,Y,W,H the display's safe area in pixels (origin bottom left; default: all of it)
  --input FILE        replay the input timeline FILE (taps, drags, swipes, keys, text, wheel at
                      frames or virtual times; see docs/input.md); a bad file ends the run
                      before the first frame
  --record-input FILE write the events that went through the input to FILE at the end of the
                      run, in the same format
  --help              this text

The engine's log goes to standard error, one line per entry with its level. Exit status 0 on a
normal end; 2 with a one-line reason for an unusable GAME (a refused package, a boot scene that
cannot be built), DIR or option.

DIR/settings.json may hold {"install": {"max_expanded_bytes": N}}: the largest total expanded
size of a package that is installed (default 1073741824).
)";

// Ends the process with status 2. std::exit does not unwind the stack, so objects local to the
// callers are not destroyed; nothing that needs its destructor should be alive in main when this
// is called.
[[noreturn]] void Fail(const std::string& reason) {
    engine::Debug::FlushDeviceLog();  // the engine's lines come before the reason
    std::fprintf(stderr, "tessera: %s\n", reason.c_str());
    std::exit(2);
}

// A crash writes out the device log lines the engine still holds, then dies as it would have.
struct sigaction g_previous[NSIG];
// The signal stays blocked while its handler runs, so the raise at the end is delivered only after
// the return, by which time the earlier action is back in place. With the default action the
// process then dies of the same signal, and its parent sees the true cause.
void OnFatalSignal(int sig) {
    engine::Debug::FlushDeviceLogAfterCrash();
    ::sigaction(sig, &g_previous[sig], nullptr);
    ::raise(sig);
}
// Saves the former action of each signal under its number in g_previous, where the handler looks
// it up.
void FlushDeviceLogOnCrash() {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction sa {};
        sa.sa_handler = OnFatalSignal;
        sigemptyset(&sa.sa_mask);
        // The action falls back to the default as the handler is entered, so a second fault of the
        // same kind during the flush cannot start it again.
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, &g_previous[sig]);
    }
}

// Returns a decimal count that fits an int, or ends the process through Fail, so callers need no
// error path.
int ParseCount(const std::string& opt, const std::string& v) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    long long n = std::strtoll(v.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so "12x" leaves *end at 'x' and is
    // refused. An empty string would otherwise read as 0. ERANGE catches what overflows long long,
    // and the INT_MAX test what lies between, such as 3000000000.
    if (v.empty() || *end || n < 0 || errno == ERANGE || n > INT_MAX)
        Fail(opt + " needs a whole number from 0 to " + std::to_string(INT_MAX) + ", not '" +
             engine::OneLine(v) + "'");
    return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc < 3 || std::strcmp(argv[1], "run") != 0)
        Fail("usage: tessera run GAME [options] (see tessera --help)");
    // Options fill this struct from left to right. A repeated option overwrites its earlier value,
    // except --screenshot, which adds to a list.
    tessera_host::RunOptions o;
    o.game = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the argument it returns, so the loop does not take it for an option; call
        // it once per option. The argument is taken whatever it looks like: after "--data
        // --render" the folder is "--render".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--platform") {
            std::string v = value();
            o.platform = tessera_host::ParsePlatform(v);
            if (!o.platform) Fail("--platform must be android, editor or desktop, not '" + v + "'");
        } else if (a == "--data") {
            o.dataDir = value();
            // An empty dataDir means the option was not given, so an empty value is refused
            // instead of silently selecting the default folder.
            if (o.dataDir.empty()) Fail("--data needs a folder");
        } else if (a == "--frames") {
            // Both limits start at -1, so a value from 0 up shows that the other one was given.
            // The --seconds branch makes the mirrored test, which makes the order of the two
            // irrelevant.
            if (o.seconds >= 0) Fail("--frames and --seconds exclude each other");
            o.frames = ParseCount(a, value());
        } else if (a == "--seconds") {
            if (o.frames >= 0) Fail("--frames and --seconds exclude each other");
            std::string v = value();
            char* end = nullptr;
            o.seconds = std::strtod(v.c_str(), &end);
            // strtod also accepts "inf" and "nan", and turns 1e999 into infinity. NaN would pass
            // the test for < 0, so isfinite has to catch it.
            if (v.empty() || *end || !std::isfinite(o.seconds) || o.seconds < 0)
                Fail("--seconds needs a number >= 0, not '" + v + "'");
        } else if (a == "--fixed-dt") {
            o.fixedDt = true;
        } else if (a == "--audio-out") {
            o.audioOut = value();
        } else if (a == "--resolution") {
            std::string v = value();
            int w = 0, h = 0;
            char x = 0, rest = 0;
            // The last %c must find nothing: "1920x1080" converts 3 items, "1920x1080p" converts 4
            // and "1920" only 1. "1920*1080" also gives 3, and the test of x refuses it.
            if (std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' || w <= 0 ||
                h <= 0)
                Fail("--resolution needs WxH, e.g. 1920x1080, not '" + v + "'");
            o.width = w;
            o.height = h;
        } else if (a == "--screenshot") {
            std::string v = value();
            // Only the first colon separates, so the path may hold more: "30:a:b.png" is frame 30
            // and path "a:b.png". A missing frame number reaches ParseCount as an empty string and
            // fails there.
            auto colon = v.find(':');
            if (colon == std::string::npos || colon + 1 >= v.size())
                Fail("--screenshot needs FRAME:PATH, e.g. 30:shot.png, not '" + engine::OneLine(v) + "'");
            int frame = ParseCount(a, v.substr(0, colon));
            // ParseCount lets 0 through, but frames are counted from 1.
            if (frame < 1) Fail("--screenshot needs a frame number from 1, not '" + engine::OneLine(v) + "'");
            o.present.screenshots.emplace_back(frame, v.substr(colon + 1));
        } else if (a == "--window") {
            o.present.window = true;
        } else if (a == "--render") {
            o.present.renderEveryFrame = true;
        } else if (a == "--debug-mode") {
            o.debugMode = true;
        } else if (a == "--app-version") {
            o.appVersion = value();
        } else if (a == "--services") {
            o.servicesFile = value();
            if (o.servicesFile.empty()) Fail("--services needs a file");
        } else if (a == "--services-journal") {
            o.servicesJournal = value();
            if (o.servicesJournal.empty()) Fail("--services-journal needs a file");
        } else if (a == "--safe-area") {
            std::string v = value();
            int x = 0, y = 0, w = 0, h = 0;
            char rest = 0;
            // As with the resolution, trailing text fills rest and makes the count 5 instead of 4.
            // The corner may lie at 0, but the size must be positive.
            if (std::sscanf(v.c_str(), "%d,%d,%d,%d%c", &x, &y, &w, &h, &rest) != 4 || x < 0 ||
                y < 0 || w <= 0 || h <= 0)
                Fail("--safe-area needs X,Y,W,H in pixels, e.g. 0,0,1920,1080, not '" + v + "'");
            o.safeArea = engine::Rect(float(x), float(y), float(w), float(h));
        } else if (a == "--input") {
            o.inputFile = value();
            if (o.inputFile.empty()) Fail("--input needs a file");
        } else if (a == "--record-input") {
            o.recordInputFile = value();
            if (o.recordInputFile.empty()) Fail("--record-input needs a file");
        } else {
            Fail("unknown option '" + a + "' (see tessera --help)");
        }
    }
    // A write past the file size limit fails with an error instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Installed before the Device exists, so a crash while it is built or booted also writes out
    // the held log lines.
    FlushDeviceLogOnCrash();
    try {
        // The Device is local to the try block: when Boot or Run throws, it is destroyed before a
        // handler below calls Fail. On a normal end Run's status is taken first, then the Device
        // goes.
        tessera_host::Device device(o);
        device.Boot();
        return device.Run();
    } catch (const tessera_host::UsageError& e) {
        Fail(engine::OneLine(e.what()));
    } catch (const std::exception& e) {
        // Other standard exceptions, such as a failed allocation, end with the same status 2 and a
        // single line.
        Fail(engine::OneLine(e.what()));
    }
}

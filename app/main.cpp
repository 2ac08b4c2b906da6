// tessera: runs a game (project folder or installation package) on the emulated device.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/Device.h"

namespace {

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
  --resolution WxH    the display's native resolution (default 1920x1080)
  --debug-mode        start with AppConst.DebugMode set (development mode on a device)
  --app-version V     the application version the device reports
  --help              this text

The engine's log goes to standard error, one line per entry with its level. Exit status 0 on a
normal end; 2 with a one-line reason for an unusable GAME, DIR or option.
)";

[[noreturn]] void Fail(const std::string& reason) {
    std::fprintf(stderr, "tessera: %s\n", reason.c_str());
    std::exit(2);
}

long ParseLong(const std::string& opt, const std::string& v) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < 0) Fail(opt + " needs a whole number >= 0, not '" + v + "'");
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc < 3 || std::strcmp(argv[1], "run") != 0)
        Fail("usage: tessera run GAME [options] (see tessera --help)");
    tessera_host::RunOptions o;
    o.game = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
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
        } else if (a == "--frames") {
            if (o.seconds >= 0) Fail("--frames and --seconds exclude each other");
            o.frames = static_cast<int>(ParseLong(a, value()));
        } else if (a == "--seconds") {
            if (o.frames >= 0) Fail("--frames and --seconds exclude each other");
            std::string v = value();
            char* end = nullptr;
            o.seconds = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || o.seconds < 0)
                Fail("--seconds needs a number >= 0, not '" + v + "'");
        } else if (a == "--fixed-dt") {
            o.fixedDt = true;
        } else if (a == "--resolution") {
            std::string v = value();
            int w = 0, h = 0;
            char x = 0, rest = 0;
            if (std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' || w <= 0 ||
                h <= 0)
                Fail("--resolution needs WxH, e.g. 1920x1080, not '" + v + "'");
            o.width = w;
            o.height = h;
        } else if (a == "--debug-mode") {
            o.debugMode = true;
        } else if (a == "--app-version") {
            o.appVersion = value();
        } else {
            Fail("unknown option '" + a + "' (see tessera --help)");
        }
    }
    try {
        tessera_host::Device device(o);
        device.Boot();
        return device.Run();
    } catch (const tessera_host::UsageError& e) {
        Fail(e.what());
    }
}

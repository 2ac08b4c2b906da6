// tessera-pack: builds script bundles and installation packages.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/pack/Bundles.h"
#include "tools/pack/Pack.h"

static const char* kHelp = R"(usage:
  tessera-pack lua SRC OUT
      builds the script bundles of the Lua source tree SRC into the folder OUT: scripts directly
      in SRC go to lua.unity3d, those of folder a/b to lua_a_b.unity3d (lower case); each script
      is the text asset <file>.lua.bytes
  tessera-pack bundles SRC OUT
      builds the asset bundles described by SRC/bundles.json into the folder OUT, and the root
      bundle OUT/StreamingAssets with the manifest (names, assets, dependencies)
  tessera-pack package PROJECT OUT.zip [--version V] [--streaming-archive]
      builds an installation package of a project folder that `tessera run` accepts; with
      --streaming-archive the streaming assets and the script bundles go into one archive,
      assets/streamingassets.zip, extracted into the data folder on the client's first start
)";

int main(int argc, char** argv) {
    // Help that was asked for goes to stdout with status 0; the fallback at the end prints the
    // same text to stderr with status 2.
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    try {
        // The exact count means that a missing or extra argument falls through to the usage text.
        if (argc == 4 && !std::strcmp(argv[1], "lua")) {
            for (auto& f : tessera_pack::PackLua(argv[2], argv[3])) std::printf("%s\n", f.c_str());
            return 0;
        }
        if (argc == 4 && !std::strcmp(argv[1], "bundles")) {
            // The names are printed only after PackBundles has returned, so a failed build lists
            // nothing.
            for (auto& b : tessera_pack::PackBundles(argv[2], argv[3]))
                std::printf("%s (%zu assets)\n", b.name.c_str(), b.assets);
            return 0;
        }
        if (argc >= 4 && !std::strcmp(argv[1], "package")) {
            std::string version;
            bool streamingArchive = false;
            // Options start after the project and output paths. When --version is repeated the
            // last one wins, and an empty value falls back to project.json.
            for (int i = 4; i < argc; ++i) {
                // Needs a following argument, so a trailing --version ends up in the last branch
                // and is reported as an unknown option.
                if (!std::strcmp(argv[i], "--version") && i + 1 < argc)
                    version = argv[++i];
                else if (!std::strcmp(argv[i], "--streaming-archive"))
                    streamingArchive = true;
                else
                    throw tessera_pack::PackError("unknown option " + std::string(argv[i]));
            }
            tessera_pack::PackPackage(argv[2], argv[3], version, streamingArchive);
            std::printf("%s\n", argv[3]);
            return 0;
        }
    } catch (const std::exception& e) {
        // Catching std::exception covers filesystem and JSON errors as well as PackError, so each
        // ends in one message and status 2.
        std::fprintf(stderr, "tessera-pack: %s\n", e.what());
        return 2;
    }
    std::fputs(kHelp, stderr);
    return 2;
}

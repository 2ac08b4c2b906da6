// libFuzzer target: arbitrary bytes as the description of `tessera-pack bundles`. The builder
// must refuse it with a PackError or build bundles that open, never write outside OUT.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "fuzz/SilentLog.h"
#include "tools/pack/Bundles.h"
#include "tools/pack/Pack.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::SilenceEngineLog();
    static const fs::path base =
        fs::temp_directory_path() / ("tessera_fuzz_desc_" + std::to_string(::getpid()));
    const fs::path src = base / "src", out = base / "out";
    static bool made = [&] {
        fs::create_directories(src / "a");
        std::ofstream(src / "a/x.json") << R"({"name":"x","objects":[{"name":"x"}]})";
        std::ofstream(src / "a/t.txt") << "text";
        return true;
    }();
    (void)made;
    fs::remove_all(out);
    std::ofstream(src / "bundles.json", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        for (const auto& b : tessera_pack::PackBundles(src.string(), out.string())) {
            const fs::path file = out / b.name;
            if (file.lexically_normal().string().rfind(out.string(), 0) != 0) __builtin_trap();
            if (engine::AssetBundle* bundle = engine::AssetBundle::LoadFromFile(file.string()))
                bundle->Unload(true);
            else
                __builtin_trap();  // a bundle it wrote does not open
        }
    } catch (const tessera_pack::PackError&) {
    }
    return 0;
}

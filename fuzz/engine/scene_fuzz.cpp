// Scene and template documents come from game packages: any text must give either objects or a
// SceneFormatError, and nothing half-built may stay behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Engine.h"
#include "engine/core/Player.h"
#include "engine/scene/SceneLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool registered = [] {
        engine::RegisterBuiltinComponents();
        return true;
    }();
    (void)registered;
    engine::Player player;
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        engine::SceneLoader::Build(engine::SceneLoader::Parse(text, "fuzz.json"), nullptr,
                                   "fuzz.json");
    } catch (const engine::SceneFormatError&) {
        if (engine::SceneManager::GetActiveScene().rootCount() != 0) std::abort();
    }
    return 0;
}

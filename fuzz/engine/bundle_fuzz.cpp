// libFuzzer target: arbitrary bytes as a bundle file. Opening must fail cleanly or give a bundle
// whose every asset loads or fails cleanly.
#include <cstdint>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "fuzz/SilentLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::SilenceEngineLog();
    engine::AssetBundle* b = engine::AssetBundle::LoadFromMemory({data, data + size});
    if (b) {
        for (const std::string& name : b->GetAllAssetNames()) b->LoadAsset(name);
        b->LoadAllAssets("TextAsset");
        b->Unload(true);
    }
    return 0;
}

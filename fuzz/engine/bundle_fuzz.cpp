// libFuzzer target: arbitrary bytes as a bundle file. Opening must fail cleanly or give a bundle
// whose every asset loads or fails cleanly.
#include <cstdint>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/core/Debug.h"

namespace {
struct Silent : engine::ILogHandler {
    void LogFormat(engine::LogType, engine::Object*, const std::string&,
                   const std::vector<std::string>&) override {}
    void LogException(const std::exception&, engine::Object*) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Silent silent;
    engine::Debug::SetLogHandler(&silent);
    engine::AssetBundle* b = engine::AssetBundle::LoadFromMemory({data, data + size});
    if (b) {
        for (const std::string& name : b->GetAllAssetNames()) b->LoadAsset(name);
        b->LoadAllAssets("TextAsset");
        b->Unload(true);
    }
    return 0;
}

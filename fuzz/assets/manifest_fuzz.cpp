// libFuzzer target: arbitrary bytes as the dependency manifest, read straight and from inside a
// root bundle the way the bundle manager reads it. Parsing must fail cleanly or give a manifest
// whose dependency walks end (cycles included) and list each bundle at most once.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AssetBundleWriter.h"
#include "fuzz/SilentLog.h"

namespace {
void Walk(const engine::AssetBundleManifest& m) {
    for (const std::string& b : m.GetAllAssetBundles()) {
        std::vector<std::string> all = m.GetAllDependencies(b);
        std::set<std::string> seen(all.begin(), all.end());
        if (seen.size() != all.size()) __builtin_trap();  // a bundle listed twice
        for (const std::string& d : m.GetDirectDependencies(b))
            if (!seen.count(d)) __builtin_trap();  // a direct dependency missing from the walk
        (void)m.GetAssetBundleHash(b);
    }
    (void)m.GetAllDependencies("not in the manifest");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::SilenceEngineLog();
    std::vector<std::uint8_t> bytes(data, data + size);
    if (auto m = engine::AssetBundleManifest::FromJson(bytes)) Walk(*m);

    engine::AssetBundleWriter root("StreamingAssets");
    root.Add("AssetBundleManifest", "AssetBundleManifest", bytes);
    if (engine::AssetBundle* b = engine::AssetBundle::LoadFromMemory(root.Build())) {
        if (auto* m = b->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest")) Walk(*m);
        b->Unload(true);
    }
    return 0;
}

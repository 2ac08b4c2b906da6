#pragma once
// The build's dependency manifest: every bundle with its direct dependencies and content hash.
// Stored as the asset "AssetBundleManifest" of the root bundle "StreamingAssets", as JSON:
//   {"bundles": [{"name": "ui/hall.unity3d", "hash": "…", "dependencies": ["ui/common.unity3d"]}]}
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class AssetBundleManifest : public Object {
public:
    static constexpr const char* kTypeName = "AssetBundleManifest";
    struct Bundle {
        std::string name;
        std::string hash;
        std::vector<std::string> dependencies;
    };

    // Null (logged) for text that is not a manifest document.
    static std::unique_ptr<AssetBundleManifest> FromJson(const std::vector<std::uint8_t>& json);
    static std::string ToJson(const std::vector<Bundle>& bundles);

    const char* TypeName() const override { return kTypeName; }
    // In the order of the document.
    std::vector<std::string> GetAllAssetBundles() const;
    // As listed; empty for an unknown bundle.
    std::vector<std::string> GetDirectDependencies(const std::string& bundle) const;
    // Direct and indirect, each once, a bundle's own dependencies before it, so that loading in
    // this order loads every dependency first. A bundle that (through a cycle) depends on
    // itself is listed too, so that callers can report it.
    std::vector<std::string> GetAllDependencies(const std::string& bundle) const;
    std::string GetAssetBundleHash(const std::string& bundle) const;

private:
    std::vector<Bundle> m_bundles;
    std::map<std::string, std::size_t> m_byName;
};

}  // namespace engine

#pragma once
// Builds an asset-bundle file (the packing tool's side of the container).
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class AssetBundleWriter {
public:
    // `bundleName` is what AssetBundle::name() reports ("ui/common.unity3d").
    explicit AssetBundleWriter(std::string bundleName = "") : m_bundleName(std::move(bundleName)) {}

    // Adds an asset: `name` is its path in the bundle ("assets/ui/common/icon.png"), `type` the
    // type it loads as ("Texture2D", "Sprite", "TextAsset", "AssetBundleManifest", or a type
    // with a registered loader). Returns false for an empty or duplicate name (compared without
    // case, as loads match names), an empty type, or names longer than 65535 bytes.
    bool Add(const std::string& name, const std::string& type, std::vector<std::uint8_t> bytes);
    bool Add(const std::string& name, const std::string& type, const std::string& bytes) {
        return Add(name, type, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    std::size_t size() const { return m_assets.size(); }

    // The whole container in memory.
    std::vector<std::uint8_t> Build() const;
    // Writes to a temporary file beside `path` and renames it into place, so that a reader
    // never sees half a bundle. False (and logged) on failure.
    bool WriteFile(const std::string& path) const;

private:
    struct Asset {
        std::string name, type;
        std::vector<std::uint8_t> bytes;
    };
    std::string m_bundleName;
    std::vector<Asset> m_assets;
};

}  // namespace engine

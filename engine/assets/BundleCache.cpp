#include "engine/assets/BundleCache.h"

#include <filesystem>

namespace engine {

namespace {

std::string Canonical(const std::string& path) {
    std::error_code ec;
    std::string c = std::filesystem::weakly_canonical(path, ec).string();
    return ec ? path : c;
}

AssetBundle* FindOpen(const std::string& path) {
    const std::string want = Canonical(path);
    for (AssetBundle* b : AssetBundle::GetAllLoadedAssetBundles())
        if (!b->path().empty() && b->canonicalPath() == want) return b;
    return nullptr;
}

}  // namespace

AssetBundle* BundleCache::OpenOrGet(const std::string& path) {
    if (AssetBundle* b = FindOpen(path)) return b;
    return AssetBundle::LoadFromFile(path);
}

bool BundleCache::Close(const std::string& path) {
    AssetBundle* b = FindOpen(path);
    if (!b) return false;
    b->Unload(true);
    return true;
}

void BundleCache::CloseAll() {
    for (AssetBundle* b : AssetBundle::GetAllLoadedAssetBundles())
        if (!b->path().empty()) b->Unload(true);
}

}  // namespace engine

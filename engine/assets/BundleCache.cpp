/*
 * Finds, opens and closes bundle files by path, holding no state: each call asks AssetBundle what
 * is loaded, so closing a file closes it for every caller.
 */
#include "engine/assets/BundleCache.h"

namespace engine {

AssetBundle* BundleCache::OpenOrGet(const std::string& path) {
    if (AssetBundle* b = AssetBundle::FindLoadedFile(path)) return b;
    return AssetBundle::LoadFromFile(path);
}

bool BundleCache::Close(const std::string& path) {
    AssetBundle* b = AssetBundle::FindLoadedFile(path);
    if (!b) return false;
    b->Unload(true);
    return true;
}

void BundleCache::CloseAll() {
    for (AssetBundle* b : AssetBundle::GetAllLoadedAssetBundles())
        if (!b->path().empty()) b->Unload(true);
}

}  // namespace engine

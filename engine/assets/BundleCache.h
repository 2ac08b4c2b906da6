#pragma once
// The shared way into bundle files for everyone who reads from them (the script host today): a
// file is opened once and every caller gets that same AssetBundle until somebody closes it. It
// keeps no list of its own; the open bundles are the player's loose AssetBundle objects, so a
// bundle unloaded by other means is simply opened again on the next request.
#include <string>

#include "engine/assets/AssetBundle.h"

namespace engine {

class BundleCache {
public:
    // The open bundle of that file (whoever opened it), else the file opened now; null, with
    // the logged reason, when it cannot be opened.
    static AssetBundle* OpenOrGet(const std::string& path);
    // Unloads the bundle of that file together with the assets loaded from it; false when it is
    // not open.
    static bool Close(const std::string& path);
    // Unloads every bundle opened from a file, with its assets (bundles from memory stay).
    static void CloseAll();
};

}  // namespace engine

#pragma once
// Asset bundles and their manifest from a folder and a small JSON description.
//
// SRC/bundles.json:
//   { "bundles": [
//       { "name": "ui/common.unity3d",
//         "assets": ["atlas/coin.png", {"file": "atlas/bg.jpg", "type": "Texture2D"}] },
//       { "name": "prefab/ui_lobby.unity3d",
//         "assets": ["prefab/ui/lobby/mainpanel.json"],
//         "dependencies": ["ui/common.unity3d"] } ] }
//
// A bundle name is a lower-case relative path ("ui/common.unity3d"; "dlc/..." for downloaded
// content); an asset is a file below SRC, given as its path or as {"file", "type", "name"}.
// Its type defaults by extension: .png .jpg .jpeg -> Sprite (loads as Texture2D too),
// .json .prefab -> ObjectTemplate, .ttf .otf -> Font, anything else -> TextAsset; its name in
// the bundle defaults to "assets/" + the file's path in lower case (loads find it by that path,
// by its file name, or by its file name without the extension). "dependencies" lists the bundles
// it needs directly; each must be described too. An asset {"atlas": FILE, "sprites": [{"name",
// "rect": [x, y, w, h], "border"?, "pivot"?, "pixelsPerUnit"?}]} stores the image once and a
// record per sprite (engine/assets/AtlasSprite.h; docs/formats.md).
//
// Writes OUT/<name> for every bundle and OUT/StreamingAssets, the root bundle whose asset
// "AssetBundleManifest" names every bundle with its MD5 and its direct dependencies.
#include <string>
#include <vector>

namespace tessera_pack {

struct BundleReport {
    std::string name;
    std::size_t assets = 0;
};

// Throws PackError for a missing or malformed description, a file outside SRC, a bad or
// duplicate name, an unknown dependency or a bad atlas entry; nothing is written then.
std::vector<BundleReport> PackBundles(const std::string& src, const std::string& out);

}  // namespace tessera_pack

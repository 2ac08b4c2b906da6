#pragma once
// The game's built-in resources: a folder of the project ("Resources") or of the package
// ("resources"), whose root the host sets. Paths are relative to the root, use "/" and name a
// file without the extension that its type implies:
//   - a typed load tries path + each extension of the type, in order, then the path as it is:
//       TextAsset: .bytes .txt .json .xml .csv .yaml
//       Texture2D, Sprite: .png .jpg .jpeg
//     so "lua/Main.lua" finds "lua/Main.lua.bytes", "lua/Main.lua.txt", ... or "lua/Main.lua";
//   - an untyped load ("Object") tries the extensions of every type, in the order the types were
//     registered, and loads the file as the type whose extension matched (the path as it is:
//     as a TextAsset);
//   - when no file matches exactly, each path segment is matched without case, as on the phone.
// Absolute paths, "..", "\\" and empty segments are refused: a path cannot leave the root.
// Loading the same path as the same type returns the same object while it is alive.
//
// A service of the player's context: the host installs the root with the player (Install); a
// root set through SetRoot before the player exists is inherited by it. The static members are
// the face and resolve through the running player's context.
//
// Threads: main thread only (loads make loose objects; unloads run as asset jobs).
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/assets/AssetLoaders.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/Object.h"

namespace engine {

class EngineContext;

class Resources {
public:
    static void Install(EngineContext& context, const std::string& dir);
    static void SetRoot(const std::string& dir);
    static const std::string& root();

    static Object* Load(const std::string& path, const std::string& typeName = "Object");
    template <class T>
    static T* Load(const std::string& path) {
        return dynamic_cast<T*>(Load(path, AssetTypeName<T>::value));
    }
    // File extensions (with the dot) of a type, tried in order; replaces earlier ones.
    static void RegisterExtensions(const std::string& typeName, std::vector<std::string> exts);

    // Destroys an asset loaded from resources (its sprite texture too).
    static void UnloadAsset(Object* asset);

    // Who still uses which asset is known to the scene code only: it installs a scanner that
    // adds the ids of every asset it references (and of those flagged to be kept). Without a
    // scanner every asset counts as used and the pass destroys nothing.
    using ReferenceScanner = std::function<void(std::unordered_set<ObjectId>&)>;
    static void SetReferenceScanner(ReferenceScanner scanner);
    // Destroys, at the next AssetSystem::Pump, the assets loaded from resources or from asset
    // bundles that the scanner does not report and that do not carry the hide flag
    // DontUnloadUnusedAsset (32); completes then.
    static std::shared_ptr<AsyncOperation> UnloadUnusedAssets();

    // Forgets the root, the cache and the scanner (a new player starts clean).
    static void Reset();
};

}  // namespace engine

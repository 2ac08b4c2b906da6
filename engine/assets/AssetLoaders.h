#pragma once
// The registry of asset loaders by type name, shared by asset bundles and the built-in
// resources folder. Built in: "TextAsset", "Texture2D", "Sprite", "AssetBundleManifest". Other
// kinds (object templates, fonts ...) are added by their owners at start-up.
//
// A loader gets the asset's name (file name without extension) and its bytes and returns a new
// object that it has put in the loose store (Object::Own), or null when the bytes do not make
// such an object (it logs why).
//
// The table is a service of the player's context (the static members resolve through the running
// player's context); loaders registered before the player exists are inherited by it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

using AssetLoader =
    std::function<Object*(const std::string& name, std::vector<std::uint8_t> bytes)>;

class AssetLoaders {
public:
    // Replaces the loader of that type when there is one.
    static void Register(const std::string& typeName, AssetLoader loader);
    static bool Has(const std::string& typeName);
    // Runs the loader of the type; a type without one loads as a TextAsset holding the bytes.
    static Object* Load(const std::string& typeName, const std::string& name,
                        std::vector<std::uint8_t> bytes);
    // Whether an asset stored as `stored` can be handed out as `requested` ("Object" and ""
    // accept anything; a Texture2D image also loads as a Sprite and the other way round).
    static bool Compatible(const std::string& stored, const std::string& requested);
    // The type to run for a stored/requested pair that is Compatible.
    static std::string Effective(const std::string& stored, const std::string& requested);
};

// Name of an asset type as the registry knows it; specialise for types without kTypeName.
template <class T>
struct AssetTypeName {
    static constexpr const char* value = T::kTypeName;
};

}  // namespace engine

/*
 * Turns raw asset bytes into engine objects by type name, and decides which stored type may be
 * served as which requested one. Methods that need the loader table fetch it from the current
 * EngineContext at each call, so registrations and loads act on whichever context is current. For
 * a stored/requested pair, Compatible comes first, then Effective picks the type name that Load is
 * to run.
 */
#include "engine/assets/AssetLoaders.h"

#include <map>
#include <memory>
#include <mutex>

#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Sprite.h"

namespace engine {

namespace {

// The texture stays in the unique_ptr until its bytes have decoded, so a failed decode frees it;
// only a usable texture reaches the loose store.
Texture2D* LoadTexture(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    auto tex = std::make_unique<Texture2D>(2, 2, TextureFormat::RGBA32, false);
    tex->set_name(name);
    if (!ImageConversion::LoadImage(*tex, bytes)) {
        Debug::LogError("Texture '" + name + "' is not a PNG or JPEG image");
        return nullptr;
    }
    return Object::Own(std::move(tex));
}

std::map<std::string, AssetLoader> BuiltinLoaders() {
    std::map<std::string, AssetLoader> b;
    {
        b["TextAsset"] = [](const std::string& name, std::vector<std::uint8_t> bytes) -> Object* {
            return Object::Own(std::make_unique<TextAsset>(name, std::move(bytes)));
        };
        b["Texture2D"] = [](const std::string& name, std::vector<std::uint8_t> bytes) -> Object* {
            return LoadTexture(name, bytes);
        };
        // A sprite asset is an image shown whole, pivot in the centre; its texture is loaded
        // with it.
        b["Sprite"] = [](const std::string& name, std::vector<std::uint8_t> bytes) -> Object* {
            Texture2D* tex = LoadTexture(name, bytes);
            if (!tex) return nullptr;
            Sprite* s = Sprite::Create(tex);
            if (s) s->set_name(name);
            return s;
        };
        b["AssetBundleManifest"] = [](const std::string& name,
                                      std::vector<std::uint8_t> bytes) -> Object* {
            auto m = AssetBundleManifest::FromJson(bytes);
            // FromJson has already logged the reason, so nothing is added here.
            if (!m) return nullptr;
            m->set_name(name);
            return Object::Own(std::move(m));
        };
    }
    return b;
}

// The running player's table: the built-in loaders plus what was registered, in the player's
// context or before it existed (start-up registrations are inherited).
struct Table : EngineContext::Service {
    std::map<std::string, AssetLoader> loaders = BuiltinLoaders();
    // Inheriting copies the whole map; a loader registered later in one context does not show up
    // in the other.
    std::unique_ptr<Service> Inherit() const override { return std::make_unique<Table>(*this); }
};

std::map<std::string, AssetLoader>& loaders() {
    return EngineContext::Current().Get<Table>().loaders;
}

}  // namespace

void AssetLoaders::Register(const std::string& typeName, AssetLoader loader) {
    loaders()[typeName] = std::move(loader);
}

bool AssetLoaders::Has(const std::string& typeName) {
    return loaders().count(typeName) != 0;
}

Object* AssetLoaders::Load(const std::string& typeName, const std::string& name,
                           std::vector<std::uint8_t> bytes) {
    auto it = loaders().find(typeName);
    // The fallback can be dereferenced without a check because BuiltinLoaders puts "TextAsset" in
    // every table and Register only adds or replaces entries.
    if (it == loaders().end()) it = loaders().find("TextAsset");
    Object* o = it->second(name, std::move(bytes));
    // A name the loader has set itself is kept; only an empty one is filled in.
    if (o && o->name().empty()) o->set_name(name);
    return o;
}

bool AssetLoaders::Compatible(const std::string& stored, const std::string& requested) {
    if (requested.empty() || requested == "Object" || requested == stored) return true;
    // A sprite cut from an atlas is nothing else.
    if (stored == "AtlasSprite") return requested == "Sprite";
    if ((stored == "Texture2D" && requested == "Sprite") ||
        (stored == "Sprite" && requested == "Texture2D"))
        return true;
    // Raw data of a type nobody registered is readable as text asset.
    return requested == "TextAsset" && !Has(stored);
}

std::string AssetLoaders::Effective(const std::string& stored, const std::string& requested) {
    // A stored "Texture2D" requested as "Sprite" runs the "Sprite" loader on the same image bytes.
    // An "AtlasSprite" keeps its stored type even then, because its bytes are a JSON record and
    // not an image.
    if (requested.empty() || requested == "Object" || stored == "AtlasSprite") return stored;
    return requested;
}

}  // namespace engine

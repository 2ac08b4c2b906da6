/*
 * Turns a script name into the script's bytes. ReadFile picks one source: the search paths in the
 * editor, else built-in resources in debug mode, else a script bundle, else ".bytes" files;
 * SearchedPlaces repeats the same choice for error text, so the two must change together. The map
 * m_bundles holds file paths, not bundle pointers: GetLuaAssetBundle asks for the bundle again on
 * each call, and UnloadAll uses the map to know what to close.
 */
#include "scripting/host/LuaLoader.h"

#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/FrameworkServices.h"
#include "Tessera/foundation/ScriptBundles.h"
#include "Tessera/foundation/Util.h"
#include "engine/assets/BundleCache.h"
#include "engine/assets/Resources.h"
#include "engine/assets/TextAsset.h"
#include "engine/platform/Application.h"

namespace Tessera {

namespace {
// The size test comes first because size() - 4 would wrap around for shorter names and make
// compare throw. "Main" becomes "Main.lua", "Main.lua" stays; the match is case-sensitive.
std::string WithLuaSuffix(std::string name) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".lua") != 0) name += ".lua";
    return name;
}
// Where a script bundle's file lies: Util.AssetsPath/lua/<bundle>.unity3d.
std::string BundlePath(const std::string& bundleName) {
    return PathJoin(PathJoin(Util::AssetsPath(), "lua"), bundleName + AppConst::ExtName);
}
}  // namespace

std::pair<std::string, std::string> LuaLoader::BundleAndAsset(const std::string& name) {
    return ScriptBundleAndAsset(name);
}

std::optional<std::string> LuaLoader::ReadFile(const std::string& name) {
    if (AppConst::IsEditorPlatform()) return FileReader::ReadFile(name);
    if (AppConst::DebugMode || m_bundleMode) {
        std::string file = WithLuaSuffix(name);
        if (AppConst::DebugMode) {
            auto* text = engine::Resources::Load<engine::TextAsset>("lua/" + file);
            if (!text) return std::nullopt;
            std::string bytes = text->text();
            engine::Resources::UnloadAsset(text);
            return bytes;
        }
        // The suffixed name is needed here: "Update/UpdateApp" arrives as "Update/UpdateApp.lua"
        // and gives bundle "lua_update" with asset "UpdateApp.lua.bytes".
        auto [bundleName, assetName] = BundleAndAsset(file);
        engine::AssetBundle* bundle = GetLuaAssetBundle(bundleName);
        if (!bundle) return std::nullopt;
        auto* text = bundle->LoadAsset<engine::TextAsset>(assetName);
        if (!text) return std::nullopt;
        std::string bytes = text->text();
        engine::Object::DestroyImmediate(text);  // the script's bytes are all we keep
        return bytes;
    }
    // A reader without bundles outside the editor: the search paths, files ending in ".bytes".
    for (const std::string& candidate : Candidates(name)) {
        // Candidates gets the name as the caller gave it, without WithLuaSuffix.
        std::string path = candidate + AppConst::TextAssetExtName;
        if (Util::FileExists(path)) return Util::GetFileText(path);
    }
    return std::nullopt;
}

std::string LuaLoader::SearchedPlaces(const std::string& name) const {
    if (AppConst::IsEditorPlatform()) return FileReader::SearchedPlaces(name);
    std::string file = WithLuaSuffix(name);
    if (AppConst::DebugMode) return "\n\tno resource 'lua/" + file + "'";
    if (m_bundleMode) {
        auto [bundleName, assetName] = BundleAndAsset(file);
        return "\n\tno asset '" + assetName + "' in bundle '" + BundlePath(bundleName) + "'";
    }
    std::string out;
    for (const std::string& c : Candidates(name))
        out += "\n\tno file '" + c + AppConst::TextAssetExtName + "'";
    return out;
}

namespace {
// Opening and closing through the framework must use this same key, which is relative, unlike the
// full path the engine's cache takes.
std::string BundleKey(const std::string& bundleName) {
    return "lua/" + bundleName + AppConst::ExtName;
}
engine::AssetBundle* OpenBundle(const std::string& bundleName, const std::string& path) {
    // With a framework its answer is final: a null from it does not fall back to the engine's
    // cache.
    if (FrameworkServices* framework = FrameworkServices::Current())
        return framework->OpenBundle(BundleKey(bundleName), path);
    return engine::BundleCache::OpenOrGet(path);
}
}  // namespace

engine::AssetBundle* LuaLoader::GetLuaAssetBundle(const std::string& bundleName) {
    if (auto it = m_bundles.find(bundleName); it != m_bundles.end()) {
        if (Util::FileExists(it->second))
            if (engine::AssetBundle* b = OpenBundle(bundleName, it->second)) return b;
        m_bundles.erase(it);  // gone: look where the assets are now
    }
    std::string path = BundlePath(bundleName);
    if (!Util::FileExists(path)) return nullptr;
    engine::AssetBundle* bundle = OpenBundle(bundleName, path);
    // Recorded only on success, so a failed open is tried afresh next time.
    if (bundle) m_bundles[bundleName] = path;
    return bundle;
}

void LuaLoader::UnloadAll() {
    for (auto& [name, path] : m_bundles) {
        FrameworkServices* framework = FrameworkServices::Current();
        // Without a framework, or when it reports false for the key, the bundle is closed by path
        // in the engine's cache.
        if (framework && framework->CloseBundle(BundleKey(name))) continue;
        engine::BundleCache::Close(path);
    }
    m_bundles.clear();
}

}  // namespace Tessera

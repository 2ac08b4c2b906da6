#pragma once
// The client's script file reader. In the editor scripts come from the search paths; on a
// device from the built-in resources (debug mode) or from script bundles, asked of the framework
// context (FrameworkServices::OpenBundle: its bundle manager; without a framework the engine's
// bundle cache) on demand and closed again by UnloadLuaBundles.
#include <functional>
#include <map>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "scripting/runtime/FileReader.h"

namespace Tessera {

class LuaLoader : public luart::FileReader {
public:
    explicit LuaLoader(bool bundleMode = true) : m_bundleMode(bundleMode) {}
    bool bundleMode() const { return m_bundleMode; }

    std::optional<std::string> ReadFile(const std::string& name) override;
    std::string SearchedPlaces(const std::string& name) const override;

    // The open script bundle of that name: the file it was first found in (still open, or
    // reopened when something else closed it), else Util.AssetsPath/lua; null (and nothing
    // remembered) when its file is missing or cannot be opened.
    engine::AssetBundle* GetLuaAssetBundle(const std::string& bundleName);
    // Has the cache close every script bundle this reader used, with the assets loaded from it.
    void UnloadAll();
    std::size_t openBundles() const { return m_bundles.size(); }

    // "Main.lua" -> ("lua", "Main.lua.bytes"); "Update/UpdateApp.lua" -> ("lua_update",
    // "UpdateApp.lua.bytes"). The name must already end in ".lua".
    static std::pair<std::string, std::string> BundleAndAsset(const std::string& name);

private:
    bool m_bundleMode;
    std::map<std::string, std::string> m_bundles;  // script bundle name -> its file
};

}  // namespace Tessera

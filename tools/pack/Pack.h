#pragma once
// Building content: script bundles from a Lua source tree, and installation packages from a
// project folder.
#include <stdexcept>
#include <string>
#include <vector>

namespace tessera_pack {

class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The script bundle of a script path relative to the source root ("ui/main/Lobby.lua" ->
// "lua_ui_main") and its asset name ("Lobby.lua.bytes").
std::string ScriptBundleName(const std::string& relativePath);
std::string ScriptAssetName(const std::string& relativePath);

// Writes OUT/<bundle>.unity3d for every folder of SRC holding .lua files; returns the bundle
// file names written.
std::vector<std::string> PackLua(const std::string& src, const std::string& out);

// Builds an installation package (a zip) from a project folder:
//   app.json        identifier, version, build scenes (from project.json)
//   settings.json   the game's settings
//   scenes/         the build scenes
//   resources/      built-in resources (Resources/), plus the scripts under resources/lua/
//   assets/         the streaming assets (StreamingAssets/), plus the script bundles in assets/lua/
// With `streamingArchive`, the streaming assets and the script bundles go into one archive
// instead, assets/streamingassets.zip, which the client extracts on its first start.
void PackPackage(const std::string& project, const std::string& outZip,
                 const std::string& version = "", bool streamingArchive = false);

}  // namespace tessera_pack

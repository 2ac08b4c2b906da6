#pragma once
// The naming rule of script bundles, shared by the script host (which reads them) and the packer
// (which writes them): a script's folder picks its bundle, its file name the asset inside.
#include <string>
#include <utility>

namespace Tessera {

// "Main.lua" -> ("lua", "Main.lua.bytes"); "Update/UpdateApp.lua" -> ("lua_update",
// "UpdateApp.lua.bytes"). The name must already end in ".lua".
std::pair<std::string, std::string> ScriptBundleAndAsset(const std::string& name);

}  // namespace Tessera

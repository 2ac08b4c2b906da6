/*
 * Maps a script name to its bundle and asset by splitting at the last slash, without touching the
 * disk.
 */
#include "Tessera/foundation/ScriptBundles.h"

#include <algorithm>

#include "Tessera/foundation/AppConst.h"
#include "base/Text.h"

namespace Tessera {

std::pair<std::string, std::string> ScriptBundleAndAsset(const std::string& name) {
    std::size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        // No folder (a "/" only as the first character does not count).
        std::string file = slash == 0 ? name.substr(1) : name;
        return {"lua", file + AppConst::TextAssetExtName};
    }
    std::string folder = name.substr(0, slash);
    folder = base::AsciiLower(folder);
    // Nested folders flatten into one bundle name: "UI/Shop/Main.lua" gives "lua_ui_shop", while
    // the asset keeps its letter case.
    std::replace(folder.begin(), folder.end(), '/', '_');
    return {"lua_" + folder, name.substr(slash + 1) + AppConst::TextAssetExtName};
}

}  // namespace Tessera

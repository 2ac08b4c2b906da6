#pragma once
// The small text rules of bundle and asset names, shared by the managers.
#include <string>

namespace Tessera::assets {

// "ui/main/Lobby" -> "ui_main_Lobby": a path folded into one bundle-name component.
inline std::string Slashes(std::string s) {
    for (char& c : s)
        if (c == '/') c = '_';
    return s;
}

}  // namespace Tessera::assets

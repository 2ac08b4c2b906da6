#pragma once
// The small text rules of bundle and asset names, shared by the managers.
#include <string>

namespace Tessera::assets {

// ASCII lower case: bundle names are lower-case paths whatever the script wrote.
inline std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return s;
}

// "ui/main/Lobby" -> "ui_main_Lobby": a path folded into one bundle-name component.
inline std::string Slashes(std::string s) {
    for (char& c : s)
        if (c == '/') c = '_';
    return s;
}

}  // namespace Tessera::assets

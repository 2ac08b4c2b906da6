#pragma once
#include <functional>
#include <string>

#include "Tessera/assets/Font.h"

namespace Tessera {

class FontManager {
public:
    // The asset `fontName` of the bundle named `fontName`; the callback gets it (null when it
    // is not a font or is missing), or is not called when the bundle does not load.
    static void LoadFont(const std::string& fontName, std::function<void(Font*)> callbackAction);

private:
    FontManager() = default;
};

// Plain classes without fields or operations, kept for the names.
class EffectManager {};
class AnimatorManager {};

}  // namespace Tessera

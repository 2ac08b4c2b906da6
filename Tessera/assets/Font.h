#pragma once
// A font asset ("Font", from .ttf/.otf files in bundles and resources) is the engine's font, so
// that what the font manager hands out is what a Text draws with.
#include "engine/ui/UI.h"

namespace Tessera {

using Font = engine::Font;

}  // namespace Tessera

#pragma once
// The layout surface: layout groups, layout elements, fitters, layout utility and rebuilder
// (Engine.UI), SortLayer (global), PanelManager and the layout adaptation widgets (Tessera).
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindEngineLayout(luart::State& state);

}  // namespace Tessera::bind

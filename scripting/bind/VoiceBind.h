#pragma once
// The voice chat manager's binding.
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindVoice(luart::State& state);  // GMEManager

}  // namespace Tessera::bind

#pragma once
// SoundManager's and SoundTrigger's registration.
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindSound(luart::State& state);

}  // namespace Tessera::bind

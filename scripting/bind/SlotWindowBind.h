#pragma once
// The slot window components' registration (SlotWindowAnimator, SlotWindowSpine).
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindSlotWindows(luart::State& state);

}  // namespace Tessera::bind

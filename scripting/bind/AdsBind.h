#pragma once
// GoogleAdMobManager's registration.
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindAds(luart::State& state);

}  // namespace Tessera::bind

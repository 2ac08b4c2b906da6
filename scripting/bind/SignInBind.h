#pragma once
// GoogleLoginManager's and SIWALoginManager's registration.
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindSignIn(luart::State& state);

}  // namespace Tessera::bind

#pragma once
// The bars' registration (LoadBar, ProgressBar, ProgressThumb): outside the binding list, bound
// so that scripts reach them through GetComponent.
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindBars(luart::State& state);

}  // namespace Tessera::bind

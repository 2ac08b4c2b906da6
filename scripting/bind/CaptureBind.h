#pragma once
// The capture and effect widgets' registration: CameraCapture, the scratch card, and the
// effects (ColorGradient, MaterialModify, ScreenshotHandler) for scripts that tune them.
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

void BindCapture(luart::State& state);

}  // namespace Tessera::bind

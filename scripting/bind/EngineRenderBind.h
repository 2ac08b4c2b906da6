#pragma once
// The drawing members of the UI classes (added to their classes where those are bound) and the
// drawing-only classes: fonts, shadows and outlines, masks, screen capture.
#include "engine/ui/UI.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

void AddCanvasDrawingMembers(luart::ClassBuilder<engine::Canvas>& c);
void AddCanvasScalerMembers(luart::ClassBuilder<engine::CanvasScaler>& c);
void AddImageDrawingMembers(luart::ClassBuilder<engine::Image>& c);
void AddTextDrawingMembers(luart::ClassBuilder<engine::Text>& c);
void BindEngineRender(luart::State& state);

}  // namespace Tessera::bind

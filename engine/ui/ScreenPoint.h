#pragma once
// Screen points (origin lower left, y up) to points of a laid-out UI element's rectangle, in
// its local units with the pivot at the origin, as the renderer lays the element out.
//
// Threads: main thread only.
#include "engine/math/Math.h"

namespace engine {

class Camera;
class RectTransform;

// False (and `localPoint` untouched) when the element is not on a canvas, has no extent or its
// transform holds no finite numbers. Screen-space canvases are drawn straight to the screen
// here, so `camera` only stands for the call's form and may be null.
bool ScreenPointToLocalPointInRectangle(RectTransform* rect, Vector2 screenPoint, Camera* camera,
                                        Vector2& localPoint);

}  // namespace engine

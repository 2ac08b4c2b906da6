/*
 * Declares static helpers that take the transform as their first argument and keep no state, so
 * they can be called in any order. The members for active state, position and rotation ignore a
 * null transform, and their getters then return zero. The UI members treat null like a plain
 * transform, so they log as well.
 */
#pragma once
// One-line conveniences over transforms that scripts use to move, place and rotate objects one
// coordinate at a time (bound as methods of Transform). The UI members act on a RectTransform;
// on a plain transform they log "transform is not RectTransform", change nothing, read 0.
#include <string>

#include "engine/core/Transform.h"
#include "engine/math/Math.h"

namespace Tessera {

class UnityExtension {
public:
    // Switches the whole game object that owns the transform, not the transform alone.
    static void SetActive(engine::Transform* trans, bool isActive);

    // Local members work relative to the parent; the axes not named keep their values.
    static void SetLocalPositionX(engine::Transform* trans, float value);
    static void SetLocalPositionY(engine::Transform* trans, float value);
    static void SetLocalPositionZ(engine::Transform* trans, float value);
    static float GetLocalPositionX(engine::Transform* trans);
    static float GetLocalPositionY(engine::Transform* trans);
    static float GetLocalPositionZ(engine::Transform* trans);
    // `value` is a difference, not a target, so repeating the call moves the object again.
    static void AddLocalPositionX(engine::Transform* trans, float value);
    static void AddLocalPositionY(engine::Transform* trans, float value);
    static void AddLocalPositionZ(engine::Transform* trans, float value);
    static void SetLocalPosition(engine::Transform* trans, float x, float y, float z);
    static void SetLocalPositionXY(engine::Transform* trans, float x, float y);

    // These read the world position, parents included. For an object without a parent, SetPosition
    // and SetLocalPosition come to the same result.
    static engine::Vector3 GetPosition(engine::Transform* trans);
    static float GetPositionX(engine::Transform* trans);
    static float GetPositionY(engine::Transform* trans);
    static float GetPositionZ(engine::Transform* trans);
    // World space: the local position is what is left after the parents' positions.
    static void SetPosition(engine::Transform* trans, float pos_x, float pos_y, float pos_z);
    // `val` is a world coordinate, though the result is stored as a local one: under a parent at y
    // = 5, SetPositionY with 8 leaves local y at 3.
    static void SetPositionX(engine::Transform* trans, float val);
    static void SetPositionY(engine::Transform* trans, float val);
    static void SetPositionZ(engine::Transform* trans, float val);

    static void SetAnchoredPositionX(engine::Transform* trans, float value);
    static void SetAnchoredPositionY(engine::Transform* trans, float value);
    static float GetAnchoredPositionX(engine::Transform* trans);
    static float GetAnchoredPositionY(engine::Transform* trans);
    // Built from the getter and setter above, so the current value is read first and `value` is
    // added to it.
    static void AddAnchoredPositionX(engine::Transform* trans, float value);
    static void AddAnchoredPositionY(engine::Transform* trans, float value);
    static void SetAnchoredPosition(engine::Transform* trans, float x, float y);

    // The four single setters each change one number of one corner; SetAnchors replaces both
    // corners together.
    static void SetAnchorsMinX(engine::Transform* trans, float value);
    static void SetAnchorsMinY(engine::Transform* trans, float value);
    static float GetAnchorsMinX(engine::Transform* trans);
    static float GetAnchorsMinY(engine::Transform* trans);
    static void SetAnchorsMaxX(engine::Transform* trans, float value);
    static void SetAnchorsMaxY(engine::Transform* trans, float value);
    static float GetAnchorsMaxX(engine::Transform* trans);
    static float GetAnchorsMaxY(engine::Transform* trans);
    static void SetAnchors(engine::Transform* trans, float minX, float minY, float maxX,
                           float maxY);

    static void SetPivotX(engine::Transform* trans, float value);
    static void SetPivotY(engine::Transform* trans, float value);
    static float GetPivotX(engine::Transform* trans);
    static float GetPivotY(engine::Transform* trans);
    static void SetPivot(engine::Transform* trans, float x, float y);

    // Angles are derived from the stored rotation at each call. Setting one axis rebuilds the
    // rotation from all three, so use the result of a fresh read, not a remembered angle, for the
    // other axes.
    static float GetLocalEulerRotationX(engine::Transform* trans);
    static float GetLocalEulerRotationY(engine::Transform* trans);
    static float GetLocalEulerRotationZ(engine::Transform* trans);
    static void SetLocalEulerRotationX(engine::Transform* trans, float value);
    static void SetLocalEulerRotationY(engine::Transform* trans, float value);
    static void SetLocalEulerRotationZ(engine::Transform* trans, float value);
};

// The text-builder helper of the formatted number display.
class MyExtensionMethods {
public:
    // Empties the caller's string in place, so the same object can be filled again.
    static void Clear(std::string& builder) { builder.clear(); }
};

}  // namespace Tessera

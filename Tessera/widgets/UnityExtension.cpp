/*
 * Reads and writes single coordinates of a transform for callers that hold only a pointer, which
 * may be null. The engine takes positions and rotations whole, so most setters read the current
 * value, replace one part and write the whole back. World positions are turned into local ones
 * through ParentPosition, angles pass through Euler and SetEuler, and the UI members go through
 * Rect, which finds the RectTransform or logs. Nothing is stored here: each call works on the
 * transform alone.
 */
#include "Tessera/widgets/UnityExtension.h"

#include "Tessera/foundation/Log.h"
#include "engine/math/Euler.h"
#include "engine/core/GameObject.h"

namespace Tessera {

namespace {

// A null transform takes the same path as a plain one, since dynamic_cast of null gives null: it
// is logged and null is returned. Callers must test the result.
engine::RectTransform* Rect(engine::Transform* trans) {
    auto* rt = dynamic_cast<engine::RectTransform*>(trans);
    if (!rt) Log::Instance()->LoggingDebug("transform is not RectTransform");
    return rt;
}

// A transform without a parent counts as having its parent at the origin, so its world and local
// positions agree. `trans` itself must not be null; the callers check that first.
engine::Vector3 ParentPosition(engine::Transform* trans) {
    engine::Transform* p = trans->parent();
    return p ? p->position() : engine::Vector3{};
}

engine::Vector3 Euler(engine::Transform* trans) {
    return trans ? engine::EulerAnglesOf(trans->localRotation()) : engine::Vector3{};
}

// Reads the rotation as three angles, lets `change` alter them and builds a new rotation from all
// three. One rotation can be written as more than one set of angles, so the two angles left alone
// may read back differently later although they describe the same rotation.
template <class F>
void SetEuler(engine::Transform* trans, F change) {
    if (!trans) return;
    engine::Vector3 e = engine::EulerAnglesOf(trans->localRotation());
    change(e);
    trans->SetLocalRotation(engine::QuaternionFromEulerAngles(e));
}

}  // namespace

void UnityExtension::SetActive(engine::Transform* trans, bool isActive) {
    if (trans && trans->gameObject()) trans->gameObject()->SetActive(isActive);
}

void UnityExtension::SetLocalPositionX(engine::Transform* t, float v) { if (t) t->SetLocalPosition({v, t->localPosition().y, t->localPosition().z}); }
void UnityExtension::SetLocalPositionY(engine::Transform* t, float v) { if (t) t->SetLocalPosition({t->localPosition().x, v, t->localPosition().z}); }
void UnityExtension::SetLocalPositionZ(engine::Transform* t, float v) { if (t) t->SetLocalPosition({t->localPosition().x, t->localPosition().y, v}); }
float UnityExtension::GetLocalPositionX(engine::Transform* t) { return t ? t->localPosition().x : 0; }
float UnityExtension::GetLocalPositionY(engine::Transform* t) { return t ? t->localPosition().y : 0; }
float UnityExtension::GetLocalPositionZ(engine::Transform* t) { return t ? t->localPosition().z : 0; }
// The Add members start from the current local value, so calls add up: from x = 2, adding 3 twice
// gives 8.
void UnityExtension::AddLocalPositionX(engine::Transform* t, float v) { if (t) t->SetLocalPosition({t->localPosition().x + (v), t->localPosition().y, t->localPosition().z}); }
void UnityExtension::AddLocalPositionY(engine::Transform* t, float v) { if (t) t->SetLocalPosition({t->localPosition().x, t->localPosition().y + (v), t->localPosition().z}); }
void UnityExtension::AddLocalPositionZ(engine::Transform* t, float v) { if (t) t->SetLocalPosition({t->localPosition().x, t->localPosition().y, t->localPosition().z + (v)}); }
void UnityExtension::SetLocalPosition(engine::Transform* t, float x, float y, float z) {
    if (t) t->SetLocalPosition({x, y, z});
}
void UnityExtension::SetLocalPositionXY(engine::Transform* t, float x, float y) {
    if (!t) return;
    // Two writes, one per axis: the second reads back the x just written, so both new values end
    // up in place and z is kept.
    t->SetLocalPosition({x, t->localPosition().y, t->localPosition().z});
    t->SetLocalPosition({t->localPosition().x, y, t->localPosition().z});
}

engine::Vector3 UnityExtension::GetPosition(engine::Transform* t) {
    return t ? t->position() : engine::Vector3{};
}
float UnityExtension::GetPositionX(engine::Transform* t) { return GetPosition(t).x; }
float UnityExtension::GetPositionY(engine::Transform* t) { return GetPosition(t).y; }
float UnityExtension::GetPositionZ(engine::Transform* t) { return GetPosition(t).z; }
void UnityExtension::SetPosition(engine::Transform* t, float x, float y, float z) {
    if (!t) return;
    engine::Vector3 p = ParentPosition(t);
    // The local position is the target less the parent's world position: with the parent at x =
    // 10, a target of x = 12 gives local x = 2.
    t->SetLocalPosition({x - p.x, y - p.y, z - p.z});
}
void UnityExtension::SetPositionX(engine::Transform* t, float v) {
    // Only this axis is converted; the other two keep their local values and are not recomputed
    // from the world position.
    if (t) t->SetLocalPosition({v - ParentPosition(t).x, t->localPosition().y, t->localPosition().z});
}
void UnityExtension::SetPositionY(engine::Transform* t, float v) {
    if (t) t->SetLocalPosition({t->localPosition().x, v - ParentPosition(t).y, t->localPosition().z});
}
void UnityExtension::SetPositionZ(engine::Transform* t, float v) {
    if (t) t->SetLocalPosition({t->localPosition().x, t->localPosition().y, v - ParentPosition(t).z});
}

// Each use defines one setter and one getter for a single coordinate. Axis 0 is x and 1 is y; the
// setter hands the axis to the RectTransform, while the getter reads the whole vector and picks
// the part. The name must match a Set and Get pair declared in the class.
#define TESSERA_RECT_MEMBER(Name, getter, setter, axis)                     \
    void UnityExtension::Set##Name(engine::Transform* t, float v) {        \
        if (auto* r = Rect(t)) r->setter(axis, v);                         \
    }                                                                      \
    float UnityExtension::Get##Name(engine::Transform* t) {                \
        auto* r = Rect(t);                                                 \
        return r ? (axis == 0 ? r->getter().x : r->getter().y) : 0.0f;     \
    }
TESSERA_RECT_MEMBER(AnchoredPositionX, anchoredPosition, SetAnchoredPosition, 0)
TESSERA_RECT_MEMBER(AnchoredPositionY, anchoredPosition, SetAnchoredPosition, 1)
TESSERA_RECT_MEMBER(AnchorsMinX, anchorMin, SetAnchorMin, 0)
TESSERA_RECT_MEMBER(AnchorsMinY, anchorMin, SetAnchorMin, 1)
TESSERA_RECT_MEMBER(AnchorsMaxX, anchorMax, SetAnchorMax, 0)
TESSERA_RECT_MEMBER(AnchorsMaxY, anchorMax, SetAnchorMax, 1)
TESSERA_RECT_MEMBER(PivotX, pivot, SetPivot, 0)
TESSERA_RECT_MEMBER(PivotY, pivot, SetPivot, 1)
#undef TESSERA_RECT_MEMBER

// Read, then write: on a plain transform both halves log, as the scripts' own code would.
void UnityExtension::AddAnchoredPositionX(engine::Transform* t, float v) {
    SetAnchoredPositionX(t, GetAnchoredPositionX(t) + v);
}
void UnityExtension::AddAnchoredPositionY(engine::Transform* t, float v) {
    SetAnchoredPositionY(t, GetAnchoredPositionY(t) + v);
}
void UnityExtension::SetAnchoredPosition(engine::Transform* t, float x, float y) {
    if (auto* r = Rect(t)) r->SetAnchoredPosition({x, y});
}
void UnityExtension::SetAnchors(engine::Transform* t, float minX, float minY, float maxX,
                                float maxY) {
    // Rect is asked once for both corners, so a plain transform logs a single line here, not one
    // per corner.
    if (auto* r = Rect(t)) {
        r->SetAnchorMin({minX, minY});
        r->SetAnchorMax({maxX, maxY});
    }
}
void UnityExtension::SetPivot(engine::Transform* t, float x, float y) {
    if (auto* r = Rect(t)) r->SetPivot({x, y});
}

float UnityExtension::GetLocalEulerRotationX(engine::Transform* t) { return Euler(t).x; }
float UnityExtension::GetLocalEulerRotationY(engine::Transform* t) { return Euler(t).y; }
float UnityExtension::GetLocalEulerRotationZ(engine::Transform* t) { return Euler(t).z; }
void UnityExtension::SetLocalEulerRotationX(engine::Transform* t, float v) {
    // The lambda touches one angle; SetEuler does the null check, the read and the write.
    SetEuler(t, [v](engine::Vector3& e) { e.x = v; });
}
void UnityExtension::SetLocalEulerRotationY(engine::Transform* t, float v) {
    SetEuler(t, [v](engine::Vector3& e) { e.y = v; });
}
void UnityExtension::SetLocalEulerRotationZ(engine::Transform* t, float v) {
    SetEuler(t, [v](engine::Vector3& e) { e.z = v; });
}

}  // namespace Tessera

#pragma once
// Transforms hold the hierarchy; a rectangle transform adds the UI layout fields.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/EngineContext.h"
#include "engine/math/Math.h"

namespace engine {

// A component that wants to hear when its transform's children change (a child attached,
// detached or destroyed) derives from this as well.
class ChildrenChangedListener {
public:
    virtual void OnTransformChildrenChanged() = 0;

protected:
    ~ChildrenChangedListener() = default;
};

// The tops of the hierarchies that hold a layout mark, noted when a mark first reaches them:
// the layout pass clears the marks below them after each update.
class LayoutMarks : public EngineContext::Service {
public:
    std::vector<ObjectId> tops;
    void Shutdown() override { tops.clear(); }
};

class Transform : public Component {
public:
    const char* TypeName() const override { return "Transform"; }

    Transform* parent() const { return m_parent; }
    // Re-parents (nullptr: a root of the object's scene). worldPositionStays is accepted for
    // API shape; positions are kept local.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(m_children.size()); }
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& children() const { return m_children; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
    // Path lookup: "a/b/c" below this transform; nullptr when any step is missing.
    Transform* Find(const std::string& path) const;
    Transform* root() const;
    bool IsChildOf(const Transform* other) const;

    // The placement inputs. Every setter marks the transform changed (MarkLayoutDirty), so the
    // layout pass and the kept boxes only redo what a write touched.
    const Vector3& localPosition() const { return m_localPosition; }
    const Quaternion& localRotation() const { return m_localRotation; }
    const Vector3& localScale() const { return m_localScale; }
    void SetLocalPosition(const Vector3& v) { Set(m_localPosition, v); }
    void SetLocalRotation(const Quaternion& q) { Set(m_localRotation, q); }
    void SetLocalScale(const Vector3& v) { Set(m_localScale, v); }
    // For writers that store a pointer into a field and write it every step (animation curves,
    // tweens): they do not mark; the writer calls MarkLayoutDirty() once per object per step.
    Vector3& localPositionForWriting() { return m_localPosition; }
    Vector3& localScaleForWriting() { return m_localScale; }

    // Marks this transform changed (its box is recomputed when next resolved; its layout root
    // is laid out at the next pass) and its ancestors as holding a change below them.
    void MarkLayoutDirty() {
        if ((m_marks & kMarkSelf) != 0) {
            m_marks |= kMarkBox;
            return;
        }
        m_marks |= kMarkSelf | kMarkBox;
        MarkAncestors();
    }
    // The marks, as the layout pass reads and clears them.
    static constexpr std::uint8_t kMarkBox = 1;    // the kept box is stale
    static constexpr std::uint8_t kMarkSelf = 2;   // a layout input of this object changed
    static constexpr std::uint8_t kMarkBelow = 4;  // ... of an object below it
    std::uint8_t layoutMarks() const { return m_marks; }
    void ClearLayoutMarks(std::uint8_t marks) { m_marks = static_cast<std::uint8_t>(m_marks & ~marks); }

    // World position: local positions added up the hierarchy (scale and rotation of parents are
    // not applied; the headless engine draws nothing).
    Vector3 position() const;

    // Where the UI layout pass keeps this transform's resolved rectangle (its own bookkeeping).
    std::uint32_t layoutSlot = 0xffffffffu;

protected:
    // Writing the value it has marks nothing (the layout pass writes every child it places).
    template <class V>
    void Set(V& field, const V& v) {
        if (std::memcmp(&field, &v, sizeof(V)) == 0) return;
        field = v;
        MarkLayoutDirty();
    }

private:
    friend class GameObject;
    void RemoveChild(Transform* child);
    void NotifyChildrenChanged();
    void MarkAncestors();
    Transform* m_parent = nullptr;
    std::vector<Transform*> m_children;
    Vector3 m_localPosition;
    Quaternion m_localRotation;
    Vector3 m_localScale = Vector3::one();
    std::uint8_t m_marks = kMarkBox;
};

class RectTransform : public Transform {
public:
    const char* TypeName() const override { return "RectTransform"; }
    const Vector2& anchorMin() const { return m_anchorMin; }
    const Vector2& anchorMax() const { return m_anchorMax; }
    const Vector2& anchoredPosition() const { return m_anchoredPosition; }
    const Vector2& sizeDelta() const { return m_sizeDelta; }
    const Vector2& pivot() const { return m_pivot; }
    void SetAnchorMin(const Vector2& v) { Set(m_anchorMin, v); }
    void SetAnchorMax(const Vector2& v) { Set(m_anchorMax, v); }
    void SetAnchoredPosition(const Vector2& v) { Set(m_anchoredPosition, v); }
    void SetSizeDelta(const Vector2& v) { Set(m_sizeDelta, v); }
    void SetPivot(const Vector2& v) { Set(m_pivot, v); }
    // One component (axis 0: x, 1: y).
    void SetAnchorMin(int axis, float v) { SetAxis(m_anchorMin, axis, v); }
    void SetAnchorMax(int axis, float v) { SetAxis(m_anchorMax, axis, v); }
    void SetAnchoredPosition(int axis, float v) { SetAxis(m_anchoredPosition, axis, v); }
    void SetSizeDelta(int axis, float v) { SetAxis(m_sizeDelta, axis, v); }
    void SetPivot(int axis, float v) { SetAxis(m_pivot, axis, v); }
    // See localPositionForWriting.
    Vector2& anchoredPositionForWriting() { return m_anchoredPosition; }
    Vector2& sizeDeltaForWriting() { return m_sizeDelta; }

    Rect rect() const;  // in local space, from size and pivot
    // The four corners in world space: bottom-left, top-left, top-right, bottom-right.
    void GetWorldCorners(Vector3 corners[4]) const;

private:
    void SetAxis(Vector2& field, int axis, float v) {
        float& f = axis == 0 ? field.x : field.y;
        if (std::memcmp(&f, &v, sizeof v) == 0) return;
        f = v;
        MarkLayoutDirty();
    }
    Vector2 m_anchorMin{0.5f, 0.5f};
    Vector2 m_anchorMax{0.5f, 0.5f};
    Vector2 m_anchoredPosition;
    Vector2 m_sizeDelta{100, 100};
    Vector2 m_pivot{0.5f, 0.5f};
};

}  // namespace engine

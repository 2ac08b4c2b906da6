#pragma once
// Transforms hold the hierarchy; a rectangle transform adds the UI layout fields.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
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

    Vector3 localPosition;
    Quaternion localRotation;
    Vector3 localScale = Vector3::one();

    // World position: local positions added up the hierarchy (scale and rotation of parents are
    // not applied; the headless engine draws nothing).
    Vector3 position() const;

    // Where the UI layout pass keeps this transform's resolved rectangle (its own bookkeeping).
    std::uint32_t layoutSlot = 0xffffffffu;

private:
    friend class GameObject;
    void RemoveChild(Transform* child);
    void NotifyChildrenChanged();
    Transform* m_parent = nullptr;
    std::vector<Transform*> m_children;
};

class RectTransform : public Transform {
public:
    const char* TypeName() const override { return "RectTransform"; }
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 anchoredPosition;
    Vector2 sizeDelta{100, 100};
    Vector2 pivot{0.5f, 0.5f};

    Rect rect() const;  // in local space, from size and pivot
    // The four corners in world space: bottom-left, top-left, top-right, bottom-right.
    void GetWorldCorners(Vector3 corners[4]) const;
};

}  // namespace engine

#pragma once
// Puts an object and everything under it into a fixed drawing order: as an overriding canvas
// (UI objects) or by setting the sorting order of every renderer below it (anything else),
// except subtrees that carry a sort layer of their own.
#include "engine/core/Component.h"
#include "engine/core/Transform.h"

class SortLayer : public engine::Behaviour, public engine::ChildrenChangedListener {
public:
    const char* TypeName() const override { return "SortLayer"; }

    int Order() const { return order; }
    // Stores the order and applies it at once.
    void SetOrder(int value);
    bool IsUI() const { return isUI; }
    // Only stores the flag: it takes effect when the order is next applied.
    void SetIsUI(bool value) { isUI = value; }

    void Start() override;
    // A renderer object gets more children: the new ones take the order too.
    void OnTransformChildrenChanged() override;

    int childCount() const { return _childCound; }

    // Authored.
    int order = 0;
    bool isUI = false;

private:
    void Apply();
    void SetRendererSorting(engine::Transform* t, bool isRoot);
    int _childCound = 0;
};

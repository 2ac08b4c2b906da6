/*
 * Writes one integer, the order, to the sorting fields that decide what is drawn on top. Start and
 * SetOrder go through Apply, which also records the child count that OnTransformChildrenChanged
 * compares against to tell an added child from a removed one.
 */
#include "Tessera/assets/SortLayer.h"

#include "engine/core/GameObject.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UI.h"

void SortLayer::SetOrder(int value) {
    order = value;
    Apply();
}

void SortLayer::Start() {
    Apply();
}

void SortLayer::Apply() {
    if (isUI) {
        auto* canvas = gameObject()->GetComponent<engine::Canvas>();
        if (!canvas) canvas = gameObject()->AddComponent<engine::Canvas>();
        canvas->overrideSorting = true;
        canvas->sortingOrder = order;
    } else {
        SetRendererSorting(transform(), true);
    }
    _childCound = transform()->childCount();
}

void SortLayer::SetRendererSorting(engine::Transform* t, bool isRoot) {
    engine::GameObject* go = t->gameObject();
    if (!isRoot && go->GetComponent<SortLayer>()) return;  // keeps its own order
    for (auto* r : go->GetComponents<engine::Renderer>()) r->sortingOrder = order;
    // Walks a copy of the child list, so a change to the list during the recursion cannot
    // invalidate the loop.
    for (engine::Transform* child : std::vector<engine::Transform*>(t->children()))
        SetRendererSorting(child, false);
}

void SortLayer::OnTransformChildrenChanged() {
    if (isUI) return;
    // The count is kept current, so that an effect removed and attached again gets the order
    // when it comes back.
    const int now = transform()->childCount();
    // From 3 children to 2 only the count changes; back at 3, the order is written again.
    if (now > _childCound) SetRendererSorting(transform(), true);
    _childCound = now;
}

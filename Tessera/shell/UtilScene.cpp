/*
 * Helpers that let callers work on scene and UI objects without testing each step first: a missing
 * object, parent or component ends the call quietly, with null where an object is returned. The
 * lookups build on each other, Peer going through the parent to Child and the GameObject forms
 * through the Transform forms.
 */
#include "Tessera/shell/UtilScene.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/UI.h"

namespace Tessera {

engine::GameObject* UtilScene::Child(engine::Transform* go, const std::string& subnode) {
    if (!go) return nullptr;
    engine::Transform* found = go->Find(subnode);
    return found ? found->gameObject() : nullptr;
}

engine::GameObject* UtilScene::Child(engine::GameObject* go, const std::string& subnode) {
    return go ? Child(go->transform(), subnode) : nullptr;
}

// The search starts at the parent, so go itself can be the result; an object without a parent
// gives null.
engine::GameObject* UtilScene::Peer(engine::Transform* go, const std::string& subnode) {
    return go ? Child(go->parent(), subnode) : nullptr;
}

engine::GameObject* UtilScene::Peer(engine::GameObject* go, const std::string& subnode) {
    return go ? Peer(go->transform(), subnode) : nullptr;
}

void UtilScene::ClearChild(engine::Transform* go) {
    if (!go) return;
    // Counting down keeps the indexes still to come valid even if a child leaves the list at once.
    for (int i = go->childCount() - 1; i >= 0; --i)
        engine::Object::Destroy(go->GetChild(i)->gameObject());
}

// Only a canvas added here gets overrideSorting; one already present keeps its own setting and
// just receives the order.
void UtilScene::SetSortOrder(engine::GameObject* go, int order) {
    if (!go) return;
    auto* canvas = go->GetComponent<engine::Canvas>();
    if (!canvas) {
        canvas = go->AddComponent<engine::Canvas>();
        canvas->overrideSorting = true;
    }
    canvas->sortingOrder = order;
}

void UtilScene::MoveSortOrder(engine::GameObject* go) {
    if (!go) return;
    if (auto* canvas = go->GetComponent<engine::Canvas>()) engine::Object::Destroy(canvas, 0.1f);
}

std::array<engine::Vector3, 4>& UtilScene::GetWorldCorners(engine::RectTransform* rt,
                                                           std::array<engine::Vector3, 4>& pos) {
    if (rt) rt->GetWorldCorners(pos.data());
    return pos;
}

void UtilScene::AddDropDownOption(engine::Dropdown* dropdown, const std::string& str) {
    if (dropdown) dropdown->options.push_back({str, {}});
}

void UtilScene::CleanDropDownOptions(engine::Dropdown* dropdown) {
    if (dropdown) dropdown->ClearOptions();
}

void UtilScene::SetDragThreshold(int value) {
    if (engine::EventSystem* es = engine::EventSystem::current()) es->pixelDragThreshold = value;
}

}  // namespace Tessera

#pragma once
// Util's scene and UI members: lookups in the object tree, canvases of their own, world corners,
// drop-down options and the event system's drag threshold. Scripts see them under the same name
// as the rest of Util (Tessera.Util); they live here, above the foundation, because they know
// the engine's UI. Main thread only; null in, null out.
#include <array>
#include <string>

#include "engine/math/Math.h"

namespace engine {
class Dropdown;
class GameObject;
class RectTransform;
class Transform;
}  // namespace engine

namespace Tessera {

class UtilScene {
public:
    UtilScene() = delete;

    // The object found under `go` by the engine's path lookup ("/"-separated), or null.
    static engine::GameObject* Child(engine::GameObject* go, const std::string& subnode);
    static engine::GameObject* Child(engine::Transform* go, const std::string& subnode);
    // The same lookup from `go`'s parent.
    static engine::GameObject* Peer(engine::GameObject* go, const std::string& subnode);
    static engine::GameObject* Peer(engine::Transform* go, const std::string& subnode);
    // Destroys every child, from the last to the first (at the end of the frame).
    static void ClearChild(engine::Transform* go);
    // Gives `go` a canvas of its own (a new one sorts on its own) with the sorting order.
    static void SetSortOrder(engine::GameObject* go, int order);
    // Removes `go`'s canvas 0.1 seconds (game time) later.
    static void MoveSortOrder(engine::GameObject* go);
    // Fills `pos` with the world-space corners of `rt` (unless it is null); returns `pos`.
    static std::array<engine::Vector3, 4>& GetWorldCorners(engine::RectTransform* rt,
                                                           std::array<engine::Vector3, 4>& pos);
    static void AddDropDownOption(engine::Dropdown* dropdown, const std::string& str);
    static void CleanDropDownOptions(engine::Dropdown* dropdown);
    // The current event system's drag threshold in pixels; nothing without one.
    static void SetDragThreshold(int value);
};

}  // namespace Tessera

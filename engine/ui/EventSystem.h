#pragma once
// The UI event system: one is current per player (its context's). In the frame's input step
// (right after the input service made the frame's state) the current one turns the frame's
// pointers and keys into UI events:
//
//   selected object: update-selected, then (unless that used the event) move (arrow keys; tab
//   and shift+tab step through the selectables), then submit (return) or cancel (escape);
//   pointers: touches when any finger is down (one pointer per finger id), else the mouse
//   (left, right, middle buttons: pointer ids -1, -2, -3), each: press (down, select, potential
//   drag), release (up, click or drop, end drag, exit), enter / exit, begin drag past the drag
//   threshold, drag; then the mouse wheel (scroll).
//
// An event goes to the components of its target object that implement its handler interface
// (EventData.h); down, scroll, drop, submit and the others that bubble go to the nearest object
// at or above the target that handles them. Handlers may destroy or hide anything, their own
// control included: every object is held by a weak handle and looked up again after each call.
//
// A frame with no pointer change (no touch, no mouse move, button or wheel) does no raycast.
//
// Threads: main thread only.
#include <exception>
#include <functional>
#include <map>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/EventData.h"

namespace engine {

class Player;

class EventSystem : public Behaviour {
public:
    const char* TypeName() const override { return "EventSystem"; }
    static EventSystem* current();
    static void set_current(EventSystem* system);

    int pixelDragThreshold = 10;
    bool sendNavigationEvents = true;
    Ref<GameObject> m_firstSelected;
    GameObject* firstSelectedGameObject() const { return m_firstSelected.get(); }
    void set_firstSelectedGameObject(GameObject* go) { m_firstSelected = Ref<GameObject>(go); }

    GameObject* currentSelectedGameObject() const { return m_selected.get(); }
    // Deselects the old object and selects the new one (null: none). Selecting from inside a
    // select or deselect handler is refused (one error).
    void SetSelectedGameObject(GameObject* go);
    bool alreadySelecting() const { return m_selecting; }
    // A pointer (a finger id or -1 the mouse) is over a raycast target.
    bool IsPointerOverGameObject(int pointerId = -1) const;
    // The objects under a screen point, topmost first.
    void RaycastAll(const PointerEventData& eventData, std::vector<GameObject*>& out);

    // The frame's input step.
    void Process();

    void OnEnable() override;
    void OnDisable() override;

private:
    PointerEventData& Pointer(int id);
    GameObject* RaycastAt(Vector2 p);
    void ProcessTouches();
    void ProcessMouse();
    void ProcessPress(PointerEventData& ev, bool pressed, bool released, bool touch);
    void ProcessMove(PointerEventData& ev);
    void ProcessDrag(PointerEventData& ev);
    void EnterExit(PointerEventData& ev, GameObject* newEnter);
    void DeselectIfSelectionChanged(GameObject* over);
    bool SendUpdateSelected();
    bool SendMove();
    void SendSubmit();

    std::map<int, PointerEventData> m_pointers;
    Ref<GameObject> m_selected;
    bool m_selecting = false;
    Vector2 m_lastMouse;
    bool m_mouseSeen = false;
};

// Sending one event to one object or up its parents.
namespace ExecuteEvents {

void LogHandlerException(const std::exception& e);

// The components of `go` implementing H that take events (enabled behaviours), as handles.
void HandlersOf(GameObject* go, const std::function<bool(Component*)>& isHandler,
                std::vector<Ref<Component>>& out);

// Calls `fn` on every handler of `go`; true when there was one. A handler that throws is
// logged and the others still run.
template <class H, class Data>
bool Execute(GameObject* go, Data& data, void (H::*fn)(Data&)) {
    if (!go || go->IsDestroyPending()) return false;
    std::vector<Ref<Component>> handlers;
    HandlersOf(go, [](Component* c) { return dynamic_cast<H*>(c) != nullptr; }, handlers);
    for (auto& ref : handlers) {
        Component* c = ref.get();
        if (!c || c->IsDestroyPending()) continue;
        if (auto* b = dynamic_cast<Behaviour*>(c); b && !b->isActiveAndEnabled()) continue;
        try {
            (dynamic_cast<H*>(c)->*fn)(data);
        } catch (const std::exception& e) {
            LogHandlerException(e);
        }
    }
    return !handlers.empty();
}

// The nearest object at or above `go` with a handler of H.
template <class H>
GameObject* GetEventHandler(GameObject* go) {
    for (; go; go = go->transform()->parent() ? go->transform()->parent()->gameObject() : nullptr) {
        if (go->IsDestroyPending()) return nullptr;
        std::vector<Ref<Component>> handlers;
        HandlersOf(go, [](Component* c) { return dynamic_cast<H*>(c) != nullptr; }, handlers);
        if (!handlers.empty()) return go;
    }
    return nullptr;
}

// Sends to the nearest handler at or above `go`; returns the object that handled it.
template <class H, class Data>
GameObject* ExecuteHierarchy(GameObject* go, Data& data, void (H::*fn)(Data&)) {
    GameObject* target = GetEventHandler<H>(go);
    if (!target) return nullptr;
    Ref<GameObject> keep(target);
    Execute<H>(target, data, fn);
    return keep.get();
}

}  // namespace ExecuteEvents

// Runs the current event system's input step (the frame hook InstallFrameServices adds).
void ProcessEventSystem();

}  // namespace engine

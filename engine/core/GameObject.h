#pragma once
// Scene objects: a name, an active flag, a transform and a list of components.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Transform.h"

namespace engine {

class Player;

class GameObject : public Object {
public:
    // Creates a root object in the active scene of the current player, which owns it.
    static GameObject* Create(std::string name = "New Game Object", bool rectTransform = false);
    ~GameObject() override;
    const char* TypeName() const override { return "GameObject"; }

    Transform* transform() const { return m_transform; }
    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const;
    void SetActive(bool active);
    int sceneHandle() const { return m_scene; }
    std::string tag = "Untagged";
    int layer = 0;

    // Adds a component; it wakes at once when the object is active in the hierarchy.
    template <class T, class... Args>
    T* AddComponent(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        if constexpr (std::is_base_of_v<Behaviour, T>)
            raw->LimitFrameEvents(Behaviour::template FrameEventsOf<T>());
        Attach(std::move(c));
        return raw;
    }
    // Adds a component made elsewhere (the field registry's factories).
    Component* AddComponent(std::unique_ptr<Component> c) { return Attach(std::move(c)); }

    template <class T>
    T* GetComponent() const {
        for (auto& c : m_components)
            if (!c->IsDestroyPending())
                if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : m_components)
            if (!c->IsDestroyPending())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }
    Component* GetComponentByTypeName(const std::string& typeName) const;

    // Finds an active object by name among the roots and their descendants of loaded scenes.
    static GameObject* Find(const std::string& name);

protected:
    void DestroyNow() override;

private:
    GameObject(std::string name, bool rectTransform);
    friend class Player;
    friend class Component;
    friend class Transform;
    friend class RootList;
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
    Component* Attach(std::unique_ptr<Component> c);
    void DestroyComponent(Component* c);
    // Propagates a change of activeInHierarchy to the behaviours below.
    void ActivationChanged(bool nowActive);
    void SetSceneRecursive(int sceneHandle);
    void WakeBehaviour(Behaviour* b);
    bool m_destroying = false;

    bool m_activeSelf = true;
    int m_scene = 0;
    Transform* m_transform = nullptr;
    std::vector<std::unique_ptr<Component>> m_components;
    std::size_t m_rootSlot = kNoSlot;    // index in its scene's root list while a root
    std::size_t m_objectSlot = kNoSlot;  // index in the player's object list
    std::uint32_t m_buildMark = 0;       // the build that noted it for waking
};

template <class T>
T* Component::GetComponent() const {
    return m_gameObject ? m_gameObject->GetComponent<T>() : nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* c = GetComponent<T>()) return c;
    for (Transform* child : m_transform->children())
        if (auto* c = child->gameObject()->GetComponentInChildren<T>(includeInactive)) return c;
    return nullptr;
}

template <class T>
void GameObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    for (T* c : GetComponents<T>()) out.push_back(c);
    for (Transform* child : m_transform->children())
        child->gameObject()->GetComponentsInChildren<T>(out, includeInactive);
}

}  // namespace engine

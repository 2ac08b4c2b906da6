#pragma once
// The root objects of one scene, in order. Removing one costs constant time (each root knows its
// slot; the slot becomes a hole, compacted once holes are half the list), so destroying every
// root of a large scene is linear whatever the order.
#include <cstddef>
#include <vector>

namespace engine {

class GameObject;

class RootList {
public:
    void Add(GameObject* go);
    void Remove(GameObject* go);
    bool Contains(const GameObject* go) const;
    bool empty() const { return m_items.empty(); }
    // The last root (the list ends with a root, never a hole); only when !empty().
    GameObject* back() const { return m_items.back(); }
    std::size_t size() const { return m_items.size() - m_holes; }
    // The roots in order (a copy: callers may change the list while they walk it).
    std::vector<GameObject*> Snapshot() const;
    int IndexOf(const GameObject* go);
    void Insert(int index, GameObject* go);

    template <class F>
    void ForEach(F&& f) const {
        for (GameObject* go : m_items)
            if (go) f(go);
    }

private:
    void Compact();
    std::vector<GameObject*> m_items;
    std::size_t m_holes = 0;
};

}  // namespace engine

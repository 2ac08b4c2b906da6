/*
 * Keeps a scene's roots in a vector while each root stores its own slot, so membership and removal
 * need no search; operations that depend on real positions compact the holes first.
 */
#include "engine/core/RootList.h"

#include <algorithm>

#include "engine/core/GameObject.h"

namespace engine {

void RootList::Add(GameObject* go) {
    go->m_rootSlot = m_items.size();
    m_items.push_back(go);
}

bool RootList::Contains(const GameObject* go) const {
    // The stored slot alone proves nothing, since a root of another list may hold the same number.
    return go->m_rootSlot < m_items.size() && m_items[go->m_rootSlot] == go;
}

void RootList::Remove(GameObject* go) {
    if (!Contains(go)) return;
    m_items[go->m_rootSlot] = nullptr;
    go->m_rootSlot = GameObject::kNoSlot;
    ++m_holes;
    while (!m_items.empty() && !m_items.back()) {
        m_items.pop_back();
        --m_holes;
    }
    // With five slots, the third hole triggers this (6 > 5), which renumbers the remaining roots.
    if (m_holes * 2 > m_items.size()) Compact();
}

void RootList::Compact() {
    if (!m_holes) return;
    std::erase(m_items, nullptr);
    for (std::size_t i = 0; i < m_items.size(); ++i) m_items[i]->m_rootSlot = i;
    m_holes = 0;
}

std::vector<GameObject*> RootList::Snapshot() const {
    std::vector<GameObject*> out;
    out.reserve(size());
    ForEach([&](GameObject* go) { out.push_back(go); });
    return out;
}

int RootList::IndexOf(const GameObject* go) {
    Compact();
    return Contains(go) ? static_cast<int>(go->m_rootSlot) : 0;
}

void RootList::Insert(int index, GameObject* go) {
    // Removal comes first, so index counts positions without go itself.
    Remove(go);
    Compact();
    const auto at =
        static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(m_items.size())));
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), go);
    for (std::size_t i = at; i < m_items.size(); ++i) m_items[i]->m_rootSlot = i;
}

}  // namespace engine

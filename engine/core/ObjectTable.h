#pragma once
// The table of live objects of one context (slot + generation ids). Main-thread data: objects
// are created and destroyed on the main thread only; other threads never resolve ids.
//
// Every id is new across the whole process: a slot takes its generation from one process-wide
// counter each time it is filled, so an id kept from another player (a static handle that
// outlived its player) never resolves to an object of this one.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class ObjectTable {
public:
    ObjectTable() = default;
    // Objects still alive when their context goes (a test's stack object, a leak) stay usable
    // and simply no longer resolve: they forget the table.
    ~ObjectTable();
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;

    ObjectId Add(Object* obj) {
        std::uint32_t index;
        if (!m_free.empty()) {
            index = m_free.back();
            m_free.pop_back();
        } else {
            index = static_cast<std::uint32_t>(m_slots.size());
            m_slots.push_back({});
        }
        m_slots[index].obj = obj;
        m_slots[index].generation = NextGeneration();
        ++m_live;
        return (static_cast<ObjectId>(m_slots[index].generation) << 32) | (index + 1u);
    }

    void Remove(ObjectId id) {
        std::uint32_t index = static_cast<std::uint32_t>(id & 0xffffffffu) - 1u;
        Slot& s = m_slots[index];
        s.obj = nullptr;
        s.generation = 0;  // no id has generation 0
        m_free.push_back(index);
        --m_live;
        ++m_removals;
    }

    Object* Find(ObjectId id) const {
        std::uint32_t low = static_cast<std::uint32_t>(id & 0xffffffffu);
        if (low == 0 || low > m_slots.size()) return nullptr;
        const Slot& s = m_slots[low - 1];
        return s.generation == static_cast<std::uint32_t>(id >> 32) ? s.obj : nullptr;
    }

    std::size_t live() const { return m_live; }
    // Counts removals: while it stays the same, every id that resolved still does.
    std::uint64_t removals() const { return m_removals; }

private:
    static std::uint32_t NextGeneration() {
        static std::atomic<std::uint32_t> counter{0};
        std::uint32_t g = counter.fetch_add(1, std::memory_order_relaxed) + 1;
        if (g == 0) g = counter.fetch_add(1, std::memory_order_relaxed) + 1;  // wrapped
        return g;
    }
    struct Slot {
        Object* obj = nullptr;
        std::uint32_t generation = 0;
    };
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_free;
    std::size_t m_live = 0;
    // Starts apart from every other table's (a table made where a gone one was never repeats
    // its counts).
    std::uint64_t m_removals = static_cast<std::uint64_t>(NextGeneration()) << 32;
};

}  // namespace engine

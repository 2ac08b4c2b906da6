// Pushing bound objects, and the identity cache that gives one userdata per object.
#include "scripting/runtime/Core.h"

#include <new>

#include "scripting/runtime/Class.h"
#include "scripting/runtime/State.h"

namespace luart {

// ---- pushing objects ---------------------------------------------------------------------------

static ObjHeader* NewHeader(lua_State* L, size_t size, Holding kind, const ClassInfo* cls) {
    auto* h = static_cast<ObjHeader*>(lua_newuserdata(L, size));
    h->magic = kObjectMagic;
    h->kind = kind;
    h->cls = cls;
    h->ptr = nullptr;
    h->id = 0;
    const bool finalize = kind == Holding::Shared || kind == Holding::Value;
    lua_rawgeti(L, LUA_REGISTRYINDEX, finalize ? cls->metatableRef : cls->plainMetatableRef);
    lua_setmetatable(L, -2);
    return h;
}

// ---- identity cache ----------------------------------------------------------------------------

using CacheEntry = IdentityCache::Entry;

static std::size_t CacheHome(const IdentityCache& c, ObjectId id, const ClassInfo* cls,
                             Holding kind) {
    // Fibonacci hashing spreads both sequential ids and aligned addresses over the entries.
    const auto clsBits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cls));
    const std::uint64_t k = id ^ (clsBits << 29 | clsBits >> 35) ^ static_cast<std::uint64_t>(kind);
    return static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ull) >> (64 - c.bits));
}

// The entry of (cls, kind, id), or the empty entry where it would go.
static CacheEntry& CacheProbe(IdentityCache& c, ObjectId id, const ClassInfo* cls, Holding kind) {
    const std::size_t mask = c.entries.size() - 1;
    for (std::size_t i = CacheHome(c, id, cls, kind);; i = (i + 1) & mask) {
        CacheEntry& e = c.entries[i];
        if (e.slot == 0 || (e.id == id && e.cls == cls && e.kind == kind)) return e;
    }
}

static void CacheRehash(IdentityCache& c, int bits) {
    c.scratch.swap(c.entries);
    c.bits = bits;
    c.entries.assign(std::size_t{1} << bits, CacheEntry{});
    for (const CacheEntry& e : c.scratch)
        if (e.slot != 0) CacheProbe(c, e.id, e.cls, e.kind) = e;
    c.scratch.clear();
}

void InitIdentityCache(IdentityCache& c, std::uint32_t capacity) {
    c.capacity = capacity;
    c.freeSlots.clear();
    for (std::uint32_t s = capacity; s >= 1; --s) c.freeSlots.push_back(s);
    int bits = 1;
    while ((std::size_t{1} << bits) < 2 * static_cast<std::size_t>(capacity)) ++bits;
    c.bits = bits;
    c.entries.assign(std::size_t{1} << bits, CacheEntry{});
}

// Frees the slots whose userdata the collector has cleared and, when that leaves fewer than
// half the slots free, doubles the array, so a push pays O(1) for reclaiming on average.
static void ReclaimSlots(lua_State* L, IdentityCache& c) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.ref);
    // Backward-shift deletion in place: an entry shifted into i is examined in turn; one that
    // wraps from the front is only examined twice.
    const std::size_t mask = c.entries.size() - 1;
    for (std::size_t i = 0; i < c.entries.size();) {
        CacheEntry& e = c.entries[i];
        if (e.slot == 0) {
            ++i;
            continue;
        }
        lua_rawgeti(L, -1, static_cast<int>(e.slot));
        const bool dead = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!dead) {
            ++i;
            continue;
        }
        c.freeSlots.push_back(e.slot);
        std::size_t hole = i;
        for (std::size_t j = (i + 1) & mask; c.entries[j].slot != 0; j = (j + 1) & mask) {
            const std::size_t home =
                CacheHome(c, c.entries[j].id, c.entries[j].cls, c.entries[j].kind);
            // j may fill the hole unless its home lies cyclically in (hole, j].
            if (((j - home) & mask) >= ((j - hole) & mask)) {
                c.entries[hole] = c.entries[j];
                hole = j;
            }
        }
        c.entries[hole] = CacheEntry{};
    }
    if (c.freeSlots.size() >= c.capacity / 2) {
        lua_pop(L, 1);
        return;
    }
    // A fresh table sized up front: growing the old one would rehash it. The C++ side is
    // consistent with the old array if Lua raises here.
    const std::uint32_t capacity = c.capacity * 2;
    lua_createtable(L, static_cast<int>(capacity), 0);
    lua_getmetatable(L, -2);
    lua_setmetatable(L, -2);
    for (std::uint32_t s = 1; s <= c.capacity; ++s) {
        lua_rawgeti(L, -2, static_cast<int>(s));
        lua_rawseti(L, -2, static_cast<int>(s));
    }
    lua_rawseti(L, LUA_REGISTRYINDEX, c.ref);
    lua_pop(L, 1);
    for (std::uint32_t s = capacity; s > c.capacity; --s) c.freeSlots.push_back(s);
    c.capacity = capacity;
    CacheRehash(c, c.bits + 1);
}

// Pushes the live userdata of (cls, kind, id) and returns true; otherwise pushes nothing and
// returns false, and EnterCache must follow with the new userdata.
static bool FromCache(lua_State* L, Core& core, const ClassInfo* cls, Holding kind, ObjectId id) {
    const CacheEntry& e = CacheProbe(core.cache, id, cls, kind);
    if (e.slot == 0) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.cache.ref);
    lua_rawgeti(L, -1, static_cast<int>(e.slot));
    if (!lua_isnil(L, -1)) {
        lua_replace(L, -2);
        return true;
    }
    lua_pop(L, 2);
    return false;
}

// Enters the new userdata at -1 (left there): in the slot its object already had (its earlier
// userdata was collected) or in a free one.
static void EnterCache(lua_State* L, Core& core, const ClassInfo* cls, Holding kind, ObjectId id) {
    IdentityCache& c = core.cache;
    std::uint32_t slot = CacheProbe(c, id, cls, kind).slot;
    if (slot == 0) {
        if (c.freeSlots.empty()) ReclaimSlots(L, c);
        slot = c.freeSlots.back();
        c.freeSlots.pop_back();
        // Probed again: reclaiming rebuilds the entries.
        CacheProbe(c, id, cls, kind) = CacheEntry{id, cls, slot, kind};
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.ref);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, static_cast<int>(slot));
    lua_pop(L, 1);
}

void PushWeak(lua_State* L, Core& core, const ClassInfo* cls, ObjectId id) {
    if (!cls->identityCache) {
        NewHeader(L, sizeof(ObjHeader), Holding::Weak, cls)->id = id;
        return;
    }
    if (FromCache(L, core, cls, Holding::Weak, id)) return;
    NewHeader(L, sizeof(ObjHeader), Holding::Weak, cls)->id = id;
    EnterCache(L, core, cls, Holding::Weak, id);
}

void PushShared(lua_State* L, Core& core, const ClassInfo* cls, void* ptr, void* identity,
                std::shared_ptr<void> sp) {
    const auto key = reinterpret_cast<ObjectId>(identity);
    if (FromCache(L, core, cls, Holding::Shared, key)) return;
    auto* box = reinterpret_cast<SharedBox*>(NewHeader(L, sizeof(SharedBox), Holding::Shared, cls));
    new (&box->sp) std::shared_ptr<void>(std::move(sp));
    box->h.ptr = ptr;
    box->h.id = key;
    EnterCache(L, core, cls, Holding::Shared, key);
}

void PushBorrowed(lua_State* L, Core&, const ClassInfo* cls, void* ptr) {
    ObjHeader* h = NewHeader(L, sizeof(ObjHeader), Holding::Borrowed, cls);
    h->ptr = ptr;
    h->id = reinterpret_cast<ObjectId>(ptr);
}

static constexpr size_t kValueOffset = (sizeof(ObjHeader) + 15) / 16 * 16;

void PushValueCopy(lua_State* L, Core&, const ClassInfo* cls, const void* src) {
    ObjHeader* h = NewHeader(L, kValueOffset + cls->valueSize, Holding::Value, cls);
    void* dst = reinterpret_cast<char*>(h) + kValueOffset;
    h->kind = Holding::Null;  // not destroyable until the copy exists
    cls->copyValue(dst, src);
    h->kind = Holding::Value;
    h->ptr = dst;
}

void PushNull(lua_State* L, Core& core) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.nullRef);
}

}  // namespace luart

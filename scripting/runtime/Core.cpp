#include "scripting/runtime/Core.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "scripting/runtime/Class.h"
#include "scripting/runtime/State.h"

namespace luart {

int NextTypeId() {
    static std::atomic<int> next{0};
    return next++;
}

void Core::Report(const ScriptError& e) {
    if (onError)
        onError(e);
    else
        std::fprintf(stderr, "%s\n", e.Describe().c_str());
}

void Core::Log(const std::string& line) {
    if (onLog)
        onLog(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void Core::Close() {
    if (!L) return;
    closing = true;
    lua_State* open = L;
    lua_close(open);
    L = nullptr;
}

void Core::ClosePending() {
    closePending = false;
    std::shared_ptr<Core> self = std::move(keepUntilClosed);
    Close();
    // `self` may be the last owner: nothing of this Core is touched after it goes.
}

bool IsA(const ClassInfo* cls, int typeId) {
    if (!cls) return false;
    if (cls->typeId == typeId) return true;
    for (const BaseLink& b : cls->bases)
        if (IsA(cls->core->Find(b.typeId), typeId)) return true;
    return false;
}

void* CastTo(const ClassInfo* from, void* p, int typeId) {
    if (!from || !p) return nullptr;
    if (from->typeId == typeId) return p;
    for (const BaseLink& b : from->bases) {
        const ClassInfo* base = from->core->Find(b.typeId);
        if (!base) continue;
        if (void* r = CastTo(base, b.up(p), typeId)) return r;
    }
    return nullptr;
}

std::string TypeNameAt(lua_State* L, int idx) {
    if (const ObjHeader* h = ToHeader(L, idx)) {
        if (h->kind == Holding::Null || !h->cls) return "null";
        return h->cls->name;
    }
    return luaL_typename(L, idx);
}

void ThrowArgError(lua_State* L, int idx, int argno, const std::string& expected) {
    std::string label = argno == 0 ? std::string("value") : "argument #" + std::to_string(argno);
    throw BindError(label + " expected " + expected + ", got " + TypeNameAt(L, idx));
}

void ThrowArgError(lua_State* L, int idx, int argno, const char* expected) {
    ThrowArgError(L, idx, argno, std::string(expected));
}

bool IsNullAt(lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return true;
    const ObjHeader* h = ToHeader(L, idx);
    return h && Resolve(h) == nullptr;
}

bool IsCallableAt(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TFUNCTION) return true;
    if (t != LUA_TTABLE && t != LUA_TUSERDATA) return false;
    if (!lua_getmetatable(L, idx)) return false;
    lua_pushliteral(L, "__call");
    lua_rawget(L, -2);
    bool ok = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return ok;
}

// ---- Member dispatch ---------------------------------------------------------------------------

static std::string ArgTypes(lua_State* L, int from) {
    std::string s = "(";
    for (int i = from; i <= lua_gettop(L); ++i) {
        if (i > from) s += ", ";
        s += TypeNameAt(L, i);
    }
    return s + ")";
}

int Member::Dispatch(lua_State* L) {
    int n = lua_gettop(L);
    int self = isMethod ? 1 : 0;
    if (isMethod && !ToHeader(L, 1)) {
        throw BindError("self expected " + (cls ? cls->name : std::string("object")) + ", got " +
                        TypeNameAt(L, 1) + " (call with ':')");
    }
    if (overloads.size() == 1) {
        const Overload& o = overloads.front();
        if (n < o.minArgs || n > o.maxArgs) {
            std::string want = o.minArgs == o.maxArgs ? std::to_string(o.maxArgs - self)
                                                      : std::to_string(o.minArgs - self) + " to " +
                                                            std::to_string(o.maxArgs - self);
            throw BindError("expected " + want + " argument" + (o.maxArgs - self == 1 ? "" : "s") +
                            ", got " + std::to_string(n - self));
        }
        return o.call(L, *core);
    }
    const Overload* fallback = nullptr;
    int candidates = 0;
    for (const Overload& o : overloads) {
        if (n < o.minArgs || n > o.maxArgs) continue;
        ++candidates;
        fallback = &o;
        if (o.match(L, *core)) return o.call(L, *core);
    }
    // A single overload of that arity gives the precise argument error.
    if (candidates == 1) return fallback->call(L, *core);
    throw BindError("no overload takes " + ArgTypes(L, 1 + self));
}

int MemberCall(lua_State* L) {
    auto* m = static_cast<Member*>(lua_touserdata(L, lua_upvalueindex(1)));
    return Guarded(L, &m->name, [&] { return m->Dispatch(L); });
}

// ---- metamethods -------------------------------------------------------------------------------

// Pushes the member named by the value at keyIdx from the base classes of cls, or nothing.
static bool FindInBases(lua_State* L, const ClassInfo* cls, int keyIdx) {
    for (const BaseLink& b : cls->bases) {
        const ClassInfo* base = cls->core->Find(b.typeId);
        if (!base) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, base->membersRef);
        lua_pushvalue(L, keyIdx);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 2);
        if (FindInBases(L, base, keyIdx)) return true;
    }
    return false;
}

// Member lookup for objects; upvalues: members table, ClassInfo*. Members found in a base are
// copied into the class's own table so that the next lookup is one raw get.
static bool LookupMember(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (!FindInBases(L, cls, 2)) return false;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, lua_upvalueindex(1));
    // An inherited property joins the accessor tables of the Lua-side metamethods too.
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA && lua_istable(L, lua_upvalueindex(3))) {
        const auto* p = static_cast<const Property*>(lua_touserdata(L, -1));
        const int refs[2] = {p->getterRef, p->setterRef};
        for (int i = 0; i < 2; ++i) {
            if (refs[i] == LUA_NOREF) continue;
            lua_pushvalue(L, 2);
            lua_rawgeti(L, LUA_REGISTRYINDEX, refs[i]);
            lua_rawset(L, lua_upvalueindex(3 + i));
        }
    }
    return true;
}

// Property access from the metamethods: the setter reads the value at 3, so whatever the lookup
// left above it may stay on the stack.
static int GetProperty(lua_State* L, const Property* p) {
    return Guarded(L, &p->name, [&] { return p->get(L, *p); });
}
static int SetProperty(lua_State* L, const Property* p) {
    if (!p->set) return luaL_error(L, "%s is read-only", p->name.c_str());
    return Guarded(L, &p->name, [&] {
        p->set(L, *p);
        return 0;
    });
}

static int ObjIndex(lua_State* L) {
    // Fast path: one raw get in the class's own table. Members tables hold only functions and
    // light userdata (properties), so a non-null pointer is a property.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (auto* p = static_cast<Property*>(lua_touserdata(L, -1))) return GetProperty(L, p);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    if (!LookupMember(L)) {
        lua_pushnil(L);
        return 1;
    }
    if (lua_type(L, -1) != LUA_TLIGHTUSERDATA) return 1;
    auto* p = static_cast<Property*>(lua_touserdata(L, -1));
    return GetProperty(L, p);
}

static int ObjNewIndex(lua_State* L) {
    // Fast path as in ObjIndex.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (auto* p = static_cast<Property*>(lua_touserdata(L, -1))) {
        return SetProperty(L, p);
    }
    lua_pop(L, 1);
    if (!LookupMember(L) || lua_type(L, -1) != LUA_TLIGHTUSERDATA) {
        auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
        const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "?";
        return luaL_error(L, "%s.%s: no such property to set", cls->name.c_str(), key);
    }
    auto* p = static_cast<Property*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return SetProperty(L, p);
}

// LuaJIT: the object metamethods are Lua functions, so a trace looks the key up itself and calls
// only the accessor (one C call per access, none for a method lookup). Both end in a tail call:
// an error raised by the accessor names the script line that did the access, as with a C
// metamethod. Anything not in the accessor tables takes the C metamethod (upvalues as ObjIndex).
static const char kIndexFactory[] = R"(local type = type
return function(getters, members, index, setters, newindex)
  return function(self, k)
    local g = getters[k]
    if g ~= nil then return g(self) end
    local m = members[k]
    if type(m) == "function" then return m end
    return index(self, k)
  end, function(self, k, v)
    local s = setters[k]
    if s ~= nil then return s(self, k, v) end
    return newindex(self, k, v)
  end
end)";

// Accessor closures of the Lua-side metamethods; upvalue: Property*.
static int PropertyGetEntry(lua_State* L) {
    return GetProperty(L, static_cast<const Property*>(lua_touserdata(L, lua_upvalueindex(1))));
}
static int PropertySetEntry(lua_State* L) {
    return SetProperty(L, static_cast<const Property*>(lua_touserdata(L, lua_upvalueindex(1))));
}

// Class tables: upvalues statics table, ClassInfo*.
static int ClassIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<Property*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return GetProperty(L, p);
    }
    lua_pop(L, 1);
    auto* cls = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
    for (const BaseLink& b : cls->bases) {
        const ClassInfo* base = cls->core->Find(b.typeId);
        if (!base) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, base->classTableRef);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 2);
    }
    lua_pushnil(L);
    return 1;
}

static int ClassNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) {
        auto* p = static_cast<Property*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        return SetProperty(L, p);
    }
    lua_pop(L, 1);
    // Scripts may extend class tables with their own functions.
    lua_rawset(L, 1);
    return 0;
}

static int ObjGc(lua_State* L) {
    auto* h = static_cast<ObjHeader*>(lua_touserdata(L, 1));
    if (!h || lua_objlen(L, 1) < sizeof(ObjHeader) || h->magic != kObjectMagic) return 0;
    if (h->kind == Holding::Shared)
        reinterpret_cast<SharedBox*>(h)->sp.~shared_ptr();
    else if (h->kind == Holding::Value && h->cls && h->cls->destroyValue)
        h->cls->destroyValue(h->ptr);
    h->magic = 0;
    return 0;
}

// Same closure in every class metatable: Lua 5.1 calls __eq only when both operands share it.
static int ObjEq(lua_State* L) {
    const ObjHeader* a = ToHeader(L, 1);
    const ObjHeader* b = ToHeader(L, 2);
    if (!a || !b) {
        lua_pushboolean(L, 0);
        return 1;
    }
    void* pa = Resolve(a);
    void* pb = Resolve(b);
    bool eq;
    if (!pa || !pb) {
        eq = pa == pb;  // destroyed and absent are all equal to each other
    } else if (a->kind == Holding::Weak && b->kind == Holding::Weak) {
        eq = a->id == b->id;
    } else if (a->cls->equals && IsA(b->cls, a->cls->typeId)) {
        eq = a->cls->equals(pa, CastTo(b->cls, pb, a->cls->typeId));
    } else if (a->kind == Holding::Value || b->kind == Holding::Value) {
        eq = pa == pb;
    } else {
        eq = a->id == b->id;  // identity of shared and borrowed objects
    }
    lua_pushboolean(L, eq);
    return 1;
}

static int ObjToString(lua_State* L) {
    const ObjHeader* h = ToHeader(L, 1);
    if (!h) return 0;
    void* p = Resolve(h);
    if (!p || !h->cls) {
        lua_pushliteral(L, "null");
        return 1;
    }
    if (h->cls->toString) {
        return Guarded(L, &h->cls->name, [&] {
            std::string s = h->cls->toString(p);
            lua_pushlstring(L, s.data(), s.size());
            return 1;
        });
    }
    lua_pushfstring(L, "%s: %p", h->cls->name.c_str(), p);
    return 1;
}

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

// ---- registration ------------------------------------------------------------------------------

static int NewRefTable(lua_State* L) {
    lua_newtable(L);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

ClassInfo* NewClass(Core& core, int typeId, const std::type_info& type, std::string fullName) {
    if (ClassInfo* existing = core.Find(typeId)) return existing;
    lua_State* L = core.L;
    auto owned = std::make_unique<ClassInfo>();
    ClassInfo* cls = owned.get();
    core.classes.push_back(std::move(owned));
    if (static_cast<int>(core.byTypeId.size()) <= typeId) core.byTypeId.resize(typeId + 1, nullptr);
    core.byTypeId[typeId] = cls;
    core.byType[std::type_index(type)] = cls;
    cls->core = &core;
    cls->name = std::move(fullName);
    cls->typeId = typeId;
    cls->type = &type;
    cls->membersRef = NewRefTable(L);
    cls->staticsRef = NewRefTable(L);

    // Object metatables: one with __gc, one without; the same closures in both, so __eq holds
    // between them.
    if (core.indexFactoryRef != LUA_NOREF) {
        cls->gettersRef = NewRefTable(L);
        cls->settersRef = NewRefTable(L);
    }
    for (lua_CFunction f : {ObjIndex, ObjNewIndex}) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->membersRef);
        lua_pushlightuserdata(L, cls);
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->gettersRef);  // nil without the factory
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->settersRef);
        lua_pushcclosure(L, f, 4);
    }
    int index = lua_gettop(L) - 1;
    int newindex = index + 1;
    if (core.indexFactoryRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, core.indexFactoryRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->gettersRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->membersRef);
        lua_pushvalue(L, index);
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->settersRef);
        lua_pushvalue(L, newindex);
        lua_call(L, 5, 2);
        lua_replace(L, newindex);
        lua_replace(L, index);
    }
    for (int withGc = 0; withGc < 2; ++withGc) {
        lua_newtable(L);
        lua_pushliteral(L, "__index");
        lua_pushvalue(L, index);
        lua_rawset(L, -3);
        lua_pushliteral(L, "__newindex");
        lua_pushvalue(L, newindex);
        lua_rawset(L, -3);
        if (withGc) {
            lua_pushliteral(L, "__gc");
            lua_rawgeti(L, LUA_REGISTRYINDEX, core.gcRef);
            lua_rawset(L, -3);
        }
        lua_pushliteral(L, "__eq");
        lua_rawgeti(L, LUA_REGISTRYINDEX, core.eqRef);
        lua_rawset(L, -3);
        lua_pushliteral(L, "__tostring");
        lua_rawgeti(L, LUA_REGISTRYINDEX, core.tostringRef);
        lua_rawset(L, -3);
        lua_pushliteral(L, "__name");
        lua_pushlstring(L, cls->name.data(), cls->name.size());
        lua_rawset(L, -3);
        (withGc ? cls->metatableRef : cls->plainMetatableRef) = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_pop(L, 2);

    // Class table with its own metatable for class-level properties and base lookup.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "__index");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->staticsRef);
    lua_pushlightuserdata(L, cls);
    lua_pushcclosure(L, ClassIndex, 2);
    lua_rawset(L, -3);
    lua_pushliteral(L, "__newindex");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->staticsRef);
    lua_pushlightuserdata(L, cls);
    lua_pushcclosure(L, ClassNewIndex, 2);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    cls->classTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return cls;
}

static void RawSetIn(lua_State* L, int tableRef, const std::string& key, int valueIdx) {
    int v = lua_gettop(L) + (valueIdx < 0 ? valueIdx + 1 : 0);
    if (valueIdx > 0) v = valueIdx;
    lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
    lua_pushlstring(L, key.data(), key.size());
    lua_pushvalue(L, v);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Second upvalue of every bound function's closure: tells them from other C closures.
static char g_memberMarker;

static Member* NewMemberClosure(lua_State* L, Core& core, std::string fullName, bool isMethod,
                                Overload o, const ClassInfo* cls = nullptr) {
    lua_CFunction entry = o.direct ? o.direct : MemberCall;
    auto m = std::make_unique<Member>();
    m->cls = cls;
    m->core = &core;
    m->name = std::move(fullName);
    m->isMethod = isMethod;
    m->AddOverload(std::move(o));
    Member* raw = m.get();
    core.members.push_back(std::move(m));
    lua_pushlightuserdata(L, raw);
    lua_pushlightuserdata(L, &g_memberMarker);
    lua_pushcclosure(L, entry, 2);
    return raw;
}

// An existing bound function under `key` in the table at tableIdx, or nullptr.
static Member* ExistingMember(lua_State* L, int tableIdx, const std::string& key) {
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, tableIdx);
    Member* m = nullptr;
    if (lua_iscfunction(L, -1) && lua_getupvalue(L, -1, 2)) {
        bool ours = lua_touserdata(L, -1) == &g_memberMarker;
        lua_pop(L, 1);
        if (ours && lua_getupvalue(L, -1, 1)) {
            m = static_cast<Member*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return m;
}

Member* AddMember(Core& core, ClassInfo* cls, const std::string& shortName, bool isMethod,
                  bool isStatic, Overload o) {
    lua_State* L = core.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTableRef);
    int t = lua_gettop(L);
    if (Member* m = ExistingMember(L, t, shortName)) {
        m->AddOverload(std::move(o));
        lua_pop(L, 1);
        return m;
    }
    Member* m = NewMemberClosure(L, core, cls->name + "." + shortName, isMethod, std::move(o), cls);
    lua_pushlstring(L, shortName.data(), shortName.size());
    lua_pushvalue(L, -2);
    lua_rawset(L, t);
    if (!isStatic) RawSetIn(L, cls->membersRef, shortName, -1);
    lua_pop(L, 2);
    return m;
}

Property* AddProperty(Core& core, ClassInfo* cls, const std::string& shortName, bool isStatic,
                      Property p) {
    lua_State* L = core.L;
    auto owned = std::make_unique<Property>(std::move(p));
    Property* raw = owned.get();
    raw->core = &core;
    raw->name = cls->name + "." + shortName;
    core.properties.push_back(std::move(owned));
    lua_pushlightuserdata(L, raw);
    RawSetIn(L, isStatic ? cls->staticsRef : cls->membersRef, shortName, -1);
    lua_pop(L, 1);
    if (!isStatic && cls->gettersRef != LUA_NOREF) {
        const struct {
            int tableRef;
            int* ref;
            lua_CFunction entry;
            bool present;
        } sides[] = {{cls->gettersRef, &raw->getterRef, PropertyGetEntry, raw->get != nullptr},
                     {cls->settersRef, &raw->setterRef, PropertySetEntry, raw->set != nullptr}};
        for (const auto& side : sides) {
            // A property registered again under the name replaces both of its accessors.
            if (side.present) {
                lua_pushlightuserdata(L, raw);
                lua_pushcclosure(L, side.entry, 1);
                lua_pushvalue(L, -1);
                *side.ref = luaL_ref(L, LUA_REGISTRYINDEX);
            } else {
                lua_pushnil(L);
            }
            RawSetIn(L, side.tableRef, shortName, -1);
            lua_pop(L, 1);
        }
    }
    return raw;
}

void PushModuleTable(lua_State* L, const std::string& dotted) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        std::string part = dotted.substr(start, dot == std::string::npos ? dot : dot - start);
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        } else if (lua_type(L, -1) != LUA_TTABLE) {
            lua_pop(L, 2);
            throw Error("module path " + dotted + ": " + part + " is not a table");
        }
        lua_remove(L, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

void SetModuleValue(lua_State* L, const std::string& dotted, const std::string& key, int valueIdx) {
    int v = valueIdx < 0 ? lua_gettop(L) + valueIdx + 1 : valueIdx;
    PushModuleTable(L, dotted);
    lua_pushlstring(L, key.data(), key.size());
    lua_pushvalue(L, v);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// ---- Module ------------------------------------------------------------------------------------

Module::Module(State& state, std::string dotted)
    : m_core(state.GetCore()), m_path(std::move(dotted)) {}

void Module::Publish(std::string_view name, ClassInfo* cls) {
    lua_State* L = m_core.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTableRef);
    SetModuleValue(L, m_path, std::string(name), -1);
    lua_pop(L, 1);
}

void Module::AddFunction(std::string_view name, Overload o) {
    lua_State* L = m_core.L;
    std::string key(name);
    PushModuleTable(L, m_path);
    int t = lua_gettop(L);
    if (Member* m = ExistingMember(L, t, key)) {
        m->AddOverload(std::move(o));
        lua_pop(L, 1);
        return;
    }
    NewMemberClosure(L, m_core, FullName(name), false, std::move(o));
    lua_pushlstring(L, key.data(), key.size());
    lua_insert(L, -2);
    lua_rawset(L, t);
    lua_pop(L, 1);
}

static int EnumNewIndex(lua_State* L) {
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "?";
    return luaL_error(L, "%s.%s is read-only", name, key);
}

static int EnumIntToEnum(lua_State* L) {
    if (lua_type(L, 1) != LUA_TNUMBER) {
        return luaL_error(L, "%s.IntToEnum: argument #1 expected number, got %s",
                          lua_tostring(L, lua_upvalueindex(1)), luaL_typename(L, 1));
    }
    lua_pushvalue(L, 1);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_isnil(L, -1)) {
        return luaL_error(L, "%s.IntToEnum: %s is not a value of %s",
                          lua_tostring(L, lua_upvalueindex(1)), lua_tostring(L, 1),
                          lua_tostring(L, lua_upvalueindex(1)));
    }
    lua_pushvalue(L, 1);
    return 1;
}

void Module::AddEnum(std::string_view name, const std::vector<std::pair<std::string, double>>& v) {
    lua_State* L = m_core.L;
    std::string full = FullName(name);
    lua_newtable(L);  // the enum table scripts see: empty, so every write reaches __newindex
    int e = lua_gettop(L);
    lua_newtable(L);  // metatable
    int mt = e + 1;
    lua_newtable(L);  // values
    int values = e + 2;
    lua_newtable(L);  // number -> name
    int names = e + 3;
    for (auto& [k, num] : v) {
        lua_pushlstring(L, k.data(), k.size());
        lua_pushnumber(L, num);
        lua_rawset(L, values);
        lua_pushnumber(L, num);
        lua_pushlstring(L, k.data(), k.size());
        lua_rawset(L, names);
    }
    lua_pushliteral(L, "IntToEnum");
    lua_pushlstring(L, full.data(), full.size());
    lua_pushvalue(L, names);
    lua_pushcclosure(L, EnumIntToEnum, 2);
    lua_rawset(L, values);
    lua_pushliteral(L, "__index");
    lua_pushvalue(L, values);
    lua_rawset(L, mt);
    lua_pushliteral(L, "__newindex");
    lua_pushlstring(L, full.data(), full.size());
    lua_pushcclosure(L, EnumNewIndex, 1);
    lua_rawset(L, mt);
    lua_pushliteral(L, "__metatable");  // scripts cannot unlock it with setmetatable
    lua_pushboolean(L, 0);
    lua_rawset(L, mt);
    lua_pushvalue(L, mt);
    lua_setmetatable(L, e);
    SetModuleValue(L, m_path, std::string(name), e);
    lua_settop(L, e - 1);
}

void Module::AddDelegate(std::string_view name) {
    lua_State* L = m_core.L;
    int top = lua_gettop(L);
    lua_getglobal(L, "luart");
    lua_getfield(L, -1, "delegatetype");
    std::string full = FullName(name);
    lua_pushlstring(L, full.data(), full.size());
    if (lua_pcall(L, 1, 1, 0) != 0) {
        std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "delegate type";
        lua_settop(L, top);
        throw Error(msg);
    }
    SetModuleValue(L, m_path, std::string(name), -1);
    lua_settop(L, top);
}

std::string DelegateName(std::string_view type, std::initializer_list<std::string_view> args) {
    std::string s(type);
    for (std::string_view a : args) {
        s += '_';
        for (char ch : a) s += ch == '.' ? '_' : ch;
    }
    return s;
}

// Shared metamethods, created once per VM (State.cpp calls this).
void InstallObjectMetamethods(Core& core) {
    lua_State* L = core.L;
    lua_pushcfunction(L, ObjGc);
    core.gcRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, ObjEq);
    core.eqRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, ObjToString);
    core.tostringRef = luaL_ref(L, LUA_REGISTRYINDEX);
#if TESSERA_LUA_IS_JIT
    if (luaL_loadbuffer(L, kIndexFactory, sizeof kIndexFactory - 1, "=luart.index") != 0)
        throw Error(lua_tostring(L, -1));
    lua_call(L, 0, 1);
    core.indexFactoryRef = luaL_ref(L, LUA_REGISTRYINDEX);
#endif
}

}  // namespace luart

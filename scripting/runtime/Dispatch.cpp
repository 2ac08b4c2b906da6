// Member dispatch and the metamethods of bound objects and class tables.
#include "scripting/runtime/Core.h"

#include "scripting/runtime/Class.h"
#include "scripting/runtime/Dispatch.h"
#include "scripting/runtime/State.h"

namespace luart {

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

int ObjIndex(lua_State* L) {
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

int ObjNewIndex(lua_State* L) {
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
int PropertyGetEntry(lua_State* L) {
    return GetProperty(L, static_cast<const Property*>(lua_touserdata(L, lua_upvalueindex(1))));
}
int PropertySetEntry(lua_State* L) {
    return SetProperty(L, static_cast<const Property*>(lua_touserdata(L, lua_upvalueindex(1))));
}

// Class tables: upvalues statics table, ClassInfo*.
int ClassIndex(lua_State* L) {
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

int ClassNewIndex(lua_State* L) {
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

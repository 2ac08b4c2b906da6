// Class, member and property registration, module tables and the Module builder.
#include "scripting/runtime/Core.h"

#include "scripting/runtime/Class.h"
#include "scripting/runtime/Dispatch.h"
#include "scripting/runtime/State.h"

namespace luart {

// ---- registration ------------------------------------------------------------------------------

static int NewRefTable(lua_State* L) {
    lua_newtable(L);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Registering a type id twice is harmless: the second call returns the first ClassInfo and ignores
// the new name. The ClassInfo is held through a unique_ptr, so its address stays fixed when the
// vector grows; closures below store that address as light userdata. The Lua stack ends as it
// began.
ClassInfo* NewClass(Core& core, int typeId, const std::type_info& type, std::string fullName) {
    if (ClassInfo* existing = core.Find(typeId)) return existing;
    lua_State* L = core.L;
    auto owned = std::make_unique<ClassInfo>();
    ClassInfo* cls = owned.get();
    core.classes.push_back(std::move(owned));
    // Type ids index the vector directly. With size 3 and id 5 it grows to 6, and the gap at 3 and
    // 4 is filled with nullptr, meaning not registered.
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
    // Leaves two closures on the stack, ObjIndex below ObjNewIndex, with the upvalues members,
    // class, getters, setters in that order.
    for (lua_CFunction f : {ObjIndex, ObjNewIndex}) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->membersRef);
        lua_pushlightuserdata(L, cls);
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->gettersRef);  // nil without the factory
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->settersRef);
        lua_pushcclosure(L, f, 4);
    }
    // The closures are addressed by absolute index from here on, because the pushes below shift
    // relative ones.
    int index = lua_gettop(L) - 1;
    int newindex = index + 1;
    // The factory gets the lookup tables plus the C closures and returns two replacements. Its
    // second result is on top, so newindex is replaced first and index second; swapping the two
    // lines would exchange the handlers.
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
    // The first pass builds the plain metatable, the second the one with __gc. Lua 5.1 calls __eq
    // for two userdata only if both metatables hold the same function, hence the shared eqRef.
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
    // Drops the two handlers; the metatables now keep them alive.
    lua_pop(L, 2);

    // Class table with its own metatable for class-level properties and base lookup.
    lua_newtable(L);
    // Lua consults __index and __newindex only for keys absent from the class table itself.
    // Functions are stored raw in that table and are found without a metamethod, while class-level
    // properties live in the statics table, so reads and writes of them reach ClassIndex and
    // ClassNewIndex.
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

// Stores a value from the stack under key in a registry table, bypassing metamethods and leaving
// the value in place. The index is made absolute before anything is pushed: with 5 slots in use,
// -1 becomes 5 and still names the same value afterwards.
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

// Leaves the new closure on top of the stack for the caller to store. The closure carries a bare
// pointer to the Member, which core.members owns, so the Member has to outlive every use of the
// closure.
static Member* NewMemberClosure(lua_State* L, Core& core, std::string fullName, bool isMethod,
                                Overload o, const ClassInfo* cls = nullptr) {
    // Read before the overload is moved into the Member below.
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
    // A raw read, so an inherited function is not mistaken for one defined in this table.
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, tableIdx);
    Member* m = nullptr;
    // The marker in the second upvalue is compared before the first is cast to Member, since other
    // C closures may keep anything there. lua_getupvalue pushes nothing when the upvalue does not
    // exist, so a pop follows only a successful read.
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

// The first use of a name creates a closure; later ones add an overload to the Member behind it,
// so the function value scripts already hold stays the same. A value under that name that is not a
// bound function is overwritten.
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
    // Objects look members up in this second table. Static functions are left out of it and stay
    // on the class table.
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
    // Properties go in as light userdata and methods as functions, so a lookup in the shared
    // members table can tell them apart by Lua type.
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
                // Two copies are needed: luaL_ref pops one to fill the property's own reference,
                // the other goes into the accessor table.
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

// Pushes exactly one table, creating missing levels on the way. For "A.B" it starts at the
// globals, steps into A, then B, dropping the parent after each step. An empty path yields the
// globals table itself.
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
            // The stack is parent, new table, key, new table, so the parent is at -4 and one copy
            // of the table remains for the next step.
            lua_rawset(L, -4);
        } else if (lua_type(L, -1) != LUA_TTABLE) {
            // Removes the offending value and its parent, so the stack is balanced when the error
            // leaves. Levels created earlier in the path remain.
            lua_pop(L, 2);
            throw Error("module path " + dotted + ": " + part + " is not a table");
        }
        lua_remove(L, -2);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
}

// The value stays on the stack for the caller. Its index is resolved before the module table is
// pushed: with 3 slots in use, -1 becomes 3.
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

// Works like AddMember, but on a module table: a repeated name becomes an overload of the same
// function. There is no self, so the Member is created with isMethod false.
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
    // Swaps the closure and the key, as lua_rawset expects the key below the value.
    lua_insert(L, -2);
    lua_rawset(L, t);
    lua_pop(L, 1);
}

static int EnumNewIndex(lua_State* L) {
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "?";
    return luaL_error(L, "%s.%s is read-only", name, key);
}

// Checks a number against the enum and returns that same number, because enum values are plain Lua
// numbers. With Red = 1 as the sole value, 1 returns 1 and 7 raises an error. Numeric strings are
// refused.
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

// Four tables sit at e to e + 3 while the enum is built. Scripts read through __index into the
// values table. If two names share a number, both are readable and the later one wins in the
// number-to-name table.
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
    // getmetatable on the enum then returns false instead of the real metatable.
    lua_pushliteral(L, "__metatable");  // scripts cannot unlock it with setmetatable
    lua_pushboolean(L, 0);
    lua_rawset(L, mt);
    lua_pushvalue(L, mt);
    lua_setmetatable(L, e);
    SetModuleValue(L, m_path, std::string(name), e);
    lua_settop(L, e - 1);
}

// Calls the script function luart.delegatetype with the full name and publishes its result in the
// module. The luart table must already be loaded, since its field is read outside the protected
// call.
void Module::AddDelegate(std::string_view name) {
    lua_State* L = m_core.L;
    int top = lua_gettop(L);
    lua_getglobal(L, "luart");
    lua_getfield(L, -1, "delegatetype");
    std::string full = FullName(name);
    lua_pushlstring(L, full.data(), full.size());
    if (lua_pcall(L, 1, 1, 0) != 0) {
        // Copied before the stack is cut, as Lua may collect the message once it has left the
        // stack.
        std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "delegate type";
        lua_settop(L, top);
        throw Error(msg);
    }
    SetModuleValue(L, m_path, std::string(name), -1);
    lua_settop(L, top);
}

// Joins the parts with underscores and replaces dots in the arguments: "Action" with "Game.Unit"
// and "int" gives "Action_Game_Unit_int". Dots in the type itself are kept, and without arguments
// the type comes back unchanged.
std::string DelegateName(std::string_view type, std::initializer_list<std::string_view> args) {
    std::string s(type);
    for (std::string_view a : args) {
        s += '_';
        for (char ch : a) s += ch == '.' ? '_' : ch;
    }
    return s;
}

// Shared metamethods, created once per VM (State.cpp calls this).

}  // namespace luart

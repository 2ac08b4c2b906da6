/*
 * Builds a Lua VM and lets C++ run files, strings and named functions in it. Work enters through
 * State methods, which compile or look up code, run it under ProtectedCall and copy results off
 * the stack as Values, so a script failure surfaces as a thrown ScriptError. The C functions in
 * the anonymous namespace serve the opposite direction: scripts reach the file reader and error
 * handler through a Core pointer stored as an upvalue. State and those closures share one Core,
 * which can outlive the State when a script destroys its owner. The constructor stores the
 * registry refs first, because the later protected calls push them.
 */
#include "scripting/runtime/State.h"

#include <cstring>
#include <new>

namespace luart {

void InstallObjectMetamethods(Core& core);
void InitIdentityCache(IdentityCache& cache, std::uint32_t capacity);

namespace {

// Reads upvalue 1, so it works only in functions pushed by PushCoreClosure; a plain
// lua_pushcfunction function has no such slot.
Core* UpCore(lua_State* L) {
    return static_cast<Core*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Called with (table, key). Running lua_gettable inside a called function lets ProtectedCall catch
// errors raised by an __index metamethod.
int ProtectedGetTable(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

int ProtectedSetTable(lua_State* L) {
    lua_settable(L, 1);
    return 0;
}

int LuaIsNull(lua_State* L) {
    lua_pushboolean(L, IsNullAt(L, 1));
    return 1;
}

// luart.report(message [, traceback]): hands a script error to the host's error handler.
int LuaReport(lua_State* L) {
    Core* c = UpCore(L);
    return Guarded(L, nullptr, [&] {
        const char* msg = lua_tostring(L, 1);
        const char* tb = lua_tostring(L, 2);
        c->Report(ScriptError(msg ? msg : "(error object is not a string)", tb ? tb : ""));
        return 0;
    });
}

// luart.invoke(f, ...): calls f protected; an error goes to the host's error handler and the
// caller continues. Returns true when f succeeded.
int LuaInvoke(lua_State* L) {
    Core* c = UpCore(L);
    // luaL_error does not return, so the check comes before the depth is raised; otherwise the
    // count would stay too high.
    if (c->depth >= kMaxCallDepth) return luaL_error(L, "%s", kStackOverflow);
    int n = lua_gettop(L);
    // The handler goes below f. For invoke(f, a, b), n is 3: the handler takes slot 1, f moves to
    // 2, and n - 1 = 2 arguments are passed.
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->tracebackRef);
    lua_insert(L, 1);
    const int depth = c->depth;
    c->depth = depth + 1;
    const int status = lua_pcall(L, n - 1, 0, 1);
    // lua_pcall returns on failure too, so the saved depth is restored on both paths before the
    // error is reported.
    c->depth = depth;
    if (status == 0) {
        lua_pushboolean(L, 1);
        return 1;
    }
    int rc = Guarded(L, nullptr, [&] {
        ScriptError e = PopScriptError(L);
        c->Report(e);
        return 0;
    });
    (void)rc;
    lua_pushboolean(L, 0);
    return 1;
}

// A leading "@" makes Lua show the rest as a file name in messages. "ui/main" becomes
// "@ui/main.lua" and "a.lua" becomes "@a.lua"; the size test keeps size() - 4 from wrapping on
// short names.
std::string ChunkName(const std::string& name) {
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0) return "@" + name;
    return "@" + name + ".lua";
}

// package.loaders entry: module names with dots become folders; the reader finds the bytes.
int LuaLoader(lua_State* L) {
    Core* c = UpCore(L);
    // Stays -1 when nothing was compiled, so a missing file does not look like a compile error,
    // which is positive.
    int st = -1;
    Guarded(L, nullptr, [&] {
        std::string name = luaL_checkstring(L, 1);
        for (char& ch : name)
            if (ch == '.') ch = '/';
        std::optional<std::string> bytes = c->reader->ReadFile(name);
        if (!bytes) {
            std::string places = c->reader->SearchedPlaces(name);
            // A loader that returns a string has not found the module; require adds the text to
            // its own error if no other loader succeeds.
            lua_pushlstring(L, places.data(), places.size());
            return 1;
        }
        st = luaL_loadbuffer(L, bytes->data(), bytes->size(), ChunkName(name).c_str());
        return 1;
    });
    // Raised outside the lambda, after its strings are destroyed, because lua_error does not
    // return.
    if (st > 0) return lua_error(L);  // compile error: the message names file and line
    return 1;
}

// dofile(name) for scripts: read through the file reader too.
int LuaDoFile(lua_State* L) {
    Core* c = UpCore(L);
    int st = 0;
    Guarded(L, nullptr, [&] {
        std::string name = luaL_checkstring(L, 1);
        std::optional<std::string> bytes = c->reader->ReadFile(name);
        if (!bytes) {
            throw Error("cannot open " + name + ": No such file or directory" +
                        c->reader->SearchedPlaces(name));
        }
        st = luaL_loadbuffer(L, bytes->data(), bytes->size(), ChunkName(name).c_str());
        return 0;
    });
    if (st != 0) return lua_error(L);
    // The chunk's own slot, which the first result takes over. With the chunk at 2 and three
    // results, the top is 4 and the count is 4 - 2 + 1 = 3.
    int base = lua_gettop(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base + 1;
}

// The closure holds a bare pointer and does not keep the Core alive.
void PushCoreClosure(lua_State* L, Core* c, lua_CFunction f) {
    lua_pushlightuserdata(L, c);
    lua_pushcclosure(L, f, 1);
}

void RunEmbedded(lua_State* L, Core& c, const char* code, const char* name) {
    if (luaL_loadbuffer(L, code, std::strlen(code), name) != 0) {
        // Copied before the pop, since Lua may free the string once it is off the stack.
        std::string msg = lua_tostring(L, -1);
        lua_pop(L, 1);
        throw ScriptError(msg);
    }
    ProtectedCall(L, c, 0, 0);
}

}  // namespace

State::State() : m_core(std::make_shared<Core>()) {
    lua_State* L = luaL_newstate();
    if (!L) throw std::bad_alloc();
    m_core->L = L;
    m_core->reader = std::make_shared<FileReader>();
    Core* c = m_core.get();

    luaL_openlibs(L);  // LuaJIT's include bit
#if !TESSERA_LUA_IS_JIT
    lua_pushcfunction(L, luaopen_bit);
    lua_pushliteral(L, "bit");
    lua_call(L, 1, 0);
#endif
    // The registry's _LOADED table is package.loaded, so require("cjson") finds the module there
    // without asking a loader.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushcfunction(L, luaopen_cjson);
    lua_call(L, 0, 1);
    lua_setfield(L, -2, "cjson");
    lua_pushcfunction(L, luaopen_cjson_safe);
    lua_call(L, 0, 1);
    lua_setfield(L, -2, "cjson.safe");
    lua_pop(L, 1);

    InstallObjectMetamethods(*c);
    // Identity cache, weak values. The array only ever takes integer keys within its
    // preallocated part, so it never rehashes (a rehash could shrink the mostly empty array).
    lua_createtable(L, kCacheSlots, 0);
    // The "v" mode lets the collector drop an object that only this cache refers to.
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    c->cache.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    InitIdentityCache(c->cache, kCacheSlots);

    // The traceback function is captured here as upvalue 1, so a script that later replaces
    // debug.traceback does not change error reports.
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    lua_pushcclosure(L, TracebackHandler, 1);
    c->tracebackRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, ProtectedGetTable);
    c->gettableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, ProtectedSetTable);
    c->settableRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // luart.null: the absent object; equal to every destroyed object.
    auto* h = static_cast<ObjHeader*>(lua_newuserdata(L, sizeof(ObjHeader)));
    *h = ObjHeader{kObjectMagic, Holding::Null, nullptr, nullptr, 0};
    // Lua 5.1 calls __eq on two userdata only if both metatables hold the same function, so this
    // one takes the shared eqRef function instead of a new one.
    lua_createtable(L, 0, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->eqRef);
    lua_setfield(L, -2, "__eq");
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->tostringRef);
    lua_setfield(L, -2, "__tostring");
    lua_setmetatable(L, -2);
    c->nullRef = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);  // the luart table
    lua_pushcfunction(L, LuaIsNull);
    // Pushed twice because lua_setglobal and lua_setfield each pop one copy.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "IsNull");
    lua_setfield(L, -2, "isnull");
    PushNull(L, *c);
    lua_setfield(L, -2, "null");
    PushCoreClosure(L, c, LuaReport);
    lua_setfield(L, -2, "report");
    PushCoreClosure(L, c, LuaInvoke);
    lua_setfield(L, -2, "invoke");
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->tracebackRef);  // the message handler of every call
    lua_setfield(L, -2, "traceback");
    lua_pushboolean(L, TESSERA_LUA_IS_JIT);
    lua_setfield(L, -2, "jit");
    lua_pushinteger(L, kMaxCallDepth);
    lua_setfield(L, -2, "maxdepth");
    // Must leave the luart table on top, as the next call stores the top value under that name.
    OpenInt64(L);
    lua_setglobal(L, "luart");

    PushCoreClosure(L, c, LuaDoFile);
    lua_setglobal(L, "dofile");
    // require: preload first, then the file reader; native modules are not loaded from disk.
    lua_getglobal(L, "package");
    // Keeps the first standard loader, which checks package.preload, and puts LuaLoader second in
    // a fresh list.
    lua_getfield(L, -1, "loaders");
    lua_rawgeti(L, -1, 1);
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, 1);
    PushCoreClosure(L, c, LuaLoader);
    lua_rawseti(L, -2, 2);
    // From the top the stack is new list, old first loader, old list, package; hence -4 here and
    // three values left to pop.
    lua_setfield(L, -4, "loaders");
    lua_pop(L, 3);

    try {
        RunEmbedded(L, *c, kBaseCoreScript, "@luart/core.lua");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the VM is closed by hand.
        m_core->Close();
        throw;
    }
}

State::~State() {
    if (m_core->depth > 0) {
        // Destroyed from inside a call into this VM (a script destroyed its owner): closing now
        // would pull the VM from under the running script. It closes when the outermost call
        // returns; until then the Core keeps itself.
        m_core->closePending = true;
        // The Core now owns itself, and this reference has to be cleared for it to be freed.
        m_core->keepUntilClosed = m_core;
        return;
    }
    m_core->Close();
}

// Later calls do nothing. The flag is set after the script has run, so a Start that threw can be
// called again.
void State::Start() {
    if (m_started) return;
    CallScope scope(*m_core);
    RunEmbedded(L(), *m_core, kBaseLoopScript, "@luart/loop.lua");
    m_started = true;
}

// A null reader selects a fresh default one. Search paths added to the previous reader are not
// carried over, and the next require or dofile already uses the new one.
void State::SetFileReader(std::shared_ptr<FileReader> reader) {
    m_core->reader = reader ? std::move(reader) : std::make_shared<FileReader>();
}

// Expects the result of luaL_loadbuffer on top of the stack: the compiled chunk for status 0,
// otherwise the error message.
Values State::RunChunk(int loadStatus, const std::string&) {
    // The chunk may destroy this State (a script destroying its owner): only locals after it.
    std::shared_ptr<Core> core = m_core;
    CallScope scope(*core);
    lua_State* L = core->L;
    if (loadStatus != 0) {
        std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "load error";
        lua_pop(L, 1);
        throw ScriptError(msg);
    }
    int base = lua_gettop(L);
    ProtectedCall(L, *core, 0);
    return PopValues(L, base, core);
}

// Unlike require, the name goes to the reader as given, without turning dots into folders.
Values State::DoFile(const std::string& name) {
    std::optional<std::string> bytes = m_core->reader->ReadFile(name);
    if (!bytes) {
        throw ScriptError("cannot open " + name + ": No such file or directory" +
                          m_core->reader->SearchedPlaces(name));
    }
    int st = luaL_loadbuffer(L(), bytes->data(), bytes->size(), ChunkName(name).c_str());
    return RunChunk(st, name);
}

// The chunk name gets no "@", so Lua shows it in messages as source text, such as [string
// "chunk"].
Values State::DoString(std::string_view code, const std::string& chunkName) {
    int st = luaL_loadbuffer(L(), code.data(), code.size(), chunkName.c_str());
    return RunChunk(st, chunkName);
}

Values State::Require(const std::string& module) {
    std::shared_ptr<Core> core = m_core;
    CallScope scope(*core);
    lua_State* L = core->L;
    lua_getglobal(L, "require");
    int base = lua_gettop(L);
    lua_pushlstring(L, module.data(), module.size());
    ProtectedCall(L, *core, 1, 1);
    return PopValues(L, base, core);
}

// Walks a dotted path from the globals with ordinary indexing (metatables honoured), in
// protected mode. Leaves the value (or nil) on the stack.
static void PushPath(lua_State* L, Core& c, const std::string& path) {
    // Starting from the globals table lets the first part be looked up like the rest.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        // For "Module.Func" the first pass has start 0 and dot 6, giving "Module"; the second has
        // start 7 and no dot, giving "Func".
        std::string part = path.substr(start, dot == std::string::npos ? dot : dot - start);
        int t = lua_type(L, -1);
        // A path that runs through nil, a number or a string yields nil instead of an indexing
        // error.
        if (t != LUA_TTABLE && t != LUA_TUSERDATA) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        int tbl = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.gettableRef);
        lua_pushvalue(L, tbl);
        lua_pushlstring(L, part.data(), part.size());
        try {
            ProtectedCall(L, c, 2, 1);
        } catch (...) {
            lua_settop(L, tbl - 1);
            throw;
        }
        // The value drops into its container's slot, so the walk adds exactly one stack entry
        // however long the path is.
        lua_remove(L, tbl);
        if (dot == std::string::npos) return;
        start = dot + 1;
    }
}

// A handle on the value at a dotted path when it has the wanted type, else a "none" handle.
template <class Ref>
static Ref RefAtPath(std::shared_ptr<Core> core, const std::string& path, int wantedType) {
    // The core is held by value because an __index metamethod may run a script that destroys the
    // State.
    CallScope scope(*core);
    lua_State* L = core->L;
    int top = lua_gettop(L);
    PushPath(L, *core, path);
    Ref r;
    if (lua_type(L, -1) == wantedType) r = Ref(core, L, -1);
    lua_settop(L, top);
    return r;
}

FunctionRef State::GetFunction(const std::string& path) {
    std::shared_ptr<Core> core = m_core;
    FunctionRef f = RefAtPath<FunctionRef>(core, path, LUA_TFUNCTION);
    if (f.IsNone()) core->Log("Lua function " + path + " not found");
    return f;
}

// A missing table gives a none handle without the log line GetFunction writes.
TableRef State::GetTable(const std::string& path) {
    return RefAtPath<TableRef>(m_core, path, LUA_TTABLE);
}

Value State::GetGlobal(const std::string& path) {
    std::shared_ptr<Core> core = m_core;
    CallScope scope(*core);
    lua_State* L = core->L;
    int top = lua_gettop(L);
    PushPath(L, *core, path);
    Value v = Value::FromStack(L, -1, core);
    lua_settop(L, top);
    return v;
}

// The name is a single key: "A.B" sets a global with a dot in its name, unlike the paths GetGlobal
// walks.
void State::SetGlobal(const std::string& name, const Value& v) {
    lua_State* L = m_core->L;
    v.Push(L, *m_core);
    lua_setglobal(L, name.c_str());
}

// nullopt means no function was found; an empty Values means it ran and returned nothing. Script
// errors pass through as exceptions.
std::optional<Values> State::Call(const std::string& path, const Values& args) {
    FunctionRef f = GetFunction(path);
    if (f.IsNone()) return std::nullopt;
    return f.Call(args);
}

TableRef State::NewTable() {
    lua_State* L = m_core->L;
    lua_newtable(L);
    TableRef t(m_core, L, -1);
    // The handle already holds the table in the registry, so popping it does not let it be
    // collected.
    lua_pop(L, 1);
    return t;
}

void State::SetErrorHandler(std::function<void(const ScriptError&)> handler) {
    m_core->onError = std::move(handler);
}

void State::SetLogHandler(std::function<void(const std::string&)> handler) {
    m_core->onLog = std::move(handler);
}

bool State::IsNull(const Value& v) const {
    if (v.IsNil()) return true;
    const ObjectRef* o = v.AsObject();
    if (!o) return false;
    if (o->kind == Holding::Null) return true;
    // Only weak objects can turn null later; shared, borrowed and value objects are reported as
    // present.
    if (o->kind != Holding::Weak) return false;
    const ClassInfo* cls = o->cls ? o->cls : m_core->Find(o->typeId);
    // A weak object whose class is unknown or has no resolver also counts as null.
    return !cls || !cls->resolve || cls->resolve(o->id) == nullptr;
}

}  // namespace luart

/*
 * Moves values between C++ and the Lua stack and runs script functions in protected mode. A handle
 * keeps its table or function alive through a registry slot shared by its copies; pushing it reads
 * that slot back. Calls push a function and arguments, run under TracebackHandler, and then either
 * collect results with PopValues or rebuild the failure as a ScriptError with PopScriptError. Each
 * stack user notes an index on entry and cuts the stack back to it on success and failure alike.
 * Core's depth counter is shared by the nested calls and limits recursion.
 */
#include "scripting/runtime/Value.h"

#include <algorithm>

#include "scripting/runtime/Stack.h"

namespace luart {

// Works only for a Core already owned by a shared_ptr, as the one State creates is.
std::shared_ptr<Core> SharedCore(Core& core) {
    return core.shared_from_this();
}

// ---- references --------------------------------------------------------------------------------

void RefSlot::Unref() {
    if (ref > 0 && core && std::this_thread::get_id() != core->ownerThread) {
        // Another thread never touches the VM: the owner thread gives the reference back.
        const int r = ref;
        // The slot is emptied at once and may be gone when the dispatched release runs, which is
        // why the lambda carries its own copy of the number.
        ref = LUA_NOREF;
        if (core->releaseOnOwner)
            core->releaseOnOwner([c = core, r] {
                // The captured shared_ptr keeps the Core alive, but its VM may have closed in the
                // meantime, so the state is tested again on the owner thread.
                if (c->L && !c->closing) luaL_unref(c->L, LUA_REGISTRYINDEX, r);
            });
        return;
    }
    // luaL_ref gives positive numbers to stored values, so ref > 0 skips LUA_NOREF and makes a
    // second Unref harmless.
    if (ref > 0 && core && core->L && !core->closing) luaL_unref(core->L, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
}

// A nil or absent value leaves the handle none, with no slot. Otherwise one registry reference is
// taken, and idx itself stays on the caller's stack.
RefBase::RefBase(std::shared_ptr<Core> core, lua_State* L, int idx) {
    if (lua_isnoneornil(L, idx)) return;
    lua_pushvalue(L, idx);
    if (L != core->L) lua_xmove(L, core->L, 1);  // from a coroutine: refs live on the main thread
    int ref = luaL_ref(core->L, LUA_REGISTRYINDEX);
    m_slot = std::make_shared<RefSlot>(std::move(core), ref);
}

// The target may be a coroutine of the same VM, since coroutines share one registry.
void RefBase::Push(lua_State* L) const {
    if (IsNone())
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_slot->ref);
}

// Pushes on the Core's main stack and returns that state; the caller must remove the value again.
lua_State* RefBase::PushChecked(const char* what) const {
    if (IsNone()) throw Error(std::string("cannot ") + what + " a released or unset script handle");
    lua_State* L = m_slot->core->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_slot->ref);
    return L;
}

// Leaves the handler directly below the value, the layout CallWithHandler needs.
lua_State* RefBase::PushWithHandler(const char* what) const {
    if (IsNone()) throw Error(std::string("cannot ") + what + " a released or unset script handle");
    lua_State* L = m_slot->core->L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_slot->core->tracebackRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_slot->ref);
    return L;
}

// Two none handles are equal. Separate slots that refer to the same table or function also compare
// equal, through lua_rawequal, which runs no __eq metamethod.
bool operator==(const RefBase& a, const RefBase& b) {
    if (a.IsNone() || b.IsNone()) return a.IsNone() && b.IsNone();
    if (a.m_slot == b.m_slot) return true;
    // Values of different VMs cannot be put on one stack to be compared.
    if (a.m_slot->core != b.m_slot->core) return false;
    lua_State* L = a.m_slot->core->L;
    a.Push(L);
    b.Push(L);
    bool eq = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return eq;
}

// ---- protected calls ---------------------------------------------------------------------------

static int g_errorMarker;

// Takes exactly one value off the stack, whatever its type, so callers can go on to reset the
// stack by index.
ScriptError PopScriptError(lua_State* L) {
    std::string msg, tb;
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_rawgeti(L, -1, 3);
        // The marker is recognised by its address, so a script that throws its own three-element
        // table is not mistaken for the handler's result. Its integer value does not matter.
        bool ours = lua_touserdata(L, -1) == &g_errorMarker;
        lua_pop(L, 1);
        if (ours) {
            lua_rawgeti(L, -1, 1);
            lua_rawgeti(L, -2, 2);
            size_t n = 0;
            if (const char* s = lua_tolstring(L, -2, &n)) msg.assign(s, n);
            if (const char* s = lua_tolstring(L, -1, &n)) tb.assign(s, n);
            lua_pop(L, 2);
        } else {
            msg = "(error object is a table value)";
        }
    } else if (const char* s = lua_tostring(L, -1)) {
        // A plain string arrives when the handler did not run, as with Lua's out-of-memory error;
        // there is no traceback then.
        msg = s;
    } else {
        msg = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
    }
    lua_pop(L, 1);
    return ScriptError(std::move(msg), std::move(tb));
}

// Expects the function and its nargs arguments on top. On success they are replaced by the
// results, whose count is returned; on failure they are removed and a ScriptError is thrown.
int ProtectedCall(lua_State* L, Core& core, int nargs, int nresults) {
    int base = lua_gettop(L) - nargs;  // the function
    if (core.depth >= kMaxCallDepth) {
        lua_settop(L, base - 1);
        throw ScriptError(kStackOverflow);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.tracebackRef);
    // With top 7 and two arguments, base is 5. The handler takes 5 and the function moves to 6;
    // once the handler is removed, three results sit at 5 to 7, and 7 - 5 + 1 = 3.
    lua_insert(L, base);
    const int depth = core.depth;
    core.depth = depth + 1;
    int rc = lua_pcall(L, nargs, nresults, base);
    // Restored before the error test because lua_pcall returns in both cases; a throw first would
    // leave the depth raised.
    core.depth = depth;
    if (rc != 0) {
        ScriptError e = PopScriptError(L);
        lua_settop(L, base - 1);
        throw e;
    }
    lua_remove(L, base);
    return lua_gettop(L) - base + 1;
}

// Variant for a handler already placed below the function, which saves shifting the arguments to
// insert it. After success the handler is still there for the caller to pop; after an error it is
// removed with everything above it.
void CallWithHandler(lua_State* L, Core& core, int handler, int nargs, int nresults) {
    if (core.depth >= kMaxCallDepth) {
        lua_settop(L, handler - 1);
        throw ScriptError(kStackOverflow);
    }
    const int depth = core.depth;
    core.depth = depth + 1;
    const int rc = lua_pcall(L, nargs, nresults, handler);
    core.depth = depth;
    if (rc != 0) {
        ScriptError e = PopScriptError(L);
        lua_settop(L, handler - 1);
        throw e;
    }
}

// Message handler: {message, traceback, marker}. Upvalue 1: the original debug.traceback.
int TracebackHandler(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        lua_pushvalue(L, 1);
    } else if (luaL_callmeta(L, 1, "__tostring")) {
        // message pushed by the metamethod
    } else {
        lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Each branch above leaves the message on top, so one index serves all three.
    int msg = lua_gettop(L);
    lua_createtable(L, 3, 0);
    lua_pushvalue(L, msg);
    lua_rawseti(L, -2, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (lua_isfunction(L, -1)) {
        lua_pushliteral(L, "");
        // Level 0 is the traceback function and level 1 this handler, so level 2 starts the trace
        // at the function that raised the error.
        lua_pushinteger(L, 2);
        lua_call(L, 2, 1);
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        if (s && n > 0 && s[0] == '\n') {
            // With an empty message the trace begins with a newline, which is skipped here:
            // "\nstack traceback:" becomes "stack traceback:". The old string must stay on the
            // stack until this copy is made, as s points into it.
            lua_pushlstring(L, s + 1, n - 1);
            lua_replace(L, -2);
        }
    }
    // If the upvalue was not a function, it lands in this slot itself; for nil, PopScriptError
    // then yields an empty traceback.
    lua_rawseti(L, -2, 2);
    lua_pushlightuserdata(L, &g_errorMarker);
    lua_rawseti(L, -2, 3);
    return 1;
}

// Converts the slots from base to the top in order, then cuts the stack to base - 1. No results
// means top is base - 1, for example 3 with base 4, and gives an empty list.
Values PopValues(lua_State* L, int base, const std::shared_ptr<Core>& core) {
    Values out;
    int top = lua_gettop(L);
    // Results may fill the stack to its end; reading a function or table pushes one more.
    if (top >= base && !lua_checkstack(L, 2)) {
        lua_settop(L, base - 1);
        throw Error("too many results from one script call");
    }
    out.reserve(top >= base ? top - base + 1 : 0);
    for (int i = base; i <= top; ++i) out.push_back(Value::FromStack(L, i, core));
    lua_settop(L, base - 1);
    return out;
}

// Here base is the lowest slot to drop on failure, not the function's: Call passes the handler's
// slot and CallMethod the function's.
static void PushAll(lua_State* L, Core& c, int base, const Values& args) {
    // The cap keeps a huge size from wrapping in the cast to int. A million slots is still over
    // Lua's default stack limit, so such a call is refused rather than let through with a small
    // number.
    if (!lua_checkstack(L, static_cast<int>(std::min<std::size_t>(args.size(), 1u << 20)) + 2)) {
        lua_settop(L, base - 1);
        throw Error("too many arguments for one script call: " + std::to_string(args.size()));
    }
    try {
        for (const Value& v : args) v.Push(L, c);
    } catch (...) {
        // Pushing can throw halfway, for instance on a reference of another VM, so the arguments
        // already pushed are removed too.
        lua_settop(L, base - 1);
        throw;
    }
}

// The calls below may destroy the handle they run on (a script destroying the object that holds
// it): after the call they use locals only. The Core outlives the call (its State, or the Core
// itself while a close is pending, keeps it).
Values FunctionRef::Call(const Values& args) const {
    lua_State* L = PushWithHandler("call");
    Core& c = *m_slot->core;
    CallScope scope(c);
    // With the handler at 1, the function at 2 and arguments at 3 and 4, base is 2. Results start
    // at 2, PopValues cuts the stack to 1, and the final pop removes the handler.
    int base = lua_gettop(L);
    PushAll(L, c, base - 1, args);
    CallWithHandler(L, c, base - 1, static_cast<int>(args.size()), LUA_MULTRET);
    Values out = PopValues(L, base, SharedCore(c));
    lua_pop(L, 1);
    return out;
}

Values FunctionRef::CallMethod(const TableRef& self, const Values& args) const {
    lua_State* L = PushChecked("call");
    Core& c = *m_slot->core;
    CallScope scope(c);
    int base = lua_gettop(L);
    // The table goes in as the first argument, like t:f(...) in Lua, hence size() + 1 in the call
    // below.
    self.Push(L);
    PushAll(L, c, base, args);
    ProtectedCall(L, c, static_cast<int>(args.size()) + 1);
    return PopValues(L, base, SharedCore(c));
}

// ---- tables ------------------------------------------------------------------------------------

// t[k] with metamethods, in protected mode; leaves the value on the stack.
static void ProtectedGet(lua_State* L, Core& c, int tableIdx) {
    // stack: ..., key
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.gettableRef);
    lua_pushvalue(L, tableIdx);
    lua_pushvalue(L, -3);
    // The stack was key, function, table, key; removing the lower key leaves the layout that
    // ProtectedCall expects.
    lua_remove(L, -4);
    try {
        ProtectedCall(L, c, 2, 1);
    } catch (...) {
        lua_settop(L, tableIdx - 1);  // the table was pushed by the caller
        throw;
    }
}

// Reads and writes honour metamethods, which may run scripts: locals only after them, as above.
Value TableRef::Get(std::string_view key) const {
    lua_State* L = PushChecked("read");
    Core& c = *m_slot->core;
    CallScope scope(c);
    int t = lua_gettop(L);
    lua_pushlstring(L, key.data(), key.size());
    ProtectedGet(L, c, t);
    Value v = Value::FromStack(L, -1, SharedCore(c));
    // The result is copied out first; this then drops both it and the table that PushChecked left
    // at t.
    lua_settop(L, t - 1);
    return v;
}

Value TableRef::Get(int index) const {
    lua_State* L = PushChecked("read");
    Core& c = *m_slot->core;
    CallScope scope(c);
    int t = lua_gettop(L);
    // The index is passed unchanged, so the first element of a Lua sequence is 1.
    lua_pushinteger(L, index);
    ProtectedGet(L, c, t);
    Value v = Value::FromStack(L, -1, SharedCore(c));
    lua_settop(L, t - 1);
    return v;
}

void TableRef::Set(std::string_view key, const Value& v) const {
    lua_State* L = PushChecked("write");
    Core& c = *m_slot->core;
    CallScope scope(c);
    int t = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, c.settableRef);
    lua_pushvalue(L, t);
    lua_pushlstring(L, key.data(), key.size());
    try {
        // The value may be refused, for example an object whose class is not registered; the
        // table, function and key are then cleared away. Pushing nil removes the key from a plain
        // table.
        v.Push(L, c);
    } catch (...) {
        lua_settop(L, t - 1);
        throw;
    }
    try {
        ProtectedCall(L, c, 3, 0);
    } catch (...) {
        lua_settop(L, t - 1);
        throw;
    }
    lua_settop(L, t - 1);
}

FunctionRef TableRef::GetFunction(std::string_view key) const {
    lua_State* L = PushChecked("read");
    Core& c = *m_slot->core;
    CallScope scope(c);
    int t = lua_gettop(L);
    lua_pushlstring(L, key.data(), key.size());
    ProtectedGet(L, c, t);
    FunctionRef f;
    // Only real functions count: a table or userdata with __call gives a none handle.
    if (lua_isfunction(L, -1)) f = FunctionRef(SharedCore(c), L, -1);
    lua_settop(L, t - 1);
    return f;
}

// Looks the function up with metamethods, so inherited methods work, and passes this table as
// self. A missing function throws Error, not ScriptError.
Values TableRef::CallMethod(std::string_view key, const Values& args) const {
    FunctionRef f = GetFunction(key);
    if (f.IsNone()) throw Error("no function '" + std::string(key) + "' in table");
    return f.CallMethod(*this, args);
}

std::size_t TableRef::Length() const {
    lua_State* L = PushChecked("read");
    // lua_objlen ignores a __len metamethod, and for a table with holes the result may be any
    // border.
    std::size_t n = lua_objlen(L, -1);
    lua_pop(L, 1);
    return n;
}

// ---- values ------------------------------------------------------------------------------------

double Value::AsNumber() const {
    if (auto* d = std::get_if<double>(&m_v)) return *d;
    // Integers beyond 2^53 are rounded: 9007199254740993 becomes 9007199254740992.
    if (auto* i = std::get_if<std::int64_t>(&m_v)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&m_v)) return *b ? 1 : 0;
    throw Error("value is not a number");
}

std::int64_t Value::AsInteger() const {
    if (auto* i = std::get_if<std::int64_t>(&m_v)) return *i;
    // The fraction is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Booleans throw here,
    // though AsNumber accepts them.
    if (auto* d = std::get_if<double>(&m_v)) return static_cast<std::int64_t>(*d);
    throw Error("value is not a number");
}

// Follows Lua's truth rule, so 0 and the empty string are true. Only the null kind makes an object
// false; a weak object whose target is gone still gives true, and State::IsNull is the test for
// that.
bool Value::AsBool() const {
    if (IsNil()) return false;
    if (auto* b = std::get_if<bool>(&m_v)) return *b;
    if (auto* o = std::get_if<ObjectRef>(&m_v)) return o->kind != Holding::Null;
    return true;
}

// Numbers are not converted to text; they throw like other types.
std::string Value::AsString() const {
    if (auto* s = std::get_if<std::string>(&m_v)) return *s;
    if (auto* b = std::get_if<Bytes>(&m_v)) return std::string(b->data.begin(), b->data.end());
    throw Error("value is not a string");
}

std::vector<std::uint8_t> Value::AsBytes() const {
    if (auto* b = std::get_if<Bytes>(&m_v)) return b->data;
    // Strings read from scripts arrive as String, so binary data sent by a script takes this path.
    if (auto* s = std::get_if<std::string>(&m_v))
        return std::vector<std::uint8_t>(s->begin(), s->end());
    throw Error("value is not a byte buffer");
}

// A wrong type gives a none handle instead of throwing, so the error appears only when the handle
// is used.
TableRef Value::AsTable() const {
    if (auto* t = std::get_if<TableRef>(&m_v)) return *t;
    return {};
}

FunctionRef Value::AsFunction() const {
    if (auto* f = std::get_if<FunctionRef>(&m_v)) return *f;
    return {};
}

static void PushObject(lua_State* L, Core& c, const ObjectRef& o) {
    if (o.kind == Holding::Null) {
        PushNull(L, c);
        return;
    }
    const ClassInfo* cls = o.cls;
    void* ptr = o.ptr;
    if (!cls) {
        cls = c.Find(o.typeId);
        // When the object's actual type differs from the class found by id, a class registered for
        // that type is preferred, along with the matching derived pointer. If there is none, the
        // class and pointer found first stay in use.
        if (o.dynType && (!cls || *o.dynType != *cls->type)) {
            auto it = c.byType.find(std::type_index(*o.dynType));
            if (it != c.byType.end()) {
                cls = it->second;
                ptr = o.derived;
            }
        }
    } else if (cls->core != &c) {
        // A ClassInfo belongs to one Core, so it cannot describe an object in a different VM.
        throw Error("object of another VM");
    }
    if (!cls) throw Error("class not registered");
    switch (o.kind) {
        case Holding::Shared:
            // The identity passed on is still o.id, even if ptr was switched to the derived object
            // above.
            PushShared(L, c, cls, ptr, reinterpret_cast<void*>(o.id), o.sp);
            break;
        case Holding::Weak:
            PushWeak(L, c, cls, o.id);
            break;
        case Holding::Borrowed:
            PushBorrowed(L, c, cls, ptr);
            break;
        case Holding::Value:
            PushValueCopy(L, c, cls, ptr);
            break;
        case Holding::Null:
            break;
    }
}

// Adds exactly one value on success, which is what lets callers count arguments by the number of
// Values.
void Value::Push(lua_State* L, Core& c) const {
    switch (GetType()) {
        case Type::Nil:
            lua_pushnil(L);
            break;
        case Type::Number:
            lua_pushnumber(L, std::get<double>(m_v));
            break;
        case Type::Integer:
            // Boxed instead of pushed as a Lua number, so all 64 bits survive and FromStack can
            // read the integer back.
            PushInt64(L, std::get<std::int64_t>(m_v));
            break;
        case Type::Boolean:
            lua_pushboolean(L, std::get<bool>(m_v));
            break;
        case Type::String: {
            const auto& s = std::get<std::string>(m_v);
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case Type::Bytes: {
            const auto& b = std::get<Bytes>(m_v).data;
            lua_pushlstring(L, reinterpret_cast<const char*>(b.data()), b.size());
            break;
        }
        case Type::Object:
            PushObject(L, c, std::get<ObjectRef>(m_v));
            break;
        case Type::Table:
        case Type::Function: {
            const RefBase& r = GetType() == Type::Table
                                   ? static_cast<const RefBase&>(std::get<TableRef>(m_v))
                                   : std::get<FunctionRef>(m_v);
            // A ref number has meaning only in its own VM's registry; in another it would fetch an
            // unrelated value. None handles pass and push nil.
            if (!r.IsNone() && r.GetCore() != &c) throw Error("reference of another VM");
            r.Push(L);
            break;
        }
    }
}

// Leaves the stack as it was. Tables and functions become registry handles, so a change made
// through one is seen by the script; strings are copied.
Value Value::FromStack(lua_State* L, int idx, const std::shared_ptr<Core>& core) {
    switch (lua_type(L, idx)) {
        case LUA_TNUMBER:
            return Value(static_cast<double>(lua_tonumber(L, idx)));
        case LUA_TBOOLEAN:
            return Value(lua_toboolean(L, idx) != 0);
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            return Value(std::string(s, n));
        }
        case LUA_TTABLE:
            return Value(TableRef(core, L, idx));
        case LUA_TFUNCTION:
            return Value(FunctionRef(core, L, idx));
        case LUA_TUSERDATA: {
            // Runtime objects are tried first, then boxed integers, then callables; userdata that
            // is none of these becomes nil.
            if (const ObjHeader* h = ToHeader(L, idx)) {
                ObjectRef o;
                o.kind = h->kind;
                o.cls = h->cls;
                o.typeId = h->cls ? h->cls->typeId : -1;
                o.ptr = h->ptr;
                o.id = h->id;
                // Only for the Shared kind is the header read as part of a SharedBox. Copying sp
                // gives the Value its own share, so the object survives collection of the
                // userdata.
                if (h->kind == Holding::Shared) o.sp = reinterpret_cast<const SharedBox*>(h)->sp;
                if (h->kind == Holding::Value) {
                    // A value object is copied out: keep the copy alive in a shared block.
                    const ClassInfo* cls = h->cls;
                    // Raw memory that copyValue fills with a copy, so the deleter must call
                    // destroyValue before freeing it.
                    void* mem = ::operator new(cls->valueSize);
                    cls->copyValue(mem, h->ptr);
                    o.sp = std::shared_ptr<void>(mem, [cls](void* p) {
                        cls->destroyValue(p);
                        ::operator delete(p);
                    });
                    o.ptr = mem;
                }
                return Value(std::move(o));
            }
            if (IsInt64At(L, idx)) return Value(ToInt64At(L, idx, 0));
            if (IsCallableAt(L, idx)) return Value(FunctionRef(core, L, idx));
            return Value();
        }
        default:
            // Covers nil, but also coroutines and light userdata, including cjson.null.
            return Value();
    }
}

}  // namespace luart

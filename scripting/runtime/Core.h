#pragma once
// Internals shared by the templates of the binding: per-VM class table, the userdata layout of
// bound objects and the call boundary. Users include "scripting/runtime/Luart.h".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "scripting/runtime/Error.h"
#include "scripting/runtime/Lua.h"

namespace luart {

using ObjectId = std::uint64_t;

class FileReader;
class ScriptError;

// How a bound object is held by its userdata.
enum class Holding : std::uint8_t {
    Null,      // the absent-object placeholder (luart.null)
    Shared,    // std::shared_ptr<T>: scripts and C++ share one object
    Weak,      // an id resolved on every access (engine objects)
    Borrowed,  // a raw pointer whose lifetime C++ guarantees (process-wide singletons)
    Value,     // a copy living inside the userdata (small value types)
};

// Customisation point for weakly held objects. Specialise it for a class root:
//   static constexpr bool enabled = true;
//   static ObjectId Id(const T*);   static T* Resolve(ObjectId);   (nullptr once destroyed)
template <class T, class = void>
struct WeakTraits {
    static constexpr bool enabled = false;
};

// Small dense id per C++ type, shared by all VMs; indexes each VM's class vector.
int NextTypeId();
template <class T>
int TypeId() {
    static const int id = NextTypeId();
    return id;
}

struct Core;

struct BaseLink {
    int typeId;
    void* (*up)(void*);  // derived pointer -> base pointer
};

struct ClassInfo {
    Core* core = nullptr;
    std::string name;  // full dotted name, e.g. "Tessera.Util"
    int typeId = -1;
    const std::type_info* type = nullptr;
    Holding holding = Holding::Shared;
    // Pushes of the same object give the same userdata (rawequal, usable as table keys).
    bool identityCache = true;
    void* (*resolve)(ObjectId) = nullptr;   // Weak: live object as this class, or nullptr
    void (*destroyValue)(void*) = nullptr;  // Value: destructor of the copy in the userdata
    std::size_t valueSize = 0;              // Value: sizeof(T)
    void (*copyValue)(void*, const void*) = nullptr;  // Value: placement copy
    bool (*equals)(const void*, const void*) = nullptr;
    std::string (*toString)(const void*) = nullptr;
    std::vector<BaseLink> bases;
    int metatableRef = LUA_NOREF;
    // Same metatable without __gc, for userdata with nothing to destroy (weak and borrowed
    // objects): the collector frees those without a finalizer call.
    int plainMetatableRef = LUA_NOREF;
    int membersRef = LUA_NOREF;  // name -> method function | light userdata Property*
    // LuaJIT only: name -> accessor closure of each instance property (own and inherited ones
    // met so far), read by the Lua-side __index/__newindex so the trace finds the accessor
    // without a C call.
    int gettersRef = LUA_NOREF;
    int settersRef = LUA_NOREF;
    int staticsRef = LUA_NOREF;  // name -> light userdata Property* (class-level)
    int classTableRef = LUA_NOREF;
};

// Initial number of userdata slots of the identity cache; it grows while more are outstanding.
inline constexpr int kCacheSlots = 4096;

// Identity cache: (class, holding, identity) -> slot of a weak-valued array that holds the
// object's userdata. The C++ map finds the slot without a round trip through the Lua stack. A
// slot stays bound to its object until a reclaim pass sees that the collector emptied it, so a
// slot that is not nil always holds that object's userdata and needs no check.
struct IdentityCache {
    struct Entry {
        ObjectId id = 0;
        const ClassInfo* cls = nullptr;
        std::uint32_t slot = 0;  // 0: empty entry
        Holding kind = Holding::Null;
    };
    int ref = LUA_NOREF;  // the weak array, slots 1..capacity in its array part
    std::uint32_t capacity = 0;
    int bits = 0;                // entries.size() == 1 << bits, at least twice the capacity
    std::vector<Entry> entries;  // open addressing, linear probing
    std::vector<Entry> scratch;  // reused while rebuilding
    std::vector<std::uint32_t> freeSlots;
};

inline constexpr std::uint32_t kObjectMagic = 0x4c554f42;  // "LUOB"

// Common head of every bound object's userdata.
struct ObjHeader {
    std::uint32_t magic;
    Holding kind;
    const ClassInfo* cls;
    void* ptr;    // the object as cls's type (not used for Weak)
    ObjectId id;  // Weak: the id; Shared/Borrowed: the identity address
};

struct SharedBox {
    ObjHeader h;
    std::shared_ptr<void> sp;
};

struct Overload {
    int minArgs = 0;  // Lua-level counts, self included
    int maxArgs = 0;
    std::function<bool(lua_State*, Core&)> match;  // strict type test, used only between overloads
    std::function<int(lua_State*, Core&)> call;
    // Entry generated for this overload alone: the closure of a member whose first overload this
    // is runs it straight (no dispatch, no std::function) while it stays the only one.
    lua_CFunction direct = nullptr;
    std::shared_ptr<void> fn;  // the callable `direct` runs
};

struct Member {
    Core* core = nullptr;
    std::string name;  // "Tessera.Util.Float"
    const ClassInfo* cls = nullptr;
    bool isMethod = false;
    std::vector<Overload> overloads;
    // The callable of the only overload, read by its direct entry; null once there are more.
    const void* sole = nullptr;
    void AddOverload(Overload o) {
        overloads.push_back(std::move(o));
        sole = overloads.size() == 1 ? overloads.front().fn.get() : nullptr;
    }
    int Dispatch(lua_State* L);
};

struct Property {
    Core* core = nullptr;
    std::string name;
    // Plain function pointers generated per accessor; the accessor itself lives in getFn/setFn.
    int (*get)(lua_State*, const Property&) = nullptr;   // object (or nothing) at 1
    void (*set)(lua_State*, const Property&) = nullptr;  // object (or class table) at 1, value at 3
    std::shared_ptr<void> getFn, setFn;
    // LuaJIT, instance properties: registry refs of the accessor closures (get(obj),
    // set(obj, key, value)).
    int getterRef = LUA_NOREF;
    int setterRef = LUA_NOREF;
};

// Most C++ -> Lua calls that may be in progress inside one another (a script calling a bound
// function that calls a script, and so on). One more is the script error kStackOverflow; the
// waits of the base scripts use the same bound for coroutines started inside one another.
inline constexpr int kMaxCallDepth = 150;
inline constexpr const char* kStackOverflow =
    "stack overflow: scripts and C++ call each other more than 150 levels deep";

// Per-VM state reached from templates. Kept alive by the State and by every outstanding
// reference, so a reference that outlives its VM finds L == nullptr instead of a dangling VM.
struct Core : std::enable_shared_from_this<Core> {
    lua_State* L = nullptr;
    bool closing = false;
    // C++ -> Lua calls in progress. Each protected call restores the value it found, so an
    // error that unwinds several levels at once leaves the count right.
    int depth = 0;
    // The State went away while a call was in progress: the VM closes once the outermost call
    // has returned (CloseIfIdle), and this keeps the Core alive until then.
    bool closePending = false;
    std::shared_ptr<Core> keepUntilClosed;
    std::vector<ClassInfo*> byTypeId;
    std::unordered_map<std::type_index, ClassInfo*> byType;
    std::vector<std::unique_ptr<ClassInfo>> classes;
    std::vector<std::unique_ptr<Member>> members;
    std::vector<std::unique_ptr<Property>> properties;
    IdentityCache cache;
    int tracebackRef = LUA_NOREF;  // message handler used by every protected call
    int nullRef = LUA_NOREF;       // the luart.null userdata
    int gettableRef = LUA_NOREF;   // protected t[k] (honours metatables)
    int settableRef = LUA_NOREF;
    int gcRef = LUA_NOREF, eqRef = LUA_NOREF, tostringRef = LUA_NOREF;
    int indexFactoryRef = LUA_NOREF;  // LuaJIT: builds a class's Lua-side __index/__newindex
    std::shared_ptr<FileReader> reader;
    std::function<void(const ScriptError&)> onError;
    std::function<void(const std::string&)> onLog;
    // Handles (FunctionRef, TableRef) are given back on the VM's thread only. One released on
    // another thread hands its release to `releaseOnOwner` (set by whoever owns the thread
    // hand-off, before handles cross threads); without it the reference stays in the registry
    // until the VM closes. Neither field changes while other threads hold handles.
    std::thread::id ownerThread = std::this_thread::get_id();
    std::function<void(std::function<void()>)> releaseOnOwner;

    ClassInfo* Find(int typeId) const {
        return typeId < static_cast<int>(byTypeId.size()) ? byTypeId[typeId] : nullptr;
    }
    template <class T>
    ClassInfo* Find() const {
        return Find(TypeId<T>());
    }
    void Report(const ScriptError& e);
    void Log(const std::string& line);
    // Closes the VM now (State's destructor, or CloseIfIdle).
    void Close();
    // Closes a VM whose State went away during a call, once no call is in progress any more.
    void CloseIfIdle() {
        if (closePending && depth == 0) ClosePending();
    }

private:
    void ClosePending();
};

// Held by every public entry that runs script code: when the State was destroyed during the
// call, the VM closes as the outermost entry returns (after its results were read).
class CallScope {
public:
    explicit CallScope(Core& core) : m_core(core) {}
    ~CallScope() { m_core.CloseIfIdle(); }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    Core& m_core;
};

// Call boundary: runs body; a C++ exception becomes a Lua error (prefixed by `name`) raised
// only after every C++ frame of the body has been unwound, so no destructor is skipped by
// PUC Lua's longjmp.
template <class F>
int Guarded(lua_State* L, const std::string* name, F&& body) {
    int n = -1;
    bool placed = false;
    try {
        n = body();
    } catch (const ScriptError& e) {
        // A script error from a nested call already names its place: raised on unchanged, so
        // an error that crosses several levels keeps one message.
        lua_pushlstring(L, e.Message().data(), e.Message().size());
        placed = true;
    } catch (const std::exception& e) {
        if (name) {
            lua_pushlstring(L, name->data(), name->size());
            lua_pushliteral(L, ": ");
            lua_pushstring(L, e.what());
            lua_concat(L, 3);
        } else {
            lua_pushstring(L, e.what());
        }
    } catch (...) {
        lua_pushliteral(L, "unknown C++ exception");
    }
    if (n >= 0) return n;
    if (!placed) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// The closure body of every bound function: overload dispatch on the Member* at upvalue 1.
int MemberCall(lua_State* L);

// Object access.
inline ObjHeader* ToHeader(lua_State* L, int idx) {
    // Light userdata report length 0, so the size test also rejects them.
    void* p = lua_touserdata(L, idx);
    if (!p || lua_objlen(L, idx) < sizeof(ObjHeader)) return nullptr;
    auto* h = static_cast<ObjHeader*>(p);
    return h->magic == kObjectMagic ? h : nullptr;
}
// True when cls is the class of typeId or derives from it.
bool IsA(const ClassInfo* cls, int typeId);
// Walks the base links from `from` to the class with `typeId`; nullptr when unrelated.
void* CastTo(const ClassInfo* from, void* p, int typeId);
// The object as its own class, or nullptr when absent or destroyed.
inline void* Resolve(const ObjHeader* h) {
    switch (h->kind) {
        case Holding::Weak:
            return h->cls->resolve(h->id);
        case Holding::Null:
            return nullptr;
        default:
            return h->ptr;
    }
}
// Type name of a stack value for error messages (bound class name or Lua type).
std::string TypeNameAt(lua_State* L, int idx);
[[noreturn]] void ThrowArgError(lua_State* L, int idx, int argno, const std::string& expected);
// The same for a fixed name: no string is built in the (hot) caller.
[[noreturn, gnu::cold]] void ThrowArgError(lua_State* L, int idx, int argno, const char* expected);

void PushShared(lua_State* L, Core& core, const ClassInfo* cls, void* ptr, void* identity,
                std::shared_ptr<void> sp);
void PushWeak(lua_State* L, Core& core, const ClassInfo* cls, ObjectId id);
void PushBorrowed(lua_State* L, Core& core, const ClassInfo* cls, void* ptr);
void PushValueCopy(lua_State* L, Core& core, const ClassInfo* cls, const void* src);
void PushNull(lua_State* L, Core& core);
// True for nil, none, luart.null and destroyed weak objects.
bool IsNullAt(lua_State* L, int idx);

// Registration helpers (Registration.cpp).
ClassInfo* NewClass(Core& core, int typeId, const std::type_info& type, std::string fullName);
Member* AddMember(Core& core, ClassInfo* cls, const std::string& shortName, bool isMethod,
                  bool isStatic, Overload o);
Property* AddProperty(Core& core, ClassInfo* cls, const std::string& shortName, bool isStatic,
                      Property p);
// Pushes the table at a dotted path under the globals, creating missing parts ("" = globals).
void PushModuleTable(lua_State* L, const std::string& dotted);
void SetModuleValue(lua_State* L, const std::string& dotted, const std::string& key, int valueIdx);

// Int64 boxing: numbers up to 2^53 in magnitude, a luart.int64 userdata beyond.
void PushInt64(lua_State* L, std::int64_t v);
bool IsInt64At(lua_State* L, int idx);
std::int64_t ToInt64At(lua_State* L, int idx, int argno);
void OpenInt64(lua_State* L);

}  // namespace luart

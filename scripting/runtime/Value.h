#pragma once
// Boxed script values and held references to script functions and tables.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include "scripting/runtime/Core.h"

namespace luart {

class Value;
using Values = std::vector<Value>;

// One registry reference shared by every copy of a handle; the last copy gives it back. A VM
// that closes first leaves core->L null, which turns the handle into "none".
struct RefSlot {
    std::shared_ptr<Core> core;
    int ref = LUA_NOREF;
    RefSlot(std::shared_ptr<Core> c, int r) : core(std::move(c)), ref(r) {}
    ~RefSlot() { Unref(); }
    void Unref();
    bool Live() const { return ref > 0 && core && core->L && !core->closing; }
};

class RefBase {
public:
    RefBase() = default;
    // Takes the value at idx into the registry (nil gives a none handle).
    RefBase(std::shared_ptr<Core> core, lua_State* L, int idx);
    bool IsNone() const { return !m_slot || !m_slot->Live(); }
    explicit operator bool() const { return !IsNone(); }
    bool operator==(std::nullptr_t) const { return IsNone(); }
    // Gives the reference back now, for every copy of this handle.
    void Release() {
        if (m_slot) m_slot->Unref();
        m_slot.reset();
    }
    int RefId() const { return m_slot ? m_slot->ref : LUA_NOREF; }
    // Pushes the referenced value (nil when none) onto its VM's stack.
    void Push(lua_State* L) const;
    lua_State* L() const { return IsNone() ? nullptr : m_slot->core->L; }
    Core* GetCore() const { return m_slot ? m_slot->core.get() : nullptr; }
    friend bool operator==(const RefBase& a, const RefBase& b);

protected:
    // Pushes the value or throws when the handle is none.
    lua_State* PushChecked(const char* what) const;
    // Pushes the runtime's message handler and then the value (a call needs no lua_insert).
    lua_State* PushWithHandler(const char* what) const;
    std::shared_ptr<RefSlot> m_slot;
};

// A held script function (or any callable value: event objects, delegates).
class FunctionRef : public RefBase {
public:
    using RefBase::RefBase;
    // Calls with boxed arguments; a script error comes back as ScriptError.
    Values Call(const Values& args) const;
    // Calls with the arguments converted straight onto the stack (no boxing).
    template <class... A>
    Values operator()(A&&... args) const;
    // Calls and converts the first result to R (void: results dropped).
    template <class R, class... A>
    R Invoke(A&&... args) const;
    // Calls as a method of `self` (self passed as the first argument).
    Values CallMethod(const class TableRef& self, const Values& args) const;
};

// A held script table.
class TableRef : public RefBase {
public:
    using RefBase::RefBase;
    Value Get(std::string_view key) const;
    Value Get(int index) const;
    void Set(std::string_view key, const Value& v) const;
    // The field as a function handle (none when it is not a function).
    FunctionRef GetFunction(std::string_view key) const;
    // table:key(args...): calls the field with the table as the first argument.
    Values CallMethod(std::string_view key, const Values& args) const;
    std::size_t Length() const;
};

// A bound object seen from C++: keeps shared objects alive, keeps only the id of weak ones.
struct ObjectRef {
    Holding kind = Holding::Null;
    int typeId = -1;                          // static class when built from C++
    const std::type_info* dynType = nullptr;  // most-derived type, if polymorphic
    const ClassInfo* cls = nullptr;           // set when read from a VM
    void* ptr = nullptr;                      // as the static class
    void* derived = nullptr;                  // most-derived object, if polymorphic
    std::shared_ptr<void> sp;
    ObjectId id = 0;
    // The object as T, or nullptr when absent, destroyed or unrelated.
    template <class T>
    T* As() const;
};

struct Bytes {
    std::vector<std::uint8_t> data;
    bool operator==(const Bytes&) const = default;
};

class Value {
public:
    enum class Type { Nil, Number, Integer, Boolean, String, Bytes, Object, Table, Function };
    Value() = default;
    Value(std::nullptr_t) {}
    Value(double v) : m_v(v) {}
    Value(int v) : m_v(static_cast<double>(v)) {}
    Value(std::int64_t v) : m_v(v) {}
    Value(bool v) : m_v(v) {}
    Value(const char* s) : m_v(std::string(s)) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(Bytes b) : m_v(std::move(b)) {}
    Value(std::vector<std::uint8_t> b) : m_v(Bytes{std::move(b)}) {}
    Value(ObjectRef o) : m_v(std::move(o)) {}
    Value(TableRef t) : m_v(std::move(t)) {}
    Value(FunctionRef f) : m_v(std::move(f)) {}

    template <class T>
    static Value Shared(std::shared_ptr<T> p);
    template <class T>
    static Value Object(T* p);  // weak for weak classes, borrowed otherwise

    Type GetType() const { return static_cast<Type>(m_v.index()); }
    bool IsNil() const { return GetType() == Type::Nil; }
    double AsNumber() const;  // Number or Integer
    std::int64_t AsInteger() const;
    bool AsBool() const;           // Lua truthiness
    std::string AsString() const;  // String or Bytes
    std::vector<std::uint8_t> AsBytes() const;
    const ObjectRef* AsObject() const { return std::get_if<ObjectRef>(&m_v); }
    TableRef AsTable() const;
    FunctionRef AsFunction() const;

    void Push(lua_State* L, Core& core) const;
    static Value FromStack(lua_State* L, int idx, const std::shared_ptr<Core>& core);

private:
    std::variant<std::monostate, double, std::int64_t, bool, std::string, Bytes, ObjectRef,
                 TableRef, FunctionRef>
        m_v;
};

// Runs a protected call of the function below nargs arguments; results (all of them) are left
// on the stack from `base` (the function's index) up. Throws ScriptError after cleaning up, also
// (without calling) when kMaxCallDepth calls are already in progress.
int ProtectedCall(lua_State* L, Core& core, int nargs, int nresults = LUA_MULTRET);
// The same with the message handler already at `handler`, just below the function. On error the
// stack is cut back to below the handler; on success the handler stays.
void CallWithHandler(lua_State* L, Core& core, int handler, int nargs, int nresults);
// Pops the error object left by a failed lua_pcall with the runtime's message handler.
ScriptError PopScriptError(lua_State* L);
// The message handler itself (a closure over debug.traceback).
int TracebackHandler(lua_State* L);
// Pops everything from `base` up into boxed values.
Values PopValues(lua_State* L, int base, const std::shared_ptr<Core>& core);
std::shared_ptr<Core> SharedCore(Core& core);

}  // namespace luart

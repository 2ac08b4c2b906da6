/*
 * Maps C++ parameters, results and self pointers to Lua stack slots, with the specialization
 * picked from the type alone. Parameters enter through GetArg, overload tests through MatchArg and
 * results through PushResult, which strip references and const before they reach Stack. Containers
 * and wrappers delegate to the Stack of the type inside, while bound classes go through the
 * object's header and the ClassInfo registered in the Core. The call templates of FunctionRef run
 * the same conversions the other way round, pushing arguments and reading the result, and restore
 * the stack if a conversion throws.
 */
#pragma once
// Conversion between C++ values and the Lua stack, chosen at compile time per type.
//   Stack<T>::Is(L, core, idx)          strict test (tells overloads apart)
//   Stack<T>::Get(L, core, idx, argno)  checked read; throws BindError naming the argument
//   Stack<T>::Push(L, core, v)
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "scripting/runtime/Value.h"

namespace luart {

// These traits match the exact type: IsVector is false for a const vector, so const and references
// have to be stripped before asking.
template <class T>
struct IsStdFunction : std::false_type {};
template <class R, class... A>
struct IsStdFunction<std::function<R(A...)>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsTuple : std::false_type {};
template <class... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};

// A class type with its own Stack specialization must appear here. Otherwise GetArg would take a
// reference to it for a bound object and look for an object header.
template <class T>
inline constexpr bool kIsBuiltin =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, Value> || std::is_same_v<T, FunctionRef> || std::is_same_v<T, TableRef> ||
    std::is_same_v<T, Bytes> || std::is_same_v<T, ObjectRef> || IsStdFunction<T>::value ||
    IsOptional<T>::value || IsVector<T>::value || IsSharedPtr<T>::value || IsTuple<T>::value;
// Any other class type is a bound class: registered with Module::Class.
template <class T>
inline constexpr bool kIsBoundClass = std::is_class_v<T> && !kIsBuiltin<T>;

// Used for messages. An unregistered class falls back to the compiler's type name, which need not
// be readable.
template <class T>
std::string ClassName(Core& core) {
    const ClassInfo* c = core.Find<T>();
    return c ? c->name : std::string(typeid(T).name());
}

// Declared without a body, so using a type that has no specialization fails at compile time.
template <class T, class = void>
struct Stack;

template <>
struct Stack<bool> {
    static bool Is(lua_State* L, Core&, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }
    static bool Get(lua_State* L, Core&, int idx, int argno) {
        // Lua truthiness is not applied: nil or 0 for a bool parameter is an error, not false or
        // true.
        if (lua_type(L, idx) != LUA_TBOOLEAN) ThrowArgError(L, idx, argno, "boolean");
        return lua_toboolean(L, idx) != 0;
    }
    static void Push(lua_State* L, Core&, bool v) { lua_pushboolean(L, v); }
};

template <class T>
struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static bool Is(lua_State* L, Core&, int idx) { return lua_type(L, idx) == LUA_TNUMBER; }
    // Like luaL_checknumber: one API call unless the value reads as 0.
    static T Get(lua_State* L, Core&, int idx, int argno) {
        // lua_tonumber gives 0 for anything it can't convert, so the second call is needed only to
        // tell a real 0 from a failure. The string "12" reads as 12 here although Is rejects it,
        // which makes Get more lenient than overload selection.
        lua_Number d = lua_tonumber(L, idx);
        if (d == 0 && !lua_isnumber(L, idx)) ThrowArgError(L, idx, argno, "number");
        return static_cast<T>(d);
    }
    static void Push(lua_State* L, Core&, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
};

// Integers: fractions truncate toward zero; values outside the type's range are errors.
// 64-bit integers go through the int64 boxing (exact beyond 2^53).
template <class T>
struct Stack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    // A boxed int64 matches 64-bit parameters only; a plain number matches an integer of any size.
    static bool Is(lua_State* L, Core&, int idx) {
        return lua_type(L, idx) == LUA_TNUMBER || (sizeof(T) == 8 && IsInt64At(L, idx));
    }
    static T Get(lua_State* L, Core&, int idx, int argno) {
        if constexpr (sizeof(T) == 8) {
            return static_cast<T>(ToInt64At(L, idx, argno));
        } else {
            double d = lua_tonumber(L, idx);
            if (d == 0 && !lua_isnumber(L, idx)) ThrowArgError(L, idx, argno, "number");
            // Truncation comes before the range test, so for an 8-bit unsigned type 255.9 becomes
            // 255 and passes, -0.5 becomes zero and passes, and 256 is refused.
            d = std::trunc(d);
            // Written as a negated "in range" so that NaN, which fails both comparisons, is
            // refused too. Casting an out-of-range double to an integer would be undefined
            // behavior.
            if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) &&
                  d <= static_cast<double>(std::numeric_limits<T>::max())))
                ThrowArgError(L, idx, argno, "integer in range");
            return static_cast<T>(d);
        }
    }
    // An unsigned 64-bit value above the signed maximum travels as a negative int64; the cast in
    // Get reverses this.
    static void Push(lua_State* L, Core&, T v) {
        if constexpr (sizeof(T) == 8)
            PushInt64(L, static_cast<std::int64_t>(v));
        else
            lua_pushnumber(L, static_cast<lua_Number>(v));
    }
};

// Enums travel as their underlying integer. The range check is that of the integer, so a number
// that matches no enumerator is still accepted.
template <class T>
struct Stack<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static bool Is(lua_State* L, Core& c, int idx) { return Stack<U>::Is(L, c, idx); }
    static T Get(lua_State* L, Core& c, int idx, int argno) {
        return static_cast<T>(Stack<U>::Get(L, c, idx, argno));
    }
    static void Push(lua_State* L, Core& c, T v) { Stack<U>::Push(L, c, static_cast<U>(v)); }
};

// Strings accept numbers too (Lua's own coercion); the strict test does not, so an overload
// taking a number wins for a number.
template <>
struct Stack<std::string> {
    static bool Is(lua_State* L, Core&, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
    // Copies by length, so embedded zero bytes survive. For a number, lua_tolstring also turns the
    // stack slot itself into a string.
    static std::string Get(lua_State* L, Core&, int idx, int argno) {
        int t = lua_type(L, idx);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) ThrowArgError(L, idx, argno, "string");
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string(s, n);
    }
    static void Push(lua_State* L, Core&, const std::string& v) {
        lua_pushlstring(L, v.data(), v.size());
    }
};
template <>
struct Stack<std::string_view> {
    static bool Is(lua_State* L, Core& c, int idx) { return Stack<std::string>::Is(L, c, idx); }
    // The view points into the Lua string, which stays on the stack for the whole call.
    static std::string_view Get(lua_State* L, Core&, int idx, int argno) {
        int t = lua_type(L, idx);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) ThrowArgError(L, idx, argno, "string");
        size_t n = 0;
        // A number is converted in place, so the slot then holds the string the view points into.
        const char* s = lua_tolstring(L, idx, &n);
        return std::string_view(s, n);
    }
    static void Push(lua_State* L, Core&, std::string_view v) {
        lua_pushlstring(L, v.data(), v.size());
    }
};
template <>
struct Stack<const char*> {
    static bool Is(lua_State* L, Core& c, int idx) { return Stack<std::string>::Is(L, c, idx); }
    // The length is lost, so a reader stops at the first zero byte. Null is one-way: Push writes
    // nil for a null pointer, but nil is an error when read back.
    static const char* Get(lua_State* L, Core&, int idx, int argno) {
        int t = lua_type(L, idx);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) ThrowArgError(L, idx, argno, "string");
        return lua_tostring(L, idx);
    }
    static void Push(lua_State* L, Core&, const char* v) {
        if (v)
            lua_pushstring(L, v);
        else
            lua_pushnil(L);
    }
};

// Byte buffers travel as Lua strings; embedded zero bytes are kept both ways.
template <>
struct Stack<std::vector<std::uint8_t>> {
    static bool Is(lua_State* L, Core&, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
    static std::vector<std::uint8_t> Get(lua_State* L, Core&, int idx, int argno) {
        // Unlike std::string, a number is not coerced: 12 is an error, not the two bytes "12".
        if (lua_type(L, idx) != LUA_TSTRING) ThrowArgError(L, idx, argno, "string");
        size_t n = 0;
        auto* s = reinterpret_cast<const std::uint8_t*>(lua_tolstring(L, idx, &n));
        return std::vector<std::uint8_t>(s, s + n);
    }
    static void Push(lua_State* L, Core&, const std::vector<std::uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
};
template <>
struct Stack<Bytes> {
    static bool Is(lua_State* L, Core&, int idx) { return lua_type(L, idx) == LUA_TSTRING; }
    static Bytes Get(lua_State* L, Core& c, int idx, int argno) {
        return Bytes{Stack<std::vector<std::uint8_t>>::Get(L, c, idx, argno)};
    }
    static void Push(lua_State* L, Core& c, const Bytes& v) {
        Stack<std::vector<std::uint8_t>>::Push(L, c, v.data);
    }
};

template <>
struct Stack<Value> {
    // Matches whatever is in the slot, so this parameter can't rule an overload out.
    static bool Is(lua_State*, Core&, int) { return true; }
    static Value Get(lua_State* L, Core& c, int idx, int) {
        return Value::FromStack(L, idx, SharedCore(c));
    }
    static void Push(lua_State* L, Core& c, const Value& v) { v.Push(L, c); }
};

bool IsCallableAt(lua_State* L, int idx);

template <>
struct Stack<FunctionRef> {
    static bool Is(lua_State* L, Core&, int idx) {
        return lua_isnoneornil(L, idx) || IsCallableAt(L, idx);
    }
    static FunctionRef Get(lua_State* L, Core& c, int idx, int argno) {
        // nil and an absent argument both give an empty handle, so the receiver must be ready for
        // one.
        if (lua_isnoneornil(L, idx)) return {};
        if (!IsCallableAt(L, idx)) ThrowArgError(L, idx, argno, "function");
        return FunctionRef(SharedCore(c), L, idx);
    }
    static void Push(lua_State* L, Core&, const FunctionRef& v) { v.Push(L); }
};
template <>
struct Stack<TableRef> {
    static bool Is(lua_State* L, Core&, int idx) {
        return lua_isnoneornil(L, idx) || lua_type(L, idx) == LUA_TTABLE;
    }
    static TableRef Get(lua_State* L, Core& c, int idx, int argno) {
        if (lua_isnoneornil(L, idx)) return {};
        if (lua_type(L, idx) != LUA_TTABLE) ThrowArgError(L, idx, argno, "table");
        return TableRef(SharedCore(c), L, idx);
    }
    static void Push(lua_State* L, Core&, const TableRef& v) { v.Push(L); }
};

// The delegate factory: a script function (or event object) where a std::function is expected
// is wrapped into a handle; calling the std::function calls the script.
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
    static bool Is(lua_State* L, Core& c, int idx) { return Stack<FunctionRef>::Is(L, c, idx); }
    // nil becomes an empty std::function, which throws std::bad_function_call if called, so
    // callees need to test it. The lambda keeps its own copy of the handle for as long as the
    // std::function lives. Errors raised by the script leave through the call as C++ exceptions.
    static std::function<R(A...)> Get(lua_State* L, Core& c, int idx, int argno) {
        FunctionRef f = Stack<FunctionRef>::Get(L, c, idx, argno);
        if (f.IsNone()) return {};
        return [f](A... args) -> R { return f.template Invoke<R>(std::forward<A>(args)...); };
    }
};

template <class T>
struct Stack<std::optional<T>> {
    static bool Is(lua_State* L, Core& c, int idx) {
        return lua_isnoneornil(L, idx) || Stack<T>::Is(L, c, idx);
    }
    // Only nil or an absent argument becomes nullopt; a present value of the wrong type is still
    // an error.
    static std::optional<T> Get(lua_State* L, Core& c, int idx, int argno) {
        if (lua_isnoneornil(L, idx)) return std::nullopt;
        return Stack<T>::Get(L, c, idx, argno);
    }
    static void Push(lua_State* L, Core& c, const std::optional<T>& v) {
        if (v)
            Stack<T>::Push(L, c, *v);
        else
            lua_pushnil(L);
    }
};

// Lists travel as array tables (copied).
template <class T, class Al>
struct Stack<std::vector<T, Al>, std::enable_if_t<!std::is_same_v<T, std::uint8_t>>> {
    // Elements are not examined, so overloads that differ just in the element type of a list both
    // match.
    static bool Is(lua_State* L, Core&, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static std::vector<T, Al> Get(lua_State* L, Core& c, int idx, int argno) {
        if (lua_type(L, idx) != LUA_TTABLE) ThrowArgError(L, idx, argno, "table");
        // Reading elements pushes onto the stack, which would shift a negative index. With 4 slots
        // in use, -1 becomes 4. Nested lists depend on this, as the inner list is read at -1.
        int abs = idx > 0 ? idx : lua_gettop(L) + idx + 1;
        std::vector<T, Al> out;
        int n = static_cast<int>(lua_objlen(L, abs));
        out.reserve(n);
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, abs, i);
            // The element has to be popped before the exception goes on, to leave the stack as it
            // was. The error carries the number of the list argument, not the position within the
            // list.
            try {
                out.push_back(Stack<T>::Get(L, c, -1, argno));
            } catch (...) {
                lua_pop(L, 1);
                throw;
            }
            lua_pop(L, 1);
        }
        return out;
    }
    static void Push(lua_State* L, Core& c, const std::vector<T, Al>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            // Element 0 lands at Lua index 1. An element that pushes nil, such as a null pointer,
            // leaves a hole in the table.
            Stack<T>::Push(L, c, v[i]);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
    }
};

// Bound class pointers. nil, luart.null and destroyed objects read as nullptr.
template <class T>
struct Stack<T*, std::enable_if_t<kIsBoundClass<std::remove_cv_t<T>>>> {
    using U = std::remove_cv_t<T>;
    // The class comes from the header, not from the live object, so a destroyed object still
    // selects this overload; Get then reads it as nullptr.
    static bool Is(lua_State* L, Core&, int idx) {
        if (lua_isnoneornil(L, idx)) return true;
        const ObjHeader* h = ToHeader(L, idx);
        return h && (h->kind == Holding::Null || IsA(h->cls, TypeId<U>()));
    }
    static U* Get(lua_State* L, Core& c, int idx, int argno) {
        if (lua_isnoneornil(L, idx)) return nullptr;
        const ObjHeader* h = ToHeader(L, idx);
        if (!h) ThrowArgError(L, idx, argno, ClassName<U>(c));
        if (h->kind == Holding::Null) return nullptr;
        // The object is resolved before its class is compared, so a destroyed object gives nullptr
        // even if its class would not fit.
        void* p = Resolve(h);
        if (!p) return nullptr;
        // An exact class match can use the stored pointer as is. A derived class goes through
        // CastTo, because a base subobject may sit at another address; a null result means the
        // classes are unrelated.
        void* q = h->cls->typeId == TypeId<U>() ? p : CastTo(h->cls, p, TypeId<U>());
        if (!q) ThrowArgError(L, idx, argno, ClassName<U>(c));
        return static_cast<U*>(q);
    }
    // Like Get, but an absent or destroyed object is an error (reference parameters).
    static U* GetRequired(lua_State* L, Core& c, int idx, int argno) {
        // A destroyed weak object is tested first to give it its own message. Get would report it
        // as nullptr, and it would end in the same type error as nil.
        const ObjHeader* h = ToHeader(L, idx);
        if (h && h->kind == Holding::Weak && !Resolve(h))
            throw BindError(ArgLabel(argno) + ": the object has been destroyed");
        U* p = Get(L, c, idx, argno);
        if (!p) ThrowArgError(L, idx, argno, ClassName<U>(c));
        return p;
    }
    // Pushes the object as its most derived registered class. If a Dog is passed as an Animal
    // pointer and Dog is registered, scripts see a Dog; if not, the static class and pointer are
    // kept. Constness is dropped on the way to the script.
    static void Push(lua_State* L, Core& c, T* cp) {
        U* p = const_cast<U*>(cp);
        if (!p) {
            lua_pushnil(L);
            return;
        }
        const ClassInfo* cls = c.Find<U>();
        void* ptr = p;
        if constexpr (std::is_polymorphic_v<U>) {
            if (!cls || typeid(*p) != *cls->type) {
                auto it = c.byType.find(std::type_index(typeid(*p)));
                if (it != c.byType.end()) {
                    cls = it->second;
                    // The dynamic class's ClassInfo expects the address of the whole object, which
                    // dynamic_cast to void* yields.
                    ptr = dynamic_cast<void*>(p);
                }
            }
        }
        if (!cls) throw Error(std::string("class not registered: ") + typeid(U).name());
        // A weak class is pushed by id and looked up on use. Otherwise the script gets a borrowed
        // address and the C++ side has to keep the object alive.
        if constexpr (WeakTraits<U>::enabled)
            PushWeak(L, c, cls, WeakTraits<U>::Id(p));
        else
            PushBorrowed(L, c, cls, ptr);
    }
    static std::string ArgLabel(int argno) {
        return argno == 0 ? std::string("value") : "argument #" + std::to_string(argno);
    }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
    using U = std::remove_cv_t<T>;
    static bool Is(lua_State* L, Core& c, int idx) { return Stack<U*>::Is(L, c, idx); }
    static std::shared_ptr<T> Get(lua_State* L, Core& c, int idx, int argno) {
        if (lua_isnoneornil(L, idx)) return nullptr;
        U* p = Stack<U*>::Get(L, c, idx, argno);
        // Read before p is tested but dereferenced only after: a non-null p means that Get already
        // found a header here.
        const ObjHeader* h = ToHeader(L, idx);
        if (!p) return nullptr;
        if (h->kind != Holding::Shared) ThrowArgError(L, idx, argno, "shared " + ClassName<U>(c));
        // The aliasing constructor shares ownership with the box while pointing at p, which may be
        // a base subobject of the owned object. Objects held in another way have no owner to share
        // and are refused above.
        return std::shared_ptr<T>(reinterpret_cast<const SharedBox*>(h)->sp, p);
    }
    static void Push(lua_State* L, Core& c, const std::shared_ptr<T>& sp) {
        if (!sp) {
            lua_pushnil(L);
            return;
        }
        U* p = const_cast<U*>(sp.get());
        const ClassInfo* cls = c.Find<U>();
        void* ptr = p;
        void* identity = p;
        if constexpr (std::is_polymorphic_v<U>) {
            // The address of the complete object serves as identity, so one object pushed through
            // two different bases is recognized as the same. It is taken even when the dynamic
            // class is not registered and ptr stays the static one.
            identity = dynamic_cast<void*>(p);
            if (!cls || typeid(*p) != *cls->type) {
                auto it = c.byType.find(std::type_index(typeid(*p)));
                if (it != c.byType.end()) {
                    cls = it->second;
                    ptr = identity;
                }
            }
        }
        if (!cls) throw Error(std::string("class not registered: ") + typeid(U).name());
        PushShared(L, c, cls, ptr, identity, std::const_pointer_cast<U>(sp));
    }
};

// Bound classes by value: value classes are copied into the userdata, others into a new
// shared object.
template <class T>
struct Stack<T, std::enable_if_t<kIsBoundClass<T>>> {
    // Unlike the pointer form, nil does not match, as there would be nothing to copy.
    static bool Is(lua_State* L, Core& c, int idx) {
        return !lua_isnoneornil(L, idx) && Stack<T*>::Is(L, c, idx);
    }
    static T Get(lua_State* L, Core& c, int idx, int argno) {
        return *Stack<T*>::GetRequired(L, c, idx, argno);
    }
    static void Push(lua_State* L, Core& c, const T& v) {
        const ClassInfo* cls = c.Find<T>();
        if (!cls) throw Error(std::string("class not registered: ") + typeid(T).name());
        // How the class is held is known at run time, while the other branches depend on T and are
        // settled at compile time. A weak class that is not held by value is pushed as the object
        // itself, without a copy.
        if (cls->holding == Holding::Value) {
            PushValueCopy(L, c, cls, &v);
        } else if constexpr (WeakTraits<T>::enabled) {
            Stack<T*>::Push(L, c, &v);
        } else if constexpr (std::is_copy_constructible_v<T>) {
            // The copy has type T: if v refers to a derived object, its derived part is not
            // carried over.
            Stack<std::shared_ptr<T>>::Push(L, c, std::make_shared<T>(v));
        } else {
            throw Error("cannot copy " + cls->name + " to a script");
        }
    }
};

// Parameter extraction: references to bound classes must be present; everything else by value.
template <class P>
decltype(auto) GetArg(lua_State* L, Core& c, int idx, int argno) {
    using D = std::remove_cv_t<std::remove_reference_t<P>>;
    if constexpr (std::is_lvalue_reference_v<P> && kIsBoundClass<D>) {
        // Dereferencing makes decltype(auto) return a reference, so the callee works on the
        // script's own object and its changes stay visible. The other branch returns a value.
        return *Stack<D*>::GetRequired(L, c, idx, argno);
    } else {
        static_assert(!std::is_lvalue_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>,
                      "non-const reference parameters are only supported for bound classes");
        return Stack<D>::Get(L, c, idx, argno);
    }
}
template <class P>
bool MatchArg(lua_State* L, Core& c, int idx) {
    using D = std::remove_cv_t<std::remove_reference_t<P>>;
    // nil tells pointer and reference overloads apart: for a bound class Node, a Node* parameter
    // matches nil and a Node& or Node parameter does not.
    if constexpr (kIsBoundClass<D>)
        return !lua_isnoneornil(L, idx) && Stack<D*>::Is(L, c, idx);
    else
        return Stack<D>::Is(L, c, idx);
}

// Results. A returned reference to a weak class pushes the object itself; a returned reference
// to any other bound class pushes a copy (scripts never hold an address into a C++ object they
// do not keep alive).
template <class R>
int PushResult(lua_State* L, Core& c, R&& r) {
    using D = std::decay_t<R>;
    if constexpr (IsTuple<D>::value) {
        // The comma fold pushes elements left to right, so a tuple of (1, "a") arrives in the
        // script as two results in that order.
        std::apply([&](auto&&... e) { (Stack<std::decay_t<decltype(e)>>::Push(L, c, e), ...); }, r);
        return static_cast<int>(std::tuple_size_v<D>);
    } else if constexpr (std::is_lvalue_reference_v<R> && kIsBoundClass<D> &&
                         WeakTraits<D>::enabled) {
        // R is deduced as an lvalue reference only when the function returned one, so a temporary
        // never has its address taken here.
        Stack<D*>::Push(L, c, &r);
        return 1;
    } else {
        Stack<D>::Push(L, c, r);
        return 1;
    }
}

template <class T>
void PushArg(lua_State* L, Core& c, T&& v) {
    using D = std::decay_t<T>;
    // String literals arrive as arrays. A writable char array would decay to char*, which has no
    // Stack specialization, so arrays are sent to the const char* one.
    if constexpr (std::is_array_v<std::remove_reference_t<T>>)
        Stack<const char*>::Push(L, c, v);
    else
        Stack<D>::Push(L, c, v);
}

// Self of an instance member: present, alive and of the class.
template <class T>
T* SelfPtr(lua_State* L, Core& c) {
    // A call written with '.' puts the first argument, or nothing, in slot 1, hence the hint in
    // the message. nil and luart.null are errors here, whereas pointer parameters accept them.
    const ObjHeader* h = ToHeader(L, 1);
    if (!h || h->kind == Holding::Null) {
        throw BindError("self expected " + ClassName<T>(c) + ", got " + TypeNameAt(L, 1) +
                        " (call with ':')");
    }
    void* p = Resolve(h);
    if (!p) throw BindError("the object has been destroyed");
    if (h->cls->typeId == TypeId<T>()) return static_cast<T*>(p);
    // Reached for inherited members: the object's class differs from T, and its pointer is
    // adjusted to the T part.
    void* q = CastTo(h->cls, p, TypeId<T>());
    if (!q) throw BindError("self expected " + ClassName<T>(c) + ", got " + TypeNameAt(L, 1));
    return static_cast<T*>(q);
}

// ---- handle templates ----------------------------------------------------------------------

// Beyond this many arguments a call makes sure the stack has room (a C function is only given
// LUA_MINSTACK free slots).
inline constexpr std::size_t kArgsWithoutCheck = 8;

// As in Value.cpp: the call may destroy this handle, so only locals are used after it.
template <class... A>
Values FunctionRef::operator()(A&&... args) const {
    lua_State* L = PushWithHandler("call");
    Core& c = *m_slot->core;
    CallScope scope(c);
    // The function is on top with the error handler right below it. If 3 slots were in use before,
    // the handler is 4 and base is 5, so cutting to base - 2 restores 3.
    int base = lua_gettop(L);
    if constexpr (sizeof...(A) > kArgsWithoutCheck) {
        if (!lua_checkstack(L, static_cast<int>(sizeof...(A)))) {
            lua_settop(L, base - 2);
            throw Error("too many arguments for one script call");
        }
    }
    // A failed conversion may leave some arguments pushed already; the cut removes them together
    // with the function and the handler.
    try {
        (PushArg(L, c, std::forward<A>(args)), ...);
    } catch (...) {
        lua_settop(L, base - 2);
        throw;
    }
    CallWithHandler(L, c, base - 1, sizeof...(A), LUA_MULTRET);
    // The results start where the function was, at base. Once they are taken, just the handler is
    // left to pop.
    Values out = PopValues(L, base, SharedCore(c));
    lua_pop(L, 1);
    return out;
}

template <class R, class... A>
R FunctionRef::Invoke(A&&... args) const {
    lua_State* L = PushWithHandler("call");
    Core& c = *m_slot->core;
    CallScope scope(c);
    // Saved as an absolute index so that cleanup does not depend on how many arguments or results
    // lie above it.
    const int handler = lua_gettop(L) - 1;
    if constexpr (sizeof...(A) > kArgsWithoutCheck) {
        if (!lua_checkstack(L, static_cast<int>(sizeof...(A)))) {
            lua_settop(L, handler - 1);
            throw Error("too many arguments for one script call");
        }
    }
    try {
        (PushArg(L, c, std::forward<A>(args)), ...);
    } catch (...) {
        lua_settop(L, handler - 1);
        throw;
    }
    if constexpr (std::is_void_v<R>) {
        // Asking for zero results makes Lua discard whatever the script returns.
        CallWithHandler(L, c, handler, sizeof...(A), 0);
        lua_settop(L, handler - 1);
    } else {
        // Exactly one result is requested: extra ones are dropped and a missing one becomes nil,
        // which the conversion below then accepts or refuses.
        CallWithHandler(L, c, handler, sizeof...(A), 1);
        try {
            R r = Stack<std::decay_t<R>>::Get(L, c, -1, 1);
            lua_settop(L, handler - 1);
            return r;
        } catch (const BindError& e) {
            lua_settop(L, handler - 1);
            // The mismatch lies in what the script returned, so it is raised as a script error,
            // after the stack has been restored.
            throw ScriptError(std::string("script function result: ") + e.what());
        }
    }
}

// Gives nullptr if the object is gone or is not a T. Without a ClassInfo there is nothing to cast
// with, so the type must match exactly; with one, a base class of the object is accepted too.
template <class T>
T* ObjectRef::As() const {
    const ClassInfo* c = cls;
    void* p = nullptr;
    if (!c) {
        // Built from C++ and never pushed: the pointer is already of the static class.
        if (typeId != TypeId<T>()) return nullptr;
        if (kind == Holding::Weak) {
            if constexpr (WeakTraits<T>::enabled)
                return WeakTraits<T>::Resolve(id);
            else
                return nullptr;
        }
        return static_cast<T*>(ptr);
    }
    p = kind == Holding::Weak ? c->resolve(id) : ptr;
    if (!p) return nullptr;
    return static_cast<T*>(c->typeId == TypeId<T>() ? p : CastTo(c, p, TypeId<T>()));
}

// A null pointer becomes a nil Value. No Core is at hand here, so both the static pointer with its
// type id and the dynamic type with the whole object's address are recorded, leaving the choice of
// class for later.
template <class T>
Value Value::Shared(std::shared_ptr<T> p) {
    ObjectRef o;
    if (!p) return Value();
    o.kind = Holding::Shared;
    o.typeId = TypeId<std::remove_cv_t<T>>();
    if constexpr (std::is_polymorphic_v<T>) {
        o.dynType = &typeid(*p);
        o.derived = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(p.get()));
    }
    o.ptr = const_cast<std::remove_cv_t<T>*>(p.get());
    // The whole object's address is preferred, so the same object reached through different bases
    // gets one id.
    o.id = reinterpret_cast<ObjectId>(o.derived ? o.derived : o.ptr);
    o.sp = std::const_pointer_cast<std::remove_cv_t<T>>(p);
    return Value(std::move(o));
}

// Takes no ownership. A weak class is recorded by its traits id; for other classes the address
// doubles as the id, and the caller has to keep the object alive while the Value is in use.
template <class T>
Value Value::Object(T* p) {
    ObjectRef o;
    if (!p) return Value();
    o.typeId = TypeId<std::remove_cv_t<T>>();
    if constexpr (std::is_polymorphic_v<T>) {
        o.dynType = &typeid(*p);
        o.derived = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(p));
    }
    if constexpr (WeakTraits<std::remove_cv_t<T>>::enabled) {
        o.kind = Holding::Weak;
        o.id = WeakTraits<std::remove_cv_t<T>>::Id(p);
    } else {
        o.kind = Holding::Borrowed;
    }
    o.ptr = const_cast<std::remove_cv_t<T>*>(p);
    if (o.kind == Holding::Borrowed)
        o.id = reinterpret_cast<ObjectId>(o.derived ? o.derived : o.ptr);
    return Value(std::move(o));
}

}  // namespace luart

/*
 * Turns member pointers, callables and addresses into the type-erased Overload and Property
 * records that the runtime calls. Module::Class creates the ClassInfo and hands out a
 * ClassBuilder, whose chained calls fill it in at once; End just returns to the module. Parameter
 * lists are taken apart at compile time by FnTraits, and the resulting tuples drive the stack
 * reads in CallOverload, which serves both the direct entry and the dispatched one. Accessors take
 * a parallel path as captureless functions over a callable stored in the Property. Order matters
 * in one place: ByValue has to come before Constructor, which reads the holding when it is called.
 */
#pragma once
// Class registration generated from member pointers:
//
//   luart::Module(state, "Tessera")
//       .Class<Util>("Util")
//           .Function("Float", &Util::Float)            // static: Tessera.Util.Float(x)
//       .End()
//       .Class<Button>("Button").Base<Widget>()
//           .Constructor<std::string>()                 // Tessera.Button.New("ok")
//           .Function("Click", &Button::Click)          // instance: b:Click()
//           .Property("Label", &Button::GetLabel, &Button::SetLabel)
//           .Property("Clicks", &Button::GetClicks)     // read-only
//           .Field("tag", &Button::tag)
//       .End()
//       .Enum<Layer>("Layer", {{"Top", Layer::Top}, {"Info", Layer::Info}})
//       .Delegate<void(std::string, std::string)>("Action_string_string");
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "scripting/runtime/Stack.h"

namespace luart {

class State;

// Lambdas and std::function land here and are described by their operator(). It must be a single
// non-template function: a generic lambda has no one address to take, so it does not compile.
template <class F>
struct FnTraits : FnTraits<decltype(&F::operator())> {};
// The base case the other specialisations reduce to. Parameter types stay as written, so
// int(*)(const std::string&) gives std::tuple<const std::string&>, reference included.
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
};
// Since C++17 noexcept is part of a function's type, so without the noexcept variants such
// functions would match no usable specialisation.
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
// The class is dropped: a member int (C::*)(float) const has Args = tuple<float>, just like a free
// function. Code that needs the object adds it separately through IsMethod.
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...)> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (*)(A...)> {};

// Left undefined for the empty tuple, so a callable without an object parameter fails to compile
// when passed to ClassBuilder::Method.
template <class Tuple>
struct TupleTail;
template <class H, class... T>
struct TupleTail<std::tuple<H, T...>> {
    using type = std::tuple<T...>;
};

// Counts optional parameters from the end and stops at the first required one, since Lua arguments
// can only be left out at the tail: (int, optional, int, optional) gives 1, not 2.
template <class Tuple>
constexpr int TrailingOptionals() {
    constexpr int n = static_cast<int>(std::tuple_size_v<Tuple>);
    int count = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        // The leading false keeps the array non-empty for a function without parameters and makes
        // opt[i] describe parameter i counted from 1. For (int, optional<float>, optional<int>) it
        // is {false, false, true, true}; the loop counts i = 3 and i = 2, stops at 1 and yields 2.
        bool opt[] = {false, IsOptional<std::decay_t<std::tuple_element_t<I, Tuple>>>::value...};
        for (int i = n; i >= 1 && opt[i]; --i) ++count;
    }
    (std::make_index_sequence<n>{});
    return count;
}

namespace detail {

// Runs the callable with arguments read from the stack. Fn takes (T& self, A...) for methods
// and (A...) otherwise.
template <class T, bool IsMethod, class R, class Tuple, class Fn>
int CallOverload(lua_State* L, Core& c, const Fn& fn) {
    constexpr int n = static_cast<int>(std::tuple_size_v<Tuple>);
    constexpr int first = IsMethod ? 2 : 1;
    return [&]<std::size_t... I>(std::index_sequence<I...>)->int {
        if constexpr (IsMethod) {
            // The object is fetched before any argument is converted. Among the arguments
            // themselves C++ leaves the evaluation order open, so a GetArg must not depend on
            // another having run first.
            T* self = SelfPtr<T>(L, c);
            if constexpr (std::is_void_v<R>) {
                fn(*self, GetArg<std::tuple_element_t<I, Tuple>>(L, c, first + static_cast<int>(I),
                                                                 static_cast<int>(I) + 1)...);
                return 0;
            } else {
                // R is given explicitly, so the declared return type, references included, selects
                // how the result is pushed; the value returned is the number of Lua results.
                return PushResult<R>(
                    L, c,
                    fn(*self, GetArg<std::tuple_element_t<I, Tuple>>(
                                  L, c, first + static_cast<int>(I), static_cast<int>(I) + 1)...));
            }
        } else {
            if constexpr (std::is_void_v<R>) {
                fn(GetArg<std::tuple_element_t<I, Tuple>>(L, c, first + static_cast<int>(I),
                                                          static_cast<int>(I) + 1)...);
                return 0;
            } else {
                return PushResult<R>(
                    L, c,
                    fn(GetArg<std::tuple_element_t<I, Tuple>>(L, c, first + static_cast<int>(I),
                                                              static_cast<int>(I) + 1)...));
            }
        }
    }
    (std::make_index_sequence<n>{});
}

// Both limits count the object. A method taking (int, optional<float>) has a maximum of 3 and a
// minimum of 2; as a static function it has 2 and 1.
template <class T, bool IsMethod, class Tuple>
inline constexpr int kMaxArgs = static_cast<int>(std::tuple_size_v<Tuple>) + (IsMethod ? 1 : 0);
template <class T, bool IsMethod, class Tuple>
inline constexpr int kMinArgs = kMaxArgs<T, IsMethod, Tuple> - TrailingOptionals<Tuple>();

// The lua_CFunction of a member while this is its only overload: the arity test is a pair of
// constants and the call goes straight to the callable. Anything else (a wrong argument count,
// overloads added later) takes the dispatching path, which also words the errors.
template <class T, bool IsMethod, class R, class Tuple, class Fn>
int DirectCall(lua_State* L) {
    auto* m = static_cast<Member*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int n = lua_gettop(L);
    // Member::AddOverload clears `sole` when a second overload arrives, so closures already handed
    // to scripts switch to MemberCall by themselves. MemberCall reads the same upvalue, so nothing
    // has to be rebuilt.
    if (n < kMinArgs<T, IsMethod, Tuple> || n > kMaxArgs<T, IsMethod, Tuple> || !m->sole)
        return MemberCall(L);
    // The cast relies on this entry being installed only for the member's first overload: `sole`
    // then points at that overload's callable, whose type is exactly Fn. Pairing the entry with
    // another member's data would reinterpret an unrelated object.
    const Fn& fn = *static_cast<const Fn*>(m->sole);
    // Guarded may leave through lua_error, which can be a longjmp past this frame. The locals here
    // are pointers, a count and a lambda holding references, so no destructor is lost; keep it
    // that way.
    return Guarded(L, &m->name,
                   [&] { return CallOverload<T, IsMethod, R, Tuple>(L, *m->core, fn); });
}

// Builds one overload.
template <class T, bool IsMethod, class R, class Tuple, class Fn>
Overload MakeOverload(Fn fn) {
    constexpr int n = static_cast<int>(std::tuple_size_v<Tuple>);
    constexpr int first = IsMethod ? 2 : 1;
    Overload o;
    o.maxArgs = kMaxArgs<T, IsMethod, Tuple>;
    o.minArgs = kMinArgs<T, IsMethod, Tuple>;
    // Answers without throwing, so that a mismatch can simply move on to the next overload. It
    // does not check the argument count, which minArgs and maxArgs carry.
    o.match = [](lua_State* L, Core& c) {
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            if constexpr (IsMethod) {
                // Only the class is tested here: a weak object that has been destroyed still
                // matches, because its header keeps its class. Its pointer is not resolved until
                // the call.
                const ObjHeader* h = ToHeader(L, 1);
                if (!h || h->kind == Holding::Null || !IsA(h->cls, TypeId<T>())) return false;
            }
            // The fold runs left to right and stops at the first mismatch; with no parameters it
            // is true.
            return (MatchArg<std::tuple_element_t<I, Tuple>>(L, c, first + static_cast<int>(I)) &&
                    ...);
        }
        (std::make_index_sequence<n>{});
    };
    // The callable lives on the heap with shared ownership because `call` and `fn` both use it,
    // and Member::sole keeps its raw address. Moving the Overload into or within a vector leaves
    // that address unchanged.
    auto held = std::make_shared<Fn>(std::move(fn));
    o.call = [held](lua_State* L, Core& c) -> int {
        return CallOverload<T, IsMethod, R, Tuple>(L, c, *held);
    };
    // A plain function pointer cannot carry the callable. Two functions of the same signature may
    // share one DirectCall instantiation; the Member in the upvalue tells them apart.
    o.direct = &DirectCall<T, IsMethod, R, Tuple, Fn>;
    // Moved out only after `call` has captured its own copy; the other way round, `call` would
    // hold a null pointer.
    o.fn = std::move(held);
    return o;
}

// The tuple pointer exists to deduce A... and is not dereferenced, so callers pass a typed null.
// Taking T& rather than the member's own class lets a method inherited from a base be registered
// on T. std::forward<A> moves by-value parameters and leaves references as they are.
template <class T, class R, class MF, class... A>
auto WrapMemberFn(MF mf, std::tuple<A...>*) {
    return [mf](T& self, A... a) -> R { return (self.*mf)(std::forward<A>(a)...); };
}
template <class R, class F, class... A>
auto WrapCallable(F f, std::tuple<A...>*) {
    // The captured callable is const inside this lambda, so a lambda marked mutable does not
    // compile here. The explicit R keeps a reference return from decaying into a copy.
    return [f](A... a) -> R { return f(std::forward<A>(a)...); };
}
// S is the object parameter as the callable declares it. It is split off the tuple so that the
// wrapper has the uniform (T&, A...) shape CallOverload expects, and the object is passed by
// address or by reference to suit S.
template <class T, class R, class F, class S, class... A>
auto WrapSelfCallable(F f, std::tuple<S, A...>*) {
    return [f](T& self, A... a) -> R {
        if constexpr (std::is_pointer_v<S>)
            return f(&self, std::forward<A>(a)...);
        else
            return f(self, std::forward<A>(a)...);
    };
}

}  // namespace detail

class Module;

template <class T>
class ClassBuilder {
public:
    ClassBuilder(Module& m, Core& core, ClassInfo* cls) : m_module(m), m_core(core), m_cls(cls) {}

    // Members of B become reachable on T objects and a T passes where a B is expected.
    template <class B>
    ClassBuilder& Base() {
        static_assert(std::is_base_of_v<B, T>, "Base<B>: B must be a base of T");
        // The pointer goes from void* through T* to B*, because a base may lie at a nonzero offset
        // under multiple inheritance and reusing the raw address would then be wrong. Only B's
        // type id is stored; IsA and CastTo look the class up on each walk, so they skip a base
        // this VM does not know.
        m_cls->bases.push_back(
            {TypeId<B>(), [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); }});
        return *this;
    }
    // Instances are copied into their userdata (small value types such as vectors).
    ClassBuilder& ByValue() {
        static_assert(std::is_copy_constructible_v<T>, "ByValue needs a copyable type");
        static_assert(alignof(T) <= alignof(void*), "over-aligned value types are not supported");
        // Constructor picks its branch from this field at the time it is called, so a "New"
        // registered earlier would already have been built to return a shared_ptr.
        m_cls->holding = Holding::Value;
        m_cls->valueSize = sizeof(T);
        // Ends the object's life without freeing memory, which belongs to the userdata around it.
        m_cls->destroyValue = [](void* p) { static_cast<T*>(p)->~T(); };
        // Constructs into raw storage. dst must not already contain a live T, as its destructor
        // would be skipped.
        m_cls->copyValue = [](void* dst, const void* src) {
            new (dst) T(*static_cast<const T*>(src));
        };
        return *this;
    }
    // Each push makes a new userdata (equal through __eq, but not rawequal and not one table
    // key): cheaper pushes for classes whose objects scripts never use as keys.
    ClassBuilder& NoIdentityCache() {
        m_cls->identityCache = false;
        return *this;
    }
    // "New": make_shared for shared classes, a copy for value classes. Repeat for overloads.
    template <class... A>
    ClassBuilder& Constructor() {
        // The holding is a run-time value, so both branches are compiled for T whichever one runs.
        // "New" is registered as static, which puts its first argument at stack index 1.
        if (m_cls->holding == Holding::Value) {
            AddOverload("New", false, true,
                        detail::MakeOverload<T, false, T, std::tuple<A...>>(
                            [](A... a) -> T { return T(std::forward<A>(a)...); }));
        } else {
            AddOverload("New", false, true,
                        detail::MakeOverload<T, false, std::shared_ptr<T>, std::tuple<A...>>(
                            [](A... a) -> std::shared_ptr<T> {
                                return std::make_shared<T>(std::forward<A>(a)...);
                            }));
        }
        return *this;
    }
    // A member function pointer becomes an instance method, anything else a static function.
    template <class F>
    ClassBuilder& Function(std::string_view name, F f) {
        if constexpr (std::is_member_function_pointer_v<F>) {
            using Tr = FnTraits<F>;
            using Args = typename Tr::Args;
            auto w = detail::WrapMemberFn<T, typename Tr::Ret>(f, static_cast<Args*>(nullptr));
            AddOverload(name, true, false,
                        detail::MakeOverload<T, true, typename Tr::Ret, Args>(std::move(w)));
        } else {
            using Tr = FnTraits<std::decay_t<F>>;
            using Args = typename Tr::Args;
            auto w = detail::WrapCallable<typename Tr::Ret>(f, static_cast<Args*>(nullptr));
            AddOverload(name, false, true,
                        detail::MakeOverload<T, false, typename Tr::Ret, Args>(std::move(w)));
        }
        return *this;
    }
    // An instance method written as a callable whose first parameter is the object
    // (T&, const T& or T*).
    template <class F>
    ClassBuilder& Method(std::string_view name, F f) {
        using Tr = FnTraits<std::decay_t<F>>;
        using All = typename Tr::Args;
        using Args = typename TupleTail<All>::type;
        // The wrapper receives the full parameter list, the overload only the tail. For
        // [](Button&, int) that is tuple<Button&, int> and tuple<int>, and IsMethod adds the
        // object back, giving an arity of 2.
        auto w = detail::WrapSelfCallable<T, typename Tr::Ret>(f, static_cast<All*>(nullptr));
        AddOverload(name, true, false,
                    detail::MakeOverload<T, true, typename Tr::Ret, Args>(std::move(w)));
        return *this;
    }

    // Instance property from a getter (member function or callable taking const T&) and an
    // optional setter (member function or callable taking T&, V). No setter: read-only.
    template <class G>
    ClassBuilder& Property(std::string_view name, G get) {
        Prop p;
        MakeGetter(p, get);
        AddProperty(m_core, m_cls, std::string(name), false, std::move(p));
        return *this;
    }
    // Getter and setter types are independent: one may return const std::string& while the other
    // takes std::string.
    template <class G, class S>
    ClassBuilder& Property(std::string_view name, G get, S set) {
        Prop p;
        MakeGetter(p, get);
        MakeSetter(p, set);
        AddProperty(m_core, m_cls, std::string(name), false, std::move(p));
        return *this;
    }
    // Public field by member pointer; const fields are read-only.
    template <class M, class C>
    ClassBuilder& Field(std::string_view name, M C::*field) {
        using V = std::remove_cv_t<M>;
        using FP = M C::*;
        Prop p;
        // The member pointer is stored as data because p.get is a plain function pointer and
        // cannot capture it. It keeps its own class C, so a field declared in a base of T works
        // through self->*f.
        p.getFn = std::make_shared<FP>(field);
        p.get = [](lua_State* L, const Prop& pr) -> int {
            FP f = *static_cast<const FP*>(pr.getFn.get());
            T* self = SelfPtr<T>(L, *pr.core);
            Stack<V>::Push(L, *pr.core, static_cast<const V&>(self->*f));
            return 1;
        };
        // Assigning to a const field would not compile, so the branch is discarded and p.set stays
        // null, which is what marks the property read-only.
        if constexpr (!std::is_const_v<M>) {
            p.setFn = p.getFn;
            p.set = [](lua_State* L, const Prop& pr) {
                FP f = *static_cast<const FP*>(pr.setFn.get());
                T* self = SelfPtr<T>(L, *pr.core);
                // A setter finds object, key and value at 1, 2 and 3. The final 0 is an argument
                // number that ThrowArgError words as "value" instead of "argument #n".
                self->*f = GetArg<V>(L, *pr.core, 3, 0);
            };
        }
        AddProperty(m_core, m_cls, std::string(name), false, std::move(p));
        return *this;
    }
    // Class-level property: getter R() and optional setter void(V).
    template <class G>
    ClassBuilder& StaticProperty(std::string_view name, G get) {
        Prop p;
        MakeStaticGetter(p, get);
        AddProperty(m_core, m_cls, std::string(name), true, std::move(p));
        return *this;
    }
    template <class G, class S>
    ClassBuilder& StaticProperty(std::string_view name, G get, S set) {
        Prop p;
        MakeStaticGetter(p, get);
        MakeStaticSetter(p, set);
        AddProperty(m_core, m_cls, std::string(name), true, std::move(p));
        return *this;
    }
    // Class-level field by address.
    template <class V>
    ClassBuilder& StaticField(std::string_view name, V* var) {
        using D = std::remove_cv_t<V>;
        Prop p;
        // The aliasing constructor with an empty owner stores the address without a control block,
        // so the variable is not deleted or kept alive; it must outlive the VM. The const_cast
        // only makes the address fit void*: for a const variable no setter is installed.
        p.getFn = std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<D*>(var));
        p.get = [](lua_State* L, const Prop& pr) -> int {
            // Reads the variable on each access, so scripts see changes made from C++.
            Stack<D>::Push(L, *pr.core, *static_cast<const D*>(pr.getFn.get()));
            return 1;
        };
        if constexpr (!std::is_const_v<V>) {
            p.setFn = p.getFn;
            p.set = [](lua_State* L, const Prop& pr) {
                *static_cast<D*>(pr.setFn.get()) = GetArg<D>(L, *pr.core, 3, 0);
            };
        }
        AddProperty(m_core, m_cls, std::string(name), true, std::move(p));
        return *this;
    }
    // "__eq" through T's operator== (objects of other classes compare by identity).
    ClassBuilder& Equality() {
        // Both pointers are taken as T without a check, so the caller must first establish that
        // the two objects are of this class.
        m_cls->equals = [](const void* a, const void* b) {
            return *static_cast<const T*>(a) == *static_cast<const T*>(b);
        };
        return *this;
    }
    // "__tostring" through a function std::string(const T&).
    ClassBuilder& ToString(std::string (*fn)(const T&)) {
        m_toString = fn;
        SetToString();
        return *this;
    }
    // "__tostring" through T::ToString() const.
    ClassBuilder& ToString() {
        m_cls->toString = [](const void* p) -> std::string {
            return static_cast<const T*>(p)->ToString();
        };
        return *this;
    }
    Module& End() { return m_module; }

private:
    using Prop = luart::Property;
    // ClassInfo::toString is a plain function pointer and cannot capture the function given to
    // ToString, so it is kept here. The slot is one per T for the whole process, not per VM: the
    // last function set serves all of them.
    inline static std::string (*m_toString)(const T&) = nullptr;
    void SetToString() {
        m_cls->toString = [](const void* p) -> std::string {
            return m_toString(*static_cast<const T*>(p));
        };
    }

    void AddOverload(std::string_view name, bool isMethod, bool isStatic, Overload o) {
        AddMember(m_core, m_cls, std::string(name), isMethod, isStatic, std::move(o));
    }

    // Each accessor becomes a plain function pointer over its own stored callable.
    template <class F>
    static const F& Held(const std::shared_ptr<void>& p) {
        // F must be the very type given to make_shared when the accessor was stored, as the void
        // pointer carries no type to check. That is why callers spell out G or S instead of
        // leaving it to deduction.
        return *static_cast<const F*>(p.get());
    }
    template <class G>
    static void MakeGetter(Prop& p, G get) {
        // The shared_ptr<void> still destroys the callable as a G, since the deleter is fixed when
        // make_shared creates it.
        p.getFn = std::make_shared<G>(std::move(get));
        if constexpr (std::is_member_function_pointer_v<G>) {
            using R = typename FnTraits<G>::Ret;
            p.get = [](lua_State* L, const Prop& pr) -> int {
                T* self = SelfPtr<T>(L, *pr.core);
                return PushResult<R>(L, *pr.core, (self->*Held<G>(pr.getFn))());
            };
        } else {
            using Tr = FnTraits<std::decay_t<G>>;
            using R = typename Tr::Ret;
            using S = std::tuple_element_t<0, typename Tr::Args>;
            p.get = [](lua_State* L, const Prop& pr) -> int {
                T* self = SelfPtr<T>(L, *pr.core);
                // A callable getter may take the object by pointer or by reference; its first
                // parameter type decides at compile time.
                if constexpr (std::is_pointer_v<S>)
                    return PushResult<R>(L, *pr.core, Held<G>(pr.getFn)(self));
                else
                    return PushResult<R>(L, *pr.core, Held<G>(pr.getFn)(*self));
            };
        }
    }
    template <class S>
    static void MakeSetter(Prop& p, S set) {
        p.setFn = std::make_shared<S>(std::move(set));
        if constexpr (std::is_member_function_pointer_v<S>) {
            using V = std::tuple_element_t<0, typename FnTraits<S>::Args>;
            // Whatever the setter returns is dropped, so one that returns bool or a reference to
            // itself can be registered unchanged.
            p.set = [](lua_State* L, const Prop& pr) {
                T* self = SelfPtr<T>(L, *pr.core);
                (self->*Held<S>(pr.setFn))(GetArg<V>(L, *pr.core, 3, 0));
            };
        } else {
            using Tr = FnTraits<std::decay_t<S>>;
            using Self = std::tuple_element_t<0, typename Tr::Args>;
            using V = std::tuple_element_t<1, typename Tr::Args>;
            p.set = [](lua_State* L, const Prop& pr) {
                T* self = SelfPtr<T>(L, *pr.core);
                if constexpr (std::is_pointer_v<Self>)
                    Held<S>(pr.setFn)(self, GetArg<V>(L, *pr.core, 3, 0));
                else
                    Held<S>(pr.setFn)(*self, GetArg<V>(L, *pr.core, 3, 0));
            };
        }
    }
    template <class G>
    static void MakeStaticGetter(Prop& p, G get) {
        using R = typename FnTraits<std::decay_t<G>>::Ret;
        p.getFn = std::make_shared<G>(std::move(get));
        // No object is read, so whatever is at index 1 does not matter to a class-level getter.
        p.get = [](lua_State* L, const Prop& pr) -> int {
            return PushResult<R>(L, *pr.core, Held<G>(pr.getFn)());
        };
    }
    template <class S>
    static void MakeStaticSetter(Prop& p, S set) {
        using V = std::tuple_element_t<0, typename FnTraits<std::decay_t<S>>::Args>;
        p.setFn = std::make_shared<S>(std::move(set));
        // The value is at index 3 here too: the class table takes the place of the object at 1.
        p.set = [](lua_State* L, const Prop& pr) {
            Held<S>(pr.setFn)(GetArg<V>(L, *pr.core, 3, 0));
        };
    }

    // In the chained form the Module is a temporary that lives until the end of the full
    // expression. A builder kept in a variable therefore needs a named Module that outlives it.
    Module& m_module;
    Core& m_core;
    ClassInfo* m_cls;
};

// "Action" + {"string", "Tessera.EffectConfig"} -> "Action_string_Tessera_EffectConfig".
std::string DelegateName(std::string_view type, std::initializer_list<std::string_view> args);

// A table of the module tree ("Tessera", "UnityEngine.UI"; "" = the globals).
class Module {
public:
    Module(State& state, std::string dotted);
    // Only records the path; no Lua table is touched here.
    Module(Core& core, std::string dotted) : m_core(core), m_path(std::move(dotted)) {}

    template <class T>
    ClassBuilder<T> Class(std::string_view name) {
        ClassInfo* cls = NewClass(m_core, TypeId<T>(), typeid(T), FullName(name));
        // Specialising WeakTraits is enough to make a class weak, with no builder call. Resolve
        // has to yield a T pointer, because CastTo later treats the void* as the address of a T.
        if constexpr (WeakTraits<T>::enabled) {
            cls->holding = Holding::Weak;
            cls->resolve = [](ObjectId id) -> void* { return WeakTraits<T>::Resolve(id); };
        }
        // The class is published before the builder is returned, so members are added to a class
        // that is already in place.
        Publish(name, cls);
        return ClassBuilder<T>(*this, m_core, cls);
    }
    template <class F>
    Module& Function(std::string_view name, F f) {
        using Tr = FnTraits<std::decay_t<F>>;
        using Args = typename Tr::Args;
        auto w = detail::WrapCallable<typename Tr::Ret>(f, static_cast<Args*>(nullptr));
        // T is void because there is no object; with IsMethod false, the code that would use T is
        // discarded.
        AddFunction(name, detail::MakeOverload<void, false, typename Tr::Ret, Args>(std::move(w)));
        return *this;
    }
    // A read-only table of named values plus IntToEnum.
    template <class E>
    Module& Enum(std::string_view name, std::initializer_list<std::pair<const char*, E>> values) {
        std::vector<std::pair<std::string, double>> v;
        for (auto& [k, e] : values)
            v.emplace_back(k, static_cast<double>(static_cast<std::int64_t>(e)));
        AddEnum(name, v);
        return *this;
    }
    // The same from a list made at run time.
    template <class E>
    Module& Enum(std::string_view name, const std::vector<std::pair<std::string, E>>& values) {
        std::vector<std::pair<std::string, double>> v;
        for (auto& [k, e] : values)
            v.emplace_back(k, static_cast<double>(static_cast<std::int64_t>(e)));
        AddEnum(name, v);
        return *this;
    }
    // A delegate type: a constructor Name(func [, self]) returning a callable delegate object
    // that any std::function parameter accepts.
    template <class Sig>
    Module& Delegate(std::string_view name) {
        AddDelegate(name);
        return *this;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string FullName(std::string_view name) const {
        // "Tessera" and "Util" give "Tessera.Util"; for the globals the name stands alone, without
        // a leading dot.
        return m_path.empty() ? std::string(name) : m_path + "." + std::string(name);
    }
    void Publish(std::string_view name, ClassInfo* cls);
    void AddFunction(std::string_view name, Overload o);
    void AddEnum(std::string_view name, const std::vector<std::pair<std::string, double>>& v);
    void AddDelegate(std::string_view name);

    Core& m_core;
    std::string m_path;
};

}  // namespace luart

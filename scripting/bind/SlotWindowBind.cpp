// The slot windows: the animator-driven window (Play, Stop, the state length, its callbacks) and
// the skeletal window (Play, PlayCloseAnimation, Stop, its names, flags and callbacks).
#include "scripting/bind/SlotWindowBind.h"
#include "Tessera/slots/SlotWindow.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

namespace {
// A callback field: reads as whether one is set; written with a function or nil.
template <class C, class... A>
auto CallbackGetter(std::function<void(A...)> C::*member) {
    // A std::function converts to true when it holds something to call. Only that bool is
    // returned, as the stored wrapper cannot be turned back into the script function it was made
    // from. The member pointer is captured by value, so it stays valid after this call ends.
    return [member](const C& c) { return static_cast<bool>(c.*member); };
}
// A is deduced from the field's own type, so the wrapper always matches the callback's parameters:
// a std::function<void()> field gives an empty pack, and one taking a string gives a pack of one.
template <class C, class... A>
auto CallbackSetter(std::function<void(A...)> C::*member) {
    // The optional parameter is what lets a script write nil to the field.
    return [member](C& c, std::optional<luart::FunctionRef> f) {
        // Assignment replaces the earlier callback, so a field holds one function at a time and a
        // second script that sets it displaces the first.
        c.*member = Guarded<A...>(std::move(f));
    };
}
}  // namespace

// Registers the two window components side by side. Both use the same getter and setter templates
// for their callbacks, so those fields behave alike on either class: a script assigns a function,
// and reading the field back gives true or false.
void BindSlotWindows(luart::State& state) {
    using W = SlotWindowAnimator;
    using S = SlotWindowSpine;
    // The animation names of the animator window are static properties without setters, while the
    // skeletal window has them as writable fields on each object.
    luart::Module(state, "Tessera")
        .Class<W>("SlotWindowAnimator")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("OpenAnimationName", [] { return W::OpenAnimationName; })
        .StaticProperty("CloseAnimationName", [] { return W::CloseAnimationName; })
        .Method("Play",
                [](W& w, std::string name, std::optional<int> layer, std::optional<float> time) {
                    // Layer and time each have their own default, so Play("x") runs as Play("x",
                    // 0, 0.0f) and Play("x", 2) as Play("x", 2, 0.0f).
                    w.Play(name, layer.value_or(0), time.value_or(0.0f));
                })
        .Method("Stop", [](W& w, std::optional<bool> ignore) { w.Stop(ignore.value_or(false)); })
        .Function("GetCurrAnimatorStateLength", &W::GetCurrAnimatorStateLength)
        .Property("IsPlaying", &W::IsPlaying)
        .Field("playOpenAnimation", &W::playOpenAnimation)
        .Field("playCloseAnimation", &W::playCloseAnimation)
        .Property(
            "animator", [](const W& w) { return w.animator.get(); },
            [](W& w, engine::Animator* a) { w.animator = engine::Ref<engine::Animator>(a); })
        .Property("OnCloseAnimationCompleted", CallbackGetter(&W::OnCloseAnimationCompleted),
                  CallbackSetter(&W::OnCloseAnimationCompleted))
        .Property("OnOpenAnimationCompleted", CallbackGetter(&W::OnOpenAnimationCompleted),
                  CallbackSetter(&W::OnOpenAnimationCompleted))
        .End()
        .Class<S>("SlotWindowSpine")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .Method("Play", [](S& s, std::string name,
                           std::optional<bool> loop) { s.Play(name, loop.value_or(false)); })
        .Function("PlayCloseAnimation", &S::PlayCloseAnimation)
        .Function("Stop", &S::Stop)
        .Field("playOpenAnimation", &S::playOpenAnimation)
        .Field("playCloseAnimation", &S::playCloseAnimation)
        .Field("playIdleAnimation", &S::playIdleAnimation)
        .Field("openname", &S::openname)
        .Field("closename", &S::closename)
        .Field("idlename", &S::idlename)
        .Property(
            "skeletonGraphic", [](const S& s) { return s.skeletonGraphic.get(); },
            [](S& s, engine::SkeletonGraphic* g) {
                // A new Ref is built around the script's object, matching the getter, which hands
                // out the plain pointer; the Ref type itself stays on the C++ side.
                s.skeletonGraphic = engine::Ref<engine::SkeletonGraphic>(g);
            })
        .Property("OnCloseAnimationCompleted", CallbackGetter(&S::OnCloseAnimationCompleted),
                  CallbackSetter(&S::OnCloseAnimationCompleted))
        .Property("OnOpenAnimationCompleted", CallbackGetter(&S::OnOpenAnimationCompleted),
                  CallbackSetter(&S::OnOpenAnimationCompleted))
        .Property("OnSpineAnimationComplete", CallbackGetter(&S::OnSpineAnimationComplete),
                  CallbackSetter(&S::OnSpineAnimationComplete))
        .End();
}

}  // namespace Tessera::bind

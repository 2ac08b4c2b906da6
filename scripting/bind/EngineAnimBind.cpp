// Motion: curves, the tweening library (its engine, tweens, sequences, tweeners, easing and
// options) and the tween shortcuts on transforms and UI components.
#include <optional>

#include "engine/anim/AnimationCurve.h"
#include "engine/anim/Animator.h"
#include "engine/anim/Tween.h"
#include "engine/core/Transform.h"
#include "engine/ui/UI.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

namespace {

using TweenP = std::shared_ptr<Tween>;
using TweenerP = std::shared_ptr<Tweener>;
using SequenceP = std::shared_ptr<Sequence>;

// Turns the reference that a library call returns into a shared pointer, so the script's handle
// shares ownership of the tween. The tween must already be owned by a shared_ptr; otherwise
// shared_from_this throws std::bad_weak_ptr.
TweenP H(Tween& t) {
    return t.shared_from_this();
}
// The inherited shared_from_this gives a pointer to the base, so it is cast back; a static cast is
// enough because t is already known to be a Tweener. Without this overload a Tweener would bind to
// H(Tween&) and come back typed as a plain Tween, which has no SetRelative or From.
TweenerP H(Tweener& t) {
    return std::static_pointer_cast<Tweener>(t.shared_from_this());
}
// Does the same for sequences, so the handle keeps Append, Join and the other sequence calls.
SequenceP H(Sequence& s) {
    return std::static_pointer_cast<Sequence>(s.shared_from_this());
}
// Tweens are tied to a target by its instance id and not by its address. A null object maps to
// kNoObject, so callers can pass a missing target without a test of their own.
ObjectId Target(const Object* o) {
    return o ? o->GetInstanceID() : kNoObject;
}

// Keyframe is registered by value and the keys getter returns a copy of the list. Changing a key
// read from a curve therefore leaves the curve as it was; a script has to assign the list back to
// keys or call MoveKey.
void BindCurves(luart::State& state) {
    // AddKey has two forms told apart by their arguments: a time and a value, or one Keyframe.
    // RemoveKey is wrapped in a lambda that takes just an index and returns nothing.
    luart::Module(state, "Engine")
        .Enum<WrapMode>("WrapMode", {{"Once", WrapMode::Once},
                                     {"Loop", WrapMode::Loop},
                                     {"PingPong", WrapMode::PingPong},
                                     {"Default", WrapMode::Default},
                                     {"ClampForever", WrapMode::ClampForever},
                                     {"Clamp", WrapMode::Clamp}})
        .Class<Keyframe>("Keyframe")
        .ByValue()
        .Constructor<>()
        .Constructor<float, float>()
        .Constructor<float, float, float, float>()
        .Field("time", &Keyframe::time)
        .Field("value", &Keyframe::value)
        .Field("inTangent", &Keyframe::inTangent)
        .Field("outTangent", &Keyframe::outTangent)
        .End()
        .Class<AnimationCurve>("AnimationCurve")
        .Constructor<>()
        .Constructor<std::vector<Keyframe>>()
        .Function("Linear", &AnimationCurve::Linear)
        .Function("EaseInOut", &AnimationCurve::EaseInOut)
        .Function("Constant", &AnimationCurve::Constant)
        .Function("Evaluate", &AnimationCurve::Evaluate)
        .Method("AddKey", [](AnimationCurve& c, float t, float v) { return c.AddKey(t, v); })
        .Method("AddKey", [](AnimationCurve& c, Keyframe k) { return c.AddKey(k); })
        .Function("MoveKey", &AnimationCurve::MoveKey)
        .Method("RemoveKey", [](AnimationCurve& c, int i) { c.RemoveKey(i); })
        .Property("keys", [](const AnimationCurve& c) { return c.keys(); },
                  [](AnimationCurve& c, std::vector<Keyframe> k) { c.set_keys(std::move(k)); })
        .Property("length", &AnimationCurve::length)
        .Field("preWrapMode", &AnimationCurve::preWrapMode)
        .Field("postWrapMode", &AnimationCurve::postWrapMode)
        .End();
}

// Registers the tween types into one module: enums and delegates, then Tween ahead of Tweener and
// Sequence, which name it as their base, and last the entry points that create and control tweens.
// Opt and OptF mark arguments a script may leave out. A C++ default argument is lost when a member
// pointer is registered, so such calls go through lambdas that supply the value themselves.
void BindTweening(luart::State& state) {
    using Opt = std::optional<bool>;
    using OptF = std::optional<float>;
    luart::Module m(state, "Tweening");
    // Getter and setter delegates come in pairs for float, double, int, Vector2, Vector3 and
    // Color, though the To functions below take only float, Vector3 and Color. void(float) and
    // void(int) are each registered under two names, TweenCallback and DOSetter, so a signature
    // alone does not identify one delegate name.
    m.Enum<Ease>("Ease", {{"Unset", Ease::Unset},           {"Linear", Ease::Linear},
                          {"InSine", Ease::InSine},         {"OutSine", Ease::OutSine},
                          {"InOutSine", Ease::InOutSine},   {"InQuad", Ease::InQuad},
                          {"OutQuad", Ease::OutQuad},       {"InOutQuad", Ease::InOutQuad},
                          {"InCubic", Ease::InCubic},       {"OutCubic", Ease::OutCubic},
                          {"InOutCubic", Ease::InOutCubic}, {"InQuart", Ease::InQuart},
                          {"OutQuart", Ease::OutQuart},     {"InOutQuart", Ease::InOutQuart},
                          {"InQuint", Ease::InQuint},       {"OutQuint", Ease::OutQuint},
                          {"InOutQuint", Ease::InOutQuint}, {"InExpo", Ease::InExpo},
                          {"OutExpo", Ease::OutExpo},       {"InOutExpo", Ease::InOutExpo},
                          {"InCirc", Ease::InCirc},         {"OutCirc", Ease::OutCirc},
                          {"InOutCirc", Ease::InOutCirc},   {"InElastic", Ease::InElastic},
                          {"OutElastic", Ease::OutElastic}, {"InOutElastic", Ease::InOutElastic},
                          {"InBack", Ease::InBack},         {"OutBack", Ease::OutBack},
                          {"InOutBack", Ease::InOutBack},   {"InBounce", Ease::InBounce},
                          {"OutBounce", Ease::OutBounce},   {"InOutBounce", Ease::InOutBounce}})
        .Enum<LoopType>("LoopType", {{"Restart", LoopType::Restart},
                                     {"Yoyo", LoopType::Yoyo},
                                     {"Incremental", LoopType::Incremental}})
        .Delegate<void()>("TweenCallback")
        .Delegate<void(float)>(luart::DelegateName("TweenCallback", {"float"}))
        .Delegate<void(int)>(luart::DelegateName("TweenCallback", {"int"}))
        .Delegate<float(float, float, float, float)>("EaseFunction")
        .Delegate<float()>(luart::DelegateName("DOGetter", {"float"}))
        .Delegate<void(float)>(luart::DelegateName("DOSetter", {"float"}))
        .Delegate<double()>(luart::DelegateName("DOGetter", {"double"}))
        .Delegate<void(double)>(luart::DelegateName("DOSetter", {"double"}))
        .Delegate<int()>(luart::DelegateName("DOGetter", {"int"}))
        .Delegate<void(int)>(luart::DelegateName("DOSetter", {"int"}))
        .Delegate<Vector2()>(luart::DelegateName("DOGetter", {"Engine.Vector2"}))
        .Delegate<void(Vector2)>(luart::DelegateName("DOSetter", {"Engine.Vector2"}))
        .Delegate<Vector3()>(luart::DelegateName("DOGetter", {"Engine.Vector3"}))
        .Delegate<void(Vector3)>(luart::DelegateName("DOSetter", {"Engine.Vector3"}))
        .Delegate<Color()>(luart::DelegateName("DOGetter", {"Engine.Color"}))
        .Delegate<void(Color)>(luart::DelegateName("DOSetter", {"Engine.Color"}));

    // The Set and On calls return a handle through H, so a script can chain them, as in
    // t:SetDelay(0.5):SetLoops(2). Kill, Restart and Goto return nothing and end a chain. The
    // defaults for a flag left out differ from call to call: true for SetAutoKill, Restart,
    // Duration, Elapsed and ElapsedPercentage, but false for Kill and Goto.
    m.Class<Tween>("Tween")
        .Method("SetEase",
                [](Tween& t, Ease e, OptF amp, OptF period) {
                    // Each parameter has its own default, so giving only an amplitude of 2 passes
                    // 2 and 0, and giving neither passes 1.70158 and 0.
                    return H(t.SetEase(e, amp.value_or(1.70158f), period.value_or(0.0f)));
                })
        .Method("SetEase",
                [](Tween& t, std::shared_ptr<AnimationCurve> c) {
                    // A missing curve leaves the easing as it is and still returns the tween, so
                    // the script's chain goes on.
                    return c ? H(t.SetEase(*c)) : H(t);
                })
        .Method("SetEase", [](Tween& t, EaseFunction f) { return H(t.SetEase(std::move(f))); })
        .Method("SetDelay", [](Tween& t, float s) { return H(t.SetDelay(s)); })
        .Method("SetLoops",
                [](Tween& t, int loops, std::optional<LoopType> type) {
                    // With the type left out, SetLoops(3) means three loops of type Restart.
                    return H(t.SetLoops(loops, type.value_or(LoopType::Restart)));
                })
        .Method("SetUpdate", [](Tween& t, bool unscaled) { return H(t.SetUpdate(unscaled)); })
        .Method("SetAutoKill", [](Tween& t, Opt a) { return H(t.SetAutoKill(a.value_or(true))); })
        .Method("SetId", [](Tween& t, std::string id) { return H(t.SetId(std::move(id))); })
        .Method("SetTarget", [](Tween& t, Object* o) { return H(t.SetTarget(Target(o))); })
        .Method("OnStart", [](Tween& t, TweenCallback cb) { return H(t.OnStart(std::move(cb))); })
        .Method("OnUpdate", [](Tween& t, TweenCallback cb) { return H(t.OnUpdate(std::move(cb))); })
        .Method("OnStepComplete",
                [](Tween& t, TweenCallback cb) { return H(t.OnStepComplete(std::move(cb))); })
        .Method("OnComplete",
                [](Tween& t, TweenCallback cb) { return H(t.OnComplete(std::move(cb))); })
        .Method("OnKill", [](Tween& t, TweenCallback cb) { return H(t.OnKill(std::move(cb))); })
        .Method("Kill", [](Tween& t, Opt complete) { t.Kill(complete.value_or(false)); })
        .Function("Complete", &Tween::Complete)
        .Function("Pause", &Tween::Pause)
        .Function("Play", &Tween::Play)
        .Function("TogglePause", &Tween::TogglePause)
        .Method("Restart", [](Tween& t, Opt delay) { t.Restart(delay.value_or(true)); })
        .Function("Rewind", &Tween::Rewind)
        .Method("Goto", [](Tween& t, float p, Opt play) { t.Goto(p, play.value_or(false)); })
        .Function("IsActive", &Tween::IsActive)
        .Function("IsPlaying", &Tween::IsPlaying)
        .Function("IsComplete", &Tween::IsComplete)
        .Method("Duration", [](const Tween& t, Opt loops) { return t.Duration(loops.value_or(true)); })
        .Method("Elapsed", [](const Tween& t, Opt loops) { return t.Elapsed(loops.value_or(true)); })
        .Method("ElapsedPercentage",
                [](const Tween& t, Opt loops) { return t.ElapsedPercentage(loops.value_or(true)); })
        .Function("CompletedLoops", &Tween::CompletedLoops)
        .Function("Loops", &Tween::Loops)
        .Function("Delay", &Tween::Delay)
        .Property("timeScale", [](const Tween& t) { return static_cast<float>(t.timeScale); },
                  [](Tween& t, float v) { t.timeScale = v; })
        .End();
    // Both flags default to true: SetRelative() turns the setting on and SetRelative(false) turns
    // it off. SetSnapping follows the same rule.
    m.Class<Tweener>("Tweener")
        .Base<Tween>()
        .Method("SetRelative", [](Tweener& t, Opt r) { return H(t.SetRelative(r.value_or(true))); })
        .Method("SetSnapping", [](Tweener& t, Opt s) { return H(t.SetSnapping(s.value_or(true))); })
        .Method("From", [](Tweener& t) { return H(t.From()); })
        .End();
    // Children are taken as shared pointers to Tween, so a Tweener or another Sequence can be
    // added. Each call returns a handle for the sequence and not for the child, so in
    // s:Append(a):Join(b) both calls act on s. Insert and InsertCallback take the time before the
    // item to place.
    m.Class<Sequence>("Sequence")
        .Base<Tween>()
        .Method("Append", [](Sequence& s, TweenP t) { return H(s.Append(t)); })
        .Method("Prepend", [](Sequence& s, TweenP t) { return H(s.Prepend(t)); })
        .Method("Join", [](Sequence& s, TweenP t) { return H(s.Join(t)); })
        .Method("Insert", [](Sequence& s, float at, TweenP t) { return H(s.Insert(at, t)); })
        .Method("AppendInterval", [](Sequence& s, float d) { return H(s.AppendInterval(d)); })
        .Method("PrependInterval", [](Sequence& s, float d) { return H(s.PrependInterval(d)); })
        .Method("AppendCallback",
                [](Sequence& s, TweenCallback cb) { return H(s.AppendCallback(std::move(cb))); })
        .Method("PrependCallback",
                [](Sequence& s, TweenCallback cb) { return H(s.PrependCallback(std::move(cb))); })
        .Method("InsertCallback", [](Sequence& s, float at, TweenCallback cb) {
            return H(s.InsertCallback(at, std::move(cb)));
        })
        .End();
    // Scripts see TweenEngine as DOTween, with static functions only. To and Sequence create
    // tweens through Tweens, and the control calls act on the engine that Tweens::engine()
    // returns. The three To forms differ in the value type of their getter, setter and end value;
    // the functions are moved in, since the tween needs them after this call has ended.
    m.Class<TweenEngine>("DOTween")
        .Function("To",
                  [](std::function<float()> get, std::function<void(float)> set, float end,
                     float d) { return H(Tweens::To(std::move(get), std::move(set), end, d)); })
        .Function("To",
                  [](std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 end,
                     float d) { return H(Tweens::To(std::move(get), std::move(set), end, d)); })
        .Function("To",
                  [](std::function<Color()> get, std::function<void(Color)> set, Color end,
                     float d) { return H(Tweens::To(std::move(get), std::move(set), end, d)); })
        .Function("Sequence", [] { return H(Tweens::NewSequence()); })
        .Function("Kill", [](Object* target, Opt complete) {
            // Target gives the same instance id that SetTarget passes to a tween, which is how an
            // object given here matches tweens set up earlier. Complete, Pause and Play below
            // convert their target in the same way. With complete left out, the tweens are killed
            // without being completed first.
            return Tweens::engine().Kill(Target(target), complete.value_or(false));
        })
        .Function("Kill", [](std::string id, Opt complete) {
            // The string form is for tweens that were given an id with SetId, and it uses the same
            // default for complete.
            return Tweens::engine().Kill(id, complete.value_or(false));
        })
        .Function("KillAll",
                  [](Opt complete) { return Tweens::engine().KillAll(complete.value_or(false)); })
        .Function("Complete", [](Object* target) { return Tweens::engine().Complete(Target(target)); })
        .Function("Pause", [](Object* target) { return Tweens::engine().Pause(Target(target)); })
        .Function("Play", [](Object* target) { return Tweens::engine().Play(Target(target)); })
        .Function("PauseAll", [] { return Tweens::engine().PauseAll(); })
        .Function("PlayAll", [] { return Tweens::engine().PlayAll(); })
        .Function("TotalPlayingTweens",
                  [] { return static_cast<int>(Tweens::engine().TotalPlaying()); })
        .Function("TotalActiveTweens",
                  [] { return static_cast<int>(Tweens::engine().TotalActive()); })
        .End();
}

// The shortcuts, as methods of the classes they animate.
void BindShortcuts(luart::State& state) {
    using Opt = std::optional<bool>;
    // DOKill, DOComplete, DOPause and DOPlay sit on Component and pass on the component's own
    // instance id, so they are written once and not for each class below. DOScale has two forms,
    // one with a Vector3 and one with a single number. The creating shortcuts return the new tween
    // through H, so easing, delay or callbacks can be chained straight onto them.
    luart::Module(state, "Engine")
        .Class<Component>("Component")
        .Method("DOKill", [](Component& c, Opt complete) {
            // As with Tween's own Kill, leaving the flag out means false. The library's result is
            // returned to the script.
            return Tweens::DOKill(c.GetInstanceID(), complete.value_or(false));
        })
        .Method("DOComplete", [](Component& c) { return Tweens::DOComplete(c.GetInstanceID()); })
        .Method("DOPause", [](Component& c) { return Tweens::DOPause(c.GetInstanceID()); })
        .Method("DOPlay", [](Component& c) { return Tweens::DOPlay(c.GetInstanceID()); })
        .End()
        .Class<Transform>("Transform")
        .Method("DOMove", [](Transform& t, Vector3 v, float d, Opt s) {
            // The last flag may be left out and is then false. The move shortcuts and the anchor
            // and size ones of RectTransform share this rule; the scale and rotation shortcuts
            // have no such flag.
            return H(Tweens::DOMove(&t, v, d, s.value_or(false)));
        })
        .Method("DOMoveX", [](Transform& t, float v, float d, Opt s) {
            return H(Tweens::DOMoveX(&t, v, d, s.value_or(false)));
        })
        .Method("DOMoveY", [](Transform& t, float v, float d, Opt s) {
            return H(Tweens::DOMoveY(&t, v, d, s.value_or(false)));
        })
        .Method("DOMoveZ", [](Transform& t, float v, float d, Opt s) {
            return H(Tweens::DOMoveZ(&t, v, d, s.value_or(false)));
        })
        .Method("DOLocalMove", [](Transform& t, Vector3 v, float d, Opt s) {
            return H(Tweens::DOLocalMove(&t, v, d, s.value_or(false)));
        })
        .Method("DOLocalMoveX", [](Transform& t, float v, float d, Opt s) {
            return H(Tweens::DOLocalMoveX(&t, v, d, s.value_or(false)));
        })
        .Method("DOLocalMoveY", [](Transform& t, float v, float d, Opt s) {
            return H(Tweens::DOLocalMoveY(&t, v, d, s.value_or(false)));
        })
        .Method("DOLocalMoveZ", [](Transform& t, float v, float d, Opt s) {
            return H(Tweens::DOLocalMoveZ(&t, v, d, s.value_or(false)));
        })
        .Method("DOScale", [](Transform& t, Vector3 v, float d) { return H(Tweens::DOScale(&t, v, d)); })
        .Method("DOScale", [](Transform& t, float v, float d) { return H(Tweens::DOScale(&t, v, d)); })
        .Method("DOScaleX", [](Transform& t, float v, float d) { return H(Tweens::DOScaleX(&t, v, d)); })
        .Method("DOScaleY", [](Transform& t, float v, float d) { return H(Tweens::DOScaleY(&t, v, d)); })
        .Method("DOScaleZ", [](Transform& t, float v, float d) { return H(Tweens::DOScaleZ(&t, v, d)); })
        .Method("DORotate", [](Transform& t, Vector3 v, float d) { return H(Tweens::DORotate(&t, v, d)); })
        .Method("DOLocalRotate",
                [](Transform& t, Vector3 v, float d) { return H(Tweens::DOLocalRotate(&t, v, d)); })
        .End()
        .Class<RectTransform>("RectTransform")
        .Method("DOAnchorPos", [](RectTransform& t, Vector2 v, float d, Opt s) {
            // Anchor positions and sizes are two-dimensional, so the end value is a Vector2 here,
            // while the X and Y forms take one number.
            return H(Tweens::DOAnchorPos(&t, v, d, s.value_or(false)));
        })
        .Method("DOAnchorPosX", [](RectTransform& t, float v, float d, Opt s) {
            return H(Tweens::DOAnchorPosX(&t, v, d, s.value_or(false)));
        })
        .Method("DOAnchorPosY", [](RectTransform& t, float v, float d, Opt s) {
            return H(Tweens::DOAnchorPosY(&t, v, d, s.value_or(false)));
        })
        .Method("DOSizeDelta", [](RectTransform& t, Vector2 v, float d, Opt s) {
            return H(Tweens::DOSizeDelta(&t, v, d, s.value_or(false)));
        })
        .End();
    // DOFade is registered for Graphic and again for CanvasGroup, and each entry picks the
    // Tweens::DOFade overload for its own pointer type. DOText takes its string by value and moves
    // it into the tween, so the script's string is not needed afterwards.
    luart::Module(state, "Engine.UI")
        .Class<Graphic>("Graphic")
        .Method("DOFade", [](Graphic& g, float a, float d) { return H(Tweens::DOFade(&g, a, d)); })
        .Method("DOColor", [](Graphic& g, Color c, float d) { return H(Tweens::DOColor(&g, c, d)); })
        .End()
        .Class<Image>("Image")
        .Method("DOFillAmount",
                [](Image& i, float v, float d) { return H(Tweens::DOFillAmount(&i, v, d)); })
        .End()
        .Class<Text>("Text")
        .Method("DOText",
                [](Text& t, std::string s, float d) { return H(Tweens::DOText(&t, std::move(s), d)); })
        .End()
        .Class<CanvasGroup>("CanvasGroup")
        .Method("DOFade", [](CanvasGroup& g, float a, float d) { return H(Tweens::DOFade(&g, a, d)); })
        .End();
}

// Registers the animator with the types it works with: state information, controllers and state
// behaviours. Arguments a script may leave out are declared optional and get their defaults in the
// lambdas.
void BindAnimators(luart::State& state) {
    using OptI = std::optional<int>;
    using OptF = std::optional<float>;
    // AnimatorStateInfo is handed over by value with getters only, so a script holds a snapshot
    // and has to call GetCurrentAnimatorStateInfo again to see progress. nameHash and
    // shortNameHash read the same field, while fullPathHash is a separate value. Assigning one of
    // the StateMachineBehaviour callbacks replaces the function set before, so each slot holds one
    // at a time.
    luart::Module(state, "Engine")
        .Class<AnimatorStateInfo>("AnimatorStateInfo")
        .ByValue()
        .Property("fullPathHash", [](const AnimatorStateInfo& i) { return i.fullPathHash; })
        .Property("shortNameHash", [](const AnimatorStateInfo& i) { return i.shortNameHash; })
        .Property("nameHash", [](const AnimatorStateInfo& i) { return i.shortNameHash; })
        .Property("normalizedTime", [](const AnimatorStateInfo& i) { return i.normalizedTime; })
        .Property("length", [](const AnimatorStateInfo& i) { return i.length; })
        .Property("speed", [](const AnimatorStateInfo& i) { return i.speed; })
        .Property("loop", [](const AnimatorStateInfo& i) { return i.loop; })
        .Function("IsName", &AnimatorStateInfo::IsName)
        .End()
        .Class<AnimatorController>("RuntimeAnimatorController")
        // The controller from its JSON text; an error names what is wrong.
        .Function("Parse",
                  [](std::string json) {
                      // Parse reports failure in two parts, a null result and a message written
                      // through this pointer.
                      std::string error;
                      auto c = AnimatorController::Parse(json, &error);
                      // The null result becomes an exception carrying the message, so a script
                      // does not receive an empty controller and run into it later.
                      if (!c) throw std::runtime_error(error);
                      return c;
                  })
        .End()
        .Class<StateMachineBehaviour>("StateMachineBehaviour")
        // Script functions (animator, state info, layer); reading one tells whether it is set.
        .Property(
            "onStateEnter", [](const StateMachineBehaviour& b) { return bool(b.onStateEnter); },
            [](StateMachineBehaviour& b, StateMachineBehaviour::Callback f) { b.onStateEnter = std::move(f); })
        .Property(
            "onStateUpdate", [](const StateMachineBehaviour& b) { return bool(b.onStateUpdate); },
            [](StateMachineBehaviour& b, StateMachineBehaviour::Callback f) { b.onStateUpdate = std::move(f); })
        .Property(
            "onStateExit", [](const StateMachineBehaviour& b) { return bool(b.onStateExit); },
            [](StateMachineBehaviour& b, StateMachineBehaviour::Callback f) { b.onStateExit = std::move(f); })
        .End()
        .Class<Animator>("Animator")
        .Base<Behaviour>()
        .Field("speed", &Animator::speed)
        .Property("runtimeAnimatorController", &Animator::controller, &Animator::set_controller)
        .Property("layerCount", &Animator::layerCount)
        .Method("Play",
                [](Animator& a, std::string s, OptI layer, OptF t) {
                    // A missing layer is passed as -1 and a missing time as 0. GetBehaviour below
                    // differs: its layer defaults to 0.
                    a.Play(s, layer.value_or(-1), t.value_or(0.0f));
                })
        .Function("SetTrigger", &Animator::SetTrigger)
        .Function("ResetTrigger", &Animator::ResetTrigger)
        .Function("SetBool", &Animator::SetBool)
        .Function("SetFloat", &Animator::SetFloat)
        .Function("SetInteger", &Animator::SetInteger)
        .Function("GetBool", &Animator::GetBool)
        .Function("GetFloat", &Animator::GetFloat)
        .Function("GetInteger", &Animator::GetInteger)
        .Function("GetCurrentAnimatorStateInfo", &Animator::GetCurrentAnimatorStateInfo)
        .Function("IsInTransition", &Animator::IsInTransition)
        .Function("GetLayerWeight", &Animator::GetLayerWeight)
        .Function("SetLayerWeight", &Animator::SetLayerWeight)
        .Method("GetBehaviour",
                [](Animator& a, std::string s, OptI layer) { return a.GetBehaviour(s, layer.value_or(0)); })
        .Function("StringToHash", [](std::string s) { return StringToHash(s); })
        .End();
}

}  // namespace

// The only function here visible outside this source; the helpers it runs are in the unnamed
// namespace.
void BindEngineAnim(luart::State& state) {
    BindCurves(state);
    BindAnimators(state);
    // Runs after BindCurves, whose AnimationCurve is one of the types SetEase accepts, and before
    // BindShortcuts, whose results are handles to the tween classes registered in this step.
    BindTweening(state);
    BindShortcuts(state);
}

}  // namespace Tessera::bind

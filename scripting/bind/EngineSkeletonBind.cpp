// The skeletal runtime (module Skeletal: skeleton data, animations, skeletons, animation
// states and their track entries; the two components in Engine) and Util's skeletal helpers.
#include <optional>
#include <string>
#include <vector>

#include "Tessera/foundation/Util.h"
#include "engine/anim/SkeletonAsset.h"
#include "engine/anim/SkeletonGraphic.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;
using namespace engine::skeletal;
using engine::skeletal::Animation;
using engine::skeletal::Event;
using engine::skeletal::Skeleton;

namespace {

using EntryP = std::shared_ptr<TrackEntry>;
using Callback = std::optional<luart::FunctionRef>;

// Turns an optional Lua function into a handler for track entries. Without a function the result
// is an empty handler. Otherwise the handler passes the entry on as a shared pointer, so a script
// may keep it after the call; shared_from_this needs the entry to be owned by a shared_ptr
// already.
TrackEntry::Handler EntryHandler(Callback f) {
    auto g = Guarded<EntryP>(std::move(f));
    if (!g) return {};
    return [g](TrackEntry& e) { g(e.shared_from_this()); };
}

// Same scheme as EntryHandler, with the event as a second argument. The argument types match the
// TrackEntryEventDelegate signature registered below, and the two have to change together.
TrackEntry::EventHandler EventHandler(Callback f) {
    auto g = Guarded<EntryP, Event>(std::move(f));
    if (!g) return {};
    return [g](TrackEntry& e, const Event& ev) { g(e.shared_from_this(), ev); };
}

// Linear search by exact name. It returns the shared pointer itself, so the caller shares
// ownership of the animation. With duplicate names the first one wins; an unknown name gives null.
std::shared_ptr<Animation> FindShared(const SkeletonData& d, const std::string& name) {
    for (const auto& a : d.animations)
        if (a->name == name) return a;
    return nullptr;
}

// The members both components share, on the rig.
template <class C, class B>
void RigMembers(B& b) {
    // Template over both component classes, as they have no common base that owns the rig. The
    // lowercase skeletonData can be assigned and then goes through SetSkeletonData, while the
    // uppercase SkeletonData only reads. The time scale, freeze and starting values are written
    // directly into the rig.
    b.Property("skeletonData", [](const C& c) { return c.rig.skeletonData(); },
               [](C& c, std::shared_ptr<SkeletonData> d) { c.rig.SetSkeletonData(std::move(d)); })
        .Property("SkeletonData", [](const C& c) { return c.rig.skeletonData(); })
        .Property("Skeleton", [](const C& c) { return c.rig.sharedSkeleton(); })
        .Property("AnimationState", [](const C& c) { return c.rig.sharedState(); })
        .Property("IsValid", [](const C& c) { return c.rig.valid(); })
        .Property("startingAnimation", [](const C& c) { return c.rig.startingAnimation; },
                  [](C& c, std::string s) { c.rig.startingAnimation = std::move(s); })
        .Property("startingLoop", [](const C& c) { return c.rig.startingLoop; },
                  [](C& c, bool v) { c.rig.startingLoop = v; })
        .Property("timeScale", [](const C& c) { return c.rig.timeScale; },
                  [](C& c, float v) { c.rig.timeScale = v; })
        .Property("freeze", [](const C& c) { return c.rig.freeze; },
                  [](C& c, bool v) { c.rig.freeze = v; })
        .Method("Initialize",
                [](C& c, std::optional<bool> overwrite) {
                    // Feeds the rig its own data again to set it up anew. That happens if the rig
                    // is not valid yet or if the script passes true; a valid rig with false or no
                    // argument is left as it is.
                    if (overwrite.value_or(false) || !c.rig.valid())
                        c.rig.SetSkeletonData(c.rig.skeletonData());
                })
        .Method("Update", [](C& c, std::optional<float> delta) {
            // Without an argument the step is the current frame's delta time. An explicit 0 counts
            // as given, so Update(0) steps by zero and not by a frame.
            c.rig.Step(delta.value_or(Time::deltaTime()));
        });
}

// Finds the SkeletonAnimation of the target or adds one, so asking can change the object. A
// freshly added component may have no usable data, which is why callers test rig.valid()
// afterwards. A null target gives null.
SkeletonAnimation* AnimationOf(GameObject* target) {
    if (!target) return nullptr;
    auto* a = target->GetComponent<SkeletonAnimation>();
    return a ? a : target->AddComponent<SkeletonAnimation>();
}

}  // namespace

// Util's helpers; track 0 throughout.
struct SkeletonUtil {
    // Plays an animation once from the setup pose, whatever the loop flag says. If a callback is
    // given, the end of the animation freezes the pose and then calls it; without one no handler
    // is attached and the time scale stays at 1.
    static void PlaySpineAnimation(GameObject* target, const std::string& anim, bool /*isLoop*/,
                                   Callback cb, float scale) {
        SkeletonAnimation* a = AnimationOf(target);
        if (!a) return;
        // Scale and time scale are set before the validity test, so they take effect even when the
        // rig has no data to play. The time scale must return to 1 because an earlier run may have
        // left it at 0.
        target->transform()->SetLocalScale({scale, scale, scale});
        a->rig.timeScale = 1;
        if (!a->rig.valid()) return;
        // Resetting the pose and clearing the tracks keeps leftovers of the previous animation out
        // of the new one; clearing after SetAnimation would remove the entry just started.
        a->rig.skeleton()->SetToSetupPose();
        a->rig.state()->ClearTracks();
        EntryP e = a->rig.state()->SetAnimation(0, anim, false);
        auto done = Guarded<>(std::move(cb));
        if (e && done)
            e->onComplete.push_back([ref = Ref<SkeletonAnimation>(a), done](TrackEntry&) {
                // The component is looked up again because it may be gone by the time the
                // animation ends. Freezing comes before the callback: if the callback starts
                // another animation and sets the time scale to 1, a later freeze would stop that
                // one.
                if (auto* c = ref.get()) c->rig.timeScale = 0;
                done();
            });
    }

    // Plays on an existing SkeletonGraphic and returns it, or null if the target is null or has
    // none. A graphic whose rig is not valid is returned untouched and the callback is dropped.
    // Unlike the helper for SkeletonAnimation, this one never adds a component and leaves the pose
    // and scale alone.
    static SkeletonGraphic* PlaySpineGraphicAnimation(GameObject* target, const std::string& anim,
                                                      bool loop, Callback cb) {
        SkeletonGraphic* g = target ? target->GetComponent<SkeletonGraphic>() : nullptr;
        if (!g || !g->rig.valid()) return g;
        auto done = Guarded<>(std::move(cb));
        // One handler serves both paths below. It holds a reference to the graphic, not a raw
        // pointer, since completion comes later.
        auto handler = [ref = Ref<SkeletonGraphic>(g), done, loop](TrackEntry&) {
            // With no callback the handler ends here, so the time scale is not touched either.
            if (!done) return;
            // Only an animation played once is frozen at its end; a looping one must keep its
            // clock running. As above, the freeze precedes the callback so that the callback can
            // start something new.
            if (!loop)
                if (auto* c = ref.get()) c->rig.timeScale = 0;
            done();
        };
        AnimationState* st = g->rig.state();
        EntryP cur = st->GetCurrent(0);
        // A request for the animation already under way does not restart it. Calling twice with
        // "idle" leaves one entry with two handlers, so both callbacks run; the entry keeps the
        // loop setting it was started with.
        if (cur && cur->name() == anim && !cur->IsComplete()) {
            cur->onComplete.push_back(handler);
            return g;
        }
        // Reached for a different animation, a finished one or an empty track. The clock may still
        // be stopped from an earlier end, hence the reset to 1.
        st->ClearTracks();
        g->rig.timeScale = 1;
        if (EntryP e = st->SetAnimation(0, anim, loop)) e->onComplete.push_back(handler);
        return g;
    }

    // Chooses between the two helpers by isAnimation. The first route always plays once at a scale
    // of 100 on all three axes, so loop matters only for the second, whose returned graphic is
    // dropped.
    static void PlaySpinAnim(GameObject* target, const std::string& anim, bool loop,
                             bool isAnimation, Callback cb) {
        if (isAnimation)
            PlaySpineAnimation(target, anim, false, std::move(cb), 100);
        else
            PlaySpineGraphicAnimation(target, anim, loop, std::move(cb));
    }

    // Shows the start of an animation as a still image. The clock is stopped first, then the entry
    // is set, and the final step of zero length applies the pose without moving time forward.
    static void SetSpineAnimationNotPlay(GameObject* target, const std::string& next) {
        SkeletonAnimation* a = AnimationOf(target);
        if (!a || !a->rig.valid()) return;
        a->rig.skeleton()->SetToSetupPose();
        a->rig.state()->ClearTracks();
        a->rig.timeScale = 0;
        a->rig.state()->SetAnimation(0, next, false);
        a->rig.Step(0);  // the first frame shows, frozen
    }

    // -1 first: every track and time scale 0. Otherwise tracks first..last, both included; an
    // inverted range clears nothing.
    static void ClearSpineTrack(GameObject* target, int first, int last) {
        // Only looks for the component and never adds one, so clearing an object without a
        // SkeletonGraphic does nothing.
        SkeletonGraphic* g = target ? target->GetComponent<SkeletonGraphic>() : nullptr;
        if (!g) return;
        // The state is tested separately here, so the time scale goes to 0 even when there is no
        // state whose tracks could be cleared.
        if (first == -1) {
            if (g->rig.state()) g->rig.state()->ClearTracks();
            g->rig.timeScale = 0;
            return;
        }
        if (!g->rig.state()) return;
        // Both ends are limited to existing tracks: first -3 and last 1 clears tracks 0 and 1, and
        // a very large last stops before kMaxTracks. A range such as 3 to 1 fails the test at
        // once.
        for (int i = std::max(first, 0); i <= last && i < AnimationState::kMaxTracks; ++i)
            g->rig.state()->ClearTrack(i);
    }
};

// Describes the runtime types first, then the two components that use them, and last the helpers
// under Util. Objects such as entries and skeleton data travel as shared pointers, while the asset
// and the components are engine objects.
void BindEngineSkeleton(luart::State& state) {
    luart::Module m(state, "Skeletal");
    // These signatures correspond to the arguments that EntryHandler and EventHandler pass on: an
    // entry alone, or an entry and an event.
    m.Delegate<void(EntryP)>("TrackEntryDelegate")
        .Delegate<void(EntryP, Event)>("TrackEntryEventDelegate");
    // Bound by value, so what a script receives does not refer back to the event inside the
    // running animation.
    m.Class<Event>("Event")
        .ByValue()
        .Field("Time", &Event::time)
        .Field("Name", &Event::name)
        .Field("Int", &Event::intValue)
        .Field("Float", &Event::floatValue)
        .Field("String", &Event::stringValue)
        .End();
    m.Class<Animation>("Animation")
        .Property("Name", [](const Animation& a) { return a.name; })
        .Property("Duration", [](const Animation& a) { return a.duration; })
        .End();
    m.Class<SkeletonData>("SkeletonData")
        // The data from its JSON text; nil with the reason logged.
        .Function("Parse",
                  [](std::string json) -> std::shared_ptr<SkeletonData> {
                      // Parse reports the reason through the string, which is used only if no data
                      // came back. The null pointer then reaches the script as nil instead of
                      // raising an error.
                      std::string error;
                      auto d = SkeletonData::Parse(json, &error);
                      if (!d) Debug::LogError("skeleton data: " + error);
                      return d;
                  })
        .Method("FindAnimation",
                [](const SkeletonData& d, std::string name) { return FindShared(d, name); })
        .Property("Animations",
                  [](const SkeletonData& d) {
                      // Builds a new list of names at each read, in the order of the data.
                      // Changing that list in a script has no effect on the skeleton data.
                      std::vector<std::string> names;
                      for (const auto& a : d.animations) names.push_back(a->name);
                      return names;
                  })
        .Property("DefaultAnimation", [](const SkeletonData& d) { return d.defaultAnimation; })
        .End();
    m.Class<Skeleton>("Skeleton")
        .Property("Data", [](const Skeleton& s) { return s.data(); })
        .Field("X", &Skeleton::x)
        .Field("Y", &Skeleton::y)
        .Field("ScaleX", &Skeleton::scaleX)
        .Field("ScaleY", &Skeleton::scaleY)
        .Function("SetToSetupPose", &Skeleton::SetToSetupPose)
        .Function("SetBonesToSetupPose", &Skeleton::SetBonesToSetupPose)
        .Function("SetSlotsToSetupPose", &Skeleton::SetSlotsToSetupPose)
        .Function("UpdateWorldTransform", &Skeleton::UpdateWorldTransform)
        .Function("SetAttachment", &Skeleton::SetAttachment)
        .End();
    // What the state decides, such as the track index, the mix time and the entry being mixed
    // from, can only be read; the playback settings are writable. Each Add function appends a
    // handler to this one entry, so earlier handlers stay in place.
    m.Class<TrackEntry>("TrackEntry")
        .Property("Animation", [](const TrackEntry& e) { return e.animation; })
        .Property("TrackIndex", [](const TrackEntry& e) { return e.trackIndex; })
        .Field("Loop", &TrackEntry::loop)
        .Field("TimeScale", &TrackEntry::timeScale)
        .Field("TrackTime", &TrackEntry::trackTime)
        .Field("Delay", &TrackEntry::delay)
        .Property("AnimationTime", &TrackEntry::AnimationTime)
        .Property("IsComplete", &TrackEntry::IsComplete)
        .Field("MixDuration", &TrackEntry::mixDuration)
        .Property("MixTime", [](const TrackEntry& e) { return e.mixTime; })
        .Property("MixingFrom", [](const TrackEntry& e) { return e.mixingFrom; })
        .Method("AddStart", [](TrackEntry& e, Callback f) { e.onStart.push_back(EntryHandler(std::move(f))); })
        .Method("AddComplete",
                [](TrackEntry& e, Callback f) { e.onComplete.push_back(EntryHandler(std::move(f))); })
        .Method("AddEnd", [](TrackEntry& e, Callback f) { e.onEnd.push_back(EntryHandler(std::move(f))); })
        .Method("AddEvent",
                [](TrackEntry& e, Callback f) { e.onEvent.push_back(EventHandler(std::move(f))); })
        .End();
    // The mix functions and DefaultMix reach through to the mixes object, so scripts need no
    // separate type for it. Handlers added here go into the lists of the state, not into those of
    // a single entry.
    m.Class<AnimationState>("AnimationState")
        .Property("Data", [](const AnimationState& s) { return s.data(); })
        .Field("TimeScale", &AnimationState::timeScale)
        .Method("SetMix", [](AnimationState& s, std::string from, std::string to, float d) {
            s.mixes().SetMix(from, to, d);
        })
        .Method("GetMix", [](const AnimationState& s, std::string from, std::string to) {
            return s.mixes().GetMix(from, to);
        })
        .Property("DefaultMix", [](const AnimationState& s) { return s.mixes().defaultMix; },
                  [](AnimationState& s, float d) { s.mixes().defaultMix = d; })
        .Function("SetAnimation", &AnimationState::SetAnimation)
        .Method("AddAnimation",
                [](AnimationState& s, int track, std::string name, bool loop, std::optional<float> delay) {
                    // A missing delay is passed on as 0; the other three arguments are required.
                    return s.AddAnimation(track, name, loop, delay.value_or(0.0f));
                })
        .Function("ClearTrack", &AnimationState::ClearTrack)
        .Function("ClearTracks", &AnimationState::ClearTracks)
        .Function("GetCurrent", &AnimationState::GetCurrent)
        .Function("Update", &AnimationState::Update)
        .Function("Apply", &AnimationState::Apply)
        .Method("AddStart", [](AnimationState& s, Callback f) { s.onStart.push_back(EntryHandler(std::move(f))); })
        .Method("AddComplete",
                [](AnimationState& s, Callback f) { s.onComplete.push_back(EntryHandler(std::move(f))); })
        .Method("AddEnd", [](AnimationState& s, Callback f) { s.onEnd.push_back(EntryHandler(std::move(f))); })
        .Method("AddEvent",
                [](AnimationState& s, Callback f) { s.onEvent.push_back(EventHandler(std::move(f))); })
        .End();
    // Loaded with Resources.Load(path, "SkeletonDataAsset") or a bundle's LoadAsset.
    m.Class<SkeletonDataAsset>("SkeletonDataAsset")
        .Base<Object>()
        .Property("Data", [](const SkeletonDataAsset& a) { return a.data(); })
        .Property("Texture", &SkeletonDataAsset::texture)
        .End();

    // Kept in a variable because RigMembers takes the open description by reference. End has to
    // wait until the shared members have been added.
    auto graphic = luart::Module(state, "Engine.UI").Class<SkeletonGraphic>("SkeletonGraphic");
    graphic.Base<Graphic>().Property("texture", &SkeletonGraphic::texture, &SkeletonGraphic::set_texture);
    graphic.Method("SetSkeletonDataAsset",
                   [](SkeletonGraphic& g, SkeletonDataAsset* a) { g.SetSkeletonDataAsset(a); });
    // The component type must be named, as the compiler can deduce only the builder's type from
    // the argument.
    RigMembers<SkeletonGraphic>(graphic);
    graphic.End();
    // Same pattern with Behaviour as base; this component gets the shared members and nothing
    // more.
    auto anim = luart::Module(state, "Engine").Class<SkeletonAnimation>("SkeletonAnimation");
    anim.Base<Behaviour>();
    RigMembers<SkeletonAnimation>(anim);
    anim.End();

    // Scripts see these helpers as functions of Util, although the code lives in SkeletonUtil. All
    // are static, so they take the target object as their first argument.
    luart::Module(state, "Tessera")
        .Class<Util>("Util")
        .Function("PlaySpinAnim", &SkeletonUtil::PlaySpinAnim)
        .Function("PlaySpineAnimation", &SkeletonUtil::PlaySpineAnimation)
        .Function("PlaySpineGraphicAnimation", &SkeletonUtil::PlaySpineGraphicAnimation)
        .Function("SetSpineAnimationNotPlay", &SkeletonUtil::SetSpineAnimationNotPlay)
        .Function("ClearSpineTrack", &SkeletonUtil::ClearSpineTrack)
        .End();
}

}  // namespace Tessera::bind

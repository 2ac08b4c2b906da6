/*
 * Plays a window's opening and closing animations through either of two components and reports
 * their ends by callback. On the animator side, loading checks the JSON asset before installing
 * it, OnEnable hooks the exits of the opening and closing states, and Play sets the flags that
 * decide whether an exit counts. A natural end and a Stop that keeps callbacks run the same
 * completion methods. On the skeletal side, OnEnable subscribes to the graphic's animation state,
 * at once or after a wait, and the names of completed tracks then choose the callbacks and
 * particle groups.
 */
#include "Tessera/slots/SlotWindow.h"

#include <nlohmann/json.hpp>

#include "Tessera/foundation/Log.h"
#include "base/CompositeFormat.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

void SlotWindowCustomBehavior::OnStateExit(engine::Animator* a, const engine::AnimatorStateInfo& s,
                                           int layer) {
    engine::StateMachineBehaviour::OnStateExit(a, s, layer);
    if (OnComplete) {
        auto complete = OnComplete;  // the handler may replace OnComplete
        complete();
    }
}

// Works in two phases: everything that can be refused is checked first, and only then is the
// animator touched. A new check belongs before set_controller, or a refused document would leave
// the animator half changed.
bool LoadSlotWindowController(engine::Animator& animator, const std::string& json,
                              std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // With exceptions switched off, malformed text yields a discarded value instead of a throw, so
    // bad syntax and a non-object root take the same exit.
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail("not a JSON object");
    nlohmann::json behaviours = nlohmann::json::array();
    if (auto it = doc.find("behaviours"); it != doc.end()) {
        // Copied before the erase, which invalidates the iterator. The controller parser below
        // then sees the document without this key. A document that lacks the key keeps the empty
        // array and attaches nothing.
        behaviours = *it;
        doc.erase(it);
    }
    if (!behaviours.is_array()) return fail("\"behaviours\" is not an array");
    std::string reason;
    auto controller = engine::AnimatorController::Parse(doc.dump(), &reason);
    if (!controller) return fail(reason);
    struct Attach {
        std::string state;
        int layer;
        std::shared_ptr<engine::StateMachineBehaviour> behaviour;
    };
    std::vector<Attach> attach;
    for (const auto& b : behaviours) {
        if (!b.is_object() || !b.contains("state") || !b["state"].is_string() ||
            !b.contains("type") || !b["type"].is_string())
            return fail("a behaviour needs \"state\" and \"type\"");
        // Has to come before the value() call below, which throws when the key holds a string and
        // would silently cut 1.5 down to 1.
        if (b.contains("layer") && !b["layer"].is_number_integer())
            return fail("a behaviour's \"layer\" is a whole number");
        const int layer = b.value("layer", 0);
        const std::string state = b["state"].get<std::string>();
        const std::string type = b["type"].get<std::string>();
        // The range test runs first so that FindState only receives a layer that exists. With one
        // layer in the controller, layer 0 goes on to the state lookup, while 1 and -1 are refused
        // here.
        if (layer < 0 || layer >= static_cast<int>(controller->layers.size()) ||
            controller->FindState(layer, state) < 0)
            return fail("no state '" + state + "' on layer " + std::to_string(layer));
        std::shared_ptr<engine::StateMachineBehaviour> made;
        if (type == "SlotWindowOpenStateMachineBehavior")
            made = std::make_shared<SlotWindowOpenStateMachineBehavior>();
        else if (type == "SlotWindowCloseStateMachineBehavior")
            made = std::make_shared<SlotWindowCloseStateMachineBehavior>();
        else
            return fail("unknown behaviour type '" + type + "'");
        attach.push_back({state, layer, std::move(made)});
    }
    // The controller goes in before the behaviours because the collected state names and layers
    // were checked against this controller, not the one it replaces.
    animator.set_controller(controller);
    for (auto& a : attach) animator.AddBehaviour(a.state, a.layer, std::move(a.behaviour));
    return true;
}

namespace {

// The first behaviour of type T attached to any state of the animator's controller.
template <class T>
std::shared_ptr<T> FindBehaviour(engine::Animator& animator) {
    const auto& c = animator.controller();
    if (!c) return nullptr;
    // Layers are searched from 0 upwards and states in their stored order, so the first match wins
    // if several states carry the type. A state without a behaviour, or with one of another type,
    // casts to null and the search goes on.
    for (std::size_t l = 0; l < c->layers.size(); ++l)
        for (const auto& s : c->layers[l].states)
            if (auto b = std::dynamic_pointer_cast<T>(
                    animator.GetBehaviour(s.name, static_cast<int>(l))))
                return b;
    return nullptr;
}

}  // namespace

// --- SlotWindowAnimator ---------------------------------------------------------------------

void SlotWindowAnimator::Awake() {
    if (engine::Animator* a = animator.get()) {
        // A refused asset is logged and the animator keeps whatever controller it had. The
        // animator is disabled below in either case.
        if (engine::TextAsset* asset = controller.get()) {
            std::string error;
            if (!LoadSlotWindowController(*a, asset->text(), &error))
                engine::Debug::LogError("SlotWindowAnimator " + gameObject()->name() + ": " +
                                        error);
        }
        a->set_enabled(false);  // nothing plays until asked
    }
}

void SlotWindowAnimator::OnEnable() {
    m_isOpenCallBackCompleted = false;
    engine::Animator* a = animator.get();
    if (!a) return;
    // The handlers hold this reference rather than a raw pointer, so an exit that arrives after
    // the component is gone finds null and does nothing.
    engine::Ref<SlotWindowAnimator> self(this);
    slotWindowOpenStateMachineBehavior = FindBehaviour<SlotWindowOpenStateMachineBehavior>(*a);
    slotWindowCloseStateMachineBehavior = FindBehaviour<SlotWindowCloseStateMachineBehavior>(*a);
    // Our animator keeps its state while disabled (it is not reset to the default state when
    // it is enabled again), so a state that a stop without callbacks left behind is left again
    // by the next play: only the exit of an opening or closing in progress counts.
    if (slotWindowOpenStateMachineBehavior)
        slotWindowOpenStateMachineBehavior->OnComplete = [self] {
            if (SlotWindowAnimator* w = self.get(); w && w->m_isOpening) w->OnOpenComplete();
        };
    if (slotWindowCloseStateMachineBehavior)
        slotWindowCloseStateMachineBehavior->OnComplete = [self] {
            if (SlotWindowAnimator* w = self.get(); w && w->m_isClosing) w->OnCloseComplete();
        };
}

void SlotWindowAnimator::OnDisable() {
    // Disables a running animator and clears the flag of the phase in progress without telling the
    // callbacks, so hiding a window does not count as finishing its animation.
    Stop(true);
}

void SlotWindowAnimator::SetAnimatorEnabled(bool on) {
    if (engine::Animator* a = animator.get()) a->set_enabled(on);
}

bool SlotWindowAnimator::IsPlaying() const {
    engine::Animator* a = animator.get();
    return a && a->enabled();
}

float SlotWindowAnimator::GetCurrAnimatorStateLength(int layer) const {
    engine::Animator* a = animator.get();
    return a ? a->GetCurrentAnimatorStateInfo(layer).length : 0.0f;
}

// Opening and closing may interrupt each other, but any other state is logged and dropped while
// one of them runs. For example, after Play("OpenAnimation") a Play("Idle") is ignored, while
// Play("CloseAnimation") goes through: the exit of the opening state reports the open as complete,
// then the closing flag is set and the animator enabled again.
void SlotWindowAnimator::Play(const std::string& stateName, int layer, float normalizedTime) {
    engine::Animator* a = animator.get();
    const bool open = stateName == OpenAnimationName;
    const bool close = stateName == CloseAnimationName;
    if (!open && !close && (m_isOpening || m_isClosing)) {
        Log::Instance()->LoggingInfo(
            base::CompositeFormat("Trying to play [{0}] during open/close animation", {stateName}));
        return;
    }
    if (!a) return;
    // The state is switched first: leaving the state that was playing reports its end now, so
    // the new state's flags and the enabled animator are what remains.
    a->Play(stateName, layer, normalizedTime);
    if (open) {
        // Every open is reported once at its end, also a second one in the same enable.
        m_isOpenCallBackCompleted = false;
        m_isOpening = true;
    } else if (close) {
        m_isClosing = true;
    }
    SetAnimatorEnabled(true);
}

void SlotWindowAnimator::Stop(bool ignoreCallbacks) {
    // With the animator already disabled this does nothing: the flags stay as they are and no
    // callback runs, even when callbacks were wanted.
    if (!IsPlaying()) return;
    // Disabled before the completion methods run, so a callback that starts another animation
    // leaves the animator enabled.
    SetAnimatorEnabled(false);
    if (m_isOpening) {
        if (ignoreCallbacks)
            m_isOpening = false;
        else
            OnOpenComplete();
    } else if (m_isClosing) {
        if (ignoreCallbacks)
            m_isClosing = false;
        else
            OnCloseComplete();
    }
}

void SlotWindowAnimator::OnOpenComplete() {
    // Lets one opening report once. Play has to clear this flag for a new opening, because
    // otherwise the return here would also skip clearing m_isOpening and disabling the animator.
    if (m_isOpenCallBackCompleted) return;
    // The flags and the animator are settled before the callback, so a Play made inside it is not
    // undone afterwards.
    m_isOpening = false;
    SetAnimatorEnabled(false);
    m_isOpenCallBackCompleted = true;
    if (OnOpenAnimationCompleted) {
        // The copy keeps the running callable alive if it assigns a new handler to the member.
        auto callback = OnOpenAnimationCompleted;
        callback();
    }
}

// There is no once-only flag here as there is for opening; callers test m_isClosing first, and
// clearing it at the start stops a second report.
void SlotWindowAnimator::OnCloseComplete() {
    m_isClosing = false;
    SetAnimatorEnabled(false);
    if (OnCloseAnimationCompleted) {
        auto callback = OnCloseAnimationCompleted;
        callback();
    }
}

// --- SlotWindowSpine ------------------------------------------------------------------------

engine::skeletal::AnimationState* SlotWindowSpine::State() const {
    engine::SkeletonGraphic* g = skeletonGraphic.get();
    return g ? g->rig.state() : nullptr;
}

bool SlotWindowSpine::IsSubscribed() const {
    // The expiry test matters when the graphic has no state: an expired pointer locks to null,
    // which would equal a null State() and pass for a live subscription.
    return m_subscription && m_subscription->active && !m_subscribedState.expired() &&
           m_subscribedState.lock().get() == State();
}

void SlotWindowSpine::OnEnable() {
    if (State()) {
        Initialise();
        return;
    }
    m_wait = StartCoroutine(WaitForState());
}

engine::Task SlotWindowSpine::WaitForState() {
    // The graphic's data may arrive a little after the window is shown: look again at every
    // fixed step for a while, then give up until the next enable.
    float waited = 0;
    // With a fixed step of 0.02 s, the limit of 2 s allows about 100 looks.
    while (waited < kInitWaitSeconds) {
        co_await engine::WaitForFixedUpdate();
        waited += engine::Time::fixedDeltaTime();
        if (State()) {
            Initialise();
            co_return;
        }
    }
}

// Both callers test State() first, so the graphic and its state are used here without null checks.
void SlotWindowSpine::Initialise() {
    Switch(openParticleList, false);
    Switch(idleParticleList, false);
    Switch(closeParticleList, false);
    engine::SkeletonGraphic* g = skeletonGraphic.get();
    const auto& state = g->rig.sharedState();
    // On a repeated enable with the same state the handler is still in its list, so it is only
    // switched on again. Adding another would report every completion twice.
    if (m_subscription && m_subscribedState.lock() == state) {
        m_subscription->active = true;
        return;
    }
    if (m_subscription) m_subscription->active = false;  // an earlier state's handler goes quiet
    m_subscription = std::make_shared<Subscription>();
    m_subscribedState = state;
    engine::Ref<SlotWindowSpine> self(this);
    // The component is the sole owner of the subscription. Once it is replaced, the old handler's
    // lock fails, so a handler left in an earlier state's list stays silent.
    std::weak_ptr<Subscription> sub = m_subscription;
    state->onComplete.push_back([self, sub](engine::skeletal::TrackEntry& entry) {
        auto s = sub.lock();
        SlotWindowSpine* w = self.get();
        if (s && s->active && w) w->OnComplete(entry.name());
    });
}

void SlotWindowSpine::OnDisable() {
    // A wait still running would otherwise initialise and subscribe a component that has been
    // disabled.
    if (m_wait) m_wait.Stop();
    m_wait = {};
    if (m_subscription) m_subscription->active = false;
}

// Clearing the tracks alone would leave the skeleton in its last pose, so it is also put back to
// the setup pose before something new plays.
void SlotWindowSpine::Reset() {
    engine::SkeletonGraphic* g = skeletonGraphic.get();
    if (!g || !g->rig.state()) return;
    g->rig.state()->ClearTracks();
    if (g->rig.skeleton()) g->rig.skeleton()->SetToSetupPose();
}

// The two fixed names are translated to the authored ones, so "OpenAnimation" plays openname,
// "open" by default. Any other name goes to the skeleton unchanged and leaves the particle groups
// alone.
void SlotWindowSpine::Play(const std::string& stateName, bool isLoop) {
    Reset();
    engine::SkeletonGraphic* g = skeletonGraphic.get();
    engine::skeletal::AnimationState* state = g ? g->rig.state() : nullptr;
    if (!state) return;
    if (stateName == OpenAnimationName) {
        state->SetAnimation(0, openname, isLoop);
        // The open group is switched off before it is switched on, because Switch skips objects
        // already in the wanted state and particles left active would not restart.
        Switch(openParticleList, false);
        Switch(idleParticleList, false);
        Switch(closeParticleList, false);
        Switch(openParticleList, true);
    } else if (stateName == CloseAnimationName) {
        state->SetAnimation(0, closename, isLoop);
        PlayCloseEffect();
    } else {
        state->SetAnimation(0, stateName, isLoop);
    }
    // The first pose shows at once.
    state->Update(0);
    if (g->rig.skeleton()) state->Apply(*g->rig.skeleton());
}

// Unlike Play with the closing name, this leaves the particle groups as they are and does not
// apply the first pose itself.
void SlotWindowSpine::PlayCloseAnimation() {
    Reset();
    if (engine::skeletal::AnimationState* state = State()) state->SetAnimation(0, closename, false);
}

void SlotWindowSpine::Stop() {
    Reset();
}

void SlotWindowSpine::PlayCloseEffect() {
    // Without needCloseIdle, idle particles that are running carry on beside the closing ones.
    if (needCloseIdle) Switch(idleParticleList, false);
    Switch(closeParticleList, true);
}

void SlotWindowSpine::PlayIdleEffect() {
    if (needCloseOpen) Switch(openParticleList, false);
    Switch(idleParticleList, true);
}

void SlotWindowSpine::Switch(const std::vector<engine::Ref<engine::GameObject>>& group, bool on) {
    // References to destroyed objects are skipped. The object's own flag is compared, so an
    // inactive parent does not affect the choice.
    for (const auto& ref : group)
        if (engine::GameObject* go = ref.get(); go && go->activeSelf() != on) go->SetActive(on);
}

// Receives the animation's own name, such as "open", not the "OpenAnimation" that Play accepts.
// The specific callback runs first, then the idle step, and the general callback last, for other
// names too.
void SlotWindowSpine::OnComplete(const std::string& name) {
    if (name == openname) {
        if (OnOpenAnimationCompleted) {
            auto callback = OnOpenAnimationCompleted;
            callback();
        }
        if (playIdleAnimation) {
            // The state is fetched again because the callback above may have changed the graphic.
            if (engine::skeletal::AnimationState* state = State())
                state->AddAnimation(0, idlename, true, 1.0f);
            PlayIdleEffect();
        }
    } else if (name == closename) {
        if (OnCloseAnimationCompleted) {
            auto callback = OnCloseAnimationCompleted;
            callback();
        }
    }
    if (OnSpineAnimationComplete) {
        auto callback = OnSpineAnimationComplete;
        callback(name);
    }
}

// The strings are the keys under which the members are registered, so renaming a member is
// harmless to stored data only if its string stays the same. The callbacks are not registered and
// have to be set in code.
void RegisterSlotWindows() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<SlotWindowAnimator>("SlotWindowAnimator")
        .Field("playOpenAnimation", &SlotWindowAnimator::playOpenAnimation)
        .Field("playCloseAnimation", &SlotWindowAnimator::playCloseAnimation)
        .Field("animator", &SlotWindowAnimator::animator)
        .Field("controller", &SlotWindowAnimator::controller);
    r.Register<SlotWindowSpine>("SlotWindowSpine")
        .Field("playOpenAnimation", &SlotWindowSpine::playOpenAnimation)
        .Field("playCloseAnimation", &SlotWindowSpine::playCloseAnimation)
        .Field("playIdleAnimation", &SlotWindowSpine::playIdleAnimation)
        .Field("openname", &SlotWindowSpine::openname)
        .Field("closename", &SlotWindowSpine::closename)
        .Field("idlename", &SlotWindowSpine::idlename)
        .Field("skeletonGraphic", &SlotWindowSpine::skeletonGraphic)
        .Field("openParticleList", &SlotWindowSpine::openParticleList)
        .Field("idleParticleList", &SlotWindowSpine::idleParticleList)
        .Field("closeParticleList", &SlotWindowSpine::closeParticleList)
        .Field("needCloseOpen", &SlotWindowSpine::needCloseOpen)
        .Field("needCloseIdle", &SlotWindowSpine::needCloseIdle);
}

}  // namespace Tessera

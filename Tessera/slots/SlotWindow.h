#pragma once
// The opening and closing animation of slot machines and their pop-up windows. Two
// interchangeable components: SlotWindowAnimator drives a state-machine animator and learns of
// a state's end through the state-machine behaviours attached to its opening and closing
// states; SlotWindowSpine drives a skeletal animation shown as a UI graphic and switches its
// particle groups with the phases open, idle and close.
//
// The window's animator asset is one JSON document: the animator controller (the engine's
// format, engine/anim/AnimatorController.h) plus "behaviours", the state-machine behaviours
// attached to its states:
//   {..., "behaviours": [{"state": "OpenAnimation", "layer": 0,
//                         "type": "SlotWindowOpenStateMachineBehavior"}, ...]}
//
// Threads: main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/anim/SkeletonGraphic.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Task.h"

namespace Tessera {

// Calls OnComplete when the animator leaves the state it is attached to.
class SlotWindowCustomBehavior : public engine::StateMachineBehaviour {
public:
    std::function<void()> OnComplete;
    void OnStateExit(engine::Animator* a, const engine::AnimatorStateInfo& s, int layer) override;
};
class SlotWindowOpenStateMachineBehavior : public SlotWindowCustomBehavior {};
class SlotWindowCloseStateMachineBehavior : public SlotWindowCustomBehavior {};

// Installs a window animator asset (above) on `animator`: its controller and the behaviours it
// attaches. False, with the reason in `error`, when the document or its controller is refused;
// the animator is then left as it was.
bool LoadSlotWindowController(engine::Animator& animator, const std::string& json,
                              std::string* error);

class SlotWindowAnimator : public engine::Behaviour {
public:
    const char* TypeName() const override { return "SlotWindowAnimator"; }
    static inline const std::string OpenAnimationName = "OpenAnimation";
    static inline const std::string CloseAnimationName = "CloseAnimation";

    bool playOpenAnimation = false;   // for the scripts
    bool playCloseAnimation = false;  // for the scripts
    engine::Ref<engine::Animator> animator;
    // The window animator asset installed on `animator` when the component wakes (optional: the
    // animator may have its controller already).
    engine::Ref<engine::TextAsset> controller;
    std::function<void()> OnCloseAnimationCompleted;
    std::function<void()> OnOpenAnimationCompleted;

    void Play(const std::string& stateName, int layer = 0, float normalizedTime = 0.0f);
    void Stop(bool ignoreCallbacks = false);
    // Seconds of the animator's current state on `layer` (0 without an animator).
    float GetCurrAnimatorStateLength(int layer) const;
    // The animator is enabled.
    bool IsPlaying() const;

    bool isOpening() const { return m_isOpening; }
    bool isClosing() const { return m_isClosing; }
    bool isOpenCallBackCompleted() const { return m_isOpenCallBackCompleted; }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnOpenComplete();
    void OnCloseComplete();
    void SetAnimatorEnabled(bool on);

    std::shared_ptr<SlotWindowOpenStateMachineBehavior> slotWindowOpenStateMachineBehavior;
    std::shared_ptr<SlotWindowCloseStateMachineBehavior> slotWindowCloseStateMachineBehavior;
    bool m_isOpening = false;
    bool m_isClosing = false;
    bool m_isOpenCallBackCompleted = false;
};

class SlotWindowSpine : public engine::Behaviour {
public:
    const char* TypeName() const override { return "SlotWindowSpine"; }
    static inline const std::string OpenAnimationName = "OpenAnimation";
    static inline const std::string CloseAnimationName = "CloseAnimation";
    // How long an enable waits, one fixed step at a time, for the graphic's animation state.
    static constexpr float kInitWaitSeconds = 2.0f;

    bool playOpenAnimation = false;
    bool playCloseAnimation = false;
    bool playIdleAnimation = false;
    std::string openname = "open";
    std::string closename = "close";
    std::string idlename = "idle";
    engine::Ref<engine::SkeletonGraphic> skeletonGraphic;
    std::function<void()> OnCloseAnimationCompleted;
    std::function<void()> OnOpenAnimationCompleted;
    std::function<void(const std::string&)> OnSpineAnimationComplete;

    // Authored (private in use).
    std::vector<engine::Ref<engine::GameObject>> openParticleList;
    std::vector<engine::Ref<engine::GameObject>> idleParticleList;
    std::vector<engine::Ref<engine::GameObject>> closeParticleList;
    bool needCloseOpen = false;
    bool needCloseIdle = false;

    void Play(const std::string& stateName, bool isLoop = false);
    void PlayCloseAnimation();
    void Stop();
    // Completion events reach the component (it initialised since its last enable).
    bool IsSubscribed() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    struct Subscription {
        bool active = true;
    };
    engine::skeletal::AnimationState* State() const;
    void Initialise();
    engine::Task WaitForState();
    void Reset();
    void PlayCloseEffect();
    void PlayIdleEffect();
    void OnComplete(const std::string& name);
    static void Switch(const std::vector<engine::Ref<engine::GameObject>>& group, bool on);

    std::shared_ptr<Subscription> m_subscription;
    std::weak_ptr<engine::skeletal::AnimationState> m_subscribedState;
    engine::TaskHandle m_wait;
};

// The window components' types for scenes and templates.
void RegisterSlotWindows();

}  // namespace Tessera

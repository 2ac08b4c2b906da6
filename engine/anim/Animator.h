#pragma once
// The animator: a controller's layers of states stepped once per frame on game time, their
// clips applied to the object and its children, transitions taken on parameters and exit
// times. Without a controller it is the plain named-state machine ("trigger" -> "state")
// that scenes authored before controllers still use.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimatorController.h"
#include "engine/ui/Controls.h"
#include "engine/core/Component.h"
#include "engine/core/EngineContext.h"

namespace engine {

class Animator;
class ObjectTable;
class Sprite;

// How animators find the sprites their clips name: a service of the player's context (the
// engine's frame services point it at the resources). Without a finder no sprite is set.
class AnimatorSprites : public EngineContext::Service {
public:
    std::function<Sprite*(const std::string& name)> find;
};

struct AnimatorStateInfo {
    int fullPathHash = 0, shortNameHash = 0;
    float normalizedTime = 0, length = 0, speed = 1;
    bool loop = false;
    std::string name;
    bool IsName(const std::string& n) const { return n == name || StringToHash(n) == shortNameHash || StringToHash(n) == fullPathHash; }
};

// Callbacks on a state's enter, every frame while in it, and exit.
class StateMachineBehaviour {
public:
    virtual ~StateMachineBehaviour() = default;
    using Callback = std::function<void(Animator*, AnimatorStateInfo, int)>;
    Callback onStateEnter, onStateUpdate, onStateExit;
    virtual void OnStateEnter(Animator* a, const AnimatorStateInfo& s, int layer) {
        if (onStateEnter) onStateEnter(a, s, layer);
    }
    virtual void OnStateUpdate(Animator* a, const AnimatorStateInfo& s, int layer) {
        if (onStateUpdate) onStateUpdate(a, s, layer);
    }
    virtual void OnStateExit(Animator* a, const AnimatorStateInfo& s, int layer) {
        if (onStateExit) onStateExit(a, s, layer);
    }
};

class Animator : public Behaviour, public ITriggerTarget {
public:
    const char* TypeName() const override { return "Animator"; }

    // Without a controller: transitions authored as "trigger" -> "state".
    std::map<std::string, std::string> transitions;
    // The base layer's current state.
    std::string state = "Idle";
    float speed = 1.0f;

    const std::shared_ptr<AnimatorController>& controller() const { return m_controller; }
    // Starts every layer in its default state with the parameters at their defaults.
    void set_controller(std::shared_ptr<AnimatorController> c);

    void SetTrigger(const std::string& name) override;
    void ResetTrigger(const std::string& name) override;
    void SetBool(const std::string& name, bool v);
    void SetFloat(const std::string& name, float v);
    void SetInteger(const std::string& name, int v);
    bool GetBool(const std::string& name) const;
    float GetFloat(const std::string& name) const;
    int GetInteger(const std::string& name) const;
    // Jumps to a state (layer -1: the first layer that has it) at a normalized time.
    // False (and a warning) when no layer has it.
    bool Play(const std::string& stateName, int layer = -1, float normalizedTime = 0.0f);
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    bool IsInTransition(int layer) const;
    int layerCount() const;
    float GetLayerWeight(int layer) const;
    void SetLayerWeight(int layer, float w);
    const std::vector<std::string>& firedTriggers() const { return m_fired; }

    // Behaviour called on `stateName` of `layer` (made on first use).
    std::shared_ptr<StateMachineBehaviour> GetBehaviour(const std::string& stateName, int layer = 0);
    void AddBehaviour(const std::string& stateName, int layer, std::shared_ptr<StateMachineBehaviour> b);

    // Advances by dt seconds of game time (the frame step calls it with the frame's delta).
    void Step(float dt);
    void Update() override;

private:
    struct LayerState {
        int state = 0, next = -1;
        float time = 0;  // seconds in the state (speeds applied)
        // Transitions are looked at again only when something they read may have changed
        // (a parameter, the state) or an exit time is due (normalized time >= exitDue).
        float dueAt = 0;  // in seconds of the state: time / length < exitDue exactly when time < dueAt
        bool check = true;
        bool ungated = true;  // a transition without an exit time can leave the state
        float exitDue = 0;
        float nextTime = 0;
        float transition = 0, duration = 0;
        float weight = 1;
    };
    // A parameter changed: what is not held back by an exit time may go now.
    void Touch() {
        m_layers.each([](LayerState& L) { L.check = L.ungated; });
    }
    float ClipLength(int layer, int state) const;
    float Normalized(int layer, int state, float time) const;
    bool Conditions(const AnimatorTransition& t);
    void Enter(int layer, int state, float time, bool callEnter = true);
    void Apply();
    void CallBehaviours(int layer, int state, int which);
    void Behaviours(int layer, int state, int which) {
        if (m_anyBehaviours) CallBehaviours(layer, state, which);
    }

    // Per binding, what it writes: resolved on first use and kept while the object lives (a
    // missing one is looked up again on the next apply).
    struct Bound {
        ObjectId id = kNoObject;
        Object* obj = nullptr;
        float* field = nullptr;  // inside obj, for the plain float properties
        Transform* marks = nullptr;  // obj when field is a transform's: marked after writes
        int segment = -1;        // the key segment its curve was evaluated in last
    };
    // The one-layer step's curves side by side with their resolved fields (built by ApplyOne
    // for the state it applied).
    struct RunCurve {
        const AnimationCurve* curve;
        float* field;
        int segment;
    };
    struct RunTarget {  // the objects the run writes into, once each
        ObjectId id;
        Object* obj;
        Transform* marks;  // obj when the run writes its transform: marked after the writes
    };
    static constexpr std::uint32_t kRunInline = 2;
    // The layers' states: the first inside the animator, beside what its step reads.
    class Layers {
    public:
        LayerState& operator[](std::size_t i) { return i == 0 ? m_first : m_rest[i - 1]; }
        const LayerState& operator[](std::size_t i) const { return i == 0 ? m_first : m_rest[i - 1]; }
        std::size_t size() const { return m_count; }
        void clear() { resize(0); }
        void resize(std::size_t n) {
            m_count = n;
            m_first = {};
            m_rest.assign(n > 1 ? n - 1 : 0, {});
        }
        template <class F>
        void each(F&& f) {
            if (m_count) f(m_first);
            for (auto& L : m_rest) f(L);
        }

    private:
        std::size_t m_count = 0;
        LayerState m_first;
        std::vector<LayerState> m_rest;
    };
    // What every frame's step reads, side by side (the one-layer step: two cache lines).
    int m_runState = -1;  // the state the run holds the clip of; -1: to be built
    float m_runSpeed = 1, m_runLength = 0;
    bool m_runLoop = false, m_runSprites = false;
    bool m_anyBehaviours = false;
    std::uint32_t m_runCount = 0;
    // The table and its removal count when the run's targets were last seen alive.
    const ObjectTable* m_runTable = nullptr;
    std::uint64_t m_runRemovals = 0;
    RunCurve m_runInline[kRunInline];  // a clip of more curves keeps them in m_runMore
    // The one transform the run writes into (the usual case), else m_runMarksMany: see the targets.
    Transform* m_runMark = nullptr;
    bool m_runMarksMany = false;
    Layers m_layers;
    std::vector<RunCurve> m_runMore;
    std::vector<RunTarget> m_runTargets;
    // The transforms the run wrote into tell the layout (one bit test when already marked).
    void MarkRunTargets() {
        if (m_runMark) return m_runMark->MarkLayoutDirty();
        if (m_runMarksMany)
            for (const RunTarget& target : m_runTargets)
                if (target.marks) target.marks->MarkLayoutDirty();
    }
    RunCurve* RunBegin() { return m_runCount <= kRunInline ? m_runInline : m_runMore.data(); }
    std::shared_ptr<AnimatorController> m_controller;
    std::vector<Bound> m_bound;
    // The controller's sprites by index, found on first use (null: not found, asked once).
    std::vector<Ref<Sprite>> m_sprites;
    std::vector<char> m_spriteAsked;
    std::map<std::pair<int, int>, std::vector<std::shared_ptr<StateMachineBehaviour>>> m_behaviours;

    std::vector<std::string> m_fired;
    std::vector<float> m_params;
    std::vector<float> m_values, m_layerValues;  // per binding: the result, one layer's
    std::vector<char> m_has, m_layerHas;
    ObjectId m_boundRoot = kNoObject;
    Object* Resolve(std::size_t binding, Transform* root);
    Transform* BoundRoot();  // the animator's transform; the bindings start over when it changes
    void ApplyOne();
    [[gnu::noinline]] void StepAll(float dt);
    // The current clip's curves written at the layer's time, through the run below (a target
    // gone: looked up again by ApplyOne).
    [[gnu::noinline]] void RunCurves();
    void BuildRun(int state);
    static float ClipTime(const AnimationClipData& clip, float time);
    void Write(std::size_t binding, float v, Transform* root, const ObjectTable& objects);
    // The sprite curves of a state's clip at `time`.
    void ApplySprites(int layer, int state, float time, const ObjectTable& objects);
    Sprite* SpriteAt(int index);
};

void RegisterAnimComponents();

}  // namespace engine

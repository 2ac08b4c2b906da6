#pragma once
// The animator: a controller's layers of states stepped once per frame on game time, their
// clips applied to the object and its children, transitions taken on parameters and exit
// times. Without a controller it is the plain named-state machine ("trigger" -> "state")
// that scenes authored before controllers still use.
#include <functional>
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
        float time = 0, nextTime = 0;  // seconds in the state (speeds applied)
        float transition = 0, duration = 0;
        float weight = 1;
    };
    float ClipLength(int layer, int state) const;
    float Normalized(int layer, int state, float time) const;
    bool Conditions(const AnimatorTransition& t);
    void Enter(int layer, int state, float time, bool callEnter = true);
    void Apply();
    void CallBehaviours(int layer, int state, int which);
    void Behaviours(int layer, int state, int which) {
        if (!m_behaviours.empty()) CallBehaviours(layer, state, which);
    }

    // Per binding, what it writes: resolved on first use and kept while the object lives (a
    // missing one is looked up again on the next apply).
    struct Bound {
        ObjectId id = kNoObject;
        Object* obj = nullptr;
        float* field = nullptr;  // inside obj, for the plain float properties
        Transform* marks = nullptr;  // obj when field is a transform's: marked after writes
    };
    // What every frame's step reads, side by side.
    std::shared_ptr<AnimatorController> m_controller;
    std::vector<LayerState> m_layers;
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
    static float ClipTime(const AnimationClipData& clip, float time);
    void Write(std::size_t binding, float v, Transform* root, const ObjectTable& objects);
    // The sprite curves of a state's clip at `time`.
    void ApplySprites(int layer, int state, float time, const ObjectTable& objects);
    Sprite* SpriteAt(int index);
};

void RegisterAnimComponents();

}  // namespace engine

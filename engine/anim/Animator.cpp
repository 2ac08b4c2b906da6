/*
 * Runs an animator controller: parameters steer a state machine per layer, and the clips of the
 * active states are written to the objects below the animator's transform. Update calls Step,
 * which advances clip times, finishes or starts transitions and tells the behaviours, then hands
 * over to Apply, or to ApplyOne when a single layer has no cross-fade. Both end in Write and
 * ApplySprites, which share the m_bound cache of resolved targets; Resolve fills it and BoundRoot
 * empties it when the transform changes. Without a controller, only the `state` name is kept,
 * moved by Play and by the `transitions` map from trigger to state.
 */
#include "engine/anim/Animator.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/Tween.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/core/GameObject.h"
#include "engine/core/ObjectTable.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Sprite.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/ui/UI.h"

namespace engine {

// Starts over with the controller's defaults. A null controller leaves no parameters or layers;
// the arrays per binding keep their old contents, which is why Step and Apply test m_controller
// first.
void Animator::set_controller(std::shared_ptr<AnimatorController> c) {
    m_controller = std::move(c);
    m_params.clear();
    m_layers.clear();
    if (!m_controller) return;
    for (auto& p : m_controller->parameters) m_params.push_back(p.defaultValue);
    m_layers.resize(m_controller->layers.size());
    // These arrays run parallel to the controller's bindings and sprite names and are indexed
    // without checks, so they must be sized before Enter and Apply.
    m_values.assign(m_controller->bindings.size(), 0.0f);
    m_has.assign(m_controller->bindings.size(), 0);
    m_bound.assign(m_controller->bindings.size(), {});
    m_sprites.assign(m_controller->spriteNames.size(), {});
    m_spriteAsked.assign(m_controller->spriteNames.size(), 0);
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        // The first layer is the base the others blend onto, so its authored weight is ignored.
        m_layers[i].weight = i == 0 ? 1.0f : m_controller->layers[i].weight;
        Enter(static_cast<int>(i), m_controller->layers[i].defaultState, 0);
    }
    // Shows the default states' pose at once instead of waiting for the next Update.
    Apply();
}

// The name is recorded in m_fired whether or not anything reacts to it. With a controller the
// parameter stays 1 until a transition uses it up in Conditions or ResetTrigger clears it.
void Animator::SetTrigger(const std::string& name) {
    m_fired.push_back(name);
    if (!m_controller) {
        if (auto it = transitions.find(name); it != transitions.end()) state = it->second;
        return;
    }
    int p = m_controller->FindParam(name);
    if (p < 0) {
        Debug::LogWarning("Animator: no parameter '" + name + "'");
        return;
    }
    m_params[static_cast<std::size_t>(p)] = 1;
}

void Animator::ResetTrigger(const std::string& name) {
    // Removes just the latest firing: from a, b, a, resetting a leaves a, b. A reverse iterator's
    // base() points one past its element, hence the std::next.
    if (auto it = std::find(m_fired.rbegin(), m_fired.rend(), name); it != m_fired.rend())
        m_fired.erase(std::next(it).base());
    if (m_controller)
        if (int p = m_controller->FindParam(name); p >= 0) m_params[static_cast<std::size_t>(p)] = 0;
}

namespace {
// The returned pointer goes into the parameter vector, so it is good only until set_controller
// refills that. A missing controller gives null silently, an unknown name with a warning.
float* Param(const std::shared_ptr<AnimatorController>& c, std::vector<float>& v,
             const std::string& name) {
    if (!c) return nullptr;
    int p = c->FindParam(name);
    if (p < 0) {
        Debug::LogWarning("Animator: no parameter '" + name + "'");
        return nullptr;
    }
    return &v[static_cast<std::size_t>(p)];
}
}  // namespace

void Animator::SetBool(const std::string& n, bool v) {
    if (float* p = Param(m_controller, m_params, n)) *p = v ? 1.0f : 0.0f;
}
void Animator::SetFloat(const std::string& n, float v) {
    // A NaN would make comparisons in Conditions fail or hold unexpectedly, so values that are not
    // finite are stored as 0.
    if (float* p = Param(m_controller, m_params, n)) *p = std::isfinite(v) ? v : 0.0f;
}
// Parameters of all types share one float array; integers are exact up to 16777216 in magnitude.
void Animator::SetInteger(const std::string& n, int v) {
    if (float* p = Param(m_controller, m_params, n)) *p = static_cast<float>(v);
}
bool Animator::GetBool(const std::string& n) const {
    return GetFloat(n) != 0;
}
// Reading an unknown parameter gives 0 without a warning, unlike setting one. GetBool and
// GetInteger read through here and so inherit this.
float Animator::GetFloat(const std::string& n) const {
    if (!m_controller) return 0;
    int p = m_controller->FindParam(n);
    return p < 0 ? 0.0f : m_params[static_cast<std::size_t>(p)];
}
int Animator::GetInteger(const std::string& n) const {
    return static_cast<int>(std::lround(GetFloat(n)));
}

int Animator::layerCount() const {
    return static_cast<int>(m_layers.size());
}
float Animator::GetLayerWeight(int layer) const {
    return layer >= 0 && layer < layerCount() ? m_layers[static_cast<std::size_t>(layer)].weight : 0;
}
// Layer 0 is refused to keep the base at the weight set_controller gave it. Other weights are
// limited to 0..1, and a weight that is not finite changes nothing.
void Animator::SetLayerWeight(int layer, float w) {
    if (layer > 0 && layer < layerCount() && std::isfinite(w))
        m_layers[static_cast<std::size_t>(layer)].weight = std::clamp(w, 0.0f, 1.0f);
}

// Needs a controller and valid indices. A state without a clip has length 0.
float Animator::ClipLength(int layer, int st) const {
    const auto& s = m_controller->layers[static_cast<std::size_t>(layer)].states[static_cast<std::size_t>(st)];
    return s.clip < 0 ? 0.0f : m_controller->clips[static_cast<std::size_t>(s.clip)].length;
}

// Whole passes are counted: time 5 in a clip of length 2 gives 2.5. A state without length counts
// as finished, 1.
float Animator::Normalized(int layer, int st, float time) const {
    float len = ClipLength(layer, st);
    return len > 0 ? time / len : 1.0f;
}

// A negative layer searches from layer 0 up and plays on the first that has the state. Without a
// controller any name is accepted.
bool Animator::Play(const std::string& stateName, int layer, float normalizedTime) {
    if (!m_controller) {
        state = stateName;
        return true;
    }
    for (int l = 0; l < layerCount(); ++l) {
        if (layer >= 0 && l != layer) continue;
        int s = m_controller->FindState(l, stateName);
        if (s < 0) continue;
        if (!std::isfinite(normalizedTime)) normalizedTime = 0;
        auto& L = m_layers[static_cast<std::size_t>(l)];
        // Called while L.state is still the old state, so the behaviours get the info of the state
        // they are leaving.
        CallBehaviours(l, L.state, 2);
        // A cross-fade under way is dropped; otherwise Step would go on to its target and replace
        // the state just played.
        L.next = -1;
        // The start is given as a fraction of the clip: 0.25 of a clip of length 2 enters at time
        // 0.5.
        Enter(l, s, normalizedTime * ClipLength(l, s));
        Apply();
        return true;
    }
    Debug::LogWarning("Animator.Play: no state '" + stateName + "'");
    return false;
}

// During a cross-fade this still describes the state being left, because L.state changes when the
// fade ends. Without a controller, or with a layer out of range, only the name and its hashes are
// filled in.
AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    AnimatorStateInfo info;
    if (!m_controller || layer < 0 || layer >= layerCount()) {
        info.name = state;
        info.shortNameHash = info.fullPathHash = StringToHash(state);
        return info;
    }
    const auto& L = m_layers[static_cast<std::size_t>(layer)];
    const auto& s = m_controller->layers[static_cast<std::size_t>(layer)].states[static_cast<std::size_t>(L.state)];
    info.name = s.name;
    info.shortNameHash = s.nameHash;
    info.fullPathHash = s.fullPathHash;
    info.length = ClipLength(layer, L.state);
    info.normalizedTime = Normalized(layer, L.state, L.time);
    info.speed = s.speed;
    info.loop = s.clip >= 0 && m_controller->clips[static_cast<std::size_t>(s.clip)].loop;
    return info;
}

bool Animator::IsInTransition(int layer) const {
    return layer >= 0 && layer < layerCount() && m_layers[static_cast<std::size_t>(layer)].next >= 0;
}

// Creates a plain behaviour on first request, so the result is not null and later calls return the
// same one. Without a controller the state index is -1, so all names on a layer share one list.
std::shared_ptr<StateMachineBehaviour> Animator::GetBehaviour(const std::string& stateName, int layer) {
    auto& list = m_behaviours[{layer, m_controller ? m_controller->FindState(layer, stateName) : -1}];
    if (list.empty()) list.push_back(std::make_shared<StateMachineBehaviour>());
    return list.front();
}

void Animator::AddBehaviour(const std::string& stateName, int layer,
                            std::shared_ptr<StateMachineBehaviour> b) {
    if (b) m_behaviours[{layer, m_controller ? m_controller->FindState(layer, stateName) : -1}].push_back(std::move(b));
}

// `which` is 0 for enter, 1 for update and 2 for exit. One info, taken before the first call,
// serves the whole list.
void Animator::CallBehaviours(int layer, int st, int which) {
    if (m_behaviours.empty()) return;
    auto it = m_behaviours.find({layer, st});
    if (it == m_behaviours.end()) return;
    AnimatorStateInfo info = GetCurrentAnimatorStateInfo(layer);
    auto list = it->second;  // callbacks may add behaviours
    for (auto& b : list) {
        try {
            if (which == 0) b->OnStateEnter(this, info, layer);
            else if (which == 1) b->OnStateUpdate(this, info, layer);
            else b->OnStateExit(this, info, layer);
        } catch (const std::exception& e) {
            // A throwing behaviour is logged and the rest still run, so it cannot break off Step
            // halfway through a layer.
            Debug::LogException(e);
        }
    }
}

// `time` is in clip time, not a fraction. The layer is updated before the callbacks so that they
// see the new state. Layer 0 also mirrors its state's name into the public `state` field.
void Animator::Enter(int layer, int st, float time, bool callEnter) {
    auto& L = m_layers[static_cast<std::size_t>(layer)];
    L.state = st;
    L.time = time;
    if (layer == 0) state = m_controller->layers[0].states[static_cast<std::size_t>(st)].name;
    if (callEnter) CallBehaviours(layer, st, 0);
}

// True when all conditions hold, and so for an empty list. A true result has a side effect, the
// reset of the triggers, so callers must test everything else first and then take the transition.
bool Animator::Conditions(const AnimatorTransition& t) {
    for (const auto& c : t.conditions) {
        float v = m_params[static_cast<std::size_t>(c.param)];
        bool ok = false;
        switch (c.mode) {
            case ConditionMode::If: ok = v != 0; break;
            case ConditionMode::IfNot: ok = v == 0; break;
            case ConditionMode::Greater: ok = v > c.threshold; break;
            case ConditionMode::Less: ok = v < c.threshold; break;
            case ConditionMode::Equals: ok = v == c.threshold; break;
            case ConditionMode::NotEqual: ok = v != c.threshold; break;
        }
        // Leaving here keeps the triggers set: one fired early waits until the remaining
        // conditions hold too.
        if (!ok) return false;
    }
    // Taking the transition uses up its triggers.
    for (const auto& c : t.conditions)
        if (m_controller->parameters[static_cast<std::size_t>(c.param)].type == ParamType::Trigger)
            m_params[static_cast<std::size_t>(c.param)] = 0;
    return true;
}

void Animator::Update() {
    Step(Time::deltaTime());
}

// Each layer does one of two things per step: it carries on its cross-fade, or it updates its
// state and looks for one transition. Values are written once, after all layers have moved.
void Animator::Step(float dt) {
    if (!m_controller || !std::isfinite(dt)) return;
    for (int l = 0; l < layerCount(); ++l) {
        auto& L = m_layers[static_cast<std::size_t>(l)];
        const auto& layer = m_controller->layers[static_cast<std::size_t>(l)];
        auto stateSpeed = [&](int s) { return layer.states[static_cast<std::size_t>(s)].speed * speed; };
        const auto& current = layer.states[static_cast<std::size_t>(L.state)];
        // State speed and animator speed multiply: dt 0.1 at speeds 2 and 0.5 advances the clip by
        // 0.1.
        L.time += dt * current.speed * speed;
        if (L.next >= 0) {
            L.nextTime += dt * stateSpeed(L.next);
            // The fade itself runs on plain dt, so its duration does not depend on either speed.
            L.transition += dt;
            if (L.transition >= L.duration) {
                Behaviours(l, L.state, 2);
                int to = L.next;
                L.next = -1;
                // Handing over nextTime lets the new clip go on from where the fade brought it,
                // without a jump back to 0.
                Enter(l, to, L.nextTime, false);  // entered when the cross-fade began
            }
            // No transition is looked for during a fade; triggers fired meanwhile stay set for a
            // later step.
            continue;
        }
        Behaviours(l, L.state, 1);
        // One transition per layer and frame: zero-length cycles cannot spin.
        const float length =
            current.clip < 0 ? 0.0f : m_controller->clips[static_cast<std::size_t>(current.clip)].length;
        // Not wrapped for looping clips, so an exit time of 0.75 stays reached after the first
        // pass: time 3 in a clip of length 2 gives 1.5.
        const float now = length > 0 ? L.time / length : 1.0f;
        const AnimatorTransition* take = nullptr;
        // These go before the state's own transitions, and one leading back to the current state
        // is skipped. Conditions comes last in the test because it uses up triggers.
        for (const auto& t : layer.anyState)
            if (t.to != L.state && (!t.hasExitTime || now >= t.exitTime) && Conditions(t)) {
                take = &t;
                break;
            }
        if (!take)
            for (const auto& t : current.transitions) {
                // Exit time: reached (conditions, if any, must hold too).
                if (t.hasExitTime && now < t.exitTime) continue;
                if (Conditions(t)) {
                    take = &t;
                    break;
                }
            }
        if (!take) continue;
        if (take->duration <= 0) {
            Behaviours(l, L.state, 2);
            Enter(l, take->to, 0);
        } else {
            // L.state keeps the old state until the fade is over: the new state's enter call comes
            // now, the old one's exit call at the end.
            L.next = take->to;
            L.nextTime = 0;
            L.transition = 0;
            L.duration = take->duration;
            Behaviours(l, take->to, 0);
        }
    }
    // The same choice as at the start of Apply, made here for the common case.
    if (m_layers.size() == 1 && m_layers[0].next < 0 && !m_controller->bindings.empty())
        ApplyOne();
    else
        Apply();
}

// The blending path: states are mixed within a layer, then layers onto each other, and the result
// is written once per binding. Bindings that no active clip animates are not written.
void Animator::Apply() {
    if (!m_controller || m_controller->bindings.empty()) return;
    if (m_layers.size() == 1 && m_layers[0].next < 0) {
        ApplyOne();
        return;
    }
    std::fill(m_has.begin(), m_has.end(), 0);
    auto sample = [&](int l, int st, float time, float w, std::vector<float>& out,
                      std::vector<char>& has) {
        const auto& s = m_controller->layers[static_cast<std::size_t>(l)].states[static_cast<std::size_t>(st)];
        if (s.clip < 0) return;
        const auto& clip = m_controller->clips[static_cast<std::size_t>(s.clip)];
        const float t = ClipTime(clip, time);
        for (const auto& c : clip.curves) {
            auto b = static_cast<std::size_t>(c.binding);
            float v = c.curve.Evaluate(t);
            // The first value for a binding is taken whole, later ones pull it by w: 10 then 20 at
            // 0.25 gives 12.5. A binding that only one side of a fade animates therefore is not
            // faded.
            out[b] = has[b] ? out[b] + (v - out[b]) * w : v;
            has[b] = 1;
        }
    };
    // Kept as members so that the buffers' memory is reused from frame to frame.
    std::vector<float>& layerValues = m_layerValues;
    std::vector<char>& layerHas = m_layerHas;
    layerValues.resize(m_values.size());
    layerHas.resize(m_values.size());
    for (int l = 0; l < layerCount(); ++l) {
        auto& L = m_layers[static_cast<std::size_t>(l)];
        std::fill(layerHas.begin(), layerHas.end(), 0);
        sample(l, L.state, L.time, 1.0f, layerValues, layerHas);
        // The target state is sampled second, weighted by the part of the fade already done; 0.1
        // of 0.4 gives 0.25.
        if (L.next >= 0)
            sample(l, L.next, L.nextTime, L.duration > 0 ? std::clamp(L.transition / L.duration, 0.0f, 1.0f) : 1.0f,
                   layerValues, layerHas);
        for (std::size_t b = 0; b < m_values.size(); ++b) {
            if (!layerHas[b]) continue;
            // A layer's weight counts only where a lower layer has given a value: 2 below and 6
            // above at weight 0.5 give 4. With nothing below, the layer's value is taken whole.
            m_values[b] = m_has[b] ? m_values[b] + (layerValues[b] - m_values[b]) * L.weight : layerValues[b];
            m_has[b] = 1;
        }
    }
    Transform* root = BoundRoot();
    if (!root) return;
    const ObjectTable& objects = EngineContext::Current().objects();
    for (std::size_t b = 0; b < m_values.size(); ++b)
        if (m_has[b]) Write(b, m_values[b], root, objects);
    // Sprites do not blend: each layer shows the state that weighs more in its cross-fade, and
    // a layer above the first takes over from half its weight.
    if (m_controller->spriteNames.empty()) return;
    for (int l = 0; l < layerCount(); ++l) {
        const auto& L = m_layers[static_cast<std::size_t>(l)];
        if (l > 0 && L.weight < 0.5f) continue;
        const bool next = L.next >= 0 && (L.duration <= 0 || L.transition / L.duration >= 0.5f);
        // Layers go from the bottom up, so the last one to set an image wins.
        ApplySprites(l, next ? L.next : L.state, next ? L.nextTime : L.time, objects);
    }
}

// Cached targets were found by paths from one particular transform; when its instance id differs
// from last time, all of them are dropped and resolved again on their next write.
Transform* Animator::BoundRoot() {
    Transform* root = transform();
    if (root && root->GetInstanceID() != m_boundRoot) {
        m_bound.assign(m_controller->bindings.size(), {});
        m_boundRoot = root->GetInstanceID();
    }
    return root;
}

// Only valid with one layer and no fade, which both callers check. A state without a clip writes
// nothing, so the targets keep their last values.
[[gnu::always_inline]] inline void Animator::ApplyOne() {
    // One layer, no cross-fade: the clip's curves go straight to their targets.
    const auto& L = m_layers[0];
    const auto& st = m_controller->layers[0].states[static_cast<std::size_t>(L.state)];
    if (st.clip < 0) return;
    const auto& clip = m_controller->clips[static_cast<std::size_t>(st.clip)];
    const float t = ClipTime(clip, L.time);
    const ObjectTable& objects = EngineContext::Current().objects();
    // The null root makes Write fetch the transform only when a target has to be resolved.
    for (const auto& c : clip.curves)
        Write(static_cast<std::size_t>(c.binding), c.curve.Evaluate(t), nullptr, objects);
    if (!clip.spriteCurves.empty()) ApplySprites(0, L.state, L.time, objects);
}

// A name is looked up once per controller, found or not; m_spriteAsked keeps a missing sprite from
// being searched for and warned about every frame. A finder that throws is logged and counts as
// not found.
Sprite* Animator::SpriteAt(int index) {
    const auto i = static_cast<std::size_t>(index);
    if (Sprite* s = m_sprites[i].get()) return s;
    if (m_spriteAsked[i]) return nullptr;
    m_spriteAsked[i] = 1;
    const std::string& name = m_controller->spriteNames[i];
    Sprite* found = nullptr;
    if (auto* finder = EngineContext::Current().Find<AnimatorSprites>(); finder && finder->find) {
        try {
            found = finder->find(name);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
    if (!found) Debug::LogWarning("Animator: no sprite '" + name + "'");
    m_sprites[i] = Ref<Sprite>(found);
    return found;
}

// Sprites switch in steps: with keys at 0, 0.5 and 1, time 0.7 shows the key at 0.5. A sprite
// curve must have at least one key, since one is read without a check.
void Animator::ApplySprites(int layer, int st, float time, const ObjectTable& objects) {
    const auto& s = m_controller->layers[static_cast<std::size_t>(layer)].states[static_cast<std::size_t>(st)];
    if (s.clip < 0) return;
    const auto& clip = m_controller->clips[static_cast<std::size_t>(s.clip)];
    const float t = ClipTime(clip, time);
    for (const auto& sc : clip.spriteCurves) {
        // The last key at or before t (before the first key: the first).
        auto key = std::upper_bound(sc.keys.begin(), sc.keys.end(), t,
                                    [](float x, const AnimationClipData::SpriteKey& k) { return x < k.time; });
        const int index = (key == sc.keys.begin() ? key : key - 1)->sprite;
        const auto b = static_cast<std::size_t>(sc.binding);
        Bound& bound = m_bound[b];
        // The cached pointer may outlive its object, so it is used only if the object table still
        // gives that same address for the stored id.
        Object* o = bound.obj && objects.Find(bound.id) == bound.obj ? bound.obj : nullptr;
        if (!o) {
            Transform* root = BoundRoot();
            if (!root || !(o = Resolve(b, root))) continue;
        }
        // The cast relies on the binding's property being Sprite, for which Resolve looks up an
        // Image.
        auto* image = static_cast<Image*>(o);
        Sprite* sprite = SpriteAt(index);
        // Setting is skipped when the image already shows this sprite, as it does on most frames
        // between two keys.
        if (sprite && image->sprite() != sprite) image->set_sprite(sprite);
    }
}

// Turns a state's running time into a position in the clip. For length 2, time 5 becomes 1 when
// looping and 2 when not; negative times give 0, as does a clip without length.
[[gnu::always_inline]] inline float Animator::ClipTime(const AnimationClipData& clip, float time) {
    return clip.length > 0 ? (clip.loop ? std::fmod(std::max(time, 0.0f), clip.length)
                                        : std::clamp(time, 0.0f, clip.length))
                           : 0.0f;
}

// The usual case is the first branch: a live target with a known float address gets a plain store.
// `root` may be null, and is then looked up only when the target is not alive.
[[gnu::always_inline]] inline void Animator::Write(std::size_t b, float v, Transform* root,
                                                   const ObjectTable& objects) {
    Bound& bound = m_bound[b];
    const bool alive = bound.obj && objects.Find(bound.id) == bound.obj;
    // The field lies inside the object, so its address may be used only after the liveness check.
    if (alive && bound.field) {
        *bound.field = v;
        if (bound.marks) bound.marks->MarkLayoutDirty();
        return;
    }
    if (!alive && !root) {
        // Looked up from the animator's transform (the bindings start over when it changed).
        root = BoundRoot();
        if (!root) return;
    }
    Object* o = alive ? bound.obj : Resolve(b, root);
    if (!o) return;
    // Resolve has just refilled the entry that `bound` refers to, so a newly found field is
    // written here.
    if (bound.field) {
        *bound.field = v;
        if (bound.marks) bound.marks->MarkLayoutDirty();
        return;
    }
    switch (m_controller->bindings[b].property) {
        case AnimProperty::PositionX: static_cast<Transform*>(o)->localPositionForWriting().x = v; static_cast<Transform*>(o)->MarkLayoutDirty(); break;
        case AnimProperty::PositionY: static_cast<Transform*>(o)->localPositionForWriting().y = v; static_cast<Transform*>(o)->MarkLayoutDirty(); break;
        case AnimProperty::PositionZ: static_cast<Transform*>(o)->localPositionForWriting().z = v; static_cast<Transform*>(o)->MarkLayoutDirty(); break;
        case AnimProperty::ScaleX: static_cast<Transform*>(o)->localScaleForWriting().x = v; static_cast<Transform*>(o)->MarkLayoutDirty(); break;
        case AnimProperty::ScaleY: static_cast<Transform*>(o)->localScaleForWriting().y = v; static_cast<Transform*>(o)->MarkLayoutDirty(); break;
        case AnimProperty::ScaleZ: static_cast<Transform*>(o)->localScaleForWriting().z = v; static_cast<Transform*>(o)->MarkLayoutDirty(); break;
        case AnimProperty::RotationZ: {
            auto* t = static_cast<Transform*>(o);
            // Only z is animated; the rotation is read back as Euler angles so that x and y are
            // kept.
            Vector3 e = EulerFromQuaternion(t->localRotation());
            e.z = v;
            t->SetLocalRotation(QuaternionFromEuler(e));
            break;
        }
        case AnimProperty::ColorR: static_cast<Graphic*>(o)->color.r = v; break;
        case AnimProperty::ColorG: static_cast<Graphic*>(o)->color.g = v; break;
        case AnimProperty::ColorB: static_cast<Graphic*>(o)->color.b = v; break;
        case AnimProperty::ColorA: static_cast<Graphic*>(o)->color.a = v; break;
        case AnimProperty::Alpha: static_cast<CanvasGroup*>(o)->alpha = v; break;
        // A curve cannot hold a bool, so values above 0.5 mean on.
        case AnimProperty::Active: static_cast<GameObject*>(o)->SetActive(v > 0.5f); break;
        case AnimProperty::Sprite: break;  // by ApplySprites
    }
}

// Finds the object a binding writes to and caches it; an empty path means the animator's own
// transform. On failure the entry stays empty, so the search is repeated at the next write and an
// object that appears later is picked up.
Object* Animator::Resolve(std::size_t b, Transform* root) {
    const auto& bind = m_controller->bindings[b];
    m_bound[b] = {};
    Transform* t = bind.path.empty() ? root : root->Find(bind.path);
    if (!t) return nullptr;
    Object* o = nullptr;
    switch (bind.property) {
        case AnimProperty::ColorR:
        case AnimProperty::ColorG:
        case AnimProperty::ColorB:
        case AnimProperty::ColorA: o = t->gameObject()->GetComponent<Graphic>(); break;
        case AnimProperty::Alpha: o = t->gameObject()->GetComponent<CanvasGroup>(); break;
        case AnimProperty::Sprite: o = t->gameObject()->GetComponent<Image>(); break;
        case AnimProperty::Active:
            // The animator's own object stays: switching it off would stop the animator.
            if (t != root) o = t->gameObject();
            break;
        default: o = t;
    }
    if (!o) return nullptr;
    // A plain float is written through its address while the object lives.
    float* field = nullptr;
    // Rotation and active state need a call rather than a store, so their field stays null and
    // Write goes through its switch.
    switch (bind.property) {
        case AnimProperty::PositionX: field = &t->localPositionForWriting().x; break;
        case AnimProperty::PositionY: field = &t->localPositionForWriting().y; break;
        case AnimProperty::PositionZ: field = &t->localPositionForWriting().z; break;
        case AnimProperty::ScaleX: field = &t->localScaleForWriting().x; break;
        case AnimProperty::ScaleY: field = &t->localScaleForWriting().y; break;
        case AnimProperty::ScaleZ: field = &t->localScaleForWriting().z; break;
        case AnimProperty::ColorR: field = &static_cast<Graphic*>(o)->color.r; break;
        case AnimProperty::ColorG: field = &static_cast<Graphic*>(o)->color.g; break;
        case AnimProperty::ColorB: field = &static_cast<Graphic*>(o)->color.b; break;
        case AnimProperty::ColorA: field = &static_cast<Graphic*>(o)->color.a; break;
        case AnimProperty::Alpha: field = &static_cast<CanvasGroup*>(o)->alpha; break;
        default: break;
    }
    // The comparison relies on the position and scale properties having enum values up to ScaleZ.
    // Only these carry the transform whose layout Write marks dirty; colours and alpha get null.
    m_bound[b] = {o->GetInstanceID(), o, field,
                  field && bind.property <= AnimProperty::ScaleZ ? t : nullptr};
    return o;
}

// std::map<std::string, std::string> authored as a JSON object.
template <>
struct FieldCodec<std::map<std::string, std::string>> {
    // The authored object replaces the map's previous entries instead of being merged into them.
    static void Load(std::map<std::string, std::string>& v, const Json& j, LoadContext& ctx) {
        if (!j.is_object()) ctx.Fail("expected an object of strings");
        v.clear();
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!it.value().is_string()) ctx.Fail("expected a string for '" + it.key() + "'");
            v[it.key()] = it.value().get<std::string>();
        }
    }
    static Json Save(const std::map<std::string, std::string>& v, SaveContext&) {
        Json o = Json::object();
        for (auto& [k, s] : v) o[k] = s;
        return o;
    }
};

// What scenes may author on an Animator; a controller is given in code through set_controller. The
// `transitions` field needs the codec above, which must be declared before this first use.
void RegisterAnimComponents() {
    ComponentRegistry::Get()
        .Register<Animator>("Animator")
        .Field("transitions", &Animator::transitions)
        .Field("state", &Animator::state)
        .Field("speed", &Animator::speed);
}

}  // namespace engine

/*
 * Reads a controller from JSON and answers lookups on it by name, hash and layer. Parse works in
 * dependency order, parameters and clips first and then each layer, because states refer to clips,
 * and transitions to states and parameters, by names that it turns into vector indices on the
 * spot. A failed check throws, and the catch at the end of Parse turns that into a null result
 * with a message. Gates condenses each state's ways out into one time limit and one flag, worked
 * out on the first call and kept in the controller.
 */
#include "engine/anim/AnimatorController.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace engine {

// Hashes the raw bytes of the name, so case and spaces count. The CRC is narrowed to 32 bits
// before it becomes signed, so values from 0x80000000 up come out as negative numbers.
int StringToHash(const std::string& name) {
    uLong c = crc32(0L, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
    return static_cast<int>(static_cast<std::uint32_t>(c));
}

namespace {
using Json = nlohmann::json;

// Marks content that parsed as JSON but breaks a rule of the format; Parse catches it by its
// std::exception base, together with the JSON library's own errors.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The fallback stands in for an absent key alone: a key holding null or text is an error, so a
// mistyped value can't silently become the default.
float Num(const Json& j, const char* key, float fallback) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number()) throw Bad(std::string("'") + key + "' must be a number");
    float v = it->get<float>();
    // Tested after the conversion to float, so a number that fits a double but overflows a float
    // to infinity is refused as well.
    if (!std::isfinite(v)) throw Bad(std::string("'") + key + "' must be finite");
    return v;
}
// Required text: an absent key and a value of another type raise the same error. An empty string
// passes.
std::string Str(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) throw Bad(std::string("missing text '") + key + "'");
    return it->get<std::string>();
}
const Json& Arr(const Json& j, const char* key) {
    static const Json empty = Json::array();
    auto it = j.find(key);
    if (it == j.end()) return empty;
    if (!it->is_array()) throw Bad(std::string("'") + key + "' must be a list");
    return *it;
}

// Exact, case-sensitive match. An unknown name fails the whole load instead of dropping the curve.
AnimProperty Property(const std::string& p) {
    static const std::map<std::string, AnimProperty> names = {
        {"localPosition.x", AnimProperty::PositionX}, {"localPosition.y", AnimProperty::PositionY},
        {"localPosition.z", AnimProperty::PositionZ}, {"localScale.x", AnimProperty::ScaleX},
        {"localScale.y", AnimProperty::ScaleY},       {"localScale.z", AnimProperty::ScaleZ},
        {"localEulerAngles.z", AnimProperty::RotationZ}, {"color.r", AnimProperty::ColorR},
        {"color.g", AnimProperty::ColorG},            {"color.b", AnimProperty::ColorB},
        {"color.a", AnimProperty::ColorA},            {"alpha", AnimProperty::Alpha},
        {"active", AnimProperty::Active},           {"sprite", AnimProperty::Sprite}};
    auto it = names.find(p);
    if (it == names.end()) throw Bad("unknown property '" + p + "'");
    return it->second;
}

ConditionMode Mode(const std::string& m) {
    static const std::map<std::string, ConditionMode> names = {
        {"if", ConditionMode::If},         {"ifNot", ConditionMode::IfNot},
        {"greater", ConditionMode::Greater}, {"less", ConditionMode::Less},
        {"equals", ConditionMode::Equals}, {"notEqual", ConditionMode::NotEqual}};
    auto it = names.find(m);
    if (it == names.end()) throw Bad("unknown condition mode '" + m + "'");
    return it->second;
}
}  // namespace

namespace {
// The least time whose normalized time (time / length, as the step divides) reaches `due`:
// below it no exit time is due, so the step compares times and does not divide.
float DueTime(float due, float length) {
    const float inf = std::numeric_limits<float>::infinity();
    // With no length there is nothing to divide by, so the exit time is compared with 1: an exit
    // time of 1 gives minus infinity, due from the start, while 1.5 gives plus infinity, never
    // reached.
    if (!(length > 0)) return 1.0f < due ? inf : -inf;  // the normalized time is 1
    // The first guess, for example 0.75 * 2 = 1.5 seconds. Rounding can leave it slightly to
    // either side of the edge, which the two loops below correct.
    float x = due * length;
    // An infinite `due` means that no transition has an exit time; it passes through as infinity,
    // which no finite time reaches.
    if (!std::isfinite(x)) return x;
    // Division rounds monotonically: step to the exact edge, a few ulps at most.
    for (int i = 0; i < 64 && x / length < due; ++i) x = std::nextafter(x, inf);
    // Steps down while the next smaller float still reaches `due`, so the result is the least such
    // time and not merely one that works.
    for (int i = 0; i < 64 && std::nextafter(x, -inf) / length >= due; ++i) x = std::nextafter(x, -inf);
    return x;
}
}  // namespace

// The table is rebuilt when its size differs from the number of layers, so a later edit to a
// state, transition or clip length would go unnoticed. The layer index isn't checked; callers pass
// a valid one.
const std::vector<AnimatorController::StateGate>& AnimatorController::Gates(int layer) const {
    if (m_gates.size() != layers.size()) {
        m_gates.assign(layers.size(), {});
        for (std::size_t l = 0; l < layers.size(); ++l)
            for (const auto& st : layers[l].states) {
                // Starts at infinity with nothing ungated, which is what a state that nothing can
                // leave keeps.
                StateGate g{std::numeric_limits<float>::infinity(), 0, false};
                for (const auto* list : {&layers[l].anyState, &st.transitions})
                    for (const auto& t : *list) {
                        // The layer's any-state transitions count for each of its states. With
                        // exit times 0.8 and 0.5 in the two lists exitDue is 0.5; a transition
                        // without an exit time sets the flag instead and leaves the time alone.
                        if (t.hasExitTime) g.exitDue = std::min(g.exitDue, t.exitTime);
                        else g.ungated = true;
                    }
                // A state without a clip is given length 0, so DueTime treats its normalized time
                // as 1.
                g.dueAt = DueTime(g.exitDue, st.clip < 0 ? 0.0f : clips[static_cast<std::size_t>(st.clip)].length);
                m_gates[l].push_back(g);
            }
    }
    return m_gates[static_cast<std::size_t>(layer)];
}

// A linear search in which the first of several equal names wins; -1 means not found, and Parse
// turns that into an error.
int AnimatorController::FindParam(const std::string& name) const {
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) return static_cast<int>(i);
    return -1;
}
int AnimatorController::FindState(int layer, const std::string& name) const {
    // A layer out of range is answered like an unknown state, with -1, so callers have one failure
    // to test.
    if (layer < 0 || layer >= static_cast<int>(layers.size())) return -1;
    const auto& states = layers[static_cast<std::size_t>(layer)].states;
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return static_cast<int>(i);
    return -1;
}
// Accepts the hash of the bare state name or of "layer.state", as Parse stored them, and returns
// the first state matching either.
int AnimatorController::FindState(int layer, int hash) const {
    if (layer < 0 || layer >= static_cast<int>(layers.size())) return -1;
    const auto& states = layers[static_cast<std::size_t>(layer)].states;
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i].nameHash == hash || states[i].fullPathHash == hash) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<AnimatorController> AnimatorController::Parse(const std::string& text,
                                                              std::string* error) {
    auto c = std::make_shared<AnimatorController>();
    try {
        Json j = Json::parse(text);
        if (!j.is_object()) throw Bad("the controller must be an object");
        for (const Json& p : Arr(j, "parameters")) {
            AnimatorParam ap;
            ap.name = Str(p, "name");
            // A type that isn't text makes value() throw the library's own error, which the catch
            // below handles like Bad.
            std::string type = p.value("type", std::string("float"));
            ap.type = type == "float"     ? ParamType::Float
                      : type == "int"     ? ParamType::Int
                      : type == "bool"    ? ParamType::Bool
                      : type == "trigger" ? ParamType::Trigger
                                          : throw Bad("unknown parameter type '" + type + "'");
            // Parameters of every type keep their default as a float, so true becomes 1 and false
            // 0; a numeric default is accepted for a bool or trigger too.
            ap.defaultValue = p.contains("default") && p["default"].is_boolean()
                                  ? (p["default"].get<bool>() ? 1.0f : 0.0f)
                                  : Num(p, "default", 0);
            c->parameters.push_back(std::move(ap));
        }
        // Clips share bindings: the same path and property get the same index whichever clip names
        // them. Two clips that both move localScale.x of "Panel" refer to one entry in `bindings`.
        std::map<std::pair<std::string, int>, int> bindingIndex;
        std::map<std::string, int> clipIndex, spriteIndex;
        for (const Json& cj : Arr(j, "clips")) {
            AnimationClipData clip;
            clip.name = Str(cj, "name");
            clip.loop = cj.value("loop", false);
            float longest = 0;
            for (const Json& cv : Arr(cj, "curves")) {
                std::string path = cv.value("path", std::string());
                AnimProperty prop = Property(Str(cv, "property"));
                auto key = std::make_pair(path, static_cast<int>(prop));
                // emplace leaves an existing entry alone, so `it` holds the right index either
                // way, and the new index takes effect just when the binding is pushed on the next
                // line.
                auto [it, added] = bindingIndex.emplace(key, static_cast<int>(c->bindings.size()));
                if (added) c->bindings.push_back({path, prop});
                if (prop == AnimProperty::Sprite) {
                    AnimationClipData::SpriteCurve sc{it->second, {}};
                    for (const Json& k : Arr(cv, "keys")) {
                        if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !k[1].is_string())
                            throw Bad("clip '" + clip.name + "': a sprite key is [time, \"name\"]");
                        const float time = k[0].get<float>();
                        // Strictly increasing times keep the key list sorted as it is built and
                        // make its last key the latest, which the length below relies on.
                        if (!std::isfinite(time) || (!sc.keys.empty() && time <= sc.keys.back().time))
                            throw Bad("clip '" + clip.name + "': sprite key times must be finite and increasing");
                        const std::string name = k[1].get<std::string>();
                        auto [si, fresh] = spriteIndex.emplace(name, static_cast<int>(c->spriteNames.size()));
                        if (fresh) c->spriteNames.push_back(name);
                        sc.keys.push_back({time, si->second});
                    }
                    if (sc.keys.empty()) throw Bad("clip '" + clip.name + "': a curve has no keys");
                    longest = std::max(longest, sc.keys.back().time);
                    clip.spriteCurves.push_back(std::move(sc));
                    continue;
                }
                AnimationCurve curve;
                for (const Json& k : Arr(cv, "keys")) {
                    if (!k.is_array() || k.size() < 2) throw Bad("a key is [time, value, ...]");
                    // Tangents that aren't given are 0, so [0.5, 1] reads as [0.5, 1, 0, 0].
                    // Entries after the fourth are neither read nor checked.
                    float part[4] = {0, 0, 0, 0};
                    for (std::size_t i = 0; i < k.size() && i < 4; ++i) {
                        if (!k[i].is_number()) throw Bad("key parts must be numbers");
                        part[i] = k[i].get<float>();
                    }
                    if (curve.AddKey(Keyframe(part[0], part[1], part[2], part[3])) < 0)
                        throw Bad("clip '" + clip.name + "': a key is not finite or repeats a time");
                }
                if (curve.length() == 0) throw Bad("clip '" + clip.name + "': a curve has no keys");
                longest = std::max(longest, curve.keys().back().time);
                clip.curves.push_back({it->second, std::move(curve)});
            }
            // An authored length wins over the last key, whether shorter or longer; without one,
            // curves ending at 0.3 and 0.5 give a clip of 0.5 seconds.
            clip.length = Num(cj, "length", longest);
            if (clip.length < 0) throw Bad("clip '" + clip.name + "': negative length");
            // Plain assignment: if two clips share a name both stay in `clips`, and states get the
            // index of the later one.
            clipIndex[clip.name] = static_cast<int>(c->clips.size());
            c->clips.push_back(std::move(clip));
        }
        const Json& layers = Arr(j, "layers");
        if (layers.empty()) throw Bad("the controller has no layers");
        for (const Json& lj : layers) {
            AnimatorLayerData layer;
            layer.name = lj.value("name", std::string("Base Layer"));
            layer.weight = std::clamp(Num(lj, "weight", 1), 0.0f, 1.0f);
            for (const Json& sj : Arr(lj, "states")) {
                AnimatorStateData st;
                st.name = Str(sj, "name");
                st.speed = Num(sj, "speed", 1);
                if (sj.contains("clip")) {
                    std::string clip = Str(sj, "clip");
                    auto it = clipIndex.find(clip);
                    if (it == clipIndex.end()) throw Bad("state '" + st.name + "': no clip '" + clip + "'");
                    st.clip = it->second;
                }
                st.nameHash = StringToHash(st.name);
                // Uses the layer's name with a dot, for example "Base Layer.Hidden", so equal
                // state names in different layers can still be told apart by this hash.
                st.fullPathHash = StringToHash(layer.name + "." + st.name);
                layer.states.push_back(std::move(st));
            }
            if (layer.states.empty()) throw Bad("layer '" + layer.name + "' has no states");
            // The layer moves into the controller before its transitions are read, because the
            // `state` lookup below goes through FindState on the controller. From here on `layer`
            // is moved from and must not be used.
            c->layers.push_back(std::move(layer));
            const int li = static_cast<int>(c->layers.size()) - 1;
            auto state = [&](const std::string& name) {
                int s = c->FindState(li, name);
                if (s < 0) throw Bad("layer '" + c->layers.back().name + "': no state '" + name + "'");
                return s;
            };
            // Stays valid for the rest of this pass, since nothing is added to `layers` until the
            // next one.
            auto& L = c->layers.back();
            L.defaultState = lj.contains("defaultState") ? state(Str(lj, "defaultState")) : 0;
            // Needs every state of the layer in place, so transitions may lead to states listed
            // later. "to" is required and stays within this layer.
            auto transition = [&](const Json& tj) {
                AnimatorTransition t;
                t.to = state(Str(tj, "to"));
                t.hasExitTime = tj.value("hasExitTime", false);
                t.exitTime = Num(tj, "exitTime", 1);
                t.duration = std::max(0.0f, Num(tj, "duration", 0));
                for (const Json& cj : Arr(tj, "conditions")) {
                    AnimatorCondition cond;
                    std::string p = Str(cj, "parameter");
                    cond.param = c->FindParam(p);
                    if (cond.param < 0) throw Bad("no parameter '" + p + "'");
                    cond.mode = Mode(cj.value("mode", std::string("if")));
                    cond.threshold = Num(cj, "threshold", 0);
                    t.conditions.push_back(cond);
                }
                return t;
            };
            for (const Json& tj : Arr(lj, "anyState")) L.anyState.push_back(transition(tj));
            // The from state is looked up by name, and its transitions keep the order in which
            // they are listed.
            for (const Json& tj : Arr(lj, "transitions"))
                L.states[static_cast<std::size_t>(state(Str(tj, "from")))].transitions.push_back(
                    transition(tj));
        }
    } catch (const std::exception& e) {
        // Reached by Bad and by the library's syntax and type errors alike. The half-built
        // controller is released, so callers get a complete one or null; `error` may be null.
        if (error) *error = std::string("animator controller: ") + e.what();
        return nullptr;
    }
    return c;
}

}  // namespace engine

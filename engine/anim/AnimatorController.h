#pragma once
// An animator controller: clips (curves on the animated object and its children), parameters,
// and layers of states joined by transitions. Authored as JSON:
//
//   { "parameters": [ {"name": "open", "type": "trigger"}, {"name": "n", "type": "int", "default": 0} ],
//     "clips": [ {"name": "show", "length": 0.5, "loop": false,
//                 "curves": [ {"path": "Panel", "property": "localScale.x",
//                              "keys": [[0, 0], [0.5, 1, 2, 0]]} ]} ],
//     "layers": [ {"name": "Base Layer", "weight": 1, "defaultState": "Hidden",
//                  "states": [ {"name": "Hidden", "clip": "hide", "speed": 1} ],
//                  "anyState": [ <transition without "from"> ],
//                  "transitions": [ {"from": "Hidden", "to": "Shown", "hasExitTime": false,
//                                    "exitTime": 1, "duration": 0.1,
//                                    "conditions": [ {"parameter": "open", "mode": "if"} ]} ]} ] }
//
// Properties: localPosition.x|y|z, localScale.x|y|z, localEulerAngles.z, color.r|g|b|a (a
// graphic), alpha (a canvas group), active (the object; on above 0.5). Keys are
// [time, value, inTangent, outTangent]. "sprite" (an image's sprite) steps through names:
// keys [time, "sprite name"], each shown from its time on (before the first: the first). Condition modes: if, ifNot, greater, less, equals,
// notEqual.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/AnimationCurve.h"

namespace engine {

enum class AnimProperty {
    PositionX, PositionY, PositionZ, ScaleX, ScaleY, ScaleZ, RotationZ, ColorR, ColorG, ColorB,
    ColorA, Alpha, Active, Sprite
};

struct AnimationClipData {
    std::string name;
    float length = 0;
    bool loop = false;
    struct Curve {
        int binding;  // index into AnimatorController::bindings
        AnimationCurve curve;
    };
    std::vector<Curve> curves;
    struct SpriteKey {
        float time;
        int sprite;  // index into AnimatorController::spriteNames
    };
    struct SpriteCurve {
        int binding;
        std::vector<SpriteKey> keys;  // times increasing
    };
    std::vector<SpriteCurve> spriteCurves;
};

enum class ParamType { Float, Int, Bool, Trigger };
struct AnimatorParam {
    std::string name;
    ParamType type = ParamType::Float;
    float defaultValue = 0;
};

enum class ConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };
struct AnimatorCondition {
    int param;
    ConditionMode mode;
    float threshold = 0;
};

struct AnimatorTransition {
    int to = -1;
    bool hasExitTime = false;
    float exitTime = 1, duration = 0;
    std::vector<AnimatorCondition> conditions;
};

struct AnimatorStateData {
    std::string name;
    int clip = -1;  // -1: no clip (the state animates nothing)
    float speed = 1;
    std::vector<AnimatorTransition> transitions;
    int nameHash = 0, fullPathHash = 0;
};

struct AnimatorLayerData {
    std::string name;
    float weight = 1;
    int defaultState = 0;
    std::vector<AnimatorStateData> states;
    std::vector<AnimatorTransition> anyState;
};

class AnimatorController {
public:
    // The controller, or null with `error` set (malformed JSON, a state, clip or parameter that
    // does not exist, a layer without states).
    static std::shared_ptr<AnimatorController> Parse(const std::string& json, std::string* error);

    struct Binding {
        std::string path;
        AnimProperty property;
    };
    std::vector<Binding> bindings;
    std::vector<AnimationClipData> clips;
    std::vector<std::string> spriteNames;  // every sprite the clips name, once
    std::vector<AnimatorParam> parameters;
    std::vector<AnimatorLayerData> layers;

    // Per state of a layer: the earliest exit time of what can leave it (`dueAt`: the least
    // time in seconds whose time / length reaches it), and whether anything can leave without
    // one. Worked out on first use; the controller does not change once animators use it.
    struct StateGate {
        float exitDue, dueAt;
        bool ungated;
    };
    const std::vector<StateGate>& Gates(int layer) const;

    int FindParam(const std::string& name) const;
    int FindState(int layer, const std::string& name) const;
    int FindState(int layer, int hash) const;

private:
    mutable std::vector<std::vector<StateGate>> m_gates;
};

// Name hashes of states and parameters (CRC-32 of the name, as a signed number).
int StringToHash(const std::string& name);

}  // namespace engine

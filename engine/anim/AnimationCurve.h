#pragma once
// A curve of keyframes with tangents (cubic Hermite between keys) and what happens before the
// first and after the last key. Keys with a NaN or infinite part are refused.
#include <vector>

namespace engine {

struct Keyframe {
    float time = 0, value = 0, inTangent = 0, outTangent = 0;
    Keyframe() = default;
    Keyframe(float t, float v, float in = 0, float out = 0)
        : time(t), value(v), inTangent(in), outTangent(out) {}
};

enum class WrapMode { Once = 1, Loop = 2, PingPong = 4, Default = 0, ClampForever = 8, Clamp = 1 };

class AnimationCurve {
public:
    AnimationCurve() = default;
    explicit AnimationCurve(std::vector<Keyframe> keys);

    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);
    static AnimationCurve Constant(float t0, float t1, float v);

    // Index of the new key (keys stay sorted by time), or -1 when the key is not finite or a key
    // already sits at that time.
    int AddKey(const Keyframe& key);
    int AddKey(float time, float value) { return AddKey(Keyframe(time, value)); }
    // Replaces key `index`; returns its new index, or -1 (index out of range, key not finite).
    int MoveKey(int index, const Keyframe& key);
    bool RemoveKey(int index);
    const std::vector<Keyframe>& keys() const { return m_keys; }
    void set_keys(std::vector<Keyframe> keys);
    int length() const { return static_cast<int>(m_keys.size()); }

    // 0 for an empty curve; a one-key curve is constant.
    float Evaluate(float time) const;

    WrapMode preWrapMode = WrapMode::Clamp;
    WrapMode postWrapMode = WrapMode::Clamp;

private:
    std::vector<Keyframe> m_keys;
};

}  // namespace engine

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
    // The same value; `*segment` is the key segment used last time (any value to start with)
    // and is updated. Time moving forward in small steps finds its segment there or in the
    // next one, without a search.
    float EvaluateFrom(float time, int* segment) const {
        float v;
        return EvaluateIn(time, *segment, &v) ? v : EvaluateSearching(time, segment);
    }
    // The value from key segment `segment` when `time` lies in it (then false never changes
    // anything: the caller looks further).
    bool EvaluateIn(float time, int segment, float* value) const {
        const auto k = static_cast<std::size_t>(segment);
        if (k >= m_segments.size()) return false;
        const Segment& g = m_segments[k];
        if (!(time >= g.t0 && time < g.t1)) return false;
        const float s = (time - g.t0) * g.inv;
        *value = g.v0 + s * (g.c1 + s * (g.c2 + s * g.c3));
        return true;
    }

    WrapMode preWrapMode = WrapMode::Clamp;
    WrapMode postWrapMode = WrapMode::Clamp;

private:
    // Between two keys, the Hermite cubic as a polynomial in the segment's own 0..1 time.
    struct Segment {
        float t0, t1, inv;   // inv: 1 / (t1 - t0)
        float v0, c1, c2, c3;  // in s = (t - t0) * inv
        float pad = 0;         // 32 bytes: an index is a shift
    };
    float EvaluateSearching(float time, int* segment) const;
    int Insert(const Keyframe& key);  // AddKey without the rebuild
    void Rebuild();
    float Wrap(float time) const;
    int Find(float time, int hint) const;
    std::vector<Keyframe> m_keys;
    std::vector<Segment> m_segments;  // one per pair of keys, rebuilt when the keys change
};

}  // namespace engine

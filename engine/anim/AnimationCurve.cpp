#include "engine/anim/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
bool Finite(const Keyframe& k) {
    return std::isfinite(k.time) && std::isfinite(k.value) && std::isfinite(k.inTangent) &&
           std::isfinite(k.outTangent);
}
}  // namespace

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
    set_keys(std::move(keys));
}

void AnimationCurve::set_keys(std::vector<Keyframe> keys) {
    m_keys.clear();
    for (auto& k : keys) AddKey(k);
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    if (t0 == t1) return AnimationCurve({Keyframe(t0, v0)});
    float slope = (v1 - v0) / (t1 - t0);
    return AnimationCurve({Keyframe(t0, v0, 0, slope), Keyframe(t1, v1, slope, 0)});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    if (t0 == t1) return AnimationCurve({Keyframe(t0, v0)});
    return AnimationCurve({Keyframe(t0, v0, 0, 0), Keyframe(t1, v1, 0, 0)});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float v) {
    return AnimationCurve({Keyframe(t0, v), Keyframe(t1, v)});
}

int AnimationCurve::AddKey(const Keyframe& key) {
    if (!Finite(key)) return -1;
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key.time,
                               [](const Keyframe& k, float t) { return k.time < t; });
    if (it != m_keys.end() && it->time == key.time) return -1;
    it = m_keys.insert(it, key);
    return static_cast<int>(it - m_keys.begin());
}

int AnimationCurve::MoveKey(int index, const Keyframe& key) {
    if (index < 0 || index >= length() || !Finite(key)) return -1;
    Keyframe old = m_keys[static_cast<std::size_t>(index)];
    m_keys.erase(m_keys.begin() + index);
    int at = AddKey(key);
    if (at < 0) AddKey(old);  // the new time is taken: keep the curve as it was
    return at;
}

bool AnimationCurve::RemoveKey(int index) {
    if (index < 0 || index >= length()) return false;
    m_keys.erase(m_keys.begin() + index);
    return true;
}

float AnimationCurve::Evaluate(float time) const {
    if (m_keys.empty() || std::isnan(time)) return m_keys.empty() ? 0.0f : m_keys.front().value;
    if (m_keys.size() == 1) return m_keys.front().value;
    const float start = m_keys.front().time, end = m_keys.back().time, span = end - start;
    auto wrap = [&](WrapMode mode, float t) {
        if (mode == WrapMode::Loop) return start + (t - start - span * std::floor((t - start) / span));
        if (mode == WrapMode::PingPong) {
            float p = std::fmod(std::fabs(t - start), 2 * span);
            return start + (p > span ? 2 * span - p : p);
        }
        return std::clamp(t, start, end);
    };
    if (time < start) time = wrap(preWrapMode, time);
    else if (time > end) time = wrap(postWrapMode, time);
    time = std::clamp(time, start, end);
    auto hi = std::upper_bound(m_keys.begin(), m_keys.end(), time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    if (hi == m_keys.end()) return m_keys.back().value;
    auto lo = hi - 1;
    const float dt = hi->time - lo->time;
    const float s = (time - lo->time) / dt;
    const float s2 = s * s, s3 = s2 * s;
    // Hermite basis; tangents are slopes per unit of time, hence the scale by dt.
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2,
                h11 = s3 - s2;
    return h00 * lo->value + h10 * dt * lo->outTangent + h01 * hi->value +
           h11 * dt * hi->inTangent;
}

}  // namespace engine

/*
 * Keeps keyframes sorted by time and turns neighbouring pairs into ready cubics, so that
 * evaluating is a lookup and a few multiplications. Key changes go through Insert, which refuses
 * bad keys, and end in Rebuild, because the segments are derived data that evaluation reads. The
 * header's inline path answers times inside the hinted segment; other times reach
 * EvaluateSearching, which wraps the time, finds the segment and stores it as the next hint.
 */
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

// Input may be unsorted. Keys that are not finite, or whose time is already taken, are dropped
// silently, so the first of two equal times wins.
void AnimationCurve::set_keys(std::vector<Keyframe> keys) {
    m_keys.clear();
    for (auto& k : keys) Insert(k);
    Rebuild();
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Equal times would divide by zero below; the curve becomes the single key v0.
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
    const int at = Insert(key);
    if (at >= 0) Rebuild();
    return at;
}

// Leaves m_segments stale: the caller must call Rebuild before the curve is evaluated.
int AnimationCurve::Insert(const Keyframe& key) {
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
    // Taken out first, so that the key's own time does not count as occupied when only its value
    // or tangents change.
    m_keys.erase(m_keys.begin() + index);
    int at = Insert(key);
    if (at < 0) Insert(old);  // the new time is taken: keep the curve as it was
    Rebuild();
    return at;
}

bool AnimationCurve::RemoveKey(int index) {
    if (index < 0 || index >= length()) return false;
    m_keys.erase(m_keys.begin() + index);
    Rebuild();
    return true;
}

// Needs at least two keys, since a zero span would divide by zero. With keys from 1 to 3, time 6
// loops to 1 + (5 - 2 * 2) = 2; time 4 ping-pongs to 1 + (4 - 3) = 2.
float AnimationCurve::Wrap(float time) const {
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
    // Rounding in the wrap arithmetic may land just outside the keys, where Find has no segment.
    return std::clamp(time, start, end);
}

void AnimationCurve::Rebuild() {
    m_segments.clear();
    if (m_keys.size() < 2) return;
    m_segments.reserve(m_keys.size() - 1);
    for (std::size_t i = 0; i + 1 < m_keys.size(); ++i) {
        const Keyframe& lo = m_keys[i];
        const Keyframe& hi = m_keys[i + 1];
        // Tangents are slopes per unit of time: scaled by the segment's span they are the
        // Hermite form's end derivatives in s = (t - t0) / dt.
        const double dt = static_cast<double>(hi.time) - lo.time;
        const double v0 = lo.value, v1 = hi.value, m0 = dt * lo.outTangent, m1 = dt * hi.inTangent;
        const double inv = 1.0 / dt;
        Segment g;
        g.t0 = lo.time;
        g.t1 = hi.time;
        g.inv = static_cast<float>(std::isfinite(inv) ? inv : 0.0);  // keys too close to tell apart: the first
        g.v0 = lo.value;
        g.c1 = static_cast<float>(m0);
        // At s = 1 the four coefficients sum to v1. Easing from 0 to 1 gives c2 = 3 and c3 = -2,
        // so s = 0.5 yields 0.75 - 0.25 = 0.5.
        g.c2 = static_cast<float>(-3 * v0 - 2 * m0 + 3 * v1 - m1);
        g.c3 = static_cast<float>(2 * v0 + m0 - 2 * v1 + m1);
        m_segments.push_back(g);
    }
}

// Expects time at or after the first key and before the last. With keys at 0, 1 and 3, time 2 has
// key 2 as the first later one, hence segment 1.
int AnimationCurve::Find(float time, int hint) const {
    const int n = static_cast<int>(m_segments.size());
    auto in = [&](int k) {
        const Segment& g = m_segments[static_cast<std::size_t>(k)];
        return time >= g.t0 && time < g.t1;
    };
    if (hint >= 0 && hint < n) {
        if (in(hint)) return hint;
        if (hint + 1 < n && in(hint + 1)) return hint + 1;
    }
    if (in(0)) return 0;  // a loop came round
    auto hi = std::upper_bound(m_keys.begin(), m_keys.end(), time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    return static_cast<int>(hi - m_keys.begin()) - 1;
}

float AnimationCurve::Evaluate(float time) const {
    // -1 is no valid segment, so the inline test fails and the search runs.
    int segment = -1;
    return EvaluateFrom(time, &segment);
}

float AnimationCurve::EvaluateSearching(float time, int* segment) const {
    if (m_keys.empty() || std::isnan(time)) return m_keys.empty() ? 0.0f : m_keys.front().value;
    if (m_keys.size() == 1) return m_keys.front().value;
    time = Wrap(time);
    // Segments exclude their end time, so the last key belongs to none and is answered here,
    // leaving the hint as it was.
    if (time >= m_keys.back().time) return m_keys.back().value;
    const int k = Find(time, *segment);
    *segment = k;
    const Segment& g = m_segments[static_cast<std::size_t>(k)];
    const float s = (time - g.t0) * g.inv;
    return g.v0 + s * (g.c1 + s * (g.c2 + s * g.c3));
}

}  // namespace engine

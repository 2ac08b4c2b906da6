/*
 * Animates values over time. TweenEngine::Update runs a tween's Step, which handles the delay and
 * the start, then MoveTo, which turns a position into loops and shows it through ApplyAt. A plain
 * running tweener is afterwards parked: its state is copied into flat records that Update advances
 * without Step. Code that reads progress or alters copied settings must therefore call Changed,
 * which brings the progress back. A Sequence takes its children away from the engine and drives
 * them with MoveTo itself.
 */
#include "engine/anim/Tween.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/Easing.h"
#include "engine/anim/AnimationCurve.h"
#include "engine/core/Debug.h"
#include "engine/core/ObjectTable.h"
#include "engine/core/Transform.h"
#include "engine/ui/UI.h"

namespace engine {

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

float Pow(float b, float e) {
    return std::pow(b, e);
}
// Penner's elastic: amplitude below 1 counts as 1; period 0 takes the usual default.
float Elastic(float t, float a, float p, int kind) {
    // The ends are returned exactly, because the formulas leave a small residue there: 2^-10,
    // about 0.001, is not 0.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    if (p <= 0) p = kind == 2 ? 0.45f : 0.3f;
    float s;
    // asin(1 / a) needs a of at least 1. At a = 1 it is pi / 2, so the general shift p / (2 * pi)
    // * asin(1 / a) comes to the p / 4 used here.
    if (a < 1) {
        a = 1;
        s = p / 4;
    } else {
        s = p / (2 * kPi) * std::asin(1 / a);
    }
    if (kind == 0) return -(a * Pow(2, 10 * (t - 1)) * std::sin((t - 1 - s) * 2 * kPi / p));
    if (kind == 1) return a * Pow(2, -10 * t) * std::sin((t - s) * 2 * kPi / p) + 1;
    float t2 = t * 2;
    if (t2 < 1) return -0.5f * (a * Pow(2, 10 * (t2 - 1)) * std::sin((t2 - 1 - s) * 2 * kPi / p));
    return a * Pow(2, -10 * (t2 - 1)) * std::sin((t2 - 1 - s) * 2 * kPi / p) * 0.5f + 1;
}
// Hamilton product: the result rotates by b first, then by a.
Quaternion Mul(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
}  // namespace

float Evaluate(Ease ease, float t, float s, float period) {
    // NaN has to go before the clamp, whose comparisons would let it through.
    if (std::isnan(t)) t = 0;
    t = std::clamp(t, 0.0f, 1.0f);
    using E = base::Easing;
    switch (ease) {
        // Back and Elastic take the tween's overshoot / amplitude and period.
        case Ease::InElastic: return Elastic(t, s, period, 0);
        case Ease::OutElastic: return Elastic(t, s, period, 1);
        case Ease::InOutElastic: return Elastic(t, s, period, 2);
        // Dips below 0 before rising: with s = 1.7 and t = 0.5 it gives 2.7 * 0.125 - 1.7 * 0.25 =
        // -0.0875. At t = 1 the terms leave exactly s + 1 - s = 1.
        case Ease::InBack: return (s + 1) * t * t * t - s * t * t;
        case Ease::OutBack: return 1 + (s + 1) * Pow(t - 1, 3) + s * Pow(t - 1, 2);
        case Ease::InOutBack: {
            float s2 = s * 1.525f;
            // The halves meet at 0.5: at t = 0.5 the second one gives (1 * (-(s2 + 1) + s2) + 2) /
            // 2 = 0.5.
            return t < 0.5f ? (Pow(2 * t, 2) * ((s2 + 1) * 2 * t - s2)) / 2
                            : (Pow(2 * t - 2, 2) * ((s2 + 1) * (t * 2 - 2) + s2) + 2) / 2;
        }
        // The rest are the standard curves.
        case Ease::Linear: return base::Ease(E::Linear, t);
        case Ease::InSine: return base::Ease(E::InSine, t);
        case Ease::OutSine: return base::Ease(E::OutSine, t);
        case Ease::InOutSine: return base::Ease(E::InOutSine, t);
        case Ease::InQuad: return base::Ease(E::InQuad, t);
        // A tween with no ease chosen plays as OutQuad, not as linear.
        case Ease::Unset:
        case Ease::OutQuad: return base::Ease(E::OutQuad, t);
        case Ease::InOutQuad: return base::Ease(E::InOutQuad, t);
        case Ease::InCubic: return base::Ease(E::InCubic, t);
        case Ease::OutCubic: return base::Ease(E::OutCubic, t);
        case Ease::InOutCubic: return base::Ease(E::InOutCubic, t);
        case Ease::InQuart: return base::Ease(E::InQuart, t);
        case Ease::OutQuart: return base::Ease(E::OutQuart, t);
        case Ease::InOutQuart: return base::Ease(E::InOutQuart, t);
        case Ease::InQuint: return base::Ease(E::InQuint, t);
        case Ease::OutQuint: return base::Ease(E::OutQuint, t);
        case Ease::InOutQuint: return base::Ease(E::InOutQuint, t);
        case Ease::InExpo: return base::Ease(E::InExpo, t);
        case Ease::OutExpo: return base::Ease(E::OutExpo, t);
        case Ease::InOutExpo: return base::Ease(E::InOutExpo, t);
        case Ease::InCirc: return base::Ease(E::InCirc, t);
        case Ease::OutCirc: return base::Ease(E::OutCirc, t);
        case Ease::InOutCirc: return base::Ease(E::InOutCirc, t);
        case Ease::InBounce: return base::Ease(E::InBounce, t);
        case Ease::OutBounce: return base::Ease(E::OutBounce, t);
        case Ease::InOutBounce: return base::Ease(E::InOutBounce, t);
    }
    // A value that matches no case runs linearly.
    return t;
}

// Takes degrees and applies z first, then x, then y. (0, 90, 0) gives y = w = sin(45 degrees),
// about 0.707. EulerFromQuaternion assumes this same order, so change the two together.
Quaternion QuaternionFromEuler(Vector3 e) {
    auto axis = [](float deg, int which) {
        float h = deg * kDeg / 2;
        Quaternion q{0, 0, 0, std::cos(h)};
        (which == 0 ? q.x : which == 1 ? q.y : q.z) = std::sin(h);
        return q;
    };
    return Mul(Mul(axis(e.y, 1), axis(e.x, 0)), axis(e.z, 2));
}

Vector3 EulerFromQuaternion(Quaternion q) {
    // Rounding can push the sine slightly past 1, where asin would return NaN.
    float sx = std::clamp(2 * (q.w * q.x - q.y * q.z), -1.0f, 1.0f);
    float x = std::asin(sx);
    float y = std::atan2(2 * (q.w * q.y + q.x * q.z), 1 - 2 * (q.x * q.x + q.y * q.y));
    float z = std::atan2(2 * (q.w * q.z + q.x * q.y), 1 - 2 * (q.x * q.x + q.z * q.z));
    auto deg = [](float r) {
        float d = r / kDeg;
        // Angles come back in 0..360, so -90 reads as 270.
        return d < 0 ? d + 360.0f : d;
    };
    return {deg(x), deg(y), deg(z)};
}

// ---- Tween ----

Tween& Tween::SetEase(Ease e, float overshootOrAmplitude, float period) {
    m_ease = e;
    m_overshoot = overshootOrAmplitude;
    m_period = period;
    m_customEase = nullptr;
    // m_hooked keeps a tween out of the batch, which calls neither custom eases nor update
    // callbacks. With the custom ease gone, just the update callback matters.
    m_hooked = static_cast<bool>(m_onUpdate);
    // The parked record still holds the old ease. Leaving the batch makes the next frame a full
    // step, after which the tween is parked again with the new one.
    Changed();
    return *this;
}
Tween& Tween::SetEase(const AnimationCurve& curve) {
    // The lambda holds its own curve object, so the caller's may go away while the tween runs.
    m_customEase = [curve](float t, float d, float, float) {
        const auto& k = curve.keys();
        // Without keys or a duration there is nothing to stretch, so the end value shows at once.
        if (k.empty() || d <= 0) return 1.0f;
        // The curve's time span is stretched over the tween's duration.
        float span = k.back().time - k.front().time;
        // With keys from time 2 to 6 and a tween of 1 second, t = 0.5 evaluates the curve at 2 + 4
        // * 0.5 = 4.
        return curve.Evaluate(k.front().time + span * t / d);
    };
    m_hooked = true;
    Changed();
    return *this;
}
Tween& Tween::SetEase(EaseFunction f) {
    m_customEase = std::move(f);
    // An empty function gives control back to m_ease, as EasedProgress tests m_customEase first.
    m_hooked = m_customEase || m_onUpdate;
    Changed();
    return *this;
}
Tween& Tween::SetDelay(float s) {
    Changed();
    m_delay = std::isfinite(s) ? std::max(0.0f, s) : 0.0f;
    return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
    // A negative count means endless and is stored as -1, the form the other methods test with `<
    // 0`. Zero counts as one loop.
    m_loops = loops < 0 ? -1 : std::max(1, loops);
    m_loopType = type;
    Changed();
    return *this;
}
Tween& Tween::SetUpdate(bool unscaledTime) {
    Changed();
    m_unscaled = unscaledTime;
    return *this;
}
// Does not call Changed, since the parked record has no copy of this flag. It matters once the
// tween is complete, and completing takes a full step.
Tween& Tween::SetAutoKill(bool autoKill) {
    m_autoKill = autoKill;
    return *this;
}
Tween& Tween::SetId(std::string id) {
    m_id = std::move(id);
    return *this;
}
Tween& Tween::SetTarget(ObjectId target) {
    // Update checks the target's life through the id in the parked record, so a new target has to
    // go through Changed.
    m_target = target;
    Changed();
    return *this;
}
// Needs no Changed: a parked tween has started already.
Tween& Tween::OnStart(TweenCallback cb) {
    m_onStart = std::move(cb);
    return *this;
}
Tween& Tween::OnUpdate(TweenCallback cb) {
    Changed();
    m_onUpdate = std::move(cb);
    m_hooked = m_customEase || m_onUpdate;
    return *this;
}
Tween& Tween::OnStepComplete(TweenCallback cb) {
    // The record notes whether this callback exists, because without one a loop may end inside the
    // batch.
    Changed();
    m_onStepComplete = std::move(cb);
    return *this;
}
Tween& Tween::OnComplete(TweenCallback cb) {
    // Completion goes through the full step, so a parked tween picks this callback up without
    // being unparked.
    m_onComplete = std::move(cb);
    return *this;
}
Tween& Tween::OnKill(TweenCallback cb) {
    m_onKill = std::move(cb);
    return *this;
}

void Tween::Fire(const TweenCallback& cb) {
    if (!cb) return;
    // An exception from one callback is logged here, so it does not stop the engine's update of
    // the other tweens.
    try {
        cb();
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

void Tween::FireKill() {
    // The flag is set before the call, so the callback runs at most once, even if it kills the
    // tween again itself.
    if (m_killFired) return;
    m_killFired = true;
    Fire(m_onKill);
}

bool Tween::TargetGone() const {
    // A tween without a target cannot lose it; it runs until it completes or is killed.
    return m_target != kNoObject && !Object::Find(m_target);
}

float Tween::Duration(bool includeLoops) const {
    float d = LoopDuration();
    if (!includeLoops) return d;
    // Endless tweens last forever on their own but count as one loop in a sequence, whose timeline
    // needs a finite length. MoveTo applies the same rule.
    if (m_loops < 0) return m_inSequence ? d : std::numeric_limits<float>::infinity();
    return d * static_cast<float>(m_loops);
}

float Tween::Elapsed(bool includeLoops) const {
    const_cast<Tween*>(this)->Changed();  // the progress comes back from the engine
    if (includeLoops || m_loop < 0) return m_position;
    // With loops of 2 seconds, position 5 in loop 2 gives 5 - 2 * 2 = 1 second into the loop.
    return m_position - static_cast<float>(m_loop) * LoopDuration();
}

float Tween::ElapsedPercentage(bool includeLoops) const {
    float d = Duration(includeLoops);
    // A zero or infinite length gives no usable fraction, so the answer is just done or not done.
    if (!(d > 0) || std::isinf(d)) return m_complete ? 1.0f : 0.0f;
    return std::clamp(Elapsed(includeLoops) / d, 0.0f, 1.0f);
}

// Takes seconds into the loop, not a fraction. A zero duration or a non-finite custom result
// counts as the end, and a custom ease that throws is replaced by linear progress for that call.
float Tween::EasedProgress(float t) const {
    float d = LoopDuration();
    if (d <= 0) return 1.0f;
    if (m_customEase) {
        try {
            float v = m_customEase(t, d, m_overshoot, m_period);
            return std::isfinite(v) ? v : 1.0f;
        } catch (const std::exception& e) {
            Debug::LogException(e);
            return t / d;
        }
    }
    return Evaluate(m_ease, t / d, m_overshoot, m_period);
}

// Returns false once the tween is dead, which tells Update to empty its slot. The target is tested
// first, so a tween whose object went away does not write to it or run its start callback.
bool Tween::Step(float dt) {
    if (m_killed) return false;
    if (TargetGone()) {
        m_killed = true;
        FireKill();
        return false;
    }
    if (m_complete) {
        // Without auto-kill a finished tween stays in the engine, so Restart, Rewind or Goto can
        // still use it.
        if (!m_autoKill) return true;
        m_killed = true;
        FireKill();
        return false;
    }
    if (!m_playing) return true;
    dt *= timeScale;
    // Time that is negative or not finite counts as none; the frame still runs and shows the
    // current position.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    if (m_delayElapsed < m_delay) {
        m_delayElapsed += dt;
        if (m_delayElapsed < m_delay) return true;
        // The time left over from the delay goes to the movement. With a delay of 0.5, 0.45
        // already waited and dt = 0.1, the tween moves by 0.05.
        dt = m_delayElapsed - m_delay;
        m_delayElapsed = m_delay;
    }
    // Startup waits until the delay is over, so the start value is what the target holds then, not
    // when the tween was made. The flag goes up first, so a Goto or Complete made in the start
    // callback does not start the tween twice.
    if (!m_started) {
        m_started = true;
        Startup();
        Fire(m_onStart);
        if (m_killed) return false;
    }
    MoveTo(m_position + dt);
    // The completion callback may have killed the tween already, hence the last test.
    if (m_complete && m_autoKill && !m_killed) {
        m_killed = true;
        FireKill();
    }
    return !m_killed;
}

// `pos` counts seconds across all loops, without the delay. Ends of passed loops are shown before
// the new position, and callbacks can kill the tween on the way.
void Tween::MoveTo(float pos) {
    const float d = LoopDuration();
    const int loops = (m_inSequence && m_loops < 0) ? 1 : m_loops;
    // An endless tween has no end to jump to, so it stays where it is.
    if (!std::isfinite(pos) && loops < 0) pos = m_position;
    pos = std::max(pos, 0.0f);
    auto mirrored = [&](float local, int loop) {
        // Odd yoyo loops run backwards: with d = 2, half a second into loop 1 shows time 1.5.
        return (m_loopType == LoopType::Yoyo && loop % 2 == 1) ? d - local : local;
    };
    if (d <= 0) {
        // Nothing to interpolate: show the end and finish (endless loops included).
        ApplyAt(mirrored(0, 0), m_loop == 0 ? m_loopT : -1, 0);
        m_loop = 0;
        m_loopT = 0;
        m_position = 0;
        Fire(m_onUpdate);
        if (!m_complete) {
            m_complete = true;
            // An endless tween of zero length has to end somewhere too, and reports one loop.
            m_completedLoops = std::max(loops, 1);
            Fire(m_onStepComplete);
            Fire(m_onComplete);
        }
        return;
    }
    const float total = loops < 0 ? std::numeric_limits<float>::infinity()
                                  : d * static_cast<float>(loops);
    const bool finish = pos >= total;
    if (finish) pos = total;
    // Loops count from 0. With d = 2 and 3 loops, position 5 is in loop 2. Position 6 finishes: it
    // stays in loop 2 and shows its end, not the start of a loop 3.
    int target = finish ? loops - 1 : static_cast<int>(std::floor(pos / d));
    // A position just under the total can round up to `loops` in the division.
    if (loops >= 0) target = std::min(target, loops - 1);
    if (m_loop > target) {  // moved back (rewind, goto)
        m_loop = target;
        // -1 marks a loop that has shown nothing yet. Sequence::ApplyAt relies on it to fire a
        // callback placed at time 0.
        m_loopT = -1;
        m_complete = false;
        m_completedLoops = target;
    }
    while (m_loop < target) {
        if (m_loop >= 0) {
            // Finish the loop under way so that its end (and its callbacks) is shown.
            float end = mirrored(d, m_loop);
            ApplyAt(end, m_loopT, m_loop);
            m_completedLoops = m_loop + 1;
            Fire(m_onStepComplete);
            // The step callback may have killed the tween; going on would write to the target
            // after its kill callback.
            if (m_killed) return;
        }
        // Many loops in one step (a tiny duration): skip the ones in between.
        if (target - m_loop > 2) {
            // Going from loop 0 to loop 10 shows the end of loop 0, sets 9 here and enters 10
            // below, so a huge step costs no more than a small one.
            m_loop = target - 1;
            m_completedLoops = target;
        }
        ++m_loop;
        m_loopT = -1;
    }
    const float local = finish ? d : pos - static_cast<float>(target) * d;
    float t = mirrored(local, m_loop);
    float from = m_loopT;
    // A fresh backward loop begins beyond its end, so that a sequence callback placed exactly at d
    // counts as crossed.
    if (from < 0 && m_loopType == LoopType::Yoyo && m_loop % 2 == 1) from = d + 1;
    ApplyAt(t, from, m_loop);
    m_loopT = t;
    m_position = pos;
    Fire(m_onUpdate);
    // Moving again to the end of a completed tween updates it but does not repeat the completion
    // callbacks.
    if (finish && !m_complete) {
        m_complete = true;
        m_completedLoops = loops;
        // The last loop's step callback fires here, as the loop above handles just the loops
        // before it.
        Fire(m_onStepComplete);
        Fire(m_onComplete);
    }
}

void Tween::Kill(bool complete) {
    Changed();
    if (m_killed) return;
    // Completion callbacks run before the kill callback. The engine's slot is not emptied here; a
    // later Step returns false and Update drops the tween.
    if (complete) Complete();
    m_killed = true;
    FireKill();
}

void Tween::Complete() {
    Changed();
    if (m_killed || m_complete) return;
    // Completing before the start skips the delay but still reads the start value, which relative
    // and From tweens need to know their end.
    if (!m_started) {
        m_started = true;
        m_delayElapsed = m_delay;
        Startup();
        Fire(m_onStart);
    }
    // An endless tween ends with the loop under way: in loop 4 the count becomes 5, and the
    // infinite position below then lands on that loop's end.
    if (m_loops < 0 && !m_inSequence) m_loops = std::max(m_loop, 0) + 1;
    Changed();
    MoveTo(std::numeric_limits<float>::infinity());
}

void Tween::Pause() {
    Changed();
    m_playing = false;
}
void Tween::Play() {
    Changed();
    m_playing = true;
}
void Tween::TogglePause() {
    Changed();
    m_playing = !m_playing;
}

void Tween::Goto(float position, bool andPlay) {
    Changed();
    if (m_killed) return;
    if (!m_started) {
        m_started = true;
        m_delayElapsed = m_delay;
        Startup();
        Fire(m_onStart);
    }
    if (!std::isfinite(position)) position = 0;
    // Moving to before the end reopens a completed tween, so its completion callbacks can fire
    // again.
    if (position < Duration(true)) m_complete = false;
    MoveTo(position);
    // Set last, so it overrides a pause or play made by a callback during the move.
    m_playing = andPlay;
}

// Keeps the start value from the first run, because m_started stays set and Startup is not called
// again.
void Tween::Restart(bool includeDelay) {
    Changed();
    if (m_killed) return;
    m_delayElapsed = includeDelay ? 0 : m_delay;
    m_complete = false;
    // A tween that has not started has shown nothing, so there is nothing to put back.
    if (m_started) MoveTo(0);
    m_position = 0;
    m_playing = true;
}

// Like Restart, but the tween stays paused and its delay has to pass again.
void Tween::Rewind() {
    Changed();
    if (m_killed) return;
    m_delayElapsed = 0;
    m_complete = false;
    if (m_started) MoveTo(0);
    m_position = 0;
    m_playing = false;
}

// ---- Tweener ----

Tweener::Tweener(ObjectId target, int parts, Getter get, Setter set, Parts end, float duration)
    : m_parts(std::clamp(parts, 1, 4)), m_get(std::move(get)), m_set(std::move(set)), m_end(end),
      m_duration(std::isfinite(duration) ? std::max(0.0f, duration) : 0.0f) {
    SetTarget(target);
}

Tweener& Tweener::SetRelative(bool relative) {
    // Read in Startup, so it has an effect before the start alone. The same holds for From.
    m_relative = relative;
    Changed();
    return *this;
}
Tweener& Tweener::SetSnapping(bool snap) {
    m_snap = snap;
    Changed();
    return *this;
}
Tweener& Tweener::From() {
    m_from = true;
    Changed();
    return *this;
}
Tweener& Tweener::ChangeStartValue(Parts start) {
    m_start = start;
    // Tells Startup to keep this start value in place of the one it reads from the getter.
    m_fixedStart = true;
    Changed();
    return *this;
}
Tweener& Tweener::ChangeEndValue(Parts end) {
    m_end = end;
    Changed();
    return *this;
}

// Settles both ends in a fixed order: start value, relative offset, then the swap for From. With a
// current value of 10 and a relative end of 5, the end becomes 15, and From then runs from 15 to
// 10. A getter that throws counts as zeros.
void Tweener::Startup() {
    Parts now{};
    try {
        if (m_get) now = m_get();
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
    if (!m_fixedStart) m_start = now;
    if (m_relative)
        for (int i = 0; i < m_parts; ++i) m_end[static_cast<std::size_t>(i)] += m_start[static_cast<std::size_t>(i)];
    if (m_from) std::swap(m_start, m_end);
    Changed();
}

void Tweener::SetDirectFields(ObjectId owner, const std::array<float*, 4>& fields,
                              bool clamp01, bool marksLayout) {
    // The pointers reach into the owner's memory, so its id is kept with them: ApplyAt looks the
    // owner up before a write, and Park demands that it is also the target.
    m_fieldsOwner = owner;
    m_marksLayout = marksLayout;
    m_fields = fields;
    m_clamp01 = clamp01;
    m_value = nullptr;
    m_direct = fields[0] != nullptr;
    Changed();
}

void Tweener::SetDirectValue(std::function<void(float)> set) {
    // Write tries the fields first, so they are cleared for the setter to be used. An empty
    // function turns the direct route off again.
    m_fields = {};
    m_value = std::move(set);
    m_direct = static_cast<bool>(m_value);
    Changed();
}

// `p` may lie outside 0..1, through overshooting eases or incremental loops: from 10 to 20, p =
// 1.1 writes 21. TweenEngine::Lerp and SteadyFields repeat this arithmetic for parked tweens and
// must stay in step with it.
void Tweener::Write(double p, bool fieldsAlive) {
    if (m_fields[0]) {
        if (!fieldsAlive) return;  // the fields went with their object
        for (std::size_t i = 0; i < static_cast<std::size_t>(m_parts); ++i) {
            double x = m_start[i] + (m_end[i] - m_start[i]) * p;
            float f = static_cast<float>(m_snap ? std::round(x) : x);
            *m_fields[i] = m_clamp01 ? std::clamp(f, 0.0f, 1.0f) : f;
        }
        if (m_marksLayout)
            if (Object* o = Object::Find(m_fieldsOwner)) static_cast<Transform*>(o)->MarkLayoutDirty();
        return;
    }
    Parts v{};
    for (std::size_t i = 0; i < static_cast<std::size_t>(m_parts); ++i) {
        double x = m_start[i] + (m_end[i] - m_start[i]) * p;
        v[i] = m_snap ? std::round(x) : x;
    }
    try {
        if (m_value)
            m_value(static_cast<float>(v[0]));
        else if (m_set)
            m_set(v);
    } catch (const std::exception& e) {
        Debug::LogException(e);
        // A setter that throws ends its tween, which would otherwise log the same error on the
        // following frames.
        Kill();
    }
}

void Tweener::ApplyAt(float t, float, int loop) {
    double p = EasedProgress(t);
    // Incremental loops go on from where the last one ended: from 0 to 10, halfway through loop 2
    // gives p = 2.5 and the value 25.
    if (m_loopType == LoopType::Incremental) p += loop;
    Write(p, m_fields[0] && Object::Find(m_fieldsOwner));
}

// ---- Sequence ----

bool Sequence::Adopt(const std::shared_ptr<Tween>& t) {
    if (!t || t.get() == this || t->IsInSequence() || !t->IsActive()) {
        Debug::LogWarning("Sequence: a tween that is killed, nested already or the sequence "
                          "itself cannot join it");
        return false;
    }
    // Ownership passes from the engine to the sequence. A child left in the engine would be
    // advanced by both.
    if (auto* e = EngineContext::Current().Find<TweenEngine>()) e->Release(t.get());
    t->MarkInSequence();
    return true;
}

Sequence& Sequence::Insert(float at, const std::shared_ptr<Tween>& t) {
    if (!std::isfinite(at) || !Adopt(t)) return *this;
    at = std::max(0.0f, at);
    // The child's delay becomes part of its place on the timeline. At 1 with a delay of 0.5 and a
    // length of 2, the item sits at 1.5 and the sequence lasts at least 3.5.
    float start = at + t->Delay();
    Item item{start, t, {}};
    // upper_bound puts an item after those with the same time, so ties run in the order they were
    // added.
    auto pos = std::upper_bound(m_items.begin(), m_items.end(), start,
                                [](float a, const Item& i) { return a < i.at; });
    m_items.insert(pos, std::move(item));
    m_duration = std::max(m_duration, start + t->Duration(true));
    // Join uses the time before the delay, so a joined tween does not inherit its neighbour's
    // delay.
    m_lastStart = at;
    return *this;
}

Sequence& Sequence::Append(const std::shared_ptr<Tween>& t) {
    return Insert(m_duration, t);
}

Sequence& Sequence::Join(const std::shared_ptr<Tween>& t) {
    float at = m_lastStart;
    Insert(at, t);
    // Several joins in a row start at the same time.
    m_lastStart = at;
    return *this;
}

Sequence& Sequence::PrependInterval(float s) {
    if (!std::isfinite(s) || s <= 0) return *this;
    // Shifting all items by the same amount keeps them sorted, which the searches in Insert and
    // InsertCallback need.
    for (auto& i : m_items) i.at += s;
    m_duration += s;
    m_lastStart += s;
    return *this;
}

Sequence& Sequence::Prepend(const std::shared_ptr<Tween>& t) {
    if (!t || t->IsInSequence()) return *this;
    float d = t->Delay() + t->Duration(true);
    PrependInterval(d);
    // Insert would move the join point to 0; a later Join should still go with the tween it would
    // have joined before, at its shifted time.
    float keep = m_lastStart;
    Insert(0, t);
    m_lastStart = keep;
    return *this;
}

Sequence& Sequence::AppendInterval(float s) {
    // A pause needs no item: a longer timeline alone makes the next Append start later.
    if (std::isfinite(s) && s > 0) m_duration += s;
    return *this;
}

// Leaves m_lastStart alone, so a Join after a callback still starts with the last tween.
Sequence& Sequence::InsertCallback(float at, TweenCallback cb) {
    if (!std::isfinite(at)) return *this;
    at = std::max(0.0f, at);
    auto pos = std::upper_bound(m_items.begin(), m_items.end(), at,
                                [](float a, const Item& i) { return a < i.at; });
    m_items.insert(pos, Item{at, nullptr, std::move(cb)});
    m_duration = std::max(m_duration, at);
    return *this;
}

Sequence& Sequence::AppendCallback(TweenCallback cb) {
    return InsertCallback(m_duration, std::move(cb));
}

Sequence& Sequence::PrependCallback(TweenCallback cb) {
    // Goes before other items at time 0 and shifts nothing, as a callback takes no time.
    m_items.insert(m_items.begin(), Item{0, nullptr, std::move(cb)});
    return *this;
}

void Sequence::ApplyAt(float t, float fromT, int) {
    // The sequence's own easing maps its timeline (linear unless set).
    const float d = m_duration;
    auto map = [&](float x) { return d > 0 ? EasedProgress(x) * d : x; };
    const float now = map(t);
    // The two values outside the timeline stand for a loop just entered, forwards (-1) or
    // backwards (d + 1), and make callbacks at the very edges count as crossed.
    const float before = fromT < 0 ? -1.0f : fromT > d ? d + 1 : map(fromT);
    const bool forward = now >= before;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        Item& it = m_items[i];
        if (!it.tween) {
            // The starting side is left out and the arriving side included. Going from 0.9 to 1.0
            // fires a callback at 1.0, and the next step from 1.0 to 1.1 does not repeat it.
            bool crossed = forward ? (before < it.at && it.at <= now)
                                   : (now <= it.at && it.at < before);
            if (crossed && it.callback) {
                TweenCallback cb = it.callback;  // may edit the sequence
                try {
                    cb();
                } catch (const std::exception& e) {
                    Debug::LogException(e);
                }
            }
            continue;
        }
        // Holding the child keeps it alive while its callbacks run, even if they change the
        // sequence.
        std::shared_ptr<Tween> child = it.tween;
        if (!child->IsActive()) continue;
        if (child->TargetGone()) {
            child->Kill();
            continue;
        }
        const float full = child->Duration(true);
        // Before its start a child rests at 0 and after its end at its full length, so a large
        // step still brings it to its end.
        const float local = std::clamp(now - it.at, 0.0f, full);
        if (!child->m_started) {
            if (now < it.at) continue;  // not reached yet
            child->m_started = true;
            // The delay is already in the item's time, so it counts as waited.
            child->m_delayElapsed = child->m_delay;
            child->Startup();
            child->Fire(child->m_onStart);
        } else if (child->m_loop >= 0 && child->m_position == local) {
            continue;
        }
        if (local < full) child->m_complete = false;
        // Goes round Step, so the child's own pause, time scale and auto-kill play no part.
        // Finished children stay and can be shown again when the sequence loops or rewinds.
        child->MoveTo(local);
    }
}

// ---- TweenEngine ----

void Tween::Changed() {
    // Does nothing for a tween that is not parked, so callers need not check.
    if (m_parkedIn) m_parkedIn->Unpark(m_slot);
}

TweenTimeScale& TweenTimeScale::operator=(float v) {
    // The record holds a copy of the scale, so even a plain assignment has to take the tween out
    // of the batch.
    m_owner->Changed();
    m_value = v;
    return *this;
}

// Called after a full step that kept the tween. If a condition fails, the next frame is a full
// step again. Fields must belong to the target, because the batch checks the life of the target
// alone.
void TweenEngine::Park(std::size_t i, Tweener& t) {
    // Only a tween whose next frames cannot fire anything or read through a hook.
    if (!t.m_direct || !t.m_started || !t.m_playing || t.m_complete || t.m_killed ||
        t.m_hooked || t.m_inSequence || t.m_loop < 0 || t.m_loopT < 0 ||
        t.m_delayElapsed < t.m_delay || !(t.m_duration > 0) ||
        (t.m_fields[0] && t.m_fieldsOwner != t.m_target))
        return;
    const float d = t.m_duration;
    const int loops = t.m_loops;
    // The record points at the tween's setter and at the object's fields, while the ends and
    // settings are copies. That is why changing a setting needs Changed.
    Steady& s = m_steady[i];
    s.fields = t.m_fields[0] != nullptr;
    if (s.fields)
        s.field = t.m_fields[0];
    else
        s.value = &t.m_value;
    s.target = t.m_target;
    s.position = t.m_position;
    s.timeScale = t.timeScale;
    s.duration = d;
    s.loop = t.m_loop;
    s.loops = loops;
    SetLoopSpan(s);
    // The first part sits in the main record and the others in Extra, so a tween of one part reads
    // a single record per frame.
    s.start = static_cast<float>(t.m_start[0]);
    s.end = static_cast<float>(t.m_end[0]);
    s.overshoot = t.m_overshoot;
    s.period = t.m_period;
    s.ease = static_cast<std::uint8_t>(t.m_ease);
    s.parts = static_cast<std::uint8_t>(t.m_parts);
    s.unscaled = t.m_unscaled;
    s.snap = t.m_snap;
    s.clamp01 = t.m_clamp01;
    s.marksLayout = t.m_marksLayout;
    s.yoyo = t.m_loopType == LoopType::Yoyo;
    s.incremental = t.m_loopType == LoopType::Incremental;
    s.quietLoops = !t.m_onStepComplete;
    Extra& x = m_extra[i];
    for (std::size_t k = 1; k < 4; ++k) {
        x.fields[k - 1] = t.m_fields[k];
        x.start[k - 1] = static_cast<float>(t.m_start[k]);
        x.end[k - 1] = static_cast<float>(t.m_end[k]);
    }
    s.parked = true;
    t.m_parkedIn = this;
    t.m_slot = i;
}

void TweenEngine::SetLoopSpan(Steady& s) {
    // The loop's end, or the tween's when this is its last loop (reaching that is the full
    // step's: it completes the tween).
    const float d = s.duration;
    // With a duration of 2 and 3 loops, loop 0 ends at 2 and loop 2 at 6. The last end is computed
    // exactly as MoveTo computes its total, so both agree on when the tween finishes.
    s.loopEnd = s.loops >= 0 && s.loop >= s.loops - 1 ? d * static_cast<float>(s.loops)
                                                       : static_cast<float>(s.loop + 1) * d;
}

// The same local time and yoyo mirroring as in MoveTo, so moving in or out of the batch does not
// make the value jump.
float TweenEngine::LoopTime(const Steady& s) {
    const float local = s.position - static_cast<float>(s.loop) * s.duration;
    return s.yoyo && s.loop % 2 == 1 ? s.duration - local : local;
}

void TweenEngine::Unpark(std::size_t i) {
    Steady& s = m_steady[i];
    if (!s.parked) return;
    // Copies back progress alone, since the tween kept its own settings while parked.
    s.parked = false;
    Tween* t = m_tweens[i].get();
    if (!t) return;
    t->m_parkedIn = nullptr;
    t->m_position = s.position;
    t->m_loopT = LoopTime(s);
    if (t->m_loop != s.loop) {  // loops ended quietly in the batch
        t->m_loop = s.loop;
        t->m_completedLoops = s.loop;
    }
}

// The typed frame of a steady tween, as Tweener::ApplyAt and Write show it.
inline double TweenEngine::Progress(const Steady& s) {
    // No custom ease to consider, as hooked tweens stay out of the batch, and the duration is
    // above 0 because Park demands it.
    double p = Evaluate(static_cast<Ease>(s.ease), LoopTime(s) / s.duration, s.overshoot,
                        s.period);
    return s.incremental ? p + s.loop : p;
}

inline float TweenEngine::Lerp(const Steady& s, float from, float to, double p) {
    double v = from + (static_cast<double>(to) - from) * p;
    return static_cast<float>(s.snap ? std::round(v) : v);
}

inline void TweenEngine::SteadyFields(std::size_t i, const Steady& s) {
    // The progress is computed once and shared by all parts.
    const double p = Progress(s);
    auto put = [&](float* f, float v) { *f = s.clamp01 ? std::clamp(v, 0.0f, 1.0f) : v; };
    put(s.field, Lerp(s, s.start, s.end, p));
    if (s.parts > 1) {
        const Extra& x = m_extra[i];
        for (std::size_t k = 1; k < s.parts; ++k)
            put(x.fields[k - 1], Lerp(s, x.start[k - 1], x.end[k - 1], p));
    }
}

// Returns false when the setter threw. Its tween is then killed and unparked, so the caller must
// leave the record alone.
bool TweenEngine::SteadyValue(std::size_t i, const Steady& s) {
    try {
        (*s.value)(Lerp(s, s.start, s.end, Progress(s)));
        return true;
    } catch (const std::exception& e) {
        Debug::LogException(e);
        if (Tween* t = m_tweens[i].get()) t->Kill();  // leaves the batch
        return false;
    }
}

void TweenEngine::Update(float deltaTime, float unscaledDeltaTime) {
    // Tells Shutdown that the arrays are in use and must not be cleared.
    m_updating = true;
    // Tweens added by callbacks join the end and step from the next frame.
    const std::size_t n = m_tweens.size();
    const ObjectTable& objects = EngineContext::Current().objects();
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < n; ++i) {
        // The targets are spread over the heap: ask for the fields a few tweens ahead.
        if (i + kAhead < n && m_steady[i + kAhead].fields)
            __builtin_prefetch(m_steady[i + kAhead].field, 1);
        if (m_steady[i].parked) {
            Steady& s = m_steady[i];
            const float dt = (s.unscaled ? unscaledDeltaTime : deltaTime) * s.timeScale;
            const float pos = s.position + dt;
            Object* target = s.target == kNoObject ? nullptr : objects.Find(s.target);
            // `dt >= 0` is false for NaN as well as for negative time.
            bool steady = (s.target == kNoObject || target) && dt >= 0;
            if (steady && pos >= s.loopEnd) {
                // Into the next loop when ending this one calls nothing and is not the last
                // (one loop per frame; more is the full step's).
                const int next = s.loop + 1;
                const float nextEnd = s.loops >= 0 && next >= s.loops - 1
                                          ? s.duration * static_cast<float>(s.loops)
                                          : static_cast<float>(next + 1) * s.duration;
                // With a duration of 1 and position 0.95, a step of 0.1 reaches 1.05, which is
                // below 2, and stays in the batch. A step of 1.2 reaches 2.15, passes two ends and
                // goes to the full step.
                steady = s.quietLoops && (s.loops < 0 || next < s.loops) && pos < nextEnd;
                if (steady) {
                    // Fields get their new value later in this same frame, so the loop's end would
                    // not be seen; a setter is called with both values.
                    if (!s.fields) {
                        // The full step shows the loop's end before the new loop's start.
                        s.position = s.loopEnd;
                        if (!SteadyValue(i, s)) continue;
                    }
                    s.loop = next;
                    SetLoopSpan(s);
                }
            }
            if (steady) {
                s.position = pos;
                if (s.fields) {
                    SteadyFields(i, s);
                    // A transform's field: its box and layout are stale.
                    if (s.marksLayout) static_cast<Transform*>(target)->MarkLayoutDirty();
                } else
                    SteadyValue(i, s);
                continue;
            }
            Unpark(i);  // a loop ends, the target went, time is odd: the full step decides
        }
        Tween* t = m_tweens[i].get();
        // An empty slot, left by a dead tween or one that joined a sequence.
        if (!t) continue;
        if (t->Step(t->m_unscaled ? unscaledDeltaTime : deltaTime)) {
            // Callbacks in Step may have released this tween into a sequence, so the slot is
            // compared before the tween is used again.
            if (i < m_tweens.size() && m_tweens[i].get() == t && t->m_direct)
                Park(i, *static_cast<Tweener*>(t));
        } else if (i < m_tweens.size() && m_tweens[i].get() == t) {
            // The slot is emptied, not erased: erasing would shift later tweens under this loop
            // and make their m_slot wrong.
            m_tweens[i].reset();
            ++m_holes;
        }
    }
    m_updating = false;
    Compact();
}

void TweenEngine::Compact() {
    // Dropping holes moves the tweens after them; only worth it once there are many.
    if (m_holes == 0 || (m_holes * 4 < m_tweens.size() && m_tweens.size() > 64)) return;
    // Survivors move down in order, so tweens keep their update order.
    std::size_t w = 0;
    for (std::size_t r = 0; r < m_tweens.size(); ++r) {
        if (!m_tweens[r]) continue;
        if (w != r) {
            m_tweens[w] = std::move(m_tweens[r]);
            m_steady[w] = m_steady[r];
            m_extra[w] = m_extra[r];
            // A parked tween finds its record through m_slot. A stale one would make Changed
            // unpark a neighbour.
            if (m_steady[w].parked) m_tweens[w]->m_slot = w;
        }
        ++w;
    }
    m_tweens.resize(w);
    m_steady.resize(w);
    m_extra.resize(w);
    m_holes = 0;
}

// Unparking clears m_parkedIn, through which a surviving tween would otherwise call into the
// destroyed engine.
TweenEngine::~TweenEngine() {
    // Scripts may keep tweens longer than their engine.
    for (std::size_t i = 0; i < m_tweens.size(); ++i) Unpark(i);
}

void TweenEngine::Shutdown() {
    // Between updates the tweens are dropped without kill callbacks. During one they are killed
    // instead, callbacks included, and their slots are emptied as Update comes to them.
    if (!m_updating) {
        for (std::size_t i = 0; i < m_tweens.size(); ++i) Unpark(i);
        m_tweens.clear();
        m_steady.clear();
        m_extra.clear();
        m_holes = 0;
        return;
    }
    for (auto& t : m_tweens)
        if (t) t->Kill();
}

// Gives up the engine's share without killing the tween; Adopt's caller still holds it.
void TweenEngine::Release(const Tween* t) {
    for (std::size_t i = 0; i < m_tweens.size(); ++i)
        if (m_tweens[i].get() == t) {
            // Mid-update the slot may be the one being stepped: the sequence holds it now.
            Unpark(i);
            m_tweens[i].reset();
            ++m_holes;
            return;
        }
}

template <class F>
int TweenEngine::ForTarget(ObjectId target, F&& f) {
    // Walks by index and holds a copy of the pointer, because `f` can run callbacks that add or
    // release tweens. kNoObject matches any target. Children of a sequence are not in this list,
    // so they are reached through their sequence.
    int n = 0;
    for (std::size_t i = 0; i < m_tweens.size(); ++i) {
        std::shared_ptr<Tween> t = m_tweens[i];
        if (t && t->IsActive() && (target == kNoObject || t->target() == target)) {
            f(*t);
            ++n;
        }
    }
    return n;
}

int TweenEngine::Kill(ObjectId target, bool complete) {
    // ForTarget would take kNoObject as all tweens, which is left to KillAll.
    if (target == kNoObject) return 0;
    return ForTarget(target, [&](Tween& t) { t.Kill(complete); });
}

int TweenEngine::Kill(const std::string& id, bool complete) {
    int n = 0;
    for (std::size_t i = 0; i < m_tweens.size(); ++i) {
        std::shared_ptr<Tween> t = m_tweens[i];
        if (t && t->IsActive() && t->id() == id) {
            t->Kill(complete);
            ++n;
        }
    }
    return n;
}

int TweenEngine::KillAll(bool complete) {
    return ForTarget(kNoObject, [&](Tween& t) { t.Kill(complete); });
}
int TweenEngine::Complete(ObjectId target) {
    // Unlike Kill, this passes kNoObject on, which then means all active tweens; Pause and Play do
    // the same.
    return ForTarget(target, [](Tween& t) { t.Complete(); });
}
int TweenEngine::Pause(ObjectId target) {
    return ForTarget(target, [](Tween& t) { t.Pause(); });
}
int TweenEngine::Play(ObjectId target) {
    return ForTarget(target, [](Tween& t) { t.Play(); });
}
int TweenEngine::PauseAll() {
    return ForTarget(kNoObject, [](Tween& t) { t.Pause(); });
}
int TweenEngine::PlayAll() {
    return ForTarget(kNoObject, [](Tween& t) { t.Play(); });
}

std::size_t TweenEngine::TotalPlaying() const {
    return static_cast<std::size_t>(std::count_if(
        m_tweens.begin(), m_tweens.end(), [](auto& t) { return t && t->IsPlaying(); }));
}
std::size_t TweenEngine::TotalActive() const {
    return static_cast<std::size_t>(std::count_if(
        m_tweens.begin(), m_tweens.end(), [](auto& t) { return t && t->IsActive(); }));
}

// ---- factories ----

TweenEngine& Tweens::engine() {
    return EngineContext::Current().Get<TweenEngine>();
}

namespace {
using Parts = Tweener::Parts;

Tweener& Make(ObjectId target, int parts, Tweener::Getter get, Tweener::Setter set, Parts end,
              float duration) {
    return Tweens::engine().Add(std::make_shared<Tweener>(target, parts, std::move(get),
                                                          std::move(set), end, duration));
}
Parts P(Vector3 v) {
    return {v.x, v.y, v.z, 0};
}
Vector3 V3(const Parts& p) {
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}
ObjectId Id(const Object* o) {
    return o ? o->GetInstanceID() : kNoObject;
}
// A tween of one part of a component reached through a weak reference.
template <class T, class G, class S>
Tweener& Field(T* obj, int parts, G get, S set, Parts end, float duration) {
    // The lambdas hold this reference, not the pointer, so after the component is gone reads give
    // zeros and writes do nothing.
    Ref<T> ref(obj);
    auto& tw = Make(Id(obj), parts,
                    [ref, get]() -> Parts {
                        T* o = ref.get();
                        return o ? get(*o) : Parts{};
                    },
                    [ref, set](const Parts& p) {
                        if (T* o = ref.get()) set(*o, p);
                    },
                    end, duration);
    // A null target never runs: it is killed right away.
    if (!obj) tw.Kill();
    // Even a killed tween is returned, so callers can chain setters without testing for null.
    return tw;
}
Vector3 Parent(const Transform& t) {
    // World and local positions differ here by the parent's position alone: a parent at x = 10 and
    // a world goal of 25 give a local x of 15.
    return t.parent() ? t.parent()->position() : Vector3{};
}
float F(const Parts& p, std::size_t i = 0) {
    return static_cast<float>(p[i]);
}

// A tween of fields of a component, written straight into them while it runs.
using Fields = std::array<float*, 4>;
template <class T, class A>
Tweener& Direct(T* obj, int parts, A fields, Parts end, float duration, bool clamp01 = false) {
    auto read = [fields, parts](T& o) {
        Fields f = fields(o);
        Parts p{};
        for (std::size_t i = 0; i < static_cast<std::size_t>(parts); ++i) p[i] = *f[i];
        return p;
    };
    auto write = [fields, parts, clamp01](T& o, const Parts& p) {
        Fields f = fields(o);
        for (std::size_t i = 0; i < static_cast<std::size_t>(parts); ++i)
            *f[i] = clamp01 ? std::clamp(F(p, i), 0.0f, 1.0f) : F(p, i);
        // Decided at compile time, since components that are not transforms need not have this
        // method.
        if constexpr (std::is_base_of_v<Transform, T>) o.MarkLayoutDirty();
    };
    auto& tw = Field(obj, parts, read, write, end, duration);
    // Startup still reads through `read`, but from here on Write uses the raw pointers and leaves
    // `write` aside.
    if (obj)
        tw.SetDirectFields(obj->GetInstanceID(), fields(*obj), clamp01,
                           std::is_base_of_v<Transform, T>);
    return tw;
}
Fields Xyz(Vector3& v) {
    return {&v.x, &v.y, &v.z, nullptr};
}
Fields Xy(Vector2& v) {
    return {&v.x, &v.y, nullptr, nullptr};
}
Fields One(float& f) {
    return {&f, nullptr, nullptr, nullptr};
}
}  // namespace

Tweener& Tweens::To(ObjectId target, float from, float to, float duration,
                    std::function<void(float)> set) {
    auto& tw = Make(target, 1, nullptr, [set](const Parts& p) { set(F(p)); }, {to}, duration);
    // With a fixed start the missing getter does not matter.
    tw.ChangeStartValue({from});
    // Moved just now, after the lambda above took its copy.
    tw.SetDirectValue(std::move(set));
    return tw;
}
Tweener& Tweens::To(std::function<float()> get, std::function<void(float)> set, float end,
                    float duration) {
    // Without a target, nothing but completion or a kill ends this tween, so whatever the
    // functions capture must live as long.
    auto& tw = Make(kNoObject, 1, [get]() -> Parts { return {get()}; },
                    [set](const Parts& p) { set(F(p)); }, {end}, duration);
    tw.SetDirectValue(std::move(set));
    return tw;
}
Tweener& Tweens::To(std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 end,
                    float duration) {
    // SetDirectValue takes a single float, so vectors and colours go through the getter and setter
    // on full steps.
    return Make(kNoObject, 3, [get] { return P(get()); }, [set](const Parts& p) { set(V3(p)); },
                P(end), duration);
}
Tweener& Tweens::To(std::function<Color()> get, std::function<void(Color)> set, Color end,
                    float duration) {
    return Make(kNoObject, 4,
                [get]() -> Parts {
                    Color c = get();
                    return {c.r, c.g, c.b, c.a};
                },
                [set](const Parts& p) { set(Color{F(p), F(p, 1), F(p, 2), F(p, 3)}); },
                {end.r, end.g, end.b, end.a}, duration);
}
Sequence& Tweens::NewSequence() {
    auto s = std::shared_ptr<Sequence>(new Sequence());
    // Children bring their own eases. An unset ease here would play as OutQuad and bend the whole
    // timeline.
    s->SetEase(Ease::Linear);
    return engine().Add(std::move(s));
}

Tweener& Tweens::DOMove(Transform* t, Vector3 to, float d, bool snap) {
    // A world position is not a field that can be written directly, so this takes the setter
    // route. The parent is read at each write, so the goal holds in world space even if the parent
    // moves.
    return Field(t, 3, [](Transform& x) { return P(x.position()); },
                 [](Transform& x, const Parts& p) { x.SetLocalPosition(V3(p) - Parent(x)); },
                 P(to), d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOMoveX(Transform* t, float to, float d, bool snap) {
    // The other two axes are read afresh at each write, so tweens of X, Y and Z can run side by
    // side.
    return Field(t, 1, [](Transform& x) { return Parts{x.position().x}; },
                 [](Transform& x, const Parts& p) { x.SetLocalPosition({F(p) - Parent(x).x, x.localPosition().y, x.localPosition().z}); },
                 {to}, d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOMoveY(Transform* t, float to, float d, bool snap) {
    return Field(t, 1, [](Transform& x) { return Parts{x.position().y}; },
                 [](Transform& x, const Parts& p) { x.SetLocalPosition({x.localPosition().x, F(p) - Parent(x).y, x.localPosition().z}); },
                 {to}, d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOMoveZ(Transform* t, float to, float d, bool snap) {
    return Field(t, 1, [](Transform& x) { return Parts{x.position().z}; },
                 [](Transform& x, const Parts& p) { x.SetLocalPosition({x.localPosition().x, x.localPosition().y, F(p) - Parent(x).z}); },
                 {to}, d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOLocalMove(Transform* t, Vector3 to, float d, bool snap) {
    // Local values are plain fields, so these tweens can be parked, unlike the world moves above.
    return Direct(t, 3, [](Transform& x) { return Xyz(x.localPositionForWriting()); }, P(to), d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOLocalMoveX(Transform* t, float to, float d, bool snap) {
    return Direct(t, 1, [](Transform& x) { return One(x.localPositionForWriting().x); }, {to}, d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOLocalMoveY(Transform* t, float to, float d, bool snap) {
    return Direct(t, 1, [](Transform& x) { return One(x.localPositionForWriting().y); }, {to}, d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOLocalMoveZ(Transform* t, float to, float d, bool snap) {
    return Direct(t, 1, [](Transform& x) { return One(x.localPositionForWriting().z); }, {to}, d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOScale(Transform* t, Vector3 to, float d) {
    return Direct(t, 3, [](Transform& x) { return Xyz(x.localScaleForWriting()); }, P(to), d);
}
Tweener& Tweens::DOScale(Transform* t, float to, float d) {
    return DOScale(t, Vector3{to, to, to}, d);
}
Tweener& Tweens::DOScaleX(Transform* t, float to, float d) {
    return Direct(t, 1, [](Transform& x) { return One(x.localScaleForWriting().x); }, {to}, d);
}
Tweener& Tweens::DOScaleY(Transform* t, float to, float d) {
    return Direct(t, 1, [](Transform& x) { return One(x.localScaleForWriting().y); }, {to}, d);
}
Tweener& Tweens::DOScaleZ(Transform* t, float to, float d) {
    return Direct(t, 1, [](Transform& x) { return One(x.localScaleForWriting().z); }, {to}, d);
}
// Rotations keep local; the headless transforms do not compose parents' rotations.
Tweener& Tweens::DORotate(Transform* t, Vector3 euler, float d) {
    return DOLocalRotate(t, euler, d);
}
Tweener& Tweens::DOLocalRotate(Transform* t, Vector3 euler, float d) {
    // The three angles are interpolated separately, starting from values in 0..360.
    return Field(t, 3, [](Transform& x) { return P(EulerFromQuaternion(x.localRotation())); },
                 [](Transform& x, const Parts& p) { x.SetLocalRotation(QuaternionFromEuler(V3(p))); },
                 P(euler), d);
}
Tweener& Tweens::DOAnchorPos(RectTransform* t, Vector2 to, float d, bool snap) {
    return Direct(t, 2, [](RectTransform& x) { return Xy(x.anchoredPositionForWriting()); }, {to.x, to.y}, d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOAnchorPosX(RectTransform* t, float to, float d, bool snap) {
    return Direct(t, 1, [](RectTransform& x) { return One(x.anchoredPositionForWriting().x); }, {to}, d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOAnchorPosY(RectTransform* t, float to, float d, bool snap) {
    return Direct(t, 1, [](RectTransform& x) { return One(x.anchoredPositionForWriting().y); }, {to}, d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOSizeDelta(RectTransform* t, Vector2 to, float d, bool snap) {
    return Direct(t, 2, [](RectTransform& x) { return Xy(x.sizeDeltaForWriting()); }, {to.x, to.y}, d)
        .SetSnapping(snap);
}
Tweener& Tweens::DOFade(Graphic* g, float a, float d) {
    // DOColor writes alpha too; if both run on one graphic, the one updated later in the frame
    // wins.
    return Direct(g, 1, [](Graphic& x) { return One(x.color.a); }, {a}, d);
}
Tweener& Tweens::DOFade(CanvasGroup* g, float a, float d) {
    return Direct(g, 1, [](CanvasGroup& x) { return One(x.alpha); }, {a}, d);
}
Tweener& Tweens::DOColor(Graphic* g, Color c, float d) {
    return Direct(g, 4,
                  [](Graphic& x) -> Fields { return {&x.color.r, &x.color.g, &x.color.b, &x.color.a}; },
                  {c.r, c.g, c.b, c.a}, d);
}
Tweener& Tweens::DOFillAmount(Image* i, float to, float d) {
    // Clamping the end is not enough, as an overshooting ease can leave 0..1 on the way, so
    // written values are clamped too.
    return Direct(i, 1, [](Image& x) { return One(x.fillAmount); }, {std::clamp(to, 0.0f, 1.0f)},
                  d, true);
}
Tweener& Tweens::DOText(Text* t, std::string to, float d) {
    // Character starts of the UTF-8 text, so a cut never splits one.
    std::vector<std::size_t> starts;
    // Bytes of the form 10xxxxxx continue a character. A text of one ASCII letter and one two-byte
    // letter has starts 0 and 1.
    for (std::size_t i = 0; i < to.size(); ++i)
        if ((static_cast<unsigned char>(to[i]) & 0xC0) != 0x80) starts.push_back(i);
    const double count = static_cast<double>(starts.size());
    auto& tw = Field(
        t, 1, [](Text&) { return Parts{0}; },
        [to, starts](Text& x, const Parts& p) {
            // The small addition keeps a value such as 2.9999999 from being cut to 2 characters.
            auto n = static_cast<std::size_t>(std::clamp(std::floor(p[0] + 1e-6), 0.0,
                                                         static_cast<double>(starts.size())));
            // The start of character n is also the end of the first n, and with n = 0 the text is
            // empty. The last step has no next start and uses the whole string.
            x.text = n >= starts.size() ? to : to.substr(0, starts[n]);
        },
        {count}, d);
    // Typing begins from nothing, whatever the text showed before.
    tw.ChangeStartValue({0});
    return tw;
}

}  // namespace engine

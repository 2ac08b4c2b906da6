#pragma once
// The tweening engine: tweeners (a value from a start to an end over a duration, with an
// easing), sequences of tweens and callbacks, and the per-player service that steps them once
// per frame on game time (or unscaled time). A tween with a target dies with it.
//
// Handles: the engine owns running tweens through shared pointers; a `Tween&` handed back by a
// factory stays valid while the tween is alive, `shared_from_this()` keeps it longer (scripts).
// Threads: main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/EngineContext.h"
#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace engine {

class Transform;
class RectTransform;
class Graphic;
class Image;
class Text;
class CanvasGroup;
class AnimationCurve;
class ObjectTable;

// The standard easing set, in the tweening library's numbering.
enum class Ease {
    Unset = 0, Linear, InSine, OutSine, InOutSine, InQuad, OutQuad, InOutQuad, InCubic, OutCubic,
    InOutCubic, InQuart, OutQuart, InOutQuart, InQuint, OutQuint, InOutQuint, InExpo, OutExpo,
    InOutExpo, InCirc, OutCirc, InOutCirc, InElastic, OutElastic, InOutElastic, InBack, OutBack,
    InOutBack, InBounce, OutBounce, InOutBounce
};
enum class LoopType { Restart = 0, Yoyo = 1, Incremental = 2 };

// Eased progress for t in [0, 1] (clamped); overshoot drives the Back eases, amplitude and
// period the Elastic ones.
float Evaluate(Ease ease, float t, float overshootOrAmplitude = 1.70158f, float period = 0.0f);

using TweenCallback = std::function<void()>;
// A custom easing: (elapsed, duration, overshootOrAmplitude, period) -> eased progress.
using EaseFunction = std::function<float(float, float, float, float)>;

class Tween;
class TweenEngine;

// A tween's own speed factor: reads and writes as a float; a write also reaches a tween that
// the engine steps in its steady batch.
class TweenTimeScale {
public:
    explicit TweenTimeScale(Tween* owner) : m_owner(owner) {}
    TweenTimeScale(const TweenTimeScale&) = delete;
    TweenTimeScale& operator=(const TweenTimeScale& o) { return *this = static_cast<float>(o); }
    TweenTimeScale& operator=(float v);
    TweenTimeScale& operator*=(float v) { return *this = m_value * v; }
    operator float() const { return m_value; }

private:
    float m_value = 1.0f;
    Tween* m_owner;
};

class Tween : public std::enable_shared_from_this<Tween> {
public:
    virtual ~Tween() = default;
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    Tween& SetEase(Ease e, float overshootOrAmplitude = 1.70158f, float period = 0.0f);
    Tween& SetEase(const AnimationCurve& curve);
    Tween& SetEase(EaseFunction f);
    Tween& SetDelay(float seconds);
    // loops < 0: forever. Inside a sequence, endless loops count as one.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    // true: steps on unscaled time (keeps running while timeScale is 0).
    Tween& SetUpdate(bool unscaledTime);
    Tween& SetAutoKill(bool autoKill);
    Tween& SetId(std::string id);
    Tween& SetTarget(ObjectId target);
    Tween& OnStart(TweenCallback cb);
    Tween& OnUpdate(TweenCallback cb);
    Tween& OnStepComplete(TweenCallback cb);
    Tween& OnComplete(TweenCallback cb);
    Tween& OnKill(TweenCallback cb);
    TweenTimeScale timeScale{this};

    // Ends the tween; with complete, jumps to its end first (callbacks fire).
    void Kill(bool complete = false);
    // Jumps to the end (all loops; endless loops end their current loop), firing callbacks.
    void Complete();
    void Pause();
    void Play();
    void TogglePause();
    // Back to the start (before the delay), playing or paused.
    void Restart(bool includeDelay = true);
    void Rewind();
    // Moves to `position` seconds (loops included, delay excluded).
    void Goto(float position, bool andPlay = false);

    bool IsActive() const { return !m_killed; }
    bool IsPlaying() const { return !m_killed && m_playing && !m_complete; }
    bool IsComplete() const { return m_complete; }
    bool IsInSequence() const { return m_inSequence; }
    float Duration(bool includeLoops = true) const;
    float Elapsed(bool includeLoops = true) const;
    float ElapsedPercentage(bool includeLoops = true) const;
    int CompletedLoops() const { return m_completedLoops; }
    int Loops() const { return m_loops; }
    float Delay() const { return m_delay; }
    ObjectId target() const { return m_target; }
    const std::string& id() const { return m_id; }
    bool unscaled() const { return m_unscaled; }
    bool autoKill() const { return m_autoKill; }

    // --- used by the engine and sequences ---
    // Advances by dt seconds (delay first); false once the tween should leave the engine.
    bool Step(float dt);
    bool TargetGone() const;
    void MarkInSequence() { m_inSequence = true; }
    void FireKill();

protected:
    Tween() = default;
    virtual float LoopDuration() const = 0;
    // Called once, when the delay has passed (tweeners read their start value here).
    virtual void Startup() {}
    // Shows the state at `t` seconds into loop `loop` (t already mirrored for yoyo loops).
    // `fromT` is where the previous call left off in the same loop (-1: a new loop begins).
    virtual void ApplyAt(float t, float fromT, int loop) = 0;
    float EasedProgress(float t) const;

    Ease m_ease = Ease::OutQuad;
    LoopType m_loopType = LoopType::Restart;

private:
    friend class Sequence;
    friend class TweenEngine;
    friend class Tweener;
    void MoveTo(float position);
    void Fire(const TweenCallback& cb);
    friend class TweenTimeScale;
    // Leaves the engine's steady batch (its progress comes back here) before anything about
    // the tween is read or changed.
    void Changed();

    float m_position = 0;  // seconds since the delay ended, loops included
    float m_loopT = -1;    // where the last apply left the current loop
    int m_loop = -1;
    TweenEngine* m_parkedIn = nullptr;  // the engine stepping it in its steady batch, at m_slot
    std::size_t m_slot = 0;
    float m_delay = 0, m_delayElapsed = 0;
    bool m_started = false, m_playing = true, m_complete = false, m_killed = false;
    bool m_inSequence = false, m_unscaled = false;
    bool m_hooked = false;  // an update callback or a custom ease
    bool m_direct = false;  // a Tweener writing straight into its target (see StepDirect)

protected:
    float m_overshoot = 1.70158f, m_period = 0.0f;
    EaseFunction m_customEase;

private:
    ObjectId m_target = kNoObject;
    std::string m_id;
    int m_loops = 1, m_completedLoops = 0;
    bool m_autoKill = true, m_killFired = false;
    TweenCallback m_onStart, m_onUpdate, m_onStepComplete, m_onComplete, m_onKill;
};

// A tween of one value made of up to four float parts (numbers, vectors, colours, rectangles,
// and text revealed by characters).
class Tweener : public Tween {
public:
    using Parts = std::array<double, 4>;
    using Getter = std::function<Parts()>;
    using Setter = std::function<void(const Parts&)>;
    Tweener(ObjectId target, int parts, Getter get, Setter set, Parts end, float duration);

    // The end value is relative to the start value.
    Tweener& SetRelative(bool relative = true);
    // Values are rounded to whole numbers.
    Tweener& SetSnapping(bool snap);
    // Plays from `end` to the current value instead.
    Tweener& From();
    // Fixes the start value (instead of reading it when the tween starts).
    Tweener& ChangeStartValue(Parts start);
    Tweener& ChangeEndValue(Parts end);
    const Parts& startValue() const { return m_start; }
    const Parts& endValue() const { return m_end; }

    // --- used by the factories and the engine ---
    // The value's parts are the floats at `fields` (one per part), inside the target object
    // and valid while the target lives; `clamp01` keeps them in [0, 1].
    // `marksLayout`: the owner is a Transform, marked changed after each write.
    void SetDirectFields(ObjectId owner, const std::array<float*, 4>& fields, bool clamp01,
                         bool marksLayout = false);
    // A one-part value handed to `set` without the generic setter.
    void SetDirectValue(std::function<void(float)> set);

protected:
    float LoopDuration() const override { return m_duration; }
    void Startup() override;
    void ApplyAt(float t, float fromT, int loop) override;

private:
    int m_parts;
    Getter m_get;
    Setter m_set;
    Parts m_start{}, m_end{};
    float m_duration;
    bool m_relative = false, m_snap = false, m_from = false, m_fixedStart = false;
    bool m_clamp01 = false;
    bool m_marksLayout = false;
    std::array<float*, 4> m_fields{};
    ObjectId m_fieldsOwner = kNoObject;
    std::function<void(float)> m_value;
    void Write(double progress, bool fieldsAlive);
    friend class TweenEngine;
};

// Tweens and callbacks on one timeline; the sequence owns what it holds.
class Sequence : public Tween {
public:
    Sequence& Append(const std::shared_ptr<Tween>& t);
    Sequence& Prepend(const std::shared_ptr<Tween>& t);
    // Starts with the last appended or joined tween.
    Sequence& Join(const std::shared_ptr<Tween>& t);
    Sequence& Insert(float atPosition, const std::shared_ptr<Tween>& t);
    Sequence& AppendInterval(float seconds);
    Sequence& PrependInterval(float seconds);
    Sequence& AppendCallback(TweenCallback cb);
    Sequence& PrependCallback(TweenCallback cb);
    Sequence& InsertCallback(float atPosition, TweenCallback cb);

protected:
    float LoopDuration() const override { return m_duration; }
    void ApplyAt(float t, float fromT, int loop) override;

private:
    bool Adopt(const std::shared_ptr<Tween>& t);
    struct Item {
        float at;
        std::shared_ptr<Tween> tween;  // or
        TweenCallback callback;
    };
    std::vector<Item> m_items;
    float m_duration = 0, m_lastStart = 0;
};

// The per-player service holding the running tweens.
class TweenEngine : public EngineContext::Service {
    friend class Tween;

public:
    // Adds a tween; it steps from the next Update.
    template <class T>
    T& Add(std::shared_ptr<T> t) {
        T& ref = *t;
        m_tweens.push_back(std::move(t));
        m_steady.emplace_back();
        m_extra.emplace_back();
        return ref;
    }
    // Steps every tween by the frame's scaled or unscaled delta.
    void Update(float deltaTime, float unscaledDeltaTime);
    // By target / by id (both empty: every tween). Return how many tweens matched.
    int Kill(ObjectId target, bool complete = false);
    int Kill(const std::string& id, bool complete = false);
    int KillAll(bool complete = false);
    int Complete(ObjectId target);
    int Pause(ObjectId target);
    int Play(ObjectId target);
    int PauseAll();
    int PlayAll();
    std::size_t TotalPlaying() const;
    std::size_t TotalActive() const;
    // Drops every tween (mid-update: kills them; the update drops them).
    void Shutdown() override;
    // The sequence takes the tween out of the engine's list.
    void Release(const Tween* t);
    ~TweenEngine() override;

private:
    template <class F>
    int ForTarget(ObjectId target, F&& f);
    // A direct tweener in a steady run (started, playing, inside one loop, nothing to fire)
    // is stepped from here, beside its slot in m_tweens, without touching the tweener: the
    // record holds its progress until something reads or changes the tween (Unpark).
    struct Steady {  // one cache line
        union {
            float* field = nullptr;                     // part 0 (`fields`), or
            const std::function<void(float)>* value;    // the tweener's own setter (`!fields`)
        };
        ObjectId target = kNoObject;  // must stay alive
        float position = 0, timeScale = 1, duration = 0, loopEnd = 0;  // loopEnd: this loop's
        float start = 0, end = 0, overshoot = 0, period = 0;
        std::int32_t loop = 0, loops = 1;
        std::uint8_t ease = 0, parts = 1;
        bool parked : 1 = false, fields : 1 = false, unscaled : 1 = false, snap : 1 = false,
             clamp01 : 1 = false, yoyo : 1 = false, incremental : 1 = false;
        bool quietLoops : 1 = false;  // nothing to call when a loop ends
        bool marksLayout : 1 = false;  // the target is a Transform whose fields are written
    };
    struct Extra {  // parts 1..3, read only by tweens of several parts
        std::array<float*, 3> fields{};
        std::array<float, 3> start{}, end{};
    };
    void Park(std::size_t i, Tweener& t);
    static float LoopTime(const Steady& s);  // where the record's position is in its loop
    static void SetLoopSpan(Steady& s);
    static double Progress(const Steady& s);
    static float Lerp(const Steady& s, float from, float to, double p);
    void SteadyFields(std::size_t i, const Steady& s);
    // False when the setter failed (the tween is killed).
    bool SteadyValue(std::size_t i, const Steady& s);
    void Unpark(std::size_t i);
    void Compact();
    std::vector<std::shared_ptr<Tween>> m_tweens;
    std::vector<Steady> m_steady;
    std::vector<Extra> m_extra;
    std::size_t m_holes = 0;
    bool m_updating = false;
};

// Factories and shortcuts on the running player's tween engine.
class Tweens {
public:
    static TweenEngine& engine();
    // A plain value from `from` to `to`; `set` receives each value.
    static Tweener& To(ObjectId target, float from, float to, float duration,
                       std::function<void(float)> set);
    static Tweener& To(std::function<float()> get, std::function<void(float)> set, float end,
                       float duration);
    static Tweener& To(std::function<Vector3()> get, std::function<void(Vector3)> set,
                       Vector3 end, float duration);
    static Tweener& To(std::function<Color()> get, std::function<void(Color)> set, Color end,
                       float duration);
    static Sequence& NewSequence();

    static Tweener& DOMove(Transform* t, Vector3 to, float duration, bool snapping = false);
    static Tweener& DOMoveX(Transform* t, float to, float duration, bool snapping = false);
    static Tweener& DOMoveY(Transform* t, float to, float duration, bool snapping = false);
    static Tweener& DOMoveZ(Transform* t, float to, float duration, bool snapping = false);
    static Tweener& DOLocalMove(Transform* t, Vector3 to, float duration, bool snapping = false);
    static Tweener& DOLocalMoveX(Transform* t, float to, float duration, bool snapping = false);
    // Moves a transform's local Y to `y` over `duration` seconds (from where it is when the
    // tween starts). The tween starts on the next frame.
    static Tweener& DOLocalMoveY(Transform* t, float y, float duration, bool snapping = false);
    static Tweener& DOLocalMoveZ(Transform* t, float to, float duration, bool snapping = false);
    static Tweener& DOScale(Transform* t, Vector3 to, float duration);
    static Tweener& DOScale(Transform* t, float to, float duration);
    static Tweener& DOScaleX(Transform* t, float to, float duration);
    static Tweener& DOScaleY(Transform* t, float to, float duration);
    static Tweener& DOScaleZ(Transform* t, float to, float duration);
    // Euler angles in degrees (Z, then X, then Y).
    static Tweener& DORotate(Transform* t, Vector3 euler, float duration);
    static Tweener& DOLocalRotate(Transform* t, Vector3 euler, float duration);
    static Tweener& DOAnchorPos(RectTransform* t, Vector2 to, float duration, bool snapping = false);
    static Tweener& DOAnchorPosX(RectTransform* t, float to, float duration, bool snapping = false);
    static Tweener& DOAnchorPosY(RectTransform* t, float to, float duration, bool snapping = false);
    static Tweener& DOSizeDelta(RectTransform* t, Vector2 to, float duration, bool snapping = false);
    static Tweener& DOFade(Graphic* g, float alpha, float duration);
    static Tweener& DOFade(CanvasGroup* g, float alpha, float duration);
    static Tweener& DOColor(Graphic* g, Color to, float duration);
    static Tweener& DOFillAmount(Image* i, float to, float duration);
    // Reveals `to` character by character (UTF-8 aware).
    static Tweener& DOText(Text* t, std::string to, float duration);

    // Shortcut-style control of the tweens of one target.
    static int DOKill(ObjectId target, bool complete = false) {
        return engine().Kill(target, complete);
    }
    static int DOComplete(ObjectId target) { return engine().Complete(target); }
    static int DOPause(ObjectId target) { return engine().Pause(target); }
    static int DOPlay(ObjectId target) { return engine().Play(target); }
    static int KillAll(ObjectId target) { return engine().Kill(target); }
    static std::size_t ActiveCount() { return engine().TotalActive(); }
    static void Update(float dt) { engine().Update(dt, dt); }
    static void Clear() { engine().Shutdown(); }
};

// Euler angles (degrees, Z then X then Y) and rotations.
Quaternion QuaternionFromEuler(Vector3 euler);
Vector3 EulerFromQuaternion(Quaternion q);

}  // namespace engine

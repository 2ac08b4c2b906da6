#pragma once
// A minimal tweening engine: value tweens over game time with an easing curve and a completion
// callback. Tweens are ticked by the player once per frame and die with their target.
#include <functional>
#include <memory>

#include "engine/core/Object.h"

namespace engine {

class Transform;

enum class Ease { Linear = 0, InSine = 1, OutSine = 2, InOutSine = 3, OutQuad = 4 };

float Evaluate(Ease ease, float t);  // t in [0, 1]

class Tweener {
public:
    using Setter = std::function<void(float)>;
    Tweener(ObjectId target, float from, float to, float duration, Setter set);

    Tweener& SetEase(Ease e) {
        m_ease = e;
        return *this;
    }
    Tweener& OnComplete(std::function<void()> cb) {
        m_onComplete = std::move(cb);
        return *this;
    }
    Tweener& SetSnapping(bool snap) {
        m_snap = snap;
        return *this;
    }
    void Kill() { m_killed = true; }
    bool IsActive() const { return !m_killed && !m_done; }
    bool IsComplete() const { return m_done; }
    ObjectId target() const { return m_target; }

    // Advances by dt; true while the tween should stay.
    bool Tick(float dt);

private:
    ObjectId m_target;
    float m_from, m_to, m_duration, m_elapsed = 0;
    Setter m_set;
    Ease m_ease = Ease::OutQuad;
    bool m_snap = false, m_done = false, m_killed = false;
    std::function<void()> m_onComplete;
};

class Tweens {
public:
    // Moves a transform's local Y to `y` over `duration` seconds (from where it is when the tween
    // starts). The tween starts on the next tick.
    static Tweener& DOLocalMoveY(Transform* t, float y, float duration, bool snapping = false);
    static Tweener& To(ObjectId target, float from, float to, float duration, Tweener::Setter set);
    // Advances every tween; the player calls it once per frame.
    static void Update(float dt);
    static int KillAll(ObjectId target);
    static std::size_t ActiveCount();
    static void Clear();
};

}  // namespace engine

#include "engine/anim/Tween.h"

#include <algorithm>
#include <cmath>
#include <list>

#include "base/Easing.h"
#include "engine/core/Debug.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {
// std::list: references handed out stay valid while other tweens come and go.
std::list<Tweener>& all() {
    static std::list<Tweener> tweens;
    return tweens;
}
}  // namespace

float Evaluate(Ease ease, float t) {
    switch (ease) {
        case Ease::Linear:
            return base::Ease(base::Easing::Linear, t);
        case Ease::InSine:
            return base::Ease(base::Easing::InSine, t);
        case Ease::OutSine:
            return base::Ease(base::Easing::OutSine, t);
        case Ease::InOutSine:
            return base::Ease(base::Easing::InOutSine, t);
        case Ease::OutQuad:
            return base::Ease(base::Easing::OutQuad, t);
    }
    return base::Ease(base::Easing::Linear, t);
}

Tweener::Tweener(ObjectId target, float from, float to, float duration, Setter set)
    : m_target(target), m_from(from), m_to(to), m_duration(duration), m_set(std::move(set)) {}

bool Tweener::Tick(float dt) {
    if (m_killed || m_done) return false;
    if (m_target != kNoObject && !Object::Find(m_target)) return false;  // target destroyed
    m_elapsed += dt;
    float t = m_duration <= 0 ? 1.0f : m_elapsed / m_duration;
    float v = m_from + (m_to - m_from) * Evaluate(m_ease, t);
    if (m_snap) v = std::round(v);
    m_set(t >= 1.0f ? m_to : v);
    if (t >= 1.0f) {
        m_done = true;
        if (m_onComplete) {
            try {
                m_onComplete();
            } catch (const std::exception& e) {
                Debug::LogException(e);
            }
        }
        return false;
    }
    return true;
}

Tweener& Tweens::To(ObjectId target, float from, float to, float duration, Tweener::Setter set) {
    return all().emplace_back(target, from, to, duration, std::move(set));
}

Tweener& Tweens::DOLocalMoveY(Transform* t, float y, float duration, bool snapping) {
    Ref<Transform> ref(t);
    float from = t ? t->localPosition.y : 0.0f;
    auto& tw = To(t ? t->GetInstanceID() : kNoObject, from, y, duration, [ref](float v) {
        if (Transform* tr = ref.get()) tr->localPosition.y = v;
    });
    tw.SetSnapping(snapping);
    return tw;
}

void Tweens::Update(float dt) {
    auto& list = all();
    // Completion callbacks may start new tweens: they join the end and tick from the next frame.
    std::size_t n = list.size();
    auto it = list.begin();
    for (std::size_t i = 0; i < n && it != list.end(); ++i) {
        if (!it->Tick(dt))
            it = list.erase(it);
        else
            ++it;
    }
}

int Tweens::KillAll(ObjectId target) {
    int n = 0;
    for (auto& t : all())
        if (t.IsActive() && t.target() == target) {
            t.Kill();
            ++n;
        }
    return n;
}

std::size_t Tweens::ActiveCount() {
    return static_cast<std::size_t>(
        std::count_if(all().begin(), all().end(), [](auto& t) { return t.IsActive(); }));
}

void Tweens::Clear() {
    all().clear();
}

}  // namespace engine

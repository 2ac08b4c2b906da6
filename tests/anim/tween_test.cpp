/*
 * Checks the easing functions and the tween engine by comparing results with values worked out by
 * hand. A tween test builds a World, starts tweens through Tweens, runs a fixed number of frames
 * and reads the fields back, so elapsed time is the frame count times the step. Callbacks count
 * their calls or log the frame number, which pins down both order and timing. The World has to
 * come first, because tweens belong to the player it holds. Later tests set the batched stepping
 * of quiet tweens against the full step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/anim/AnimationCurve.h"
#include "engine/anim/Tween.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/ui/UI.h"

using namespace engine;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A player on a virtual clock of 0.1 s frames with the frame services installed.
struct World {
    // Held by value, so the player ends with the World's scope. The tests that let a tween outlive
    // its player use an inner block for this.
    Player player;
    // Config() is static because it runs in the initializer list, before the player exists. The
    // services are installed in the body, once there is a player to receive them.
    explicit World(float step = 0.1f) : player(Config(step)) { InstallFrameServices(player); }
    static PlayerConfig Config(float step) {
        PlayerConfig c;
        c.virtualClock = true;
        c.fixedFrameStep = step;
        return c;
    }
    // At the default step, Frames(3) moves the clock on by 0.3 s.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) player.Frame();
    }
};

// Reference formulas of the easing set (easings.net), in double precision.
double Reference(Ease e, double t) {
    // c1 is the overshoot of the back eases and must agree with the 1.70158f that the easing test
    // passes to Evaluate(). c2 is the larger overshoot used by InOutBack alone.
    const double c1 = 1.70158, c2 = c1 * 1.525, c3 = c1 + 1, c4 = 2 * kPi / 3, c5 = 2 * kPi / 4.5;
    // Four parabolas that meet at height 1. The first reaches 7.5625 * (1 / 2.75)^2 = 1, the
    // second dips to 0.75 at x = 1.5 / 2.75, and the last ends at 0.015625 + 0.984375 = 1 for x =
    // 1.
    auto bounce = [](double x) {
        const double n1 = 7.5625, d1 = 2.75;
        if (x < 1 / d1) return n1 * x * x;
        if (x < 2 / d1) return n1 * (x - 1.5 / d1) * (x - 1.5 / d1) + 0.75;
        if (x < 2.5 / d1) return n1 * (x - 2.25 / d1) * (x - 2.25 / d1) + 0.9375;
        return n1 * (x - 2.625 / d1) * (x - 2.625 / d1) + 0.984375;
    };
    switch (e) {
        case Ease::Linear: return t;
        case Ease::InSine: return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine: return std::sin(t * kPi / 2);
        case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
        case Ease::InOutQuad: return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
        case Ease::InCubic: return t * t * t;
        case Ease::OutCubic: return 1 - std::pow(1 - t, 3);
        case Ease::InOutCubic: return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
        case Ease::InQuart: return std::pow(t, 4);
        case Ease::OutQuart: return 1 - std::pow(1 - t, 4);
        case Ease::InOutQuart: return t < 0.5 ? 8 * std::pow(t, 4) : 1 - std::pow(-2 * t + 2, 4) / 2;
        case Ease::InQuint: return std::pow(t, 5);
        case Ease::OutQuint: return 1 - std::pow(1 - t, 5);
        case Ease::InOutQuint: return t < 0.5 ? 16 * std::pow(t, 5) : 1 - std::pow(-2 * t + 2, 5) / 2;
        // The ends need their own case: the power alone gives 2^-10, about 0.001, at t = 0, far
        // outside the 2e-5 tolerance of the comparison.
        case Ease::InExpo: return t == 0 ? 0 : std::pow(2, 10 * t - 10);
        case Ease::OutExpo: return t == 1 ? 1 : 1 - std::pow(2, -10 * t);
        case Ease::InOutExpo:
            return t == 0 ? 0 : t == 1 ? 1 : t < 0.5 ? std::pow(2, 20 * t - 10) / 2
                                                       : (2 - std::pow(2, -20 * t + 10)) / 2;
        case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc: return std::sqrt(1 - std::pow(t - 1, 2));
        case Ease::InOutCirc:
            return t < 0.5 ? (1 - std::sqrt(1 - std::pow(2 * t, 2))) / 2
                           : (std::sqrt(1 - std::pow(-2 * t + 2, 2)) + 1) / 2;
        case Ease::InBack: return c3 * t * t * t - c1 * t * t;
        case Ease::OutBack: return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
        case Ease::InOutBack:
            return t < 0.5 ? (std::pow(2 * t, 2) * ((c2 + 1) * 2 * t - c2)) / 2
                           : (std::pow(2 * t - 2, 2) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
        case Ease::InElastic:
            return t == 0 ? 0 : t == 1 ? 1 : -std::pow(2, 10 * t - 10) * std::sin((t * 10 - 10.75) * c4);
        case Ease::OutElastic:
            return t == 0 ? 0 : t == 1 ? 1 : std::pow(2, -10 * t) * std::sin((t * 10 - 0.75) * c4) + 1;
        case Ease::InOutElastic:
            return t == 0 ? 0 : t == 1 ? 1 : t < 0.5
                ? -(std::pow(2, 20 * t - 10) * std::sin((20 * t - 11.125) * c5)) / 2
                : (std::pow(2, -20 * t + 10) * std::sin((20 * t - 11.125) * c5)) / 2 + 1;
        // The in and in-out forms are mirrored from the out curve, so bounce() is the one place
        // that holds the pieces.
        case Ease::InBounce: return 1 - bounce(1 - t);
        case Ease::OutBounce: return bounce(t);
        case Ease::InOutBounce:
            return t < 0.5 ? (1 - bounce(1 - 2 * t)) / 2 : (1 + bounce(2 * t - 1)) / 2;
        // Far from any value on these curves, so an ease inside the tested range that has no case
        // here fails the comparison.
        default: return -100;
    }
}

TEST(Easing, EveryEaseMatchesItsReferenceFormula) {
    // Walks the enum by number, which relies on the enumerators from Linear to InOutBounce having
    // no gaps. An ease placed after InOutBounce would not be covered.
    for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBounce); ++e) {
        Ease ease = static_cast<Ease>(e);
        // Elastic eases take amplitude 1 (the reference curve); the rest the usual overshoot.
        bool elastic = ease == Ease::InElastic || ease == Ease::OutElastic || ease == Ease::InOutElastic;
        // The samples include both ends, where expo and elastic have special cases, and 0.5, where
        // the in-out formulas change branch.
        for (double t : {0.0, 0.05, 0.2, 0.33, 0.5, 0.61, 0.8, 0.97, 1.0}) {
            float got = Evaluate(ease, static_cast<float>(t), elastic ? 1.0f : 1.70158f, 0.0f);
            EXPECT_NEAR(got, Reference(ease, t), 2e-5) << "ease " << e << " at " << t;
        }
    }
    EXPECT_FLOAT_EQ(Evaluate(Ease::InQuad, 2.0f), 1.0f);  // progress is clamped
    // NaN compares false with every bound, so a clamp made of plain comparisons can let it
    // through. Here it has to count as progress 0.
    EXPECT_FLOAT_EQ(Evaluate(Ease::InQuad, std::nanf("")), 0.0f);
}

TEST(Tweens, LocalMoveYHitsExactValuesOnTheVirtualClock) {
    World w;
    Transform* t = GameObject::Create("A")->transform();
    // The 2 is there to be overwritten before the first frame. A start value captured at creation
    // would give 2 + 0.3 * 10 = 5 after three frames instead of 3.6.
    t->SetLocalPosition({t->localPosition().x, 2, t->localPosition().z});
    int completes = 0;
    Tweens::DOLocalMoveY(t, 12, 1.0f).SetEase(Ease::Linear).OnComplete([&] { ++completes; });
    // The start value is read when the tween starts, not when it was made.
    t->SetLocalPosition({t->localPosition().x, 0, t->localPosition().z});
    w.Frames(3);
    EXPECT_NEAR(t->localPosition().y, 3.6f, 1e-4f);  // 0.3 s of 1 s from 0 to 12
    // Ten frames add up to the whole duration, so the end value and the callback are due on this
    // frame, not on the one after.
    w.Frames(7);
    EXPECT_FLOAT_EQ(t->localPosition().y, 12.0f);
    EXPECT_EQ(completes, 1);
    // Further frames must neither repeat the callback nor keep the finished tween in the active
    // count.
    w.Frames(3);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
}

TEST(Tweens, DelayLoopsAndCallbacksInOrder) {
    World w;
    Transform* t = GameObject::Create("A")->transform();
    std::vector<std::string> log;
    // The timeline is 0.2 s of delay plus two loops of 0.5 s, 1.2 s in all. The loops therefore
    // end at 0.7 s and 1.2 s, which are frames 7 and 12.
    Tweens::DOLocalMoveX(t, 10, 0.5f)
        .SetEase(Ease::Linear)
        .SetDelay(0.2f)
        .SetLoops(2, LoopType::Yoyo)
        .OnStart([&] { log.push_back("start@" + std::to_string(Time::frameCount())); })
        .OnStepComplete([&] { log.push_back("step@" + std::to_string(Time::frameCount())); })
        .OnComplete([&] { log.push_back("done@" + std::to_string(Time::frameCount())); });
    w.Frames(1);
    EXPECT_TRUE(log.empty());  // still in its delay
    EXPECT_FLOAT_EQ(t->localPosition().x, 0.0f);
    w.Frames(2);  // 0.3 s: 0.1 s into the first loop
    EXPECT_NEAR(t->localPosition().x, 2.0f, 1e-4f);
    w.Frames(5);  // 0.8 s: 0.1 s into the way back
    EXPECT_NEAR(t->localPosition().x, 8.0f, 1e-4f);
    w.Frames(4);  // 1.2 s: done, back at the start
    EXPECT_NEAR(t->localPosition().x, 0.0f, 1e-4f);
    // The start is logged when the delay runs out on frame 2, not when the tween is made. On the
    // last frame the step callback comes before the completion callback.
    EXPECT_EQ(log, (std::vector<std::string>{"start@2", "step@7", "step@12", "done@12"}));
}

TEST(Tweens, IncrementalAndRestartLoops) {
    World w;
    Transform* a = GameObject::Create("A")->transform();
    Transform* b = GameObject::Create("B")->transform();
    Tweens::DOLocalMoveX(a, 1, 0.5f).SetEase(Ease::Linear).SetLoops(3, LoopType::Incremental);
    Tweens::DOLocalMoveX(b, 1, 0.5f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Restart);
    w.Frames(12);  // 1.2 s: loop 3 (index 2) at 0.2 s
    // An incremental loop begins where the last one ended: two finished loops give 2, and 0.2 s of
    // 0.5 s adds 0.4. The restarting tween shows only the 0.4.
    EXPECT_NEAR(a->localPosition().x, 2.4f, 1e-4f);
    EXPECT_NEAR(b->localPosition().x, 0.4f, 1e-4f);
    w.Frames(10);
    EXPECT_NEAR(a->localPosition().x, 3.0f, 1e-4f);
    EXPECT_NEAR(b->localPosition().x, 0.4f, 1e-4f);  // endless: 2.2 s is 0.2 s into a loop
    // The three loops of the first tween ended at 1.5 s, so only the endless one is left.
    EXPECT_EQ(Tweens::ActiveCount(), 1u);
}

TEST(Tweens, KillCompletePauseAndGoto) {
    World w;
    Transform* t = GameObject::Create("A")->transform();
    int completes = 0, kills = 0;
    Tween& tw = Tweens::DOLocalMoveX(t, 10, 1.0f).SetEase(Ease::Linear).OnComplete([&] { ++completes; });
    // The factory returns a reference, which owns nothing. The shared pointer keeps the tween
    // alive through Complete(), which ends it.
    auto handle = tw.shared_from_this();
    w.Frames(2);
    handle->Pause();
    w.Frames(5);
    EXPECT_NEAR(t->localPosition().x, 2.0f, 1e-4f);
    EXPECT_FALSE(handle->IsPlaying());
    // Goto() writes the value at once, without a frame, and works on a paused tween. The next
    // frame after Play() goes on from 0.5 s to 0.6 s.
    handle->Goto(0.5f);
    EXPECT_NEAR(t->localPosition().x, 5.0f, 1e-4f);
    handle->Play();
    w.Frames(1);
    EXPECT_NEAR(t->localPosition().x, 6.0f, 1e-4f);
    // Complete() jumps to the end value and fires the callback inside the call, so no frame is
    // needed before the checks.
    handle->Complete();
    EXPECT_FLOAT_EQ(t->localPosition().x, 10.0f);
    EXPECT_EQ(completes, 1);

    // Kill(true) completes first; a plain kill leaves the value where it is.
    Transform* u = GameObject::Create("B")->transform();
    Tweens::DOLocalMoveY(u, 4, 1.0f).SetEase(Ease::Linear).OnKill([&] { ++kills; });
    Tweens::DOLocalMoveZ(u, 8, 1.0f).SetEase(Ease::Linear).OnComplete([&] { ++completes; });
    w.Frames(5);
    // Tweens are found by the instance id of their target, here the transform, and the result is
    // the number killed. Both are only halfway, so the end values come from the completing kill.
    EXPECT_EQ(Tweens::DOKill(u->GetInstanceID(), true), 2);
    EXPECT_FLOAT_EQ(u->localPosition().y, 4.0f);
    EXPECT_FLOAT_EQ(u->localPosition().z, 8.0f);
    EXPECT_EQ(completes, 2);
    EXPECT_EQ(kills, 1);
    Tweens::DOLocalMoveX(u, 9, 1.0f).SetEase(Ease::Linear);
    w.Frames(5);
    // The result is 1 because the two tweens killed earlier no longer match the id. The value then
    // stays at 9 * 0.5 = 4.5 through five more frames.
    EXPECT_EQ(Tweens::DOKill(u->GetInstanceID()), 1);
    w.Frames(5);
    EXPECT_NEAR(u->localPosition().x, 4.5f, 1e-4f);
}

TEST(Tweens, UnscaledTimeRunsWhileTheGameIsStopped) {
    World w;
    Transform* t = GameObject::Create("A")->transform();
    Tweens::DOLocalMoveX(t, 10, 1.0f).SetEase(Ease::Linear).SetUpdate(true);
    Tweens::DOLocalMoveY(t, 10, 1.0f).SetEase(Ease::Linear);
    // Both tweens were made before time stops. The one with SetUpdate(true) still gains 0.1 s a
    // frame, while the other stays at its start value.
    Time::setTimeScale(0);
    w.Frames(4);
    EXPECT_NEAR(t->localPosition().x, 4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(t->localPosition().y, 0.0f);
    Time::setTimeScale(1);
}

TEST(Tweens, SequenceAppendJoinInsertAndCallbacks) {
    World w;
    Transform* t = GameObject::Create("A")->transform();
    std::vector<std::string> log;
    // The parts lie on one timeline: X from 0 to 1 s, scale joined to it from 0 to 0.5 s, the
    // callback at 1 s, Y from 1 to 1.5 s, and Z inserted from 0.2 to 0.4 s.
    auto& seq = Tweens::NewSequence();
    auto& moveX = Tweens::DOLocalMoveX(t, 10, 1.0f).SetEase(Ease::Linear);
    auto& scale = Tweens::DOScale(t, 3.0f, 0.5f).SetEase(Ease::Linear);
    auto& moveY = Tweens::DOLocalMoveY(t, 5, 0.5f).SetEase(Ease::Linear);
    seq.Append(moveX.shared_from_this())
        .Join(scale.shared_from_this())
        .AppendCallback([&] { log.push_back("mid@" + std::to_string(Time::frameCount())); })
        .Append(moveY.shared_from_this())
        .Insert(0.2f, Tweens::DOLocalMoveZ(t, 2, 0.2f).SetEase(Ease::Linear).shared_from_this())
        .OnComplete([&] { log.push_back("done@" + std::to_string(Time::frameCount())); });
    // Joined and inserted parts add nothing here, since they end before the appended ones do: 1.0
    // + 0.5 = 1.5.
    EXPECT_FLOAT_EQ(seq.Duration(), 1.5f);
    EXPECT_EQ(Tweens::ActiveCount(), 1u);  // the sequence holds the rest
    w.Frames(3);
    // At 0.3 s the scale is 1 + 2 * 0.6 = 2.2, and Z is 0.1 s into its 0.2 s, so half of 2.
    EXPECT_NEAR(t->localPosition().x, 3.0f, 1e-4f);
    EXPECT_NEAR(t->localScale().x, 2.2f, 1e-4f);
    EXPECT_NEAR(t->localPosition().z, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(t->localPosition().y, 0.0f);  // not reached
    // X, scale and Z have run out and must hold their end values while Y is 0.2 s into its 0.5 s,
    // at 5 * 0.4 = 2.
    w.Frames(9);  // 1.2 s
    EXPECT_FLOAT_EQ(t->localPosition().x, 10.0f);
    EXPECT_FLOAT_EQ(t->localScale().x, 3.0f);
    EXPECT_FLOAT_EQ(t->localPosition().z, 2.0f);
    EXPECT_NEAR(t->localPosition().y, 2.0f, 1e-4f);
    w.Frames(3);
    EXPECT_FLOAT_EQ(t->localPosition().y, 5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"mid@10", "done@15"}));
}

TEST(Tweens, SequenceLoopsReplayItsCallbacks) {
    World w;
    Transform* t = GameObject::Create("A")->transform();
    int calls = 0;
    auto& seq = Tweens::NewSequence();
    // The callback sits at position 0 and takes no time, so a loop is 0.5 s long and the callback
    // is due once at the start of each.
    seq.AppendCallback([&] { ++calls; })
        .Append(Tweens::DOLocalMoveX(t, 1, 0.5f).SetEase(Ease::Linear).shared_from_this())
        .SetLoops(3, LoopType::Restart);
    w.Frames(7);  // 0.7 s: second loop, 0.2 s in
    EXPECT_EQ(calls, 2);
    EXPECT_NEAR(t->localPosition().x, 0.4f, 1e-4f);
    // At 1.7 s all three loops, 1.5 s in total, are over. The end of the last one must not fire
    // the callback a fourth time.
    w.Frames(10);
    EXPECT_EQ(calls, 3);
    EXPECT_FLOAT_EQ(t->localPosition().x, 1.0f);
}

TEST(Tweens, ATweenDiesWithItsTarget) {
    World w;
    GameObject* go = GameObject::Create("A");
    int kills = 0, completes = 0;
    Tweens::DOLocalMoveX(go->transform(), 10, 1.0f).OnKill([&] { ++kills; }).OnComplete([&] {
        ++completes;
    });
    // A sequence whose only part has lost its target must end as well, or the active count at the
    // bottom would not reach 0.
    auto& seq = Tweens::NewSequence();
    seq.Append(Tweens::DOScale(go->transform(), 2.0f, 1.0f).shared_from_this());
    w.Frames(2);
    Object::Destroy(go);
    // Long enough for the 1 s tween to have completed had it lived on, so zero completions shows
    // that it was killed and not finished.
    w.Frames(12);
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(completes, 0);
    // A tween on no object at all never runs.
    Tweens::DOLocalMoveX(nullptr, 1, 1.0f);
    // The cast picks the overload: a bare nullptr would be ambiguous between the graphic and the
    // canvas group.
    Tweens::DOFade(static_cast<Graphic*>(nullptr), 0, 1.0f);
    w.Frames(2);
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
}

TEST(Tweens, ShortcutsReachTheirFields) {
    World w;
    GameObject* go = GameObject::Create("A");
    auto* rt = go->AddComponent<RectTransform>();
    auto* img = go->AddComponent<Image>();
    auto* group = go->AddComponent<CanvasGroup>();
    auto* text = GameObject::Create("T")->AddComponent<Text>();
    // An opaque red start lets the fade show that it touches alpha alone: red is still 1 at half
    // time.
    img->color = {1, 0, 0, 1};
    Tweens::DOFade(img, 0.0f, 1.0f).SetEase(Ease::Linear);
    Tweens::DOFade(group, 0.5f, 1.0f).SetEase(Ease::Linear);
    Tweens::DOAnchorPos(rt, {100, -50}, 1.0f).SetEase(Ease::Linear);
    Tweens::DOFillAmount(img, 0.0f, 1.0f).SetEase(Ease::InQuad);
    Tweens::DOText(text, "h\xC3\xA9llo", 1.0f).SetEase(Ease::Linear);
    Tweens::DOLocalRotate(go->transform(), {0, 0, 90}, 1.0f).SetEase(Ease::Linear);
    Tweens::DOScale(go->transform(), 2.0f, 1.0f).SetRelative().SetEase(Ease::Linear);
    // Half of each 1 s tween. With InQuad the fill has covered 0.5 * 0.5 = 0.25 of the way from 1
    // to 0, hence 0.75, while the linear ones are at their midpoints.
    w.Frames(5);
    EXPECT_NEAR(img->color.a, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(img->color.r, 1.0f);
    EXPECT_NEAR(group->alpha, 0.75f, 1e-4f);
    EXPECT_NEAR(rt->anchoredPosition().x, 50.0f, 1e-3f);
    EXPECT_NEAR(rt->anchoredPosition().y, -25.0f, 1e-3f);
    EXPECT_NEAR(img->fillAmount, 0.75f, 1e-4f);
    EXPECT_EQ(text->text, "h\xC3\xA9");  // 2 of 5 characters, never half of one
    Vector3 e = EulerFromQuaternion(go->transform()->localRotation());
    EXPECT_NEAR(e.z, 45.0f, 1e-3f);
    EXPECT_NEAR(go->transform()->localScale().x, 2.0f, 1e-4f);  // 1 + 2 * 0.5
    // The fade from above is still running and also writes alpha. Both tweens are due to end at 1
    // s, so an alpha of 1 requires the newer tween's write to land last.
    Tweens::DOColor(img, {0, 1, 0, 1}, 0.5f).SetEase(Ease::Linear);
    w.Frames(6);
    EXPECT_EQ(img->color, (Color{0, 1, 0, 1}));
    EXPECT_EQ(text->text, "h\xC3\xA9llo");
}

TEST(Tweens, CustomEasesFromCurvesAndFunctions) {
    World w;
    float a = 0, b = 0;
    Tweens::To([&] { return a; }, [&](float v) { a = v; }, 10, 1.0f)
        .SetEase(AnimationCurve::Linear(0, 0, 2, 1));  // the curve's span stretched over 1 s
    Tweens::To([&] { return b; }, [&](float v) { b = v; }, 10, 1.0f)
        .SetEase([](float t, float d, float, float) { return (t / d) * (t / d) * (t / d); });
    // At progress 0.5 the curve is read at time 1 of its 2 and gives 0.5, so a is 5. Read at 0.5
    // without stretching it would give 2.5. The function gets elapsed time and duration, not a
    // ratio: 0.5^3 * 10 = 1.25.
    w.Frames(5);
    EXPECT_NEAR(a, 5.0f, 1e-3f);
    EXPECT_NEAR(b, 1.25f, 1e-3f);
}

TEST(Tweens, BelongToThePlayerThatMadeThem) {
    float first = 0;
    {
        World w;
        // The captured float lives outside the block, so a write from a tween that wrongly
        // survived would show up in it.
        Tweens::To([&] { return first; }, [&](float v) { first = v; }, 1, 1.0f);
        w.Frames(1);
        EXPECT_GT(first, 0.0f);
    }
    float seen = first;
    World next;
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
    // The old tween had 0.9 s to go. Exact equality is meant: not one more write may arrive.
    next.Frames(5);
    EXPECT_EQ(first, seen);
}

TEST(Tweens, TenThousandAtOnce) {
    World w;
    // Sized up front and never resized. Each setter holds the vector by reference and its own
    // index by value.
    std::vector<float> values(10000, 0.0f);
    int completes = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        Tweens::To(kNoObject, 0, static_cast<float>(i), 0.5f, [&values, i](float v) { values[i] = v; })
            .SetEase(Ease::Linear)
            .OnComplete([&] { ++completes; });
    w.Frames(2);
    EXPECT_NEAR(values[9999], 9999 * 0.4f, 1e-2f);
    w.Frames(4);
    // The count includes the first tween, which goes from 0 to 0 and must complete like the rest.
    EXPECT_EQ(completes, 10000);
    EXPECT_FLOAT_EQ(values[1234], 1234.0f);
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
}

// The engine steps quiet tweens from its own typed records. An update callback keeps a tween
// on the full path, so a quiet twin and a hooked twin must show the same values every frame,
// whatever the loops, the easing or the kind of target.
TEST(Tweens, QuietTweensShowWhatTheFullStepShows) {
    // Loops of -1 run without end, and frame is the clock step in seconds that the case's World is
    // built with.
    struct Case {
        const char* name;
        LoopType type;
        int loops;
        Ease ease;
        float duration, frame;
    };
    const Case cases[] = {
        {"restart forever", LoopType::Restart, -1, Ease::OutQuad, 0.35f, 0.1f},
        {"yoyo, five loops", LoopType::Yoyo, 5, Ease::InOutSine, 0.3f, 0.07f},
        {"incremental, four loops", LoopType::Incremental, 4, Ease::OutBack, 0.25f, 0.1f},
        {"one loop", LoopType::Restart, 1, Ease::OutBounce, 1.0f, 0.1f},
        {"loops shorter than a frame", LoopType::Restart, 40, Ease::Linear, 0.03f, 0.1f},
    };
    // Thirty frames take the finite cases past their end. In the last case a 0.1 s frame spans
    // more than three loops of 0.03 s, so several loop ends fall into one step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w(c.frame);
        auto* quiet = GameObject::Create("Q")->AddComponent<RectTransform>();
        auto* hooked = GameObject::Create("H")->AddComponent<RectTransform>();
        std::vector<float> quietValues, hookedValues;
        // Makes the same tween on both targets. The empty update callback is the only difference
        // between the twins.
        auto both = [&](auto make) {
            make(quiet).SetEase(c.ease).SetLoops(c.loops, c.type);
            make(hooked).SetEase(c.ease).SetLoops(c.loops, c.type).OnUpdate([] {});
        };
        // The return type is spelled out because a deduced one would drop the reference and return
        // a copy, leaving the settings chained in both() on that copy.
        both([&](RectTransform* t) -> Tweener& { return Tweens::DOAnchorPos(t, {40, -8}, c.duration); });
        both([&](RectTransform* t) -> Tweener& {
            return Tweens::DOScale(t, 3.0f, c.duration).SetRelative();
        });
        auto value = [&](std::vector<float>& out) -> Tweener& {
            return Tweens::To(kNoObject, 2, 7, c.duration, [&out](float v) { out.push_back(v); });
        };
        value(quietValues).SetEase(c.ease).SetLoops(c.loops, c.type);
        value(hookedValues).SetEase(c.ease).SetLoops(c.loops, c.type).OnUpdate([] {});
        for (int f = 0; f < 30; ++f) {
            w.Frames(1);
            // Compared exactly, with no tolerance, and the assertion stops at the first frame
            // where the twins part.
            ASSERT_EQ(quiet->anchoredPosition(), hooked->anchoredPosition()) << "frame " << f;
            ASSERT_EQ(quiet->localScale(), hooked->localScale()) << "frame " << f;
        }
        // The setter sees the same calls, a loop's end before the next loop's start included.
        EXPECT_EQ(quietValues, hookedValues);
        // Two empty lists would also be equal, so this makes sure the setter ran.
        EXPECT_FALSE(quietValues.empty());
    }
}

// Whatever is asked of a tween the engine steps in its batch sees its true progress, and what
// is changed on it takes effect from the next frame.
TEST(Tweens, QuietTweensAnswerAndObeyAtOnce) {
    World w;
    Transform* t = GameObject::Create("A")->transform();
    Tweener& tw = Tweens::DOLocalMoveX(t, 10, 1.0f);
    // Without auto kill the tween outlasts its completion, which the checks after Complete() need.
    tw.SetEase(Ease::Linear).SetAutoKill(false);
    w.Frames(4);
    EXPECT_NEAR(tw.Elapsed(), 0.4f, 1e-5f);
    EXPECT_NEAR(t->localPosition().x, 4.0f, 1e-4f);
    tw.timeScale = 2.0f;  // a plain field write reaches it
    w.Frames(1);
    EXPECT_NEAR(t->localPosition().x, 6.0f, 1e-4f);
    EXPECT_NEAR(tw.ElapsedPercentage(), 0.6f, 1e-5f);
    // Reads the field as well as writing it: 2 * 0.5 puts the scale back to 1, so a later frame is
    // worth 0.1 s again.
    tw.timeScale *= 0.5f;
    tw.Pause();
    w.Frames(3);
    EXPECT_NEAR(t->localPosition().x, 6.0f, 1e-4f);
    tw.Play();
    w.Frames(1);
    EXPECT_NEAR(t->localPosition().x, 7.0f, 1e-4f);
    // Sets the value inside the call, and the tween then moves on without a call to Play().
    tw.Goto(0.25f, true);
    EXPECT_NEAR(t->localPosition().x, 2.5f, 1e-4f);
    w.Frames(1);
    EXPECT_NEAR(t->localPosition().x, 3.5f, 1e-4f);
    // Only the end changes. The start stays 0 and the elapsed 0.35 s is kept, so the next frame
    // stands at 0.45 s.
    tw.ChangeEndValue({20});
    w.Frames(1);
    EXPECT_NEAR(t->localPosition().x, 9.0f, 1e-4f);  // 0.45 of 0 -> 20
    int updates = 0;
    // Hooks the tween in the middle of its run, which takes it off the batch. Both following
    // frames must report an update.
    tw.OnUpdate([&] { ++updates; });
    w.Frames(2);
    EXPECT_EQ(updates, 2);
    tw.Complete();
    EXPECT_FLOAT_EQ(t->localPosition().x, 20.0f);
    EXPECT_TRUE(tw.IsComplete());
    EXPECT_TRUE(tw.IsActive());  // no auto kill
}

// Many tweens ending while others keep running: the survivors keep their places and values.
TEST(Tweens, QuietTweensOutliveTheirNeighbours) {
    World w;
    std::vector<Transform*> ts;
    // Plain pointers suffice because they are used at 1 s, while these 2 s tweens are still
    // running.
    std::vector<Tweener*> long_;
    for (int i = 0; i < 300; ++i) {
        Transform* t = GameObject::Create("T")->transform();
        ts.push_back(t);
        // Every third one runs 2 s; the others end after 0.3 s.
        Tweener& tw = Tweens::DOLocalMoveY(t, 100, i % 3 == 0 ? 2.0f : 0.3f);
        tw.SetEase(Ease::Linear);
        if (i % 3 == 0) long_.push_back(&tw);
    }
    w.Frames(10);
    // Of 300 tweens, the 200 short ones have ended, scattered between the 100 that stay.
    EXPECT_EQ(Tweens::ActiveCount(), 100u);
    for (std::size_t i = 0; i < ts.size(); ++i)
        EXPECT_NEAR(ts[i]->localPosition().y, i % 3 == 0 ? 50.0f : 100.0f, 1e-3f) << i;
    for (Tweener* tw : long_) EXPECT_NEAR(tw->Elapsed(), 1.0f, 1e-4f);
    // Targets going mid-run take their tweens along, and nothing writes into them.
    for (std::size_t i = 0; i < ts.size(); i += 6) Object::Destroy(ts[i]->gameObject());
    // Steps of 6 hit multiples of 3 only, so 50 long tweens lose their targets and 50 remain.
    w.Frames(2);  // gone at the end of the first, their tweens with them in the second
    EXPECT_EQ(Tweens::ActiveCount(), 50u);
    w.Frames(9);
    EXPECT_EQ(Tweens::ActiveCount(), 0u);
    // Index 3 is a multiple of 3 but not of 6, so its object is still alive and its tween has run
    // to the end at 2 s.
    EXPECT_FLOAT_EQ(ts[3]->localPosition().y, 100.0f);
}

TEST(Tweens, AFailingSetterKillsOnlyItsTween) {
    World w;
    int kills = 0, frames = 0;
    float other = 0;
    Tweens::To(kNoObject, 0, 1, 1.0f, [&](float) {
        // Throws on the third call. Nothing here catches it, so the engine has to contain the
        // exception for the frames to go on.
        if (++frames == 3) throw std::runtime_error("setter failed");
    }).OnKill([&] { ++kills; });
    Tweens::To([&] { return other; }, [&](float v) { other = v; }, 1, 1.0f).SetEase(Ease::Linear);
    w.Frames(5);
    EXPECT_EQ(kills, 1);
    // Still 3 after five frames: the setter is not called again once it has thrown. The other
    // tween has meanwhile run all five.
    EXPECT_EQ(frames, 3);
    EXPECT_NEAR(other, 0.5f, 1e-4f);
    EXPECT_EQ(Tweens::ActiveCount(), 1u);
}

// A script may hold a tween longer than the player that ran it.
TEST(Tweens, ATweenKeptPastItsEngineStaysUsable) {
    std::shared_ptr<Tween> kept;
    {
        World w;
        Transform* t = GameObject::Create("A")->transform();
        // Takes shared ownership, so the tween object outlasts the World and its player at the end
        // of the block.
        kept = Tweens::DOLocalMoveX(t, 10, 1.0f).SetEase(Ease::Linear).shared_from_this();
        w.Frames(3);
    }
    // Progress stays readable as it was after three frames, and the field write and the kill below
    // must work with no player behind them.
    EXPECT_NEAR(kept->Elapsed(), 0.3f, 1e-5f);
    kept->timeScale = 3.0f;
    kept->Kill();
    EXPECT_FALSE(kept->IsActive());
}

}  // namespace

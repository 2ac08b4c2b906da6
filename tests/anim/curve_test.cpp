#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/anim/AnimationCurve.h"

using namespace engine;

namespace {

// Cubic Hermite between two keys, written out from the textbook basis.
float Hermite(const Keyframe& a, const Keyframe& b, float t) {
    float dt = b.time - a.time, s = (t - a.time) / dt;
    return (2 * s * s * s - 3 * s * s + 1) * a.value + (s * s * s - 2 * s * s + s) * dt * a.outTangent +
           (-2 * s * s * s + 3 * s * s) * b.value + (s * s * s - s * s) * dt * b.inTangent;
}

TEST(AnimationCurve, HermiteBetweenKeysWithTangents) {
    Keyframe a(0, 1, 0, 2), b(2, 3, -1, 0), c(3, 0, 0, 0);
    AnimationCurve curve({c, a, b});  // keys sort by time
    ASSERT_EQ(curve.length(), 3);
    EXPECT_EQ(curve.keys()[0].time, 0);
    for (float t : {0.0f, 0.25f, 1.0f, 1.9f, 2.0f})
        EXPECT_NEAR(curve.Evaluate(t), Hermite(a, b, t), 1e-5f) << t;
    EXPECT_NEAR(curve.Evaluate(2.5f), Hermite(b, c, 2.5f), 1e-5f);
    EXPECT_FLOAT_EQ(curve.Evaluate(3.0f), 0.0f);
}

TEST(AnimationCurve, LinearAndEaseInOutFactories) {
    AnimationCurve lin = AnimationCurve::Linear(0, 0, 2, 10);
    for (float t : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f}) EXPECT_NEAR(lin.Evaluate(t), 5 * t, 1e-4f);
    AnimationCurve ease = AnimationCurve::EaseInOut(0, 0, 1, 1);
    for (float t : {0.1f, 0.5f, 0.8f}) EXPECT_NEAR(ease.Evaluate(t), 3 * t * t - 2 * t * t * t, 1e-5f);
    EXPECT_FLOAT_EQ(AnimationCurve::Constant(0, 1, 4).Evaluate(0.3f), 4.0f);
}

TEST(AnimationCurve, WrapModesOutsideTheKeys) {
    struct Case {
        WrapMode mode;
        float time, expected;
    } cases[] = {
        {WrapMode::Clamp, 5.0f, 10.0f},      {WrapMode::Clamp, -1.0f, 0.0f},
        {WrapMode::ClampForever, 3.0f, 10.0f}, {WrapMode::Loop, 2.25f, 2.5f},
        {WrapMode::Loop, -0.5f, 5.0f},       {WrapMode::PingPong, 1.25f, 7.5f},
        {WrapMode::PingPong, 2.25f, 2.5f},   {WrapMode::PingPong, -0.25f, 2.5f},
    };
    for (const Case& c : cases) {
        AnimationCurve curve = AnimationCurve::Linear(0, 0, 1, 10);
        curve.preWrapMode = curve.postWrapMode = c.mode;
        EXPECT_NEAR(curve.Evaluate(c.time), c.expected, 1e-4f)
            << static_cast<int>(c.mode) << " at " << c.time;
    }
}

TEST(AnimationCurve, NonFiniteKeysAreRefusedAndEmptyCurvesReadZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    AnimationCurve curve;
    EXPECT_FLOAT_EQ(curve.Evaluate(1.0f), 0.0f);
    EXPECT_EQ(curve.AddKey(Keyframe(nan, 1)), -1);
    EXPECT_EQ(curve.AddKey(Keyframe(0, nan)), -1);
    EXPECT_EQ(curve.AddKey(Keyframe(0, 1, inf, 0)), -1);
    EXPECT_EQ(curve.length(), 0);
    EXPECT_EQ(curve.AddKey(1, 5), 0);
    EXPECT_EQ(curve.AddKey(1, 6), -1);  // time taken
    EXPECT_FLOAT_EQ(curve.Evaluate(-3.0f), 5.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(nan), 5.0f);
    AnimationCurve mixed({Keyframe(0, 0), Keyframe(nan, 3), Keyframe(1, 1, 1, 1)});
    EXPECT_EQ(mixed.length(), 2);
    EXPECT_EQ(mixed.MoveKey(0, Keyframe(1, 0)), -1);  // would collide: the curve is unchanged
    EXPECT_EQ(mixed.length(), 2);
    EXPECT_EQ(mixed.keys()[0].time, 0);
    EXPECT_TRUE(mixed.RemoveKey(1));
    EXPECT_FALSE(mixed.RemoveKey(5));
}

// A kept key segment is only a hint: whatever it says (stale, out of range, from another
// curve), the value is the one found by searching, inside the keys and wrapped outside them.
TEST(AnimationCurve, AKeptSegmentNeverChangesTheValue) {
    AnimationCurve curve({Keyframe(0, 1, 0, 2), Keyframe(0.5f, 3, -1, 4), Keyframe(1.25f, -2, 0, 0),
                          Keyframe(2, 0, 3, 3)});
    for (WrapMode mode : {WrapMode::Clamp, WrapMode::Loop, WrapMode::PingPong}) {
        curve.preWrapMode = curve.postWrapMode = mode;
        int kept = -1;
        for (int i = -40; i <= 140; ++i) {
            const float t = static_cast<float>(i) * 0.037f;
            const float searched = curve.Evaluate(t);
            for (int hint : {-5, 0, 1, 2, 3, 99}) {
                int h = hint;
                EXPECT_EQ(curve.EvaluateFrom(t, &h), searched) << "t " << t << " hint " << hint;
            }
            EXPECT_EQ(curve.EvaluateFrom(t, &kept), searched) << "t " << t;  // the one kept from step to step
        }
    }
    // At a key the value is the key's; the last key ends the curve.
    int h = 0;
    EXPECT_EQ(curve.EvaluateFrom(0.5f, &h), 3.0f);
    EXPECT_EQ(curve.EvaluateFrom(2.0f, &h), 0.0f);
    // Changing the keys drops the old segments.
    curve.RemoveKey(1);
    h = 2;
    EXPECT_NEAR(curve.EvaluateFrom(0.5f, &h), Hermite(curve.keys()[0], curve.keys()[1], 0.5f), 1e-5f);
}

}  // namespace

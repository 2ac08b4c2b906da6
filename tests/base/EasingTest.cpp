// Easing curves: every curve starts at 0 and ends at 1, and matches the textbook formulas
// (written out here independently, in double precision) across the range.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "base/Easing.h"

namespace {

using base::Easing;

// The table pairs each Easing value with a formula in double precision, and the tests walk it to
// compare base::Ease with that reference. Interior points are compared with the formulas, while
// the ends and out-of-range inputs are compared with plain 0 and 1. The split is needed because
// some formulas miss the ends slightly: InExpo gives 2^-10, about 0.001, at 0. Bounce serves the
// three bounce rows.
constexpr double kPi = 3.14159265358979323846;

// Four parabolas of equal steepness, one per hop. Since n is d squared, the first reaches 1 at x =
// 1/d, and each later one starts and ends at 1, with its lowest point at the added constant: 0.75,
// 0.9375, then 0.984375. The branches must stay in ascending order, as each tests only its upper
// limit.
double Bounce(double x) {
    const double n = 7.5625, d = 2.75;
    if (x < 1 / d) return n * x * x;
    if (x < 2 / d) return n * (x - 1.5 / d) * (x - 1.5 / d) + 0.75;
    if (x < 2.5 / d) return n * (x - 2.25 / d) * (x - 2.25 / d) + 0.9375;
    return n * (x - 2.625 / d) * (x - 2.625 / d) + 0.984375;
}

// Rows must stand in the order of the enum, because the first test matches row i with the value i.
// A new curve needs its row at the same position.
const std::pair<Easing, std::function<double(double)>> kReference[] = {
    {Easing::Linear, [](double x) { return x; }},
    {Easing::InQuad, [](double x) { return x * x; }},
    {Easing::OutQuad, [](double x) { return 1 - (1 - x) * (1 - x); }},
    {Easing::InOutQuad, [](double x) { return x < 0.5 ? 2 * x * x : 1 - std::pow(-2 * x + 2, 2) / 2; }},
    {Easing::InCubic, [](double x) { return x * x * x; }},
    {Easing::OutCubic, [](double x) { return 1 - std::pow(1 - x, 3); }},
    {Easing::InOutCubic, [](double x) { return x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2; }},
    {Easing::InQuart, [](double x) { return std::pow(x, 4); }},
    {Easing::OutQuart, [](double x) { return 1 - std::pow(1 - x, 4); }},
    {Easing::InOutQuart, [](double x) { return x < 0.5 ? 8 * std::pow(x, 4) : 1 - std::pow(-2 * x + 2, 4) / 2; }},
    {Easing::InQuint, [](double x) { return std::pow(x, 5); }},
    {Easing::OutQuint, [](double x) { return 1 - std::pow(1 - x, 5); }},
    {Easing::InOutQuint, [](double x) { return x < 0.5 ? 16 * std::pow(x, 5) : 1 - std::pow(-2 * x + 2, 5) / 2; }},
    {Easing::InSine, [](double x) { return 1 - std::cos(x * kPi / 2); }},
    {Easing::OutSine, [](double x) { return std::sin(x * kPi / 2); }},
    {Easing::InOutSine, [](double x) { return -(std::cos(kPi * x) - 1) / 2; }},
    {Easing::InExpo, [](double x) { return std::pow(2, 10 * x - 10); }},
    {Easing::OutExpo, [](double x) { return 1 - std::pow(2, -10 * x); }},
    {Easing::InOutExpo, [](double x) { return x < 0.5 ? std::pow(2, 20 * x - 10) / 2 : (2 - std::pow(2, -20 * x + 10)) / 2; }},
    {Easing::InCirc, [](double x) { return 1 - std::sqrt(1 - x * x); }},
    {Easing::OutCirc, [](double x) { return std::sqrt(1 - std::pow(x - 1, 2)); }},
    {Easing::InOutCirc, [](double x) { return x < 0.5 ? (1 - std::sqrt(1 - std::pow(2 * x, 2))) / 2 : (std::sqrt(1 - std::pow(-2 * x + 2, 2)) + 1) / 2; }},
    {Easing::InElastic, [](double x) { return -std::pow(2, 10 * x - 10) * std::sin((x * 10 - 10.75) * (2 * kPi / 3)); }},
    {Easing::OutElastic, [](double x) { return std::pow(2, -10 * x) * std::sin((x * 10 - 0.75) * (2 * kPi / 3)) + 1; }},
    {Easing::InOutElastic, [](double x) {
         // With this factor the sine is -1 at x = 0.5, as (10 - 11.125) * 2 * kPi / 4.5 is -kPi /
         // 2. Both halves then give 0.5, so the curve has no jump in the middle.
         const double c = 2 * kPi / 4.5;
         return x < 0.5 ? -(std::pow(2, 20 * x - 10) * std::sin((20 * x - 11.125) * c)) / 2
                        : std::pow(2, -20 * x + 10) * std::sin((20 * x - 11.125) * c) / 2 + 1; }},
    {Easing::InBack, [](double x) { const double c = 1.70158; return (c + 1) * x * x * x - c * x * x; }},
    {Easing::OutBack, [](double x) { const double c = 1.70158; return 1 + (c + 1) * std::pow(x - 1, 3) + c * std::pow(x - 1, 2); }},
    {Easing::InOutBack, [](double x) {
         // Each half is drawn at half height, which would also halve the overshoot. The larger
         // constant, about 2.595, brings it back to about 0.1, the same as in InBack and OutBack.
         const double c = 1.70158 * 1.525;
         return x < 0.5 ? (std::pow(2 * x, 2) * ((c + 1) * 2 * x - c)) / 2
                        : (std::pow(2 * x - 2, 2) * ((c + 1) * (x * 2 - 2) + c) + 2) / 2; }},
    {Easing::InBounce, [](double x) { return 1 - Bounce(1 - x); }},
    {Easing::OutBounce, [](double x) { return Bounce(x); }},
    {Easing::InOutBounce, [](double x) { return x < 0.5 ? (1 - Bounce(1 - 2 * x)) / 2 : (1 + Bounce(2 * x - 1)) / 2; }},
};

TEST(Easing, EveryCurveHasAReferenceAndAName) {
    // This must stop the test on a mismatch, since the loop below would otherwise index past a
    // table that is too short.
    ASSERT_EQ(std::size(kReference), static_cast<std::size_t>(base::kEasingCount));
    for (int i = 0; i < base::kEasingCount; ++i) {
        EXPECT_EQ(kReference[i].first, static_cast<Easing>(i));
        EXPECT_FALSE(base::EasingName(static_cast<Easing>(i)).empty());
    }
    // The loop accepts any text that is not empty, so two names are also checked by spelling.
    EXPECT_EQ(base::EasingName(Easing::InOutBounce), "InOutBounce");
    EXPECT_EQ(base::EasingName(Easing::InQuad), "InQuad");
}

TEST(Easing, EndpointsAreExactAndOutsideIsClamped) {
    for (const auto& [curve, ref] : kReference) {
        const auto name = base::EasingName(curve);
        EXPECT_EQ(base::Ease(curve, 0.0f), 0.0f) << name;
        EXPECT_EQ(base::Ease(curve, 1.0f), 1.0f) << name;
        EXPECT_EQ(base::Ease(curve, -0.5f), 0.0f) << name;
        EXPECT_EQ(base::Ease(curve, 7.0f), 1.0f) << name;
        // NaN fails every ordered comparison, so checks such as x <= 0 and x >= 1 would both let
        // it through to the curve.
        EXPECT_EQ(base::Ease(curve, std::numeric_limits<float>::quiet_NaN()), 0.0f) << name;
    }
}

TEST(Easing, MatchesTheReferenceFormulasAcrossTheRange) {
    for (const auto& [curve, ref] : kReference) {
        // Runs from 0.01 to 0.99 and leaves out the ends, where some reference formulas are not
        // exact.
        for (int i = 1; i < 100; ++i) {
            const double x = i / 100.0;
            // The tolerance leaves room for rounding, as Ease works on a float input and the
            // reference on a double.
            EXPECT_NEAR(base::Ease(curve, static_cast<float>(x)), ref(x), 2e-5)
                << base::EasingName(curve) << " at " << x;
        }
    }
}

TEST(Easing, SpotValues) {
    // Values quoted where these curves are usually documented.
    EXPECT_FLOAT_EQ(base::Ease(Easing::InOutQuad, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(base::Ease(Easing::InCubic, 0.5f), 0.125f);
    // 0.5 lies in the second hop: 7.5625 * (0.5 - 1.5 / 2.75)^2 is 0.015625, and adding 0.75 gives
    // 0.765625.
    EXPECT_FLOAT_EQ(base::Ease(Easing::OutBounce, 0.5f), 0.765625f);
    // By the formula, 1 - 2.70158 * 0.125 + 1.70158 * 0.25 = 1.0876975.
    EXPECT_NEAR(base::Ease(Easing::OutBack, 0.5f), 1.0876975f, 1e-6);  // overshoot above 1
    // Here the cubic term is about 0.073 and the subtracted square term about 0.153, which leaves
    // roughly -0.08.
    EXPECT_LT(base::Ease(Easing::InBack, 0.3f), 0.0f);                  // and below 0
}

}  // namespace

/*
 * Maps progress from 0 to 1 onto an eased value that starts at 0 and ends at 1. Ease settles the
 * two ends first and then evaluates one closed formula per curve, with InOut building several
 * symmetric curves from their in-half. Nothing is stored between calls, so equal inputs give equal
 * results. EasingName turns the same enumerators into text through a table.
 */
#include "base/Easing.h"

#include <algorithm>
#include <cmath>

namespace base {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kBack = 1.70158f;            // 10 % overshoot
// About 2.5949; the larger factor makes up for each half of the in-out curve being scaled down by
// two.
constexpr float kBackInOut = kBack * 1.525f;
// One sine period is 3 units of 10t, or 0.3 of the whole run.
constexpr float kElastic = 2.0f * kPi / 3.0f;
// One period is 4.5 units of 20t, or 0.225 of the run.
constexpr float kElasticInOut = 2.0f * kPi / 4.5f;

// Four parabolas joined where they touch 1. Since n equals d squared, the first reaches 1 at t =
// 1/d, about 0.364. The next three are centred on 1.5/d, 2.25/d and 2.625/d, with low points 0.75,
// 0.9375 and 0.984375, so each bounce is a quarter as deep as the one before.
float OutBounce(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1.0f / d) return n * t * t;
    if (t < 2.0f / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

// In-out from an in-curve: the first half runs it forwards, the second mirrored.
template <class In>
float InOut(In in, float t) {
    // With the quadratic curve, 0.25 gives in(0.5) / 2 = 0.125 and 0.75 gives 1 - 0.125 = 0.875.
    // Both halves meet at 0.5 as long as in(1) is 1.
    return t < 0.5f ? in(2.0f * t) / 2.0f : 1.0f - in(2.0f - 2.0f * t) / 2.0f;
}

float Power(float t, int n) {
    float r = 1.0f;
    for (int i = 0; i < n; ++i) r *= t;
    return r;
}

}  // namespace

float Ease(Easing curve, float t) {
    // The ends are answered here because some formulas miss them: InExpo at 0 would give 2^-10,
    // about 0.001. It also keeps the circular curves from taking the root of a negative number.
    // Only t is limited; back and elastic results may leave the range 0 to 1 on the way.
    if (!(t > 0.0f)) return 0.0f;  // also NaN
    if (t >= 1.0f) return 1.0f;
    // Both build a curve for a given power: at t = 0.25, in(2) gives 0.0625 and out(2) gives 1 -
    // 0.75 * 0.75 = 0.4375.
    auto in = [](int n) { return [n](float x) { return Power(x, n); }; };
    auto out = [](int n) { return [n](float x) { return 1.0f - Power(1.0f - x, n); }; };
    switch (curve) {
        case Easing::Linear:
            return t;
        case Easing::InQuad:
            return in(2)(t);
        case Easing::OutQuad:
            return out(2)(t);
        case Easing::InOutQuad:
            return InOut(in(2), t);
        case Easing::InCubic:
            return in(3)(t);
        case Easing::OutCubic:
            return out(3)(t);
        case Easing::InOutCubic:
            return InOut(in(3), t);
        case Easing::InQuart:
            return in(4)(t);
        case Easing::OutQuart:
            return out(4)(t);
        case Easing::InOutQuart:
            return InOut(in(4), t);
        case Easing::InQuint:
            return in(5)(t);
        case Easing::OutQuint:
            return out(5)(t);
        case Easing::InOutQuint:
            return InOut(in(5), t);
        case Easing::InSine:
            return 1.0f - std::cos(t * kPi / 2.0f);
        case Easing::OutSine:
            return std::sin(t * kPi / 2.0f);
        case Easing::InOutSine:
            return -(std::cos(kPi * t) - 1.0f) / 2.0f;
        case Easing::InExpo:
            return std::pow(2.0f, 10.0f * t - 10.0f);
        case Easing::OutExpo:
            return 1.0f - std::pow(2.0f, -10.0f * t);
        case Easing::InOutExpo:
            // Both branches give 0.5 at the midpoint, so the curve has no jump there.
            return t < 0.5f ? std::pow(2.0f, 20.0f * t - 10.0f) / 2.0f
                            : (2.0f - std::pow(2.0f, -20.0f * t + 10.0f)) / 2.0f;
        case Easing::InCirc:
            return 1.0f - std::sqrt(1.0f - t * t);
        case Easing::OutCirc:
            return std::sqrt(1.0f - (t - 1.0f) * (t - 1.0f));
        case Easing::InOutCirc:
            return InOut([](float x) { return 1.0f - std::sqrt(1.0f - x * x); }, t);
        case Easing::InElastic:
            // The offset 10.75 is 10 plus a quarter of the 3-unit period, so at t = 1 the sine is
            // -1 and the result exactly meets 1. OutElastic uses 0.75 in the same way to start
            // from 0.
            return -std::pow(2.0f, 10.0f * t - 10.0f) * std::sin((t * 10.0f - 10.75f) * kElastic);
        case Easing::OutElastic:
            return std::pow(2.0f, -10.0f * t) * std::sin((t * 10.0f - 0.75f) * kElastic) + 1.0f;
        case Easing::InOutElastic:
            // 11.125 is 10 plus a quarter of the 4.5-unit period: at t = 0.5 the sine is -1 and
            // both branches give 0.5.
            return t < 0.5f ? -(std::pow(2.0f, 20.0f * t - 10.0f) *
                                std::sin((20.0f * t - 11.125f) * kElasticInOut)) /
                                  2.0f
                            : std::pow(2.0f, -20.0f * t + 10.0f) *
                                      std::sin((20.0f * t - 11.125f) * kElasticInOut) / 2.0f +
                                  1.0f;
        case Easing::InBack:
            // Dips below zero before rising: t = 0.5 gives about -0.088. OutBack mirrors this and
            // passes 1, with about 1.088 at the same t.
            return (kBack + 1.0f) * t * t * t - kBack * t * t;
        case Easing::OutBack: {
            const float u = t - 1.0f;
            return 1.0f + (kBack + 1.0f) * u * u * u + kBack * u * u;
        }
        case Easing::InOutBack:
            return t < 0.5f
                       ? (4.0f * t * t * ((kBackInOut + 1.0f) * 2.0f * t - kBackInOut)) / 2.0f
                       : ((2.0f * t - 2.0f) * (2.0f * t - 2.0f) *
                              ((kBackInOut + 1.0f) * (t * 2.0f - 2.0f) + kBackInOut) +
                          2.0f) /
                             2.0f;
        case Easing::InBounce:
            // The bounce turned round in both time and value, so the small bounces come first.
            return 1.0f - OutBounce(1.0f - t);
        case Easing::OutBounce:
            return OutBounce(t);
        case Easing::InOutBounce:
            return InOut([](float x) { return 1.0f - OutBounce(1.0f - x); }, t);
    }
    // A value outside the enumerators eases linearly, in line with the name EasingName returns for
    // it.
    return t;
}

std::string_view EasingName(Easing curve) {
    // Indexed by the enumerator's number, so the order here must follow the enum; a curve added in
    // the middle there needs its name at the same place.
    static constexpr std::string_view kNames[kEasingCount] = {
        "Linear",     "InQuad",     "OutQuad",      "InOutQuad",  "InCubic",   "OutCubic",
        "InOutCubic", "InQuart",    "OutQuart",     "InOutQuart", "InQuint",   "OutQuint",
        "InOutQuint", "InSine",     "OutSine",      "InOutSine",  "InExpo",    "OutExpo",
        "InOutExpo",  "InCirc",     "OutCirc",      "InOutCirc",  "InElastic", "OutElastic",
        "InOutElastic", "InBack",   "OutBack",      "InOutBack",  "InBounce",  "OutBounce",
        "InOutBounce"};
    const int i = static_cast<int>(curve);
    return i >= 0 && i < kEasingCount ? kNames[i] : std::string_view("Linear");
}

}  // namespace base

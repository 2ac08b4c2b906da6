#pragma once
// The standard easing curves as pure functions of progress: Ease(curve, t) for t in [0, 1]
// (clamped) is 0 at 0 and 1 at 1; back and elastic overshoot in between. The tween engine maps
// its own ease names onto these.
#include <string_view>

namespace base {

enum class Easing {
    Linear,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    InQuint, OutQuint, InOutQuint,
    InSine, OutSine, InOutSine,
    InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc,
    InElastic, OutElastic, InOutElastic,
    InBack, OutBack, InOutBack,
    InBounce, OutBounce, InOutBounce,
};
inline constexpr int kEasingCount = static_cast<int>(Easing::InOutBounce) + 1;

float Ease(Easing curve, float t);
std::string_view EasingName(Easing curve);  // "Linear", "InQuad", ...

}  // namespace base

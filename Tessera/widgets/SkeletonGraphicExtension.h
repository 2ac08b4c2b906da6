#pragma once
// One-line play, queue and reset operations over a UI skeletal-animation graphic, on track 0.
// A null graphic, or one without skeleton data, does nothing and answers 0.
//
// Threads: main thread only.
#include <string>

namespace engine {
class SkeletonGraphic;
}

namespace Tessera {

class SkeletonGraphicExtension {
public:
    // Slots to the setup pose, track 0 cleared, the animation set on it: its duration (0 when
    // it does not exist).
    static float PlaySpineAnimation(engine::SkeletonGraphic* graphic, const std::string& animationName,
                                    bool loop);
    // The same with the graphic's starting animation and loop flag.
    static float PlayDefaultAnimation(engine::SkeletonGraphic* graphic);
    // The default animation from a uniformly random point of its duration.
    static void PlayDefaultAnimationAtRandomTime(engine::SkeletonGraphic* graphic);
    // Queued on track 0 after `delay` seconds: its duration + delay.
    static float AddSpineAnimation(engine::SkeletonGraphic* graphic, const std::string& animationName,
                                   bool loop, float delay);
    // Every track cleared, the starting animation set on track 0 and shown at once.
    static void ResetAnimation(engine::SkeletonGraphic* graphic);
};

}  // namespace Tessera

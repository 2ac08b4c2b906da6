/*
 * Plays, queues and resets animations through a graphic's rig, checking first that the rig is
 * usable. The default-animation calls build on PlaySpineAnimation, and the random-time one then
 * shifts the track entry it started.
 */
#include "Tessera/widgets/SkeletonGraphicExtension.h"

#include <random>

#include "engine/anim/SkeletonGraphic.h"

namespace Tessera {

namespace {

bool Ready(engine::SkeletonGraphic* g) {
    return g && g->rig.valid();
}

}  // namespace

float SkeletonGraphicExtension::PlaySpineAnimation(engine::SkeletonGraphic* graphic,
                                                   const std::string& animationName, bool loop) {
    if (!Ready(graphic)) return 0;
    // An animation changes only the slots it has keys for, so attachments and colours left by the
    // previous one would otherwise stay visible.
    if (auto* skeleton = graphic->rig.skeleton()) skeleton->SetSlotsToSetupPose();
    graphic->rig.state()->ClearTrack(0);
    auto entry = graphic->rig.state()->SetAnimation(0, animationName, loop);
    return entry ? entry->duration() : 0;
}

float SkeletonGraphicExtension::PlayDefaultAnimation(engine::SkeletonGraphic* graphic) {
    if (!Ready(graphic)) return 0;
    return PlaySpineAnimation(graphic, graphic->rig.startingAnimation, graphic->rig.startingLoop);
}

void SkeletonGraphicExtension::PlayDefaultAnimationAtRandomTime(engine::SkeletonGraphic* graphic) {
    const float duration = PlayDefaultAnimation(graphic);
    // The negated comparison also turns away NaN, which would give the distribution below an
    // invalid range.
    if (!Ready(graphic) || !(duration > 0)) return;
    auto entry = graphic->rig.state()->GetCurrent(0);
    if (!entry) return;
    std::mt19937 rng(std::random_device{}());
    std::uniform_real_distribution<float> at(0.0f, duration);
    float t = at(rng);
    // Float rounding can make the distribution return its upper bound.
    if (!(t < duration)) t = 0;  // [0, duration)
    entry->trackTime = t;
}

float SkeletonGraphicExtension::AddSpineAnimation(engine::SkeletonGraphic* graphic,
                                                  const std::string& animationName, bool loop,
                                                  float delay) {
    if (!Ready(graphic)) return 0;
    auto entry = graphic->rig.state()->AddAnimation(0, animationName, loop, delay);
    // The delay is added as passed, so a delay of 0 returns the duration alone.
    return entry ? entry->duration() + delay : 0;
}

void SkeletonGraphicExtension::ResetAnimation(engine::SkeletonGraphic* graphic) {
    if (!Ready(graphic)) return;
    engine::SkeletonRig& rig = graphic->rig;
    rig.state()->ClearTracks();
    if (rig.skeletonData() && rig.skeletonData()->FindAnimation(rig.startingAnimation))
        rig.state()->SetAnimation(0, rig.startingAnimation, rig.startingLoop);
    // A step of no time applies the new state now instead of at the next update.
    rig.Step(0);
}

}  // namespace Tessera

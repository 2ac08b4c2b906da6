// SkeletonGraphicExtension over a UI skeleton: what each operation leaves on track 0 (and the
// others), the durations it answers, the setup pose, and graphics without data.
#include <gtest/gtest.h>

#include "Tessera/widgets/SkeletonGraphicExtension.h"
#include "engine/anim/SkeletonGraphic.h"
#include "tests/widgets/WidgetsFixture.h"

namespace widgets_test {
namespace {

using namespace engine;
using X = Tessera::SkeletonGraphicExtension;

// The last key of each animation sets its length: "idle" runs 2 s and moves only x, "jump" runs
// 0.5 s and moves only y. The tests below expect those durations, and the slot's setup attachment
// "open" is what a return to the setup pose must bring back.
const char* kRig = R"({
  "bones": [ {"name": "root"} ],
  "slots": [ {"name": "hand", "bone": "root", "attachment": "open",
              "attachments": {"open": {"width": 4, "height": 4}, "fist": {"width": 3, "height": 3}}} ],
  "animations": {
    "idle": { "bones": { "root": {"translate": [[0, 0, 0], [2, 20, 0]]} } },
    "jump": { "bones": { "root": {"translate": [[0, 0, 0], [0.5, 0, 10]]} } }
  }
})";

class SkeletonExtension : public Widgets {
protected:
    SkeletonGraphic* MakeGraphic(bool startingLoop = true) {
        auto* g = GameObject::Create("Spine", true)->AddComponent<SkeletonGraphic>();
        g->rig.startingAnimation = "idle";
        g->rig.startingLoop = startingLoop;
        std::string error;
        g->rig.SetSkeletonData(skeletal::SkeletonData::Parse(kRig, &error));
        EXPECT_TRUE(g->rig.valid()) << error;
        return g;
    }
    // A track without an entry answers an empty string, so a cleared track can be compared like a
    // named one.
    static std::string Current(SkeletonGraphic* g, int track = 0) {
        auto e = g->rig.state()->GetCurrent(track);
        return e ? e->name() : "";
    }
};

TEST_F(SkeletonExtension, PlayingSetsTrackZeroFromTheSetupPoseAndAnswersTheDuration) {
    SkeletonGraphic* g = MakeGraphic();
    // Leaves the setup pose on purpose; the check for "open" below passes only if playing puts the
    // slot back first.
    g->rig.skeleton()->SetAttachment("hand", "fist");
    EXPECT_FLOAT_EQ(X::PlaySpineAnimation(g, "jump", true), 0.5f);
    EXPECT_EQ(Current(g), "jump");
    EXPECT_TRUE(g->rig.state()->GetCurrent(0)->loop);
    EXPECT_EQ(g->rig.skeleton()->FindSlot("hand")->attachment, "open");
    // An unknown name answers 0 instead of failing.
    EXPECT_FLOAT_EQ(X::PlaySpineAnimation(g, "missing", false), 0.0f);

    EXPECT_FLOAT_EQ(X::PlayDefaultAnimation(g), 2.0f);
    EXPECT_EQ(Current(g), "idle");
    EXPECT_TRUE(g->rig.state()->GetCurrent(0)->loop);
    // The start time is random, so twenty draws are checked against the half-open range from 0 up
    // to, but not including, idle's 2 s.
    for (int i = 0; i < 20; ++i) {
        X::PlayDefaultAnimationAtRandomTime(g);
        const float t = g->rig.state()->GetCurrent(0)->trackTime;
        ASSERT_GE(t, 0.0f);
        ASSERT_LT(t, 2.0f);
    }
}

TEST_F(SkeletonExtension, AQueuedAnimationFollowsAfterItsDelay) {
    SkeletonGraphic* g = MakeGraphic(false);
    X::PlayDefaultAnimation(g);
    // The answer is the delay plus the length of the added animation: 0.25 + 0.5 = 0.75. The
    // current entry stays "idle" until the delay has passed.
    EXPECT_FLOAT_EQ(X::AddSpineAnimation(g, "jump", false, 0.25f), 0.75f);
    EXPECT_EQ(Current(g), "idle");
    // 0.2 s is still short of the 0.25 s delay; the next step brings the total to 0.3 s.
    g->rig.Step(0.2f);
    EXPECT_EQ(Current(g), "idle");
    g->rig.Step(0.1f);  // past the delay, counted from idle's start
    EXPECT_EQ(Current(g), "jump");
}

TEST_F(SkeletonExtension, ResetClearsEveryTrackAndShowsTheStartingAnimation) {
    SkeletonGraphic* g = MakeGraphic(false);
    X::PlaySpineAnimation(g, "jump", true);
    // A second track is filled so that the reset has more than track 0 to clear.
    g->rig.state()->SetAnimation(1, "jump", true);
    // Halfway through "jump", whose y runs from 0 to 10, the bone is away from 0. The final check
    // on y therefore shows that the reset poses the skeleton at once, without another Step.
    g->rig.Step(0.25f);
    X::ResetAnimation(g);
    EXPECT_EQ(Current(g), "idle");
    EXPECT_FALSE(g->rig.state()->GetCurrent(0)->loop);
    EXPECT_EQ(Current(g, 1), "");
    EXPECT_FLOAT_EQ(g->rig.skeleton()->bones[0].y, 0.0f);  // posed at time 0
}

TEST_F(SkeletonExtension, AGraphicWithoutDataOrNoneDoesNothing) {
    auto* empty = GameObject::Create("Empty", true)->AddComponent<SkeletonGraphic>();
    // The cast gives both list elements the same type, which the braced list needs; a bare nullptr
    // would not compile here.
    for (SkeletonGraphic* g : {empty, static_cast<SkeletonGraphic*>(nullptr)}) {
        EXPECT_EQ(X::PlaySpineAnimation(g, "idle", true), 0.0f);
        EXPECT_EQ(X::PlayDefaultAnimation(g), 0.0f);
        EXPECT_EQ(X::AddSpineAnimation(g, "idle", true, 1), 0.0f);
        X::PlayDefaultAnimationAtRandomTime(g);
        X::ResetAnimation(g);
    }
    EXPECT_FALSE(empty->rig.valid());
}

}  // namespace
}  // namespace widgets_test

// A cross-fade as the player sees it: skeleton graphics drawn mid-fade and after it, against a
// reviewed PNG in golden/ (tolerance 1 per channel). TESSERA_UPDATE_GOLDEN=1 rewrites it (look
// at it before committing).
#include <gtest/gtest.h>

#include "tests/support/Golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/anim/SkeletonGraphic.h"
#include "engine/core/Player.h"
#include "engine/platform/Screen.h"
#include "engine/render/ImageConversion.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UIRenderer.h"
#include "tests/render/Scenes.h"

using namespace render_test;
namespace fs = std::filesystem;

namespace {

// An arm raised in "up", lowered and turned red in "down"; a body that "down" shrinks.
const char* kRig = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 40, "y": 20}],
  "slots": [{"name": "body", "bone": "root", "attachment": "body",
             "attachments": {"body": {"width": 120, "height": 120}}},
            {"name": "arm", "bone": "arm", "attachment": "arm", "color": [0.2, 0.4, 1, 1],
             "attachments": {"arm": {"x": 60, "width": 120, "height": 30}}}],
  "animations": {
    "up": {"bones": {"arm": {"rotate": [[0, 60], [1, 60]]}}},
    "down": {"bones": {"arm": {"rotate": [[0, -60], [1, -60]]}, "root": {"scale": [[0, 0.6, 0.6], [1, 0.6, 0.6]]}},
             "slots": {"arm": {"color": [[0, 1, 0.2, 0.2, 1], [1, 1, 0.2, 0.2, 1]]}}}
  }})";

SkeletonGraphic* Rig(GameObject* canvas, const char* name, Vector2 at,
                     const std::shared_ptr<skeletal::SkeletonData>& data) {
    auto* g = Node(name, canvas, at, {200, 200})->AddComponent<SkeletonGraphic>();
    g->color = {0.9f, 0.9f, 0.8f, 1};
    g->rig.startingAnimation = "up";
    g->rig.startingLoop = true;
    g->rig.SetSkeletonData(data);
    g->rig.state()->mixes().SetMix("up", "down", 0.5f);
    return g;
}

TEST(Golden, SkeletonCrossFade) {
    Screen::ConfigureDisplay(960, 540);
    Player player;
    std::string error;
    auto data = skeletal::SkeletonData::Parse(kRig, &error);
    ASSERT_TRUE(data) << error;
    GameObject* canvas = ScaledCanvas("Canvas");
    // Left: before the change; middle: half way through the fade; right: after it.
    Rig(canvas, "Before", {-600, 0}, data)->rig.Step(0.2f);
    for (auto [name, x, t] : {std::tuple{"Half", 0.0f, 0.25f}, std::tuple{"After", 600.0f, 0.75f}}) {
        SkeletonGraphic* g = Rig(canvas, name, {x, 0}, data);
        g->rig.Step(0.2f);
        g->rig.state()->SetAnimation(0, "down", true);
        g->rig.Step(t);
    }
    const gfx::Bitmap& frame = UIRenderer::Current().DrawNow();
    testing_support::ExpectFrameMatchesGolden(
        frame, fs::path(TESSERA_SOURCE_DIR) / "tests/anim/golden/skeleton_crossfade.png");
}

}  // namespace

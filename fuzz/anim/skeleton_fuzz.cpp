// Skeleton data comes from game content: any text must give data or a reason, and data that
// parses must animate, pose and draw without faults.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/anim/SkeletonGraphic.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "fuzz/SilentLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::SilenceEngineLog();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto d = engine::skeletal::SkeletonData::Parse(text, &error);
    if (!d) {
        if (error.empty()) std::abort();
        return 0;
    }
    engine::Player player;
    auto* go = engine::GameObject::Create("Skeleton", true);
    auto* g = go->AddComponent<engine::SkeletonGraphic>();
    g->rig.SetSkeletonData(d);
    auto* state = g->rig.state();
    int track = 0;
    for (const auto& a : d->animations) {
        state->SetAnimation(track % 3, a->name, track % 2 == 0);
        state->AddAnimation(track % 3, a->name, false, -0.1f);
        ++track;
    }
    std::vector<engine::GraphicQuad> quads;
    for (int i = 0; i < 6; ++i) {
        g->rig.Step(0.3f);
        g->CollectQuads(quads);
    }
    state->ClearTracks();
    return 0;
}

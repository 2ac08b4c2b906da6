// The event system's costs, each beside its baseline in the same run:
// - one raycast through 2,000 graphics against a plain loop testing the same 2,000 screen
//   boxes from the top down (the strongest simple peer: four compares a box, no indirection);
// - building the raycaster's list of those 2,000 graphics (once per frame with pointer events);
// - an idle frame (input on, no events, the mouse resting over a button) with the event step
//   against the same frame without it: the difference is the event work of an idle frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/support/Ratios.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Controls.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Raycaster.h"
#include "engine/ui/UI.h"

namespace {

using namespace engine;

constexpr int kGraphics = 2000;

std::unique_ptr<Player> MakePlayer() {
    Screen::ConfigureDisplay(1920, 1080);
    PlayerConfig pc;
    pc.virtualClock = true;
    return std::make_unique<Player>(pc);
}

// 2,000 images in a 50 x 40 grid of overlapping 60 x 40 boxes over the screen.
void BuildGrid() {
    GameObject* canvas = GameObject::Create("Canvas", true);
    canvas->AddComponent<Canvas>();
    for (int i = 0; i < kGraphics; ++i) {
        GameObject* go = GameObject::Create("g", true);
        go->transform()->SetParent(canvas->transform());
        auto* rt = static_cast<RectTransform*>(go->transform());
        rt->SetAnchoredPosition({-930.0f + 38.0f * float(i % 50), -520.0f + 26.0f * float(i / 50)});
        rt->SetSizeDelta({60, 40});
        go->AddComponent<Image>();
    }
}

// The bottom-left graphic is drawn first: a point only it covers makes the raycast visit all.
const Vector2 kProbe{8, 8};

void BM_Raycast2000(benchmark::State& state) {
    auto player = MakePlayer();
    BuildGrid();
    GraphicRaycaster& rc = GraphicRaycaster::Current();
    rc.Update(true);
    if (!rc.Raycast(kProbe)) state.SkipWithError("the probe hits nothing");
    for (auto _ : state) benchmark::DoNotOptimize(rc.Raycast(kProbe));
}
BENCHMARK(BM_Raycast2000);

struct Box {
    float minX, minY, maxX, maxY;
};

void BM_Baseline_PlainLoop2000(benchmark::State& state) {
    auto player = MakePlayer();
    BuildGrid();
    GraphicRaycaster& rc = GraphicRaycaster::Current();
    rc.Update(true);
    std::vector<Box> boxes;
    for (auto& t : rc.targets()) boxes.push_back({t.minX, t.minY, t.maxX, t.maxY});
    for (auto _ : state) {
        int hit = -1;
        for (int i = static_cast<int>(boxes.size()) - 1; i >= 0; --i) {
            const Box& b = boxes[static_cast<std::size_t>(i)];
            if (kProbe.x >= b.minX && kProbe.x <= b.maxX && kProbe.y >= b.minY && kProbe.y <= b.maxY) {
                hit = i;
                break;
            }
        }
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_Baseline_PlainLoop2000);

void BM_RaycastListBuild2000(benchmark::State& state) {
    auto player = MakePlayer();
    BuildGrid();
    GraphicRaycaster& rc = GraphicRaycaster::Current();
    for (auto _ : state) {
        rc.Update(true);
        benchmark::DoNotOptimize(rc.targets().data());
    }
}
BENCHMARK(BM_RaycastListBuild2000)->Unit(benchmark::kMicrosecond);

// A lobby's worth of buttons, an event system, the mouse resting over a button.
void BuildLobby() {
    GameObject* canvas = GameObject::Create("Canvas", true);
    canvas->AddComponent<Canvas>();
    for (int i = 0; i < 50; ++i) {
        GameObject* go = GameObject::Create("b", true);
        go->transform()->SetParent(canvas->transform());
        auto* rt = static_cast<RectTransform*>(go->transform());
        rt->SetAnchoredPosition({-900.0f + 36.0f * float(i), 0});
        rt->SetSizeDelta({30, 30});
        go->AddComponent<Image>();
        go->AddComponent<Button>();
    }
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();
}

void IdleFrame(benchmark::State& state, bool events) {
    auto player = MakePlayer();
    BuildLobby();
    player->AddFrameHook([] { InputSystem::Current().BeginFrame(Time::frameCount(), Time::unscaledTime()); });
    if (events) player->AddFrameHook([] { ProcessEventSystem(); });
    InputSystem& in = player->context().Get<InputSystem>();
    in.Feed(InputEvent::Pointer(InputEvent::Kind::Move, PointerKind::Mouse, 0, {960 - 900, 540}));
    for (int i = 0; i < 5; ++i) player->Frame();
    for (auto _ : state) player->Frame();
}

void BM_IdleFrame_WithEvents(benchmark::State& state) { IdleFrame(state, true); }
void BM_Baseline_IdleFrame_NoEvents(benchmark::State& state) { IdleFrame(state, false); }
BENCHMARK(BM_IdleFrame_WithEvents);
BENCHMARK(BM_Baseline_IdleFrame_NoEvents);

// The event step alone in an idle frame.
void BM_EventStepIdle(benchmark::State& state) {
    auto player = MakePlayer();
    BuildLobby();
    player->AddFrameHook([] { InputSystem::Current().BeginFrame(Time::frameCount(), Time::unscaledTime()); });
    player->AddFrameHook([] { ProcessEventSystem(); });
    InputSystem& in = player->context().Get<InputSystem>();
    in.Feed(InputEvent::Pointer(InputEvent::Kind::Move, PointerKind::Mouse, 0, {960 - 900, 540}));
    for (int i = 0; i < 5; ++i) player->Frame();
    Player::Scope scope(*player);
    for (auto _ : state) ProcessEventSystem();
}
BENCHMARK(BM_EventStepIdle);

}  // namespace

int main(int argc, char** argv) {
    engine::RegisterBuiltinComponents();
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("raycast, 2,000 graphics / plain loop over 2,000 boxes", "BM_Raycast2000",
                   "BM_Baseline_PlainLoop2000");
    reporter.Print("idle frame with the event step / without it", "BM_IdleFrame_WithEvents",
                   "BM_Baseline_IdleFrame_NoEvents");
    benchmark::Shutdown();
    return 0;
}

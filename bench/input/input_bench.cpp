// The input service's cost in a frame without events, beside the same frame without input
// (baseline). The difference of the two is the input work of an idle frame.
#include <benchmark/benchmark.h>

#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/input/InputTimeline.h"

namespace {

using namespace engine;

engine::PlayerConfig Virtual() {
    PlayerConfig pc;
    pc.virtualClock = true;
    return pc;
}

// Baseline: an empty frame of a player (virtual clock, nothing installed).
void BM_Baseline_EmptyFrame(benchmark::State& state) {
    Player player(Virtual());
    player.Frame();
    for (auto _ : state) player.Frame();
}
BENCHMARK(BM_Baseline_EmptyFrame);

// The same frame with the input hook as the engine installs it, a finished timeline attached
// (as in a `--input` run after its last event) and, for Arg(1), one finger held down.
void BM_IdleFrameWithInput(benchmark::State& state) {
    Player player(Virtual());
    player.AddFrameHook(
        [] { InputSystem::Current().BeginFrame(Time::frameCount(), Time::unscaledTime()); });
    InputSystem& input = player.context().Get<InputSystem>();
    input.AddSource(InputTimeline::Parse(R"({"events":[{"frame":1,"kind":"key","key":"a"}]})",
                                         1920, 1080));
    if (state.range(0) > 0)
        input.Feed(InputEvent::Pointer(InputEvent::Kind::Down, PointerKind::Touch, 0, {5, 5}));
    for (int i = 0; i < 3; ++i) player.Frame();
    for (auto _ : state) player.Frame();
}
BENCHMARK(BM_IdleFrameWithInput)->Arg(0)->Arg(1);

}  // namespace

namespace {

// The input work alone: BeginFrame of an idle service with a finished timeline.
void BM_InputBeginFrameIdle(benchmark::State& state) {
    Player player(Virtual());
    InputSystem& input = player.context().Get<InputSystem>();
    input.AddSource(InputTimeline::Parse(R"({"events":[{"frame":1,"kind":"key","key":"a"}]})",
                                         1920, 1080));
    int frame = 1;
    for (; frame < 4; ++frame) input.BeginFrame(frame, frame / 30.0);
    for (auto _ : state) {
        input.BeginFrame(frame, frame / 30.0);
        ++frame;
        benchmark::DoNotOptimize(input.anyKey());
    }
}
BENCHMARK(BM_InputBeginFrameIdle);

}  // namespace

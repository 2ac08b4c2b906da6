// The player loop's cost per frame and the demo's boot time, each beside a baseline measured in
// the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Tessera/shell/GameEntry.h"
#include "app/Device.h"
#include "engine/core/Player.h"
#include "engine/scene/SceneLoader.h"
#include "scripting/host/LuaManager.h"

namespace {

class Idle : public engine::Behaviour {
public:
    void Update() override { benchmark::DoNotOptimize(this); }
};

// Frames of a player holding N idle behaviours (each on its own object), virtual clock.
void BM_PlayerFrame(benchmark::State& state) {
    engine::PlayerConfig pc;
    pc.virtualClock = true;
    engine::Player player(pc);
    for (int i = 0; i < state.range(0); ++i)
        engine::GameObject::Create("idle")->AddComponent<Idle>();
    player.Frame();
    for (auto _ : state) player.Frame();
}
BENCHMARK(BM_PlayerFrame)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Baseline: the same 1,000 virtual frame calls in a plain loop, no engine around them.
void BM_Baseline_PlainVirtualCalls(benchmark::State& state) {
    std::vector<std::unique_ptr<engine::Behaviour>> v;
    for (int i = 0; i < 1000; ++i) v.push_back(std::make_unique<Idle>());
    for (auto _ : state)
        for (auto& b : v) {
            b->FixedUpdate();
            b->Update();
            b->LateUpdate();
        }
}
BENCHMARK(BM_Baseline_PlainVirtualCalls)->Unit(benchmark::kMicrosecond);

const std::string kDemo = std::string(TESSERA_SOURCE_DIR) + "/demo";

// Boots the demo from the device's start and runs `frames` frames; `reached` tells whether the
// boot got where it should. Teardown is not part of the figure.
template <class Reached>
void BootDemo(benchmark::State& state, int frames, Reached reached, const char* failure) {
    auto data = std::filesystem::temp_directory_path() / "tessera_bench_boot";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(data);
        state.ResumeTiming();
        tessera_host::RunOptions o;
        o.game = kDemo;
        o.dataDir = data.string();
        o.fixedDt = true;
        auto device = std::make_unique<tessera_host::Device>(o);
        device->Boot();
        for (int i = 0; i < frames; ++i) device->player().Frame();
        if (!reached()) state.SkipWithError(failure);
        state.PauseTiming();
        device.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(data);
}

// To the point where the script host would start: data folder, game layout, settings, stored
// settings, the boot scene loaded and its boot component awake (its start, in the next frame,
// adds the script host).
void BM_DemoBootToScriptHost(benchmark::State& state) {
    BootDemo(
        state, 1, [] { return Tessera::GameEntry::Instance() != nullptr; },
        "the boot component did not wake");
}
BENCHMARK(BM_DemoBootToScriptHost)->Unit(benchmark::kMillisecond)->Iterations(20);

// For comparison: the whole development boot through the script host to Main.lua.
void BM_DemoBootToMain(benchmark::State& state) {
    BootDemo(
        state, 2, [] { return Tessera::LuaManager::Instance() != nullptr; },
        "the boot never reached the script host");
}
BENCHMARK(BM_DemoBootToMain)->Unit(benchmark::kMillisecond)->Iterations(20);

// Baseline: reading and parsing the boot scene document alone.
void BM_Baseline_ParseBootScene(benchmark::State& state) {
    std::ifstream in(kDemo + "/Scenes/Boot.scene.json");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::SceneLoader::Parse(text, "Boot.scene.json"));
}
BENCHMARK(BM_Baseline_ParseBootScene)->Unit(benchmark::kMillisecond);

}  // namespace

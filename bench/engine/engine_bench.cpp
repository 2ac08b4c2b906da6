// The player loop's cost per frame and the demo's boot time, each beside a baseline measured in
// the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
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

// Baseline: what the player does per idle behaviour in a frame, in a plain loop: skip one that
// is not runnable, call its Update (the only frame call Idle overrides) under a guard.
struct PlainEntry {
    engine::Behaviour* ready;
};
void BM_Baseline_PlainVirtualCalls(benchmark::State& state) {
    std::vector<std::unique_ptr<engine::Behaviour>> owned;
    std::vector<PlainEntry> list;
    for (int i = 0; i < 1000; ++i) {
        owned.push_back(std::make_unique<Idle>());
        list.push_back({owned.back().get()});
    }
    for (auto _ : state)
        for (const PlainEntry& e : list) {
            engine::Behaviour* b = e.ready;
            if (!b || b->IsDestroyPending()) continue;
            try {
                b->Update();
            } catch (...) {
                benchmark::DoNotOptimize(b);
            }
        }
}
BENCHMARK(BM_Baseline_PlainVirtualCalls)->Unit(benchmark::kMicrosecond);

// The former baseline (three virtual calls per object, two of them empty), kept for the record.
void BM_Baseline_ThreeVirtualCallsPerObject(benchmark::State& state) {
    std::vector<std::unique_ptr<engine::Behaviour>> v;
    for (int i = 0; i < 1000; ++i) v.push_back(std::make_unique<Idle>());
    for (auto _ : state)
        for (auto& b : v) {
            b->FixedUpdate();
            b->Update();
            b->LateUpdate();
        }
}
BENCHMARK(BM_Baseline_ThreeVirtualCallsPerObject)->Unit(benchmark::kMicrosecond);

// ---- Bulk work: creating, destroying and framing N objects (one idle behaviour each) ------
// Per-object cost (items per second) at 1k, 10k and 50k tells whether the work stays linear.

void MakeIdleObjects(std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) engine::GameObject::Create("idle")->AddComponent<Idle>();
}

void BM_CreateObjects(benchmark::State& state) {
    engine::PlayerConfig pc;
    pc.virtualClock = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto player = std::make_unique<engine::Player>(pc);
        state.ResumeTiming();
        MakeIdleObjects(state.range(0));
        state.PauseTiming();
        player.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateObjects)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same objects built in one scene build (a scene document or a template's instantiation):
// every object is noted for the wake at the end of the build.
void BM_CreateObjectsInBuild(benchmark::State& state) {
    engine::PlayerConfig pc;
    pc.virtualClock = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto player = std::make_unique<engine::Player>(pc);
        state.ResumeTiming();
        player->BeginBuild();
        MakeIdleObjects(state.range(0));
        player->EndBuild();
        state.PauseTiming();
        player.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateObjectsInBuild)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// Destroy every object (each with one C), in creation order, and the frame that frees them.
template <class C>
void DestroyObjectsWith(benchmark::State& state, const char* name) {
    engine::PlayerConfig pc;
    pc.virtualClock = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto player = std::make_unique<engine::Player>(pc);
        std::vector<engine::GameObject*> objects;
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            objects.push_back(engine::GameObject::Create(name));
            objects.back()->AddComponent<C>();
        }
        player->Frame();
        state.ResumeTiming();
        for (engine::GameObject* go : objects) engine::Object::Destroy(go);
        player->Frame();
        state.PauseTiming();
        player.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DestroyObjects(benchmark::State& state) { DestroyObjectsWith<Idle>(state, "idle"); }
BENCHMARK(BM_DestroyObjects)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same with a waiting frame-step task on every behaviour: each destroy stops its tasks.
engine::Task WaitLong() {
    co_await engine::WaitForSeconds(1e9);
}
class Waiter : public engine::Behaviour {
public:
    void Start() override { StartCoroutine(WaitLong()); }
};

void BM_DestroyObjectsWithTasks(benchmark::State& state) {
    DestroyObjectsWith<Waiter>(state, "waiter");
}
BENCHMARK(BM_DestroyObjectsWithTasks)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

void BM_FrameObjects(benchmark::State& state) {
    engine::PlayerConfig pc;
    pc.virtualClock = true;
    engine::Player player(pc);
    MakeIdleObjects(state.range(0));
    player.Frame();
    for (auto _ : state) player.Frame();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameObjects)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// Baselines: the same counts in plain C++: objects with a virtual call made into a vector and an
// index, freed in creation order, and a loop calling each one.
struct PlainObject {
    virtual ~PlainObject() = default;
    virtual void Update() { benchmark::DoNotOptimize(this); }
    std::string name = "idle";
};

void BM_Baseline_PlainCreate(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::unique_ptr<PlainObject>> v;
        for (std::int64_t i = 0; i < state.range(0); ++i)
            v.push_back(std::make_unique<PlainObject>());
        benchmark::DoNotOptimize(v.data());
        state.PauseTiming();
        v.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Baseline_PlainCreate)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

void BM_Baseline_PlainDestroy(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<PlainObject>> v;
        for (std::int64_t i = 0; i < state.range(0); ++i)
            v.push_back(std::make_unique<PlainObject>());
        state.ResumeTiming();
        for (auto& o : v) o.reset();
        v.clear();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Baseline_PlainDestroy)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// The frame's peer loops over the same behaviours the player made (the same objects where they
// lie in memory), calling each one's Update: what grows with the count besides the engine's own
// work is the memory the objects take.
void BM_Baseline_PlainFrame(benchmark::State& state) {
    engine::PlayerConfig pc;
    pc.virtualClock = true;
    engine::Player player(pc);
    std::vector<engine::Behaviour*> v;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        v.push_back(engine::GameObject::Create("idle")->AddComponent<Idle>());
    for (auto _ : state)
        for (engine::Behaviour* b : v) b->Update();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Baseline_PlainFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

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

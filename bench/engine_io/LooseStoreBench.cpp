// Destroying loose objects (assets) against the cost of erasing as many heap objects from a
// plain container, at 1k, 10k and 100k objects: the time per object should stay flat as the
// store grows (the figures are per batch; divide by N).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/TextAsset.h"
#include "engine/core/Player.h"

namespace {

std::vector<engine::Object*> OwnMany(int n) {
    std::vector<engine::Object*> objs;
    objs.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        objs.push_back(engine::Object::Own(
            std::make_unique<engine::TextAsset>("a", std::vector<std::uint8_t>{1, 2, 3})));
    return objs;
}

// Immediate destroys, oldest first (each one used to shift the rest of the store).
void BM_DestroyImmediateLoose(benchmark::State& state) {
    engine::PlayerConfig pc;
    pc.virtualClock = true;
    engine::Player player(pc);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto objs = OwnMany(n);
        state.ResumeTiming();
        for (engine::Object* o : objs) engine::Object::DestroyImmediate(o);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DestroyImmediateLoose)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// Deferred destroys flushed at the end of a frame, newest first (each one used to scan the
// store for the object).
void BM_DestroyDeferredLoose(benchmark::State& state) {
    engine::PlayerConfig pc;
    pc.virtualClock = true;
    engine::Player player(pc);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto objs = OwnMany(n);
        state.ResumeTiming();
        for (auto it = objs.rbegin(); it != objs.rend(); ++it) engine::Object::Destroy(*it);
        engine::Object::FlushPendingDestroys(0);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DestroyDeferredLoose)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// Baseline: as many heap objects of the same kind, each erased by key from a hash map.
void BM_Baseline_PlainContainerErase(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    struct Plain {
        std::string name = "a";
        std::vector<std::uint8_t> bytes{1, 2, 3};
    };
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_map<std::uint64_t, std::unique_ptr<Plain>> store;
        store.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) store.emplace(i, std::make_unique<Plain>());
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) store.erase(static_cast<std::uint64_t>(i));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Baseline_PlainContainerErase)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace

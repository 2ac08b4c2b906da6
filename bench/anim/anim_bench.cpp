// 10,000 running tweens stepped per frame, against a plain loop evaluating the same easings
// into the same floats.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/anim/Tween.h"
#include "engine/core/Player.h"

using namespace engine;

namespace {

constexpr int kTweens = 10000;
const Ease kEases[] = {Ease::Linear, Ease::OutQuad, Ease::InOutSine, Ease::OutBack, Ease::OutBounce};

void BM_TweenEngine(benchmark::State& state) {
    Player player;
    std::vector<float> values(kTweens);
    for (int i = 0; i < kTweens; ++i) {
        float* v = &values[static_cast<std::size_t>(i)];
        Tweens::To([v] { return *v; }, [v](float x) { *v = x; }, 100.0f + static_cast<float>(i), 1.0f + static_cast<float>(i % 7) * 0.1f)
            .SetEase(kEases[i % 5])
            .SetLoops(-1, LoopType::Restart);
    }
    TweenEngine& engine = Tweens::engine();
    for (auto _ : state) {
        engine.Update(1.0f / 60.0f, 1.0f / 60.0f);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_TweenEngine);

void BM_PlainEasingLoop(benchmark::State& state) {
    struct Item {
        float from, to, duration, elapsed;
        Ease ease;
    };
    std::vector<Item> items;
    std::vector<float> values(kTweens);
    for (int i = 0; i < kTweens; ++i)
        items.push_back({0, 100.0f + static_cast<float>(i), 1.0f + static_cast<float>(i % 7) * 0.1f, 0, kEases[i % 5]});
    for (auto _ : state) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            Item& it = items[i];
            it.elapsed += 1.0f / 60.0f;
            if (it.elapsed >= it.duration) it.elapsed = std::fmod(it.elapsed, it.duration);
            values[i] = it.from + (it.to - it.from) * Evaluate(it.ease, it.elapsed / it.duration);
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_PlainEasingLoop);

}  // namespace

// Grouped formatting of coin amounts against std::to_chars with a grouping loop of its own, and
// one frame step of a running counter.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Tessera/Framework.h"
#include "Tessera/widgets/NumberUtils.h"
#include "Tessera/widgets/UIFormattedInteger.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/ui/UI.h"

namespace {

constexpr int kAmounts = 1'000'000;

const std::vector<std::int64_t>& Amounts() {
    static const std::vector<std::int64_t> amounts = [] {
        std::mt19937_64 rng(7);
        std::vector<std::int64_t> v(kAmounts);
        // Coin amounts from a few digits to trillions.
        for (auto& a : v) a = static_cast<std::int64_t>(rng() % 10'000'000'000'000ULL) >> (rng() % 40);
        return v;
    }();
    return amounts;
}

// The baseline: to_chars, then commas every three digits from the right.
void Baseline(std::string& out, std::int64_t v) {
    char digits[24];
    std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    auto end = std::to_chars(digits, digits + sizeof digits, mag).ptr;
    int len = static_cast<int>(end - digits);
    if (v < 0) out.push_back('-');
    int first = len % 3 == 0 ? 3 : len % 3;
    out.append(digits, digits + first);
    for (int i = first; i < len; i += 3) {
        out.push_back(',');
        out.append(digits + i, digits + i + 3);
    }
}

void BM_ToCharsWithGroupingLoop(benchmark::State& state) {
    const auto& amounts = Amounts();
    std::string out;
    out.reserve(32);
    for (auto _ : state) {
        for (std::int64_t a : amounts) {
            out.clear();
            Baseline(out, a);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kAmounts);
}
BENCHMARK(BM_ToCharsWithGroupingLoop)->Unit(benchmark::kMillisecond);

void BM_NumberUtilsGrouped(benchmark::State& state) {
    const auto& amounts = Amounts();
    const Tessera::NumberCulture& culture = *Tessera::FindCulture("en-US");
    std::string out;
    out.reserve(32);
    for (auto _ : state) {
        for (std::int64_t a : amounts) {
            out.clear();
            Tessera::NumberUtils::AppendGrouped(out, a, culture);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kAmounts);
}
BENCHMARK(BM_NumberUtilsGrouped)->Unit(benchmark::kMillisecond);

// One frame step of a counter in a run that does not end, text rebuilt as often as a game's.
void BM_CounterFrameStep(benchmark::State& state) {
    engine::RegisterBuiltinComponents();
    engine::PlayerConfig pc;
    pc.virtualClock = true;
    pc.fixedFrameStep = 1.0f / 60;
    auto player = std::make_unique<engine::Player>(pc);
    engine::InstallFrameServices(*player);
    Tessera::InstallFramework(*player);
    engine::GameObject* go = engine::GameObject::Create("Coins", true);
    go->AddComponent<engine::Text>();
    auto* counter = go->AddComponent<Tessera::UIFormattedInteger>();
    player->Frame();
    counter->SetNumber(9'000'000'000'000, false, 1e6f);
    player->Frame();
    for (auto _ : state) {
        counter->Update();
        benchmark::DoNotOptimize(counter->CurrentNumber());
    }
    player.reset();
    engine::ShutdownServices();
}
BENCHMARK(BM_CounterFrameStep);

}  // namespace

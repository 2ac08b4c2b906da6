// The per-frame cost of the rewarded-video and sign-in managers when nothing is pending: each
// frame the player runs the frame step of the two ad managers (GoogleAdMobManager and the
// Huawei one drain their event queues); the sign-in managers have no frame step at all. The
// baselines, in the same run, are the usual forms of the same hand-off: draining an empty
// engine::MainThreadQueue (the engine's own queue for results of other threads) and locking a
// mutex to look into an empty queue, once per manager.
#include <benchmark/benchmark.h>

#include <deque>
#include <filesystem>
#include <mutex>

#include "Tessera/services/ads/GoogleAdMobManager.h"
#include "Tessera/services/ads/HmsAds.h"
#include "Tessera/services/signin/GoogleLoginManager.h"
#include "Tessera/services/signin/SIWALoginManager.h"
#include "app/services/EmulatedServices.h"
#include "bench/support/Framework.h"
#include "bench/support/Ratios.h"
#include "engine/core/GameObject.h"
#include "engine/core/MainThreadQueue.h"

namespace {

constexpr int kFrames = 1000;

struct Fixture {
    Fixture() {
        dir = std::filesystem::temp_directory_path() / "tessera_ads_signin_bench";
        std::filesystem::create_directories(dir / "data");
        engine::ApplicationConfig app;
        app.platform = engine::RuntimePlatform::Android;
        app.persistentDataPath = (dir / "data").string();
        player = bench_support::StartFrameworkPlayer(app);
        emu =
            tessera_host::services::InstallEmulatedServices(*player, true, (dir / "data").string());
        engine::GameObject* root = engine::GameObject::Create("GameRoot");
        admob = root->AddComponent<Tessera::GoogleAdMobManager>();
        hms = root->AddComponent<Tessera::HmsAdsManager>();
        root->AddComponent<Tessera::GoogleLoginManager>();
        root->AddComponent<Tessera::SIWALoginManager>();
        for (int i = 0; i < 3; ++i) player->Frame();  // started, first request built
        // Handles stored, as in a game that has loaded an ad: events would be queued.
        admob->RequestRewardBasedVideo([](int) {});
        hms->LoadRewardedVideo([](int) {});
        for (int i = 0; i < 200; ++i) player->Frame();  // every answer delivered
        managers = {admob, hms};
    }
    ~Fixture() {
        player.reset();
        emu.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::unique_ptr<engine::Player> player;
    std::shared_ptr<tessera_host::services::Emulation> emu;
    Tessera::GoogleAdMobManager* admob = nullptr;
    Tessera::HmsAdsManager* hms = nullptr;
    std::vector<engine::Behaviour*> managers;
};

Fixture& F() {
    static Fixture f;
    return f;
}

// What the player does for these managers each frame: their frame step, through the base.
void BM_AdManagersDrainNothingPending(benchmark::State& st) {
    auto& managers = F().managers;
    for (auto _ : st)
        for (int i = 0; i < kFrames; ++i)
            for (engine::Behaviour* b : managers) b->Update();
    st.SetItemsProcessed(st.iterations() * kFrames);
}
BENCHMARK(BM_AdManagersDrainNothingPending);

void BM_Baseline_EmptyMainThreadQueues(benchmark::State& st) {
    engine::MainThreadQueue a, b;
    for (auto _ : st)
        for (int i = 0; i < kFrames; ++i) {
            benchmark::DoNotOptimize(a.Drain());
            benchmark::DoNotOptimize(b.Drain());
        }
    st.SetItemsProcessed(st.iterations() * kFrames);
}
BENCHMARK(BM_Baseline_EmptyMainThreadQueues);

void BM_Baseline_LockedEmptyQueues(benchmark::State& st) {
    struct Locked {
        std::mutex mutex;
        std::deque<int> numbers;
    } a, b;
    auto drain = [](Locked& q) {
        std::lock_guard lock(q.mutex);
        while (!q.numbers.empty()) q.numbers.pop_front();
        benchmark::DoNotOptimize(q.numbers);
    };
    for (auto _ : st)
        for (int i = 0; i < kFrames; ++i) {
            drain(a);
            drain(b);
        }
    st.SetItemsProcessed(st.iterations() * kFrames);
}
BENCHMARK(BM_Baseline_LockedEmptyQueues);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("ad managers' frame step, nothing pending / two empty MainThreadQueue drains",
                   "BM_AdManagersDrainNothingPending", "BM_Baseline_EmptyMainThreadQueues");
    reporter.Print("ad managers' frame step, nothing pending / two locked empty queues",
                   "BM_AdManagersDrainNothingPending", "BM_Baseline_LockedEmptyQueues");
    benchmark::Shutdown();
    return 0;
}

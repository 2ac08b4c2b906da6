// The voice chat's per-frame cost with nothing pending: the poll helper's frame call as the game
// runs it (the framework's voice engine, then the emulated SDK's poll) against the strongest fair
// peer doing the same work, the SDK's poll called directly. Goal: at most 1 us per frame.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "Tessera/foundation/TimerManager.h"
#include "Tessera/services/Services.h"
#include "Tessera/services/voice/GMEManager.h"
#include "app/services/EmulatedServices.h"
#include "bench/support/Framework.h"
#include "bench/support/Ratios.h"
#include "engine/core/GameObject.h"

namespace {

struct Fixture {
    Fixture() {
        dir = std::filesystem::temp_directory_path() / "tessera_voice_bench";
        std::filesystem::create_directories(dir);
        engine::ApplicationConfig app;
        app.platform = engine::RuntimePlatform::Android;
        app.persistentDataPath = dir.string();
        player = bench_support::StartFrameworkPlayer(app);
        emu = tessera_host::services::InstallEmulatedServices(*player, true, dir.string());
        engine::GameObject* root = engine::GameObject::Create("GameRoot");
        auto* gme = root->AddComponent<Tessera::GMEManager>();
        gme->InitGME(1400000001, "", "player-1", "key", "1.0", 60000);
        for (int i = 0; i < 3; ++i) player->Frame();  // nothing left pending
        helper =
            engine::GameObject::Find("EnginePollHelper")->GetComponent<Tessera::EnginePollHelper>();
        sdk = Tessera::services::Services::Of().voice.get();
    }
    ~Fixture() {
        player.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::unique_ptr<engine::Player> player;
    std::shared_ptr<tessera_host::services::Emulation> emu;
    Tessera::EnginePollHelper* helper = nullptr;
    Tessera::services::IVoiceSdk* sdk = nullptr;
};

Fixture& F() {
    static Fixture f;
    return f;
}

void BM_SdkPollDirect(benchmark::State& st) {
    Tessera::services::IVoiceSdk* sdk = F().sdk;
    for (auto _ : st) sdk->Poll();
}
BENCHMARK(BM_SdkPollDirect);

void BM_PollHelperFrame(benchmark::State& st) {
    Tessera::EnginePollHelper* helper = F().helper;
    for (auto _ : st) helper->Update();
}
BENCHMARK(BM_PollHelperFrame);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("BM_PollHelperFrame / BM_SdkPollDirect", "BM_PollHelperFrame",
                   "BM_SdkPollDirect");
    return 0;
}

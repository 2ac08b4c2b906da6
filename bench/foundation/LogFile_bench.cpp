// Lines per second through LogFileManager::WriteLog against the same per-line work done by hand
// (open for append, write, flush, close). WriteLog adds a size query and a lock; the ratio shows
// what they cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Tessera/foundation/LogFileManager.h"
#include "engine/platform/Application.h"

namespace fs = std::filesystem;

namespace {

const std::string kLine = "DLC >> download finished: bundles/lobby/main.unity3d 1048576 bytes";

fs::path BenchRoot() {
    static fs::path root =
        fs::temp_directory_path() / ("tessera-logbench-" + std::to_string(::getpid()));
    return root;
}

double g_baselineRate = 0;  // lines per second of the hand-written loop, from this run

double Rate(std::int64_t lines, std::chrono::steady_clock::duration d) {
    return static_cast<double>(lines) / std::chrono::duration<double>(d).count();
}

void BM_FopenAppendLoop(benchmark::State& state) {
    fs::path dir = BenchRoot() / "plain";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string path = (dir / "plain.log").string();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "a");
        std::fwrite(kLine.data(), 1, kLine.size(), f);
        std::fwrite("\n", 1, 1, f);
        std::fflush(f);
        std::fclose(f);
    }
    g_baselineRate = Rate(state.iterations(), std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations());
    fs::remove_all(dir);
}
BENCHMARK(BM_FopenAppendLoop)->MinTime(2.0);

void BM_WriteLog(benchmark::State& state) {
    fs::path data = BenchRoot() / "data";
    fs::remove_all(data);
    fs::create_directories(data);
    engine::ApplicationConfig cfg;
    cfg.platform = engine::RuntimePlatform::Android;
    cfg.persistentDataPath = data.string();
    engine::Application::Configure(cfg);
    Tessera::LogFileManager::ResetForTesting();
    auto* files = Tessera::LogFileManager::Instance();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) files->WriteLog(kLine);
    double rate = Rate(state.iterations(), std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations());
    if (g_baselineRate > 0) state.counters["ratio_to_fopen_loop"] = rate / g_baselineRate;
    fs::remove_all(data);
}
BENCHMARK(BM_WriteLog)->MinTime(2.0);

}  // namespace

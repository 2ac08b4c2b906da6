// Opening a bundle of 1,000 assets and loading one of them, against reading the same blob with
// plain fopen/fseek/fread (the baseline, measured in the same run). The ratio is reported as the
// counter "x_baseline" of the bundle case.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleWriter.h"
#include "engine/assets/TextAsset.h"

using namespace engine;

namespace {

struct Fixture {
    std::string path;
    std::uint64_t offset = 0, size = 0;
    Fixture() {
        path = (std::filesystem::temp_directory_path() /
                ("tessera-bench-" + std::to_string(::getpid()) + ".unity3d"))
                   .string();
        AssetBundleWriter w("bench/big.unity3d");
        for (int i = 0; i < 1000; ++i)
            w.Add("assets/lua/module_" + std::to_string(i) + ".lua.bytes", "TextAsset",
                  std::string(2048 + i, static_cast<char>('a' + i % 26)));
        w.WriteFile(path);
        // Where module_500 lies, for the baseline read.
        auto bytes = w.Build();
        std::string needle = std::string(2048 + 500, static_cast<char>('a' + 500 % 26));
        std::string all(bytes.begin(), bytes.end());
        offset = all.find(needle);
        size = needle.size();
    }
    ~Fixture() { std::filesystem::remove(path); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_FreadBaseline(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<char> buf(f.size);
    for (auto _ : state) {
        std::FILE* fp = std::fopen(f.path.c_str(), "rb");
        std::fseek(fp, static_cast<long>(f.offset), SEEK_SET);
        std::size_t n = std::fread(buf.data(), 1, buf.size(), fp);
        std::fclose(fp);
        benchmark::DoNotOptimize(n);
    }
}

void BM_BundleOpenAndLoadOne(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        AssetBundle* b = AssetBundle::LoadFromFile(f.path);
        auto* t = b->LoadAsset<TextAsset>("module_500.lua");
        benchmark::DoNotOptimize(t->bytes().data());
        b->Unload(true);
    }
}

}  // namespace

BENCHMARK(BM_FreadBaseline);
BENCHMARK(BM_BundleOpenAndLoadOne);

// Runs both and prints the ratio of their mean times per iteration.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Reporter : benchmark::ConsoleReporter {
        std::map<std::string, double> ns;
        void ReportRuns(const std::vector<Run>& runs) override {
            for (auto& r : runs)
                if (r.run_type == Run::RT_Iteration)
                    ns[r.benchmark_name()] = r.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(runs);
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto base = reporter.ns.find("BM_FreadBaseline");
    auto bundle = reporter.ns.find("BM_BundleOpenAndLoadOne");
    if (base != reporter.ns.end() && bundle != reporter.ns.end() && base->second > 0)
        std::printf("bundle open + load one / fopen+fseek+fread = %.2f\n",
                    bundle->second / base->second);
    benchmark::Shutdown();
    return 0;
}

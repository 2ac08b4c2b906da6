// Opening a bundle of 1,000 assets and loading one of them, against reading the same blob with
// plain fopen/fseek/fread (the baseline, measured in the same run); and opening (and closing) a
// small bundle while 1 / 1,000 / 10,000 other bundles are open, against the same with one open.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleWriter.h"
#include "engine/assets/TextAsset.h"

#include "bench/support/Ratios.h"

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

// Small bundle files: the crowd that is open while another bundle opens, and that one.
struct Crowd {
    std::string dir;
    std::vector<std::string> paths;
    std::string target;
    static constexpr int kSize = 10000;
    Crowd() {
        dir = (std::filesystem::temp_directory_path() /
               ("tessera-bench-crowd-" + std::to_string(::getpid())))
                  .string();
        std::filesystem::create_directories(dir);
        auto write = [&](const std::string& name) {
            AssetBundleWriter w(name);
            w.Add("assets/" + name + ".txt", "TextAsset", "x");
            std::string path = dir + "/" + name;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            w.WriteFile(path);
            return path;
        };
        for (int i = 0; i < kSize; ++i) paths.push_back(write("crowd/b" + std::to_string(i)));
        target = write("ui/target.unity3d");
    }
    ~Crowd() { std::filesystem::remove_all(dir); }
};

Crowd& crowd() {
    static Crowd c;
    return c;
}

void BM_BundleOpenAmong(benchmark::State& state) {
    Crowd& c = crowd();
    std::vector<AssetBundle*> open;
    for (int i = 0; i < state.range(0); ++i) open.push_back(AssetBundle::LoadFromFile(c.paths[i]));
    if (std::count(open.begin(), open.end(), nullptr) > 0) {
        state.SkipWithError("the crowd did not open");
        return;
    }
    for (auto _ : state) {
        AssetBundle* b = AssetBundle::LoadFromFile(c.target);
        benchmark::DoNotOptimize(b);
        if (b) b->Unload(true);
    }
    for (AssetBundle* b : open) b->Unload(true);
}

}  // namespace

BENCHMARK(BM_FreadBaseline);
BENCHMARK(BM_BundleOpenAndLoadOne);
BENCHMARK(BM_BundleOpenAmong)->Arg(1)->Arg(1000)->Arg(10000);

// Runs both and prints the ratio of their mean times per iteration.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("bundle open + load one / fopen+fseek+fread", "BM_BundleOpenAndLoadOne",
                   "BM_FreadBaseline");
    for (const char* n : {"BM_BundleOpenAmong/1000", "BM_BundleOpenAmong/10000"})
        reporter.Print(std::string(n) + " / BM_BundleOpenAmong/1", n, "BM_BundleOpenAmong/1");
    benchmark::Shutdown();
    return 0;
}

// The asset managers against their baselines, measured in the same run:
//   - blocking load of a bundle with 20 dependencies vs. 21 bare bundle opens (both close what
//     they opened); the queued load reports the frames it takes;
//   - LoadPrefab with its bundle cached vs. a bare Instantiate of the same template (each with
//     the one frame that LoadPrefab needs to deliver);
//   - a remote image served from the image cache vs. reading and decoding the same file.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "Tessera/Framework.h"
#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/PrefabManager.h"
#include "Tessera/assets/TextureManager.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Util.h"
#include "engine/Engine.h"
#include "engine/assets/AssetBundle.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/platform/Application.h"
#include "engine/render/ImageConversion.h"
#include "engine/scene/SceneLoader.h"
#include "tools/pack/Bundles.h"

#include "bench/support/Ratios.h"
#include "bench/support/Framework.h"

namespace fs = std::filesystem;
using Tessera::AssetBundleManager;

namespace {

// Swallows log messages and exceptions, so that writing them out does not weigh on the timings.
struct Quiet : engine::ILogHandler {
    void LogFormat(engine::LogType, engine::Object*, const std::string&,
                   const std::vector<std::string>&) override {}
    void LogException(const std::exception&, engine::Object*) override {}
};

// Together with the top bundle this makes the 21 files that BM_BareOpens21 opens.
constexpr int kDeps = 20;

// The setting shared by all the benchmarks here: a temporary directory with freshly packed
// bundles, a running player with both managers on one object, and one picture already in the image
// cache. The constructor does the whole preparation and the destructor takes it down again.
struct World {
    fs::path dir;
    std::unique_ptr<engine::Player> player;
    AssetBundleManager* abm = nullptr;
    Tessera::PrefabManager* pm = nullptr;
    std::vector<std::string> names;  // dependencies, then the top bundle
    // The .invalid domain is reserved and never resolves, so the picture can only come from the
    // cache.
    std::string imageUrl = "http://avatars.invalid/player/42.png";
    std::string imageFile;

    World() {
        // Static because the engine keeps using the handler after this constructor returns. Its
        // construction finishes before that of the World in world(), so it is also destroyed later
        // and is still there during ~World.
        static Quiet quiet;
        engine::Debug::SetLogHandler(&quiet);
        // The process id keeps simultaneous runs apart; the directory is cleared first in case an
        // earlier process with the same id left one behind.
        dir = fs::temp_directory_path() / ("tessera_assets_bench_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        const fs::path src = dir / "src";
        fs::create_directories(src / "t");
        nlohmann::json bundles = nlohmann::json::array();
        std::vector<std::string> deps;
        for (int i = 0; i < kDeps; ++i) {
            std::string n = "dep" + std::to_string(i);
            // The temporary stream closes at the end of the statement, so the file is complete on
            // disk before PackBundles reads it.
            std::ofstream(src / "t" / (n + ".json"))
                << R"({"name":")" << n << R"(","objects":[{"name":")" << n << R"("}]})";
            bundles.push_back({{"name", "ui/" + n + ".unity3d"}, {"assets", {"t/" + n + ".json"}}});
            deps.push_back("ui/" + n + ".unity3d");
            names.push_back("ui/" + n + ".unity3d");
        }
        std::ofstream(src / "t/panel.json")
            << R"({"name":"panel","objects":[{"name":"panel","rect":true,"components":[)"
               R"({"type":"Text","text":"hello"}],"children":[{"name":"a","rect":true},)"
               R"({"name":"b","rect":true}]}]})";
        // The top bundle names all twenty dependencies, which is what makes loading it open 21
        // files.
        bundles.push_back({{"name", "prefab/ui_lobby.unity3d"},
                           {"assets", {"t/panel.json"}},
                           {"dependencies", deps}});
        names.push_back("prefab/ui_lobby.unity3d");
        std::ofstream(src / "bundles.json") << nlohmann::json{{"bundles", bundles}}.dump();
        // Packs into the directory that is set as streamingAssetsPath below, so it has to run
        // before the managers load anything.
        tessera_pack::PackBundles(src.string(), (dir / "assets").string());

        engine::ApplicationConfig cfg;
        cfg.platform = engine::RuntimePlatform::Android;
        // The three paths lie under dir, so removing that one directory at the end takes the data
        // written there with it.
        cfg.dataPath = (dir / "project").string();
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "assets").string();
        player = bench_support::StartFrameworkPlayer(cfg);
        auto* root = engine::GameObject::Create("GameRoot");
        abm = root->AddComponent<AssetBundleManager>();
        pm = root->AddComponent<Tessera::PrefabManager>();
        // One frame passes after the managers are added and before anything asks them for work.
        player->Frame();

        // An avatar-sized picture in the image cache, as a finished download leaves it.
        engine::Texture2D tex(256, 256, engine::TextureFormat::RGBA32, false);
        // A varied but repeatable pattern: pixel (3, 5) gets red 3, green 5, blue 3 ^ 5 = 6 and
        // full alpha.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                tex.SetPixel32(x, y,
                               {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                static_cast<std::uint8_t>(x ^ y), 255});
        auto png = engine::ImageConversion::EncodeToPNG(tex);
        auto* tm = Tessera::TextureManager::Instance();
        // The cache names files by the MD5 of the URL. The path is kept so that the baseline reads
        // the very file the cache serves.
        imageFile = tm->imgCacheDir() + Tessera::Util::md5(imageUrl);
        tm->WriteTextureInCache(Tessera::Util::md5(imageUrl), png);
    }
    ~World() {
        // Reset by hand because members are destroyed only after this body, and the player has to
        // go before the services shut down and the files disappear.
        player.reset();
        engine::ShutdownServices();
        fs::remove_all(dir);
    }
    // Run after each timed load, so that the next iteration opens the bundles again instead of
    // finding them cached.
    void CloseAll() {
        for (auto& n : names) abm->CloseAssetBundle(n);
    }
};

// Built on first use and then shared. The benchmarks call it before their timed loops, so the
// packing and start-up are not measured.
World& world() {
    static World w;
    return w;
}

void BM_BareOpens21(benchmark::State& state) {
    World& w = world();
    // The paths and the result array are prepared outside the loop, leaving only opening and
    // unloading in the timing.
    std::vector<std::string> paths;
    for (auto& n : w.names) paths.push_back((w.dir / "assets" / n).string());
    std::vector<engine::AssetBundle*> open(paths.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < paths.size(); ++i)
            open[i] = engine::AssetBundle::LoadFromFile(paths[i]);
        for (auto* b : open) b->Unload(true);
    }
}

void BM_BlockingLoad20Deps(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto c = w.abm->GetAssetBundleComponent("prefab/ui_lobby.unity3d");
        // The count is checked too, so that a top bundle loaded without its twenty dependencies is
        // reported as an error rather than as a fast load.
        if (!c || c->DependenceCount() != kDeps) state.SkipWithError("load failed");
        w.CloseAll();
    }
}

void BM_QueuedLoad20Deps(benchmark::State& state) {
    World& w = world();
    double frames = 0;
    for (auto _ : state) {
        bool done = false;
        w.abm->GetAssetBundleComponentAsync("prefab/ui_lobby.unity3d",
                                            [&](AssetBundleManager::ComponentPtr) { done = true; });
        int n = 0;
        // The load advances only as frames run, so the loop drives the player until the callback
        // sets done, counting the frames on the way.
        while (!done && n < 1000) {
            w.player->Frame();
            ++n;
        }
        frames += n;
        w.CloseAll();
    }
    // The average per load: 30 frames over 10 iterations shows as 3.
    state.counters["frames"] = frames / static_cast<double>(state.iterations());
}

// Opens the bundle through the manager and leaves it open, because the template belongs to it.
// Both callers run CloseAll once their loop is over.
engine::ObjectTemplate* PanelTemplate(World& w) {
    auto c = w.abm->GetAssetBundleComponent("prefab/ui_lobby.unity3d");
    return c->AssetBundle()->LoadAsset<engine::ObjectTemplate>("panel");
}

void BM_InstantiateBaseline(benchmark::State& state) {
    World& w = world();
    engine::ObjectTemplate* tpl = PanelTemplate(w);
    for (auto _ : state) {
        engine::GameObject* go = engine::Instantiate(tpl);
        w.player->Frame();
        // Destroyed within the iteration, so that instances do not pile up and slow the later
        // frames.
        engine::Object::DestroyImmediate(go);
    }
    w.CloseAll();
}

void BM_LoadPrefabCached(benchmark::State& state) {
    World& w = world();
    // Called only for its effect of opening the bundle, so the timed loop measures LoadPrefab
    // without a bundle load; the template itself is not needed.
    PanelTemplate(w);
    double frames = 0;
    for (auto _ : state) {
        engine::GameObject* got = nullptr;
        w.pm->LoadPrefab("UI/Lobby/Panel", [&](engine::GameObject* go) { got = go; });
        int n = 0;
        while (!got && n < 100) {
            w.player->Frame();
            ++n;
        }
        frames += n;
        engine::Object::DestroyImmediate(got);
    }
    state.counters["frames"] = frames / static_cast<double>(state.iterations());
    w.CloseAll();
}

void BM_ImageReadDecodeBaseline(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        std::ifstream in(w.imageFile, std::ios::binary);
        std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        // The 2 by 2 size is only a placeholder for the 256 by 256 picture that LoadImage decodes.
        auto* tex = new engine::Texture2D(2, 2, engine::TextureFormat::RGBA32, false);
        engine::ImageConversion::LoadImage(*tex, bytes);
        benchmark::DoNotOptimize(tex->width());
        delete tex;
    }
}

void BM_ImageCacheHit(benchmark::State& state) {
    World& w = world();
    auto* tm = Tessera::TextureManager::Instance();
    double frames = 0;
    for (auto _ : state) {
        engine::Texture2D* got = nullptr;
        // A true result means a cache hit, but the texture still arrives through the callback, so
        // frames have to run until got is set.
        if (!tm->LoadTextureByUrl(w.imageUrl, [&](engine::Texture2D* t) { got = t; }))
            state.SkipWithError("not a cache hit");
        int n = 0;
        while (!got && n < 100) {
            w.player->Frame();
            ++n;
        }
        frames += n;
        engine::Object::DestroyImmediate(got);
    }
    state.counters["frames"] = frames / static_cast<double>(state.iterations());
}

}  // namespace

// Each benchmark is registered under its function name, and main looks the ratios up by those
// names.
BENCHMARK(BM_BareOpens21);
BENCHMARK(BM_BlockingLoad20Deps);
BENCHMARK(BM_QueuedLoad20Deps);
BENCHMARK(BM_InstantiateBaseline);
BENCHMARK(BM_LoadPrefabCached);
BENCHMARK(BM_ImageReadDecodeBaseline);
BENCHMARK(BM_ImageCacheHit);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The first name is the numerator and the second its baseline, matching the order in the
    // label.
    reporter.Print("blocking load with 20 dependencies / 21 bare opens", "BM_BlockingLoad20Deps",
          "BM_BareOpens21");
    reporter.Print("LoadPrefab (bundle cached) / Instantiate", "BM_LoadPrefabCached",
          "BM_InstantiateBaseline");
    reporter.Print("image cache hit / read + decode", "BM_ImageCacheHit", "BM_ImageReadDecodeBaseline");
    benchmark::Shutdown();
    return 0;
}

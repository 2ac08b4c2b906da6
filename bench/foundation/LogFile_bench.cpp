// The cost of a log line, each beside its baseline in the same run:
//   - LogFileManager::WriteLog against one plain write(2) of the same bytes on a descriptor kept
//     open for appending (the floor for a line that is in the file when the call returns), and
//     against the old per-line baseline (open, write, flush, close);
//   - a line through the installed log handler (Debug::Log -> Log -> file, then the engine's
//     own handler) against two plain writes (the file's and the device log's): lines in a burst
//     (the device log gathers them and writes when its buffer fills) and a line alone in its
//     frame (the device log written at the frame's end, its worst case);
//   - a cached LoadPrefab with the game's log handler installed against a bare Instantiate of
//     the same template (each with the one frame LoadPrefab needs to deliver); the same load
//     with Log writing the file alone, and with no handler at all, show the lines' share.
// The device log (standard error) is pointed at a file in the bench folder for the run, as a
// device's log service would take it; ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "Tessera/Framework.h"
#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/PrefabManager.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Log.h"
#include "Tessera/foundation/LogFileManager.h"
#include "engine/Engine.h"
#include "engine/assets/AssetBundle.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneLoader.h"
#include "tools/pack/Bundles.h"

#include "bench/support/Ratios.h"
#include "bench/support/Framework.h"

namespace fs = std::filesystem;

namespace {

const std::string kLine = "DLC >> download finished: bundles/lobby/main.unity3d 1048576 bytes";

fs::path BenchRoot() {
    static fs::path root =
        fs::temp_directory_path() / ("tessera-logbench-" + std::to_string(::getpid()));
    return root;
}

// Standard error into a file of the bench folder while a benchmark runs.
class DeviceLogToFile {
public:
    DeviceLogToFile() {
        fs::create_directories(BenchRoot());
        engine::Debug::FlushDeviceLog();  // the lines gathered so far belong to the terminal
        std::fflush(stderr);
        m_saved = ::dup(2);
        int fd = ::open((BenchRoot() / "device.log").c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~DeviceLogToFile() {
        engine::Debug::FlushDeviceLog();  // the run's lines belong to the file
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

void ConfigureDataFolder(const fs::path& data) {
    fs::remove_all(data);
    fs::create_directories(data);
    engine::ApplicationConfig cfg;
    cfg.platform = engine::RuntimePlatform::Android;
    cfg.persistentDataPath = data.string();
    engine::Application::Configure(cfg);
    Tessera::LogFileManager::ResetForTesting();
}

int OpenAppend(const fs::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void BM_PlainWrite(benchmark::State& state) {
    fs::path dir = BenchRoot() / "plain";
    fs::remove_all(dir);
    fs::create_directories(dir);
    int fd = OpenAppend(dir / "plain.log");
    const std::string line = kLine + "\n";
    for (auto _ : state)
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            state.SkipWithError("write failed");
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
    fs::remove_all(dir);
}
BENCHMARK(BM_PlainWrite)->MinTime(1.0);

// What every line cost before: the file opened and closed around each write.
void BM_FopenAppendLoop(benchmark::State& state) {
    fs::path dir = BenchRoot() / "plain";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string path = (dir / "plain.log").string();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "a");
        std::fwrite(kLine.data(), 1, kLine.size(), f);
        std::fwrite("\n", 1, 1, f);
        std::fflush(f);
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations());
    fs::remove_all(dir);
}
BENCHMARK(BM_FopenAppendLoop)->MinTime(1.0);

void BM_WriteLog(benchmark::State& state) {
    ConfigureDataFolder(BenchRoot() / "data");
    auto* files = Tessera::LogFileManager::Instance();
    for (auto _ : state) files->WriteLog(kLine);
    state.SetItemsProcessed(state.iterations());
    fs::remove_all(BenchRoot() / "data");
}
BENCHMARK(BM_WriteLog)->MinTime(1.0);

// The baseline of a line through the handler: the same bytes written to two open files.
void BM_TwoPlainWrites(benchmark::State& state) {
    fs::path dir = BenchRoot() / "plain";
    fs::remove_all(dir);
    fs::create_directories(dir);
    int a = OpenAppend(dir / "a.log"), b = OpenAppend(dir / "b.log");
    const std::string line = kLine + "\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(a, line.data(), line.size()));
        benchmark::DoNotOptimize(::write(b, line.data(), line.size()));
    }
    ::close(a);
    ::close(b);
    state.SetItemsProcessed(state.iterations());
    fs::remove_all(dir);
}
BENCHMARK(BM_TwoPlainWrites)->MinTime(1.0);

// The game's handler: Log installed over the engine's default handler, as the boot does.
void BM_LogHandlerLine(benchmark::State& state) {
    DeviceLogToFile deviceLog;
    ConfigureDataFolder(BenchRoot() / "data");
    Tessera::Log::Instance()->Initial();
    for (auto _ : state) engine::Debug::Log(kLine);
    engine::Debug::SetLogHandler(nullptr);
    state.SetItemsProcessed(state.iterations());
    fs::remove_all(BenchRoot() / "data");
}
BENCHMARK(BM_LogHandlerLine)->MinTime(1.0);

// One line per frame: the frame's end writes the device log for that line alone.
void BM_LogHandlerLineAloneInItsFrame(benchmark::State& state) {
    DeviceLogToFile deviceLog;
    ConfigureDataFolder(BenchRoot() / "data");
    Tessera::Log::Instance()->Initial();
    for (auto _ : state) {
        engine::Debug::Log(kLine);
        engine::Debug::FlushDeviceLog();
    }
    engine::Debug::SetLogHandler(nullptr);
    state.SetItemsProcessed(state.iterations());
    fs::remove_all(BenchRoot() / "data");
}
BENCHMARK(BM_LogHandlerLineAloneInItsFrame)->MinTime(1.0);

// ---- LoadPrefab with the game's log handler ---------------------------------------------------

struct PrefabWorld {
    fs::path dir = BenchRoot() / "prefab";
    std::unique_ptr<engine::Player> player;
    Tessera::AssetBundleManager* abm = nullptr;
    Tessera::PrefabManager* pm = nullptr;
    engine::ObjectTemplate* tpl = nullptr;

    PrefabWorld() {
        fs::remove_all(dir);
        const fs::path src = dir / "src";
        fs::create_directories(src / "t");
        std::ofstream(src / "t/panel.json")
            << R"({"name":"panel","objects":[{"name":"panel","rect":true,"components":[)"
               R"({"type":"Text","text":"hello"}],"children":[{"name":"a","rect":true},)"
               R"({"name":"b","rect":true}]}]})";
        nlohmann::json bundles = nlohmann::json::array(
            {{{"name", "prefab/ui_lobby.unity3d"}, {"assets", {"t/panel.json"}}}});
        std::ofstream(src / "bundles.json") << nlohmann::json{{"bundles", bundles}}.dump();
        tessera_pack::PackBundles(src.string(), (dir / "assets").string());

        engine::ApplicationConfig cfg;
        cfg.platform = engine::RuntimePlatform::Android;
        cfg.dataPath = (dir / "project").string();
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "assets").string();
        Tessera::LogFileManager::ResetForTesting();
        player = bench_support::StartFrameworkPlayer(cfg);
        auto* root = engine::GameObject::Create("GameRoot");
        abm = root->AddComponent<Tessera::AssetBundleManager>();
        pm = root->AddComponent<Tessera::PrefabManager>();
        player->Frame();
        auto c = abm->GetAssetBundleComponent("prefab/ui_lobby.unity3d");
        tpl = c ? c->AssetBundle()->LoadAsset<engine::ObjectTemplate>("panel") : nullptr;
    }
    ~PrefabWorld() {
        player.reset();
        engine::ShutdownServices();
        fs::remove_all(dir);
    }
};

struct Silent : engine::ILogHandler {
    void LogFormat(engine::LogType, engine::Object*, const std::string&,
                   const std::vector<std::string>&) override {}
    void LogException(const std::exception&, engine::Object*) override {}
};

// Which handler a LoadPrefab run logs through.
enum class LogMode {
    Game,      // Log over the engine's default handler (the file and the device log)
    FileOnly,  // Log over a handler that drops the entries (the file alone)
    None,      // a handler that drops everything: the lines' share of the figure
};

// Both halves of the pair run with the game's handler installed; Instantiate logs nothing.
template <class Body>
void WithGameLog(benchmark::State& state, Body body, LogMode mode = LogMode::Game) {
    DeviceLogToFile deviceLog;
    static Silent quiet;
    engine::ILogHandler* original = Tessera::Log::originalLogHandler;
    if (mode == LogMode::None)
        engine::Debug::SetLogHandler(&quiet);
    else
        Tessera::Log::Instance()->Initial();
    if (mode == LogMode::FileOnly) Tessera::Log::originalLogHandler = &quiet;
    {
        PrefabWorld w;
        if (!w.tpl)
            state.SkipWithError("the template did not load");
        else
            body(w);
    }
    engine::Debug::SetLogHandler(nullptr);
    Tessera::Log::originalLogHandler = original;
}

void BM_InstantiateBaseline(benchmark::State& state) {
    WithGameLog(state, [&](PrefabWorld& w) {
        for (auto _ : state) {
            engine::GameObject* go = engine::Instantiate(w.tpl);
            w.player->Frame();
            engine::Object::DestroyImmediate(go);
        }
    });
}
BENCHMARK(BM_InstantiateBaseline);

void LoadPrefabLoop(benchmark::State& state, LogMode mode) {
    WithGameLog(
        state,
        [&](PrefabWorld& w) {
            for (auto _ : state) {
                engine::GameObject* got = nullptr;
                w.pm->LoadPrefab("UI/Lobby/Panel", [&](engine::GameObject* go) { got = go; });
                for (int n = 0; !got && n < 100; ++n) w.player->Frame();
                if (!got) state.SkipWithError("no prefab");
                engine::Object::DestroyImmediate(got);
            }
        },
        mode);
}
void BM_LoadPrefabCached_GameLog(benchmark::State& state) {
    LoadPrefabLoop(state, LogMode::Game);
}
BENCHMARK(BM_LoadPrefabCached_GameLog);
void BM_LoadPrefabCached_FileLogOnly(benchmark::State& state) {
    LoadPrefabLoop(state, LogMode::FileOnly);
}
BENCHMARK(BM_LoadPrefabCached_FileLogOnly);
void BM_LoadPrefabCached_NoLog(benchmark::State& state) {
    LoadPrefabLoop(state, LogMode::None);
}
BENCHMARK(BM_LoadPrefabCached_NoLog);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("WriteLog / one plain write", "BM_WriteLog", "BM_PlainWrite");
    reporter.Print("WriteLog / open-write-flush-close", "BM_WriteLog", "BM_FopenAppendLoop");
    reporter.Print("line through the game's handler / two plain writes", "BM_LogHandlerLine",
          "BM_TwoPlainWrites");
    reporter.Print("line alone in its frame, game's handler / two plain writes",
          "BM_LogHandlerLineAloneInItsFrame", "BM_TwoPlainWrites");
    reporter.Print("LoadPrefab (bundle cached, game's log) / Instantiate", "BM_LoadPrefabCached_GameLog",
          "BM_InstantiateBaseline");
    reporter.Print("LoadPrefab (bundle cached, Log to the file only) / Instantiate",
          "BM_LoadPrefabCached_FileLogOnly", "BM_InstantiateBaseline");
    reporter.Print("LoadPrefab (bundle cached, no log handler) / Instantiate", "BM_LoadPrefabCached_NoLog",
          "BM_InstantiateBaseline");
    benchmark::Shutdown();
    fs::remove_all(BenchRoot());
    return 0;
}

// Content delivery against its baselines, measured in the same run:
//  - downloads of 1 x 256 MiB and 4 x 64 MiB from nginx on loopback: HTTPDownloader vs.
//    `curl -o` (the four as four curl processes at once: curl's own parallel mode runs every
//    transfer on one thread), with the main thread's cost per frame while the downloads run;
//  - extraction of a 2,000-entry, ~250 MB archive: the first-run extractor vs. `bsdtar -xf`;
//  - the package installer on the same archive vs. `bsdtar -xf`.
// The unpacking benchmarks sync the disk before each timed iteration. The extractor's time
// includes the sync of its version file, which on most file systems also writes out the files
// it extracted (bsdtar leaves them to the page cache).
// Files live in a scratch folder below the system's temporary folder, made once per run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "Tessera/Framework.h"
#include "Tessera/content/Extractor.h"
#include "Tessera/content/HTTPDownloader.h"
#include "Tessera/content/PackageInstaller.h"
#include "Tessera/foundation/AppConst.h"
#include "base/CompositeFormat.h"
#include "engine/Engine.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/platform/Application.h"
#include "tests/support/Nginx.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Drops the log, keeping the last error for a failed iteration's message.
class QuietLog : public engine::ILogHandler {
public:
    void LogFormat(engine::LogType type, engine::Object*, const std::string& format,
                   const std::vector<std::string>& args) override {
        if (type == engine::LogType::Error) lastError = base::CompositeFormat(format, args);
    }
    void LogException(const std::exception& e, engine::Object*) override { lastError = e.what(); }
    std::string lastError;
};

void Run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

void WriteRandom(const fs::path& p, std::size_t bytes, unsigned salt) {
    std::mt19937_64 rng(salt);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(p, std::ios::binary);
    for (std::size_t done = 0; done < bytes; done += block.size() * 8) {
        for (auto& v : block) v = rng();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(bytes - done, block.size() * 8)));
    }
}

struct Scratch {
    fs::path dir =
        fs::temp_directory_path() / ("tessera_content_bench_" + std::to_string(::getpid()));
    std::unique_ptr<testing_support::Nginx> nginx;
    QuietLog quiet;
    Scratch() {
        fs::remove_all(dir);
        fs::create_directories(dir / "www");
        WriteRandom(dir / "www/DLC_big256.bin", std::size_t{256} << 20, 1);
        for (int i = 0; i < 4; ++i)
            WriteRandom(dir / "www" / ("DLC_part" + std::to_string(i) + ".bin"),
                        std::size_t{64} << 20, 10 + i);
        // 2,000 entries of 125 KiB in 20 folders: half random, half text-like.
        fs::path src = dir / "archive-src";
        for (int i = 0; i < 2000; ++i) {
            fs::path p =
                src / ("bundles" + std::to_string(i % 20)) / ("b" + std::to_string(i) + ".unity3d");
            fs::create_directories(p.parent_path());
            if (i % 2) {
                WriteRandom(p, 125 * 1024, 100 + i);
            } else {
                std::ofstream out(p, std::ios::binary);
                for (int line = 0; out.tellp() < 125 * 1024; ++line)
                    out << "entry " << i << " line " << line << " of the asset's text data\n";
            }
        }
        Run("cd " + src.string() + " && bsdtar --format zip -cf " +
            (dir / "DLC_archive.zip").string() + " bundles*");
        fs::create_directories(dir / "assets");
        fs::copy_file(dir / "DLC_archive.zip", dir / "assets/streamingassets.zip");
        nginx = std::make_unique<testing_support::Nginx>(dir / "www", dir / "nginx");
        engine::Debug::SetLogHandler(&quiet);
    }
    ~Scratch() {
        nginx.reset();
        fs::remove_all(dir);
    }
};

Scratch& S() {
    static Scratch s;
    return s;
}

// A device with a player on the virtual clock and a root object.
struct Device {
    std::unique_ptr<engine::Player> player;
    engine::GameObject* root = nullptr;
    explicit Device(const fs::path& data) {
        engine::ApplicationConfig cfg;
        cfg.platform = engine::RuntimePlatform::Android;
        cfg.dataPath = (S().dir / "app").string();
        cfg.persistentDataPath = data.string();
        cfg.streamingAssetsPath = (S().dir / "assets").string();
        cfg.version = "1.0.0";
        engine::Application::Configure(cfg);
        Tessera::AppConst::Reset();
        fs::create_directories(data);
        engine::PlayerPrefs::Open((data / "prefs.sqlite").string());
        engine::RegisterBuiltinComponents();
        engine::PlayerConfig pc;
        pc.virtualClock = true;
        player = std::make_unique<engine::Player>(pc);
        engine::InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
        root = engine::GameObject::Create("GameRoot");
    }
    ~Device() {
        player.reset();
        engine::PlayerPrefs::Close();
    }
};

void Download(benchmark::State& state, std::vector<std::string> names) {
    Scratch& s = S();
    double frameSeconds = 0, frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(s.dir / "dl");
        fs::create_directories(s.dir / "dl");
        Device device(s.dir / "data");
        auto* dl = device.root->AddComponent<Tessera::HTTPDownloader>();
        int left = static_cast<int>(names.size());
        state.ResumeTiming();
        for (auto& n : names)
            dl->DownloadAsync(
                s.nginx->Url(n), (s.dir / "dl" / n).string(),
                [&](const Tessera::DownloadNotice& note) {
                    if (note.downloadEvent != Tessera::DownloadEvent::DownloadProgress) --left;
                });
        while (left > 0) {
            auto t0 = Clock::now();
            device.player->Frame();
            frameSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
            ++frames;
            // A frame of a 60 Hz game leaves the rest of its 16 ms to the workers.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    state.counters["main_us_per_frame"] = frames ? frameSeconds / frames * 1e6 : 0;
    std::int64_t bytes = 0;
    for (auto& n : names) bytes += static_cast<std::int64_t>(fs::file_size(s.dir / "www" / n));
    state.SetBytesProcessed(bytes * static_cast<std::int64_t>(state.iterations()));
}

void CurlDownload(benchmark::State& state, std::vector<std::string> names) {
    Scratch& s = S();
    // One curl process per file, all at once; the command fails when any of them fails.
    std::string cmd;
    for (std::size_t i = 0; i < names.size(); ++i)
        cmd += "curl -s -f -o " + (s.dir / "dl" / names[i]).string() + " " +
               s.nginx->Url(names[i]) + " & p" + std::to_string(i) + "=$!; ";
    for (std::size_t i = 0; i < names.size(); ++i)
        cmd += std::string(i ? " && " : "") + "wait $p" + std::to_string(i);
    cmd = "sh -c '" + cmd + "'";
    std::int64_t bytes = 0;
    for (auto& n : names) bytes += static_cast<std::int64_t>(fs::file_size(s.dir / "www" / n));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(s.dir / "dl");
        fs::create_directories(s.dir / "dl");
        state.ResumeTiming();
        Run(cmd);
    }
    state.SetBytesProcessed(bytes * static_cast<std::int64_t>(state.iterations()));
}

const std::vector<std::string> kOne = {"DLC_big256.bin"};
const std::vector<std::string> kFour = {"DLC_part0.bin", "DLC_part1.bin", "DLC_part2.bin",
                                        "DLC_part3.bin"};

void BM_Download_1x256MiB_Curl(benchmark::State& s) {
    CurlDownload(s, kOne);
}
void BM_Download_1x256MiB_HTTPDownloader(benchmark::State& s) {
    Download(s, kOne);
}
void BM_Download_4x64MiB_Curl(benchmark::State& s) {
    CurlDownload(s, kFour);
}
void BM_Download_4x64MiB_HTTPDownloader(benchmark::State& s) {
    Download(s, kFour);
}

void BM_Unpack_2000Entries_Bsdtar(benchmark::State& state) {
    Scratch& s = S();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(s.dir / "bsdtar-out");
        fs::create_directories(s.dir / "bsdtar-out");
        ::sync();  // no write-back of an earlier iteration inside the timed part
        state.ResumeTiming();
        Run("bsdtar -xf " + (s.dir / "DLC_archive.zip").string() + " -C " +
            (s.dir / "bsdtar-out").string());
    }
}

void BM_Unpack_2000Entries_Extractor(benchmark::State& state) {
    Scratch& s = S();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(s.dir / "data");
        Device device(s.dir / "data");
        device.player->BeginBuild();
        auto* ex = device.root->AddComponent<Tessera::Extractor>();
        device.player->EndBuild();
        std::optional<bool> done;
        ::sync();
        state.ResumeTiming();
        ex->CheckExtract([&](bool ok) { done = ok; });
        while (!done) device.player->Frame();
        if (!*done) {
            state.SkipWithError(("extraction failed: " + S().quiet.lastError).c_str());
            break;
        }
    }
}

void BM_Unpack_2000Entries_PackageInstaller(benchmark::State& state) {
    Scratch& s = S();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(s.dir / "installed");
        fs::remove_all(s.dir / "original");
        fs::create_directories(s.dir / "original");  // an (empty) original keeps the package
        Device device(s.dir / "data");
        auto* inst = device.root->AddComponent<Tessera::PackageInstaller>();
        std::optional<bool> done;
        inst->RegisterScriptHandler([&](const Tessera::InstallNotice& n) {
            if (n.installEvent != Tessera::InstallEvent::InstallProgress)
                done = n.installEvent == Tessera::InstallEvent::InstallSuccess;
        });
        ::sync();
        state.ResumeTiming();
        inst->Install((s.dir / "DLC_archive.zip").string(), (s.dir / "installed").string(),
                      (s.dir / "original").string(), std::nullopt);
        while (!done) device.player->Frame();
        if (!*done) {
            state.SkipWithError(("install failed: " + S().quiet.lastError).c_str());
            break;
        }
    }
}

}  // namespace

BENCHMARK(BM_Download_1x256MiB_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download_1x256MiB_HTTPDownloader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Download_4x64MiB_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download_4x64MiB_HTTPDownloader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Unpack_2000Entries_Bsdtar)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Unpack_2000Entries_Extractor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Unpack_2000Entries_PackageInstaller)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

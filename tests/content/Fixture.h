#pragma once
// A fresh emulated device per test for the content components: a temporary folder with the
// data folder ("data") and the streaming assets ("assets"), stored settings, the framework's
// components registered, a player on the virtual clock and a root object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "Tessera/Framework.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Util.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/platform/Application.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Process.h"

namespace content_test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& p) {
    return testing_support::Slurp(p);
}

// Deterministic bytes that do not compress away.
inline std::string Bytes(std::size_t n, unsigned salt = 1) {
    std::mt19937 rng(salt);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Runs a shell command in `cwd`; fails the test when it does not succeed.
inline void Sh(const fs::path& cwd, const std::string& command) {
    auto r = testing_support::RunCommand(
        "sh -c " +
        testing_support::Quote("cd " + testing_support::Quote(cwd.string()) + " && " + command));
    ASSERT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
}

class ContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("tessera_content_" + std::to_string(::getpid()) + "_" +
                                           info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "assets");
        fs::create_directories(dir / "app");
        log = std::make_unique<testing_support::LogCapture>();
    }
    void TearDown() override {
        player.reset();
        engine::PlayerPrefs::Close();
        Tessera::Util::SetAssetsPath(std::nullopt);
        Tessera::AppConst::Reset();
        log.reset();
        fs::remove_all(dir);
    }
    void Boot(engine::RuntimePlatform platform = engine::RuntimePlatform::Android,
              const std::string& version = "1.0.0") {
        engine::ApplicationConfig cfg;
        cfg.platform = platform;
        cfg.dataPath = (dir / "app").string();
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "assets").string();
        cfg.version = version;
        engine::Application::Configure(cfg);
        Tessera::AppConst::Reset();
        engine::PlayerPrefs::Open((dir / "data/prefs.sqlite").string());
        engine::RegisterBuiltinComponents();
        engine::PlayerConfig pc;
        pc.virtualClock = true;
        player = std::make_unique<engine::Player>(pc);
        engine::InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
        root = engine::GameObject::Create("GameRoot");
    }
    // A framework whose root object is the test's own (there is no boot component here).
    void UseRootObject() {
        struct Rooted : Tessera::FrameworkContext {
            engine::GameObject* root = nullptr;
            engine::GameObject* RootObject() override { return root; }
        };
        auto rooted = std::make_unique<Rooted>();
        rooted->root = root;
        Tessera::InstallFramework(*player, std::move(rooted));
    }
    // Runs frames until `done` holds, giving worker threads a moment between frames; at most
    // `maxFrames` frames (so a fault ends the test instead of hanging it).
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 20000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            player->Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return done();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Frame();
    }
    bool Logged(const std::string& text) const { return log->Contains(text); }

    fs::path dir;
    std::unique_ptr<testing_support::LogCapture> log;
    std::unique_ptr<engine::Player> player;
    engine::GameObject* root = nullptr;
};

}  // namespace content_test

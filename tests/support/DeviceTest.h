#pragma once
// The emulated device every framework test starts from: a fresh temporary folder per test
// (the project under "project", the data folder "data", the streaming assets "assets", the
// built-in resources "resources"), the engine's log captured, and on Start a configured
// application, a player on the virtual clock with the frame services and the framework
// installed, and a root object. Stop (and the end of the test) takes everything down in one
// order, so no test leaves state to the next.
//
// The areas' fixtures (tests/assets, content, scripting, services, widgets) derive from it and
// add what their area needs (bundles, scripts, emulated services).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Tessera/Framework.h"
#include "Tessera/assets/TextureManager.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Util.h"
#include "engine/Engine.h"
#include "engine/assets/Resources.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/ui/Layout.h"
#include "engine/platform/Application.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFolder.h"

namespace testing_support {

struct DeviceOptions {
    engine::RuntimePlatform platform = engine::RuntimePlatform::Android;
    bool debugMode = false;
    std::string version;               // the app's version; empty: the engine's default
    std::string appFolder = "project";  // Application.dataPath below the test folder
    bool prefs = false;                // stored settings in data/prefs.sqlite
    float frameStep = 0;               // virtual seconds per frame; 0: the player's default
    bool rootObject = true;            // make "GameRoot"
};

class DeviceTest : public ::testing::Test {
protected:
    // The temporary folder's name starts with this (one per area keeps leftovers readable).
    explicit DeviceTest(std::string folderPrefix = "tessera_test")
        : m_prefix(std::move(folderPrefix)) {}

    void SetUp() override {
        dir = FreshTestFolder(m_prefix);
        for (const char* sub : {"project", "data", "assets", "resources"})
            std::filesystem::create_directories(dir / sub);
        log = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        StopDevice();
        log.reset();
        RemoveTestFolder(dir);
    }

    // Configures the device and makes the player (a running one is stopped first).
    void StartDevice(const DeviceOptions& o = {}) {
        StopDevice();
        engine::ApplicationConfig cfg;
        cfg.platform = o.platform;
        cfg.dataPath = (dir / o.appFolder).string();
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "assets").string();
        if (!o.version.empty()) cfg.version = o.version;
        engine::Application::Configure(cfg);
        Tessera::AppConst::Reset();
        Tessera::AppConst::DebugMode = o.debugMode;
        engine::Resources::SetRoot((dir / "resources").string());
        if (o.prefs) engine::PlayerPrefs::Open((dir / "data/prefs.sqlite").string());
        engine::RegisterBuiltinComponents();
        engine::PlayerConfig pc;
        pc.virtualClock = true;
        if (o.frameStep > 0) pc.fixedFrameStep = o.frameStep;
        player = std::make_unique<engine::Player>(pc);
        engine::InstallFrameServices(*player);
        // Every root the layout skips is checked against a full compare: a missed mark aborts.
        engine::LayoutSystem::Current().SetVerifyMarks(true);
        Tessera::InstallFramework(*player);
        if (o.rootObject) root = engine::GameObject::Create("GameRoot");
    }
    // Ends the player and what it ran (queued asset jobs, web requests), then the process-wide
    // settings a start made.
    virtual void StopDevice() {
        root = nullptr;
        player.reset();
        engine::ShutdownServices();
        Tessera::TextureManager::ResetInstance();
        engine::PlayerPrefs::Close();
        engine::Resources::Reset();
        Tessera::Util::SetAssetsPath(std::nullopt);
        Tessera::AppConst::Reset();
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Frame();
    }
    // Frames until `done` holds, at most `maxFrames` (so a fault ends the test instead of
    // hanging it); `pause` between frames gives worker threads a moment.
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 200,
                     std::chrono::microseconds pause = std::chrono::microseconds(0)) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            player->Frame();
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
        }
        return done();
    }
    // Log entries containing `text` (of any type / of this type).
    int CountLogged(const std::string& text) const {
        int n = 0;
        for (auto& e : log->entries()) n += e.text.find(text) != std::string::npos;
        return n;
    }
    bool Logged(engine::LogType type, const std::string& text) const {
        for (auto& e : log->entries())
            if (e.type == type && e.text.find(text) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path dir;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<engine::Player> player;
    engine::GameObject* root = nullptr;

private:
    std::string m_prefix;
};

}  // namespace testing_support

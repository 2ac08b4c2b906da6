#pragma once
// A fresh emulated device per test: the data folder, a player on the virtual clock with the
// emulated outside services installed, and the script host awake on a root object.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Tessera/Framework.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/services/Services.h"
#include "app/services/EmulatedServices.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/platform/Application.h"
#include "scripting/host/LuaManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFolder.h"

namespace services_test {

namespace fs = std::filesystem;
using tessera_host::services::Control;
using tessera_host::services::Emulation;
using tessera_host::services::Latency;
using tessera_host::services::Planned;

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::FreshTestFolder("tessera_services");
        fs::create_directories(dir / "project/Lua");
        fs::create_directories(dir / "data");
        log = std::make_unique<testing_support::LogCapture>();
    }
    void TearDown() override {
        StopPlayer();
        Tessera::AppConst::Reset();
        log.reset();
        testing_support::RemoveTestFolder(dir);
    }
    void StopPlayer() {
        player.reset();
        emu.reset();
        lm = nullptr;
        root = nullptr;
    }
    // Android unless told otherwise; `script`: wake the script host.
    void Boot(bool android = true, bool debugMode = false, Control control = {},
              bool script = true) {
        engine::ApplicationConfig cfg;
        cfg.platform =
            android ? engine::RuntimePlatform::Android : engine::RuntimePlatform::OSXEditor;
        cfg.dataPath = (dir / "project").string();
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "assets").string();
        engine::Application::Configure(cfg);
        Tessera::AppConst::Reset();
        Tessera::AppConst::DebugMode = debugMode;
        engine::RegisterBuiltinComponents();
        engine::PlayerConfig pc;
        pc.virtualClock = true;
        player = std::make_unique<engine::Player>(pc);
        engine::InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
        emu = tessera_host::services::InstallEmulatedServices(
            *player, android, (dir / "data").string(), std::move(control));
        root = engine::GameObject::Create("GameRoot");
        if (script) {
            lm = root->AddComponent<Tessera::LuaManager>();
            lm->InitStart();
        }
    }
    const Tessera::services::ServiceSet& S() { return Tessera::services::Services::Of(); }
    // Runs code; its first result as text, or "error: " + the message.
    std::string Eval(const std::string& code) {
        try {
            luart::Values v = lm->GetLuaState()->DoString(code);
            if (v.empty()) return "";
            const luart::Value& x = v[0];
            switch (x.GetType()) {
                case luart::Value::Type::Nil:
                    return "nil";
                case luart::Value::Type::Boolean:
                    return x.AsBool() ? "true" : "false";
                case luart::Value::Type::Number:
                case luart::Value::Type::Integer: {
                    double d = x.AsNumber();
                    return std::to_string(static_cast<long long>(d));
                }
                default:
                    return x.AsString();
            }
        } catch (const luart::ScriptError& e) {
            return "error: " + e.Message();
        }
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Frame();
    }
    // Frames (with a short pause for the services' threads) until `done`, at most `maxFrames`.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 2000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            player->Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return done();
    }
    bool Logged(engine::LogType type, const std::string& text) const {
        for (auto& e : log->entries())
            if (e.type == type && e.text.find(text) != std::string::npos) return true;
        return false;
    }
    int CountLogged(const std::string& text) const {
        int n = 0;
        for (auto& e : log->entries()) n += e.text.find(text) != std::string::npos;
        return n;
    }

    fs::path dir;
    std::unique_ptr<testing_support::LogCapture> log;
    std::unique_ptr<engine::Player> player;
    std::shared_ptr<Emulation> emu;
    engine::GameObject* root = nullptr;
    Tessera::LuaManager* lm = nullptr;
};

}  // namespace services_test

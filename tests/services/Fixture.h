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
#include "tests/support/DeviceTest.h"
#include "tools/pack/Pack.h"

namespace services_test {

namespace fs = std::filesystem;
using tessera_host::services::Control;
using tessera_host::services::Emulation;
using tessera_host::services::Latency;
using tessera_host::services::Planned;

class ServicesTest : public testing_support::DeviceTest {
protected:
    ServicesTest() : DeviceTest("tessera_services") {}
    void SetUp() override {
        DeviceTest::SetUp();
        fs::create_directories(dir / "project/Lua");
    }
    void StopPlayer() { StopDevice(); }
    void StopDevice() override {
        lm = nullptr;
        DeviceTest::StopDevice();
        emu.reset();
    }
    // Android unless told otherwise; `script`: wake the script host.
    void Boot(bool android = true, bool debugMode = false, Control control = {},
              bool script = true) {
        testing_support::DeviceOptions o;
        o.platform =
            android ? engine::RuntimePlatform::Android : engine::RuntimePlatform::OSXEditor;
        o.debugMode = debugMode;
        o.rootObject = false;
        StartDevice(o);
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
    // An installation package that boots like the demo (its scenes, project and settings) and
    // runs `mainLua` as its Main.lua at once (the update script starts the game); its path.
    std::string PackGameWithMain(const std::string& mainLua) {
        const fs::path game = dir / "game";
        fs::create_directories(game);
        const fs::path demo = fs::path(TESSERA_SOURCE_DIR) / "demo";
        fs::copy(demo / "Scenes", game / "Scenes", fs::copy_options::recursive);
        fs::copy_file(demo / "project.json", game / "project.json");
        fs::copy_file(demo / "settings.json", game / "settings.json");
        testing_support::WriteFile(game / "Lua/Main.lua", mainLua);
        testing_support::WriteFile(game / "Lua/Update/UpdateApp.lua",
                                   "local M = {}\n"
                                   "function M:Run(ok) Tessera.GameEntry.Instance:StartGame() end\n"
                                   "return M\n");
        const std::string zip = (dir / "game.zip").string();
        tessera_pack::PackPackage(game.string(), zip);
        return zip;
    }
    // Frames (with a short pause for the services' threads) until `done`, at most `maxFrames`.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 2000) {
        return FramesUntil(done, maxFrames, std::chrono::microseconds(300));
    }

    std::shared_ptr<Emulation> emu;
    Tessera::LuaManager* lm = nullptr;
};

}  // namespace services_test

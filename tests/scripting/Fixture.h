#pragma once
// A fresh emulated device per test with the script host awake on a root object: a temporary
// folder holding the project ("project/Lua"), the built-in resources ("resources") and the
// resource folder ("assets", where script bundles go under "lua").
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Tessera/Framework.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Util.h"
#include "engine/Engine.h"
#include "engine/assets/Resources.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneLoader.h"
#include "scripting/host/LuaLoader.h"
#include "scripting/host/LuaManager.h"
#include "tests/support/LogCapture.h"
#include "tools/pack/Pack.h"

namespace scripting_test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class ScriptHost : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests: "Name/3"
        dir = fs::temp_directory_path() /
              ("tessera_scripting_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir / "project/Lua");
        fs::create_directories(dir / "resources");
        fs::create_directories(dir / "assets/lua");
        log = std::make_unique<testing_support::LogCapture>();
    }
    void TearDown() override {
        player.reset();
        engine::Resources::Reset();
        Tessera::Util::SetAssetsPath(std::nullopt);
        Tessera::AppConst::Reset();
        log.reset();
        fs::remove_all(dir);
    }

    // Configures the device, makes the player and wakes the script host; InitStart unless asked
    // not to.
    void Boot(engine::RuntimePlatform platform = engine::RuntimePlatform::OSXEditor,
              bool debugMode = false, bool initStart = true) {
        engine::ApplicationConfig cfg;
        cfg.platform = platform;
        cfg.dataPath = (dir / "project").string();
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "assets").string();
        engine::Application::Configure(cfg);
        Tessera::AppConst::Reset();
        Tessera::AppConst::DebugMode = debugMode;
        engine::Resources::SetRoot((dir / "resources").string());
        engine::RegisterBuiltinComponents();
        engine::PlayerConfig pc;
        pc.virtualClock = true;
        player = std::make_unique<engine::Player>(pc);
        engine::InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
        root = engine::GameObject::Create("GameRoot");
        lm = root->AddComponent<Tessera::LuaManager>();
        if (initStart) lm->InitStart();
    }
    void Script(const std::string& rel, const std::string& text) {
        WriteFile(dir / "project/Lua" / rel, text);
    }
    // Packs project/Lua into script bundles under assets/lua.
    void PackScripts() {
        tessera_pack::PackLua((dir / "project/Lua").string(), (dir / "assets/lua").string());
    }
    luart::State& L() { return *lm->GetLuaState(); }
    // Runs code and returns its first result as text (tostring), or the error message.
    std::string Eval(const std::string& code) {
        try {
            luart::Values v = L().DoString(code);
            return v.empty() ? "" : ToText(v[0]);
        } catch (const luart::ScriptError& e) {
            return "error: " + e.Message();
        }
    }
    static std::string ToText(const luart::Value& v) {
        switch (v.GetType()) {
            case luart::Value::Type::Nil:
                return "nil";
            case luart::Value::Type::Boolean:
                return v.AsBool() ? "true" : "false";
            case luart::Value::Type::String:
            case luart::Value::Type::Bytes:
                return v.AsString();
            case luart::Value::Type::Number:
            case luart::Value::Type::Integer: {
                double d = v.AsNumber();
                return d == static_cast<long long>(d) ? std::to_string(static_cast<long long>(d))
                                                      : std::to_string(d);
            }
            default:
                return "<object>";
        }
    }
    bool Logged(engine::LogType type, const std::string& text) const {
        for (auto& e : log->entries())
            if (e.type == type && e.text.find(text) != std::string::npos) return true;
        return false;
    }

    fs::path dir;
    std::unique_ptr<testing_support::LogCapture> log;
    std::unique_ptr<engine::Player> player;
    engine::GameObject* root = nullptr;
    Tessera::LuaManager* lm = nullptr;
};

}  // namespace scripting_test

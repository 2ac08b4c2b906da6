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
#include "tests/support/DeviceTest.h"
#include "tools/pack/Pack.h"

namespace scripting_test {

namespace fs = std::filesystem;

using testing_support::WriteFile;

class ScriptHost : public testing_support::DeviceTest {
protected:
    ScriptHost() : DeviceTest("tessera_scripting") {}
    void SetUp() override {
        DeviceTest::SetUp();
        fs::create_directories(dir / "project/Lua");
        fs::create_directories(dir / "assets/lua");
    }
    void StopDevice() override {
        lm = nullptr;
        DeviceTest::StopDevice();
    }

    // Configures the device, makes the player and wakes the script host; InitStart unless asked
    // not to.
    void Boot(engine::RuntimePlatform platform = engine::RuntimePlatform::OSXEditor,
              bool debugMode = false, bool initStart = true) {
        testing_support::DeviceOptions o;
        o.platform = platform;
        o.debugMode = debugMode;
        StartDevice(o);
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
    Tessera::LuaManager* lm = nullptr;
};

}  // namespace scripting_test

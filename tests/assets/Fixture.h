#pragma once
// A fresh device per test with the asset managers on a root object, on the virtual clock (a
// quarter second per frame, so that times add up exactly). Bundles are made by tessera-pack's
// bundle builder from a description written by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Tessera/Framework.h"
#include "Tessera/assets/AssetBundleManager.h"
#include "Tessera/assets/FontManager.h"
#include "Tessera/assets/PrefabManager.h"
#include "Tessera/assets/TextureManager.h"
#include "Tessera/foundation/AppConst.h"
#include "Tessera/foundation/Util.h"
#include "engine/Engine.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/Resources.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"
#include "tests/support/DeviceTest.h"
#include "tools/pack/Bundles.h"

namespace assets_test {

namespace fs = std::filesystem;

using testing_support::WriteFile;

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A PNG of w x h pixels (uncompressed deflate blocks, so any size can be made cheaply).
std::string MakePng(int w, int h);

// One object with a Text component, as a template document.
inline std::string TemplateDoc(const std::string& name) {
    return R"({"name":")" + name + R"(","objects":[{"name":")" + name +
           R"(","components":[{"type":"Text","text":")" + name + R"("}]}]})";
}

class Assets : public testing_support::DeviceTest {
protected:
    Assets() : DeviceTest("tessera_assets") {}
    void SetUp() override {
        DeviceTest::SetUp();
        fs::create_directories(dir / "src");
    }

    // Writes src/bundles.json with these bundles ({"name", "assets", "dependencies"}) and the
    // files they name (each asset "x/y.json" gets a template document unless `files` has it),
    // and builds them into assets/.
    void Bundles(const nlohmann::json& bundles,
                 const std::map<std::string, std::string>& files = {}) {
        for (const auto& b : bundles)
            for (const auto& a : b["assets"]) {
                std::string f = a.is_string() ? a.get<std::string>() : a["file"].get<std::string>();
                auto it = files.find(f);
                WriteFile(dir / "src" / f, it != files.end()
                                               ? it->second
                                               : TemplateDoc(fs::path(f).stem().string()));
            }
        WriteFile(dir / "src/bundles.json", nlohmann::json{{"bundles", bundles}}.dump());
        tessera_pack::PackBundles((dir / "src").string(), (dir / "assets").string());
    }
    // A bundle per name with one template each ("<last segment>.json"), with these direct
    // dependencies.
    void Graph(const std::vector<std::pair<std::string, std::vector<std::string>>>& g) {
        nlohmann::json bundles = nlohmann::json::array();
        for (auto& [name, deps] : g) {
            std::string stem = fs::path(name).stem().string();
            bundles.push_back(
                {{"name", name}, {"assets", {"t/" + stem + ".json"}}, {"dependencies", deps}});
        }
        Bundles(bundles);
    }

    void Shutdown() { StopDevice(); }
    void StopDevice() override {
        abm = nullptr;
        pm = nullptr;
        DeviceTest::StopDevice();
    }

    // Configures the device (a phone: bundle mode) on a quarter-second virtual clock, makes the
    // player; with `managers` the root object gets the bundle and prefab managers, which read
    // the manifest as they wake.
    void Boot(bool managers = true,
              engine::RuntimePlatform platform = engine::RuntimePlatform::Android,
              bool debugMode = false) {
        testing_support::DeviceOptions o;
        o.platform = platform;
        o.debugMode = debugMode;
        o.frameStep = 0.25f;
        StartDevice(o);
        if (managers) {
            abm = root->AddComponent<Tessera::AssetBundleManager>();
            pm = root->AddComponent<Tessera::PrefabManager>();
        }
    }

    // Count of a bundle in the cache or the pending-release list; -1 when it is in neither.
    int Count(const std::string& name) const {
        if (auto c = abm->cached(name)) return c->ReferenceCount();
        for (auto& c : abm->pendingRelease())
            if (c->Name() == name) return c->ReferenceCount();
        return -1;
    }
    bool Pending(const std::string& name) const {
        for (auto& c : abm->pendingRelease())
            if (c->Name() == name) return true;
        return false;
    }
    int Logged(const std::string& text) const { return CountLogged(text); }

    Tessera::AssetBundleManager* abm = nullptr;
    Tessera::PrefabManager* pm = nullptr;
};

}  // namespace assets_test

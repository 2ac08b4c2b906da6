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
#include "tests/support/LogCapture.h"
#include "tools/pack/Bundles.h"

namespace assets_test {

namespace fs = std::filesystem;

inline void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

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

class Assets : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("tessera_assets_" + std::to_string(::getpid()) + "_" +
                                           info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
        fs::create_directories(dir / "assets");
        fs::create_directories(dir / "resources");
        log = std::make_unique<testing_support::LogCapture>();
    }
    void TearDown() override {
        Shutdown();
        engine::Resources::Reset();
        Tessera::Util::SetAssetsPath(std::nullopt);
        Tessera::AppConst::Reset();
        log.reset();
        fs::remove_all(dir);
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

    // Ends the player and what it ran (queued asset jobs, web requests).
    void Shutdown() {
        player.reset();
        engine::ShutdownServices();
        Tessera::TextureManager::ResetInstance();
        abm = nullptr;
        pm = nullptr;
    }

    // Configures the device (a phone: bundle mode), makes the player; with `managers` the root
    // object gets the bundle and prefab managers, which read the manifest as they wake.
    void Boot(bool managers = true,
              engine::RuntimePlatform platform = engine::RuntimePlatform::Android,
              bool debugMode = false) {
        Shutdown();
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
        pc.fixedFrameStep = 0.25f;
        player = std::make_unique<engine::Player>(pc);
        engine::InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
        root = engine::GameObject::Create("GameRoot");
        if (managers) {
            abm = root->AddComponent<Tessera::AssetBundleManager>();
            pm = root->AddComponent<Tessera::PrefabManager>();
        }
    }

    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Frame();
    }
    // Runs frames until `done` holds (at most `limit`); whether it did.
    bool FramesUntil(const std::function<bool()>& done, int limit = 200) {
        for (int i = 0; i < limit && !done(); ++i) player->Frame();
        return done();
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
    int Logged(const std::string& text) const {
        int n = 0;
        for (auto& e : log->entries()) n += e.text.find(text) != std::string::npos;
        return n;
    }

    fs::path dir;
    std::unique_ptr<testing_support::LogCapture> log;
    std::unique_ptr<engine::Player> player;
    engine::GameObject* root = nullptr;
    Tessera::AssetBundleManager* abm = nullptr;
    Tessera::PrefabManager* pm = nullptr;
};

}  // namespace assets_test

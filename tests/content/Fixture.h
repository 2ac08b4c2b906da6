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
#include "tests/support/DeviceTest.h"
#include "tests/support/Process.h"

namespace content_test {

namespace fs = std::filesystem;

using testing_support::WriteFile;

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

class ContentTest : public testing_support::DeviceTest {
protected:
    ContentTest() : DeviceTest("tessera_content") {}
    void SetUp() override {
        DeviceTest::SetUp();
        fs::create_directories(dir / "app");
    }

    // The app's own folder is "app"; stored settings open in the data folder.
    void Boot(engine::RuntimePlatform platform = engine::RuntimePlatform::Android,
              const std::string& version = "1.0.0") {
        testing_support::DeviceOptions o;
        o.platform = platform;
        o.version = version;
        o.appFolder = "app";
        o.prefs = true;
        StartDevice(o);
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
    // Frames with a moment for worker threads between them, until `done`; at most `maxFrames`.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 20000) {
        return FramesUntil(done, maxFrames, std::chrono::microseconds(500));
    }
    bool Logged(const std::string& text) const { return log->Contains(text); }
    using DeviceTest::Logged;
};

}  // namespace content_test

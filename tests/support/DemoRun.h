#pragma once
// The demo game end to end, as scripts/demo.sh runs it: tessera-devserver on loopback with the
// demo's scripts and an HTTP folder holding the avatar, the demo packed as an installation
// package, a data folder whose settings name the server, and the host running the package on
// the emulated phone. Tests set more `options` (services, input, screenshots) before Run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Device.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/RunDevice.h"
#include "tests/support/TestFolder.h"
#include "tools/pack/Pack.h"

namespace testing_support {

class DemoRun {
public:
    static std::filesystem::path DemoFolder() {
        return std::filesystem::path(TESSERA_SOURCE_DIR) / "demo";
    }

    // Everything below `dir` (http/, demo.zip, data/).
    explicit DemoRun(const std::filesystem::path& dir) : m_server(ServerArgs(dir)) {
        EXPECT_GT(m_server.http, 0) << "tessera-devserver did not start";
        zip = (dir / "demo.zip").string();
        tessera_pack::PackPackage(DemoFolder().string(), zip);
        data = dir / "data";
        WriteFile(data / "settings.json",
                  R"({"network": {"version_host": "127.0.0.1", "version_port": )" +
                      std::to_string(m_server.version) + "}}");
        options.game = zip;
        options.dataDir = data.string();
        options.frames = 1500;  // a bound: the demo quits by itself once its parts are done
    }

    // Runs the package once; what it printed.
    std::string Run() { return RunDevice(options); }
    void StopServer() { m_server.Stop(); }

    std::string zip;
    std::filesystem::path data;
    tessera_host::RunOptions options;

private:
    static std::vector<std::string> ServerArgs(const std::filesystem::path& dir) {
        const auto demo = DemoFolder();
        std::filesystem::create_directories(dir / "http");
        std::filesystem::copy_file(demo / "WebRoot/avatar.png", dir / "http/avatar.png",
                                   std::filesystem::copy_options::overwrite_existing);
        return {"--settings", (demo / "settings.json").string(), "--script",
                (demo / "devserver.json").string(), "--http-root", (dir / "http").string()};
    }
    nettest::DevServer m_server;
};

}  // namespace testing_support

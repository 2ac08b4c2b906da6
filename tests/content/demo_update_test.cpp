// The demo's update flow in the real host (tessera run) against tessera-devserver: first-run
// extraction of the package's streamingassets.zip, the content package downloaded from the
// server's HTTP folder and installed with its digest checked, the game running the installed
// scripts; a second run downloads nothing; a package that fails its digest is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "NetTestSupport.h"
#include "tests/support/Process.h"
#include "tests/support/TestFolder.h"
#include "tools/pack/Pack.h"

namespace fs = std::filesystem;
using testing_support::Quote;
using testing_support::RunCommand;

namespace {

// Runs the built program as a child process against a local server and judges it by its exit
// status, its output and the files it leaves. Set-up packs the content and the app; a test then
// writes the manifest, starts the server and passes the server's port to each run through a
// settings file. State between runs lives only in the data folder, so a second run on the same
// folder finds what the first one installed.
const std::string kTessera = std::string(TESSERA_BINARY_DIR) + "/app/tessera";
const std::string kDemo = std::string(TESSERA_SOURCE_DIR) + "/demo";

class DemoUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::FreshTestFolder("tessera_demo_update");
        fs::create_directories(dir / "http");
        fs::create_directories(dir / "content/lua");
        // The content package as scripts/demo.sh makes it.
        tessera_pack::PackLua(kDemo + "/Content/Lua", (dir / "content/lua").string());
        fs::copy_file(kDemo + "/Content/content.json", dir / "content/content.json");
        // The Lua bundles and content.json must be in place before this. Both are named from
        // inside their folder, so they sit at the root of the zip.
        Sh("cd " + Quote((dir / "content").string()) + " && bsdtar --format zip -cf " +
           Quote((dir / "http/DLC_content.zip").string()) + " content.json lua");
        zip = (dir / "demo.zip").string();
        tessera_pack::PackPackage(kDemo, zip, "", true);
    }
    // gtest calls this even when set-up or the test failed, so the folder goes in those cases too.
    void TearDown() override { testing_support::RemoveTestFolder(dir); }
    void Sh(const std::string& cmd) {
        auto r = RunCommand("sh -c " + Quote(cmd));
        // A fatal failure leaves only this helper, not its caller. When it happens during SetUp,
        // gtest still skips the test body.
        ASSERT_EQ(r.status, 0) << cmd << r.err;
    }
    // The caller supplies the digest, so a test can publish a right or a wrong one for the same
    // zip. The temporary stream closes at the end of the statement, so the file is complete before
    // a server reads it.
    void Manifest(const std::string& md5) {
        std::ofstream(dir / "http/DLC_content.json")
            << R"({"file": "DLC_content.zip", "md5": ")" << md5 << "\"}\n";
    }
    std::string Md5() {
        auto r = RunCommand("md5sum " + Quote((dir / "http/DLC_content.zip").string()));
        // md5sum prints 32 hex digits and then the file name; only the digits are wanted.
        return r.out.substr(0, 32);
    }
    testing_support::ProcessResult Run(const fs::path& data, int versionPort) {
        // An existing folder is accepted and its content kept, which the second run depends on.
        fs::create_directories(data);
        std::ofstream(data / "settings.json")
            << R"({"network": {"version_host": "127.0.0.1", "version_port": )" << versionPort
            << "}}";
        return RunCommand(Quote(kTessera) + " run " + Quote(zip) + " --data " +
                          Quote(data.string()) + " --seconds 30");
    }
    fs::path dir;
    std::string zip;
};

TEST_F(DemoUpdate, DownloadsInstallsAndRunsTheContentThenFindsItInstalled) {
    Manifest(Md5());
    nettest::DevServer server({"--settings", kDemo + "/settings.json", "--script",
                               kDemo + "/devserver.json", "--http-root", (dir / "http").string()});
    auto first = Run(dir / "data", server.version);
    ASSERT_EQ(first.status, 0) << first.err;
    const char* steps[] = {
        "UpdateApp: fetching the content manifest",
        "UpdateApp: download content 100%",
        "UpdateApp: downloaded content",
        "UpdateApp: installed content",
        "UpdateApp: starting the game",
        "Main.lua: the demo starts",
        "installed content:\thello from the downloaded content package",
    };
    std::size_t last = 0;
    for (const char* step : steps) {
        std::size_t at = first.out.find(step);
        // This must be fatal: npos is the largest size_t, so it would pass the order check below
        // and then become `last`.
        ASSERT_NE(at, std::string::npos) << step << "\n" << first.out << first.err;
        // Each search starts at the beginning of the output, so the order needs its own check: a
        // step first found at 90 after one at 120 fails.
        EXPECT_GE(at, last) << step;
        last = at;
    }
    EXPECT_NE(first.err.find("extract zip path :"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "data/patch/version.json"));
    EXPECT_TRUE(fs::exists(dir / "data/patch/assets1/lua/lua_update.unity3d"));
    EXPECT_TRUE(fs::exists(dir / "data/patch/assets1/lua/lua_content.unity3d"));
    EXPECT_FALSE(fs::exists(dir / "data/download/DLC_content.zip"));

    // The server is still up and the folder is the same, so the run downloads nothing by its own
    // decision, not because it can't.
    auto second = Run(dir / "data", server.version);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("UpdateApp: content 1.0.0 is installed; nothing to download"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(second.err.find("HTTPDownloader AddTask"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("ExtractAssetBundle"), std::string::npos) << second.err;
    EXPECT_NE(second.out.find("installed content:\thello"), std::string::npos) << second.out;
}

TEST_F(DemoUpdate, APackageThatFailsItsDigestIsNotInstalledAndTheGameStillStarts) {
    // It has the length and digits of a real MD5, so it must fail when compared with the package
    // and not for its form.
    Manifest("0123456789abcdef0123456789abcdef");
    nettest::DevServer server({"--settings", kDemo + "/settings.json", "--script",
                               kDemo + "/devserver.json", "--http-root", (dir / "http").string()});
    auto r = Run(dir / "data", server.version);
    // A rejected package doesn't fail the run: the program still exits with 0.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("UpdateApp: install failed content package digest mismatch"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Main.lua: the demo starts"), std::string::npos);
    EXPECT_EQ(r.out.find("installed content:"), std::string::npos);
    // The script bundle and content.json both come from the rejected package, so neither may have
    // reached the patch folder.
    EXPECT_FALSE(fs::exists(dir / "data/patch/assets1/lua/lua_content.unity3d"));
    EXPECT_FALSE(fs::exists(dir / "data/patch/assets1/content.json"));
}

}  // namespace

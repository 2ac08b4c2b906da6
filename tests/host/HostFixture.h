/*
 * Gives a test its own scratch folder and turns a game path plus options into one shell command
 * for the host binary. SetUp has to run before the helpers, since Data, Cmd and MakeGame build
 * their paths from the folder it sets. Run executes the string that Cmd composes, so a test that
 * needs a prefix, a redirect or a background job takes that string and wraps it itself.
 */
#pragma once
// Runs the built `tessera` host on games and packages made in a fresh folder per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/Process.h"
#include "tests/support/TestFolder.h"

namespace host_test {

namespace fs = std::filesystem;

inline const std::string kTessera = std::string(TESSERA_BINARY_DIR) + "/app/tessera";
inline const std::string kDemo = std::string(TESSERA_SOURCE_DIR) + "/demo";

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override { dir = testing_support::FreshTestFolder("tessera_host"); }
    void TearDown() override { testing_support::RemoveTestFolder(dir); }
    std::string Data() const { return (dir / "data").string(); }
    // Both paths are quoted but `extra` is not, so one string can carry several options and a
    // value with spaces needs its own quotes.
    std::string Cmd(const std::string& game, const std::string& extra = "--frames 3 --fixed-dt") {
        using testing_support::Quote;
        return Quote(kTessera) + " run " + Quote(game) + " --data " + Quote(Data()) + " " + extra;
    }
    testing_support::ProcessResult Run(const std::string& game,
                                       const std::string& extra = "--frames 3 --fixed-dt") {
        return testing_support::RunCommand(Cmd(game, extra));
    }
    // A one-scene project folder whose Main.lua is `main`.
    std::string MakeGame(const std::string& main) {
        fs::path g = dir / "game";
        fs::create_directories(g / "Lua");
        fs::create_directories(g / "Scenes");
        std::ofstream(g / "project.json")
            << R"({"identifier":"t.game","scenes":["Scenes/Boot.json"]})";
        std::ofstream(g / "Scenes/Boot.json")
            << R"({"name":"Boot","objects":[{"name":"Root","components":[{"type":"GameEntry"}]}]})";
        std::ofstream(g / "Lua/Main.lua") << main;
        return g.string();
    }
    fs::path dir;
};

}  // namespace host_test

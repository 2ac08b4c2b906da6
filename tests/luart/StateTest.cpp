// The VM's libraries and script loading through the file reader.
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/luart/Fixture.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A reader serving scripts from memory, the way a bundle reader does.
class MemoryReader : public luart::FileReader {
public:
    // Keyed by name without the Lua suffix, because ReadFile strips it before the lookup; an entry
    // stored as "Main.lua" would not be found.
    std::map<std::string, std::string> files;
    // Holds each name as it was passed in, suffix included, and records misses too, so a test can
    // compare exactly what the runtime asked for.
    std::vector<std::string> asked;
    std::optional<std::string> ReadFile(const std::string& name) override {
        asked.push_back(name);
        auto it = files.find(StripLuaSuffix(name));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    // The leading newline and tab let the text follow an error message as one more line, in the
    // same form as the default reader's "no file" lines.
    std::string SearchedPlaces(const std::string& name) const override {
        return "\n\tno asset '" + StripLuaSuffix(name) + "'";
    }
};

class TempDir {
public:
    TempDir() {
        // The process id keeps test processes running side by side apart, and the counter
        // separates several directories within one test, such as first and second below.
        path = std::filesystem::temp_directory_path() /
               ("luart_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    void Write(const std::string& rel, const std::string& text) const {
        auto file = path / rel;
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // a script can be loaded right after Write returns.
        std::ofstream(file, std::ios::binary) << text;
    }
    std::filesystem::path path;
    static inline int counter = 0;
};

using StateTest = LuaFixture;

TEST_F(StateTest, CjsonBothVariantsAndBitAreAvailable) {
    // The bit results follow from 0xF0 and 0x3C sharing bits 4 and 5 (0x30), 5 xor 3 being 6, and
    // 1 shifted left by 10 being 1024.
    luart::Values r = Run(R"(
        local cjson = require "cjson"
        local safe = require "cjson.safe"
        local t = cjson.decode('{"a":[1,2,3],"b":"x"}')
        local bad, err = safe.decode("{not json")
        return cjson.encode({n = 5}), #t.a, t.b, bad == nil, type(err), bit.band(0xF0, 0x3C),
               bit.bxor(5, 3), bit.lshift(1, 10)
    )");
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0].AsString(), R"({"n":5})");
    EXPECT_EQ(r[1].AsNumber(), 3);
    EXPECT_EQ(r[2].AsString(), "x");
    EXPECT_TRUE(r[3].AsBool());
    EXPECT_EQ(r[4].AsString(), "string");
    EXPECT_EQ(r[5].AsNumber(), 0x30);
    EXPECT_EQ(r[6].AsNumber(), 6);
    EXPECT_EQ(r[7].AsNumber(), 1024);
    // The strict variant raises.
    EXPECT_THAT(ScriptErrorOf("require('cjson').decode('{x')"), HasSubstr("Expected"));
}

TEST_F(StateTest, DoStringReturnsTheChunkResults) {
    // The nil stands before the last result on purpose: five values must come back, so a nil keeps
    // its own slot and does not cut the list short.
    luart::Values r = Run("return 1.5, 'two', true, nil, {}");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].AsNumber(), 1.5);
    EXPECT_EQ(r[1].AsString(), "two");
    EXPECT_TRUE(r[2].AsBool());
    EXPECT_TRUE(r[3].IsNil());
    EXPECT_EQ(r[4].GetType(), luart::Value::Type::Table);
}

TEST_F(StateTest, SearchPathsMustBeAbsolute) {
    for (const char* bad : {"Lua", "./Lua", "lua/?.lua", ""}) {
        try {
            lua.AddSearchPath(bad);
            // ADD_FAILURE neither throws nor returns, so the loop goes on to the remaining paths
            // after one is wrongly accepted.
            ADD_FAILURE() << "accepted " << bad;
        } catch (const luart::Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string(bad) + " is not a full path");
        }
    }
    lua.AddSearchPath("/data/Lua");
    lua.AddSearchPath("/data/Lua/?.lua");  // the same place as a pattern
    // A plain directory is stored as a pattern with "/?.lua" added, so both calls give the same
    // entry and it is kept once. The refused paths above have left nothing behind.
    EXPECT_EQ(lua.GetFileReader().SearchPaths(), std::vector<std::string>{"/data/Lua/?.lua"});
}

TEST_F(StateTest, DefaultReaderSearchesThePathsInOrder) {
    TempDir first, second;
    // At first only the second directory has Main.lua, so the first DoFile must pass over the
    // earlier path before it finds the file.
    second.Write("Main.lua", "return 'second'");
    second.Write("ui/main/Lobby.lua", "return {name = 'lobby'}");
    first.Write("Only.lua", "return 'first'");
    lua.AddSearchPath(first.path.string());
    lua.AddSearchPath(second.path.string());

    EXPECT_EQ(lua.DoFile("Main.lua").at(0).AsString(), "second");
    EXPECT_EQ(lua.DoFile("Only").at(0).AsString(), "first");
    first.Write("Main.lua", "return 'first'");
    EXPECT_EQ(lua.DoFile("Main").at(0).AsString(), "first");  // first existing file wins
    // The dots of a module name become directory separators, so this loads ui/main/Lobby.lua from
    // the second directory.
    EXPECT_EQ(Run("return require('ui.main.Lobby').name").at(0).AsString(), "lobby");
    // Scripts' own dofile reads through the reader as well.
    EXPECT_EQ(Run("return dofile('Only.lua')").at(0).AsString(), "first");
}

TEST_F(StateTest, MissingFileNamesThePlacesSearched) {
    lua.AddSearchPath("/nonexistent/a");
    lua.AddSearchPath("/nonexistent/b");
    try {
        lua.DoFile("Missing.lua");
        FAIL() << "no error";
    } catch (const luart::ScriptError& e) {
        // Compared as a whole, so the order of the search paths counts. The name's own suffix is
        // not doubled: the pattern gives Missing.lua, not Missing.lua.lua.
        EXPECT_EQ(
            e.Message(),
            "cannot open Missing.lua: No such file or directory"
            "\n\tno file '/nonexistent/a/Missing.lua'\n\tno file '/nonexistent/b/Missing.lua'");
    }
    EXPECT_THAT(ScriptErrorOf("dofile('Nope')"),
                HasSubstr("cannot open Nope: No such file or directory"));
    EXPECT_THAT(ScriptErrorOf("require('no.such.module')"),
                HasSubstr("no file '/nonexistent/a/no/such/module.lua'"));
}

TEST_F(StateTest, RequireAndDoFileGoThroughACustomReader) {
    auto reader = std::make_shared<MemoryReader>();
    reader->files["Main"] = "local m = require 'game.logic' return m.answer()";
    reader->files["game/logic"] = "local M = {} function M.answer() return 42 end return M";
    lua.SetFileReader(reader);

    EXPECT_EQ(lua.DoFile("Main.lua").at(0).AsNumber(), 42);
    // DoFile hands the name on unchanged, while require turns 'game.logic' into "game/logic" and
    // adds no suffix.
    EXPECT_EQ(reader->asked, (std::vector<std::string>{"Main.lua", "game/logic"}));
    // Cached by require: the reader is not asked again.
    EXPECT_EQ(Run("return require('game.logic').answer()").at(0).AsNumber(), 42);
    EXPECT_EQ(reader->asked.size(), 2u);
    EXPECT_THAT(ScriptErrorOf("require 'absent'"), HasSubstr("no asset 'absent'"));
}

TEST_F(StateTest, CompileErrorsNameFileAndLine) {
    auto reader = std::make_shared<MemoryReader>();
    reader->files["Broken"] = "local a = 1\nlocal b = = 2\n";
    reader->files["UsesBroken"] = "return require 'Broken'";
    lua.SetFileReader(reader);
    try {
        lua.DoFile("Broken.lua");
        FAIL() << "no error";
    } catch (const luart::ScriptError& e) {
        EXPECT_THAT(e.Message(), StartsWith("Broken.lua:2:"));
    }
    try {
        lua.DoFile("UsesBroken");
        FAIL() << "no error";
    } catch (const luart::ScriptError& e) {
        // The error now passes through require, so other text may come before the position; it
        // must still name the broken file and not the one requiring it.
        EXPECT_THAT(e.Message(), HasSubstr("Broken.lua:2:"));
    }
    EXPECT_THROW(lua.DoString("x = = 1"), luart::ScriptError);
}

TEST_F(StateTest, RuntimeErrorInAFileCarriesATraceback) {
    auto reader = std::make_shared<MemoryReader>();
    reader->files["Fails"] =
        "local function inner() error('boom') end\nlocal function outer() inner() end\nouter()";
    lua.SetFileReader(reader);
    try {
        lua.DoFile("Fails");
        FAIL() << "no error";
    } catch (const luart::ScriptError& e) {
        EXPECT_EQ(e.Message(), "Fails.lua:1: boom");
        EXPECT_THAT(e.Traceback(), StartsWith("stack traceback:"));
        EXPECT_THAT(e.Traceback(), HasSubstr("Fails.lua:2"));
        EXPECT_EQ(e.Describe(), e.Message() + "\n" + e.Traceback());
    }
}

}  // namespace

// NetworkManager as scripts see it, in the real host (tessera run) against tessera-devserver:
// the demo's version -> lobby -> game run, and a script that walks the manager's edge cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>

#include "NetTestSupport.h"
#include "tests/support/Process.h"
#include "tests/support/TestFolder.h"
#include "tools/pack/Pack.h"

namespace fs = std::filesystem;
using testing_support::Quote;
using testing_support::RunCommand;

namespace {

// The program under test comes from the build tree and the demo from the source tree; both roots
// are macros set by the build.
const std::string kTessera = std::string(TESSERA_BINARY_DIR) + "/app/tessera";
const std::string kDemo = std::string(TESSERA_SOURCE_DIR) + "/demo";

// Gives each test a fresh folder, so settings or data written by one run cannot reach the next.
// The `data` subfolder is handed to the host with --data, and `http` serves as the development
// server's web root in the demo test.
class ManagerHost : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::FreshTestFolder("tessera_net");
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "http");
    }
    void TearDown() override { testing_support::RemoveTestFolder(dir); }
    std::string Data() const { return (dir / "data").string(); }
    void WriteDataSettings(int versionPort) {
        std::ofstream(dir / "data/settings.json")
            << R"({"network": {"version_host": "127.0.0.1", "version_port": )" << versionPort
            << "}}";
    }
    fs::path dir;
};

// Reports a missing text without ending the test and then returns npos, the largest size_t. In the
// demo's order check every later step that is found then fails too, so the first "missing" message
// is the one to read.
size_t Find(const std::string& text, const std::string& what) {
    size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << "missing: " << what << "\n" << text;
    return at;
}

TEST_F(ManagerHost, DemoRunsVersionLobbyGameAgainstTheDevServer) {
    // The server works from the demo folder's own settings and script, the same folder that is
    // packed for the host below, so the two sides agree on the demo's configuration.
    nettest::DevServer server({"--settings", kDemo + "/settings.json", "--script",
                               kDemo + "/devserver.json", "--http-root", (dir / "http").string()});
    std::string zip = (dir / "demo.zip").string();
    tessera_pack::PackPackage(kDemo, zip);
    // The port differs from run to run, so it goes into the data folder and the packed demo stays
    // unchanged.
    WriteDataSettings(server.version);
    auto r = RunCommand(Quote(kTessera) + " run " + Quote(zip) + " --data " + Quote(Data()) +
                        " --seconds 30");
    // Stops here on a failed run and prints the host's error output; the searches below would only
    // bury the cause under missing lines.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& out = r.out;
    // Every step, in order.
    const char* steps[] = {
        "UpdateApp: connected; asking for the version",
        "UpdateApp: version 1.0.0 lobby 127.0.0.1",
        "UpdateApp: version connection closed",
        "Main.lua: the demo starts",
        "Main.lua: lobby connected; logging in as",
        "Main.lua: logged in; game server 127.0.0.1",
        "Main.lua: game connected; sending messages",
        "Main.lua: echo 3 {\"hello\":3}",
        "Main.lua: bulk body 2 16000 bytes",
        "Main.lua: game and lobby connections closed: all messages exchanged",
        "Main.lua: the demo ends",
    };
    // Each search starts at the beginning and yields the first occurrence, so the offsets must not
    // decrease from one step to the next. A step text that also appeared earlier in the output
    // would break the check, which is why the texts are specific.
    size_t last = 0;
    for (const char* step : steps) {
        size_t at = Find(out, step);
        EXPECT_GE(at, last) << step;
        last = at;
    }
    // The manager's own log lines arrive on the error stream, while the script's prints checked
    // above arrive on standard output.
    EXPECT_NE(r.err.find("[Log] connect version server success"), std::string::npos);
    EXPECT_NE(r.err.find("[Log] SendMsgToVersion:1001"), std::string::npos);
    EXPECT_NE(r.err.find("[Log] new version info received"), std::string::npos);
    // No error, except the voice chat's trace of its successful steps, which that manager
    // writes at error level by design.
    const char* voiceTrace[] = {"GME start: ",       "初始化成功0",         "停止录制",
                                "录制成功保存至路径", "要被上传的文件",     "上传成功上传至路径"};
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        // Keeps the lines that begin with the error prefix. That also guarantees at least 8
        // characters, so the compare below cannot start past the end of the line.
        if (line.rfind("[Error] ", 0) != 0) continue;
        bool trace = false;
        // The prefix "[Error] " is 8 characters long, so the compare starts at the message itself:
        // for "[Error] GME start: x" it matches the 11 bytes of "GME start: ". strlen counts
        // bytes, which suits the UTF-8 texts, and whatever follows the known beginning is ignored.
        for (const char* t : voiceTrace) trace = trace || line.compare(8, strlen(t), t) == 0;
        EXPECT_TRUE(trace) << line << "\n" << r.err;
    }
}

// The edge cases of the script surface, in one script that reports "CHECK name value" lines.
const char* kManagerScript = R"LUA(
local cjson = require("cjson")
local net = Tessera.NetworkManager.Instance
local P = PORTS
local function check(name, value) print("CHECK " .. name .. " " .. tostring(value)) end
local function pcheck(name, f)
    local ok, err = pcall(f)
    check(name, ok and "ok" or ("error:" .. tostring(err)))
end
local steps = {}
local function run(i) if steps[i] then steps[i](function() run(i + 1) end) end end

function CreateObject() return {} end

-- 1: name resolution
steps[1] = function(next)
    check("numeric4", Tessera.NetworkManager.Hostname2ip("127.0.0.1"))
    check("numeric6", Tessera.NetworkManager.Hostname2ip("::1"))
    pcheck("unresolvable", function() Tessera.NetworkManager.Hostname2ip("no-such-host.invalid") end)
    local ip = Tessera.NetworkManager.Hostname2ip("localhost")
    check("localhost", ip == "127.0.0.1" or ip == "::1")
    check("send_without_session", net:SendMsgToLobby(1, "x"))
    next()
end
-- 2: a version server that refuses: the connect handler gets false, once
steps[2] = function(next)
    local calls = 0
    net:ConnectVersion("127.0.0.1", P.closed, function(ok)
        calls = calls + 1
        check("version_refused", ok)
        coroutine.start(function() coroutine.wait(1.5) check("version_refused_calls", calls) next() end)
    end, function() end)
end
-- 3: the version server; DisconnectVersion inside the data handler
steps[3] = function(next)
    net:ConnectVersion("127.0.0.1", P.version, function(ok)
        check("version_connected", ok)
        net:SendMsgToVersion(1001, "{}")
    end, function(msgType, body)
        check("version_type", msgType)
        P.lobby = tonumber(cjson.decode(body).lobby_port)
        net:DisconnectVersion()
        check("version_send_after_request", net:SendMsgToVersion(1001, "{}"))
        coroutine.start(function()
            coroutine.step()
            check("version_send_after_drop", net:SendMsgToVersion(1001, "{}"))
            -- The request is withdrawn once done: a new version connection lives on.
            net:ConnectVersion("127.0.0.1", P.version, function(ok)
                coroutine.start(function()
                    coroutine.wait(0.3)
                    check("version_again", net:SendMsgToVersion(1001, "{}"))
                    net:DisconnectVersion()
                    next()
                end)
            end, function() end)
        end)
    end)
end
-- 4: lobby login; reopening replaces the old connection without an event from it
steps[4] = function(next)
    local oldEvents = 0
    net:ConnectLobby("127.0.0.1", P.lobby, function() oldEvents = oldEvents + 1 end,
                     function() oldEvents = oldEvents + 1 end, function() oldEvents = oldEvents + 1 end)
    local id = Tessera.GuestCrypto.GetAccountId("device")
    net:ConnectLobby("localhost", P.lobby, function()
        net:SendMsgToLobby(2001, cjson.encode({account_id = id,
                                               token = Tessera.GuestCrypto.GetAccountToken(id)}))
    end, function(msgType, body)
        if P.game then
            check("lobby_kept", msgType)
            next()
            return
        end
        check("login_reply", msgType)
        check("old_lobby_events", oldEvents)
        P.game = tonumber(cjson.decode(body).game_port)
        -- A host that does not resolve is an error, and the open lobby connection stays.
        pcheck("lobby_unresolvable", function()
            net:ConnectLobby("no-such-host.invalid", P.lobby, function() end, function() end)
        end)
        net:SendMsgToLobby(2001, cjson.encode({account_id = id,
                                               token = Tessera.GuestCrypto.GetAccountToken(id)}))
    end)
end
-- 5: game messages: zero bytes kept, bad sends are script errors, the body string unchanged
steps[5] = function(next)
    net:ConnectGame("127.0.0.1", P.game, function()
        local body = "a\0b" .. string.rep("z", 13)
        net:SendMsgToGame(3001, body)
        check("body_unchanged", body == "a\0b" .. string.rep("z", 13))
        pcheck("type_too_big", function() net:SendMsgToGame(70000, "x") end)
        pcheck("body_too_long", function() net:SendMsgToGame(5, string.rep("x", 60001)) end)
        pcheck("body_missing", function() net:SendMsgToGame(5, nil) end)
    end, function(msgType, body)
        if msgType ~= 3001 then return end  -- pushes come too
        check("echo_length", #body)
        check("echo_zero", body:byte(2))
        check("echo_same", body == "a\0b" .. string.rep("z", 13))
        net:CloseGame()
        net:CloseLobby()
        check("send_after_close", net:SendMsgToGame(3001, "x"))
        next()
    end)
end
-- 6: a game server that refuses: the fifth argument is called once
steps[6] = function(next)
    local calls = 0
    net:ConnectGame("127.0.0.1", P.closed, function() check("refused_connected", true) end,
                    function() end, function()
        calls = calls + 1
        coroutine.start(function() coroutine.wait(1.5) check("game_lost_calls", calls) next() end)
    end)
end
steps[7] = function()
    check("done", true)
    Engine.Application.Quit()
end

function Main() run(1) end
)LUA";

// The script is a chain: each step gets `next` and calls it, often from a network callback, so an
// answer that never comes leaves the later CHECK lines, "done" among them, unprinted. The steps
// also share state through P: step 3 stores the lobby port from the version reply, and step 4 the
// game port from the login reply. Moving a step therefore means checking what it reads from P.
TEST_F(ManagerHost, ScriptSurfaceEdgeCases) {
    // Builds the smallest project the test needs and runs it as a plain folder, where the demo
    // test runs a packed zip: one scene with a single GameEntry object, plus Lua/Main.lua.
    fs::path game = dir / "game";
    fs::create_directories(game / "Lua");
    fs::create_directories(game / "Scenes");
    std::ofstream(game / "project.json")
        << R"({"identifier":"t.net","scenes":["Scenes/Boot.json"]})";
    std::ofstream(game / "Scenes/Boot.json")
        << R"({"name":"Boot","objects":[{"name":"Root","components":[{"type":"GameEntry"}]}]})";
    // After the first callback from a refused connection the script waits 1.5, longer than this
    // limit of 1, before it reports its count, so a second callback in that time would show as 2.
    // The token suffix must be the same on both sides, so the server below is given this very
    // file.
    std::ofstream(game / "settings.json")
        << R"({"network": {"guest_token_suffix": "-abcde", "connect_time_limit": 1}})";
    nettest::DevServer server(
        {"--script", kDemo + "/devserver.json", "--settings", (game / "settings.json").string()});
    // The ports line has to come first because the script reads PORTS while it loads. It names
    // just the version server and a closed port; the script learns the others from replies. P.game
    // starts out nil, and step 4 relies on that to tell the first login reply from the second.
    std::ofstream(game / "Lua/Main.lua") << "PORTS = {version = " << server.version
                                         << ", closed = " << nettest::ClosedPort() << "}\n"
                                         << kManagerScript;
    auto r = RunCommand(Quote(kTessera) + " run " + Quote(game.string()) +
                        " --platform editor --data " + Quote(Data()) + " --seconds 30");
    ASSERT_EQ(r.status, 0) << r.err;
    // DisconnectVersion inside a handler is a request: a send right after it still returns true,
    // and one a coroutine step later returns false. "lobby_kept" is the reply to a second login,
    // sent after a reconnect to an unresolvable host had failed, so it shows that the open
    // connection survived. The echoed body has 3 + 13 = 16 bytes, and Lua counts from 1, so
    // byte(2) is the embedded zero.
    const std::pair<const char*, const char*> expected[] = {
        {"numeric4", "127.0.0.1"},
        {"numeric6", "::1"},
        {"localhost", "true"},
        {"send_without_session", "false"},
        {"version_refused", "false"},
        {"version_refused_calls", "1"},
        {"version_connected", "true"},
        {"version_type", "1002"},
        {"version_send_after_request", "true"},
        {"version_send_after_drop", "false"},
        {"version_again", "true"},
        {"lobby_kept", "2002"},
        {"login_reply", "2002"},
        {"old_lobby_events", "0"},
        {"body_unchanged", "true"},
        {"echo_length", "16"},
        {"echo_zero", "0"},
        {"echo_same", "true"},
        {"send_after_close", "false"},
        {"game_lost_calls", "1"},
        {"done", "true"},
    };
    for (const auto& [name, value] : expected) {
        // The space after the name and the newline after the value make the match exact:
        // "version_refused" cannot match "version_refused_calls", and a count of 1 cannot match
        // 10. The order of the lines is not checked here; the chain of steps already fixes it.
        std::string line = std::string("CHECK ") + name + " " + value + "\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out << r.err;
    }
    // Errors reach the script as errors, with the manager's message where it has one.
    EXPECT_NE(r.out.find("CHECK unresolvable error:"), std::string::npos) << r.out;
    // The script's pcheck prints "ok" or "error:" followed by the caught message. The search stops
    // at the colon because the rest of the text may vary.
    EXPECT_NE(r.out.find("CHECK lobby_unresolvable error:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("IP Address Error"), std::string::npos) << r.out;
    // Type 70000 does not fit the 16-bit type field, whose largest value is 65535. The body of
    // 60001 bytes is one byte longer than the 60000 that the session's batch test queues
    // successfully, and the last case passes nil as the body.
    for (const char* name : {"type_too_big", "body_too_long", "body_missing"})
        EXPECT_NE(r.out.find(std::string("CHECK ") + name + " error:"), std::string::npos)
            << name << "\n"
            << r.out;
    // A refused game connection reports through the fifth argument alone, so the connect handler
    // must not have run. This differs from ConnectVersion, whose connect handler is called with
    // false.
    EXPECT_EQ(r.out.find("refused_connected"), std::string::npos);
}

}  // namespace

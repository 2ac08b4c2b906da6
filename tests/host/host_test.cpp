// The tessera host end to end: real processes, real files, real packages.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <archive.h>
#include <archive_entry.h>

#include "tests/support/Process.h"
#include "tools/pack/Pack.h"

namespace fs = std::filesystem;
using testing_support::Quote;
using testing_support::RunCommand;
using testing_support::Slurp;

namespace {

const std::string kTessera = std::string(TESSERA_BINARY_DIR) + "/app/tessera";
const std::string kDemo = std::string(TESSERA_SOURCE_DIR) + "/demo";

class Host : public ::testing::Test {
protected:
    // The process id and the test name together keep tests that run at the same time in separate
    // folders. A folder left by an earlier process with the same id is removed first, so no old
    // data or log files are counted.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tessera_host_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Data() const { return (dir / "data").string(); }
    // `extra` goes into the shell command unquoted, so it can hold several options. The data
    // folder lies inside `dir`, and TearDown removes whatever the host wrote there.
    testing_support::ProcessResult Run(const std::string& game, const std::string& extra) {
        return RunCommand(Quote(kTessera) + " run " + Quote(game) + " --data " + Quote(Data()) +
                          " " + extra);
    }
    // A one-scene game whose Main.lua is `main`.
    std::string MakeGame(const std::string& main) {
        // Each stream is a temporary that closes at the end of its statement, so all three files
        // are complete on disk before a host process reads them. A second call in the same test
        // overwrites the first game.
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

// A missing log folder gives an empty list instead of an exception from the iterator, so the
// caller's check on the number of files reports the failure.
std::vector<std::string> LogFiles(const std::string& data) {
    std::vector<std::string> out;
    if (!fs::is_directory(data + "/log")) return out;
    for (auto& e : fs::directory_iterator(data + "/log")) out.push_back(e.path().string());
    return out;
}

// The three boot lines appear in this order.
void ExpectBootOrder(const std::string& text) {
    // The presence checks come before the comparisons because npos is the largest size_t: without
    // them a missing "StartGame success" would still satisfy s < g. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    auto a = text.find("GameEntry Awake"), s = text.find("GameEntry Start"),
         g = text.find("StartGame success");
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(s, std::string::npos) << text;
    ASSERT_NE(g, std::string::npos) << text;
    EXPECT_LT(a, s);
    EXPECT_LT(s, g);
}

TEST_F(Host, DevelopmentBootLogsToStderrAndTheLogFile) {
    auto r = Run(kDemo, "--platform editor --frames 10 --fixed-dt");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectBootOrder(r.err);
    // The line break in the searched text shows that nothing follows the message on its line.
    EXPECT_NE(r.err.find("[Log] GameEntry Awake\n"), std::string::npos)
        << "one line per entry with its level";
    EXPECT_NE(r.out.find("Main.lua: the demo starts"), std::string::npos) << r.out;
    auto files = LogFiles(Data());
    ASSERT_EQ(files.size(), 1u);
    // Month and day may have one digit or two, while the last group has exactly six. The end
    // anchor rejects a name with anything after ".log".
    EXPECT_TRUE(
        std::regex_search(files[0], std::regex(R"(/log/corvel_\d{4}-\d{1,2}-\d{1,2}_\d{6}\.log$)")))
        << files[0];
    ExpectBootOrder(Slurp(files[0]));
}

TEST_F(Host, ReleasePackageRunsTheUpdateModuleThenMain) {
    std::string zip = (dir / "demo.zip").string();
    tessera_pack::PackPackage(kDemo, zip);
    auto r = Run(zip, "--frames 10 --fixed-dt");
    ASSERT_EQ(r.status, 0) << r.err;
    // Lua's print puts a tab between its arguments, hence the \t in the searched text.
    auto update = r.out.find("UpdateApp.Run\ttrue"), main = r.out.find("Main.lua: the demo starts");
    ASSERT_NE(update, std::string::npos) << r.out << r.err;
    ASSERT_NE(main, std::string::npos) << r.out << r.err;
    EXPECT_LT(update, main);
    // The package is unpacked beside the data folder, under the data path with ".app" appended,
    // and not inside it.
    EXPECT_TRUE(fs::exists(Data() + ".app/assets/lua/lua_update.unity3d"));
    // The guest credentials come from the package's crypto settings, on the Android device.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("guest account\t[0-9a-f]+@ANDROID\n")))
        << r.out;

    // Debug mode on the device reads the scripts from the built-in resources instead.
    auto d = Run(zip, "--frames 10 --fixed-dt --debug-mode");
    // This run uses the same data folder as the first, so it starts from the package that is
    // already installed there.
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find("Main.lua: the demo starts"), std::string::npos) << d.out << d.err;
    EXPECT_EQ(d.out.find("UpdateApp.Run"), std::string::npos)
        << "debug mode skips the update scene";
}

// Two runs share one data folder. SIGKILL cannot be caught, so the first host gets no chance to
// save on exit, and the second can print "before: written" only if SetString had already stored
// the value outside the process.
TEST_F(Host, StoredSettingSurvivesKillNine) {
    std::string game = MakeGame(R"(
function Main()
    local old = Engine.PlayerPrefs.GetString("survivor", "none")
    print("before: " .. old)
    if old == "none" then
        Engine.PlayerPrefs.SetString("survivor", "written")
        print("WRITTEN")
        io.stdout:flush()
    end
end)");
    // First run: set the value, then the host is killed while it keeps running.
    fs::path out = dir / "first.out";
    // The shell starts the host in the background and prints its process id, which is all that
    // comes through the pipe. The host's own output goes to a file, so pclose waits for the shell
    // and not for the host. There is no --frames or --seconds here because the host must still be
    // running when it is killed.
    std::string cmd = Quote(kTessera) + " run " + Quote(game) + " --data " + Quote(Data()) + " >" +
                      Quote(out.string()) + " 2>/dev/null & echo $!";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int pid = 0;
    ASSERT_EQ(fscanf(p, "%d", &pid), 1);
    pclose(p);
    bool written = false;
    // Waits at most 300 * 50 ms = 15 s for the script to report the write.
    for (int i = 0; i < 300 && !written; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The script prints WRITTEN after SetString has returned, and flushes because output to a
        // file is buffered and would otherwise not show up while the host runs.
        written = Slurp(out).find("WRITTEN") != std::string::npos;
    }
    ::kill(pid, SIGKILL);
    // Checked after the kill, so that a failed wait does not leave the host running behind the
    // test.
    ASSERT_TRUE(written) << Slurp(out);
    // Signal 0 delivers nothing and only tells whether the process still exists. Waiting up to 100
    // * 20 ms = 2 s keeps the second run from opening the data folder while the first still holds
    // it.
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    auto r = Run(game, "--frames 5 --fixed-dt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("before: written"), std::string::npos) << r.out;
}

// Each case must end with status 2 and its reason on stderr. The reason is searched as a part of
// the text, so the host may add a prefix or the path around it.
TEST_F(Host, UnusableGameFolderOrOptionsGiveAOneLineReason) {
    fs::create_directories(dir / "empty");
    std::ofstream(dir / "notzip.zip") << "this is not a zip";
    std::ofstream(dir / "file") << "x";
    struct Case {
        std::string args;
        std::string reason;
    } cases[] = {
        {"run " + Quote((dir / "missing").string()), "no such game folder or package"},
        {"run " + Quote((dir / "empty").string()), "missing project.json"},
        {"run " + Quote((dir / "notzip.zip").string()) + " --data " + Quote(Data()),
         "not an installation package"},
        {"run " + Quote(kDemo) + " --data " + Quote((dir / "file").string()),
         "the data folder is a file"},
        {"run " + Quote(kDemo) + " --frames x", "--frames needs a whole number"},
        {"run " + Quote(kDemo) + " --platform ios",
         "--platform must be android, editor or desktop"},
        {"run " + Quote(kDemo) + " --resolution 12", "--resolution needs WxH"},
        {"run " + Quote(kDemo) + " --frames 1 --seconds 1", "exclude each other"},
        {"run " + Quote(kDemo) + " --bogus", "unknown option '--bogus'"},
        {"", "usage: tessera run GAME"},
    };
    for (const Case& c : cases) {
        auto r = RunCommand(Quote(kTessera) + " " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << " -> " << r.err;
        // Counting line breaks checks two things at once: a message without a final line break
        // gives 0, and a second line gives 2.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    }
}

// A zip whose entry would land outside the install folder.
void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    // Entry names go to libarchive as they are given, so a test can write a name such as
    // "../escaped.txt" that an ordinary packing tool might change.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, path.c_str());
    for (auto& [name, body] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        // The size must be set before the header is written, because it is part of the header and
        // bounds the data that follows.
        archive_entry_set_size(e, static_cast<la_int64_t>(body.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, body.data(), body.size());
        archive_entry_free(e);
    }
    // Closing writes the central directory at the end of the zip, which a reader needs to find the
    // entries.
    archive_write_close(a);
    archive_write_free(a);
}

TEST_F(Host, PackageEntriesOutsideTheInstallFolderAreRefused) {
    std::string zip = (dir / "evil.zip").string();
    // The manifest entry is well formed, so the refusal has to come from the second entry.
    // Resolved from the install folder `data.app`, "../escaped.txt" is `dir`/escaped.txt, the path
    // checked at the end.
    WriteZip(zip, {{"app.json", R"({"scenes":["scenes/a.json"]})"}, {"../escaped.txt", "x"}});
    auto r = Run(zip, "--frames 1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("entry outside the archive: ../escaped.txt"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Script errors that reach the boot: each is one error entry (no second copy as an exception,
// no copy per nesting level), and the client runs its frames to the end.
TEST_F(Host, ScriptErrorsReachingTheBootAreLoggedOnceAndTheClientGoesOn) {
    // `main` is the whole text of Main.lua, so a case can fail while the file loads, as with the
    // syntax error, or later when Main is called. `error` is a part of the message that must
    // appear exactly once.
    struct Case {
        const char* main;
        const char* error;
    } cases[] = {
        {"function Main() error('main failed') end", "main failed"},
        {"local x = = 1", "Main.lua:1:"},
        // Main.lua starting the game again while it loads, and Main doing so.
        {"Tessera.GameEntry.Instance:StartGame()\nfunction Main() print('main ran') end",
         "StartGame is already running"},
        {"function Main() Tessera.GameEntry.Instance:StartGame() end",
         "StartGame is already running"},
        // A time scale that would make game time NaN: --seconds still ends.
        {"function Main() Engine.Time.timeScale = 0/0 end",
         "timeScale must be a finite number >= 0, got nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main);
        // Emptying the folder gives every case a fresh data folder, so the single log file found
        // below belongs to this case.
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto r = Run(MakeGame(c.main), "--seconds 1 --fixed-dt");
        EXPECT_EQ(r.status, 0) << r.err;
        // One [Error] tag and one copy of the message are both required: the first rules out a
        // second entry, the second rules out a message repeated inside the one entry.
        EXPECT_EQ(Occurrences(r.err, "[Error]"), 1u) << r.err;
        EXPECT_EQ(Occurrences(r.err, "[Exception]"), 0u) << r.err;
        EXPECT_EQ(Occurrences(r.err, c.error), 1u) << r.err;
        // Just the case that calls StartGame while Main.lua loads can print this. Its Main is
        // defined after the failing call, so it must neither be defined nor run.
        EXPECT_EQ(r.out.find("main ran"), std::string::npos) << "the failed step ends there";
        auto files = LogFiles(Data());
        ASSERT_EQ(files.size(), 1u);
        std::string text = Slurp(files[0]);
        EXPECT_EQ(Occurrences(text, c.error), 1u);
        EXPECT_LT(text.size(), 64u * 1024) << "one error, not one per level";
    }
}

// Help that was asked for goes to stdout with status 0, while a call without arguments gives the
// usage line on stderr with status 2. The platform names are searched too, so the text must list
// the accepted values.
TEST_F(Host, HelpDocumentsEveryOption) {
    auto r = RunCommand(Quote(kTessera) + " --help");
    EXPECT_EQ(r.status, 0);
    for (const char* opt :
         {"--platform", "--data", "--frames", "--seconds", "--fixed-dt", "--resolution",
          "--debug-mode", "--app-version", "android", "editor", "desktop"})
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
}

TEST_F(Host, UnwritableDataFolderIsLoggedAndTheClientStillRuns) {
    // sysfs refuses new files even to root.
    auto r = RunCommand(Quote(kTessera) + " run " + Quote(kDemo) +
                        " --data /sys/kernel --frames 5 --fixed-dt");
    // Status 0 means that failing to write below the data folder does not count as a failed run.
    // The boot order is read from stderr, which does not depend on that folder.
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectBootOrder(r.err);
    EXPECT_NE(r.out.find("Main.lua: the demo starts"), std::string::npos) << r.err;
}

}  // namespace

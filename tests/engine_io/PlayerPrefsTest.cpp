/*
 * Checks the static PlayerPrefs store against a real file in a temporary folder. Most tests open
 * the store, set values, close it and open the same path again, so that what they read comes from
 * disk and not from memory. Others use the store before Open or give it a file it cannot use,
 * where calls must log and fall back instead of failing. The store is shared by the whole process,
 * so each test has to leave it closed for the next.
 */
#include "engine/io/PlayerPrefs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "tests/engine_io/TestSupport.h"

using engine::PlayerPrefs;
using namespace engine_io_test;

namespace {

class PlayerPrefsTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the store lets go of its file before
    // TempDir deletes the folder.
    void TearDown() override { PlayerPrefs::Close(); }
    std::string File() const { return dir / "prefs.sqlite"; }
    TempDir dir;
};

TEST_F(PlayerPrefsTest, ValuesSurviveCloseAndReopen) {
    struct Case {
        std::string key, text;
    };
    // Contents that break naive storage: an empty text must come back as empty and not as the
    // default, quotes and SQL in a key must stay plain data, and UTF-8 bytes must return
    // unchanged.
    const std::vector<Case> strings = {
        {"NewBGURL", "http://127.0.0.1/bg.png"},
        {"empty", ""},
        {"utf8 \xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x8E\xB0 jackpot"},
        {"quote'\"; DROP TABLE prefs;--", "it's \"quoted\""},
        {"long", std::string(100000, 'x')},
    };
    ASSERT_TRUE(PlayerPrefs::Open(File()));
    EXPECT_TRUE(PlayerPrefs::IsPersistent());
    for (auto& c : strings) PlayerPrefs::SetString(c.key, c.text);
    PlayerPrefs::SetInt("GameVolume", -7);
    PlayerPrefs::SetInt("max", std::numeric_limits<int>::max());
    PlayerPrefs::SetFloat("ratio", 0.135f);
    PlayerPrefs::SetString("overwritten", "first");
    PlayerPrefs::SetInt("overwritten", 2);  // a new type replaces the old value
    PlayerPrefs::Close();

    ASSERT_TRUE(PlayerPrefs::Open(File()));
    for (auto& c : strings) EXPECT_EQ(PlayerPrefs::GetString(c.key, "missing"), c.text) << c.key;
    EXPECT_EQ(PlayerPrefs::GetInt("GameVolume"), -7);
    EXPECT_EQ(PlayerPrefs::GetInt("max"), std::numeric_limits<int>::max());
    EXPECT_EQ(PlayerPrefs::GetFloat("ratio"), 0.135f);
    EXPECT_EQ(PlayerPrefs::GetInt("overwritten"), 2);
    EXPECT_EQ(PlayerPrefs::GetString("overwritten", "def"), "def");
}

TEST_F(PlayerPrefsTest, TypesKeysAndDeletion) {
    ASSERT_TRUE(PlayerPrefs::Open(File()));
    PlayerPrefs::SetInt("n", 5);
    PlayerPrefs::SetString("s", "12");
    // A value is read back only as the type it was stored with.
    EXPECT_EQ(PlayerPrefs::GetString("n", "d"), "d");
    EXPECT_EQ(PlayerPrefs::GetFloat("n", 1.5f), 1.5f);
    // The text 12 would parse as a number, yet the stored type decides and the default 3 comes
    // back.
    EXPECT_EQ(PlayerPrefs::GetInt("s", 3), 3);
    EXPECT_EQ(PlayerPrefs::GetInt("absent", 42), 42);
    EXPECT_TRUE(PlayerPrefs::HasKey("n"));
    EXPECT_FALSE(PlayerPrefs::HasKey("absent"));

    PlayerPrefs::DeleteKey("n");
    EXPECT_FALSE(PlayerPrefs::HasKey("n"));
    PlayerPrefs::Save();
    PlayerPrefs::Close();
    ASSERT_TRUE(PlayerPrefs::Open(File()));
    EXPECT_FALSE(PlayerPrefs::HasKey("n"));
    EXPECT_EQ(PlayerPrefs::GetString("s"), "12");

    PlayerPrefs::DeleteAll();
    PlayerPrefs::Close();
    ASSERT_TRUE(PlayerPrefs::Open(File()));
    EXPECT_FALSE(PlayerPrefs::HasKey("s"));
}

// A value whose Set returned must be on disk: the child is killed with SIGKILL right after, with
// no chance to flush or close anything.
TEST_F(PlayerPrefsTest, SetValueSurvivesKillNine) {
    ASSERT_TRUE(PlayerPrefs::Open(File()));
    PlayerPrefs::SetString("before", "old");
    // Closed before the fork, so the child opens a store of its own instead of inheriting an open
    // one.
    PlayerPrefs::Close();

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child makes no assertions: a failure there would be recorded in its own copy of the
        // test state and lost. The parent judges by what it finds on disk.
        PlayerPrefs::Open(File());
        PlayerPrefs::SetString("ApkInstallTime", "1700000000");
        PlayerPrefs::SetInt("coins", 123456);
        PlayerPrefs::SetString("before", "new");
        raise(SIGKILL);
        _exit(0);  // not reached
    }
    int status = 0;
    // Waiting first means the child is gone before the parent opens the file; the status then
    // proves that it died by SIGKILL and did not reach _exit.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    ASSERT_TRUE(PlayerPrefs::Open(File()));
    EXPECT_EQ(PlayerPrefs::GetString("ApkInstallTime"), "1700000000");
    EXPECT_EQ(PlayerPrefs::GetInt("coins"), 123456);
    EXPECT_EQ(PlayerPrefs::GetString("before"), "new");
}

TEST_F(PlayerPrefsTest, UseBeforeOpenLogsAndAnswersDefaults) {
    LogCatcher log;
    PlayerPrefs::SetString("k", "v");
    EXPECT_EQ(PlayerPrefs::GetString("k", "def"), "def");
    EXPECT_EQ(PlayerPrefs::GetInt("k", 9), 9);
    EXPECT_FALSE(PlayerPrefs::HasKey("k"));
    PlayerPrefs::DeleteAll();
    // At least one error for each of the five calls above.
    EXPECT_GE(log.Errors("before PlayerPrefs.Open"), 5);
    EXPECT_FALSE(PlayerPrefs::IsOpen());

    // The ignored Set did not reach any file either.
    ASSERT_TRUE(PlayerPrefs::Open(File()));
    EXPECT_FALSE(PlayerPrefs::HasKey("k"));
}

TEST_F(PlayerPrefsTest, UnwritableLocationKeepsValuesInMemory) {
    LogCatcher log;
    // A regular file where the folder should be: no user, root included, can create it.
    WriteFile(dir / "blocker", "x");
    EXPECT_FALSE(PlayerPrefs::Open(dir / "blocker/prefs.sqlite"));
    EXPECT_GE(log.Errors("in memory only"), 1);
    // False from Open means that nothing will be kept on disk, not that the store is closed: it
    // goes on working until Close.
    EXPECT_TRUE(PlayerPrefs::IsOpen());
    EXPECT_FALSE(PlayerPrefs::IsPersistent());
    PlayerPrefs::SetString("game_language", "EN");
    PlayerPrefs::SetFloat("GameVolume", 0.5f);
    EXPECT_EQ(PlayerPrefs::GetString("game_language"), "EN");
    EXPECT_EQ(PlayerPrefs::GetFloat("GameVolume"), 0.5f);
    PlayerPrefs::Close();
    EXPECT_FALSE(PlayerPrefs::IsOpen());
}

TEST_F(PlayerPrefsTest, CorruptFileIsReportedNotFatal) {
    LogCatcher log;
    WriteFile(File(), std::string(4096, '\x5a'));
    EXPECT_FALSE(PlayerPrefs::Open(File()));
    EXPECT_GE(log.Errors("PlayerPrefs"), 1);
    PlayerPrefs::SetInt("k", 1);
    EXPECT_EQ(PlayerPrefs::GetInt("k"), 1);
}

}  // namespace

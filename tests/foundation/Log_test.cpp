/*
 * Tests the framework's logging, where Log connects the engine's logger with a console sink and a
 * file sink, and LogFileManager keeps the rotating files. A framework call goes through the
 * console sink to the engine logger, comes back through the handler that Log installs, and from
 * there reaches the file and the original handler, which the tests replace with a recorder or
 * counter. Handlers, levels, size limit and clock outlive a single test, so the fixture sets up a
 * known state each time. Tests that change the data folder or the clock function call
 * ResetForTesting again, after any Application::Configure.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "Tessera/foundation/Log.h"
#include "Tessera/foundation/LogFileManager.h"
#include "base/CompositeFormat.h"
#include "engine/platform/Application.h"

namespace fs = std::filesystem;
using namespace Tessera;
using engine::LogType;

namespace {

// Stands in for the engine's default handler: what reached the engine's own output.
class RecordingHandler : public engine::ILogHandler {
public:
    struct Entry {
        LogType type;
        std::string format;
        std::vector<std::string> args;
    };
    void LogFormat(LogType type, engine::Object*, const std::string& format,
                   const std::vector<std::string>& args) override {
        // Guards the vectors against concurrent logging. Tests read them without the lock, at
        // points where no other thread is logging.
        std::lock_guard lock(mutex);
        // Format and arguments are stored apart, so a test can check that both were passed on
        // unchanged.
        entries.push_back({type, format, args});
    }
    void LogException(const std::exception& ex, engine::Object*) override {
        std::lock_guard lock(mutex);
        exceptions.push_back(ex.what());
    }
    std::mutex mutex;
    std::vector<Entry> entries;
    std::vector<std::string> exceptions;
};

// Counts only: the many-thread test must not keep 80,000 entries.
class CountingHandler : public engine::ILogHandler {
public:
    void LogFormat(LogType, engine::Object*, const std::string&,
                   const std::vector<std::string>&) override {
        ++count;
    }
    void LogException(const std::exception&, engine::Object*) override {}
    // Atomic because eight threads call LogFormat at once and there is no lock.
    std::atomic<int> count{0};
};

// Builds a timestamp from local calendar fields, so the expected file names hold in whatever time
// zone the tests run. tm counts years from 1900 and months from 0: year 2024 and month 3 become
// 124 and 2.
std::time_t LocalTime(int year, int month, int day, int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    // With -1 mktime works out whether daylight saving applies on that date; a fixed 0 would move
    // summer dates by an hour in zones that have it.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// A missing file gives an empty vector, just like an empty file, so a test that must tell them
// apart also looks at FileNames. A last line without a line break is returned too.
std::vector<std::string> ReadLines(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A fresh device with its own data folder; Log installed over a recorder; file names from a
// fixed clock (7 March 2024, 15:03:45 local time) unless a test changes it.
class LogFiles : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // Process id and counter give each test its own folder, even when test processes run side
        // by side. remove_all below clears what an earlier process with the same id may have left.
        root = fs::temp_directory_path() /
               ("tessera-log-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(root);
        fs::create_directories(root / "data");
        engine::ApplicationConfig cfg;
        cfg.platform = engine::RuntimePlatform::Android;
        cfg.persistentDataPath = (root / "data").string();
        engine::Application::Configure(cfg);
        // Must follow Configure, because the log folder lies under the configured data path and
        // the reset already tries to create it; MakeFile relies on that folder. The lambda reads
        // now at each call, so a test can move the time without another reset.
        LogFileManager::ResetForTesting([this] { return now; });
        logDir = root / "data" / "log";
        savedOriginal = Log::originalLogHandler;
        // Replaced before Initial, so that whatever Log passes on from then on lands in the
        // recorder.
        Log::originalLogHandler = &recorder;
        Log::Instance()->Initial();
    }
    void TearDown() override {
        // The engine's handler and Log's static pointer are both changed while recorder, a member
        // of the fixture, still exists.
        engine::Debug::SetLogHandler(nullptr);
        Log::originalLogHandler = savedOriginal;
        // 15 is 1 + 2 + 4 + 8, the four flag bits used in these tests. Levels and the size limit
        // of 2 * 1024 * 1024 bytes are shared by the tests, and some of them lower these values.
        Log::Instance()->fileLogger().LogLevel(15);
        Log::Instance()->consoleLogger().LogLevel(15);
        LogFileManager::MAX_LOG_FILE_SIZE = 2097152;
        fs::remove_all(root);
    }
    // The order is that of the text, not of time: month and day have no leading zero, so
    // corvel_2024-10-1 comes before corvel_2024-9-30. The expected lists below are written in this
    // order. A missing folder gives an empty list.
    std::vector<std::string> FileNames() {
        std::vector<std::string> names;
        if (fs::is_directory(logDir))
            for (auto& e : fs::directory_iterator(logDir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // All lines of all log files.
    std::vector<std::string> AllLines() {
        std::vector<std::string> all;
        for (auto& n : FileNames())
            for (auto& l : ReadLines(logDir / n)) all.push_back(l);
        return all;
    }
    // Writes no line break, so a line logged to such a file continues the run of x. The temporary
    // stream closes at the end of the statement, so the size is final when the next call looks at
    // it.
    void MakeFile(const std::string& name, std::size_t size) {
        std::ofstream(logDir / name, std::ios::binary) << std::string(size, 'x');
    }
    static constexpr const char* kNowName = "corvel_2024-3-7_150345.log";

    fs::path root, logDir;
    std::time_t now = LocalTime(2024, 3, 7, 15, 3, 45);
    RecordingHandler recorder;
    engine::ILogHandler* savedOriginal = nullptr;
};

TEST_F(LogFiles, FirstLineCreatesFileNamedAfterLocalTimeAndLineBreaksSpanLines) {
    auto* files = LogFileManager::Instance();
    // The reset in SetUp has not created a file either; that waits for the first message with
    // content.
    files->WriteLog("");
    EXPECT_TRUE(FileNames().empty()) << "an empty message writes nothing";

    files->WriteLog("first");
    files->WriteLog("a\nb");
    ASSERT_EQ(FileNames(), std::vector<std::string>{kNowName});
    EXPECT_EQ(ReadLines(logDir / kNowName), (std::vector<std::string>{"first", "a", "b"}));
}

TEST_F(LogFiles, LaunchContinuesTheNewestFileByTheTimeItsNameEncodes) {
    // Names have to be compared as times. In the first two cases text order would pick the wrong
    // file, since "10-1" sorts before "9-30" and "9-12" before "9-9". corvel_junk.log holds no
    // readable time and loses even to the year 2000.
    struct Case {
        std::vector<std::string> names;
        std::string newest;
    } cases[] = {
        {{"corvel_2024-9-30_235959.log", "corvel_2024-10-1_000001.log"},
         "corvel_2024-10-1_000001.log"},
        {{"corvel_2024-9-9_000000.log", "corvel_2024-9-12_000000.log"},
         "corvel_2024-9-12_000000.log"},
        {{"corvel_2024-12-31_235959.log", "corvel_2025-1-1_000000.log"},
         "corvel_2025-1-1_000000.log"},
        {{"corvel_2024-9-5_090000.log", "corvel_2024-9-5_100000.log"},
         "corvel_2024-9-5_100000.log"},
        {{"corvel_junk.log", "corvel_2000-1-1_000000.log"}, "corvel_2000-1-1_000000.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newest);
        fs::remove_all(logDir);
        fs::create_directories(logDir);
        // Forgets the file used in the previous round, whose folder was just removed. The
        // candidates are made after the reset, so the choice has to be taken at the first
        // WriteLog.
        LogFileManager::ResetForTesting([this] { return now; });
        for (auto& n : c.names) MakeFile(n, 0);
        // Does not follow the naming pattern, so it must be neither chosen nor deleted; it is the
        // + 1 in the count below.
        MakeFile("other.log", 0);
        LogFileManager::Instance()->WriteLog("line");
        for (auto& n : c.names)
            EXPECT_EQ(ReadLines(logDir / n),
                      n == c.newest ? std::vector<std::string>{"line"} : std::vector<std::string>{})
                << n;
        EXPECT_EQ(FileNames().size(), c.names.size() + 1) << "no new file while one exists";
    }
}

TEST_F(LogFiles, RotationDeletesTheOldestFileByTime) {
    // Five September files, the newest over the size limit; the next file is made on the 12th.
    const auto limit = static_cast<std::size_t>(LogFileManager::MAX_LOG_FILE_SIZE);
    for (int day = 5; day <= 8; ++day)
        MakeFile("corvel_2024-9-" + std::to_string(day) + "_000000.log", 10);
    MakeFile("corvel_2024-9-9_000000.log", limit + 1);
    now = LocalTime(2024, 9, 12, 8, 0, 0);
    auto* files = LogFileManager::Instance();
    // Goes to the file of the 9th. The second line finds that file over the limit and creates a
    // sixth one, so the file of the 5th is deleted. By text order the new name would be the
    // smallest of the six and would be deleted right after its creation.
    files->WriteLog("old");
    files->WriteLog("new");
    EXPECT_EQ(ReadLines(logDir / "corvel_2024-9-12_080000.log"), std::vector<std::string>{"new"});
    EXPECT_EQ(FileNames(),
              (std::vector<std::string>{"corvel_2024-9-12_080000.log", "corvel_2024-9-6_000000.log",
                                        "corvel_2024-9-7_000000.log", "corvel_2024-9-8_000000.log",
                                        "corvel_2024-9-9_000000.log"}))
        << "the oldest file goes, not the one just made";
}

TEST_F(LogFiles, OversizeFileIsReplacedAndTheSurplusFileDeleted) {
    const auto limit = static_cast<std::size_t>(LogFileManager::MAX_LOG_FILE_SIZE);
    for (int day = 1; day <= 4; ++day)
        MakeFile("corvel_2020-1-" + std::to_string(day) + "_000000.log", 10);
    MakeFile("corvel_2020-1-5_000000.log", limit + 1);  // the newest

    auto* files = LogFileManager::Instance();
    files->WriteLog("old");  // the first line of a launch goes to the first file, however large
    // The 4 bytes are "old" and its line break.
    EXPECT_EQ(fs::file_size(logDir / "corvel_2020-1-5_000000.log"), limit + 1 + 4);
    files->WriteLog("new");
    EXPECT_EQ(ReadLines(logDir / kNowName), std::vector<std::string>{"new"});
    EXPECT_EQ(FileNames(),
              (std::vector<std::string>{"corvel_2020-1-2_000000.log", "corvel_2020-1-3_000000.log",
                                        "corvel_2020-1-4_000000.log", "corvel_2020-1-5_000000.log",
                                        kNowName}))
        << "the sixth file pushes out the oldest";
    // The new file is still below the limit, so this line is appended to it and no other file is
    // made.
    files->WriteLog("next");
    EXPECT_EQ(ReadLines(logDir / kNowName), (std::vector<std::string>{"new", "next"}));
}

TEST_F(LogFiles, FilesCreatedInTheSameSecondShareOneName) {
    // "123456789" and its line break take 10 bytes, which is over 8, so the next line asks for a
    // new file. Names are only precise to the second: with the clock unchanged the new name is the
    // current one, and the file must be appended to, not truncated.
    LogFileManager::MAX_LOG_FILE_SIZE = 8;
    auto* files = LogFileManager::Instance();
    files->WriteLog("123456789");  // creates the file, now over the limit
    files->WriteLog("second");     // the new file has the same name: reused
    EXPECT_EQ(FileNames(), std::vector<std::string>{kNowName});
    EXPECT_EQ(ReadLines(logDir / kNowName), (std::vector<std::string>{"123456789", "second"}));
    now += 1;
    files->WriteLog("third");
    EXPECT_EQ(FileNames(), (std::vector<std::string>{kNowName, "corvel_2024-3-7_150346.log"}));
}

TEST_F(LogFiles, UnwritableDataFolderIsLoggedAndLinesAreDropped) {
    // A regular file where the data folder should be: the log folder cannot be made.
    engine::ApplicationConfig cfg;
    cfg.platform = engine::RuntimePlatform::Android;
    cfg.persistentDataPath = (root / "blocker").string();
    std::ofstream(root / "blocker") << "x";
    engine::Application::Configure(cfg);
    LogFileManager::ResetForTesting();

    // The failure is reported during the reset itself. SetUp logged nothing before it, hence
    // exactly one entry.
    ASSERT_EQ(recorder.entries.size(), 1u);
    EXPECT_EQ(recorder.entries[0].type, LogType::Log) << "reported as an information entry";
    EXPECT_NE(recorder.entries[0].args.at(0).find("blocker"), std::string::npos);
    recorder.entries.clear();
    Log::Instance()->LoggingInfo("still running");
    ASSERT_EQ(recorder.entries.size(), 1u) << "the engine output still gets the entry";
    // Formats the entry before comparing, so the check does not depend on how the text is split
    // between format and arguments.
    EXPECT_EQ(base::CompositeFormat(recorder.entries[0].format, recorder.entries[0].args),
              "still running");
}

// Log installed: an engine entry reaches the file sink with the flag of its type. Narrowing
// the file sink's level to one flag lets exactly the types mapped to it through.
TEST_F(LogFiles, EngineLogTypesMapToFlags) {
    // 42 lies outside the values listed here and must end as Info, like Exception, and not be
    // dropped.
    struct Case {
        LogType type;
        LogFlag flag;
    } cases[] = {{LogType::Error, LogFlag::LogFlagError},
                 {LogType::Assert, LogFlag::LogFlagError},
                 {LogType::Warning, LogFlag::LogFlagWarn},
                 {LogType::Log, LogFlag::LogFlagDebug},
                 {LogType::Exception, LogFlag::LogFlagInfo},
                 {static_cast<LogType>(42), LogFlag::LogFlagInfo}};
    const LogFlag flags[] = {LogFlag::LogFlagInfo, LogFlag::LogFlagWarn, LogFlag::LogFlagDebug,
                             LogFlag::LogFlagError};
    for (const auto& c : cases) {
        for (LogFlag level : flags) {
            Log::Instance()->fileLogger().LogLevel(static_cast<int>(level));
            // Type and level make the text unique among the 24 combinations, because lines from
            // earlier rounds stay in the file.
            std::string text = "t" + std::to_string(static_cast<int>(c.type)) + "-l" +
                               std::to_string(static_cast<int>(level));
            engine::Debug::LogFormat(c.type, "{0}", {text});
            auto lines = AllLines();
            bool written = std::find(lines.begin(), lines.end(), text) != lines.end();
            EXPECT_EQ(written, level == c.flag) << text;
        }
    }
}

TEST_F(LogFiles, EngineEntryIsFormattedForTheFileAndPassedOnUnchanged) {
    engine::Debug::LogFormat(LogType::Warning, "{1} and {0}", {"b", "a"});
    EXPECT_EQ(AllLines(), std::vector<std::string>{"a and b"});
    ASSERT_EQ(recorder.entries.size(), 1u);
    EXPECT_EQ(recorder.entries[0].type, LogType::Warning);
    EXPECT_EQ(recorder.entries[0].format, "{1} and {0}");
    EXPECT_EQ(recorder.entries[0].args, (std::vector<std::string>{"b", "a"}));

    // A malformed format must not throw into the caller; the text is kept as it is.
    EXPECT_NO_THROW(engine::Debug::LogFormat(LogType::Log, "{5} broken", {}));
    EXPECT_EQ(AllLines().back(), "{5} broken");
}

TEST_F(LogFiles, ExceptionsReachTheOriginalHandlerOnly) {
    // An exception has its own handler method and skips the file. That differs from LogFormat
    // called with LogType::Exception, which the mapping test does find in the file.
    engine::Debug::LogException(std::runtime_error("boom"));
    EXPECT_EQ(recorder.exceptions, std::vector<std::string>{"boom"});
    EXPECT_TRUE(recorder.entries.empty());
    EXPECT_TRUE(AllLines().empty());
}

// The console sink's choice of engine entry, and the road back to the file.
TEST_F(LogFiles, FrameworkCallsGoThroughTheEngineLogger) {
    // A flag selects a warning or error entry only when it stands alone: 2 | 8 holds both bits and
    // still becomes a plain Log entry.
    struct Case {
        int flag;
        LogType expected;
    } cases[] = {{1, LogType::Log},   {2, LogType::Warning}, {4, LogType::Log},
                 {8, LogType::Error}, {2 | 8, LogType::Log}, {1 | 2, LogType::Log}};
    for (const auto& c : cases) {
        recorder.entries.clear();
        std::string text = "flag " + std::to_string(c.flag);
        Log::Instance()->LoggingMessage(static_cast<LogFlag>(c.flag), text, true);
        // One entry per call also shows that the way out through the engine logger and back
        // through Log's handler does not start a second round.
        ASSERT_EQ(recorder.entries.size(), 1u) << text;
        EXPECT_EQ(recorder.entries[0].type, c.expected) << text;
        EXPECT_EQ(AllLines().back(), text);
    }
    recorder.entries.clear();
    Log::Instance()->LoggingError("via shorthand");
    ASSERT_EQ(recorder.entries.size(), 1u);
    EXPECT_EQ(recorder.entries[0].type, LogType::Error);
}

TEST_F(LogFiles, MessagesOutsideTheConsoleLevelOrWithConsoleOffGoNowhere) {
    // Three separate reasons to drop a message: the console argument is false, the flag is
    // LogFlagNone, or the console level excludes it. The file stays empty as well, because
    // framework messages reach it by way of the engine logger.
    Log::Instance()->LoggingMessage(LogFlag::LogFlagError, "hidden", false);
    Log::Instance()->LoggingMessage(LogFlag::LogFlagNone, "no flag", true);
    Log::Instance()->consoleLogger().LogLevel(static_cast<int>(LogFlag::LogFlagError));
    Log::Instance()->LoggingWarn("filtered");
    EXPECT_TRUE(recorder.entries.empty());
    EXPECT_TRUE(AllLines().empty());
}

// Nothing is held back in the process: a process killed right after logging leaves every line
// it logged in the file, through the handler as well as directly.
TEST_F(LogFiles, LinesOfAKilledProcessAreInTheFile) {
    LogFileManager::Instance()->WriteLog("before");  // the parent's descriptor is open too
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child uses no gtest assertions, since a failed ASSERT would return from the test
        // body and let the child run on into the remaining tests. SIGKILL runs no destructors or
        // exit handlers, so lines still buffered in the process would be lost. _exit is reached
        // only if raise fails, and the parent's WIFSIGNALED check then reports it.
        for (int i = 0; i < 100; ++i)
            LogFileManager::Instance()->WriteLog("line " + std::to_string(i));
        engine::Debug::LogWarning("last words");
        ::raise(SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::vector<std::string> expected{"before"};
    for (int i = 0; i < 100; ++i) expected.push_back("line " + std::to_string(i));
    expected.push_back("last words");
    EXPECT_EQ(ReadLines(logDir / kNowName), expected);
    // The parent must write at the present end of the file, not at a length remembered from before
    // the fork, or it would overwrite the child's 101 lines.
    LogFileManager::Instance()->WriteLog("after");
    EXPECT_EQ(ReadLines(logDir / kNowName).back(), "after") << "appends land after the child's";
}

// Many threads through the engine logger: every line arrives whole, exactly once, and the
// rotation to new files under contention loses nothing.
TEST_F(LogFiles, ConcurrentLoggingLosesAndTearsNoLine) {
    CountingHandler counter;
    Log::originalLogHandler = &counter;
    // A line takes at most 49 bytes with its break, and the 80,000 lines together about 3.9 MB, so
    // a limit of 1572864 bytes leads to about three files.
    LogFileManager::MAX_LOG_FILE_SIZE = 1536 * 1024;  // a few rotations in one run
    // Each call of the clock gives a later second, so each rotation gets a new name. tick is a
    // plain int, so the clock must not be called from two threads at once.
    int tick = 0;
    LogFileManager::ResetForTesting([&tick] { return LocalTime(2024, 5, 1, 10, 0, 0) + tick++; });

    constexpr int kThreads = 8, kLines = 10000;
    const std::string padding(40, '.');
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it. padding can be shared by reference, as
    // the threads are joined before it goes out of scope.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < kLines; ++i)
                engine::Debug::Log("T" + std::to_string(t) + " " + std::to_string(i) + " " +
                                   padding);
        });
    for (auto& th : threads) th.join();

    EXPECT_EQ(counter.count.load(), kThreads * kLines);
    auto names = FileNames();
    EXPECT_LE(names.size(), static_cast<std::size_t>(LogFileManager::MAX_LOG_FILE_NUM));
    ASSERT_GT(names.size(), 1u) << "the run should have rotated";
    // Few enough rotations that no file was deleted: every line must be present.
    ASSERT_LT(names.size(), static_cast<std::size_t>(LogFileManager::MAX_LOG_FILE_NUM));
    // One flag per thread and line number. No duplicates, together with a total of 80,000, means
    // that no line is missing.
    std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLines, false));
    int total = 0;
    for (const auto& line : AllLines()) {
        int t = -1, i = -1;
        char rest[64] = {};
        // %63s leaves room in rest for the terminating zero. Parsing only recovers the two
        // numbers; rebuilding the line and comparing it in full is what catches torn or mixed
        // lines.
        ASSERT_EQ(std::sscanf(line.c_str(), "T%d %d %63s", &t, &i, rest), 3) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kLines) << line;
        ASSERT_EQ(line, "T" + std::to_string(t) + " " + std::to_string(i) + " " + padding);
        EXPECT_FALSE(seen[t][i]) << "duplicate " << line;
        seen[t][i] = true;
        ++total;
    }
    EXPECT_EQ(total, kThreads * kLines);
}

}  // namespace

/*
 * Checks how log lines are filtered, formatted and written, through Logger objects and the static
 * TraceLog calls. Many cases pass a format that must fail, capture standard output and count the
 * error text, so the count tells how often a line was formatted. The LoggerFile cases write to a
 * folder of their own and read the files back. Each CaptureStdout must be ended by
 * GetCapturedStdout before the next one starts, since gtest allows one capture at a time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Tessera/NetWork/Logger.h"
#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/TraceLog.h"

using namespace Tessera::NetWork;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const std::string kIndexError =
    "Index (zero based) must be greater than or equal to zero and less than the size of the "
    "argument list.";

// getline drops the line ends, and a final newline adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

}  // namespace

TEST(LogLevel, LettersOfTheLevels) {
    const std::pair<int, const char*> cases[] = {{LogLevel::Any, ""},
                                                 {LogLevel::Trace, "T"},
                                                 {LogLevel::Debug, "D"},
                                                 {LogLevel::Error, "E"},
                                                 {LogLevel::Fatal, "F"},
                                                 {LogLevel::None, ""},
                                                 {5, ""},
                                                 {-1, ""}};
    for (auto [level, letter] : cases) EXPECT_EQ(LogLevel::LevelToString(level), letter) << level;
}

// A bad format never reaches the caller; its message, source and stack trace are written to
// standard output, which is how a line's formatting shows from outside.
TEST(Logger, MalformedFormatWritesTheErrorsThreeLinesAndRaisesNothing) {
    Logger logger("./", "unused.log", LogLevel::Trace);
    CaptureStdout();
    // "{1}" names the second argument while only one is passed, so formatting has to fail.
    EXPECT_NO_THROW(logger.LogTrace("{1}", 1));
    std::string out = GetCapturedStdout();
    auto lines = Lines(out);
    // Stops the test here when lines are missing, because the checks below index into the vector.
    ASSERT_GE(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0], kIndexError);
    EXPECT_EQ(lines[1], "Tessera.NetWork");
    EXPECT_NE(out.find("   at "), std::string::npos) << "the stack trace is missing:\n" << out;
}

TEST(Logger, LevelFilterDecidesWhetherALineIsFormatted) {
    struct Case {
        int loggerLevel, lineLevel;
        bool formatted;
    };
    // The outer levels matter most: a logger set to None drops even a Fatal line, while one set to
    // Any takes a line of level Any.
    const Case cases[] = {
        {LogLevel::Trace, LogLevel::Trace, true},  {LogLevel::Trace, LogLevel::Debug, true},
        {LogLevel::Error, LogLevel::Debug, false}, {LogLevel::Error, LogLevel::Fatal, true},
        {LogLevel::None, LogLevel::Fatal, false},  {LogLevel::Any, LogLevel::Any, true},
    };
    for (const Case& c : cases) {
        Logger logger("./", "unused.log", LogLevel::Trace);
        // Replaces the Trace level given to the constructor, so the filter has to follow the level
        // set last.
        logger.SetLevel(c.loggerLevel);
        CaptureStdout();
        // With no arguments, "{3}" fails as soon as it is formatted. One error text therefore
        // means the line passed the filter, and none means it was dropped before formatting.
        logger.LogByLevel(c.lineLevel, "{3}", {});
        std::string out = GetCapturedStdout();
        EXPECT_EQ(Count(out, kIndexError), c.formatted ? 1u : 0u)
            << c.loggerLevel << " vs " << c.lineLevel;
    }
}

TEST(TraceLog, DebugIsFormattedOnceErrorTwiceAndGoodLinesAreSilent) {
    CaptureStdout();
    TraceLog::Trace("socket session {0} receive erro, message {1}", 3, "reset");
    // The empty string still counts as an argument, so {2} is in range and nothing is printed.
    TraceLog::Error("send buff full drop msg type {0}, length {1} remote {2}", 9, 10, "");
    EXPECT_EQ(GetCapturedStdout(), "");

    CaptureStdout();
    TraceLog::Debug("{1}", 1);
    EXPECT_EQ(Count(GetCapturedStdout(), kIndexError), 1u);

    CaptureStdout();
    TraceLog::Error("{1}", 1);
    EXPECT_EQ(Count(GetCapturedStdout(), kIndexError), 2u);

    CaptureStdout();
    TraceLog::WriteError("{1}", 1);
    TraceLog::Write("{1}", 1);
    // Three is the sum for both calls in this capture; the check does not tell how it divides
    // between them.
    EXPECT_EQ(Count(GetCapturedStdout(), kIndexError), 3u);
}

TEST(TraceLog, ExceptionWritesMessageSourceAndStackTrace) {
    CaptureStdout();
    TraceLog::Exception(ArgumentException("XTEAKey key length must is 16"));
    std::string out = GetCapturedStdout();
    auto lines = Lines(out);
    ASSERT_GE(lines.size(), 3u) << out;
    EXPECT_EQ(lines[0], "XTEAKey key length must is 16");
    EXPECT_EQ(lines[1], "Tessera.NetWork");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // line begins with this text.
    EXPECT_EQ(lines[2].rfind("   at ", 0), 0u) << lines[2];

    // A message with braces fails to format as an error line: that failure is written too.
    CaptureStdout();
    TraceLog::Exception(std::runtime_error("bad {frame}"));
    out = GetCapturedStdout();
    // The count is two, as for the malformed Error call in the test above. The checks that follow
    // make sure the exception's own message and type name are still written.
    EXPECT_EQ(Count(out, "Input string was not in a correct format."), 2u) << out;
    EXPECT_NE(out.find("bad {frame}\n"), std::string::npos);
    EXPECT_NE(out.find("std::runtime_error\n"), std::string::npos);
}

// Gives each test an empty folder named after it under the build tree. SetUp clears it as well as
// TearDown, so files left by a run that was cut short cannot affect the result.
class LoggerFile : public testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::path(TESSERA_BINARY_DIR) / "test-tmp" /
              testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    static std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir;
};

TEST_F(LoggerFile, WritesFormattedLinesOfHandledLevelsOnly) {
    Logger logger(dir.string(), "trace.log", LogLevel::Debug);
    EXPECT_EQ(logger.FilePathName(), dir.string() + "/trace.log");
    ASSERT_TRUE(logger.OpenFile());
    logger.LogTrace("dropped {0}", 1);
    logger.LogDebug("connect to {0},wait connected finish SocketErrorCode {1},", "127.0.0.1:9",
                    115);
    // {0,3} right-aligns the value in three columns, so 7 becomes two spaces and a 7; with the
    // space in the format, that makes the three spaces expected below.
    logger.LogFatal("fatal {0,3}", 7);
    // The logger is still alive here, so the lines must reach the file without waiting for it to
    // be destroyed.
    std::string text = Read(dir / "trace.log");
    auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_NE(
        lines[0].find(" [D] connect to 127.0.0.1:9,wait connected finish SocketErrorCode 115,"),
        std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" [F] fatal   7"), std::string::npos) << lines[1];
}

TEST_F(LoggerFile, OpenFailureIsRemembered) {
    Logger logger((dir / "missing-folder").string(), "trace.log", LogLevel::Trace);
    EXPECT_FALSE(logger.OpenFile());
    EXPECT_TRUE(logger.IsOpenFailed());
    // With the folder now in place a new attempt could succeed, so a second false shows that the
    // first failure was kept.
    std::filesystem::create_directories(dir / "missing-folder");
    EXPECT_FALSE(logger.OpenFile()) << "a second attempt was made";
}

TEST_F(LoggerFile, ShiftsPastTheSizeKeepingTheNewestFiles) {
    Logger logger(dir.string(), "trace.log", LogLevel::Trace);
    // Shift size of 200 bytes, with three older files kept beside the current one.
    logger.SetShift(200, 3);
    ASSERT_TRUE(logger.OpenFile());
    // Each line is well over 50 bytes, so every fourth line or so shifts the file.
    for (int i = 0; i < 40; ++i) logger.LogTrace("line {0:D3} {1}", i, std::string(40, 'x'));
    const auto base = dir / "trace.log";
    EXPECT_TRUE(std::filesystem::exists(base));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(std::filesystem::exists(base.string() + "." + std::to_string(i))) << i;
    EXPECT_FALSE(std::filesystem::exists(base.string() + ".4"));
    // The extra 100 bytes leave room for a line that takes the file past the shift size.
    EXPECT_LE(std::filesystem::file_size(base), 200u + 100u);
    // The newest line is in the current file, older ones in .1 and up.
    EXPECT_NE(Read(base).find("line 039"), std::string::npos);
    EXPECT_EQ(Read(base.string() + ".3").find("line 039"), std::string::npos);
    // Forty lines of over 50 bytes make more than 2000 bytes, while four files of at most about
    // 300 hold 1200, so the oldest lines must be gone.
    EXPECT_EQ(Read(base).find("line 000"), std::string::npos);
}

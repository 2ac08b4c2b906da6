#pragma once
// The network subsystem's own levelled logger. It filters and formats every line; the text goes
// to a file only when one was opened with OpenFile(), which the network classes never do. A
// malformed format never reaches the caller: the formatting error is written to standard output.
#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "base/CompositeFormat.h"

namespace Tessera::NetWork {

using base::FormatArg;

struct LogLevel {
    static constexpr int Any = 0;
    static constexpr int Trace = 1;
    static constexpr int Debug = 2;
    static constexpr int Error = 3;
    static constexpr int Fatal = 4;
    static constexpr int None = 10;

    // "T", "D", "E", "F" for 1..4; the empty string for every other value.
    static std::string LevelToString(int logLevel);
};

struct LogDefaultParam {
    static constexpr int ShiftFileSize = 10485760;  // 10 MiB
    static constexpr int ShiftFileCount = 5;
};

// Writes one line to standard output and flushes, so that it is not lost or reordered with
// other writers of the process.
void WriteStdoutLine(std::string_view line);

class Logger {
public:
    Logger(std::string logPath, std::string logFileName, int logLevel);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void SetLevel(int logLevel) { m_logLevel = logLevel; }
    int GetLevel() const { return m_logLevel; }
    void SetShift(int shiftSize, int shiftCount);

    void LogByLevel(int logLevel, std::string_view strFormat, std::span<const FormatArg> argvList);

    template <class... A>
    void LogTrace(std::string_view strFormat, const A&... args) {
        Log(LogLevel::Trace, strFormat, args...);
    }
    template <class... A>
    void LogDebug(std::string_view strFormat, const A&... args) {
        Log(LogLevel::Debug, strFormat, args...);
    }
    template <class... A>
    void LogError(std::string_view strFormat, const A&... args) {
        Log(LogLevel::Error, strFormat, args...);
    }
    template <class... A>
    void LogFatal(std::string_view strFormat, const A&... args) {
        Log(LogLevel::Fatal, strFormat, args...);
    }

    // Optional file output: opens m_filePathName for appending (created when missing). A failure
    // is remembered and no second attempt is made. Returns whether the file is open.
    bool OpenFile();
    // Closes the file, moves name.(i-1) to name.i for i = shift count .. 1 (name itself for
    // i = 1), deleting a file already at the target, then reopens.
    void ShiftFile();

    const std::string& FilePathName() const { return m_filePathName; }
    bool IsOpenFailed() const { return m_isOpenFailed; }

private:
    template <class... A>
    void Log(int level, std::string_view strFormat, const A&... args) {
        if (level < m_logLevel) return;  // skip boxing the arguments of a filtered line
        const std::array<FormatArg, sizeof...(A)> boxed{FormatArg(args)...};
        LogByLevel(level, strFormat, boxed);
    }
    void WriteToFile(int level, const std::string& text);

    std::string m_filePathName;
    std::string m_LogPath;
    std::string m_LogFileName;
    int m_shiftSize = LogDefaultParam::ShiftFileSize;
    int m_shiftCount = LogDefaultParam::ShiftFileCount;
    int m_logLevel = LogLevel::Any;
    std::FILE* m_FileWriter = nullptr;
    bool m_isOpenFailed = false;
};

}  // namespace Tessera::NetWork

/*
 * Filters, formats and optionally stores log lines. LogByLevel formats the text and passes it to
 * WriteToFile if a file is open; that flushes the line and calls ShiftFile once the file has
 * outgrown its limit. A null m_FileWriter means there is no file output, and OpenFile is what sets
 * it.
 */
#include "Tessera/NetWork/Logger.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/chrono.h>

#include "Tessera/NetWork/NetException.h"

namespace Tessera::NetWork {

std::string LogLevel::LevelToString(int logLevel) {
    switch (logLevel) {
        case Trace:
            return "T";
        case Debug:
            return "D";
        case Error:
            return "E";
        case Fatal:
            return "F";
        default:
            return "";
    }
}

void WriteStdoutLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// m_filePathName is declared first in the class, so it is built from both parameters before they
// are moved from. Reordering the members would break this.
Logger::Logger(std::string logPath, std::string logFileName, int logLevel)
    : m_filePathName(logPath + "/" + logFileName),
      m_LogPath(std::move(logPath)),
      m_LogFileName(std::move(logFileName)),
      m_logLevel(logLevel) {}

Logger::~Logger() {
    if (m_FileWriter) std::fclose(m_FileWriter);
}

void Logger::SetShift(int shiftSize, int shiftCount) {
    m_shiftSize = shiftSize;
    m_shiftCount = shiftCount;
}

void Logger::LogByLevel(int logLevel, std::string_view strFormat,
                        std::span<const FormatArg> argvList) {
    // The Log template has tested this already, but LogByLevel is public and can be called
    // directly.
    if (logLevel < m_logLevel) return;
    std::string text;
    auto report = [](const std::exception& ex) {
        WriteStdoutLine(ex.what());
        WriteStdoutLine(ExceptionSource(ex));
        WriteStdoutLine(ExceptionStackTrace(ex));
    };
    // Formatting runs even when no file is open, so a malformed format is reported either way.
    try {
        text = base::CompositeFormat(strFormat, argvList);
    } catch (const base::FormatError& ex) {
        // Raised here as the network classes' own error: it carries their source and stack.
        report(FormatException(ex.what()));
        return;
    } catch (const std::exception& ex) {
        report(ex);
        return;
    }
    if (m_FileWriter) WriteToFile(logLevel, text);
}

void Logger::WriteToFile(int level, const std::string& text) {
    auto now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
    std::string line =
        fmt::format("{:%Y-%m-%d %H:%M:%S} [{}] {}\n", now, LogLevel::LevelToString(level), text);
    std::fwrite(line.data(), 1, line.size(), m_FileWriter);
    std::fflush(m_FileWriter);
    // Measured after the write, so a line is never split between two files and the file may exceed
    // the limit by its last line.
    long size = std::ftell(m_FileWriter);
    if (size > m_shiftSize) ShiftFile();
}

bool Logger::OpenFile() {
    if (m_FileWriter) return true;
    // A failed open is remembered, which also stops file output for good if the reopening in
    // ShiftFile fails.
    if (m_isOpenFailed) return false;
    m_FileWriter = std::fopen(m_filePathName.c_str(), "a");
    if (!m_FileWriter) m_isOpenFailed = true;
    return m_FileWriter != nullptr;
}

void Logger::ShiftFile() {
    namespace fs = std::filesystem;
    if (m_FileWriter) {
        std::fclose(m_FileWriter);
        m_FileWriter = nullptr;
    }
    // Runs from the oldest file down so that each move finds its target vacated. With a count of
    // 3: name.2 becomes name.3, name.1 becomes name.2, then name becomes name.1.
    for (int i = m_shiftCount; i >= 1; --i) {
        std::string from = i == 1 ? m_filePathName : m_filePathName + "." + std::to_string(i - 1);
        std::string to = m_filePathName + "." + std::to_string(i);
        std::error_code ec;
        // A gap in the numbering (fewer old files than the shift count) is not an error: moving
        // on keeps the current file shifting instead of growing forever.
        if (!fs::exists(from, ec)) continue;
        if (fs::exists(to, ec)) {
            fs::remove(to, ec);
            // Stopping protects the older files: if name.2 could not move to name.3, the next pass
            // would delete it to make room for name.1.
            if (ec) break;
        }
        fs::rename(from, to, ec);
        if (ec) break;
    }
    // Opens a new file after a full shift, or goes on appending to the old one if the loop stopped
    // early.
    OpenFile();
}

}  // namespace Tessera::NetWork

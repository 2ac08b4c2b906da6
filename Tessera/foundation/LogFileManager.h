#pragma once
// Rotating plain-text log files under `Util::DataPath()`/log: one message per line, no time stamp
// or level. A file that has grown past MAX_LOG_FILE_SIZE is replaced by a new one named after
// the local time of its creation ("corvel_2024-3-7_150345.log"); at most MAX_LOG_FILE_NUM files
// are kept. The current file stays open (append mode) and a line is one write(2) on it: nothing
// is buffered in the process, so every line that WriteLog returned from is in the file even if
// the process dies next. Safe to call from any thread (one lock around each write).
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Tessera {

class LogFileManager {
public:
    static int MAX_LOG_FILE_NUM;
    static int MAX_LOG_FILE_SIZE;

    // Created, and its folder made, on first access.
    static LogFileManager* Instance();

    // Appends `content` and a line terminator to the current log file; an empty text writes
    // nothing. Failures drop the line silently.
    void WriteLog(const std::string& content);

    // Every test sets up a fresh device with its own data folder. This re-reads the log folder
    // from `Util::DataPath()`, creates it (logging a failure like the first initialisation does),
    // and forgets the current file, as a new launch would. `now` replaces the clock that names
    // new files (null: the system clock). Not used by the client itself.
    static void ResetForTesting(std::function<std::time_t()> now = nullptr);

    const std::string& LogDirPath() const { return _logDirPath; }

private:
    LogFileManager();
    // Sets the folder and creates it; returns the failure text, or empty on success.
    std::string Initialise();
    void ReportInitFailure();
    std::vector<std::string> GetLogFiles();
    std::string NewLogFilePath();
    std::string CreateNewLogFile(std::string path);
    // Opens `path` for appending as the kept descriptor and reads its size; false on failure.
    bool OpenCurrent(const std::string& path);
    void CloseCurrent();

    std::mutex m_mutex;
    std::string _logDirPath;
    std::optional<std::string> _currentLogFilePath;
    // The current file, open for appending, and its size as this process made it (it is the
    // file's only writer, so this is what a size query would read).
    int m_fd = -1;
    long long m_size = 0;
    // The last new-file name and the second it was made for.
    std::time_t m_nameTime = 0;
    std::string m_namePath;
    std::function<std::time_t()> m_now;
    std::string m_initFailure;  // reported once the instance exists, outside any lock
};

}  // namespace Tessera

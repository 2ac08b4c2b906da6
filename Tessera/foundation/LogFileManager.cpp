#include "Tessera/foundation/LogFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "Tessera/foundation/Util.h"
#include "engine/core/Debug.h"

namespace fs = std::filesystem;

namespace Tessera {

int LogFileManager::MAX_LOG_FILE_NUM = 5;
int LogFileManager::MAX_LOG_FILE_SIZE = 2097152;

namespace {

constexpr const char* kLogDir = "log";

bool IsLogFileName(const std::string& name) {
    static const std::string prefix = "corvel_", suffix = ".log";
    return name.size() >= prefix.size() + suffix.size() &&
           name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string FileNameFor(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "corvel_%d-%d-%d_%02d%02d%02d.log", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::atomic<bool> g_initReported{false};

// The creation time a file name encodes, as a number that orders like the time
// (YYYYMMDDhhmmss); -1 for a name of another form.
long long TimeOfName(const std::string& name) {
    int y = 0, mo = 0, d = 0, hms = 0, used = 0;
    if (std::sscanf(name.c_str(), "corvel_%4d-%2d-%2d_%6d.log%n", &y, &mo, &d, &hms, &used) != 4 ||
        static_cast<std::size_t>(used) != name.size() || mo < 1 || mo > 12 || d < 1 || d > 31 ||
        hms < 0)
        return -1;
    return ((static_cast<long long>(y) * 100 + mo) * 100 + d) * 1000000LL + hms;
}

}  // namespace

LogFileManager::LogFileManager() {
    m_initFailure = Initialise();
}

std::string LogFileManager::Initialise() {
    _logDirPath = PathJoin(Util::DataPath(), kLogDir);
    _currentLogFilePath.reset();
    try {
        if (!fs::is_directory(_logDirPath)) fs::create_directories(_logDirPath);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

void LogFileManager::ReportInitFailure() {
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        text.swap(m_initFailure);
    }
    // Outside the lock: with Log installed this entry comes back here through WriteLog.
    if (!text.empty()) engine::Debug::Log(text);
}

LogFileManager* LogFileManager::Instance() {
    // Never destroyed: threads and exit handlers may still log while statics are torn down.
    static LogFileManager* instance = new LogFileManager();
    // Reported only once the instance exists, so that the entry can reach the file road without
    // re-entering the construction above.
    if (!g_initReported.load(std::memory_order_acquire) && !g_initReported.exchange(true))
        instance->ReportInitFailure();
    return instance;
}

void LogFileManager::ResetForTesting(std::function<std::time_t()> now) {
    LogFileManager* self = Instance();
    {
        std::lock_guard lock(self->m_mutex);
        self->m_now = std::move(now);
        self->CloseCurrent();
        self->m_namePath.clear();
        self->m_initFailure = self->Initialise();
    }
    self->ReportInitFailure();
}

std::vector<std::string> LogFileManager::GetLogFiles() {
    std::vector<std::string> files;
    if (!fs::is_directory(_logDirPath)) {
        fs::create_directories(_logDirPath);
        return files;
    }
    for (const auto& entry : fs::directory_iterator(_logDirPath)) {
        if (!entry.is_regular_file()) continue;
        if (IsLogFileName(entry.path().filename().string()))
            files.push_back(PathJoin(_logDirPath, entry.path().filename().string()));
    }
    // Newest first by the time the names encode ("…-9-…" is older than "…-12-…"); names of
    // another form count as oldest, among themselves by text.
    std::vector<std::pair<long long, std::string>> keyed;
    keyed.reserve(files.size());
    for (auto& f : files) keyed.emplace_back(TimeOfName(fs::path(f).filename().string()), f);
    std::sort(keyed.begin(), keyed.end(), std::greater<>());
    for (std::size_t i = 0; i < files.size(); ++i) files[i] = std::move(keyed[i].second);
    return files;
}

std::string LogFileManager::NewLogFilePath() {
    // Asked on every line while an oversized file is kept within the second it was made in:
    // the name is formatted once per second.
    const std::time_t t = m_now ? m_now() : std::time(nullptr);
    if (m_nameTime != t || m_namePath.empty()) {
        m_namePath = PathJoin(_logDirPath, FileNameFor(t));
        m_nameTime = t;
    }
    return m_namePath;
}

std::string LogFileManager::CreateNewLogFile(std::string path) {
    if (!fs::exists(path)) {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        if (!f) throw std::runtime_error("cannot create " + path);
        std::fclose(f);
    }
    std::vector<std::string> files = GetLogFiles();
    if (static_cast<int>(files.size()) > MAX_LOG_FILE_NUM) fs::remove(files.back());
    return path;
}

namespace {

// Appends `content` and a line terminator with one system call (O_APPEND: another process
// appending to the same file cannot split the line); nothing is buffered in the process.
bool AppendLine(int fd, const std::string& content) {
    char small[512];
    std::string large;
    const char* data;
    std::size_t size = content.size() + 1;
    if (size <= sizeof small) {
        std::memcpy(small, content.data(), content.size());
        small[content.size()] = '\n';
        data = small;
    } else {
        large.reserve(size);
        large += content;
        large += '\n';
        data = large.data();
    }
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short write (full disk, signal): go on from where it stopped.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool LogFileManager::OpenCurrent(const std::string& path) {
    CloseCurrent();
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) return false;
    struct stat st;
    m_size = ::fstat(m_fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    return true;
}

void LogFileManager::CloseCurrent() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

void LogFileManager::WriteLog(const std::string& content) {
    if (content.empty()) return;
    std::lock_guard lock(m_mutex);
    try {
        // The first line of a launch goes to the file that sorts first, however large.
        const bool launchLine = !_currentLogFilePath;
        if (launchLine) {
            std::vector<std::string> files = GetLogFiles();
            _currentLogFilePath =
                files.empty() ? CreateNewLogFile(NewLogFilePath()) : files.front();
            OpenCurrent(*_currentLogFilePath);
        } else if (m_fd < 0) {
            // The last open or write failed: try the file again.
            OpenCurrent(*_currentLogFilePath);
        }
        if (!launchLine && m_fd >= 0 && m_size > MAX_LOG_FILE_SIZE) {
            // Within the second in which the current file was made, the new name is its own:
            // the file exists and the count was enforced when it was made, so it is simply
            // written on.
            std::string next = NewLogFilePath();
            if (next != *_currentLogFilePath) {
                CloseCurrent();
                _currentLogFilePath = CreateNewLogFile(std::move(next));
                OpenCurrent(*_currentLogFilePath);
            }
        }
        if (m_fd < 0) return;
        if (AppendLine(m_fd, content))
            m_size += static_cast<long long>(content.size()) + 1;
        else
            CloseCurrent();  // the line is lost; the next one reopens the file
    } catch (...) {
        // The line is lost; reporting it would log again and come back here.
    }
}

}  // namespace Tessera

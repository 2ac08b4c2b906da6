#include "engine/core/Debug.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "base/CompositeFormat.h"

namespace engine {

namespace {

// Standard error as the device log: lines gathered in a fixed buffer (no allocation per line)
// and written with one write(2) per flush. Constant-initialised and trivially destructible, so
// it is usable from the first static constructor to the last exit handler.
class DeviceLog {
public:
    static constexpr std::size_t kCapacity = 32 * 1024;

    void Add(LogType type, const std::string& text) {
        const char* level = LogTypeName(type);
        const std::size_t levelSize = std::strlen(level);
        // One line per entry: embedded line breaks are written as the two characters "\n".
        const bool breaks = text.find_first_of("\r\n") != std::string::npos;
        std::size_t textSize = text.size();
        if (breaks) {
            textSize = 0;
            for (char c : text) textSize += c == '\n' ? 2 : c == '\r' ? 0 : 1;
        }
        const std::size_t size = levelSize + 3 + textSize + 1;  // "[" level "] " text "\n"
        // What comes before a crash should be out before it.
        const bool urgent =
            type == LogType::Error || type == LogType::Assert || type == LogType::Exception;

        std::lock_guard lock(m_mutex);
        if (!m_exitHook) {
            m_exitHook = true;
            std::atexit(&DeviceLog::AtExit);
            // A forked child must not write its parent's lines again: they go out before the
            // fork, and the lock is held across it.
            ::pthread_atfork(&DeviceLog::BeforeFork, &DeviceLog::AfterFork, &DeviceLog::AfterFork);
        }
        std::size_t used = m_used.load(std::memory_order_relaxed);
        if (used + size > kCapacity) {
            WriteOut(m_buffer, used);
            used = 0;
        }
        if (size > kCapacity) {
            // A line longer than the whole buffer goes out by itself.
            std::string line;
            line.reserve(size);
            line += '[';
            line += level;
            line += "] ";
            AppendText(line, text, breaks);
            line += '\n';
            WriteOut(line.data(), line.size());
        } else {
            char* out = m_buffer + used;
            *out++ = '[';
            std::memcpy(out, level, levelSize);
            out += levelSize;
            *out++ = ']';
            *out++ = ' ';
            if (!breaks) {
                std::memcpy(out, text.data(), text.size());
                out += text.size();
            } else {
                for (char c : text) {
                    if (c == '\n') {
                        *out++ = '\\';
                        *out++ = 'n';
                    } else if (c != '\r') {
                        *out++ = c;
                    }
                }
            }
            *out++ = '\n';
            used = static_cast<std::size_t>(out - m_buffer);
        }
        if (urgent || m_direct) {
            WriteOut(m_buffer, used);
            used = 0;
        }
        m_used.store(used, std::memory_order_relaxed);
    }

    void Flush() {
        if (m_used.load(std::memory_order_relaxed) == 0) return;
        std::lock_guard lock(m_mutex);
        WriteOut(m_buffer, m_used.load(std::memory_order_relaxed));
        m_used.store(0, std::memory_order_relaxed);
    }

    // Signal context: no lock, no allocation; the buffer is taken as it stands.
    void FlushAfterCrash() {
        const std::size_t used = m_used.exchange(0, std::memory_order_relaxed);
        WriteOut(m_buffer, used < kCapacity ? used : kCapacity);
    }

private:
    static void AtExit();
    static void BeforeFork();
    static void AfterFork();

    static void AppendText(std::string& line, const std::string& text, bool breaks) {
        if (!breaks) {
            line += text;
            return;
        }
        for (char c : text) {
            if (c == '\n')
                line += "\\n";
            else if (c != '\r')
                line += c;
        }
    }

    static void WriteOut(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(STDERR_FILENO, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;  // no device log to write to: the lines are dropped
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    std::mutex m_mutex;
    std::atomic<std::size_t> m_used{0};
    bool m_exitHook = false;
    // Once the exit handlers run, every line goes out as it comes.
    bool m_direct = false;
    char m_buffer[kCapacity]{};
};

constinit DeviceLog g_deviceLog;

void DeviceLog::AtExit() {
    std::lock_guard lock(g_deviceLog.m_mutex);
    WriteOut(g_deviceLog.m_buffer, g_deviceLog.m_used.load(std::memory_order_relaxed));
    g_deviceLog.m_used.store(0, std::memory_order_relaxed);
    g_deviceLog.m_direct = true;
}

void DeviceLog::BeforeFork() {
    g_deviceLog.m_mutex.lock();
    WriteOut(g_deviceLog.m_buffer, g_deviceLog.m_used.load(std::memory_order_relaxed));
    g_deviceLog.m_used.store(0, std::memory_order_relaxed);
}

void DeviceLog::AfterFork() {
    g_deviceLog.m_mutex.unlock();
}

class StderrHandler final : public ILogHandler {
public:
    void LogFormat(LogType type, Object*, const std::string& format,
                   const std::vector<std::string>& args) override {
        // Debug::Log and its siblings send "{0}" with the text: nothing to format.
        if (format.size() == 3 && format == "{0}" && args.size() == 1)
            return g_deviceLog.Add(type, args[0]);
        std::string text;
        try {
            text = base::CompositeFormat(format, args);
        } catch (const std::exception& e) {
            text = format + " (bad format: " + e.what() + ")";
        }
        g_deviceLog.Add(type, text);
    }
    void LogText(LogType type, Object*, const std::string& text) override {
        g_deviceLog.Add(type, text);
    }
    void LogException(const std::exception& ex, Object*) override {
        g_deviceLog.Add(LogType::Exception, ex.what());
    }
};

StderrHandler g_default;
std::atomic<ILogHandler*> g_handler{&g_default};

}  // namespace

const char* LogTypeName(LogType t) {
    switch (t) {
        case LogType::Error:
            return "Error";
        case LogType::Assert:
            return "Assert";
        case LogType::Warning:
            return "Warning";
        case LogType::Log:
            return "Log";
        case LogType::Exception:
            return "Exception";
    }
    return "Log";
}

ILogHandler* Debug::logHandler() {
    return g_handler.load(std::memory_order_acquire);
}
ILogHandler* Debug::DefaultHandler() {
    return &g_default;
}
void Debug::SetLogHandler(ILogHandler* handler) {
    g_handler.store(handler ? handler : &g_default, std::memory_order_release);
}

void Debug::LogFormat(LogType type, const std::string& format, const std::vector<std::string>& args,
                      Object* context) {
    logHandler()->LogFormat(type, context, format, args);
}
void ILogHandler::LogText(LogType type, Object* context, const std::string& text) {
    static const std::string plain = "{0}";
    LogFormat(type, context, plain, {text});
}

void Debug::Log(const std::string& m, Object* c) {
    logHandler()->LogText(LogType::Log, c, m);
}
void Debug::LogWarning(const std::string& m, Object* c) {
    logHandler()->LogText(LogType::Warning, c, m);
}
void Debug::LogError(const std::string& m, Object* c) {
    logHandler()->LogText(LogType::Error, c, m);
}
void Debug::LogAssertion(const std::string& m, Object* c) {
    logHandler()->LogText(LogType::Assert, c, m);
}
void Debug::LogException(const std::exception& ex, Object* c) {
    logHandler()->LogException(ex, c);
}
void Debug::FlushDeviceLog() {
    g_deviceLog.Flush();
}
void Debug::FlushDeviceLogAfterCrash() {
    g_deviceLog.FlushAfterCrash();
}

}  // namespace engine

#include "engine/core/Debug.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "base/CompositeFormat.h"

namespace engine {

namespace {

class StderrHandler final : public ILogHandler {
public:
    void LogFormat(LogType type, Object*, const std::string& format,
                   const std::vector<std::string>& args) override {
        // Debug::Log and its siblings send "{0}" with the text: nothing to format.
        if (format.size() == 3 && format == "{0}" && args.size() == 1) return Write(type, args[0]);
        std::string text;
        try {
            text = base::CompositeFormat(format, args);
        } catch (const std::exception& e) {
            text = format + " (bad format: " + e.what() + ")";
        }
        Write(type, text);
    }
    void LogException(const std::exception& ex, Object*) override {
        Write(LogType::Exception, ex.what());
    }

private:
    void Write(LogType type, const std::string& text) {
        std::string line = "[";
        line += LogTypeName(type);
        line += "] ";
        line.reserve(line.size() + text.size() + 1);
        // One line per entry: embedded line breaks are written as the two characters "\n".
        if (text.find_first_of("\r\n") == std::string::npos) {
            line += text;
        } else {
            for (char c : text) {
                if (c == '\n')
                    line += "\\n";
                else if (c != '\r')
                    line += c;
            }
        }
        line += '\n';
        std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    std::mutex m_mutex;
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
void Debug::Log(const std::string& m, Object* c) {
    LogFormat(LogType::Log, "{0}", {m}, c);
}
void Debug::LogWarning(const std::string& m, Object* c) {
    LogFormat(LogType::Warning, "{0}", {m}, c);
}
void Debug::LogError(const std::string& m, Object* c) {
    LogFormat(LogType::Error, "{0}", {m}, c);
}
void Debug::LogAssertion(const std::string& m, Object* c) {
    LogFormat(LogType::Assert, "{0}", {m}, c);
}
void Debug::LogException(const std::exception& ex, Object* c) {
    logHandler()->LogException(ex, c);
}

}  // namespace engine

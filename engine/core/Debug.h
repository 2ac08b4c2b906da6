#pragma once
// The engine logger with its replaceable handler. Safe to call from any thread: the handler is
// swapped under a lock and called outside of it only through a snapshot that stays valid.
#include <exception>
#include <string>
#include <vector>

namespace engine {

class Object;

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType t);  // "Error", "Assert", "Warning", "Log", "Exception"

// The handler interface: the engine calls it for every entry and every logged exception. The
// format is composite ("{0}" placeholders, base::CompositeFormat).
class ILogHandler {
public:
    virtual ~ILogHandler() = default;
    virtual void LogFormat(LogType type, Object* context, const std::string& format,
                           const std::vector<std::string>& args) = 0;
    virtual void LogException(const std::exception& ex, Object* context) = 0;
};

class Debug {
public:
    // The handler in use. Never null: the default handler writes "[Level] message" lines to
    // standard error.
    static ILogHandler* logHandler();
    // Replaces the handler; nullptr restores the default. The caller keeps ownership and must
    // keep it alive while installed.
    static void SetLogHandler(ILogHandler* handler);
    static ILogHandler* DefaultHandler();

    static void Log(const std::string& message, Object* context = nullptr);
    static void LogWarning(const std::string& message, Object* context = nullptr);
    static void LogError(const std::string& message, Object* context = nullptr);
    static void LogAssertion(const std::string& message, Object* context = nullptr);
    static void LogFormat(LogType type, const std::string& format,
                          const std::vector<std::string>& args, Object* context = nullptr);
    static void LogException(const std::exception& ex, Object* context = nullptr);
};

}  // namespace engine

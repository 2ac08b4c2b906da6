#pragma once
// The engine logger with its replaceable handler. Safe to call from any thread: the handler is
// swapped under a lock and called outside of it only through a snapshot that stays valid.
//
// The default handler is the device log (standard error, the phone's system log stand-in). Its
// lines are gathered in the process and written in one go: at the end of every frame, when the
// buffer fills, at once for errors, asserts and exceptions (with everything before them), at
// exit and from the host's fatal-signal handler (FlushDeviceLogAfterCrash). A line is never
// written twice and never lost on those roads; only a process killed outright (SIGKILL) may
// lose the lines of its last frame there, while the log files keep every line.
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
    // A plain text entry (Debug::Log and its siblings): LogFormat with "{0}" and the text, as
    // the default does. A handler that takes the text as it stands overrides it and saves
    // building the argument list.
    virtual void LogText(LogType type, Object* context, const std::string& text);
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

    // Writes the device log's gathered lines now (the player calls it at the end of a frame).
    static void FlushDeviceLog();
    // The same from a fatal-signal handler: no lock is taken and nothing is allocated; lines a
    // thread is adding at that moment may be cut.
    static void FlushDeviceLogAfterCrash();
};

}  // namespace engine

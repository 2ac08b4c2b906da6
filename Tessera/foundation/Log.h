#pragma once
// The framework's log handler. Installed as the engine logger's handler at boot, it appends every
// engine log entry to the rotating log files and passes the entry on to the handler the engine
// had before (the device log / standard error). The framework's own log calls go out through the
// engine's logger, so they reach the files by the same road. Safe to call from any thread.
#include <string>
#include <vector>

#include "engine/core/Debug.h"

namespace Tessera {

class LogFileManager;

// Kinds of message, as bits: a sink's level is a mask of them.
enum class LogFlag : int {
    LogFlagNone = 0,
    LogFlagInfo = 1,
    LogFlagWarn = 2,
    LogFlagDebug = 4,
    LogFlagError = 8,
};

constexpr LogFlag operator|(LogFlag a, LogFlag b) {
    return static_cast<LogFlag>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr int operator&(LogFlag a, int mask) {
    return static_cast<int>(a) & mask;
}

class LogMessage {
public:
    LogMessage(LogFlag flag, std::string message, bool activeConsole = true)
        : _flag(flag), _message(std::move(message)), _activeConsole(activeConsole) {}

    LogFlag Flag() const { return _flag; }
    bool ActiveConsole() const { return _activeConsole; }
    void ActiveConsole(bool active) { _activeConsole = active; }
    const std::string& Output() const { return _message; }

private:
    LogFlag _flag;
    std::string _message;
    bool _activeConsole;
};

// A message sink; it handles a message only when the message's flag shares a bit with its level.
class Logger {
public:
    virtual ~Logger() = default;
    int LogLevel() const { return _logLevel; }
    void LogLevel(int level) { _logLevel = level; }
    virtual void LoggingMessage(const LogMessage& message) = 0;

protected:
    bool Accepts(const LogMessage& message) const { return (message.Flag() & _logLevel) != 0; }
    int _logLevel = 15;
};

// Sends messages to the engine's logger (which, with Log installed, writes them to the file).
class ConsoleLogger : public Logger {
public:
    void LoggingMessage(const LogMessage& message) override;
};

// Appends messages to the current log file.
class FileLogger : public Logger {
public:
    FileLogger();
    void LoggingMessage(const LogMessage& message) override;
    // The same for a text the caller keeps: no message is built.
    void LoggingMessage(LogFlag flag, const std::string& text);

private:
    LogFileManager* _logFileManager;
};

class Log final : public engine::ILogHandler {
public:
    static Log* Instance();
    // Installs the instance as the engine logger's handler.
    void Initial();

    void LoggingInfo(const std::string& message);
    void LoggingWarn(const std::string& message);
    void LoggingDebug(const std::string& message);
    void LoggingError(const std::string& message);
    void LoggingMessage(LogFlag logFlag, const std::string& message, bool activeConsole);

    void LogFormat(engine::LogType type, engine::Object* context, const std::string& format,
                   const std::vector<std::string>& args) override;
    void LogException(const std::exception& exception, engine::Object* context) override;
    // Debug::Log and its siblings: the text goes to the file as it stands, then on to the
    // original handler by the same road.
    void LogText(engine::LogType type, engine::Object* context, const std::string& text) override;

    // The engine logger's handler from before Log could be installed (the default one, which
    // writes to standard error). Every entry is passed on to it. Replace it only while nothing
    // logs (tests put a recorder here).
    static engine::ILogHandler* originalLogHandler;

    // The two sinks, so that their levels can be narrowed.
    ConsoleLogger& consoleLogger() { return _consoleLogger; }
    FileLogger& fileLogger() { return _fileLogger; }

private:
    Log() = default;
    ConsoleLogger _consoleLogger;
    FileLogger _fileLogger;
};

}  // namespace Tessera

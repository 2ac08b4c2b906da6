/*
 * Routes log entries between the engine's logger and the log files. The Logging calls go through
 * the console sink to engine::Debug; once Initial has installed Log as the handler, entries come
 * back through LogFormat or LogText, which write to the file sink and then forward to the original
 * handler. The file sink is therefore not called directly by the Logging methods, or each message
 * would be written twice.
 */
#include "Tessera/foundation/Log.h"

#include "Tessera/foundation/LogFileManager.h"
#include "base/CompositeFormat.h"

namespace Tessera {

// Captured during static initialisation, before anything can install Log: the engine's default
// handler.
engine::ILogHandler* Log::originalLogHandler = engine::Debug::logHandler();

void ConsoleLogger::LoggingMessage(const LogMessage& message) {
    if (!message.ActiveConsole() || !Accepts(message)) return;
    switch (message.Flag()) {
        case LogFlag::LogFlagWarn:
            engine::Debug::LogWarning(message.Output());
            break;
        case LogFlag::LogFlagError:
            engine::Debug::LogError(message.Output());
            break;
        default:
            engine::Debug::Log(message.Output());
            break;
    }
}

// Runs while Log::Instance is still building the Log. That object cannot be the engine's handler
// yet, so a failure reported by the file manager here does not re-enter it.
FileLogger::FileLogger() : _logFileManager(LogFileManager::Instance()) {}

void FileLogger::LoggingMessage(const LogMessage& message) {
    LoggingMessage(message.Flag(), message.Output());
}

void FileLogger::LoggingMessage(LogFlag flag, const std::string& text) {
    // The level is a bit mask: a warning (2) passes level 15, since 2 & 15 is 2, but is dropped at
    // level 8, since 2 & 8 is 0.
    if ((flag & _logLevel) != 0) _logFileManager->WriteLog(text);
}

Log* Log::Instance() {
    // Never destroyed: threads and exit handlers may still log while statics are torn down.
    static Log* instance = new Log();
    return instance;
}

// originalLogHandler must not point to this object, or forwarding an entry would call itself
// without end.
void Log::Initial() {
    engine::Debug::SetLogHandler(this);
}

void Log::LoggingInfo(const std::string& message) {
    LoggingMessage(LogFlag::LogFlagInfo, message, true);
}
void Log::LoggingWarn(const std::string& message) {
    LoggingMessage(LogFlag::LogFlagWarn, message, true);
}
void Log::LoggingDebug(const std::string& message) {
    LoggingMessage(LogFlag::LogFlagDebug, message, true);
}
void Log::LoggingError(const std::string& message) {
    LoggingMessage(LogFlag::LogFlagError, message, true);
}

void Log::LoggingMessage(LogFlag logFlag, const std::string& message, bool activeConsole) {
    // With activeConsole false the console sink returns at once, so the message reaches neither
    // the console nor the file.
    _consoleLogger.LoggingMessage(LogMessage(logFlag, message, activeConsole));
}

namespace {
// Plain Log entries get the Debug bit, not Info: a file level of 11 (1 + 2 + 8) drops them.
LogFlag FlagOf(engine::LogType type) {
    switch (type) {
        case engine::LogType::Error:
        case engine::LogType::Assert:
            return LogFlag::LogFlagError;
        case engine::LogType::Warning:
            return LogFlag::LogFlagWarn;
        case engine::LogType::Log:
            return LogFlag::LogFlagDebug;
        default:
            return LogFlag::LogFlagInfo;
    }
}
}  // namespace

void Log::LogFormat(engine::LogType type, engine::Object* context, const std::string& format,
                    const std::vector<std::string>& args) {
    // Debug::Log and its siblings send "{0}" with the text: nothing to format or copy.
    if (format.size() == 3 && format == "{0}" && args.size() == 1) {
        _fileLogger.LoggingMessage(FlagOf(type), args[0]);
    } else {
        std::string text;
        try {
            text = base::CompositeFormat(format, args);
        } catch (const std::exception&) {
            // A log call must not throw into its caller: keep the unformatted text.
            text = format;
        }
        _fileLogger.LoggingMessage(FlagOf(type), text);
    }
    // The original handler gets the unformatted pieces and does its own formatting; the text built
    // above is for the file only.
    originalLogHandler->LogFormat(type, context, format, args);
}

void Log::LogText(engine::LogType type, engine::Object* context, const std::string& text) {
    _fileLogger.LoggingMessage(FlagOf(type), text);
    originalLogHandler->LogText(type, context, text);
}

void Log::LogException(const std::exception& exception, engine::Object* context) {
    originalLogHandler->LogException(exception, context);
}

}  // namespace Tessera

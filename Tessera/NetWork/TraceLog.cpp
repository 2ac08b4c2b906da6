/*
 * Holds the two process-wide loggers and reports exceptions through them and on standard output.
 */
#include "Tessera/NetWork/TraceLog.h"

#include <string>

#include "Tessera/NetWork/NetException.h"

namespace Tessera::NetWork {

// Being local to the function, the logger is ready even when another static's constructor logs
// first.
Logger& TraceLog::s_logger() {
    static Logger logger("./", "trace.log", LogLevel::Trace);
    return logger;
}

Logger& TraceLog::s_errorlogger() {
    static Logger logger("./", "trace.error", LogLevel::Error);
    return logger;
}

void TraceLog::Exception(const std::exception& ex) {
    const std::string parts[] = {ex.what(), ExceptionSource(ex), ExceptionStackTrace(ex)};
    for (const std::string& part : parts) {
        Error(part);
        WriteStdoutLine(part);
    }
}

}  // namespace Tessera::NetWork

#pragma once
// The static façade the network classes log through: a trace logger (level Trace) and an error
// logger (level Error), both made on first use.
#include <exception>
#include <string_view>

#include "Tessera/NetWork/Logger.h"

namespace Tessera::NetWork {

class TraceLog {
public:
    // Logger("./", "trace.log", Trace) and Logger("./", "trace.error", Error).
    static Logger& s_logger();
    static Logger& s_errorlogger();

    template <class... A>
    static void Trace(std::string_view strFormat, const A&... args) {
        s_logger().LogTrace(strFormat, args...);
    }
    template <class... A>
    static void Write(std::string_view strFormat, const A&... args) {
        s_logger().LogTrace(strFormat, args...);
    }
    template <class... A>
    static void Debug(std::string_view strFormat, const A&... args) {
        s_logger().LogDebug(strFormat, args...);
    }
    // To both loggers, the trace logger first.
    template <class... A>
    static void Error(std::string_view strFormat, const A&... args) {
        s_logger().LogError(strFormat, args...);
        s_errorlogger().LogError(strFormat, args...);
    }
    template <class... A>
    static void WriteError(std::string_view strFormat, const A&... args) {
        Error(strFormat, args...);
    }

    // Message, source and stack trace in turn: each is logged as an error line (a format string
    // without arguments) and then written to standard output as a line of its own.
    static void Exception(const std::exception& ex);
};

}  // namespace Tessera::NetWork

#pragma once
// Fuzz targets feed the engine broken input on purpose: its error lines would only slow them.
#include <exception>
#include <string>
#include <vector>

#include "engine/core/Debug.h"

namespace fuzzing {

// Installs a log handler that drops every entry (once per process).
inline void SilenceEngineLog() {
    struct Silent : engine::ILogHandler {
        void LogFormat(engine::LogType, engine::Object*, const std::string&,
                       const std::vector<std::string>&) override {}
        void LogException(const std::exception&, engine::Object*) override {}
    };
    static Silent silent;
    engine::Debug::SetLogHandler(&silent);
}

}  // namespace fuzzing

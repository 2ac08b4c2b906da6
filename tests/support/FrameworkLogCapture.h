#pragma once
// Captures the log also once the framework's log handler is installed: the handler passes every
// entry on to its original handler, which this capture stands in for.
#include "Tessera/foundation/Log.h"
#include "tests/support/LogCapture.h"

namespace testing_support {

class FrameworkLogCapture : public LogCapture {
public:
    FrameworkLogCapture() : m_original(Tessera::Log::originalLogHandler) {
        Tessera::Log::originalLogHandler = this;
    }
    ~FrameworkLogCapture() override { Tessera::Log::originalLogHandler = m_original; }

private:
    engine::ILogHandler* m_original;
};

}  // namespace testing_support

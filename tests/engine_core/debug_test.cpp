#include <gtest/gtest.h>

#include "engine/core/Debug.h"

using namespace engine;

namespace {

TEST(Debug, DefaultHandlerWritesOneLinePerEntryWithItsLevel) {
    Debug::SetLogHandler(nullptr);
    Debug::FlushDeviceLog();  // nothing from before goes into the capture
    testing::internal::CaptureStderr();
    Debug::LogWarning("first\nsecond");
    Debug::LogError("plain");
    Debug::LogException(std::runtime_error("thrown"));
    Debug::LogFormat(LogType::Log, "{0} of {1}", {"one", "two"});
    Debug::FlushDeviceLog();  // as the end of a frame does
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[Warning] first\\nsecond\n[Error] plain\n[Exception] thrown\n[Log] one of two\n");
}

}  // namespace

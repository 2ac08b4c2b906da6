#include <gtest/gtest.h>

#include "engine/core/Debug.h"

using namespace engine;

namespace {

TEST(Debug, DefaultHandlerWritesOneLinePerEntryWithItsLevel) {
    Debug::SetLogHandler(nullptr);
    testing::internal::CaptureStderr();
    Debug::LogWarning("first\nsecond");
    Debug::LogError("plain");
    Debug::LogException(std::runtime_error("thrown"));
    Debug::LogFormat(LogType::Log, "{0} of {1}", {"one", "two"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[Warning] first\\nsecond\n[Error] plain\n[Exception] thrown\n[Log] one of two\n");
}

}  // namespace

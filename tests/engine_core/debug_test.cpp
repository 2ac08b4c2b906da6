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

TEST(Debug, CompositeFormatting) {
    struct Case {
        const char* format;
        std::vector<std::string> args;
        const char* expect;  // nullptr: a format error
    } cases[] = {
        {"{0}", {"a"}, "a"},
        {"{1}-{0}", {"a", "b"}, "b-a"},
        {"{{literal}} {0}", {"x"}, "{literal} x"},
        {"{0,5} {0:N2}", {"7"}, "7 7"},  // alignment and format items keep the value as it is
        {"{1}", {"only one"}, nullptr},
        {"{x}", {"a"}, nullptr},
        {"open {0", {"a"}, nullptr},
        {"close }", {}, nullptr},
    };
    for (const Case& c : cases) {
        if (c.expect) {
            EXPECT_EQ(FormatComposite(c.format, c.args), c.expect) << c.format;
        } else {
            EXPECT_THROW(FormatComposite(c.format, c.args), std::invalid_argument) << c.format;
        }
    }
}

}  // namespace

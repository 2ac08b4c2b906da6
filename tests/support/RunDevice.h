#pragma once
// Boots the emulated device in this process and runs it to its end; what the scripts printed
// comes back, and the run must end normally.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/Device.h"

namespace testing_support {

inline std::string RunDevice(tessera_host::RunOptions o) {
    ::testing::internal::CaptureStdout();
    int status = -1;
    {
        tessera_host::Device d(std::move(o));
        d.Boot();
        status = d.Run();
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    return out;
}

}  // namespace testing_support

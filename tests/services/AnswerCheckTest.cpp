// The plug-in answer check of the fuzz target, run on seeded random answers in every build (the
// fuzz build runs it on libFuzzer's inputs).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// Declared by hand because the fuzz target that defines it has no header included here, so the
// signature must match that definition. It takes a length and no terminator, and 0 is the result
// the test accepts.
int CheckPluginAnswer(const std::uint8_t* data, std::size_t size);

namespace {

TEST(PluginAnswers, AnyBytesNeverCrashAndAnswerEachRequestAtMostOnce) {
    // Fragments of real answers let random joins get past the JSON parser. For instance {,
    // "callbackId":, "7", a comma and "response":"12"} join into a complete answer. Others probe
    // limits: 2147483648 is one above the largest int, and \xff is not valid UTF-8.
    const std::vector<std::string> pieces = {"\"response\":",
                                             "\"error\":",
                                             "\"callbackId\":",
                                             "\"7\"",
                                             "7",
                                             "-1",
                                             "1e3",
                                             "99999999999",
                                             "null",
                                             "true",
                                             "\"\"",
                                             "{",
                                             "}",
                                             "[",
                                             "]",
                                             ",",
                                             ":",
                                             "\"x\"",
                                             "\"\\u0000\"",
                                             "\xff",
                                             "2147483648",
                                             "\"+5\"",
                                             " ",
                                             "\"response\":\"12\"}",
                                             "}"};
    // The seed is fixed, so a failing input comes back on the next run.
    std::mt19937 rng(20261225);
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        // Zero to seven pieces; zero tests the empty input.
        const int n = static_cast<int>(rng() % 8);
        for (int k = 0; k < n; ++k) s += pieces[rng() % pieces.size()];
        // About a quarter of the inputs get one random byte, possibly a NUL. The emptiness check
        // prevents a modulo by zero.
        if (rng() % 4 == 0 && !s.empty()) s[rng() % s.size()] = static_cast<char>(rng());
        SCOPED_TRACE(s);
        EXPECT_EQ(CheckPluginAnswer(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), 0);
    }
}

}  // namespace

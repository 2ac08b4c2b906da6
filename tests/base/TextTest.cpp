// ASCII case rules and hex digits: bytes outside A-Z are never folded, whatever the locale.
#include <gtest/gtest.h>

#include <clocale>

#include "base/Hex.h"
#include "base/Text.h"

namespace {

TEST(Text, AsciiLowerFoldsOnlyAToZ) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"UI/Lobby/MainPanel.PNG", "ui/lobby/mainpanel.png"},
        {"@[`{", "@[`{"},  // the neighbours of 'A'..'Z' and 'a'..'z'
        {"\xC3\x84rger", "\xC3\x84rger"},  // UTF-8 bytes stay as they are
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    // A Latin-1 locale would make std::tolower fold 0xC4; ours must not.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    for (const Case& c : cases) EXPECT_EQ(base::AsciiLower(c.in), c.out) << c.in;
    std::setlocale(LC_CTYPE, "C");
}

TEST(Text, EqualsIgnoreCase) {
    EXPECT_TRUE(base::EqualsIgnoreCase("Content-Length", "content-length"));
    EXPECT_TRUE(base::EqualsIgnoreCase("", ""));
    EXPECT_FALSE(base::EqualsIgnoreCase("abc", "abcd"));
    EXPECT_FALSE(base::EqualsIgnoreCase("[", "{"));  // 0x5B vs 0x7B: not a case pair
    EXPECT_FALSE(base::EqualsIgnoreCase("\xC4", "\xE4"));
}

TEST(Hex, TwoDigitsPerByteInEitherCase) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(base::Hex(bytes), "000fa5ff");
    EXPECT_EQ(base::Hex(bytes, base::HexCase::Upper), "000FA5FF");
    EXPECT_EQ(base::Hex({}), "");
    std::string out = "\\x";
    base::AppendHex(out, 0x1b);
    EXPECT_EQ(out, "\\x1b");
}

}  // namespace

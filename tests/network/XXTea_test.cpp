/*
 * Compares XXTea with stored vectors, then pins its edge cases: data that does not fill a word,
 * long and short keys, empty input and a bad length. The data's length is enciphered along with
 * it, which is why the output grows and why Decrypt can reject its input.
 */
#include <gtest/gtest.h>

#include <random>

#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/XXTea.h"
#include "TestData.h"

using namespace Tessera::NetWork;

TEST(XXTea, MatchesTheLengthWordVariantOfAnIndependentImplementation) {
    const auto vectors = nettest::LoadJson("xxtea-vectors.json");
    for (const auto& c : vectors["cases"]) {
        auto data = nettest::FromHex(c["data"]);
        auto key = nettest::FromHex(c["key"]);
        auto cipher = XXTea::Encrypt(data, key);
        // Compared as text, so the stored cipher must be in lower case, as ToHex writes it.
        EXPECT_EQ(nettest::ToHex(cipher), c["cipher"]) << c["data"] << " key " << c["key"];
        EXPECT_EQ(XXTea::Decrypt(cipher, key), data);
    }
}

TEST(XXTea, FiveBytesBecomeTwelveAndComeBack) {
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> key = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    auto cipher = XXTea::Encrypt(data, key);
    // Five bytes fill two 4-byte words after padding, and the length word makes three: 12 bytes.
    EXPECT_EQ(cipher.size(), 12u);
    EXPECT_EQ(XXTea::Decrypt(cipher, key), data);
    // Under another key the stated length is garbage: an error, or at least other bytes.
    try {
        EXPECT_NE(XXTea::Decrypt(cipher, std::vector<uint8_t>(16, 0)), data);
    } catch (const IndexOutOfRangeException&) {
    }
}

TEST(XXTea, KeyBeyondSixteenBytesIsIgnoredAndShortKeysArePadded) {
    const std::vector<uint8_t> data(10, 0x33);
    std::vector<uint8_t> key16(16, 0);
    key16[0] = 7;
    std::vector<uint8_t> key20 = key16;
    key20.insert(key20.end(), {1, 2, 3, 4});
    EXPECT_EQ(XXTea::Encrypt(data, key16), XXTea::Encrypt(data, key20));
    // The key {7} must act like 7 followed by fifteen zeros, so padding adds zeros at the end.
    EXPECT_EQ(XXTea::Encrypt(data, key16), XXTea::Encrypt(data, std::vector<uint8_t>{7}));
}

TEST(XXTea, EmptyDataIsReturnedAsIs) {
    EXPECT_TRUE(XXTea::Encrypt({}, std::vector<uint8_t>(16, 1)).empty());
    EXPECT_TRUE(XXTea::Decrypt({}, std::vector<uint8_t>(16, 1)).empty());
}

TEST(XXTea, StatedLengthLargerThanTheDataRaises) {
    const std::vector<uint8_t> key(16, 3);
    // Random words decipher to a random length word, nearly always past the data.
    std::mt19937 rng(1);
    int raised = 0;
    for (int i = 0; i < 200; ++i) {
        // Gives 4 to 24 bytes, always whole words; the fixed seed repeats the same junk on each
        // run.
        std::vector<uint8_t> junk(4 + 4 * (rng() % 6));
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        try {
            auto out = XXTea::Decrypt(junk, key);
            EXPECT_LE(out.size(), junk.size());
        } catch (const IndexOutOfRangeException&) {
            ++raised;
        }
    }
    EXPECT_GT(raised, 150) << "random words almost always state a length past the data";

    // One word cannot be deciphered; its value is the stated length.
    EXPECT_THROW(XXTea::Decrypt(std::vector<uint8_t>{5, 0, 0, 0}, key), IndexOutOfRangeException);
    // The word reads as 3, low byte first, so the first three of its own four bytes come back; the
    // 5 above asks for more than four.
    EXPECT_EQ(XXTea::Decrypt(std::vector<uint8_t>{3, 0, 0, 0}, key),
              (std::vector<uint8_t>{3, 0, 0}));
}

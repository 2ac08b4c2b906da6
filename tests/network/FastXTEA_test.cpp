/*
 * Checks an in-place cipher on 8-byte blocks and its key schedule: against fixed vectors, by round
 * trips, and by comparing the vector code paths with the scalar one. A 16-byte key is first
 * expanded into a FastXTEAKey, whose round keys are checked directly, and that object then goes to
 * Encrypt and Decrypt, which overwrite the buffer they are given. Tests that name a vector path
 * ask IsSupported first, because naming a path the processor lacks throws. The random generators
 * have fixed seeds, so a failing length or trial comes back on the next run.
 */
#include <gtest/gtest.h>

#include <random>

#include "Tessera/NetWork/FastXTEA.h"
#include "Tessera/NetWork/NetException.h"
#include "TestData.h"

using namespace Tessera::NetWork;

namespace {

// Takes the generator by reference, so successive calls continue one sequence and give different
// bytes.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

const XteaPath kPaths[] = {XteaPath::Scalar, XteaPath::Sse2, XteaPath::Avx2};

}  // namespace

TEST(FastXTEAKey, RoundKeysOfTheAllZeroKey) {
    const std::vector<uint8_t> zero(16, 0);
    FastXTEAKey key(zero);
    EXPECT_EQ(key.Sum0[0], 0u);
    EXPECT_EQ(key.Sum1[0], 0x9E3779B9u);
    // With no key words every round key is just the running sum.
    for (int i = 0; i < 8; ++i) {
        // The product is formed in 64 bits and cut to 32, which matches a running sum that wraps:
        // for i = 2 it is 0x13C6EF372, kept as 0x3C6EF372. Sum1 is one delta ahead of Sum0 at the
        // same index.
        EXPECT_EQ(key.Sum0[i], static_cast<uint32_t>(0x9E3779B9ull * i));
        EXPECT_EQ(key.Sum1[i], static_cast<uint32_t>(0x9E3779B9ull * (i + 1)));
    }
}

TEST(FastXTEAKey, ReadsKeyWordsBigEndianIntoTheSchedule) {
    std::vector<uint8_t> bytes = nettest::FromHex("000000010000000200000003000000ff");
    FastXTEAKey key(bytes);
    EXPECT_EQ(key._s, (std::array<uint32_t, 4>{1, 2, 3, 255}));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), key.Key.begin()));
    // sum = 0 picks word 0; after one delta, (sum >> 11) & 3 = 3.
    EXPECT_EQ(key.Sum0[0], 1u);
    EXPECT_EQ(key.Sum1[0], 0x9E3779B9u + 255u);
}

TEST(FastXTEAKey, RejectsKeysThatAreNot16Bytes) {
    // 15 and 17 sit on either side of the one accepted length. An exception of another type is not
    // caught here and fails the test too.
    for (size_t n : {0u, 15u, 17u, 32u}) {
        std::vector<uint8_t> bytes(n, 1);
        try {
            FastXTEAKey key(bytes);
            ADD_FAILURE() << n << " bytes accepted";
        } catch (const ArgumentException& ex) {
            EXPECT_STREQ(ex.what(), "XTEAKey key length must is 16");
        }
    }
}

TEST(FastXTEA, MatchesIndependentVectors) {
    const auto vectors = nettest::LoadJson("xtea8-vectors.json");
    for (const auto& c : vectors["cases"]) {
        std::vector<uint8_t> key = nettest::FromHex(c["key"]);
        std::vector<uint8_t> data = nettest::FromHex(c["data"]);
        for (XteaPath path : kPaths) {
            if (!FastXTEA::IsSupported(path)) continue;
            std::vector<uint8_t> buf = data;
            FastXTEA::Encrypt(path, buf, FastXTEAKey(key));
            EXPECT_EQ(nettest::ToHex(buf), c["cipher"]) << FastXTEA::PathName(path);
            FastXTEA::Decrypt(path, buf, FastXTEAKey(key));
            EXPECT_EQ(buf, data);
        }
    }
}

TEST(FastXTEA, WholeBlocksOnlyTheTailStaysPlain) {
    std::mt19937 rng(7);
    FastXTEAKey key(RandomBytes(rng, 16));
    // 20 bytes make two whole blocks and a tail of 4, which the cipher has to leave alone.
    const std::vector<uint8_t> plain = RandomBytes(rng, 20);
    std::vector<uint8_t> body = plain;
    FastXTEA::Encrypt(body, key);
    EXPECT_NE(std::vector<uint8_t>(body.begin(), body.begin() + 8),
              std::vector<uint8_t>(plain.begin(), plain.begin() + 8));
    EXPECT_NE(std::vector<uint8_t>(body.begin() + 8, body.begin() + 16),
              std::vector<uint8_t>(plain.begin() + 8, plain.begin() + 16));
    EXPECT_EQ(std::vector<uint8_t>(body.begin() + 16, body.end()),
              std::vector<uint8_t>(plain.begin() + 16, plain.end()));
    // The blocks are independent: block 1 alone enciphers to the same bytes.
    std::vector<uint8_t> second(plain.begin() + 8, plain.begin() + 16);
    FastXTEA::Encrypt(second, key);
    EXPECT_EQ(second, std::vector<uint8_t>(body.begin() + 8, body.begin() + 16));

    // Below 8 bytes there is no whole block, so Encrypt must change nothing and raise no error,
    // down to an empty buffer.
    for (size_t n = 0; n < 8; ++n) {
        std::vector<uint8_t> shortBody = RandomBytes(rng, n), copy = shortBody;
        FastXTEA::Encrypt(shortBody, key);
        EXPECT_EQ(shortBody, copy) << n;
    }
}

TEST(FastXTEA, RoundTripsRandomLengths) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 400; ++trial) {
        FastXTEAKey key(RandomBytes(rng, 16));
        const auto plain = RandomBytes(rng, rng() % 201);
        auto body = plain;
        FastXTEA::Encrypt(body, key);
        EXPECT_EQ(body.size(), plain.size());
        if (plain.size() >= 8) {
            EXPECT_NE(body, plain);
        }
        FastXTEA::Decrypt(body, key);
        ASSERT_EQ(body, plain) << "length " << plain.size();
    }
}

// The vector paths must give exactly the scalar bytes for every length (tails of 0..15 blocks
// after the wide steps, partial last blocks) and for unaligned buffers.
TEST(FastXTEA, VectorPathsAgreeWithTheScalarPath) {
    std::mt19937 rng(2024);
    int compared = 0;
    // Lengths 0 to 300 are tried one by one, then in steps of 37 up to 1077, which reaches long
    // bodies without running them all.
    for (size_t len = 0; len <= 1100; len += (len < 300 ? 1 : 37)) {
        FastXTEAKey key(RandomBytes(rng, 16));
        // The 3 spare bytes leave room for the largest offset. Those outside the view act as guard
        // bytes: offset of them before it and 3 - offset after it.
        std::vector<uint8_t> storage = RandomBytes(rng, len + 3);
        const size_t offset = len % 4;  // vary alignment
        std::span<uint8_t> plain(storage.data() + offset, len);
        std::vector<uint8_t> scalar(plain.begin(), plain.end());
        FastXTEA::Encrypt(XteaPath::Scalar, scalar, key);
        for (XteaPath path : {XteaPath::Sse2, XteaPath::Avx2}) {
            if (!FastXTEA::IsSupported(path)) continue;
            std::vector<uint8_t> copy = storage;
            std::span<uint8_t> view(copy.data() + offset, len);
            FastXTEA::Encrypt(path, view, key);
            ASSERT_TRUE(std::equal(view.begin(), view.end(), scalar.begin()))
                << FastXTEA::PathName(path) << " encrypt, length " << len;
            // Bytes around the view are not touched.
            ASSERT_TRUE(std::equal(copy.begin(), copy.begin() + offset, storage.begin()));
            ASSERT_TRUE(std::equal(copy.begin() + offset + len, copy.end(),
                                   storage.begin() + offset + len));
            FastXTEA::Decrypt(path, view, key);
            // Comparing the whole copy, guard bytes included, also catches a decrypt that writes
            // outside the view.
            ASSERT_EQ(copy, storage) << FastXTEA::PathName(path) << " decrypt, length " << len;
            ++compared;
        }
    }
    // Without this, a processor with neither vector path would report a pass although nothing was
    // compared.
    if (compared == 0) GTEST_SKIP() << "no vector path on this processor";
}

TEST(FastXTEA, UnsupportedPathIsAnError) {
    for (XteaPath path : kPaths) {
        std::vector<uint8_t> data(16, 0);
        FastXTEAKey key(std::vector<uint8_t>(16, 1));
        if (FastXTEA::IsSupported(path))
            EXPECT_NO_THROW(FastXTEA::Encrypt(path, data, key));
        else
            EXPECT_THROW(FastXTEA::Encrypt(path, data, key), InvalidOperationException);
    }
    EXPECT_TRUE(FastXTEA::IsSupported(FastXTEA::BestPath()));
}

#include <gtest/gtest.h>

#include <random>

#include "Tessera/NetWork/BigInteger.h"
#include "Tessera/NetWork/NetException.h"
#include "TestData.h"

using namespace Tessera::NetWork;

namespace {

template <class F>
std::string ArithmeticMessage(F&& f) {
    try {
        f();
    } catch (const ArithmeticException& ex) {
        return ex.what();
    }
    return "<no error>";
}

// A random source that hands out prepared bytes in order.
RandomSource Scripted(std::vector<uint8_t> bytes) {
    auto pos = std::make_shared<size_t>(0);
    return [bytes, pos](std::span<uint8_t> out) {
        for (auto& b : out) b = bytes.at((*pos)++);
    };
}

}  // namespace

TEST(BigInteger, ConstructorErrors) {
    const std::vector<uint8_t> b281(281, 1);
    const std::vector<uint8_t> b300(300, 1);
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* message;
    };
    const Case cases[] = {
        {"digit outside radix 16", [] { BigInteger("12G4", 16); },
         "Invalid string in constructor."},
        {"digit outside radix 2", [] { BigInteger("1012", 2); }, "Invalid string in constructor."},
        {"space", [] { BigInteger("12 4", 10); }, "Invalid string in constructor."},
        {"radix 1", [] { BigInteger("0", 1); }, "Radix must be >= 2 and <= 36"},
        {"radix 37", [] { BigInteger("0", 37); }, "Radix must be >= 2 and <= 36"},
        {"281 bytes", [&] { BigInteger{std::span<const uint8_t>(b281)}; },
         "Byte overflow in constructor."},
        {"window of 281 bytes", [&] { BigInteger(std::span<const uint8_t>(b300), 10, 281); },
         "Byte overflow in constructor."},
        {"71 words of hex digits", [] { BigInteger(std::string(71 * 8, 'F'), 16); },
         "Byte overflow in constructor."},
    };
    for (const Case& c : cases) EXPECT_EQ(ArithmeticMessage(c.make), c.message) << c.what;

    // The edges that still fit.
    EXPECT_NO_THROW(BigInteger(std::span<const uint8_t>(b300), 20, 280));
    EXPECT_NO_THROW(BigInteger("zZ", 36));
    EXPECT_EQ(BigInteger("zZ", 36), BigInteger(35 * 36 + 35));
    EXPECT_EQ(BigInteger("7" + std::string(559, 'F'), 16).bitCount(), 2239);
}

TEST(BigInteger, ByteWindowsAndMinimalBytes) {
    const std::vector<uint8_t> bytes = {0x00, 0x00, 0x0A, 0xFF, 0x10};
    EXPECT_EQ(BigInteger(bytes).getBytes(), (std::vector<uint8_t>{0x0A, 0xFF, 0x10}));
    EXPECT_EQ(BigInteger(bytes, 2, 2).getBytes(), (std::vector<uint8_t>{0x0A, 0xFF}));
    EXPECT_EQ(BigInteger(bytes, 3, -1).ToHexString(), "FF10");
    EXPECT_TRUE(BigInteger(bytes, 0, 2).getBytes().empty());
    EXPECT_THROW(BigInteger(bytes, 4, 2), IndexOutOfRangeException);

    // A 16-byte value whose first byte is 0 comes out shorter.
    std::vector<uint8_t> key(16, 0x5A);
    key[0] = 0;
    EXPECT_EQ(BigInteger(key).getBytes().size(), 15u);
}

TEST(BigInteger, HexAndDecimalText) {
    struct Case {
        std::string text;
        int radix;
        std::string hex, dec;
    };
    const Case cases[] = {
        {"0", 16, "0", "0"},
        {"00000001", 16, "1", "1"},
        {"1234567890abcdef1234", 16, "1234567890ABCDEF1234", "85968058272638546416180"},
        {"100000000", 16, "100000000", "4294967296"},
        {"255", 10, "FF", "255"},
        {"-1", 10, std::string(560, 'F'), "-1"},  // the 70-word two's complement
    };
    for (const Case& c : cases) {
        BigInteger v(c.text, c.radix);
        EXPECT_EQ(v.ToHexString(), c.hex) << c.text;
        EXPECT_EQ(v.ToString(), c.dec) << c.text;
    }
}

TEST(BigInteger, ArithmeticAndItsErrors) {
    BigInteger a("123456789ABCDEF", 16), b(1000);
    EXPECT_EQ((a * b - a).ToString(), (BigInteger(999) * a).ToString());
    EXPECT_NE(a, b);
    EXPECT_EQ(BigInteger(4).modPow(BigInteger(13), BigInteger(497)), BigInteger(445));
    EXPECT_EQ(BigInteger(-3).modPow(BigInteger(3), BigInteger(10)), BigInteger(3));  // -27 mod 10
    EXPECT_EQ(BigInteger(48).gcd(BigInteger(180)), BigInteger(12));
    EXPECT_EQ(BigInteger(3).modInverse(BigInteger(11)), BigInteger(4));

    EXPECT_EQ(ArithmeticMessage([] { BigInteger(2).modPow(BigInteger(-1), BigInteger(7)); }),
              "Positive exponents only.");
    EXPECT_EQ(ArithmeticMessage([] { BigInteger(6).modInverse(BigInteger(9)); }), "No inverse!");
    BigInteger big("1" + std::string(280, '0'), 16);                     // 2^1120
    EXPECT_NO_THROW(big * BigInteger("7" + std::string(279, 'F'), 16));  // 2239 bits
    EXPECT_EQ(ArithmeticMessage([&] { big* big; }), "Multiplication overflow.");
    for (int bits : {0, 2241, -5})
        EXPECT_EQ(ArithmeticMessage([&] { BigInteger(10).genCoPrime(bits, CryptoRandom()); }),
                  "Number of required bits is not valid.")
            << bits;
}

TEST(BigInteger, GenCoPrimeForcesTheTopBitAndSkipsCandidatesSharingAFactor) {
    // phi = 2 * 3 * 5 * 7: the first candidate 0x80000001 (odd, but divisible by 3) is skipped,
    // the second, 0x8000000B, is coprime and taken.
    BigInteger phi(210);
    auto rand = Scripted({0x01, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00});
    BigInteger e = phi.genCoPrime(32, rand);
    EXPECT_EQ(e.ToHexString(), "8000000B");
    EXPECT_EQ(e.gcd(phi), BigInteger(1));

    // 40 bits: two words, the top one masked to 8 bits with bit 7 set.
    auto rand40 = Scripted({0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F});
    EXPECT_EQ(BigInteger(2).genCoPrime(40, rand40).ToHexString(), "FF00000001");

    for (int i = 0; i < 50; ++i) {
        BigInteger r = phi.genCoPrime(32, CryptoRandom());
        ASSERT_EQ(r.bitCount(), 32);
        ASSERT_EQ(r.gcd(phi), BigInteger(1));
    }
}

// The CRT exponentiation gives modPow's value bit for bit: every base (negative ones and ones
// past n included) and exponent on small prime pairs, where reduced exponents of 0 and bases
// divisible by a prime are frequent; shapes the shortcut does not hold for go the plain way.
TEST(BigInteger, ModPowCrtEqualsModPowOnSmallKeys) {
    struct Key {
        int p, q;
    } keys[] = {{3, 5},
                {5, 7},
                {7, 3},
                {11, 13},
                {13, 11},
                {17, 5},
                // not two distinct primes: plain path
                {9, 7},
                {7, 7},
                {15, 11},
                {1, 7},
                {2, 7}};
    for (const Key& k : keys) {
        const BigInteger p(k.p), q(k.q), n(k.p * k.q);
        for (int e = 1; e <= 24; ++e) {
            const BigInteger exp(e);  // one object per exponent: later bases use its kept form
            for (int c = -4; c <= k.p * k.q + 4; ++c) {
                BigInteger base(c);
                ASSERT_EQ(base.modPowCrt(exp, n, p, q).getBytes(), base.modPow(exp, n).getBytes())
                    << c << "^" << e << " mod " << k.p << "*" << k.q;
            }
        }
    }
    // A modulus other than p*q, and an exponent used with one key and then another.
    const BigInteger exp(7);
    EXPECT_EQ(BigInteger(10).modPowCrt(exp, BigInteger(37), BigInteger(5), BigInteger(7)),
              BigInteger(10).modPow(exp, BigInteger(37)));
    EXPECT_EQ(BigInteger(10).modPowCrt(exp, BigInteger(35), BigInteger(5), BigInteger(7)),
              BigInteger(10).modPow(exp, BigInteger(35)));
    EXPECT_EQ(BigInteger(10).modPowCrt(exp, BigInteger(143), BigInteger(11), BigInteger(13)),
              BigInteger(10).modPow(exp, BigInteger(143)));
    BigInteger copied = exp;
    EXPECT_EQ(BigInteger(12).modPowCrt(copied, BigInteger(35), BigInteger(5), BigInteger(7)),
              BigInteger(12).modPow(exp, BigInteger(35)));
    EXPECT_EQ(ArithmeticMessage([] {
                  BigInteger(2).modPowCrt(BigInteger(-1), BigInteger(35), BigInteger(5),
                                          BigInteger(7));
              }),
              "Positive exponents only.");
}

// On the development key: the private exponent through the CRT against the plain way, for
// values at the edges of the range (0, 1, n-1, n, past n, multiples of p and q, 280-byte
// negative patterns) and random ones.
TEST(BigInteger, ModPowCrtEqualsModPowOnTheDevelopmentKey) {
    auto dev = nettest::LoadJson("dev-crypto.json");
    const BigInteger p(dev["rsa_p"].get<std::string>(), 16), q(dev["rsa_q"].get<std::string>(), 16);
    const BigInteger n = p * q, one(1);
    const BigInteger phi = (p - one) * (q - one);
    BigInteger e("C0000001", 16);
    while (e.gcd(phi) != one) e = e - BigInteger(-2);
    const BigInteger d = e.modInverse(phi);
    std::vector<BigInteger> bases = {BigInteger(0),
                                     one,
                                     n - one,
                                     n,
                                     n * BigInteger(3) - one,
                                     p,
                                     q,
                                     p * BigInteger(5),
                                     q * BigInteger(77),
                                     BigInteger(-2)};
    bases.emplace_back(std::vector<uint8_t>(280, 0xFF));  // -1 as 70 words
    std::mt19937 rng(11);
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> bytes(1 + rng() % 128);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        bases.emplace_back(bytes);
    }
    for (const BigInteger& c : bases)
        EXPECT_EQ(c.modPowCrt(d, n, p, q).getBytes(), c.modPow(d, n).getBytes()) << c.ToString();
}

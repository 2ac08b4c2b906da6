#pragma once
// Arbitrary-precision integer for the RSA key exchange, on OpenSSL's BIGNUM. It keeps the
// capacity of a 70-word (2240-bit) two's-complement number: inputs and products that do not fit
// raise ArithmeticException with the messages the key exchange code expects.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct bignum_st;

namespace Tessera::NetWork {

// Fills the span with random bytes.
using RandomSource = std::function<void(std::span<uint8_t>)>;
// The process's cryptographic random source (OpenSSL RAND_bytes).
RandomSource CryptoRandom();

class BigInteger {
public:
    static constexpr int maxLength = 70;  // words of 32 bits

    BigInteger();  // zero
    BigInteger(int64_t value);
    // `length` bytes from `offset`, read as an unsigned big-endian number (two's complement when
    // all 280 bytes are given and the top bit is set); -1 means up to the end. Throws
    // "Byte overflow in constructor." for more than 280 bytes.
    explicit BigInteger(std::span<const uint8_t> inData, int offset = 0, int length = -1);
    // Digits in radix 2..36, letters in either case, an optional leading '-'.
    BigInteger(std::string_view value, int radix);

    BigInteger(const BigInteger& other);
    BigInteger(BigInteger&& other) noexcept;
    BigInteger& operator=(const BigInteger& other);
    BigInteger& operator=(BigInteger&& other) noexcept;
    ~BigInteger();

    friend BigInteger operator-(const BigInteger& a, const BigInteger& b);
    friend BigInteger operator*(const BigInteger& a,
                                const BigInteger& b);  // "Multiplication overflow."
    friend bool operator==(const BigInteger& a, const BigInteger& b);
    friend bool operator!=(const BigInteger& a, const BigInteger& b) { return !(a == b); }

    // this^exp mod n, in [0, n). "Positive exponents only." for a negative exponent.
    BigInteger modPow(const BigInteger& exp, const BigInteger& n) const;
    // The same value as modPow(exp, n), bit for bit, for n = p*q with p and q distinct primes,
    // worked out through the Chinese remainder theorem (two half-size exponentiations). What
    // depends on the key alone (exp mod p-1, exp mod q-1, q^-1 mod p, the Montgomery forms of p
    // and q, whether p and q are prime) is computed on the first call and kept with `exp` for
    // later calls on the same p, q and n. Any other n, p, q goes the plain way.
    BigInteger modPowCrt(const BigInteger& exp, const BigInteger& n, const BigInteger& p,
                         const BigInteger& q) const;
    BigInteger gcd(const BigInteger& other) const;
    // A random `bits`-bit number (top bit set) coprime to this one. "Number of required bits is
    // not valid." outside 1..2240. Words are drawn 4 bytes at a time, little-endian.
    BigInteger genCoPrime(int bits, const RandomSource& rand) const;
    // The inverse modulo `modulus`, in [0, modulus). "No inverse!" when there is none.
    BigInteger modInverse(const BigInteger& modulus) const;

    // Minimal big-endian bytes: ceil(bit length / 8), no sign byte; empty for zero.
    std::vector<uint8_t> getBytes() const;
    // Upper-case hexadecimal without leading zeros ("0" for zero).
    std::string ToHexString() const;
    // Decimal, with a '-' for negative values.
    std::string ToString() const;

    int bitCount() const;
    int dataLength() const;  // 32-bit words in use, at least 1
    bool IsNegative() const;

private:
    struct Free {
        void operator()(bignum_st* bn) const;
    };
    explicit BigInteger(std::unique_ptr<bignum_st, Free> bn);
    // The 70-word two's-complement pattern: the value itself when non-negative.
    std::unique_ptr<bignum_st, Free> FixedWidth() const;
    void CheckCapacity(const char* message) const;

    struct CrtForm;
    std::shared_ptr<const CrtForm> CrtFor(const BigInteger& n, const BigInteger& p,
                                          const BigInteger& q) const;

    std::unique_ptr<bignum_st, Free> m_bn;
    // Set on a private exponent by modPowCrt; shared by copies (it never changes once made).
    mutable std::atomic<std::shared_ptr<const CrtForm>> m_crt;
};

}  // namespace Tessera::NetWork

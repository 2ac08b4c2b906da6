/*
 * Does signed big-number arithmetic for the RSA code, each value owning one OpenSSL BIGNUM. The
 * byte and text constructors and the product enforce the 2240-bit capacity; subtraction, gcd and
 * the modular operations do not test their results. Failures inside OpenSSL turn into exceptions
 * through Check and CheckOk. modPow is the plain exponentiation, while modPowCrt takes a shortcut
 * with key-dependent values that CrtFor builds and caches in the exponent, and falls back to
 * modPow where the shortcut does not hold. Bytes, hex text and word counts go through FixedWidth,
 * so negative values appear there as two's complement.
 */
#include "Tessera/NetWork/BigInteger.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>

#include "Tessera/NetWork/NetException.h"

namespace Tessera::NetWork {

namespace {

constexpr int kMaxBits = BigInteger::maxLength * 32;  // 2240
constexpr int kMaxBytes = BigInteger::maxLength * 4;  // 280

// One scratch context per thread, made on first use and freed when the thread ends, because a
// BN_CTX must not be shared between threads. If that first allocation fails, the null pointer
// stays and later calls on the thread throw too.
BN_CTX* Ctx() {
    thread_local std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    if (!ctx) throw NetException("out of memory for big number arithmetic");
    return ctx.get();
}

BIGNUM* Check(BIGNUM* bn) {
    if (!bn) throw NetException("out of memory for big number arithmetic");
    return bn;
}

void CheckOk(int ok) {
    if (!ok) throw ArithmeticException("big number arithmetic failed");
}

}  // namespace

RandomSource CryptoRandom() {
    return [](std::span<uint8_t> out) {
        // An empty request succeeds without touching the generator.
        if (out.empty()) return;
        if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1)
            throw NetException("the cryptographic random source failed");
    };
}

void BigInteger::Free::operator()(bignum_st* bn) const {
    // Overwrites the digits before releasing them, since the number may be a prime or a private
    // exponent.
    BN_clear_free(bn);
}

BigInteger::BigInteger() : m_bn(Check(BN_new())) {}

BigInteger::BigInteger(std::unique_ptr<bignum_st, Free> bn) : m_bn(std::move(bn)) {}

BigInteger::BigInteger(int64_t value) : m_bn(Check(BN_new())) {
    // Negating in unsigned arithmetic keeps INT64_MIN defined: its magnitude, 2^63, does not fit
    // in int64_t.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint8_t bytes[8];
    // Big-endian, as BN_bin2bn reads it: 258 gives six zero bytes, then 1 and 2.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(magnitude >> (56 - 8 * i));
    Check(BN_bin2bn(bytes, 8, m_bn.get()));
    BN_set_negative(m_bn.get(), value < 0);
}

BigInteger::BigInteger(std::span<const uint8_t> inData, int offset, int length)
    : m_bn(Check(BN_new())) {
    // An offset past the end makes the length negative here, and the range test below then refuses
    // it.
    if (length == -1) length = static_cast<int>(inData.size()) - offset;
    if (offset < 0 || length < 0 || static_cast<size_t>(offset) + length > inData.size())
        throw IndexOutOfRangeException("Index was outside the bounds of the array.");
    if (length > kMaxBytes) throw ArithmeticException("Byte overflow in constructor.");
    Check(BN_bin2bn(inData.data() + offset, length, m_bn.get()));
    if (length == kMaxBytes && (inData[offset] & 0x80)) {
        // All 70 words given with the top bit set: a negative two's-complement value.
        BigInteger wrap(1);
        // Subtracting 2^2240 gives the signed value: 280 bytes of 0xFF read as 2^2240 - 1 and
        // become -1. With 279 bytes or fewer the number stays positive whatever its top bit.
        CheckOk(BN_lshift(wrap.m_bn.get(), wrap.m_bn.get(), kMaxBits));
        CheckOk(BN_sub(m_bn.get(), m_bn.get(), wrap.m_bn.get()));
    }
}

// Builds the magnitude one digit at a time, multiplying by the radix and adding: "1f" in radix 16
// goes 1, then 1 * 16 + 15 = 31. An empty string or a lone '-' gives zero.
BigInteger::BigInteger(std::string_view value, int radix) : m_bn(Check(BN_new())) {
    if (radix < 2 || radix > 36) throw ArithmeticException("Radix must be >= 2 and <= 36");
    bool negative = false;
    size_t i = 0;
    if (!value.empty() && value[0] == '-') {
        negative = true;
        i = 1;
    }
    for (; i < value.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        // Above every allowed radix, so a character that is no digit fails the same test as a
        // digit that is too large, such as '9' in radix 8.
        int digit = 99;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (std::isalpha(c))
            digit = std::toupper(c) - 'A' + 10;
        if (digit >= radix) throw ArithmeticException("Invalid string in constructor.");
        CheckOk(BN_mul_word(m_bn.get(), static_cast<BN_ULONG>(radix)));
        CheckOk(BN_add_word(m_bn.get(), static_cast<BN_ULONG>(digit)));
        // The sign takes the top bit of the 70 words, so a magnitude needs 2239 bits or fewer.
        if (BN_num_bits(m_bn.get()) > kMaxBits - 1)
            throw ArithmeticException("Byte overflow in constructor.");
    }
    // The loop works on the magnitude, so the sign goes on last. OpenSSL keeps zero non-negative,
    // which makes "-0" equal to 0.
    BN_set_negative(m_bn.get(), negative);
}

BigInteger::BigInteger(const BigInteger& other)
    : m_bn(Check(BN_dup(other.m_bn.get()))), m_crt(other.m_crt.load()) {}
// The source is left without a BIGNUM: afterwards it may only be destroyed or assigned to.
BigInteger::BigInteger(BigInteger&& other) noexcept
    : m_bn(std::move(other.m_bn)), m_crt(other.m_crt.exchange(nullptr)) {}
BigInteger& BigInteger::operator=(const BigInteger& other) {
    if (this != &other) {
        // The duplicate is made before the old number is released, so a failed copy leaves this
        // value as it was.
        m_bn.reset(Check(BN_dup(other.m_bn.get())));
        m_crt.store(other.m_crt.load());
    }
    return *this;
}
BigInteger& BigInteger::operator=(BigInteger&& other) noexcept {
    if (this != &other) {
        m_bn = std::move(other.m_bn);
        m_crt.store(other.m_crt.exchange(nullptr));
    }
    return *this;
}
BigInteger::~BigInteger() = default;

void BigInteger::CheckCapacity(const char* message) const {
    // Positive values up to 2^2239 - 1, negative ones down to -2^2239.
    int bits = BN_num_bits(m_bn.get());
    if (bits < kMaxBits) return;
    // A 2240-bit magnitude fits in one case, exactly -2^2239. The next value down, -2^2239 - 1,
    // has just as many bits and is refused.
    if (bits == kMaxBits && BN_is_negative(m_bn.get())) {
        BigInteger lowest(1);
        CheckOk(BN_lshift(lowest.m_bn.get(), lowest.m_bn.get(), kMaxBits - 1));
        BN_set_negative(lowest.m_bn.get(), 1);
        if (lowest == *this) return;
    }
    throw ArithmeticException(message);
}

BigInteger operator-(const BigInteger& a, const BigInteger& b) {
    BigInteger r;
    CheckOk(BN_sub(r.m_bn.get(), a.m_bn.get(), b.m_bn.get()));
    return r;
}

BigInteger operator*(const BigInteger& a, const BigInteger& b) {
    BigInteger r;
    CheckOk(BN_mul(r.m_bn.get(), a.m_bn.get(), b.m_bn.get(), Ctx()));
    // The BIGNUM grows as needed, so the full product exists before the limit is applied to it.
    r.CheckCapacity("Multiplication overflow.");
    return r;
}

bool operator==(const BigInteger& a, const BigInteger& b) {
    // Compares sign and magnitude; the cached CRT form plays no part in equality.
    return BN_cmp(a.m_bn.get(), b.m_bn.get()) == 0;
}

// Works with the absolute value of n, brings the base into [0, |n|), then picks the exponentiation
// by the parity of the modulus, as the Montgomery method needs an odd one.
BigInteger BigInteger::modPow(const BigInteger& exp, const BigInteger& n) const {
    if (BN_is_negative(exp.m_bn.get())) throw ArithmeticException("Positive exponents only.");
    if (BN_is_zero(n.m_bn.get())) throw ArithmeticException("Attempted to divide by zero.");
    BigInteger modulus(n);
    BN_set_negative(modulus.m_bn.get(), 0);
    BigInteger base;
    // BN_nnmod gives a non-negative remainder even for a negative base: -1 modulo 5 becomes 4, and
    // 4^3 = 64 then gives 4.
    CheckOk(BN_nnmod(base.m_bn.get(), m_bn.get(), modulus.m_bn.get(), Ctx()));
    BigInteger r;
    if (BN_is_odd(modulus.m_bn.get())) {
        // Constant time: the exponent is the private key on the decrypting side.
        CheckOk(BN_mod_exp_mont_consttime(r.m_bn.get(), base.m_bn.get(), exp.m_bn.get(),
                                          modulus.m_bn.get(), Ctx(), nullptr));
    } else {
        CheckOk(
            BN_mod_exp(r.m_bn.get(), base.m_bn.get(), exp.m_bn.get(), modulus.m_bn.get(), Ctx()));
    }
    return r;
}

// The key-only parts of a CRT exponentiation. `exact` is false when the shortcut would not give
// modPow's value (p or q not prime, p == q, no inverse): such a key goes the plain way.
struct BigInteger::CrtForm {
    // The first four identify the key this form was made for; dP, dQ and qInv are filled in only
    // when the primes pass the tests in CrtFor.
    BigInteger exp, n, p, q, dP, dQ, qInv;
    std::unique_ptr<BN_MONT_CTX, decltype(&BN_MONT_CTX_free)> montP{nullptr, BN_MONT_CTX_free};
    std::unique_ptr<BN_MONT_CTX, decltype(&BN_MONT_CTX_free)> montQ{nullptr, BN_MONT_CTX_free};
    bool exact = false;

    // Compares by value, so a form reached through a copied exponent also serves primes held in
    // other objects.
    bool For(const BigInteger& e, const BigInteger& nn, const BigInteger& pp,
             const BigInteger& qq) const {
        return e == exp && nn == n && pp == p && qq == q;
    }
};

// Returns the cached form if it matches this exponent and key, else builds one and replaces the
// cache, which holds a single key at a time. Threads that build at once each get a complete form,
// and the last one stored stays.
std::shared_ptr<const BigInteger::CrtForm> BigInteger::CrtFor(const BigInteger& n,
                                                              const BigInteger& p,
                                                              const BigInteger& q) const {
    std::shared_ptr<const CrtForm> kept = m_crt.load();
    if (kept && kept->For(*this, n, p, q)) return kept;
    // Values only: a copy would also share the cache of what it copies.
    auto value = [](const BigInteger& x) {
        // If the cache came along, form->exp would keep the earlier form alive, and that one its
        // predecessor, a chain growing with each change of key.
        return BigInteger(std::unique_ptr<bignum_st, Free>(Check(BN_dup(x.m_bn.get()))));
    };
    auto form = std::make_shared<CrtForm>();
    // Filled in before the tests, so that a form found not exact is recognised next time as well
    // and the prime tests are not repeated for the same key.
    form->exp = value(*this);
    form->n = value(n);
    form->p = value(p);
    form->q = value(q);
    BN_CTX* ctx = Ctx();
    const BigInteger one(1);
    BigInteger pq;
    CheckOk(BN_mul(pq.m_bn.get(), p.m_bn.get(), q.m_bn.get(), ctx));
    // Montgomery contexts need odd moduli, and equal primes have no inverse modulo each other. A
    // zero exponent is shut out because modPowCrt answers 0 for a base divisible by a prime, where
    // the power zero should give 1.
    const bool shapeOk = !BN_is_negative(p.m_bn.get()) && !BN_is_negative(q.m_bn.get()) &&
                         BN_is_odd(p.m_bn.get()) && BN_is_odd(q.m_bn.get()) && p != q &&
                         !BN_is_negative(m_bn.get()) && !BN_is_zero(m_bn.get()) && pq == n;
    // Runs after the cheap tests because it is by far the slowest. BN_check_prime answers 1 for a
    // prime, 0 for a composite and -1 for an error, hence the comparison with 1.
    if (shapeOk && BN_check_prime(p.m_bn.get(), ctx, nullptr) == 1 &&
        BN_check_prime(q.m_bn.get(), ctx, nullptr) == 1) {
        BigInteger pm1 = p - one, qm1 = q - one;
        // Powers modulo a prime p repeat every p - 1 steps, so the exponent can be cut down: with
        // p = 11, q = 7 and exponent 23, dP is 3 and dQ is 5.
        CheckOk(BN_nnmod(form->dP.m_bn.get(), m_bn.get(), pm1.m_bn.get(), ctx));
        CheckOk(BN_nnmod(form->dQ.m_bn.get(), m_bn.get(), qm1.m_bn.get(), ctx));
        // A missing inverse is an expected outcome here; the mark and the pop keep its entry out
        // of OpenSSL's error queue.
        ERR_set_mark();
        BIGNUM* inv = BN_mod_inverse(form->qInv.m_bn.get(), q.m_bn.get(), p.m_bn.get(), ctx);
        ERR_pop_to_mark();
        form->montP.reset(BN_MONT_CTX_new());
        form->montQ.reset(BN_MONT_CTX_new());
        if (inv && form->montP && form->montQ &&
            BN_MONT_CTX_set(form->montP.get(), p.m_bn.get(), ctx) &&
            BN_MONT_CTX_set(form->montQ.get(), q.m_bn.get(), ctx)) {
            // The exponents are secret: keep the constant-time paths for them.
            BN_set_flags(form->dP.m_bn.get(), BN_FLG_CONSTTIME);
            BN_set_flags(form->dQ.m_bn.get(), BN_FLG_CONSTTIME);
            form->exact = true;
        }
    }
    // Const from here on, which is what lets threads and copies share the form without a lock.
    std::shared_ptr<const CrtForm> made = std::move(form);
    m_crt.store(made);
    return made;
}

// Raises the base modulo p and modulo q apart, then joins the halves. With p = 11, q = 7, exponent
// 23 and base 2: m1 = 2^3 mod 11 = 8, m2 = 2^5 mod 7 = 4, qInv = 8, h = (8 - 4) * 8 mod 11 = 10,
// and r = 4 + 7 * 10 = 74, which is 2^23 mod 77.
BigInteger BigInteger::modPowCrt(const BigInteger& exp, const BigInteger& n, const BigInteger& p,
                                 const BigInteger& q) const {
    // The shared pointer keeps the form alive for the whole call, even if another thread replaces
    // the cached one.
    std::shared_ptr<const CrtForm> crt = exp.CrtFor(n, p, q);
    if (!crt->exact) return modPow(exp, n);
    BN_CTX* ctx = Ctx();
    // The base as modPow takes it: reduced into [0, n) first.
    BigInteger base, cp, cq, m1, m2, h, r;
    CheckOk(BN_nnmod(base.m_bn.get(), m_bn.get(), n.m_bn.get(), ctx));
    CheckOk(BN_nnmod(cp.m_bn.get(), base.m_bn.get(), p.m_bn.get(), ctx));
    CheckOk(BN_nnmod(cq.m_bn.get(), base.m_bn.get(), q.m_bn.get(), ctx));
    // A base divisible by the prime gives 0 modulo it: the exponent is at least 1, but the
    // reduced one may be 0 and would give 1.
    if (!BN_is_zero(cp.m_bn.get()))
        CheckOk(BN_mod_exp_mont_consttime(m1.m_bn.get(), cp.m_bn.get(), crt->dP.m_bn.get(),
                                          p.m_bn.get(), ctx, crt->montP.get()));
    if (!BN_is_zero(cq.m_bn.get()))
        CheckOk(BN_mod_exp_mont_consttime(m2.m_bn.get(), cq.m_bn.get(), crt->dQ.m_bn.get(),
                                          q.m_bn.get(), ctx, crt->montQ.get()));
    // r = m2 + q * ((m1 - m2) * qInv mod p), in [0, n).
    CheckOk(BN_mod_sub(h.m_bn.get(), m1.m_bn.get(), m2.m_bn.get(), p.m_bn.get(), ctx));
    CheckOk(BN_mod_mul(h.m_bn.get(), h.m_bn.get(), crt->qInv.m_bn.get(), p.m_bn.get(), ctx));
    CheckOk(BN_mul(r.m_bn.get(), h.m_bn.get(), q.m_bn.get(), ctx));
    // No last reduction is needed: h is at most p - 1 and m2 at most q - 1, so r is at most p * q
    // - 1.
    CheckOk(BN_add(r.m_bn.get(), r.m_bn.get(), m2.m_bn.get()));
    return r;
}

BigInteger BigInteger::gcd(const BigInteger& other) const {
    BigInteger r;
    CheckOk(BN_gcd(r.m_bn.get(), m_bn.get(), other.m_bn.get(), Ctx()));
    return r;
}

// Draws numbers until one has gcd 1 with this value. The tries are not limited, so `rand` must
// give fresh bytes on each call.
BigInteger BigInteger::genCoPrime(int bits, const RandomSource& rand) const {
    if (bits < 1 || bits > kMaxBits)
        throw ArithmeticException("Number of required bits is not valid.");
    // 33 bits make two words with one bit in the top word; 32 bits make one word with all 32 in
    // use.
    const int words = (bits + 31) / 32;
    const int topBits = bits - 32 * (words - 1);
    std::vector<uint8_t> raw(4 * static_cast<size_t>(words));
    std::vector<uint8_t> be(raw.size());
    const BigInteger one(1);
    while (true) {
        rand(raw);
        // Word w is raw[4w..4w+3] little-endian, word 0 the least significant.
        auto word = [&](int w) {
            const uint8_t* p = raw.data() + 4 * w;
            return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                   (uint32_t(p[3]) << 24);
        };
        for (int w = 0; w < words; ++w) {
            uint32_t v = word(w);
            if (w == words - 1) {
                // A full top word skips the mask, because shifting a 32-bit value by 32 is
                // undefined.
                if (topBits < 32) v &= (uint32_t(1) << topBits) - 1;
                // Forcing the top bit gives the candidate exactly `bits` bits, whatever was drawn.
                v |= uint32_t(1) << (topBits - 1);
            }
            // Words are written back to front for the big-endian reader: of two words, word 0
            // lands in bytes 4..7.
            uint8_t* out = be.data() + 4 * (words - 1 - w);
            out[0] = uint8_t(v >> 24);
            out[1] = uint8_t(v >> 16);
            out[2] = uint8_t(v >> 8);
            out[3] = uint8_t(v);
        }
        BigInteger candidate;
        Check(BN_bin2bn(be.data(), static_cast<int>(be.size()), candidate.m_bn.get()));
        // Both buffers spell out the candidate, so they are wiped on each pass, before it is known
        // whether the number is kept.
        OPENSSL_cleanse(raw.data(), raw.size());
        OPENSSL_cleanse(be.data(), be.size());
        if (candidate.gcd(*this) == one) return candidate;
    }
}

// For 3 modulo 10 the answer is 7, since 21 leaves 1. Whatever makes BN_mod_inverse fail ends in
// the same exception, and its entry is taken off OpenSSL's error queue first.
BigInteger BigInteger::modInverse(const BigInteger& modulus) const {
    BigInteger r;
    ERR_set_mark();
    BIGNUM* ok = BN_mod_inverse(r.m_bn.get(), m_bn.get(), modulus.m_bn.get(), Ctx());
    ERR_pop_to_mark();
    if (!ok) throw ArithmeticException("No inverse!");
    return r;
}

// Gives the caller a new number of its own. Adding 2^2240 to a negative value yields its bit
// pattern: -1 becomes 2^2240 - 1, which is 280 bytes of 0xFF.
std::unique_ptr<bignum_st, BigInteger::Free> BigInteger::FixedWidth() const {
    std::unique_ptr<bignum_st, Free> out(Check(BN_dup(m_bn.get())));
    if (BN_is_negative(out.get())) {
        std::unique_ptr<bignum_st, Free> wrap(Check(BN_new()));
        CheckOk(BN_set_word(wrap.get(), 1));
        CheckOk(BN_lshift(wrap.get(), wrap.get(), kMaxBits));
        CheckOk(BN_add(out.get(), out.get(), wrap.get()));
    }
    return out;
}

std::vector<uint8_t> BigInteger::getBytes() const {
    auto v = FixedWidth();
    // Leading zero bytes are not kept, so a reader that needs a fixed width has to pad the front
    // again.
    std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(v.get())));
    if (!out.empty()) BN_bn2bin(v.get(), out.data());
    return out;
}

std::string BigInteger::ToHexString() const {
    auto v = FixedWidth();
    if (BN_is_zero(v.get())) return "0";
    std::unique_ptr<char, void (*)(void*)> hex(BN_bn2hex(v.get()),
                                               [](void* p) { OPENSSL_free(p); });
    if (!hex) throw NetException("out of memory for big number arithmetic");
    std::string s(hex.get());
    // BN_bn2hex writes whole bytes: 10 comes out as "0A", and the zero in front is cut here.
    size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

// Prints the signed value itself, not the FixedWidth pattern: -1 is "-1" here but 560 letters F in
// ToHexString.
std::string BigInteger::ToString() const {
    std::unique_ptr<char, void (*)(void*)> dec(BN_bn2dec(m_bn.get()),
                                               [](void* p) { OPENSSL_free(p); });
    if (!dec) throw NetException("out of memory for big number arithmetic");
    return dec.get();
}

// Counts the bits of the magnitude and ignores the sign: -1 gives 1, while dataLength gives 70 for
// it.
int BigInteger::bitCount() const {
    return BN_num_bits(m_bn.get());
}

int BigInteger::dataLength() const {
    auto v = FixedWidth();
    return std::max(1, (BN_num_bits(v.get()) + 31) / 32);
}

bool BigInteger::IsNegative() const {
    return BN_is_negative(m_bn.get()) != 0;
}

}  // namespace Tessera::NetWork

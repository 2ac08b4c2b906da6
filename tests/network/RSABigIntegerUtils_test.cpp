/*
 * Checks raw RSA on a 1024-bit modulus, the settings that feed it and the separation between keys.
 * Applying parsed settings stores the primes and the token suffix; GenRSAKey then draws a public
 * exponent and derives the private one, and only after that can values be encrypted or decrypted.
 * The static calls share one process-wide key, which the fixture resets around each test, while
 * ClientKey objects carry their own. OpenSSL gets the same n, e and d and must agree in both
 * directions. Without padding a message is just an integer, so leading zero bytes are lost and
 * helpers add or strip them.
 */
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>
#include <random>

#include "Tessera/NetWork/CryptoSettings.h"
#include "Tessera/NetWork/GuestCrypto.h"
#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/RSABigIntegerUtils.h"
#include "TestData.h"

using namespace Tessera::NetWork;
using RSA_ = RSABigIntegerUtils;

namespace {

// Puts the process-wide key state back to "nothing configured" around each test.
class RsaKey : public testing::Test {
protected:
    // Resets before a test as well as after it, so state left by a test outside this fixture does
    // not leak in.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        RSA_::ClearPrimes();
        Tessera::GuestCrypto::ClearGuestTokenSuffix();
    }
};

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
// Reads the bytes as a big-endian unsigned number. BN_bin2bn allocates the result, and the
// returned pointer owns it.
Bn ToBn(const std::vector<uint8_t>& bytes) {
    return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free);
}

// OpenSSL's own RSA key on the same n, e, d, with the CRT members it derives from p and q.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> OpenSslKey(const RSAParameters& params) {
    // The primes come from the development settings because GetRSAParameters leaves P and Q empty,
    // so the key passed in must have been generated from those same settings.
    auto dev = nettest::LoadJson("dev-crypto.json");
    Bn n = ToBn(params.Modulus), e = ToBn(params.Exponent), d = ToBn(params.D);
    Bn p = ToBn(nettest::FromHex(dev["rsa_p"])), q = ToBn(nettest::FromHex(dev["rsa_q"]));
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    Bn p1(BN_dup(p.get()), BN_free), q1(BN_dup(q.get()), BN_free);
    // p1 and q1 become p - 1 and q - 1. The private exponent is reduced by each of them, and the
    // coefficient is the inverse of q modulo p, as the CRT form of an RSA key requires.
    BN_sub_word(p1.get(), 1);
    BN_sub_word(q1.get(), 1);
    Bn dp(BN_new(), BN_free), dq(BN_new(), BN_free), qinv(BN_new(), BN_free);
    BN_mod(dp.get(), d.get(), p1.get(), ctx.get());
    BN_mod(dq.get(), d.get(), q1.get(), ctx.get());
    BN_mod_inverse(qinv.get(), q.get(), p.get(), ctx.get());

    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
    // The builder keeps references to the BIGNUMs, so they must stay alive until
    // OSSL_PARAM_BLD_to_param has copied their values.
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get());
    OSSL_PARAM* params_ = OSSL_PARAM_BLD_to_param(bld.get());
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. If the import
    // fails, key can stay null, and the caller checks for that.
    EXPECT_EQ(EVP_PKEY_fromdata_init(pctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(pctx.get(), &key, EVP_PKEY_KEYPAIR, params_), 1);
    OSSL_PARAM_free(params_);
    return {key, EVP_PKEY_free};
}

// Runs one RSA operation without padding. OpenSSL then wants input as long as the modulus, so
// callers pad to 128 bytes, and the result is full width too, leading zeros included.
std::vector<uint8_t> OpenSslRaw(EVP_PKEY* key, bool encrypt, const std::vector<uint8_t>& in) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                    EVP_PKEY_CTX_free);
    EXPECT_EQ(encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
    size_t outLen = 0;
    auto run = [&](uint8_t* out) {
        return encrypt ? EVP_PKEY_encrypt(ctx.get(), out, &outLen, in.data(), in.size())
                       : EVP_PKEY_decrypt(ctx.get(), out, &outLen, in.data(), in.size());
    };
    // A null output pointer only asks for the needed size. The second call reads outLen as the
    // room available and sets it to the length written.
    EXPECT_EQ(run(nullptr), 1);
    std::vector<uint8_t> out(outLen);
    EXPECT_EQ(run(out.data()), 1);
    out.resize(outLen);
    return out;
}

// v must not be longer than n: the count n - v.size() is unsigned and would wrap to a huge number.
std::vector<uint8_t> LeftPad(std::vector<uint8_t> v, size_t n) {
    v.insert(v.begin(), n - v.size(), 0);
    return v;
}

// Gives the shortest big-endian form; a value of all zeros becomes an empty vector.
std::vector<uint8_t> Strip(std::vector<uint8_t> v) {
    v.erase(v.begin(), std::find_if(v.begin(), v.end(), [](uint8_t b) { return b != 0; }));
    return v;
}

}  // namespace

TEST_F(RsaKey, OperationsBeforeTheKeyPairAreErrors) {
    nettest::ApplyDevCryptoSettings();
    const std::vector<uint8_t> m = {1, 2, 3};
    EXPECT_FALSE(RSA_::HasKey());
    EXPECT_THROW(RSA_::GetRSAParameters(), InvalidOperationException);
    EXPECT_THROW(RSA_::EncryptBytesPublic(m), InvalidOperationException);
    EXPECT_THROW(RSA_::DecryptBytesPrivite(m), InvalidOperationException);
    EXPECT_THROW(RSA_::EncryptStringPublic("0A"), InvalidOperationException);
    EXPECT_THROW(RSA_::DecryptStringPrivite("0A"), InvalidOperationException);
}

TEST_F(RsaKey, GeneratedKeyPairHasTheExpectedShape) {
    nettest::ApplyDevCryptoSettings();
    RSA_::GenRSAKey();
    RSAParameters params = RSA_::GetRSAParameters();
    EXPECT_EQ(params.Modulus.size(), 128u);
    ASSERT_EQ(params.Exponent.size(), 4u);
    EXPECT_GE(params.Exponent[0], 0x80) << "the exponent's top bit is forced";
    EXPECT_FALSE(params.P || params.Q || params.DP || params.DQ || params.InverseQ);
    // n = p * q
    auto dev = nettest::LoadJson("dev-crypto.json");
    BigInteger p(dev["rsa_p"].get<std::string>(), 16), q(dev["rsa_q"].get<std::string>(), 16);
    EXPECT_EQ(BigInteger(params.Modulus), p * q);
    // e * d = 1 mod phi
    BigInteger phi = (p - BigInteger(1)) * (q - BigInteger(1));
    EXPECT_EQ(BigInteger(params.Exponent).modInverse(phi), BigInteger(params.D));

    // A new key pair draws a new exponent; the modulus stays.
    RSA_::GenRSAKey();
    RSAParameters again = RSA_::GetRSAParameters();
    EXPECT_EQ(again.Modulus, params.Modulus);
    EXPECT_NE(again.Exponent, params.Exponent);
}

TEST_F(RsaKey, RawRsaAgreesWithOpenSslNoPaddingBothWays) {
    nettest::ApplyDevCryptoSettings();
    RSA_::GenRSAKey();
    RSAParameters params = RSA_::GetRSAParameters();
    auto key = OpenSslKey(params);
    ASSERT_NE(key, nullptr);
    std::mt19937 rng(5);
    for (int i = 0; i < 20; ++i) {
        // A 16-byte session key (first byte non-zero) and a full-width value below n.
        std::vector<uint8_t> m(i % 2 ? 16 : 127);
        for (auto& b : m) b = static_cast<uint8_t>(rng());
        // Sets a bit in the first byte so it cannot be 0, because the decrypted value comes back
        // without leading zeros and would otherwise be shorter than m. A 127-byte value is below
        // the 128-byte modulus, so it is not reduced.
        m[0] |= 1;
        // Ours encrypts, OpenSSL decrypts with the private key, and the other way round.
        std::vector<uint8_t> c = RSA_::EncryptBytesPublic(m);
        // The two results can be compared byte for byte because unpadded RSA has no random part. c
        // may lack leading zeros, so it is widened to 128 bytes first.
        EXPECT_EQ(LeftPad(c, 128), OpenSslRaw(key.get(), true, LeftPad(m, 128)));
        EXPECT_EQ(Strip(OpenSslRaw(key.get(), false, LeftPad(c, 128))), m);
        std::vector<uint8_t> c2 = OpenSslRaw(key.get(), true, LeftPad(m, 128));
        EXPECT_EQ(RSA_::DecryptBytesPrivite(c2), m);
    }
}

TEST_F(RsaKey, HexStringVariantsRoundTrip) {
    nettest::ApplyDevCryptoSettings();
    RSA_::GenRSAKey();
    // The two leading zeros vanish when the text becomes a number, so this encrypts the same value
    // as c0ffee1234 below and decrypts to the shorter text, in upper case.
    std::string c = RSA_::EncryptStringPublic("00c0ffee1234");
    // The string form has no leading zeros; the byte form writes every byte as two digits, so a
    // ciphertext whose top nibble is 0 shows one more "0" there.
    std::string bytesHex =
        RSA_::ToHexString(RSA_::EncryptBytesPublic(nettest::FromHex("c0ffee1234")));
    EXPECT_EQ(c, bytesHex.substr(bytesHex.find_first_not_of('0')));
    EXPECT_NE(c.front(), '0');
    EXPECT_EQ(RSA_::DecryptStringPrivite(c), "C0FFEE1234");
    EXPECT_THROW(RSA_::EncryptStringPublic("xyz"), ArithmeticException);
}

TEST_F(RsaKey, CheckErrorReportsOnlyValuesThatDoNotSurvive) {
    nettest::ApplyDevCryptoSettings();
    RSA_::GenRSAKey();
    testing::internal::CaptureStdout();
    RSA_::CheckError(std::vector<uint8_t>(16, 0x42));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A value of n or more comes back reduced mod n.
    std::vector<uint8_t> big(129, 0xFF);
    testing::internal::CaptureStdout();
    // 129 bytes of 0xFF exceed a 128-byte modulus, so the round trip must change the value. The
    // report prints the original in decimal.
    RSA_::CheckError(big);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nError " + BigInteger(big).ToString() + "\n");
}

TEST(RSAHex, ToHexString) {
    EXPECT_EQ(RSA_::ToHexString(std::vector<uint8_t>{0x0A, 0xFF}), "0AFF");
    EXPECT_EQ(RSA_::ToHexString({}), "");
    EXPECT_EQ(RSA_::ToHexString(std::vector<uint8_t>{0x00, 0x01, 0x9e}), "00019E");
}

TEST_F(RsaKey, SettingsParseAndRejectBadValues) {
    auto dev = nettest::LoadJson("dev-crypto.json");
    EXPECT_EQ(dev["_comment"], "development values, not for production");
    CryptoSettings s = CryptoSettings::FromJson(dev);
    EXPECT_EQ(s.rsaP, dev["rsa_p"]);
    EXPECT_EQ(s.guestTokenSuffix, dev["guest_token_suffix"]);

    auto without = [&](const char* key) {
        auto copy = dev;
        copy.erase(key);
        return copy;
    };
    // One prime without the other is refused, unlike leaving out both.
    for (const char* key : {"rsa_p", "rsa_q", "guest_token_suffix"})
        EXPECT_THROW(CryptoSettings::FromJson(without(key)), ArgumentException) << key;
    // Neither prime: the settings stand, and applying them configures no primes (the client
    // then makes its own pair).
    auto noPrimes = without("rsa_p");
    noPrimes.erase("rsa_q");
    CryptoSettings suffixOnly = CryptoSettings::FromJson(noPrimes);
    EXPECT_TRUE(suffixOnly.rsaP.empty());
    ApplyCryptoSettings(suffixOnly);
    EXPECT_FALSE(RSA_::IsConfigured());
    EXPECT_TRUE(Tessera::GuestCrypto::HasGuestTokenSuffix());
    // The suffix just applied has to go, because the loop below expects none to be set after each
    // refusal.
    Tessera::GuestCrypto::ClearGuestTokenSuffix();
    // The first text is not JSON at all; the second is valid JSON but an array where an object is
    // needed.
    EXPECT_THROW(CryptoSettings::FromJsonText("{not json"), ArgumentException);
    EXPECT_THROW(CryptoSettings::FromJsonText("[1]"), ArgumentException);

    struct Case {
        const char* what;
        std::function<void(CryptoSettings&)> spoil;
    };
    // Each entry breaks one thing in settings that are otherwise valid. For the composite p the
    // last hex digit becomes 0 or 2, which makes the number even while its length and top bit
    // stay. Setting the first digit to 1 clears the top bit without shortening the text.
    const Case bad[] = {
        {"short p", [](CryptoSettings& c) { c.rsaP.pop_back(); }},
        {"non-hex q", [](CryptoSettings& c) { c.rsaQ[5] = 'g'; }},
        {"composite p",
         [](CryptoSettings& c) { c.rsaP.back() = c.rsaP.back() == '0' ? '2' : '0'; }},
        {"same primes", [](CryptoSettings& c) { c.rsaQ = c.rsaP; }},
        {"top bit clear", [](CryptoSettings& c) { c.rsaP[0] = '1'; }},
        {"suffix length", [](CryptoSettings& c) { c.guestTokenSuffix = "-abcd"; }},
        {"suffix digits", [](CryptoSettings& c) { c.guestTokenSuffix = "-abc12"; }},
        {"suffix dash", [](CryptoSettings& c) { c.guestTokenSuffix = "xabcde"; }},
    };
    for (const Case& c : bad) {
        CryptoSettings spoilt = s;
        c.spoil(spoilt);
        EXPECT_THROW(ApplyCryptoSettings(spoilt), ArgumentException) << c.what;
        // A rejected value changes nothing.
        EXPECT_FALSE(RSA_::IsConfigured()) << c.what;
        // The prime cases carry a good suffix and the suffix cases good primes, so these two
        // checks show that nothing from a partly valid set is kept.
        EXPECT_FALSE(Tessera::GuestCrypto::HasGuestTokenSuffix()) << c.what;
    }
    ApplyCryptoSettings(s);
    EXPECT_TRUE(RSA_::IsConfigured());
}

TEST_F(RsaKey, GenRSAKeyWithoutPrimesIsAClearError) {
    EXPECT_FALSE(RSA_::IsConfigured());
    try {
        RSA_::GenRSAKey();
        ADD_FAILURE() << "generated a key without primes";
    } catch (const InvalidOperationException& ex) {
        // The message has to name the setting that is missing.
        EXPECT_NE(std::string(ex.what()).find("rsa_p"), std::string::npos) << ex.what();
    }
    // Configuring and clearing again puts it back.
    nettest::ApplyDevCryptoSettings();
    EXPECT_NO_THROW(RSA_::GenRSAKey());
    // Clearing the primes also drops the pair generated from them, so HasKey turns false and a new
    // GenRSAKey fails again.
    RSA_::ClearPrimes();
    EXPECT_FALSE(RSA_::HasKey());
    EXPECT_THROW(RSA_::GenRSAKey(), InvalidOperationException);
}

// Settings applied to a key of its own configure only that key: the default key (the static
// faces) and any other key keep what they had.
TEST_F(RsaKey, KeysOfTheirOwnShareNothing) {
    CryptoSettings s = CryptoSettings::FromJson(nettest::LoadJson("dev-crypto.json"));
    ClientKey a, b;
    ApplyCryptoSettings(s, a);
    EXPECT_TRUE(a.IsConfigured());
    EXPECT_EQ(a.guestTokenSuffix, s.guestTokenSuffix);
    EXPECT_FALSE(b.IsConfigured());
    EXPECT_FALSE(b.guestTokenSuffix);
    EXPECT_FALSE(RSA_::IsConfigured());
    EXPECT_FALSE(Tessera::GuestCrypto::HasGuestTokenSuffix());

    a.GenRSAKey();
    b.EnsureKey();  // no primes configured: it makes its own
    // An ASSERT, because the two moduli are dereferenced next and exist only once both keys do.
    ASSERT_TRUE(a.HasKey() && b.HasKey());
    EXPECT_FALSE(RSA_::HasKey());
    EXPECT_NE(*a.bi_n(), *b.bi_n());
    const std::vector<uint8_t> m = {0x12, 0x34, 0x56};
    EXPECT_EQ(a.DecryptBytesPrivite(a.EncryptBytesPublic(m)), m);
    EXPECT_EQ(b.DecryptBytesPrivite(b.EncryptBytesPublic(m)), m);
    // b holds a different modulus and exponent, so it does not recover what a encrypted.
    EXPECT_NE(b.DecryptBytesPrivite(a.EncryptBytesPublic(m)), m);
    // The token from a key's suffix, the default one still unconfigured.
    EXPECT_EQ(Tessera::GuestCrypto::GetAccountToken("x@ANDROID", a.guestTokenSuffix).size(), 40u);
    // The one-argument form uses the default suffix, which applying settings to a must not have
    // filled.
    EXPECT_THROW(Tessera::GuestCrypto::GetAccountToken("x@ANDROID"), InvalidOperationException);
}

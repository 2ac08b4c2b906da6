// Cipher throughput against memcpy, the vector XTEA paths against the scalar loop, and the RSA
// key exchange's costs against OpenSSL's own raw RSA on the same key.
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>
#include <random>
#include <vector>

#include "Tessera/NetWork/CryptoSettings.h"
#include "Tessera/NetWork/FastXTEA.h"
#include "Tessera/NetWork/RSABigIntegerUtils.h"

using namespace Tessera::NetWork;

namespace {

// The generator is seeded with the salt alone, so a given size and salt yield the same bytes in
// every run; each byte is the low 8 bits of one output.
std::vector<uint8_t> Random(size_t n, unsigned salt) {
    std::mt19937 rng(salt);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

void BM_Memcpy(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> src = Random(n, 1), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        // Nothing reads dst, so without these two barriers the compiler could drop the copy and
        // the loop would time nothing.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

template <bool Encrypt>
void BM_Xtea(benchmark::State& state, XteaPath path) {
    // The path is tested before any setup, so a processor without it reports a skipped row and
    // never reaches the vector code.
    if (!FastXTEA::IsSupported(path)) {
        state.SkipWithError("path not supported on this processor");
        return;
    }
    FastXTEAKey key(Random(16, 2));
    std::vector<uint8_t> body = Random(static_cast<size_t>(state.range(0)), 3);
    for (auto _ : state) {
        // The direction is chosen at compile time, which keeps a branch on it out of the timed
        // loop.
        if constexpr (Encrypt)
            FastXTEA::Encrypt(path, body, key);
        else
            FastXTEA::Decrypt(path, body, key);
        benchmark::DoNotOptimize(body.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// Fixes the template argument under a plain name for BENCHMARK_CAPTURE; rows then read like
// BM_XteaEncrypt/sse2/4096.
void BM_XteaEncrypt(benchmark::State& state, XteaPath path) {
    BM_Xtea<true>(state, path);
}
void BM_XteaDecrypt(benchmark::State& state, XteaPath path) {
    BM_Xtea<false>(state, path);
}

// The library may call a benchmark function several times while it settles the iteration count.
// The static's initialiser runs once, so the settings file is read and applied by the first call
// only.
void Configure() {
    static bool done = [] {
        ApplyCryptoSettings(CryptoSettings::FromFile(std::string(TESSERA_SOURCE_DIR) +
                                                     "/tests/network/data/dev-crypto.json"));
        return true;
    }();
    (void)done;
}

void BM_GenRSAKey(benchmark::State& state) {
    Configure();
    for (auto _ : state) RSABigIntegerUtils::GenRSAKey();
}

// A 128-byte ciphertext of a 16-byte session key, as the server sends it.
std::vector<uint8_t> SessionKeyCipher() {
    std::vector<uint8_t> k = Random(16, 4);
    // Keeps the first byte from being zero, since a leading zero adds nothing to a big-endian
    // number.
    k[0] |= 1;
    return RSABigIntegerUtils::EncryptBytesPublic(k);
}

void BM_DecryptBytesPrivite(benchmark::State& state) {
    Configure();
    RSABigIntegerUtils::GenRSAKey();
    std::vector<uint8_t> c = SessionKeyCipher();
    for (auto _ : state) benchmark::DoNotOptimize(RSABigIntegerUtils::DecryptBytesPrivite(c));
}

// Baseline: OpenSSL's raw private-key decryption on the same n, e, d (no CRT, like ours) or
// with the CRT members derived from p and q.
void BM_OpenSslDecryptNoPadding(benchmark::State& state) {
    const bool crt = state.range(0) != 0;
    Configure();
    RSABigIntegerUtils::GenRSAKey();
    RSAParameters params = RSABigIntegerUtils::GetRSAParameters();
    // BN_bin2bn reads big-endian bytes and allocates a new BIGNUM, which this function must free.
    auto bn = [](const std::vector<uint8_t>& v) {
        return BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr);
    };
    BIGNUM *n = bn(params.Modulus), *e = bn(params.Exponent), *d = bn(params.D);
    // The builder holds pointers to the pushed numbers, so they must all stay alive until
    // OSSL_PARAM_BLD_to_param has run.
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d);
    // p and q start null so that BN_hex2bn allocates them; without CRT they stay null, which
    // BN_free accepts.
    BIGNUM *p = nullptr, *q = nullptr, *dp = BN_new(), *dq = BN_new(), *qinv = BN_new();
    if (crt) {
        CryptoSettings s = CryptoSettings::FromFile(std::string(TESSERA_SOURCE_DIR) +
                                                    "/tests/network/data/dev-crypto.json");
        BN_hex2bn(&p, s.rsaP.c_str());
        BN_hex2bn(&q, s.rsaQ.c_str());
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM *p1 = BN_dup(p), *q1 = BN_dup(q);
        // The CRT exponents are d mod (p-1) and d mod (q-1), and the coefficient is the inverse of
        // q mod p. With p = 11, q = 3, d = 7 they are 7, 1 and 4, as 3 * 4 = 12 = 1 mod 11.
        BN_sub_word(p1, 1);
        BN_sub_word(q1, 1);
        BN_mod(dp, d, p1, ctx);
        BN_mod(dq, d, q1, ctx);
        BN_mod_inverse(qinv, q, p, ctx);
        BN_free(p1);
        BN_free(q1);
        BN_CTX_free(ctx);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, p);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, q);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv);
    }
    OSSL_PARAM* ossl = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* from = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(from);
    EVP_PKEY_fromdata(from, &key, EVP_PKEY_KEYPAIR, ossl);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
    std::vector<uint8_t> c = SessionKeyCipher();
    // Without padding OpenSSL wants input as long as the modulus, so a shorter ciphertext gets
    // zeros in front, which leave its value unchanged: 127 bytes gain one, 128 gain none.
    c.insert(c.begin(), 128 - c.size(), 0);
    std::vector<uint8_t> out(128);
    for (auto _ : state) {
        // The call takes the buffer's capacity in len and overwrites it with the length written,
        // so it is set again on each pass.
        size_t len = out.size();
        if (EVP_PKEY_decrypt(ctx, out.data(), &len, c.data(), c.size()) != 1) {
            state.SkipWithError("OpenSSL decrypt failed");
            // Leaves the loop but not the function, so the frees below still run.
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(from);
    OSSL_PARAM_free(ossl);
    OSSL_PARAM_BLD_free(bld);
    for (BIGNUM* b : {n, e, d, p, q, dp, dq, qinv}) BN_free(b);
}

}  // namespace

// Memcpy and the ciphers share both sizes, so their byte rates compare directly. Both are whole
// numbers of XTEA's 8-byte blocks: 512 and 7500.
BENCHMARK(BM_Memcpy)->Arg(4096)->Arg(60000);
BENCHMARK_CAPTURE(BM_XteaEncrypt, scalar, XteaPath::Scalar)->Arg(4096)->Arg(60000);
BENCHMARK_CAPTURE(BM_XteaEncrypt, sse2, XteaPath::Sse2)->Arg(4096)->Arg(60000);
BENCHMARK_CAPTURE(BM_XteaEncrypt, avx2, XteaPath::Avx2)->Arg(4096)->Arg(60000);
BENCHMARK_CAPTURE(BM_XteaDecrypt, scalar, XteaPath::Scalar)->Arg(4096)->Arg(60000);
BENCHMARK_CAPTURE(BM_XteaDecrypt, sse2, XteaPath::Sse2)->Arg(4096)->Arg(60000);
BENCHMARK_CAPTURE(BM_XteaDecrypt, avx2, XteaPath::Avx2)->Arg(4096)->Arg(60000);
BENCHMARK(BM_GenRSAKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecryptBytesPrivite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslDecryptNoPadding)
    ->ArgName("crt")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

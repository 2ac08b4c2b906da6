/*
 * Checks how a guest account id and its token are derived. The token depends on a process-wide
 * suffix that must be configured first. The token test therefore applies the development settings,
 * and the fixture clears them after each test.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "Tessera/NetWork/GuestCrypto.h"
#include "Tessera/NetWork/NetException.h"
#include "Tessera/NetWork/RSABigIntegerUtils.h"
#include "TestData.h"

using Tessera::GuestCrypto;

namespace {

class Guest : public testing::Test {
protected:
    // The development settings carry RSA primes beside the suffix, so both are cleared; the last
    // test relies on finding no suffix.
    void TearDown() override {
        GuestCrypto::ClearGuestTokenSuffix();
        Tessera::NetWork::RSABigIntegerUtils::ClearPrimes();
    }
};

}  // namespace

TEST_F(Guest, AccountIdIsDeviceIdAtUpperCasePlatform) {
    EXPECT_EQ(GuestCrypto::GetAccountId("abc"), "abc@ANDROID");  // the default device system
    EXPECT_EQ(GuestCrypto::GetAccountId("abc", "iOS"), "abc@IOS");
    EXPECT_EQ(GuestCrypto::GetAccountId(""), "@ANDROID");
}

TEST_F(Guest, TokenIsSha1OfIdAndSuffixInUpperCaseHex) {
    nettest::ApplyDevCryptoSettings();
    auto vectors = nettest::LoadJson("guest-token-vectors.json");
    // The vectors hold only for the suffix they were made with, so a mismatch stops the test here.
    ASSERT_EQ(vectors["suffix"], nettest::LoadJson("dev-crypto.json")["guest_token_suffix"]);
    for (const auto& c : vectors["cases"]) {
        std::string token = GuestCrypto::GetAccountToken(c["account_id"]);
        EXPECT_EQ(token, c["token"]) << c["account_id"];
        // SHA-1 gives 20 bytes, hence 40 hex digits.
        ASSERT_EQ(token.size(), 40u);
        for (char ch : token)
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch)) || (ch >= 'A' && ch <= 'F'));
    }
}

TEST_F(Guest, TokenWithoutAConfiguredSuffixIsAnError) {
    EXPECT_THROW(GuestCrypto::GetAccountToken("abc@ANDROID"),
                 Tessera::NetWork::InvalidOperationException);
}

/*
 * Checks how integers and floating-point amounts become display text, both grouped by a culture's
 * rules and shortened to a unit letter. The grouping test looks its culture up and passes it in,
 * so it needs no fixture. The other formatting calls read a culture that SetCulture stores between
 * calls, so their tests use the Widgets fixture to start from the default. The last test covers
 * the saturating arithmetic on its own.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "Tessera/widgets/NumberUtils.h"
#include "tests/widgets/WidgetsFixture.h"

namespace widgets_test {
namespace {

using Tessera::NumberUtils;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The magnitude of kMin is one more than kMax, so negating kMin does not fit in 64 bits.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(NumberUtils, GroupsByTheCulturesOwnSizesAndSeparator) {
    struct Case {
        const char* culture;
        std::int64_t value;
        const char* expected;
    };
    // In hi-IN the last group has three digits and the ones before it two, so 1234567 splits as
    // 12,34,567. The lookup ignores case, as de-de shows.
    const Case cases[] = {
        {"en-US", 0, "0"},
        {"en-US", 999, "999"},
        {"en-US", 1000, "1,000"},
        {"en-US", 1234567, "1,234,567"},
        {"en-US", -1234567, "-1,234,567"},
        {"en-US", kMax, "9,223,372,036,854,775,807"},
        {"en-US", kMin, "-9,223,372,036,854,775,808"},
        {"de-DE", 1234567, "1.234.567"},
        {"de-de", 1000, "1.000"},
        {"hi-IN", 123, "123"},
        {"hi-IN", 1234, "1,234"},
        {"hi-IN", 100000, "1,00,000"},
        {"hi-IN", 1234567, "12,34,567"},
        {"hi-IN", 123456789012, "1,23,45,67,89,012"},
        {"fr-FR", 1234567, "1\u202F234\u202F567"},
        {"ru-RU", 1234, "1\u00A0234"},
    };
    for (const auto& c : cases) {
        const Tessera::NumberCulture* culture = Tessera::FindCulture(c.culture);
        // This check must be fatal, because the culture is dereferenced two steps later.
        ASSERT_NE(culture, nullptr) << c.culture;
        std::string out;
        NumberUtils::AppendGrouped(out, c.value, *culture);
        EXPECT_EQ(out, c.expected) << c.culture << " " << c.value;
    }
    EXPECT_EQ(Tessera::FindCulture("xx-YY"), nullptr);
}

TEST_F(Widgets, FormattedIntegerFollowsTheDeviceCultureOfThePlayer) {
    EXPECT_EQ(NumberUtils::GetFormattedInteger(std::int64_t{1234567}), "1,234,567");
    ASSERT_TRUE(NumberUtils::SetCulture("de-DE"));
    EXPECT_EQ(NumberUtils::GetFormattedInteger(std::int64_t{1234567}), "1.234.567");
    // The decimal mark follows the culture too, and extra digits are cut: 5550 is 5.55 thousands
    // and shows as 5,5K.
    EXPECT_EQ(NumberUtils::GetKMBCoins(5550, 0), "5,5K");
    EXPECT_EQ(NumberUtils::GetMBCoins(1234567, 0), "1,23M");
    // An unknown name is refused and leaves the German culture in force, which the next check
    // proves.
    EXPECT_FALSE(NumberUtils::SetCulture("nowhere"));
    EXPECT_EQ(NumberUtils::GetFormattedInteger(std::int64_t{1000}), "1.000");
    // A new player starts from the default culture again.
    TearDown();
    // This also keeps the calls paired, since the test framework runs TearDown once more after the
    // body.
    SetUp();
    EXPECT_EQ(NumberUtils::GetFormattedInteger(std::int64_t{1000}), "1,000");
}

// A tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. NaN becomes 0, and values
// beyond 64 bits stop at the nearest end of the range, because converting them directly is
// undefined in C++.
TEST_F(Widgets, DoublesRoundHalfToEvenAndClamp) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {2.5, "2"},
        {3.5, "4"},
        {-2.5, "-2"},
        {2.6, "3"},
        {1234567.4, "1,234,567"},
        {std::nan(""), "0"},
        {inf, "9,223,372,036,854,775,807"},
        {-inf, "-9,223,372,036,854,775,808"},
        {1e30, "9,223,372,036,854,775,807"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberUtils::GetFormattedInteger(c.value), c.expected) << c.value;
}

// Amounts are cut, not rounded: 1999 gives 1.9K. The decimal shows only when it is not zero and a
// single digit stands before it, so 5000 is 5K and 55900 is 55K. An amount below the limit is
// written in full, while one equal to it is shortened.
TEST_F(Widgets, KMBCoinsAbbreviatesWithOneDecimalCutOff) {
    const std::string x = "x";
    const std::string empty;
    struct Case {
        double coins, limit;
        const std::string* prefix;
        const char* expected;
    };
    // Q is the largest unit, at 1e15, so beyond it the count itself grows: 2.5e18 gives 2500Q.
    const Case cases[] = {
        {5000, 10000, nullptr, "5,000"},
        {10000, 10000, nullptr, "10K"},
        {1999, 0, nullptr, "1.9K"},
        {5000, 0, nullptr, "5K"},
        {5550, 0, nullptr, "5.5K"},
        {55900, 0, nullptr, "55K"},
        {555555, 0, nullptr, "555K"},
        {1000000, 0, &x, "x1M"},
        {1000000, 0, &empty, "1M"},
        {5000, 10000, &x, "x5,000"},
        {5.5e12, 0, nullptr, "5.5T"},
        {2.5e18, 0, nullptr, "2500Q"},
        {9.9e9, 0, nullptr, "9.9B"},
        // Below the first unit the amount is shown whole, not as no text.
        {500, 0, nullptr, "500"},
        {500, 0, &x, "x500"},
        {0, 0, nullptr, "0"},
        // Past 32 bits of the unit count the count is clamped.
        {1e30, 0, nullptr, "2147483647Q"},
        {std::numeric_limits<double>::infinity(), 0, nullptr, "2147483647Q"},
        {std::nan(""), 0, nullptr, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberUtils::GetKMBCoins(c.coins, c.limit, c.prefix), c.expected) << c.coins;
}

// Shortening starts at a million even with a limit of 0. Both decimals are dropped when they are
// zero, as in 3B, but otherwise both stay, as in 1.20M.
TEST_F(Widgets, MBCoinsFromAMillionWithTwoDecimals) {
    const std::string x = "x";
    struct Case {
        double coins, limit;
        const std::string* prefix;
        const char* expected;
    };
    // In the 1e300 case the count of hundredths stops at kMax, 9223372036854775807, whose last two
    // digits become the .07.
    const Case cases[] = {
        {999999, 0, nullptr, "999,999"},
        {1234567, 0, nullptr, "1.23M"},
        {1200000, 0, nullptr, "1.20M"},
        {12000000, 0, nullptr, "12M"},
        {2.5e9, 0, nullptr, "2.50B"},
        {3e9, 0, nullptr, "3B"},
        {3e9, 4e9, &x, "x3,000,000,000"},
        {7.777e12, 0, &x, "x7.77T"},
        {5e15, 0, nullptr, "5Q"},
        {1e300, 0, nullptr, "92233720368547758.07Q"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberUtils::GetMBCoins(c.coins, c.limit, c.prefix), c.expected) << c.coins;
}

TEST(NumberUtils, SaturatingMultiplicationAndClampedConversions) {
    EXPECT_EQ(NumberUtils::SaturatingMul(922337203685477580, 10), 9223372036854775800);
    // The product would be 9223372036854775810, three above kMax; the factor one smaller, used
    // before, still fits.
    EXPECT_EQ(NumberUtils::SaturatingMul(922337203685477581, 10), kMax);
    EXPECT_EQ(NumberUtils::SaturatingMul(-922337203685477581, 10), kMin);
    EXPECT_EQ(NumberUtils::SaturatingMul(kMin, -1), kMax);
    EXPECT_EQ(NumberUtils::TruncToInt64(-2.9), -2);
    EXPECT_EQ(NumberUtils::TruncToInt64(1e19), kMax);
    EXPECT_EQ(NumberUtils::TruncToInt64(std::nan("")), 0);
}

}  // namespace
}  // namespace widgets_test

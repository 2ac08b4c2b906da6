/*
 * Turns coin amounts into text, either grouped in full or shortened to a magnitude letter. The two
 * shorteners compare the amount with a limit, pick a unit, scale the quotient to an integer count
 * of tenths or hundredths and print from that integer, so decimals are cut, not rounded. Amounts
 * under the limit or the smallest unit are rounded to an integer and grouped instead. Separators
 * and decimal marks come from the culture held by the current engine context, a pointer into a
 * static table that falls back to the first row.
 */
#include "Tessera/widgets/NumberUtils.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/Text.h"

namespace Tessera {

namespace {

// A small table of ours: the cultures the client ships texts for.
const std::array<NumberCulture, 12>& Cultures() {
    // Built once and never changed, so pointers to its rows, such as the one DeviceCulture keeps,
    // stay valid while the program runs. The first row doubles as the fallback culture, so its
    // place matters.
    static const std::array<NumberCulture, 12> table{{
        {"en-US", ",", ".", {3}},
        {"en-GB", ",", ".", {3}},
        {"de-DE", ".", ",", {3}},
        {"es-ES", ".", ",", {3}},
        {"it-IT", ".", ",", {3}},
        {"pt-BR", ".", ",", {3}},
        {"fr-FR", "\u202F", ",", {3}},
        {"ru-RU", "\u00A0", ",", {3}},
        {"hi-IN", ",", ".", {3, 2}},
        {"ja-JP", ",", ".", {3}},
        {"zh-CN", ",", ".", {3}},
        {"zh-TW", ",", ".", {3}},
    }};
    return table;
}

// A double holds this value exactly but not the largest int64, which would round up to it. Upper
// bounds are therefore tested with >= against this constant.
constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63

void AppendDigits(std::string& out, std::int64_t value, int minDigits) {
    // The negation is done unsigned because the magnitude of the lowest int64, 2^63, does not fit
    // a signed value.
    std::uint64_t mag = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                  : static_cast<std::uint64_t>(value);
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, mag);
    int len = static_cast<int>(res.ptr - buf);
    if (value < 0) out.push_back('-');
    // Padding goes between the sign and the digits: 5 with minDigits 2 becomes 05, which Fixed
    // relies on for hundredths.
    for (int i = len; i < minDigits; ++i) out.push_back('0');
    out.append(buf, res.ptr);
}

// "{0:Dn}" + letter, or "{0:F1}"/"{0:F2}" + letter from a count of tenths / hundredths: the
// decimals come from the integer, so nothing is rounded that the rules cut off.
std::string Digits(std::int64_t value, int minDigits, char letter) {
    std::string s;
    AppendDigits(s, value, minDigits);
    s.push_back(letter);
    return s;
}

// Splits the count into a whole part and a remainder: 1205 with two decimals gives 12, the mark,
// then 05. The sign is written here because -5 tenths has a whole part of 0, which would lose it.
std::string Fixed(std::int64_t scaled, int decimals, char letter, const NumberCulture& c) {
    std::int64_t unit = decimals == 1 ? 10 : 100;
    std::string s;
    if (scaled < 0) s.push_back('-');
    std::uint64_t mag = scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled)
                                   : static_cast<std::uint64_t>(scaled);
    AppendDigits(s, static_cast<std::int64_t>(mag / static_cast<std::uint64_t>(unit)), 1);
    s += c.decimalMark;
    AppendDigits(s, static_cast<std::int64_t>(mag % static_cast<std::uint64_t>(unit)), decimals);
    s.push_back(letter);
    return s;
}

// The prefix goes in front of the finished text, so it also precedes a minus sign.
std::string WithPrefix(std::string s, const std::string* prefix) {
    if (!prefix || prefix->empty()) return s;
    return *prefix + s;
}

struct Range {
    char letter;
    double divisor;
};

// The magnitude of `coins` from `first` (0: K, 1: M) upwards; letter 0 below it.
Range RangeOf(double coins, int first) {
    static constexpr Range ranges[] = {{'K', 1e3}, {'M', 1e6}, {'B', 1e9}, {'T', 1e12}, {'Q', 1e15}};
    Range found{0, 0};
    // The thresholds rise, so the last one passed is the largest that fits: 2.5e6 passes K, then
    // M, and ends as M. NaN passes none and keeps letter 0.
    for (int i = first; i < 5; ++i)
        if (coins >= ranges[i].divisor) found = ranges[i];
    return found;
}

// The range is tested before the cast because converting an out-of-range double to an integer is
// undefined.
std::int32_t ClampToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

const NumberCulture* FindCulture(std::string_view name) {
    for (const auto& c : Cultures())
        if (base::EqualsIgnoreCase(c.name, name)) return &c;
    return nullptr;
}

const NumberCulture& DeviceCulture::culture() const {
    return m_culture ? *m_culture : Cultures()[0];
}

bool DeviceCulture::Set(std::string_view name) {
    const NumberCulture* c = FindCulture(name);
    if (!c) return false;
    m_culture = c;
    return true;
}

const NumberCulture& NumberUtils::Culture() {
    return engine::EngineContext::Current().Get<DeviceCulture>().culture();
}

void NumberUtils::AppendGrouped(std::string& out, std::int64_t value, const NumberCulture& c) {
    std::uint64_t mag = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                  : static_cast<std::uint64_t>(value);
    char digits[24];
    auto res = std::to_chars(digits, digits + sizeof digits, mag);
    int len = static_cast<int>(res.ptr - digits);
    if (value < 0) out.push_back('-');
    // Returning here also protects the read of groupSizes[0] below from an empty list.
    if (c.groupSizes.empty() || c.groupSeparator.empty()) {
        out.append(digits, res.ptr);
        return;
    }
    // Where the first (leftmost) group ends: walk the sizes from the right.
    int boundaries[24];
    int nb = 0;
    std::size_t g = 0;
    // Positions count from the left of the digits and are collected right to left. For 1234567
    // with {3, 2}: 7 - 3 = 4, 4 - 2 = 2, then 0 ends the walk. The test pos > 0 prevents a leading
    // separator, as for 123. Sizes must be positive or the walk would not advance.
    for (int pos = len - c.groupSizes[0]; pos > 0;) {
        boundaries[nb++] = pos;
        if (g + 1 < c.groupSizes.size()) ++g;
        pos -= c.groupSizes[g];
    }
    int from = 0;
    // Read backwards, the boundaries run left to right: 2 and 4 cut the example into 12, 34 and
    // the rest, 567, which is appended after the loop.
    for (int i = nb - 1; i >= 0; --i) {
        out.append(digits + from, digits + boundaries[i]);
        out += c.groupSeparator;
        from = boundaries[i];
    }
    out.append(digits + from, res.ptr);
}

std::int64_t NumberUtils::RoundToInt64(double v) {
    if (std::isnan(v)) return 0;
    double r = std::nearbyint(v);  // the default rounding mode: halves to even
    // 2^63 itself must be clamped, while -2^63 is a valid int64, so the lower test can be strict.
    if (r >= kInt64Limit) return std::numeric_limits<std::int64_t>::max();
    if (r < -kInt64Limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::int64_t NumberUtils::TruncToInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= kInt64Limit) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kInt64Limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

std::int64_t NumberUtils::SaturatingMul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    // A product that overflows has two non-zero factors, so comparing their signs is enough to
    // choose the limit.
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
}

std::string NumberUtils::GetFormattedInteger(std::int64_t origin) {
    std::string s;
    AppendGrouped(s, origin, Culture());
    return s;
}

std::string NumberUtils::GetFormattedInteger(double origin) {
    return GetFormattedInteger(RoundToInt64(origin));
}

std::string NumberUtils::GetKMBCoins(double coins, double limit, const std::string* prefix) {
    // A NaN amount fails this test, finds no unit below and is printed as 0.
    if (limit > coins) return WithPrefix(GetFormattedInteger(coins), prefix);
    Range r = RangeOf(coins, 0);
    // Below the first unit the amount is shown whole rather than as no text.
    if (!r.letter) return WithPrefix(GetFormattedInteger(coins), prefix);
    double v = coins / r.divisor;
    // Below 10 units the tenths decide the form: 1250 gives v = 1.25 and t = 12, shown as 1.2K in
    // en-US, while 2000 gives t = 20 and shows 2K. From 10 units on the decimals are dropped, so
    // 15900 shows 15K.
    std::int64_t t = TruncToInt64(v * 10);
    std::string s;
    if (v < 10 && t % 10 == 0)
        s = Digits(TruncToInt64(v), 1, r.letter);
    else if (v < 10)
        s = Fixed(t, 1, r.letter, Culture());
    else if (v < 100)
        s = Digits(TruncToInt64(v), 2, r.letter);
    else if (v < 1000)
        s = Digits(TruncToInt64(v), 3, r.letter);
    else
        s = Digits(ClampToInt32(v), 4, r.letter);  // Q only: the units stop growing
    return WithPrefix(std::move(s), prefix);
}

std::string NumberUtils::GetMBCoins(double coins, double limit, const std::string* prefix) {
    // Past this test RangeOf finds at least M, so the divisor is never 0. NaN needs its own check
    // because both comparisons are false for it.
    if (coins < 1e6 || coins < limit || std::isnan(coins))
        return WithPrefix(GetFormattedInteger(coins), prefix);
    Range r = RangeOf(coins, 1);
    // Two decimals appear unless both are zero: 1500000 gives h = 150 and 1.50M, 3000000 gives h =
    // 300 and 3M. A large quotient keeps them too, so 125500000 shows 125.50M.
    std::int64_t h = TruncToInt64(coins / r.divisor * 100);
    std::string s = h % 100 != 0 ? Fixed(h, 2, r.letter, Culture())
                                 : Digits(TruncToInt64(coins / r.divisor), 1, r.letter);
    return WithPrefix(std::move(s), prefix);
}

}  // namespace Tessera

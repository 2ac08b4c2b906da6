#pragma once
// Coin amounts as the client shows them: in full with the device culture's group separators
// ("#,##0"), or abbreviated with a magnitude letter (K, M, B, T, Q).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/EngineContext.h"

namespace Tessera {

// The few number conventions of a culture the client needs. Group sizes count from the right;
// the last size repeats (hi-IN: {3, 2} gives 12,34,567).
struct NumberCulture {
    std::string name;
    std::string groupSeparator;
    std::string decimalMark;
    std::vector<int> groupSizes;
};

// The device's culture, per player (en-US until set).
class DeviceCulture : public engine::EngineContext::Service {
public:
    const NumberCulture& culture() const;
    // False (and nothing changes) for a culture not in our table.
    bool Set(std::string_view name);

private:
    const NumberCulture* m_culture = nullptr;
};

// Our table; nullptr for an unknown name. Names compare without case ("de-de").
const NumberCulture* FindCulture(std::string_view name);

class NumberUtils {
public:
    static constexpr const char* IntegerFormat = "#,##0";

    // The running player's culture.
    static const NumberCulture& Culture();
    static bool SetCulture(std::string_view name) {
        return engine::EngineContext::Current().Get<DeviceCulture>().Set(name);
    }

    static std::string GetFormattedInteger(std::int64_t origin);
    // Rounded to the nearest integer, halves to the even neighbour; NaN is 0 and values past
    // the 64-bit range are clamped to it.
    static std::string GetFormattedInteger(double origin);
    static std::string GetKMBCoins(double coins, double limit, const std::string* prefix = nullptr);
    static std::string GetMBCoins(double coins, double limit, const std::string* prefix = nullptr);

    // The allocation-free core: appends `value` grouped the culture's way.
    static void AppendGrouped(std::string& out, std::int64_t value, const NumberCulture& culture);
    // Nearest 64-bit integer of `v` (halves to even), clamped; NaN is 0.
    static std::int64_t RoundToInt64(double v);
    // `v` truncated towards zero, clamped to the 64-bit range; NaN is 0.
    static std::int64_t TruncToInt64(double v);
    // a × b, saturated at the 64-bit limits.
    static std::int64_t SaturatingMul(std::int64_t a, std::int64_t b);
};

}  // namespace Tessera

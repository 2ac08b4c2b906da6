#pragma once
// A script value as the framework's conversions receive it: nil, boolean, number, integer or
// string. The script binding converts Lua values into it.
#include <cstdint>
#include <string>
#include <variant>

namespace Tessera {

using Boxed = std::variant<std::monostate, bool, double, std::int64_t, std::string>;

}  // namespace Tessera

#pragma once
// A notification record: its name and one parameter (nil, a flag, a number or a text).
#include <string>

#include "Tessera/foundation/Boxed.h"

namespace Tessera {

struct NotiData {
    NotiData() = default;
    NotiData(std::string name, Boxed param) : evName(std::move(name)), evParam(std::move(param)) {}
    std::string evName;
    Boxed evParam;
};

}  // namespace Tessera

#include "Tessera/services/analytics/Dictionaries.h"

namespace Tessera::services {

std::string ValueText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return value.dump();
}

nlohmann::json StringDictionary(const nlohmann::json& table) {
    nlohmann::json out = nlohmann::json::object();
    if (!table.is_object()) return out;
    for (auto& [k, v] : table.items()) out[k] = ValueText(v);
    return out;
}

nlohmann::json Dictionary(nlohmann::json table) {
    if (!table.is_object()) return nlohmann::json::object();
    return table;
}

}  // namespace Tessera::services

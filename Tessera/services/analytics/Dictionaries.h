#pragma once
// The two forms in which the service managers pass a script table on (the table itself becomes
// JSON in the binding layer, through its one conversion): as it is, and with every value as text.
#include <string>

#include <nlohmann/json.hpp>

namespace Tessera::services {

// A value as text: strings as they are, whole numbers without a fraction, booleans as
// "true"/"false", anything else as its JSON text.
std::string ValueText(const nlohmann::json& value);

// The object's pairs with every value as text; an empty object for null or non-objects.
nlohmann::json StringDictionary(const nlohmann::json& table);

// The object itself (moved), or an empty object for null or non-objects.
nlohmann::json Dictionary(nlohmann::json table);

}  // namespace Tessera::services

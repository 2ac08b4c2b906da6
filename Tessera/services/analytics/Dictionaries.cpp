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

namespace Tessera::services {

// json::dump's own writer, kept with its output so a line costs no set-up.
struct DictionaryLine::Writer {
    explicit Writer(std::string& out)
        : serializer(std::make_shared<nlohmann::detail::output_string_adapter<char>>(out), ' ') {}
    nlohmann::detail::serializer<nlohmann::json> serializer;
};

DictionaryLine::DictionaryLine() : m_writer(std::make_unique<Writer>(m_text)) {}
DictionaryLine::~DictionaryLine() = default;

std::string& DictionaryLine::Start(std::string_view head) {
    m_busy = true;
    m_text.assign(head);
    return m_text;
}

void DictionaryLine::Append(const nlohmann::json& value) {
    m_writer->serializer.dump(value, false, false, 0);
}

}  // namespace Tessera::services

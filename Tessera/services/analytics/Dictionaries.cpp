#include "Tessera/services/analytics/Dictionaries.h"

#include <charconv>
#include <cstdint>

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

namespace {

// Printable ASCII without quotes or backslashes is written as it is; anything else takes the
// JSON writer (escapes, UTF-8 checks).
bool Plain(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
    return true;
}

}  // namespace

void DictionaryLine::Append(const nlohmann::json& value) {
    auto& writer = m_writer->serializer;
    if (!value.is_object()) {
        writer.dump(value, false, false, 0);
        return;
    }
    // The flat entries an event carries are written here, the rest by the writer: the same text.
    m_text += '{';
    bool first = true;
    for (const auto& [key, v] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) m_text += ',';
        first = false;
        if (Plain(key)) {
            m_text += '"';
            m_text += key;
            m_text += '"';
        } else {
            writer.dump(nlohmann::json(key), false, false, 0);
        }
        m_text += ':';
        if (v.is_string() && Plain(v.get_ref<const std::string&>())) {
            m_text += '"';
            m_text += v.get_ref<const std::string&>();
            m_text += '"';
        } else if (v.is_number_integer()) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
            m_text.append(buf, r.ptr);
        } else if (v.is_boolean()) {
            m_text += v.get<bool>() ? "true" : "false";
        } else {
            writer.dump(v, false, false, 0);
        }
    }
    m_text += '}';
}

}  // namespace Tessera::services

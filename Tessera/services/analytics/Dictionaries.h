#pragma once
// The two forms in which the service managers pass a script table on (the table itself becomes
// JSON in the binding layer, through its one conversion): as it is, and with every value as text.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Tessera::services {

// A value as text: strings as they are, whole numbers without a fraction, booleans as
// "true"/"false", anything else as its JSON text.
std::string ValueText(const nlohmann::json& value);

// The object's pairs with every value as text; an empty object for null or non-objects.
nlohmann::json StringDictionary(const nlohmann::json& table);

// The object itself (moved), or an empty object for null or non-objects.
nlohmann::json Dictionary(nlohmann::json table);

// A log line with a dictionary in it, built in a buffer kept between lines: Append writes the
// value as its compact JSON text (what dump() gives) after what the line holds so far. A line
// being built by an outer call (a log handler tracking an event of its own) is never touched:
// Busy() says so and the caller uses a line of its own.
class DictionaryLine {
public:
    DictionaryLine();
    ~DictionaryLine();
    DictionaryLine(const DictionaryLine&) = delete;
    DictionaryLine& operator=(const DictionaryLine&) = delete;

    bool Busy() const { return m_busy; }
    // Starts the line with `head` and marks it busy until Release.
    std::string& Start(std::string_view head);
    void Append(const nlohmann::json& value);
    void Release() { m_busy = false; }

private:
    std::string m_text;
    struct Writer;
    std::unique_ptr<Writer> m_writer;
    bool m_busy = false;
};

}  // namespace Tessera::services

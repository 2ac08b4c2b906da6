/*
 * Routes the voice SDK's single event callback to handlers kept per event name, and reads the JSON
 * values that come with an event. Attach leads the SDK's callback into Raise, which passes one
 * `taken` flag through the list of that name. VoiceInt and VoiceText are the tolerant readers for
 * those handlers.
 */
#include "Tessera/services/voice/GMEEvents.h"

#include <cstdint>
#include <exception>

#include "engine/core/Debug.h"

namespace Tessera {

using nlohmann::json;

GMEEvents& GMEEvents::Current() {
    return engine::EngineContext::Current().Get<GMEEvents>();
}

GMEEvents* GMEEvents::Find() {
    return engine::EngineContext::Current().Find<GMEEvents>();
}

void GMEEvents::Attach(services::IVoiceSdk& sdk) {
    if (m_attached == &sdk) return;
    m_attached = &sdk;
    // The SDK may outlive this list, so the callback checks a weak reference to `m_alive` before
    // it touches `this`.
    std::weak_ptr<char> alive = m_alive;
    sdk.SetEventHandler([this, alive](const std::string& name, const json& values) {
        if (alive.lock()) Raise(name, values);
    });
}

GMEEvents::Token GMEEvents::Subscribe(const std::string& event, Handler handler) {
    return m_lists[event].Add([event, h = std::move(handler)](const json& values, bool& taken) {
        try {
            h(values, taken);
        } catch (const std::exception& e) {
            engine::Debug::LogError("voice event \"" + event + "\": " + e.what());
        }
    });
}

void GMEEvents::Unsubscribe(const std::string& event, Token token) {
    auto it = m_lists.find(event);
    if (it != m_lists.end()) it->second.Remove(token);
}

void GMEEvents::Raise(const std::string& event, const json& values) {
    // A lookup with find, so raising a name without subscribers creates no empty list.
    auto it = m_lists.find(event);
    if (it == m_lists.end()) return;
    bool taken = false;
    it->second.Invoke(values, taken);
}

std::size_t GMEEvents::Count(const std::string& event) const {
    auto it = m_lists.find(event);
    return it == m_lists.end() ? 0 : it->second.Size();
}

int VoiceInt(const json& values, const char* key, int fallback) {
    if (!values.is_object()) return fallback;
    auto it = values.find(key);
    if (it == values.end() || !it->is_number()) return fallback;
    if (it->is_number_integer()) {
        const auto v = it->get<long long>();
        // An integer outside the range of int, such as 3000000000, gives the fallback.
        return v < INT32_MIN || v > INT32_MAX ? fallback : static_cast<int>(v);
    }
    // Fractions are cut toward zero: 2.9 gives 2.
    const double d = it->get<double>();
    return d >= INT32_MIN && d <= INT32_MAX ? static_cast<int>(d) : fallback;
}

std::string VoiceText(const json& values, const char* key) {
    if (!values.is_object()) return {};
    auto it = values.find(key);
    if (it == values.end() || it->is_null()) return {};
    // Other types come back as their JSON text: the number 42 becomes "42".
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace Tessera

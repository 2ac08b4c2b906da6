#pragma once
// The voice SDK's events as C#-style multicast events: per event name a list of handlers, called
// in subscription order while the SDK is polled. The SDK has one event handler; this list is it.
// A completion event is global (it names no request, only its values): each handler looks at
// the values and takes the completion when it is its own, and later handlers see it `taken`.
//
// Threads: main thread only (the SDK delivers inside its poll).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Tessera/services/voice/VoiceSdk.h"
#include "base/SubscriberList.h"
#include "engine/core/EngineContext.h"

namespace Tessera {

class GMEEvents final : public engine::EngineContext::Service {
public:
    using Handler = std::function<void(const nlohmann::json& values, bool& taken)>;
    using Token = std::uint64_t;

    // The running player's list (made on first use); Find: null while there is none.
    static GMEEvents& Current();
    static GMEEvents* Find();

    // Makes this list `sdk`'s event handler (once per SDK).
    void Attach(services::IVoiceSdk& sdk);
    // A handler that throws is logged; the others still run.
    Token Subscribe(const std::string& event, Handler handler);
    void Unsubscribe(const std::string& event, Token token);
    void Raise(const std::string& event, const nlohmann::json& values);
    std::size_t Count(const std::string& event) const;

private:
    std::map<std::string, base::SubscriberList<const nlohmann::json&, bool&>, std::less<>> m_lists;
    services::IVoiceSdk* m_attached = nullptr;
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

// Reads a value of an event without throwing: the SDK's (or an injected event's) values may lack
// it or have another type.
int VoiceInt(const nlohmann::json& values, const char* key, int fallback = 0);
std::string VoiceText(const nlohmann::json& values, const char* key);

}  // namespace Tessera

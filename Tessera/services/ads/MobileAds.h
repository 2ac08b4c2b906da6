#pragma once
// Google Mobile Ads (rewarded video). Initialisation and ad events come on the SDK's own
// threads: the ad manager queues them for its frame step.
#include <string>

#include "Tessera/services/Outcome.h"

namespace Tessera::services {

class IMobileAds {
public:
    virtual ~IMobileAds() = default;
    // Ends with data {"adapters": {name: ready bool}}.
    virtual void Initialize(Completion done) = 0;
    // Events of the current rewarded ad: "loaded", "failed" (text), "opening", "rewarded"
    // (data {"amount", "type"}), "closed". A new load replaces the ad and its handler.
    using AdEvent = std::function<void(const std::string& event, const Outcome& detail)>;
    virtual void LoadRewarded(const std::string& adUnitId, AdEvent onEvent) = 0;
    virtual bool IsLoaded() const = 0;
    virtual void Show() = 0;
};

}  // namespace Tessera::services

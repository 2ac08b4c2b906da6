#pragma once
// Firebase messaging, dynamic links and analytics. Messaging events, the dependency fix and
// short-link requests complete on the SDK's own threads (as the phone SDK does): a listener must
// hand its work to the main thread (engine::MainThreadQueue) before it touches scripts.
#include <map>
#include <string>
#include <vector>

#include "Tessera/services/Outcome.h"

namespace Tessera::services {

struct PushMessage {
    bool hasNotification = false;
    std::string title, body, from;
    std::vector<std::pair<std::string, std::string>> data;
};

class IFirebaseMessaging {
public:
    virtual ~IFirebaseMessaging() = default;
    // 0 available; other numbers the SDK's dependency states.
    virtual int CheckDependencies() = 0;
    // Ends on the SDK's thread (in any state).
    virtual void FixDependenciesAsync(std::function<void()> done) = 0;
    // Listeners are called on the SDK's thread. A token or message that arrived before anyone
    // listened is kept and handed to the first listener.
    virtual void SetListeners(std::function<void(const PushMessage&)> onMessage,
                              std::function<void(const std::string& token)> onToken) = 0;
    virtual void ClearListeners() = 0;
    virtual void Subscribe(const std::string& topic) = 0;
    virtual void Unsubscribe(const std::string& topic) = 0;
};

class IFirebaseLinks {
public:
    virtual ~IFirebaseLinks() = default;
    // The link the game was opened with, and later ones: called on the SDK's thread.
    virtual void SetLinkListener(std::function<void(const std::string& url)> onLink) = 0;
    virtual void ClearLinkListener() = 0;
    // The long link of a description (JSON: "link", "domainUriPrefix", "android", "ios",
    // "social"); "" when it cannot be built.
    virtual std::string LongLink(const nlohmann::json& description) = 0;
    // Success with data["shortLink"]; Cancel; Error. On the SDK's thread.
    virtual void GetShortLink(const std::string& longLink, bool unguessable, Completion done) = 0;
};

class IFirebaseAnalytics {
public:
    virtual ~IFirebaseAnalytics() = default;
    virtual void SetCollectionEnabled(bool enabled) = 0;
    // Parameters: an object of string and number values, in order; the SDK keeps them.
    virtual void LogEvent(const std::string& name, nlohmann::json parameters) = 0;
    virtual void ResetAnalyticsData() = 0;
};

}  // namespace Tessera::services

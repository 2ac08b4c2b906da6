#pragma once
// Firebase for the scripts: push messages, the registration token and topics, dynamic links
// (long and short invitation links, the link the game was opened with) and analytics events.
// FCMHelper is the scripts' face (static operations); FirebaseObject, on a scene object of its
// own ("FirebasePlugin"), does the work. Everything the services push to the game reaches the
// scripts as one JSON text through one script callback, kept until that callback is set.
//
// Threads: main thread, except that the SDK's message, token and link events arrive on the
// SDK's thread; they only build their JSON and append it to a locked queue, which the main
// thread drains each frame. Dependency fixes and short-link answers are handed to the main
// thread (engine::MainThreadQueue) before anything else runs.
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Tessera/foundation/NotiData.h"
#include "Tessera/services/analytics/Dictionaries.h"
#include "Tessera/services/firebase/FirebaseSdk.h"
#include "engine/core/Component.h"
#include "engine/core/Messages.h"

namespace Tessera {

// The framework's notification names (the framework itself raises none of them; NotiData, the
// record of one notification, is the foundation's).
struct NotiConst {
    static constexpr const char* START_UP = "StartUp";
    static constexpr const char* DISPATCH_MESSAGE = "DispatchMessage";
    static constexpr const char* UPDATE_MESSAGE = "UpdateMessage";
    static constexpr const char* UPDATE_EXTRACT = "UpdateExtract";
    static constexpr const char* UPDATE_DOWNLOAD = "UpdateDownload";
    static constexpr const char* UPDATE_PROGRESS = "UpdateProgress";
};

// Dependency states of the SDK, by number (0 available).
const char* DependencyStatusName(int status);

}  // namespace Tessera

// A message for the scripts, in the fixed key order.
using FirebaseMessage = nlohmann::ordered_json;

class FirebaseObject : public engine::Behaviour, public engine::MessageReceiver {
public:
    using FCMCallback = std::function<void(const std::string&)>;
    using LinkCallback = std::function<void(const std::string&)>;
    static constexpr int kStatusUnavailableOther = 7;

    const char* TypeName() const override { return "FirebaseObject"; }

    // Link parameter blocks, staged for the next link.
    std::string mFallbackUrl;
    int mMinimumVersion = 0;
    std::string mIOSFallbackUrl;
    std::string mIOSCustomScheme;
    std::string mIOSMinimumVersion;
    std::string mSocialTitle;
    std::string mSocialDescription;
    std::string mSocialImageUrl;
    bool isInitAndroidParameters = false;
    bool isInitIOSParameters = false;
    bool isInitSocialMetaTagParameters = false;
    std::string mAndroidIdentifier = "com.brindle.tilecrown.tr";
    std::string mIosIdentifier = "com.ambergate.parlora";
    std::string mAppStoreId;  // the "firebase" settings' "app_store_id"
    int dependencyStatus = kStatusUnavailableOther;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

    std::string GetToken() const;
    std::string GetDeepLink() const;
    void RegisterTopic(const std::string& topic);
    void UnregisterTopic(const std::string& topic);
    void SetFCMCallback(FCMCallback callback);
    void ClearFCMCallback();
    bool HasFCMCallback() const { return static_cast<bool>(_FCMCallback); }
    // Logs the share message an iOS plug-in sent (engine message "OnInvite").
    void OnInvite(const std::string& message);
    bool ReceiveMessage(const std::string& method, const std::string& text) override;

    void SetAndroidAndIOSBaseParameter(const std::string& androidIdentifier,
                                       const std::string& iosIdentifier,
                                       const std::string& appStoreID);
    void SetAndroidParameters(const std::string& fallbackUrl, int mininumVersion);
    void SetIOSParameters(const std::string& fallbackUrl, const std::string& customScheme,
                          const std::string& miniVersion);
    void SetSocialMeatTagParameters(const std::string& title, const std::string& description,
                                    const std::string& imageUri);
    std::string CreateLongLink(const std::string& uri, const std::string& uriPrefix);
    void CreateDefaultShortDynamicLink(const std::string& uri, const std::string& uriPrefix,
                                       LinkCallback callback);
    void CreateCustomShortDynamicLink(const std::string& uri, const std::string& uriPrefix,
                                      LinkCallback callback);

    void TrackSimpleLogEvent(const std::string& eventName);
    // `table`: the script table as a string-keyed dictionary (null or empty: the plain event).
    void TrackLogEvent(const std::string& eventName, nlohmann::json table);
    void TrackLogStringEvent(const std::string& eventName, const nlohmann::json& table);
    void ResetAnalyticsData();

    // --- the steps behind them ---
    // Appends a message for the scripts; any thread.
    void SendMsgToLua(const std::string& msg);
    // Hands waiting messages to the callback (main thread, once per frame).
    void TrySendMsgToLua();
    std::size_t PendingMessages() const;
    void InitializeFirebase();
    // The description of the next link (null when none), clearing the staged flags.
    std::optional<nlohmann::json> CreateCustomDynamicLinkComp(const std::string& uri,
                                                              const std::string& uriPrefix);
    // The SDK's events, as JSON for the scripts; called on the SDK's thread.
    static FirebaseMessage MessageJson(const Tessera::services::PushMessage& message);
    static FirebaseMessage TokenJson(const std::string& token);
    static FirebaseMessage LinkJson(const std::string& url);

private:
    // What the SDK threads and the main thread share.
    struct Inbox {
        mutable std::mutex mutex;
        std::deque<std::string> msgList;
        std::atomic<std::size_t> count{0};
        std::string token, deeplink;
    };
    void AfterDependencyFix();
    void CreateUnguessableShortLinkAsync(const nlohmann::json& description, LinkCallback callback);
    void StageDefaultBlocks();
    bool Editor() const;
    bool AnalyticsOn() const;

    std::shared_ptr<Inbox> m_inbox = std::make_shared<Inbox>();
    Tessera::services::DictionaryLine m_line;  // the event's log line, kept between events
    FCMCallback _FCMCallback;
    bool m_subscribed = false;
};

class FCMHelper : public engine::Behaviour {
public:
    static constexpr const char* GameObjectName = "FirebasePlugin";
    const char* TypeName() const override { return "FCMHelper"; }

    static FCMHelper* Instance();
    void Awake() override;
    void OnDestroy() override;
    void Init();

    // The worker, or null before Init (or after the scripts destroyed it).
    static FirebaseObject* Worker();

    static std::string GetToken();
    static std::string GetDeepLink();
    static void RegisterTopic(const std::string& topic);
    static void UnregisterTopic(const std::string& topic);
    static void SetFCMCallback(FirebaseObject::FCMCallback callback);
    static void ClearFCMCallback();
    static void OnInvite() {}
    // What a notification should deliver, and to whom, is not settled: it sends nothing.
    static void SendNotification(const nlohmann::json& parameterTable);
    static void CreateDefaultShortDynamicLink(const std::string& uri, const std::string& uriPrefix,
                                              FirebaseObject::LinkCallback func);
    static std::string CreateLongDynamicLink(const std::string& uri, const std::string& uriPrefix);
    static void CreateCustomShortDynamicLink(const std::string& uri, const std::string& uriPrefix,
                                             FirebaseObject::LinkCallback func);
    static void SetAndroidParameters(const std::string& fallbackUrl, int mininumVersion);
    static void SetIOSParameters(const std::string& fallbackUrl, const std::string& customScheme,
                                 const std::string& miniVersion);
    static void SetSocialMeatTagParameters(const std::string& title,
                                           const std::string& description,
                                           const std::string& imageUri);
    static void TrackSimpleLogEvent(const std::string& eventName);
    static void TrackLogEvent(const std::string& eventName, nlohmann::json parameterTable);
    static void TrackLogStringEvent(const std::string& eventName,
                                    const nlohmann::json& parameterTable);
    static void ResetAnalyticsData();

private:
    bool _isInit = false;
};

namespace Tessera {
void RegisterFirebase();
}

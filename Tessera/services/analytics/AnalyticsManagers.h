#pragma once
// Analytics and install attribution for the scripts: ThinkingAnalyticsManager (ThinkingData
// events, super and user properties), AppsFlyerManager (AppsFlyer attribution and in-app
// events) and AdjustManager (Adjust attribution), plus the SDKs' own entry points that scripts
// use directly (ThinkingAnalyticsAPI, TDPresetProperties, AppsFlyer, Adjust, AdjustEvent).
// Every event name, key and value comes from the scripts; the calls are fire and forget.
//
// Service keys (ThinkingData project id and receiver, AppsFlyer developer key, Adjust app
// token) are settings of the game package: "thinkingdata" {"app_id", "server_url",
// "ntp_server"}, "appsflyer" {"dev_key"}, "adjust" {"app_token"}.
//
// Threads: main thread only (AppsFlyer's listener answers in the frame step).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tessera/services/analytics/AnalyticsSdks.h"
#include "engine/core/Component.h"

namespace Tessera {

// ---- the SDKs' entry points ------------------------------------------------------------------

// ThinkingData's component on "ThinkingAnalyticsObject"; its static calls address an instance
// by app id ("" the default one).
class ThinkingAnalyticsAPI : public engine::Behaviour {
public:
    const char* TypeName() const override { return "ThinkingAnalyticsAPI"; }
    void Awake() override;
    void OnDestroy() override;
    static ThinkingAnalyticsAPI* Instance();

    static void Track(const std::string& eventName, const nlohmann::json& properties,
                      const std::string& appId = "");
    static std::string GetDistinctId(const std::string& appId = "");
    static void Login(const std::string& accountId, const std::string& appId = "");
    static void Logout(const std::string& appId = "");
    static void UserSet(const nlohmann::json& properties, const std::string& appId = "");
    static void SetSuperProperties(const nlohmann::json& properties,
                                   const std::string& appId = "");
};

// The device properties the SDK adds to every event.
class TDPresetProperties {
public:
    explicit TDPresetProperties(nlohmann::json properties);
    std::string OS() const { return Text("#os"); }
    std::string DeviceModel() const { return Text("#device_model"); }
    std::string AppVersion() const { return Text("#app_version"); }
    std::string SystemLanguage() const { return Text("#system_language"); }
    std::string NetworkType() const { return Text("#network_type"); }
    int ScreenWidth() const { return Number("#screen_width"); }
    int ScreenHeight() const { return Number("#screen_height"); }
    // All of them as the JSON object the SDK sends with events.
    std::string ToEventPresetProperties() const { return m_properties.dump(); }

private:
    std::string Text(const char* key) const;
    int Number(const char* key) const;
    nlohmann::json m_properties;
};

// AppsFlyer's static face.
class AppsFlyer {
public:
    static void sendEvent(const std::string& eventName, const nlohmann::json& eventValues);
    static void setAdditionalData(const nlohmann::json& customData);
    static void setIsDebug(bool debug);
};

// One Adjust event, filled by the scripts and sent with Adjust.trackEvent.
class AdjustEvent {
public:
    explicit AdjustEvent(std::string eventToken) : eventToken(std::move(eventToken)) {}
    void addCallbackParameter(const std::string& key, const std::string& value);
    void addPartnerParameter(const std::string& key, const std::string& value);
    void setRevenue(double amount, const std::string& currency);
    void setTransactionId(const std::string& transactionId);
    void setCallbackId(const std::string& callbackId);
    // The fields as the SDK takes them.
    nlohmann::json Fields() const;

    std::string eventToken;

private:
    std::vector<std::pair<std::string, std::string>> m_callback, m_partner;
    std::optional<double> m_revenue;
    std::string m_currency, m_transactionId, m_callbackId;
};

// Adjust's component on "Adjust".
class Adjust : public engine::Behaviour {
public:
    const char* TypeName() const override { return "Adjust"; }
    static void trackEvent(const AdjustEvent& adjustEvent);
};

// ---- the managers ----------------------------------------------------------------------------

class ThinkingAnalyticsManager : public engine::Behaviour {
public:
    static constexpr const char* GameObjectName = "ThinkingAnalyticsObject";
    static constexpr int kNetworkDefault = 1;
    static constexpr int kModeNormal = 0;
    static constexpr int kTimeZoneUtc = 1;

    const char* TypeName() const override { return "ThinkingAnalyticsManager"; }
    static ThinkingAnalyticsManager* Instance();
    void Awake() override;
    void OnDestroy() override;

    void Init();
    // The instance every call addresses from now on ("" the default one).
    static void SetAppID(const std::string& appId);
    static const std::string& app_Id();
    static std::string appleNtp();
    static void set_appleNtp(const std::string& server);

    static void EnablAutoTrack(int value);
    static void EnableTracking(bool enabled);
    static void Identify(const std::string& uid);
    static std::string GetDistinctId();
    static void SetSuperProperties(nlohmann::json table);
    static nlohmann::json GetSuperProperties();
    static std::shared_ptr<TDPresetProperties> GetPresetProperties();
    static void UnsetSuperProperty(const std::string& property);
    static void ClearSuperProperties();
    static void Login(const std::string& uid);
    static void Logout();
    static void UserSet(nlohmann::json table);
    static void UserSetOnce(nlohmann::json table);
    static void UserAdd(nlohmann::json table);
    static void UserAppend(nlohmann::json table);
    static void UserUnSet(const std::string& property);
    // `array`: the table's elements in order (each becomes text).
    static void UserListUnSet(const nlohmann::json& array);
    static void UserDelete();
    static void SetNetworkType(int typeValue);
    static void TimeEvent(const std::string& eventName);
    static void TrackSimpleEvent(const std::string& eventName);
    static void TrackRichEvent(const std::string& eventName, nlohmann::json table);
    static void OptOutTracking();
    static void OptOutTrackingAndDeleteUser();
    static void OptInTracking();
    static std::string CreateLightInstance();
    static void CalibrateTime(std::int64_t timestamp);
    static void CalibrateTimeWithNtp(const std::string& ntpServer);
    static void TrackFirstEvent(const std::string& eventName, nlohmann::json table);
    static void TrackFirstEventById(const std::string& eventName, nlohmann::json table,
                                    const std::string& checkId);
    static void TrackUpDatableEvent(const std::string& eventName, nlohmann::json table,
                                    const std::string& eventId);
    static void TrackUpDatableEventWithTime(const std::string& eventName,
                                            nlohmann::json table,
                                            const std::string& eventId, std::int64_t ticks);
    static void TrackOverWritableEvent(const std::string& eventName, nlohmann::json table,
                                       const std::string& eventId);
    static void TrackOverWritableEventWithTime(const std::string& eventName,
                                               nlohmann::json table,
                                               const std::string& eventId, std::int64_t ticks);
    // The date-time of `ticks` (100 ns since 0001-01-01 00:00:00) as "yyyy-MM-dd HH:mm:ss.fff".
    // Throws std::out_of_range outside 0001..9999.
    static std::string GetDateTime(std::int64_t ticks);

private:
    static void Special(const std::string& type, const std::string& eventName,
                        nlohmann::json table, const char* idKey, const std::string& id,
                        const std::int64_t* ticks);
    bool _isInit = false;
};

class AppsFlyerManager : public engine::Behaviour {
public:
    static constexpr const char* AppIdentifier = "com.brindle.tilecrown.tr";
    const char* TypeName() const override { return "AppsFlyerManager"; }
    static AppsFlyerManager* Instance();
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void trackEvent(const std::string& eventName, const std::string& eventValue);
    void trackRichEvent(const std::string& eventName, const nlohmann::json& parameterTable);
    void SetAdditionalDataByLua(const nlohmann::json& parameterTable);
    void SetAdditionalData();
    // The SDK's conversion listener: logged, parsed, dropped.
    void onConversionDataSuccess(const std::string& conversionData);
    void onConversionDataFail(const std::string& error);
    void onAppOpenAttribution(const std::string& attributionData);
    void onAppOpenAttributionFailure(const std::string& error);
};

class AdjustManager : public engine::Behaviour {
public:
    static constexpr const char* GameObjectName = "Adjust";
    static constexpr int kEnvironmentProduction = 1;
    static constexpr int kLogLevelError = 5;
    const char* TypeName() const override { return "AdjustManager"; }
    static AdjustManager* Instance();
    void Awake() override;
    void OnDestroy() override;
    void Init();

    Adjust* GetAdjust() const;
    std::shared_ptr<AdjustEvent> NewEvent(const std::string& eventToken) const;

private:
    bool _isInit = false;
};

void RegisterAnalytics();

}  // namespace Tessera

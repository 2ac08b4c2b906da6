#pragma once
// ThinkingData, AppsFlyer and Adjust: fire-and-forget calls; the only answers are AppsFlyer's
// conversion listener calls, which come on the main thread.
#include <cstdint>
#include <string>

#include "Tessera/services/Outcome.h"

namespace Tessera::services {

class IThinkingData {
public:
    virtual ~IThinkingData() = default;
    virtual void Start(const std::string& appId, const std::string& serverUrl, int mode,
                       int timeZone) = 0;
    virtual void SetNetworkType(int type) = 0;
    // Every call names the instance it addresses ("" the default instance).
    virtual std::string GetDistinctId(const std::string& instance) = 0;
    virtual void Identify(const std::string& distinctId, const std::string& instance) = 0;
    // One operation with its values: "track", "user_set", "super_set", "login", ... The values
    // are the script's table as the manager converted it.
    virtual void Call(const std::string& operation, const nlohmann::json& values,
                      const std::string& instance) = 0;
    virtual nlohmann::json GetSuperProperties(const std::string& instance) = 0;
    virtual nlohmann::json GetPresetProperties(const std::string& instance) = 0;
    virtual std::string CreateLightInstance() = 0;
};

class IAppsFlyer {
public:
    virtual ~IAppsFlyer() = default;
    struct Listener {
        std::function<void(const std::string&)> onConversionDataSuccess, onConversionDataFail,
            onAppOpenAttribution, onAppOpenAttributionFailure;
    };
    virtual void Init(const std::string& devKey, const std::string& appId, Listener listener) = 0;
    virtual void Start() = 0;
    virtual void SetIsDebug(bool debug) = 0;
    virtual void SetAdditionalData(const nlohmann::json& data) = 0;
    virtual void SendEvent(const std::string& name, const nlohmann::json& values) = 0;
};

class IAdjust {
public:
    virtual ~IAdjust() = default;
    virtual void Start(const std::string& appToken, int environment, int logLevel) = 0;
    virtual void TrackEvent(const std::string& eventToken, const nlohmann::json& fields) = 0;
};

}  // namespace Tessera::services

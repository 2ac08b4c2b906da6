#pragma once
// The Facebook SDK as the Facebook manager uses it. Completions come on the main thread (inside
// the device's frame step), as the phone SDK delivers them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Tessera/services/Outcome.h"

namespace Tessera::services {

struct FacebookAccessToken {
    std::string tokenString, userId, graphDomain;
    std::vector<std::string> permissions;
    std::int64_t expirationTime = 0;          // seconds since 1970-01-01 UTC
    std::optional<std::int64_t> lastRefresh;  // when the SDK knows it
};

class IFacebookSdk {
public:
    virtual ~IFacebookSdk() = default;
    // onInit when initialisation ended; onHide(isGameShown) when the SDK's screens come and go.
    virtual void Init(std::function<void()> onInit, std::function<void(bool)> onHide) = 0;
    virtual bool IsInitialized() const = 0;
    virtual void ActivateApp() = 0;
    virtual bool IsLoggedIn() const = 0;
    virtual std::optional<FacebookAccessToken> CurrentAccessToken() const = 0;
    // The token in the SDK's JSON form ("" without a session).
    virtual std::string AccessTokenJson() const = 0;
    // Sign-in: Success with a session, Cancel, Error with the SDK's text; Success with null data
    // and no session is the "no result" case.
    virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                          Completion done) = 0;
    virtual void LogInWithPublishPermissions(const std::vector<std::string>& permissions,
                                             Completion done) = 0;
    virtual void LogOut() = 0;
    // General operations: data holds the result's values ("postId", "result", "RequestID"/"To",
    // "Url"/"TargetUrl"/"Ref"); an Error carries the raw response under data["raw"].
    virtual void ShareLink(const std::string& contentUrl, Completion done) = 0;
    virtual void FeedShare(const nlohmann::json& fields, Completion done) = 0;
    virtual void GraphApi(const std::string& query, const std::string& method,
                          const std::map<std::string, std::string>& form,
                          const std::vector<std::uint8_t>& image, Completion done) = 0;
    virtual void AppRequest(const nlohmann::json& fields, Completion done) = 0;
    virtual void GetAppLink(Completion done) = 0;
    virtual void LogAppEvent(const std::string& name, std::optional<float> valueToSum,
                             const nlohmann::json& parameters) = 0;
    virtual void LogPurchase(float amount, const std::string& currency,
                             const nlohmann::json& parameters) = 0;
    virtual int shareDialogMode() const = 0;
    virtual void setShareDialogMode(int mode) = 0;
};

}  // namespace Tessera::services

#pragma once
// The scripts' Facebook service: SDK start-up and app activation, sign-in with read or publish
// permissions, the access token, shares, photo posts, Graph requests, app requests, the app
// link and app events. A component on the root object; every asynchronous operation answers
// its script callback once with a JSON reply ("resultCode" 1 success, 2 no result, 3 cancelled,
// 4 error with "error").
//
// Threads: main thread only (the SDK answers inside the frame step).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tessera/services/facebook/FacebookSdk.h"
#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Component.h"

namespace Tessera {

class FacebookManager : public engine::Behaviour {
public:
    static constexpr const char* ResultCodeKey = "resultCode";
    static constexpr const char* ErrorKey = "error";
    enum ResultCode { Success = 1, NoResult = 2, Cancelled = 3, Failed = 4 };

    // A script callback: takes the reply JSON.
    using LuaFunc = std::function<void(const std::string& json)>;
    // One SDK sign-in result; null when no SDK call was made.
    using LoginCallback = std::function<void(const services::Outcome* loginResult)>;
    using Reply = nlohmann::ordered_json;

    const char* TypeName() const override { return "FacebookManager"; }
    // The singleton; reading it while the SDK is not initialised starts initialisation again.
    static FacebookManager* Instance();

    void LoginLua(LuaFunc luaFunc);
    void LoginLuaPublish(LuaFunc luaFunc);
    void LoginLuaPermission(LuaFunc luaFunc);
    void Logout();
    // The SDK's JSON form of the current access token; "" without a session.
    std::string GetAccessTokenJson() const;

    void ShareLink(const std::string& title, const std::string& content,
                   const std::string& contentUrl, const std::string& imgUrl, LuaFunc luaFunc);
    void ShareFeed(const std::string& title, const std::string& content,
                   const std::string& contentUrl, const std::string& imgUrl,
                   const std::string& caption, const std::string& toId,
                   const std::string& mediaSource, LuaFunc luaFunc);
    void SharePhotoByGraphAPI(std::vector<std::uint8_t> bytes, LuaFunc luaFunc);
    void GraphAPI(const std::string& query, const std::string& httpMethod,
                  const std::string& jsonParms, LuaFunc luaFunc);
    void AppRequest(const std::string& message, const std::string& jsonIds, LuaFunc luaFunc);
    void AppRequestEx(const std::string& message, const std::string& jsonIds,
                      const std::string& filter, const std::string& data, const std::string& title,
                      LuaFunc luaFunc);
    void GetAppLink(LuaFunc callback);
    // `parameters`: a string-keyed object, or null for none.
    void LogAppEvent(const std::string& logEvent, std::optional<float> valueToSum = {},
                     const nlohmann::json& parameters = nullptr);
    void LogPurchase(float logPurchase, const std::optional<std::string>& currency = {},
                     const nlohmann::json& parameters = nullptr);
    int ShareDialogMode() const;
    void SetShareDialogMode(int mode);

    void Awake() override;
    void OnDestroy() override;

    // --- the steps behind the operations ---
    void InitFacebookSDK();
    void OnInitCallback();
    // The SDK's screens cover (false) or uncover (true) the game: the game stands still behind.
    void OnHideUnity(bool isGameShown);
    void Login(LoginCallback loginResult);
    void LoginPublish(LoginCallback loginResult);
    // Runs `step` once a session exists (signing in first when needed); a sign-in that ends
    // without one answers `luaFunc` with its cancel or error code instead.
    void CheckLoginState(LuaFunc luaFunc, std::function<void()> step);
    // The same, also asking for "publish_actions" when the session lacks it.
    void CheckPublishLoginState(LuaFunc luaFunc, std::function<void()> step);
    void CheckLoginResult(const services::Outcome* result, const LuaFunc& luaFunc);
    // The general check: puts "resultCode" (and "error") into `info`; true on success.
    static bool CheckResult(const services::Outcome* result, Reply& info);

    static const std::vector<std::string>& ReadPermissions();
    static constexpr const char* PublishPermission = "publish_actions";

private:
    services::IFacebookSdk* Sdk() const;
    bool HasSession() const;
    bool HasPublishPermission() const;
    // A completion that reaches this manager only while it lives.
    services::Completion Bound(std::function<void(FacebookManager&, const services::Outcome&)> fn);
    // Answers a general operation: the check, then `success` adds its keys.
    services::Completion Answer(LuaFunc luaFunc,
                                std::function<void(const services::Outcome&, Reply&)> success);
    static void Send(const LuaFunc& luaFunc, const Reply& reply);
    static void SendError(const LuaFunc& luaFunc, const std::string& error);
    // The reply of a gate whose sign-in ended without what the step needs.
    static void SendGateFailure(const LuaFunc& luaFunc, const services::Outcome* result,
                                const std::string& missing);

    bool m_initPending = false;
};

// An absolute URI ("scheme:rest"; http and https need a host). Throws std::invalid_argument.
std::string FacebookAbsoluteUri(const std::string& text);
// "GET" 0, "POST" 1, "DELETE" 2, any case. Throws std::invalid_argument.
int FacebookHttpMethod(const std::string& name);

void RegisterFacebook();

}  // namespace Tessera

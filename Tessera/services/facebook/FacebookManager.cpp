/*
 * Carries script calls to the Facebook SDK and answers script callbacks with JSON text holding a
 * result code and, depending on the case, an error or data. Operations that need a session pass
 * through CheckLoginState or CheckPublishLoginState, which sign the user in first where needed and
 * then run the operation's step. The step calls the SDK with a completion made by Answer, which
 * turns the Outcome into the reply. The SDK is looked up at each call and may be absent.
 * Completions reach the component through a Ref and do nothing once it yields null.
 */
#include "Tessera/services/facebook/FacebookManager.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "Tessera/services/Services.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

using nlohmann::json;
using services::Outcome;
using services::OutcomeKind;

namespace {

const char* kNoSdk = "Facebook SDK is not available";

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) {
        if (!out.empty()) out += ',';
        out += s;
    }
    return out;
}

// A JSON value as the text a form or a recipient list holds: strings as they are.
std::string TextOf(const json& v) {
    // dump() would put quotes around a string. This way the id 12 and the id "12" both become the
    // text 12.
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// The recipients of an app request: null when the user picks them in the dialog. Throws
// std::invalid_argument("ids is null!") when `jsonIds` is not a JSON array.
json Recipients(const std::string& jsonIds) {
    // Empty text and an empty list differ: "" gives null, while "[]" gives an empty array.
    if (jsonIds.empty()) return nullptr;
    json ids = json::parse(jsonIds, nullptr, false);
    // A failed parse gives a discarded value, which is no array either, so one test covers
    // malformed text and other JSON types.
    if (!ids.is_array()) throw std::invalid_argument("ids is null!");
    json to = json::array();
    for (const json& id : ids) to.push_back(TextOf(id));
    return to;
}

}  // namespace

// Accepts text with a scheme, a colon and something after it, and returns it unchanged; the rest
// throws std::invalid_argument. "mailto:a" passes, while "page/1" has no colon and fails.
std::string FacebookAbsoluteUri(const std::string& text) {
    auto bad = [&] { return std::invalid_argument("Invalid URI: \"" + text + "\""); };
    std::size_t colon = text.find(':');
    // A scheme must start with a letter, so "3g:x" is refused. The cast matters because isalpha is
    // undefined for negative char values.
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        throw bad();
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') throw bad();
    }
    if (colon + 1 >= text.size()) throw bad();
    // Spaces, control characters and DEL are refused anywhere in the text; bytes from 0x80 up
    // pass, so unescaped UTF-8 is accepted.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) throw bad();
    // A lower-case copy for the comparison only: "HTTP" gets the same host test, and the text
    // returned keeps its own case.
    std::string scheme = text.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme == "http" || scheme == "https") {
        // colon + 1 is inside the text by the earlier length test, so compare cannot throw
        // out_of_range.
        if (text.compare(colon + 1, 2, "//") != 0) throw bad();
        std::size_t hostStart = colon + 3;
        std::size_t hostEnd = text.find_first_of("/?#", hostStart);
        // Refuses an empty host: hostEnd equals hostStart when '/', '?' or '#' follows the two
        // slashes at once, and hostStart reaches the end when nothing follows them.
        if (hostEnd == hostStart || hostStart >= text.size()) throw bad();
    }
    return text;
}

// Gives 0 for GET, 1 for POST and 2 for DELETE, in any letter case. GraphAPI uses the number as an
// index into its own list, so both lists must keep the same order.
int FacebookHttpMethod(const std::string& name) {
    static const char* names[] = {"GET", "POST", "DELETE"};
    for (int i = 0; i < 3; ++i) {
        const std::string n = names[i];
        // This form of std::equal reads as many characters of name as n has, so the sizes must
        // match first or it would run past the end.
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return a == std::toupper(static_cast<unsigned char>(b));
            }))
            return i;
    }
    throw std::invalid_argument("Requested value '" + name + "' was not found.");
}

const std::vector<std::string>& FacebookManager::ReadPermissions() {
    static const std::vector<std::string> perms = {"public_profile", "email", "user_friends"};
    return perms;
}

// ---- start-up ----------------------------------------------------------------------------------

FacebookManager* FacebookManager::Instance() {
    FacebookManager* m = InstanceSlot<FacebookManager>::Get();
    if (m) {
        services::IFacebookSdk* sdk = m->Sdk();
        // Reading the instance also retries a start-up that failed: the SDK is still not
        // initialised and no attempt is running.
        if (sdk && !sdk->IsInitialized() && !m->m_initPending) m->InitFacebookSDK();
    }
    return m;
}

void FacebookManager::Awake() {
    InitFacebookSDK();
    if (InstanceSlot<FacebookManager>::Get())
        engine::Debug::LogError("FacebookManager is a Singleton Class!");
    InstanceSlot<FacebookManager>::Set(this);
}

void FacebookManager::OnDestroy() {
    InstanceSlot<FacebookManager>::Release(this);
}

services::IFacebookSdk* FacebookManager::Sdk() const {
    return services::Services::Of().facebook.get();
}

void FacebookManager::InitFacebookSDK() {
    services::IFacebookSdk* sdk = Sdk();
    if (!sdk) return;
    // The SDK belongs to Services, not to this component, so it can already be initialised here
    // and then needs only the activation.
    if (sdk->IsInitialized()) {
        sdk->ActivateApp();
        return;
    }
    // One initialisation at a time: a read of Instance while it runs does not start another.
    m_initPending = true;
    // The callbacks hold a Ref and not this, as they may run after the component is gone. The
    // pending flag is already up, so an Init that answers before it returns still leaves it
    // cleared.
    engine::Ref<FacebookManager> self(this);
    sdk->Init(
        [self] {
            if (FacebookManager* m = self.get()) m->OnInitCallback();
        },
        [self](bool isGameShown) {
            if (FacebookManager* m = self.get()) m->OnHideUnity(isGameShown);
        });
}

void FacebookManager::OnInitCallback() {
    // Cleared on success and failure alike; left set, it would stop Instance from trying again.
    m_initPending = false;
    services::IFacebookSdk* sdk = Sdk();
    if (sdk && sdk->IsInitialized())
        sdk->ActivateApp();
    else
        engine::Debug::Log("Failed to Initialize the Facebook SDK");
}

void FacebookManager::OnHideUnity(bool isGameShown) {
    // Stops scaled game time while the game is hidden. Showing it again sets 1 and does not bring
    // back an earlier scale.
    engine::Time::setTimeScale(isGameShown ? 1.0f : 0.0f);
}

// ---- replies -----------------------------------------------------------------------------------

void FacebookManager::Send(const LuaFunc& luaFunc, const Reply& reply) {
    if (!luaFunc) return;
    // A fault in the script's callback is logged here and does not unwind into the SDK code that
    // delivered the answer. dump() is covered too, as it throws on text that is not valid UTF-8.
    try {
        luaFunc(reply.dump());
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
    }
}

void FacebookManager::SendError(const LuaFunc& luaFunc, const std::string& error) {
    Reply r;
    r[ResultCodeKey] = Failed;
    r[ErrorKey] = error;
    Send(luaFunc, r);
}

// Answers for a step that will not run. A cancel carries no error text; otherwise the outcome's
// own error is preferred, and `missing` fills in when there is no outcome or its error is empty.
void FacebookManager::SendGateFailure(const LuaFunc& luaFunc, const Outcome* result,
                                      const std::string& missing) {
    Reply r;
    if (result && result->kind == OutcomeKind::Cancel) {
        r[ResultCodeKey] = Cancelled;
    } else {
        r[ResultCodeKey] = Failed;
        r[ErrorKey] = result && !result->error.empty() ? result->error : missing;
    }
    Send(luaFunc, r);
}

bool FacebookManager::CheckResult(const Outcome* result, Reply& info) {
    // Tested before the kind, so a cancel without data is answered as NoResult, not Cancelled.
    // True is returned only for Success with data that is not null, which is what the reply
    // builders rely on.
    if (!result || result->data.is_null()) {
        info[ResultCodeKey] = NoResult;
        return false;
    }
    if (result->kind == OutcomeKind::Cancel) {
        info[ResultCodeKey] = Cancelled;
        return false;
    }
    if (result->kind == OutcomeKind::Success) {
        info[ResultCodeKey] = Success;
        return true;
    }
    // An error: the SDK's raw response, not its message.
    info[ResultCodeKey] = Failed;
    // Raw text goes out as it is and other raw values as JSON text; the error message is used only
    // when raw is absent or null.
    auto raw = result->data.is_object() ? result->data.find("raw") : result->data.end();
    if (raw != result->data.end() && raw->is_string())
        info[ErrorKey] = raw->get<std::string>();
    else if (raw != result->data.end() && !raw->is_null())
        info[ErrorKey] = raw->dump();
    else
        info[ErrorKey] = result->error;
    return false;
}

// Makes a completion that runs fn only while the component still exists, and hands fn the live
// component so that it need not capture this.
services::Completion FacebookManager::Bound(
    std::function<void(FacebookManager&, const Outcome&)> fn) {
    engine::Ref<FacebookManager> self(this);
    return [self, fn = std::move(fn)](const Outcome& o) {
        if (FacebookManager* m = self.get()) fn(*m, o);
    };
}

services::Completion FacebookManager::Answer(LuaFunc luaFunc,
                                             std::function<void(const Outcome&, Reply&)> success) {
    return Bound([luaFunc = std::move(luaFunc), success = std::move(success)](FacebookManager&,
                                                                              const Outcome& o) {
        Reply info;
        // `success` only adds fields to the reply; cancels, errors and empty results skip it and
        // are still sent.
        if (CheckResult(&o, info) && success) success(o, info);
        Send(luaFunc, info);
    });
}

// ---- sign-in -----------------------------------------------------------------------------------

bool FacebookManager::HasSession() const {
    services::IFacebookSdk* sdk = Sdk();
    return sdk && sdk->IsLoggedIn();
}

bool FacebookManager::HasPublishPermission() const {
    services::IFacebookSdk* sdk = Sdk();
    if (!sdk) return false;
    // The token can be null even with an SDK present, which counts as no permission.
    auto token = sdk->CurrentAccessToken();
    return token && std::find(token->permissions.begin(), token->permissions.end(),
                              PublishPermission) != token->permissions.end();
}

void FacebookManager::Login(LoginCallback loginResult) {
    services::IFacebookSdk* sdk = Sdk();
    // A null outcome tells the callback that no dialog was shown, either for want of an SDK or
    // because the user is already signed in. CheckLoginResult tells the two apart by asking the
    // SDK again.
    if (!sdk || sdk->IsLoggedIn()) {
        if (loginResult) loginResult(nullptr);
        return;
    }
    // The callback gets the address of the SDK's Outcome, which it may use only during the call
    // and must not keep.
    sdk->LogInWithReadPermissions(ReadPermissions(),
                                  Bound([loginResult](FacebookManager&, const Outcome& o) {
                                      if (loginResult) loginResult(&o);
                                  }));
}

void FacebookManager::LoginPublish(LoginCallback loginResult) {
    services::IFacebookSdk* sdk = Sdk();
    if (!sdk) {
        if (loginResult) loginResult(nullptr);
        return;
    }
    // Asks even when a session exists, unlike Login, because a signed-in user may still lack the
    // publish permission.
    sdk->LogInWithPublishPermissions({PublishPermission},
                                     Bound([loginResult](FacebookManager&, const Outcome& o) {
                                         if (loginResult) loginResult(&o);
                                     }));
}

void FacebookManager::CheckLoginResult(const Outcome* result, const LuaFunc& luaFunc) {
    // The order of the tests decides the answer. A failed outcome with no error text passes the
    // first two and is judged by the session: with an SDK, Success when signed in and NoResult
    // when not.
    Reply r;
    services::IFacebookSdk* sdk = Sdk();
    // A cancel or an error is reported even while an older session is still there.
    if (result && result->kind == OutcomeKind::Cancel) {
        r[ResultCodeKey] = Cancelled;
    } else if (result && !result->ok() && !result->error.empty()) {
        r[ResultCodeKey] = Failed;
        r[ErrorKey] = result->error;
    } else if (sdk && sdk->IsLoggedIn()) {
        // May be null despite the session; the keys are then still sent, with empty texts and "0"
        // for the expiry, so the script finds the same fields.
        auto token = sdk->CurrentAccessToken();
        r[ResultCodeKey] = Success;
        r["permissions"] = token ? Joined(token->permissions) : "";
        r["expiration_timestamp"] = std::to_string(token ? token->expirationTime : 0);
        r["access_token"] = token ? token->tokenString : "";
        r["user_id"] = token ? token->userId : "";
    } else if (!sdk) {
        r[ResultCodeKey] = Failed;
        r[ErrorKey] = kNoSdk;
    } else {
        r[ResultCodeKey] = NoResult;
    }
    Send(luaFunc, r);
}

void FacebookManager::LoginLua(LuaFunc luaFunc) {
    // Capturing this holds here because Login runs the callback either at once or through Bound,
    // which drops it when the component is gone.
    Login([this, luaFunc](const Outcome* r) { CheckLoginResult(r, luaFunc); });
}

void FacebookManager::LoginLuaPublish(LuaFunc luaFunc) {
    LoginPublish([this, luaFunc](const Outcome* r) { CheckLoginResult(r, luaFunc); });
}

// Asks the SDK for read permissions even when the user is signed in, where LoginLua would only
// report the existing session.
void FacebookManager::LoginLuaPermission(LuaFunc luaFunc) {
    services::IFacebookSdk* sdk = Sdk();
    if (!sdk) {
        // With no outcome and no SDK this ends in the answer that the SDK is not available.
        CheckLoginResult(nullptr, luaFunc);
        return;
    }
    sdk->LogInWithReadPermissions(ReadPermissions(),
                                  Bound([luaFunc](FacebookManager& m, const Outcome& o) {
                                      m.CheckLoginResult(&o, luaFunc);
                                  }));
}

void FacebookManager::Logout() {
    if (services::IFacebookSdk* sdk = Sdk()) sdk->LogOut();
}

std::string FacebookManager::GetAccessTokenJson() const {
    services::IFacebookSdk* sdk = Sdk();
    // Empty text covers both a missing SDK and a missing session.
    return sdk && sdk->IsLoggedIn() ? sdk->AccessTokenJson() : std::string();
}

// ---- gates -------------------------------------------------------------------------------------

void FacebookManager::CheckLoginState(LuaFunc luaFunc, std::function<void()> step) {
    // Tested first because Login reports a missing SDK only as a null outcome, which would be
    // answered below as "not signed in".
    if (!Sdk()) return SendError(luaFunc, kNoSdk);
    // With a session the step runs inside this call; otherwise it runs after the sign-in, so a
    // step must own copies of what it uses.
    if (HasSession()) return step();
    Login([this, luaFunc, step](const Outcome* r) {
        // A session alone is not enough: it may be an older one, so a cancel or an error text from
        // this sign-in still stops the step. A null outcome does not.
        if (HasSession() && !(r && (r->kind == OutcomeKind::Cancel || !r->error.empty())))
            step();
        else
            SendGateFailure(luaFunc, r, "not signed in");
    });
}

void FacebookManager::CheckPublishLoginState(LuaFunc luaFunc, std::function<void()> step) {
    if (!Sdk()) return SendError(luaFunc, kNoSdk);
    if (HasSession() && HasPublishPermission()) return step();
    // Noted before the dialog, as the dialog can change it. A user who had no session goes on once
    // signed in, even without the publish permission; one who already had a session goes on only
    // if the permission is now there.
    const bool hadSession = HasSession();
    LoginPublish([this, luaFunc, step, hadSession](const Outcome* r) {
        const bool failed = r && (r->kind == OutcomeKind::Cancel || !r->error.empty());
        if (!failed && HasSession() && (!hadSession || HasPublishPermission()))
            step();
        else
            SendGateFailure(luaFunc, r,
                            HasSession() ? "publish_actions was not granted" : "not signed in");
    });
}

// ---- operations --------------------------------------------------------------------------------

namespace {
// Runs a step; a fault in its arguments answers the script with the fault.
template <class F>
void Guard(const FacebookManager::LuaFunc& luaFunc, F&& body) {
    // Covers only what the step does itself. The SDK's answer may come after this has returned,
    // and Send has its own catch for it.
    try {
        body();
    } catch (const std::exception& e) {
        engine::Debug::LogError(e.what());
        FacebookManager::Reply r;
        r[FacebookManager::ResultCodeKey] = FacebookManager::Failed;
        r[FacebookManager::ErrorKey] = e.what();
        if (luaFunc) {
            // Needs its own try: an exception thrown inside a catch block is not caught by the
            // same try and would leave Guard.
            try {
                luaFunc(r.dump());
            } catch (const std::exception& inner) {
                engine::Debug::LogException(inner);
            }
        }
    }
}

void AddPostId(const Outcome& o, FacebookManager::Reply& info) {
    auto id = o.data.find("postId");
    // The key is left out when there is no id, and the reply is still a success.
    if (id != o.data.end() && id->is_string() && !id->get<std::string>().empty())
        info["postId"] = *id;
}

void AddResult(const Outcome& o, FacebookManager::Reply& info) {
    auto r = o.data.find("result");
    // The script finds an object here in any case; a list or a plain value is answered as {}.
    info["result"] = r != o.data.end() && r->is_object() ? *r : json::object();
}

void AddRequest(const Outcome& o, FacebookManager::Reply& info) {
    // The data is const, and operator[] on a const json requires the key to exist, so contains
    // must come first.
    info["RequestID"] = o.data.contains("RequestID") ? TextOf(o.data["RequestID"]) : "";
    json to = json::array();
    if (auto t = o.data.find("To"); t != o.data.end() && t->is_array())
        for (const json& id : *t) to.push_back(TextOf(id));
    // Written even when no recipients came back, as an empty list.
    info["To"] = to;
}
}  // namespace

void FacebookManager::ShareLink(const std::string& title, const std::string& content,
                                const std::string& contentUrl, const std::string& imgUrl,
                                LuaFunc luaFunc) {
    (void)title;
    (void)content;
    // The strings are captured by copy because the step may run after a sign-in, when the caller's
    // references are no longer valid.
    CheckLoginState(luaFunc, [this, contentUrl, imgUrl, luaFunc] {
        Guard(luaFunc, [&] {
            std::string uri = FacebookAbsoluteUri(contentUrl);
            // A bad image address must not stop the share, so its exception ends here. A bad
            // content address, on the line above, goes to Guard and is answered as Failed.
            try {
                FacebookAbsoluteUri(imgUrl);  // parsed and not passed on
            } catch (const std::invalid_argument&) {
            }
            if (services::IFacebookSdk* sdk = Sdk())
                sdk->ShareLink(uri, Answer(luaFunc, AddPostId));
        });
    });
}

void FacebookManager::ShareFeed(const std::string& title, const std::string& content,
                                const std::string& contentUrl, const std::string& imgUrl,
                                const std::string& caption, const std::string& toId,
                                const std::string& mediaSource, LuaFunc luaFunc) {
    CheckLoginState(luaFunc, [=, this] {
        Guard(luaFunc, [&] {
            json fields;
            fields["toId"] = toId;
            // Required: empty or malformed text throws here, and Guard answers before the SDK is
            // called.
            fields["link"] = FacebookAbsoluteUri(contentUrl);
            fields["linkName"] = title;
            fields["linkCaption"] = caption;
            fields["linkDescription"] = content;
            try {
                fields["picture"] = FacebookAbsoluteUri(imgUrl);
            } catch (const std::invalid_argument&) {
                // A bad picture address is sent as null and the post goes on without it.
                fields["picture"] = nullptr;
            }
            fields["mediaSource"] = mediaSource;
            if (services::IFacebookSdk* sdk = Sdk())
                sdk->FeedShare(fields, Answer(luaFunc, AddPostId));
        });
    });
}

void FacebookManager::SharePhotoByGraphAPI(std::vector<std::uint8_t> bytes, LuaFunc luaFunc) {
    // std::function copies what its lambda holds, so the image is shared and each copy of the step
    // costs a pointer, not all the bytes.
    auto image = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    // Posting needs the publish permission, hence the stricter gate. There is no Guard, as the
    // step has no text argument to parse.
    CheckPublishLoginState(luaFunc, [this, image, luaFunc] {
        if (services::IFacebookSdk* sdk = Sdk())
            sdk->GraphApi("me/photos", "POST", {}, *image, Answer(luaFunc, AddResult));
    });
}

void FacebookManager::GraphAPI(const std::string& query, const std::string& httpMethod,
                               const std::string& jsonParms, LuaFunc luaFunc) {
    CheckLoginState(luaFunc, [=, this] {
        Guard(luaFunc, [&] {
            if (query.empty()) throw std::invalid_argument("query is empty!");
            static const char* methods[] = {"GET", "POST", "DELETE"};
            // Passes the name on in capitals, so "post" is sent as "POST"; an unknown name throws
            // and is answered by Guard.
            const char* method = methods[FacebookHttpMethod(httpMethod)];
            std::map<std::string, std::string> form;
            // Values become form text: {"limit":5,"q":"a"} gives limit=5 and q=a. Malformed text,
            // or JSON that is not an object, leaves the form empty and the request is still made.
            if (!jsonParms.empty()) {
                json parms = json::parse(jsonParms, nullptr, false);
                if (parms.is_object())
                    for (auto& [k, v] : parms.items()) form[k] = TextOf(v);
            }
            if (services::IFacebookSdk* sdk = Sdk())
                sdk->GraphApi(query, method, form, {}, Answer(luaFunc, AddResult));
        });
    });
}

void FacebookManager::AppRequest(const std::string& message, const std::string& jsonIds,
                                 LuaFunc luaFunc) {
    AppRequestEx(message, jsonIds, "", "", "", std::move(luaFunc));
}

void FacebookManager::AppRequestEx(const std::string& message, const std::string& jsonIds,
                                   const std::string& filter, const std::string& data,
                                   const std::string& title, LuaFunc luaFunc) {
    CheckLoginState(luaFunc, [=, this] {
        Guard(luaFunc, [&] {
            json fields;
            fields["message"] = message;
            // A list that cannot be read throws here, before the SDK is called.
            fields["to"] = Recipients(jsonIds);
            // Empty text means not given and is sent as null, as with data and title below. A
            // filter is sent as a list of one, so "x" becomes ["x"].
            fields["filters"] = filter.empty() ? json(nullptr) : json::array({filter});
            fields["excludeIds"] = nullptr;
            fields["maxRecipients"] = nullptr;
            fields["data"] = data.empty() ? json(nullptr) : json(data);
            fields["title"] = title.empty() ? json(nullptr) : json(title);
            if (services::IFacebookSdk* sdk = Sdk())
                sdk->AppRequest(fields, Answer(luaFunc, AddRequest));
        });
    });
}

void FacebookManager::GetAppLink(LuaFunc callback) {
    services::IFacebookSdk* sdk = Sdk();
    // There is no sign-in gate here: the link is asked for with or without a session.
    if (!sdk) return SendError(callback, kNoSdk);
    sdk->GetAppLink(Answer(callback, [](const Outcome& o, Reply& info) {
        // All three keys are written, with empty text for those the SDK did not give.
        for (const char* key : {"Url", "TargetUrl", "Ref"})
            info[key] = o.data.contains(key) ? TextOf(o.data[key]) : "";
    }));
}

void FacebookManager::LogAppEvent(const std::string& logEvent, std::optional<float> valueToSum,
                                  const json& parameters) {
    // Without an SDK the event is dropped silently. Parameters that are not an object are sent as
    // null and the event is still logged.
    if (services::IFacebookSdk* sdk = Sdk())
        sdk->LogAppEvent(logEvent, valueToSum, parameters.is_object() ? parameters : json(nullptr));
}

void FacebookManager::LogPurchase(float logPurchase, const std::optional<std::string>& currency,
                                  const json& parameters) {
    // A missing currency is passed as empty text, and parameters follow the same rule as in
    // LogAppEvent.
    if (services::IFacebookSdk* sdk = Sdk())
        sdk->LogPurchase(logPurchase, currency.value_or(""),
                         parameters.is_object() ? parameters : json(nullptr));
}

int FacebookManager::ShareDialogMode() const {
    services::IFacebookSdk* sdk = Sdk();
    // Without an SDK the mode reads as 0, and setting it has no effect.
    return sdk ? sdk->shareDialogMode() : 0;
}

void FacebookManager::SetShareDialogMode(int mode) {
    if (services::IFacebookSdk* sdk = Sdk()) sdk->setShareDialogMode(mode);
}

void RegisterFacebook() {
    engine::ComponentRegistry::Get().Register<FacebookManager>("FacebookManager");
}

}  // namespace Tessera

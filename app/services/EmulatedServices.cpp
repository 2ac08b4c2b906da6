#include "app/services/EmulatedServices.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

#include "app/services/EmulatedJavaBridge.h"
#include "app/services/EmulatedVoice.h"
#include "engine/core/Player.h"

namespace tessera_host::services {

using nlohmann::json;
namespace ts = Tessera::services;

namespace {

// A random hexadecimal id for the ids an SDK makes once per install.
std::string NewId(int bytes) {
    std::random_device rd;
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < bytes; ++i) {
        unsigned v = rd() & 0xff;
        s += hex[v >> 4];
        s += hex[v & 15];
    }
    return s;
}

// The common part of the emulated SDKs: the journal, the outcomes, the delivery.
class Sdk {
protected:
    Sdk(std::shared_ptr<Emulation> emu, std::string name, Delivery delivery)
        : m_emu(std::move(emu)), m_name(std::move(name)), m_delivery(delivery) {}
    void Record(const std::string& call, json args = json::array()) {
        m_emu->Record(m_name, call, std::move(args));
    }
    // A call that fails at once when a failure is injected.
    void Enter(const std::string& call, json args = json::array()) {
        Record(call, std::move(args));
        if (auto f = m_emu->FailureOf(m_name, call)) throw ts::ServiceError(m_name + ": " + *f);
    }
    // Records the call and completes `done` with the planned outcome after the latency.
    void Complete(const std::string& call, json args, ts::Completion done,
                  json defaults = json::object()) {
        Record(call, std::move(args));
        Planned p = m_emu->Next(m_name, call);
        if (p.kind == Planned::Kind::NoAnswer || !done) return;
        m_emu->Schedule(m_name, m_delivery,
                        [done = std::move(done), o = p.ToOutcome(defaults)] { done(o); });
    }
    std::shared_ptr<Emulation> m_emu;
    std::string m_name;
    Delivery m_delivery;
};

class DeviceShell : public ts::IDeviceShell, Sdk {
public:
    explicit DeviceShell(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "device", Delivery::MainThread) {}
    void OpenURL(const std::string& url) override { Enter("OpenURL", {url}); }
};

// Like the phone SDK: initialisation ends in a later frame; sign-in and the dialogs cover the
// game (the hide handler) while they are open; declined permissions are left out of the token;
// a token past its expiry is no session; Graph errors come back as the raw Graph error object;
// a share reports a post id only when the token may publish.
class Facebook : public ts::IFacebookSdk, Sdk {
public:
    explicit Facebook(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "facebook", Delivery::MainThread) {}
    void Init(std::function<void()> onInit, std::function<void(bool)> onHide) override {
        Record("Init");
        m_onHide = std::move(onHide);
        Planned p = m_emu->Next(m_name, "Init");
        if (p.kind == Planned::Kind::NoAnswer) return;
        const bool ok = p.kind == Planned::Kind::Success;
        m_emu->Schedule(m_name, m_delivery, [this, ok, onInit = std::move(onInit)] {
            m_initialized = ok;
            if (onInit) onInit();
        });
        m_emu->OnEvents(m_name, m_delivery, [this](const std::string& ev, const json& d) {
            if (ev == "hide" && m_onHide) m_onHide(d.value("shown", false));
        });
    }
    bool IsInitialized() const override { return m_initialized; }
    void ActivateApp() override { Record("ActivateApp"); }
    bool IsLoggedIn() const override { return m_token && m_token->expirationTime > Now(); }
    std::optional<ts::FacebookAccessToken> CurrentAccessToken() const override { return m_token; }
    std::string AccessTokenJson() const override {
        if (!m_token) return "";
        json j = {{"permissions", m_token->permissions},
                  {"expiration_timestamp", std::to_string(m_token->expirationTime)},
                  {"access_token", m_token->tokenString},
                  {"user_id", m_token->userId}};
        if (m_token->lastRefresh) j["last_refresh"] = std::to_string(*m_token->lastRefresh);
        j["graph_domain"] = m_token->graphDomain;
        return j.dump();
    }
    void LogInWithReadPermissions(const std::vector<std::string>& perms,
                                  ts::Completion done) override {
        LogIn("LogInWithReadPermissions", perms, std::move(done));
    }
    void LogInWithPublishPermissions(const std::vector<std::string>& perms,
                                     ts::Completion done) override {
        LogIn("LogInWithPublishPermissions", perms, std::move(done));
    }
    void LogOut() override {
        Record("LogOut");
        m_token.reset();
    }
    void ShareLink(const std::string& url, ts::Completion done) override {
        Dialog("ShareLink", {url}, std::move(done), PostIdDefaults(), true);
    }
    void FeedShare(const json& fields, ts::Completion done) override {
        Dialog("FeedShare", {fields}, std::move(done), PostIdDefaults(), true);
    }
    void GraphApi(const std::string& query, const std::string& method,
                  const std::map<std::string, std::string>& form,
                  const std::vector<std::uint8_t>& image, ts::Completion done) override {
        const json args = {query, method, form, image.size()};
        // The Graph API refuses a missing or expired token whatever was planned.
        if (!m_token || !IsLoggedIn()) {
            Record("GraphApi", args);
            if (m_emu->Next(m_name, "GraphApi").kind == Planned::Kind::NoAnswer || !done) return;
            Planned refused;
            refused.kind = Planned::Kind::Error;
            refused.error = m_token ? "Error validating access token: Session has expired"
                                    : "An access token is required to request this resource.";
            refused.data = {{"raw", GraphError(refused.error, m_token ? 190 : 104)}};
            m_emu->Schedule(m_name, m_delivery,
                            [done = std::move(done), o = refused.ToOutcome()] { done(o); });
            return;
        }
        json result = json::object();
        if (query == "me") result = {{"id", m_token->userId}, {"name", "Emulated Player"}};
        if (query == "me/photos") result = {{"id", "emulated-photo"}, {"post_id", "emulated-post"}};
        Dialog("GraphApi", args, std::move(done), {{"result", result}}, false);
    }
    void AppRequest(const json& fields, ts::Completion done) override {
        json to = fields.contains("to") && fields["to"].is_array() ? fields["to"] : json(nullptr);
        if (to.is_null()) to = m_emu->Settings(m_name).value("friends", json::array({"10001"}));
        Dialog("AppRequest", {fields}, std::move(done),
               {{"RequestID", "emulated-request"}, {"To", to}}, true);
    }
    void GetAppLink(ts::Completion done) override {
        Dialog("GetAppLink", json::array(), std::move(done),
               {{"Url", ""}, {"TargetUrl", ""}, {"Ref", ""}}, false);
    }
    void LogAppEvent(const std::string& name, std::optional<float> value,
                     const json& params) override {
        Record("LogAppEvent", {name, value ? json(*value) : json(nullptr), params});
    }
    void LogPurchase(float amount, const std::string& currency, const json& params) override {
        Record("LogPurchase", {amount, currency, params});
    }
    int shareDialogMode() const override { return m_mode; }
    void setShareDialogMode(int mode) override {
        Record("setShareDialogMode", {mode});
        m_mode = mode;
    }

private:
    static std::int64_t Now() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    static std::string GraphError(const std::string& message, int code) {
        return json{{"error",
                     {{"message", message},
                      {"type", "OAuthException"},
                      {"code", code},
                      {"fbtrace_id", "emulated-trace"}}}}
            .dump();
    }
    bool Covers() const { return m_emu->Settings(m_name).value("cover", true); }
    void Cover(bool shown) {
        if (m_onHide && Covers()) m_onHide(shown);
    }
    json PostIdDefaults() const {
        const bool mayPublish =
            m_token && std::find(m_token->permissions.begin(), m_token->permissions.end(),
                                 "publish_actions") != m_token->permissions.end();
        return mayPublish ? json{{"postId", "emulated-post"}} : json::object();
    }
    // The shape every result takes: {"noResult": true} delivers no result object; an error
    // carries the raw Graph error object (unless the plan gives "raw").
    static ts::Outcome Shaped(const Planned& p, json defaults) {
        ts::Outcome o = p.ToOutcome(std::move(defaults));
        if (o.data.value("noResult", false)) o.data = nullptr;
        if ((o.kind == ts::OutcomeKind::Error || o.kind == ts::OutcomeKind::Timeout) &&
            !o.data.contains("raw"))
            o.data["raw"] = GraphError(o.error, o.kind == ts::OutcomeKind::Timeout ? 2 : 100);
        return o;
    }
    // A call answered after the latency; a dialog covers the game until it answers.
    void Dialog(const std::string& call, json args, ts::Completion done, json defaults,
                bool dialog) {
        Record(call, std::move(args));
        Planned p = m_emu->Next(m_name, call);
        if (dialog) Cover(false);
        if (p.kind == Planned::Kind::NoAnswer || !done) return;
        m_emu->Schedule(m_name, m_delivery,
                        [this, dialog, done = std::move(done), o = Shaped(p, std::move(defaults))] {
                            if (dialog) Cover(true);
                            done(o);
                        });
    }
    void LogIn(const std::string& call, const std::vector<std::string>& perms,
               ts::Completion done) {
        Record(call, {perms});
        Planned p = m_emu->Next(m_name, call);
        Cover(false);
        if (p.kind == Planned::Kind::NoAnswer) return;
        m_emu->Schedule(m_name, m_delivery, [this, p, perms, done = std::move(done)] {
            Cover(true);
            if (p.kind == Planned::Kind::Success && !p.data.value("noSession", false) &&
                !p.data.value("noResult", false)) {
                ts::FacebookAccessToken t;
                t.tokenString = p.data.value("access_token", "emulated-token");
                t.userId = p.data.value("user_id", "10000");
                t.graphDomain = "facebook";
                t.expirationTime = p.data.value("expiration_timestamp", 4102444800LL);
                if (p.data.contains("expires_in_s"))
                    t.expirationTime = Now() + p.data.value("expires_in_s", 0LL);
                t.lastRefresh = Now();
                std::vector<std::string> declined =
                    p.data.value("declined", std::vector<std::string>{});
                std::vector<std::string> granted =
                    m_token ? m_token->permissions : std::vector<std::string>{};
                for (auto& x : perms)
                    if (std::find(granted.begin(), granted.end(), x) == granted.end() &&
                        std::find(declined.begin(), declined.end(), x) == declined.end())
                        granted.push_back(x);
                t.permissions = granted;
                m_token = t;
            }
            ts::Outcome o = p.ToOutcome();
            if (o.data.value("noResult", false)) o.data = nullptr;
            if (done) done(o);
        });
    }
    std::function<void(bool)> m_onHide;
    bool m_initialized = false;
    std::optional<ts::FacebookAccessToken> m_token;
    int m_mode = 0;
};

class Messaging : public ts::IFirebaseMessaging, Sdk {
public:
    explicit Messaging(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "firebase_messaging", Delivery::OwnThread) {
        // The registration token is made once per install and kept.
        json state = m_emu->LoadState(m_name);
        if (!state.contains("token") || !state["token"].is_string()) {
            state["token"] = "emulated-fcm-" + NewId(16);
            try {
                m_emu->SaveState(m_name, state);
            } catch (const std::exception&) {
            }
        }
        m_token = state["token"].get<std::string>();
        m_emu->OnEvents(m_name, m_delivery, [this](const std::string& ev, const json& d) {
            if (ev == "message") {
                ts::PushMessage m;
                m.hasNotification = d.contains("title") || d.contains("body");
                m.title = d.value("title", "");
                m.body = d.value("body", "");
                m.from = d.value("from", "");
                if (d.contains("data") && d["data"].is_object())
                    for (auto& [k, v] : d["data"].items())
                        m.data.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
                Deliver([m](Listeners& l) { l.onMessage(m); }, Pending{m, {}});
            } else if (ev == "token") {
                std::string token = d.value("token", m_token);
                Deliver([token](Listeners& l) { l.onToken(token); }, Pending{{}, token});
            }
        });
    }
    int CheckDependencies() override {
        Record("CheckDependencies");
        return m_emu->Settings(m_name).value("dependency_status", 0);
    }
    void FixDependenciesAsync(std::function<void()> done) override {
        Complete("FixDependenciesAsync", json::array(),
                 [done = std::move(done)](const ts::Outcome&) {
                     if (done) done();
                 });
    }
    void SetListeners(std::function<void(const ts::PushMessage&)> onMessage,
                      std::function<void(const std::string&)> onToken) override {
        Record("SetListeners");
        std::vector<Pending> waiting;
        {
            std::lock_guard lock(m_mutex);
            m_listeners = {std::move(onMessage), std::move(onToken)};
            m_active = true;
            waiting.swap(m_waiting);
            if (!m_tokenSent)
                waiting.insert(waiting.begin(), Pending{{}, m_token}), m_tokenSent = true;
        }
        // What arrived before anyone listened goes out on the SDK's thread, in order.
        for (auto& w : waiting) {
            if (w.token.empty())
                Deliver([m = w.message](Listeners& l) { l.onMessage(m); }, w);
            else
                Deliver([t = w.token](Listeners& l) { l.onToken(t); }, w);
        }
    }
    void ClearListeners() override {
        Record("ClearListeners");
        std::lock_guard lock(m_mutex);
        m_active = false;
        m_listeners = {};
    }
    void Subscribe(const std::string& topic) override { Enter("Subscribe", {topic}); }
    void Unsubscribe(const std::string& topic) override { Enter("Unsubscribe", {topic}); }

private:
    struct Listeners {
        std::function<void(const ts::PushMessage&)> onMessage;
        std::function<void(const std::string&)> onToken;
    };
    struct Pending {
        ts::PushMessage message;
        std::string token;
    };
    void Deliver(std::function<void(Listeners&)> call, Pending keep) {
        Listeners l;
        {
            std::lock_guard lock(m_mutex);
            if (!m_active) {
                m_waiting.push_back(std::move(keep));
                return;
            }
            l = m_listeners;
        }
        m_emu->Schedule(m_name, m_delivery, [l, call = std::move(call)]() mutable {
            if (l.onMessage && l.onToken) call(l);
        });
    }
    std::mutex m_mutex;
    Listeners m_listeners;
    bool m_active = false;
    bool m_tokenSent = false;
    std::vector<Pending> m_waiting;
    std::string m_token;
};

class Links : public ts::IFirebaseLinks, Sdk {
public:
    explicit Links(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "firebase_links", Delivery::OwnThread) {
        m_emu->OnEvents(m_name, m_delivery, [this](const std::string& ev, const json& d) {
            if (ev != "link") return;
            std::string url = d.value("url", "");
            std::function<void(const std::string&)> l;
            {
                std::lock_guard lock(m_mutex);
                if (!m_listener) {
                    m_waiting.push_back(url);
                    return;
                }
                l = m_listener;
            }
            l(url);
        });
    }
    void SetLinkListener(std::function<void(const std::string&)> onLink) override {
        Record("SetLinkListener");
        std::vector<std::string> waiting;
        {
            std::lock_guard lock(m_mutex);
            m_listener = onLink;
            waiting.swap(m_waiting);
        }
        for (auto& url : waiting)
            m_emu->Schedule(m_name, m_delivery, [onLink, url] { onLink(url); });
    }
    void ClearLinkListener() override {
        Record("ClearLinkListener");
        std::lock_guard lock(m_mutex);
        m_listener = nullptr;
    }
    std::string LongLink(const json& d) override {
        Record("LongLink", {d});
        const std::string prefix = d.value("domainUriPrefix", "");
        const std::string link = d.value("link", "");
        if (prefix.empty() || link.empty()) return "";
        std::string out = prefix + "/?link=" + link;
        if (d.contains("android") && d["android"].is_object())
            out += "&apn=" + d["android"].value("packageName", "");
        if (d.contains("ios") && d["ios"].is_object())
            out += "&ibi=" + d["ios"].value("bundleId", "");
        return out;
    }
    void GetShortLink(const std::string& longLink, bool unguessable, ts::Completion done) override {
        Complete("GetShortLink", {longLink, unguessable}, std::move(done),
                 {{"shortLink", "https://emulated.page.link/" + NewId(4)}});
    }

private:
    std::mutex m_mutex;
    std::function<void(const std::string&)> m_listener;
    std::vector<std::string> m_waiting;
};

class Analytics : public ts::IFirebaseAnalytics, Sdk {
public:
    explicit Analytics(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "firebase_analytics", Delivery::MainThread) {}
    void SetCollectionEnabled(bool on) override { Enter("SetCollectionEnabled", {on}); }
    void LogEvent(const std::string& name, const json& params) override {
        Enter("LogEvent", {name, params});
    }
    void ResetAnalyticsData() override { Enter("ResetAnalyticsData"); }
};

class ThinkingData : public ts::IThinkingData, Sdk {
public:
    explicit ThinkingData(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "thinkingdata", Delivery::MainThread) {}
    void Start(const std::string& appId, const std::string& url, int mode, int tz) override {
        Enter("Start", {appId, url, mode, tz});
    }
    void SetNetworkType(int type) override { Enter("SetNetworkType", {type}); }
    std::string GetDistinctId(const std::string& instance) override {
        Record("GetDistinctId", {instance});
        std::lock_guard lock(m_mutex);
        json state = m_emu->LoadState(m_name);
        const std::string key = "distinct_id" + (instance.empty() ? "" : "/" + instance);
        if (!state.contains(key) || !state[key].is_string()) {
            state[key] = NewId(16);
            try {
                m_emu->SaveState(m_name, state);
            } catch (const std::exception&) {
            }
        }
        return state[key].get<std::string>();
    }
    void Identify(const std::string& id, const std::string& instance) override {
        Enter("Identify", {id, instance});
        std::lock_guard lock(m_mutex);
        json state = m_emu->LoadState(m_name);
        state["distinct_id" + (instance.empty() ? "" : "/" + instance)] = id;
        try {
            m_emu->SaveState(m_name, state);
        } catch (const std::exception&) {
        }
    }
    void Call(const std::string& op, const json& values, const std::string& instance) override {
        Enter(op, {values, instance});
        std::lock_guard lock(m_mutex);
        json& sp = m_super[instance];
        if (!sp.is_object()) sp = json::object();
        if (op == "super_set" && values.is_object())
            for (auto& [k, v] : values.items()) sp[k] = v;
        else if (op == "super_unset" && values.is_string())
            sp.erase(values.get<std::string>());
        else if (op == "super_clear")
            sp = json::object();
    }
    json GetSuperProperties(const std::string& instance) override {
        Record("GetSuperProperties", {instance});
        std::lock_guard lock(m_mutex);
        json sp = m_super[instance];
        return sp.is_object() ? sp : json::object();
    }
    json GetPresetProperties(const std::string& instance) override {
        Record("GetPresetProperties", {instance});
        return {{"#os", "Android"}, {"#device_model", "Tessera emulated device"}};
    }
    std::string CreateLightInstance() override {
        Record("CreateLightInstance");
        return "light-" + std::to_string(++m_light);
    }

private:
    std::mutex m_mutex;
    std::map<std::string, json> m_super;
    int m_light = 0;
};

class AppsFlyer : public ts::IAppsFlyer, Sdk {
public:
    explicit AppsFlyer(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "appsflyer", Delivery::MainThread) {
        m_emu->OnEvents(m_name, m_delivery, [this](const std::string& ev, const json& d) {
            const std::string text = d.value("text", d.dump());
            if (ev == "conversion_data" && m_listener.onConversionDataSuccess)
                m_listener.onConversionDataSuccess(text);
            else if (ev == "conversion_fail" && m_listener.onConversionDataFail)
                m_listener.onConversionDataFail(text);
            else if (ev == "app_open" && m_listener.onAppOpenAttribution)
                m_listener.onAppOpenAttribution(text);
            else if (ev == "app_open_fail" && m_listener.onAppOpenAttributionFailure)
                m_listener.onAppOpenAttributionFailure(text);
        });
    }
    void Init(const std::string& key, const std::string& appId, Listener l) override {
        Enter("Init", {key, appId});
        m_listener = std::move(l);
    }
    void Start() override {
        Record("Start");
        Planned p = m_emu->Next(m_name, "Start");
        if (p.kind == Planned::Kind::NoAnswer) return;
        m_emu->Schedule(m_name, m_delivery, [this, p] {
            if (p.kind == Planned::Kind::Success) {
                if (m_listener.onConversionDataSuccess)
                    m_listener.onConversionDataSuccess(
                        p.ToOutcome({{"af_status", "Organic"}}).data.dump());
            } else if (m_listener.onConversionDataFail) {
                m_listener.onConversionDataFail(p.error);
            }
        });
    }
    void SetIsDebug(bool d) override { Enter("SetIsDebug", {d}); }
    void SetAdditionalData(const json& data) override { Enter("SetAdditionalData", {data}); }
    void SendEvent(const std::string& name, const json& values) override {
        Enter("SendEvent", {name, values});
    }

private:
    Listener m_listener;
};

class Adjust : public ts::IAdjust, Sdk {
public:
    explicit Adjust(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "adjust", Delivery::MainThread) {}
    void Start(const std::string& token, int env, int level) override {
        Enter("Start", {token, env, level});
    }
    void TrackEvent(const std::string& token, const json& fields) override {
        Enter("TrackEvent", {token, fields});
    }
};

class MobileAds : public ts::IMobileAds, Sdk {
public:
    explicit MobileAds(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "mobile_ads", Delivery::OwnThread) {}
    void Initialize(ts::Completion done) override {
        Complete("Initialize", json::array(), std::move(done),
                 {{"adapters", {{"GADMobileAds", true}}}});
    }
    void LoadRewarded(const std::string& unit, AdEvent onEvent) override {
        Record("LoadRewarded", {unit});
        const int generation = ++m_generation;
        m_loaded = false;
        m_handler = onEvent;
        Planned p = m_emu->Next(m_name, "LoadRewarded");
        if (p.kind == Planned::Kind::NoAnswer) return;
        m_emu->Schedule(m_name, m_delivery, [this, generation, p, onEvent] {
            if (generation != m_generation) return;  // replaced by a later load
            if (p.kind == Planned::Kind::Success) {
                m_loaded = true;
                onEvent("loaded", p.ToOutcome());
            } else {
                ts::Outcome o = p.ToOutcome();
                if (o.error.empty()) o.error = "No fill.";
                onEvent("failed", o);
            }
        });
    }
    bool IsLoaded() const override { return m_loaded; }
    void Show() override {
        Record("Show");
        if (!m_loaded.exchange(false)) return;
        Planned p = m_emu->Next(m_name, "Show");
        if (p.kind == Planned::Kind::NoAnswer) return;
        AdEvent h = m_handler;
        m_emu->Schedule(m_name, m_delivery, [h, p] {
            ts::Outcome none;
            h("opening", none);
            if (p.kind == Planned::Kind::Success) {
                ts::Outcome reward;
                reward.data = {{"amount", p.data.value("amount", 1.0)},
                               {"type", p.data.value("type", "coins")}};
                h("rewarded", reward);
            }
            h("closed", none);
        });
    }

private:
    std::atomic<int> m_generation{0};
    std::atomic<bool> m_loaded{false};
    AdEvent m_handler;
};

class PlayGames : public ts::IPlayGames, Sdk {
public:
    explicit PlayGames(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "play_games", Delivery::MainThread) {}
    void Configure(const json& config) override { Enter("Configure", {config}); }
    void Activate() override { Enter("Activate"); }
    bool IsAuthenticated() const override { return m_signedIn; }
    void Authenticate(ts::Completion done) override {
        Record("Authenticate");
        Planned p = m_emu->Next(m_name, "Authenticate");
        if (p.kind == Planned::Kind::NoAnswer) return;
        m_emu->Schedule(m_name, m_delivery, [this, p, done = std::move(done)] {
            ts::Outcome o =
                p.ToOutcome({{"authCode", "emulated-auth-code"}, {"userId", "emulated-player"}});
            if (o.ok()) {
                m_signedIn = true;
                m_code = o.data.value("authCode", "");
                m_user = o.data.value("userId", "");
            }
            if (done) done(o);
        });
    }
    std::string GetServerAuthCode() const override { return m_signedIn ? m_code : ""; }
    std::string GetUserId() const override { return m_signedIn ? m_user : ""; }
    void SignOut() override {
        Record("SignOut");
        m_signedIn = false;
    }

private:
    bool m_signedIn = false;
    std::string m_code, m_user;
};

class Apple : public ts::ISignInWithApple, Sdk {
public:
    explicit Apple(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "sign_in_with_apple", Delivery::MainThread) {}
    void Login(ts::Completion done) override {
        Complete("Login", json::array(), std::move(done),
                 {{"userId", "emulated-apple-user"},
                  {"email", ""},
                  {"displayName", "Emulated Player"},
                  {"idToken", "emulated-id-token"},
                  {"userDetectionStatus", 0}});
    }
    void GetCredentialState(const std::string& user, ts::Completion done) override {
        Complete("GetCredentialState", {user}, std::move(done), {{"state", 2}});
    }
};

}  // namespace

EmulatedServices MakeEmulatedServices(bool android, const std::string& dataDir,
                                      std::shared_ptr<engine::MainThreadQueue> queue) {
    EmulatedServices out;
    auto emu = std::make_shared<Emulation>(dataDir, std::move(queue));
    out.emulation = emu;
    ts::ServiceSet& s = out.set;
    s.device = std::make_shared<DeviceShell>(emu);
    s.signInWithApple = std::make_shared<Apple>(emu);
    if (android) {
        auto bridge = std::make_shared<EmulatedJavaBridge>(emu);
        RegisterPluginClasses(*bridge, emu);
        s.java = bridge;
        s.facebook = std::make_shared<Facebook>(emu);
        s.messaging = std::make_shared<Messaging>(emu);
        s.links = std::make_shared<Links>(emu);
        s.analytics = std::make_shared<Analytics>(emu);
        s.thinkingData = std::make_shared<ThinkingData>(emu);
        s.appsFlyer = std::make_shared<AppsFlyer>(emu);
        s.adjust = std::make_shared<Adjust>(emu);
        s.mobileAds = std::make_shared<MobileAds>(emu);
        s.playGames = std::make_shared<PlayGames>(emu);
        s.voice = MakeEmulatedVoice(emu);
    }
    s.shutdown = [emu] { emu->Shutdown(); };
    return out;
}

std::shared_ptr<Emulation> InstallEmulatedServices(engine::Player& player, bool android,
                                                   const std::string& dataDir, Control control) {
    EmulatedServices made = MakeEmulatedServices(android, dataDir, player.mainThreadQueue());
    made.emulation->Apply(std::move(control));
    std::weak_ptr<Emulation> weak = made.emulation;
    player.AddFrameHook([weak] {
        if (auto e = weak.lock()) e->Tick();
    });
    ts::Services::Install(player.context(), std::move(made.set));
    return made.emulation;
}

}  // namespace tessera_host::services

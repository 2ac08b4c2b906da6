/*
 * Assembles the emulated phone services, hooks them into the player, and implements the device
 * shell and the Facebook SDK. InstallEmulatedServices builds the set, applies the control data,
 * adds a frame hook that ticks the Emulation and installs the set last. Most Facebook requests
 * record themselves, ask the Emulation for a planned outcome and schedule the answer on the main
 * thread. They share the token, which login sets, LogOut clears and the Graph and share calls
 * read. Facebook's fields have no lock, so its calls belong on the main thread too.
 */
#include "app/services/EmulatedServices.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

#include "app/services/EmulatedAds.h"
#include "app/services/EmulatedJavaBridge.h"
#include "app/services/EmulatedSdk.h"
#include "app/services/EmulatedSignIn.h"
#include "app/services/EmulatedVoice.h"
#include "engine/core/Player.h"

namespace tessera_host::services {

using nlohmann::json;
namespace ts = Tessera::services;

namespace {

// Opens nothing: the URL is journaled, and an injected failure throws ServiceError. Sdk is a
// private base, so its helpers stay out of the public interface.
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
        // With no answer planned, Init stops here: onInit is never called and "hide" events aren't
        // subscribed.
        if (p.kind == Planned::Kind::NoAnswer) return;
        const bool ok = p.kind == Planned::Kind::Success;
        m_emu->Schedule(m_name, m_delivery, [this, ok, onInit = std::move(onInit)] {
            // The flag is set before onInit runs, and onInit runs on failure too, so the game has
            // to check IsInitialized.
            m_initialized = ok;
            if (onInit) onInit();
        });
        m_emu->OnEvents(m_name, m_delivery, [this](const std::string& ev, const json& d) {
            if (ev == "hide" && m_onHide) m_onHide(d.value("shown", false));
        });
    }
    bool IsInitialized() const override { return m_initialized; }
    void ActivateApp() override { Record("ActivateApp"); }
    // A token at its exact expiry second no longer counts. CurrentAccessToken and AccessTokenJson
    // still return an expired token, so use this method to tell whether the session holds.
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
        // The permissions go with the token, so the next login starts from an empty grant list.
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
            // The planned outcome is still taken, but here only NoAnswer matters; otherwise the
            // refusal replaces it. No token gives code 104, an expired one 190.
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
        // The branch above has returned if m_token is unset, so it can be read here. Queries other
        // than these two default to an empty result.
        if (query == "me") result = {{"id", m_token->userId}, {"name", "Emulated Player"}};
        if (query == "me/photos") result = {{"id", "emulated-photo"}, {"post_id", "emulated-post"}};
        Dialog("GraphApi", args, std::move(done), {{"result", result}}, false);
    }
    void AppRequest(const json& fields, ts::Completion done) override {
        json to = fields.contains("to") && fields["to"].is_array() ? fields["to"] : json(nullptr);
        // Without a recipient array the "friends" setting answers as the chosen people, by default
        // just "10001".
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
    // Wall-clock seconds, the unit of expirationTime; sessions therefore expire in real time, not
    // game time.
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
    // Setting "cover" to false keeps dialogs and login from calling the hide handler; "hide"
    // events still reach it.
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
        // Only Error and Timeout get a raw body, with code 100 or 2; a cancelled call gets none
        // added. A "raw" given by the plan is kept.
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
        // The cover goes up even when no answer is planned, like a dialog left open: the game
        // stays covered.
        if (dialog) Cover(false);
        if (p.kind == Planned::Kind::NoAnswer || !done) return;
        m_emu->Schedule(m_name, m_delivery,
                        [this, dialog, done = std::move(done), o = Shaped(p, std::move(defaults))] {
                            // The game is uncovered before done runs, so the callback finds it
                            // active again.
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
        // Scheduled even without a done callback, since the token is set inside.
        m_emu->Schedule(m_name, m_delivery, [this, p, perms, done = std::move(done)] {
            Cover(true);
            // Other outcomes leave an earlier token in place. noSession lets login succeed without
            // setting a token.
            if (p.kind == Planned::Kind::Success && !p.data.value("noSession", false) &&
                !p.data.value("noResult", false)) {
                ts::FacebookAccessToken t;
                t.tokenString = p.data.value("access_token", "emulated-token");
                t.userId = p.data.value("user_id", "10000");
                t.graphDomain = "facebook";
                t.expirationTime = p.data.value("expiration_timestamp", 4102444800LL);
                // A relative lifetime overrides the absolute one: 60 at second 1000 gives 1060,
                // and a negative value gives a token that has already expired.
                if (p.data.contains("expires_in_s"))
                    t.expirationTime = Now() + p.data.value("expires_in_s", 0LL);
                t.lastRefresh = Now();
                std::vector<std::string> declined =
                    p.data.value("declined", std::vector<std::string>{});
                // Grants add up over logins. Holding [email] and asking for [email, user_friends]
                // with user_friends declined leaves [email]; a permission already held isn't
                // removed by a later decline.
                std::vector<std::string> granted =
                    m_token ? m_token->permissions : std::vector<std::string>{};
                for (auto& x : perms)
                    if (std::find(granted.begin(), granted.end(), x) == granted.end() &&
                        std::find(declined.begin(), declined.end(), x) == declined.end())
                        granted.push_back(x);
                t.permissions = granted;
                // Stored before done is called, so the callback can already read the new session.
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

}  // namespace

// Returns two hex digits per byte, high half first: the byte 0xa7 adds "a7", and 8 bytes make 16
// characters. Zero or less gives an empty string.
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

// The services share one Emulation, and so one journal and plan. Without android only the device
// shell and Apple sign-in are filled in; the other services in the set are left as they were
// constructed.
EmulatedServices MakeEmulatedServices(bool android, const std::string& dataDir,
                                      std::shared_ptr<engine::MainThreadQueue> queue) {
    EmulatedServices out;
    auto emu = std::make_shared<Emulation>(dataDir, std::move(queue));
    out.emulation = emu;
    ts::ServiceSet& s = out.set;
    s.device = std::make_shared<DeviceShell>(emu);
    s.signInWithApple = MakeEmulatedSignInWithApple(emu);
    if (android) {
        auto bridge = std::make_shared<EmulatedJavaBridge>(emu);
        // Classes are registered before the bridge enters the set, so no call can meet a
        // half-filled registry.
        RegisterPluginClasses(*bridge, emu);
        s.java = bridge;
        s.facebook = std::make_shared<Facebook>(emu);
        EmulatedFirebase firebase = MakeEmulatedFirebase(emu);
        s.messaging = firebase.messaging;
        s.links = firebase.links;
        s.analytics = firebase.analytics;
        EmulatedAnalytics analytics = MakeEmulatedAnalytics(emu);
        s.thinkingData = analytics.thinkingData;
        s.appsFlyer = analytics.appsFlyer;
        s.adjust = analytics.adjust;
        s.mobileAds = MakeEmulatedMobileAds(emu);
        s.playGames = MakeEmulatedPlayGames(emu);
        s.voice = MakeEmulatedVoice(emu);
    }
    // Holds emu strongly, so the Emulation lives at least as long as this function and can still
    // be shut down.
    s.shutdown = [emu] { emu->Shutdown(); };
    return out;
}

std::shared_ptr<Emulation> InstallEmulatedServices(engine::Player& player, bool android,
                                                   const std::string& dataDir, Control control) {
    EmulatedServices made = MakeEmulatedServices(android, dataDir, player.mainThreadQueue());
    // Applied before the services are installed, so the first call already meets its planned
    // outcomes.
    made.emulation->Apply(std::move(control));
    // The hook must not keep the Emulation alive; once that is gone the hook does nothing.
    std::weak_ptr<Emulation> weak = made.emulation;
    player.AddFrameHook([weak] {
        if (auto e = weak.lock()) e->Tick();
    });
    // Only the set is moved out, so made.emulation is still valid for the return.
    ts::Services::Install(player.context(), std::move(made.set));
    return made.emulation;
}

}  // namespace tessera_host::services

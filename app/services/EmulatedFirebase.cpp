// The emulated Firebase SDK: messaging, dynamic links and analytics, answering like the phone's
// SDK. Messaging and links call their listeners on the SDK's own thread; the registration
// token is made once per install and handed to the first listener after it is set; topics are
// kept across launches and a message sent to a topic reaches only a subscribed device; the link
// the game was opened with reaches the first link listener; long links carry their parameters
// percent-encoded; analytics drops invalid event and parameter names with a log line.
#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/services/EmulatedSdk.h"
#include "engine/core/Debug.h"

namespace tessera_host::services {

using nlohmann::json;
namespace ts = Tessera::services;

namespace {

void SaveQuietly(Emulation& emu, const std::string& service, const json& state) {
    try {
        emu.SaveState(service, state);
    } catch (const std::exception& e) {
        engine::Debug::LogWarning(service + ": state not saved: " + e.what());
    }
}

// Topic names the service takes: [a-zA-Z0-9-_.~%]{1,900}.
bool ValidTopic(const std::string& t) {
    if (t.empty() || t.size() > 900) return false;
    return std::all_of(t.begin(), t.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '%';
    });
}

class Messaging : public ts::IFirebaseMessaging, Sdk {
public:
    explicit Messaging(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "firebase_messaging", Delivery::OwnThread) {
        json state = m_emu->LoadState(m_name);
        if (!state.contains("token") || !state["token"].is_string()) {
            state["token"] = "emulated-fcm-" + NewId(16);
            SaveQuietly(*m_emu, m_name, state);
        }
        m_token = state["token"].get<std::string>();
        if (state.contains("topics") && state["topics"].is_array())
            for (const json& t : state["topics"])
                if (t.is_string()) m_topics.insert(t.get<std::string>());
        m_emu->OnEvents(m_name, m_delivery, [this](const std::string& ev, const json& d) {
            if (ev == "message")
                OnMessage(d);
            else if (ev == "token")
                OnToken(d.value("token", ""));
        });
    }
    int CheckDependencies() override {
        Record("CheckDependencies");
        std::lock_guard lock(m_mutex);
        // The device's state until a fix changed it (the control file is applied after the
        // SDK objects are made).
        return m_status ? *m_status : m_emu->Settings(m_name).value("dependency_status", 0);
    }
    // Success repairs the dependencies (or sets {"status": n}); any other outcome leaves them.
    void FixDependenciesAsync(std::function<void()> done) override {
        Record("FixDependenciesAsync");
        Planned p = m_emu->Next(m_name, "FixDependenciesAsync");
        if (p.kind == Planned::Kind::NoAnswer) return;
        m_emu->Schedule(m_name, m_delivery, [this, p, done = std::move(done)] {
            if (p.kind == Planned::Kind::Success) {
                std::lock_guard lock(m_mutex);
                m_status = p.data.value("status", 0);
            }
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
            // The token comes after the listener is set, before what waited for it.
            if (!m_tokenSent) {
                waiting.insert(waiting.begin(), Pending{{}, m_token});
                m_tokenSent = true;
            }
        }
        for (auto& w : waiting) Deliver(std::move(w));
    }
    void ClearListeners() override {
        Record("ClearListeners");
        std::lock_guard lock(m_mutex);
        m_active = false;
        m_listeners = {};
    }
    void Subscribe(const std::string& topic) override { Topic("Subscribe", topic, true); }
    void Unsubscribe(const std::string& topic) override { Topic("Unsubscribe", topic, false); }

private:
    struct Listeners {
        std::function<void(const ts::PushMessage&)> onMessage;
        std::function<void(const std::string&)> onToken;
    };
    struct Pending {
        ts::PushMessage message;
        std::string token;  // non-empty: a token event
    };
    void Topic(const std::string& call, const std::string& topic, bool subscribe) {
        Enter(call, {topic});
        if (!ValidTopic(topic)) {
            // The SDK's request fails on its own; nothing reaches the caller.
            engine::Debug::LogWarning("Firebase Messaging: Invalid topic name: " + topic);
            return;
        }
        std::lock_guard lock(m_mutex);
        if (subscribe)
            m_topics.insert(topic);
        else
            m_topics.erase(topic);
        json state = m_emu->LoadState(m_name);
        state["topics"] = json(std::vector<std::string>(m_topics.begin(), m_topics.end()));
        SaveQuietly(*m_emu, m_name, state);
    }
    void OnMessage(const json& d) {
        ts::PushMessage m;
        m.hasNotification = d.contains("title") || d.contains("body");
        m.title = d.value("title", "");
        m.body = d.value("body", "");
        m.from = d.value("from", "");
        if (d.contains("topic") && d["topic"].is_string()) {
            const std::string topic = d["topic"].get<std::string>();
            {
                std::lock_guard lock(m_mutex);
                if (!m_topics.count(topic)) return;  // this device does not listen to it
            }
            if (m.from.empty()) m.from = "/topics/" + topic;
        }
        if (d.contains("data") && d["data"].is_object())
            for (auto& [k, v] : d["data"].items())
                m.data.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
        Deliver(Pending{std::move(m), {}});
    }
    void OnToken(std::string token) {
        if (token.empty()) token = "emulated-fcm-" + NewId(16);  // a refresh makes a new one
        {
            std::lock_guard lock(m_mutex);  // the state file is shared with the topics
            m_token = token;
            m_tokenSent = m_active;
            json state = m_emu->LoadState(m_name);
            state["token"] = token;
            SaveQuietly(*m_emu, m_name, state);
        }
        Deliver(Pending{{}, token});
    }
    // To the listener on the SDK's thread; kept in order while there is none.
    void Deliver(Pending p) {
        Listeners l;
        {
            std::lock_guard lock(m_mutex);
            if (!m_active) {
                if (p.token.empty()) m_waiting.push_back(std::move(p));
                return;  // a token waits as the SDK's current one
            }
            l = m_listeners;
        }
        m_emu->Schedule(m_name, m_delivery, [l, p = std::move(p)] {
            if (!p.token.empty()) {
                if (l.onToken) l.onToken(p.token);
            } else if (l.onMessage) {
                l.onMessage(p.message);
            }
        });
    }
    std::mutex m_mutex;
    Listeners m_listeners;
    bool m_active = false;
    bool m_tokenSent = false;
    std::vector<Pending> m_waiting;
    std::string m_token;
    std::set<std::string> m_topics;
    std::optional<int> m_status;
};

// Percent-encoding of a query value (RFC 3986 unreserved characters stay).
std::string Encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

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
            // The link the game was opened with comes first, to the first listener.
            if (!m_launchSent) {
                m_launchSent = true;
                const json s = m_emu->Settings(m_name);
                if (s.contains("launch_link") && s["launch_link"].is_string())
                    m_waiting.insert(m_waiting.begin(), s["launch_link"].get<std::string>());
            }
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
    // prefix/?link=..&apn=..&afl=..&amv=..&ibi=..&ifl=..&ius=..&imv=..&isi=..&st=..&sd=..&si=..
    std::string LongLink(const json& d) override {
        Record("LongLink", {d});
        const std::string prefix = d.value("domainUriPrefix", "");
        const std::string link = d.value("link", "");
        if (prefix.empty() || link.empty()) return "";
        std::string out = prefix + "/?link=" + Encode(link);
        auto add = [&](const json& block, const char* key, const char* param) {
            if (!block.contains(key)) return;
            const json& v = block[key];
            out += std::string("&") + param + "=" +
                   Encode(v.is_string() ? v.get<std::string>() : v.dump());
        };
        if (d.contains("android") && d["android"].is_object()) {
            const json& a = d["android"];
            add(a, "packageName", "apn");
            add(a, "fallbackUrl", "afl");
            add(a, "minimumVersion", "amv");
        }
        if (d.contains("ios") && d["ios"].is_object()) {
            const json& i = d["ios"];
            add(i, "bundleId", "ibi");
            add(i, "fallbackUrl", "ifl");
            add(i, "customScheme", "ius");
            add(i, "minimumVersion", "imv");
            add(i, "appStoreId", "isi");
        }
        if (d.contains("social") && d["social"].is_object()) {
            const json& s = d["social"];
            add(s, "title", "st");
            add(s, "description", "sd");
            add(s, "imageUrl", "si");
        }
        return out;
    }
    // A long link that is not one (no "?link=", characters a URL cannot hold) is refused by the
    // service as an error; otherwise the planned outcome, with a short link of the long link's
    // prefix (17 characters unguessable, 4 short).
    void GetShortLink(const std::string& longLink, bool unguessable, ts::Completion done) override {
        const std::size_t q = longLink.find("/?link=");
        const bool wellFormed =
            q != std::string::npos && q > 0 &&
            std::none_of(longLink.begin(), longLink.end(),
                         [](unsigned char c) { return c <= 0x20 || c >= 0x7f; });
        if (!wellFormed) {
            Record("GetShortLink", {longLink, unguessable});
            Planned refused;
            refused.kind = Planned::Kind::Error;
            refused.error = "Invalid long dynamic link";
            if (m_emu->Next(m_name, "GetShortLink").kind == Planned::Kind::NoAnswer || !done)
                return;
            m_emu->Schedule(m_name, m_delivery,
                            [done = std::move(done), o = refused.ToOutcome()] { done(o); });
            return;
        }
        Complete("GetShortLink", {longLink, unguessable}, std::move(done),
                 {{"shortLink", longLink.substr(0, q) + "/" + NewId(unguessable ? 9 : 2)
                                                                .substr(0, unguessable ? 17 : 4)}});
    }

private:
    std::mutex m_mutex;
    std::function<void(const std::string&)> m_listener;
    std::vector<std::string> m_waiting;
    bool m_launchSent = false;
};

// Event and parameter names: a letter, then letters, digits and "_", at most 40 characters,
// none of the reserved prefixes.
std::string NameFault(const std::string& name) {
    if (name.empty()) return "the name is empty";
    if (name.size() > 40) return "the name is longer than 40 characters";
    if (!std::isalpha(static_cast<unsigned char>(name[0])))
        return "the name must start with a letter";
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_')
            return "the name must consist of letters, digits or _ (underscores)";
    for (const char* prefix : {"firebase_", "google_", "ga_"})
        if (name.rfind(prefix, 0) == 0) return std::string("the prefix ") + prefix + " is reserved";
    return "";
}

bool ReservedEvent(const std::string& name) {
    static const std::set<std::string> reserved = {
        "ad_activeview", "ad_click", "ad_exposure", "ad_query", "ad_reward", "adunit_exposure",
        "app_background", "app_clear_data", "app_exception", "app_remove", "app_store_refund",
        "app_store_subscription_cancel", "app_store_subscription_convert",
        "app_store_subscription_renew", "app_update", "app_upgrade", "dynamic_link_app_open",
        "dynamic_link_app_update", "dynamic_link_first_open", "error", "first_open",
        "first_visit", "in_app_purchase", "notification_dismiss", "notification_foreground",
        "notification_open", "notification_receive", "os_update", "screen_view",
        "session_start", "user_engagement"};
    return reserved.count(name) > 0;
}

class Analytics : public ts::IFirebaseAnalytics, Sdk {
public:
    static constexpr std::size_t kMaxParameters = 25;
    static constexpr std::size_t kMaxValueLength = 100;
    explicit Analytics(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "firebase_analytics", Delivery::MainThread) {}
    void SetCollectionEnabled(bool on) override { Enter("SetCollectionEnabled", {on}); }
    // The journal holds the call as made; what the SDK drops is logged as it does. The faults
    // are found before the call is recorded: the journal takes the parameters.
    void LogEvent(const std::string& name, json params) override {
        std::string fault = NameFault(name);
        if (fault.empty() && ReservedEvent(name)) fault = "the name is reserved";
        std::vector<std::string> dropped;
        if (fault.empty() && params.is_object()) {
            std::size_t kept = 0;
            for (auto& [k, v] : params.items()) {
                std::string pf = NameFault(k);
                if (pf.empty() && v.is_string() &&
                    v.get_ref<const std::string&>().size() > kMaxValueLength)
                    pf = "the value is longer than 100 characters";
                if (pf.empty() && ++kept > kMaxParameters) pf = "more than 25 parameters";
                if (!pf.empty())
                    dropped.push_back("Firebase Analytics: the parameter \"" + k + "\" of \"" +
                                      name + "\" is dropped (" + pf + ")");
            }
        }
        json args = json::array();
        json::array_t& a = *args.get_ptr<json::array_t*>();
        a.reserve(2);
        a.emplace_back(name);
        a.emplace_back(std::move(params));
        Enter("LogEvent", std::move(args));
        if (!fault.empty()) {
            engine::Debug::LogWarning("Firebase Analytics: invalid event name, the event is "
                                      "dropped: \"" + name + "\" (" + fault + ")");
            return;
        }
        for (const std::string& line : dropped) engine::Debug::LogWarning(line);
    }
    void ResetAnalyticsData() override { Enter("ResetAnalyticsData"); }
};

}  // namespace

EmulatedFirebase MakeEmulatedFirebase(const std::shared_ptr<Emulation>& emu) {
    return {std::make_shared<Messaging>(emu), std::make_shared<Links>(emu),
            std::make_shared<Analytics>(emu)};
}

}  // namespace tessera_host::services

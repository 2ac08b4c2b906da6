// The emulated analytics SDKs: ThinkingData (distinct ids kept across launches per instance,
// super properties, opt-out and tracking switches that silence events, invalid event names
// dropped with a log line), AppsFlyer (conversion data after start, through its listener in the
// frame step) and Adjust (events before the SDK started are dropped with its log line).
#include <cctype>
#include <map>
#include <mutex>

#include "app/services/EmulatedSdk.h"
#include "engine/core/Debug.h"

namespace tessera_host::services {

using nlohmann::json;
namespace ts = Tessera::services;

namespace {

// ThinkingData's rule for event names: a letter, then letters, digits and "_", at most 50.
bool ValidEventName(const std::string& name) {
    // The length test comes first, so name[0] is only read when there is a character. "level_up"
    // passes; "1st", "_x" and a name of 51 characters fail.
    if (name.empty() || name.size() > 50 || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    // The loop variable is unsigned because std::isalnum is undefined for negative values, which
    // bytes of non-ASCII text can have as plain char.
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// Distinct and account ids go through the emulation's saved state, while super properties,
// switches and the started flag live only in this object and begin afresh with it. One mutex
// guards both kinds, so each load, change and save of the state stays a single step among these
// methods.
class ThinkingData : public ts::IThinkingData, Sdk {
public:
    explicit ThinkingData(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "thinkingdata", Delivery::MainThread) {}
    void Start(const std::string& appId, const std::string& url, int mode, int tz) override {
        Enter("Start", {appId, url, mode, tz});
        std::lock_guard lock(m_mutex);
        m_started = true;
    }
    void SetNetworkType(int type) override { Enter("SetNetworkType", {type}); }
    std::string GetDistinctId(const std::string& instance) override {
        Record("GetDistinctId", {instance});
        std::lock_guard lock(m_mutex);
        json state = m_emu->LoadState(m_name);
        const std::string key = Key("distinct_id", instance);
        // A missing or non-string entry counts as no id: a new one is made and saved at once, so
        // later calls give the same id. If saving fails, this call still returns the id it made.
        if (!state.contains(key) || !state[key].is_string()) {
            state[key] = NewId(16);
            Save(state);
        }
        return state[key].get<std::string>();
    }
    void Identify(const std::string& id, const std::string& instance) override {
        Enter("Identify", {id, instance});
        std::lock_guard lock(m_mutex);
        json state = m_emu->LoadState(m_name);
        state[Key("distinct_id", instance)] = id;
        Save(state);
    }
    void Call(const std::string& op, const json& values, const std::string& instance) override {
        Enter(op, {values, instance});
        std::lock_guard lock(m_mutex);
        // The first use of an instance name creates its entry with the defaults: no super
        // properties, opted in, tracking on. An operation whose value has the wrong type matches
        // no branch below and changes nothing further.
        Instance& in = m_instances[instance];
        if (op == "super_set" && values.is_object()) {
            // Merges key by key: {"a": 1} followed by {"a": 2, "b": 3} leaves a = 2 and b = 3, and
            // keys not named stay.
            for (auto& [k, v] : values.items()) in.super[k] = v;
        } else if (op == "super_unset" && values.is_string()) {
            in.super.erase(values.get<std::string>());
        } else if (op == "super_clear") {
            in.super = json::object();
        } else if (op == "opt_out" || op == "opt_out_and_delete") {
            in.optedOut = true;
        } else if (op == "opt_in") {
            // Opting in leaves the tracking switch alone; an event needs both flags in its favour,
            // so after "enable_tracking" with false it is still dropped.
            in.optedOut = false;
        } else if (op == "enable_tracking" && values.is_boolean()) {
            in.tracking = values.get<bool>();
        } else if (op == "login" && values.is_string()) {
            // The account id shares the saved state with the distinct ids, so the state is loaded
            // afresh and only this key replaced, keeping the rest.
            json state = m_emu->LoadState(m_name);
            state[Key("account_id", instance)] = values;
            Save(state);
        } else if (op == "logout") {
            json state = m_emu->LoadState(m_name);
            state.erase(Key("account_id", instance));
            Save(state);
        } else if (op == "track" || op == "track_special" || op == "time_event") {
            // The event is either the bare string or the "event" field of an object. A missing
            // field gives an empty name, which the validity check below rejects.
            const std::string event =
                values.is_string() ? values.get<std::string>() : values.value("event", "");
            // The first reason that applies gives the single log line. An accepted event logs
            // nothing here. The started flag is shared by all instances, unlike the opt-out and
            // tracking flags.
            if (!m_started)
                engine::Debug::LogWarning("ThinkingData: the SDK is not started; \"" + event +
                                          "\" is dropped");
            else if (!ValidEventName(event))
                engine::Debug::LogWarning("ThinkingData: invalid event name, the event is "
                                          "dropped: \"" + event + "\"");
            else if (in.optedOut || !in.tracking)
                engine::Debug::Log("ThinkingData: tracking is off; \"" + event + "\" is dropped");
        }
    }
    json GetSuperProperties(const std::string& instance) override {
        Record("GetSuperProperties", {instance});
        std::lock_guard lock(m_mutex);
        // Returned by value, so the caller's copy is taken under the lock. An unknown instance
        // yields an empty object and is created on the way.
        return m_instances[instance].super;
    }
    json GetPresetProperties(const std::string& instance) override {
        Record("GetPresetProperties", {instance});
        return {{"#os", "Android"},
                {"#device_model", "Tessera emulated device"},
                {"#app_version", "1.0.0"},
                {"#system_language", "en"},
                {"#network_type", "WIFI"},
                {"#screen_width", 1920},
                {"#screen_height", 1080}};
    }
    std::string CreateLightInstance() override {
        Record("CreateLightInstance");
        std::lock_guard lock(m_mutex);
        // Counts up before use, so the first name is "light-1". The entry in m_instances appears
        // only when the name is first used.
        return "light-" + std::to_string(++m_light);
    }

private:
    struct Instance {
        // Has to start as an object: erasing a key from a null json value throws.
        json super = json::object();
        bool optedOut = false;
        bool tracking = true;
    };
    // The empty instance name is the default one: "distinct_id" for it, "distinct_id/light-1" for
    // the instance "light-1".
    static std::string Key(const char* what, const std::string& instance) {
        return std::string(what) + (instance.empty() ? "" : "/" + instance);
    }
    // Callers hold m_mutex. A failed write is logged rather than thrown, so it does not break the
    // game's call, but the change is not kept.
    void Save(const json& state) {
        try {
            m_emu->SaveState(m_name, state);
        } catch (const std::exception& e) {
            engine::Debug::LogWarning(m_name + ": state not saved: " + e.what());
        }
    }
    std::mutex m_mutex;
    std::map<std::string, Instance> m_instances;
    bool m_started = false;
    int m_light = 0;
};

// Control events and the answer to Start both end in the one listener set by Init. No lock guards
// it, so Init must run on the thread that delivers these callbacks.
class AppsFlyer : public ts::IAppsFlyer, Sdk {
public:
    explicit AppsFlyer(std::shared_ptr<Emulation> e)
        : Sdk(std::move(e), "appsflyer", Delivery::MainThread) {
        // The callback holds a bare pointer to this object, which must therefore outlive any
        // delivery of these events.
        m_emu->OnEvents(m_name, m_delivery, [this](const std::string& ev, const json& d) {
            // Without a "text" field the listener gets the whole event as JSON text. An event
            // whose listener is unset is dropped, not kept for a later Init.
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
    // The conversion data answers the start: success with {"af_status": "Organic"} over the
    // planned values, anything else the failure listener with the error text.
    void Start() override {
        Record("Start");
        Planned p = m_emu->Next(m_name, "Start");
        if (p.kind == Planned::Kind::NoAnswer) return;
        // The outcome is fixed when Start is called, but the listener is looked up at delivery, so
        // one set in between still receives it.
        m_emu->Schedule(m_name, m_delivery, [this, p] {
            if (p.kind == Planned::Kind::Success) {
                if (m_listener.onConversionDataSuccess)
                    m_listener.onConversionDataSuccess(
                        p.ToOutcome({{"af_status", "Organic"}}).data.dump());
            } else if (m_listener.onConversionDataFail) {
                m_listener.onConversionDataFail(p.ToOutcome().error);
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
        m_started = true;
    }
    void TrackEvent(const std::string& token, const json& fields) override {
        Enter("TrackEvent", {token, fields});
        // The call is recorded before this check, so an event sent too early still shows up there
        // along with the warning.
        if (!m_started)
            engine::Debug::LogWarning("Adjust: the SDK is not initialised, can't track event " +
                                      token);
    }

private:
    bool m_started = false;
};

}  // namespace

EmulatedAnalytics MakeEmulatedAnalytics(const std::shared_ptr<Emulation>& emu) {
    // All three services share the one emulation; the order here must match the fields of the
    // returned struct.
    return {std::make_shared<ThinkingData>(emu), std::make_shared<AppsFlyer>(emu),
            std::make_shared<Adjust>(emu)};
}

}  // namespace tessera_host::services

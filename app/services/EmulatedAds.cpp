#include "app/services/EmulatedAds.h"

#include <mutex>

namespace tessera_host::services {

using nlohmann::json;
namespace ts = Tessera::services;

namespace {

const char* const kName = "mobile_ads";
constexpr double kAdLifetimeMs = 3600.0 * 1000.0;  // AdMob keeps a loaded ad for an hour

// Like the phone SDK: the status map of the mediation adapters after initialisation; a load
// that finds no ad reports "No fill."; a loaded ad shows once and expires; showing raises
// opening, rewarded (only when watched to the end) and closed, each a step after the other;
// everything on the SDK's own thread.
class MobileAds : public ts::IMobileAds {
public:
    explicit MobileAds(std::shared_ptr<Emulation> e) : m_emu(std::move(e)) {}

    void Initialize(ts::Completion done) override {
        m_emu->Record(kName, "Initialize", json::array());
        Planned p = m_emu->Next(kName, "Initialize");
        if (p.kind == Planned::Kind::NoAnswer || !done) return;
        json adapters = Setting("adapters", json{{"GADMobileAds", true}});
        if (!adapters.is_object()) adapters = json::object();
        ts::Outcome o = p.ToOutcome({{"adapters", adapters}});
        m_emu->Schedule(kName, Delivery::OwnThread, [done = std::move(done), o] { done(o); });
    }

    void LoadRewarded(const std::string& unit, AdEvent onEvent) override {
        m_emu->Record(kName, "LoadRewarded", {unit});
        int generation = 0;
        {
            std::lock_guard lock(m_state->mutex);
            generation = ++m_state->generation;
            m_state->loaded = false;
            m_state->handler = onEvent;
        }
        Planned p = m_emu->Next(kName, "LoadRewarded");
        if (p.kind == Planned::Kind::NoAnswer || !onEvent) return;
        const bool fill = p.kind == Planned::Kind::Success && !Setting("no_fill", false);
        Emulation* emu = m_emu.get();
        m_emu->Schedule(
            kName, Delivery::OwnThread, [st = m_state, emu, generation, fill, p, onEvent] {
                {
                    std::lock_guard lock(st->mutex);
                    if (generation != st->generation) return;  // replaced
                    if (fill) {
                        st->loaded = true;
                        st->loadedAtMs = emu->gameMs();
                    }
                }
                ts::Outcome o = p.ToOutcome();
                if (fill) {
                    onEvent("loaded", o);
                    return;
                }
                o.kind = ts::OutcomeKind::Error;
                if (o.error.empty() || o.error == "error" || p.kind == Planned::Kind::Success)
                    o.error = "No fill.";
                onEvent("failed", o);
            });
    }

    bool IsLoaded() const override {
        const double lifetime = Setting("expires_after_ms", kAdLifetimeMs);
        const double now = m_emu->gameMs();
        std::lock_guard lock(m_state->mutex);
        return m_state->loaded && now - m_state->loadedAtMs < lifetime;
    }

    void Show() override {
        m_emu->Record(kName, "Show", json::array());
        const bool ready = IsLoaded();
        AdEvent h;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->loaded = false;  // an ad shows once
            h = m_state->handler;
        }
        if (!h) return;
        Emulation* emu = m_emu.get();
        if (!ready) {
            ts::Outcome o;
            o.kind = ts::OutcomeKind::Error;
            o.error = "The ad is not ready to be shown.";
            m_emu->Schedule(kName, Delivery::OwnThread, [h, o] { h("failed", o); });
            return;
        }
        Planned p = m_emu->Next(kName, "Show");
        if (p.kind == Planned::Kind::Error || p.kind == Planned::Kind::Timeout) {
            ts::Outcome o = p.ToOutcome();
            o.kind = ts::OutcomeKind::Error;
            m_emu->Schedule(kName, Delivery::OwnThread, [h, o] { h("failed", o); });
            return;
        }
        // The steps of the video: opening, then (watched to the end) rewarded, then closed;
        // a cancel is the user closing it early; no-answer a video that is never closed.
        std::vector<std::pair<std::string, ts::Outcome>> steps;
        steps.emplace_back("opening", ts::Outcome{});
        if (p.kind == Planned::Kind::Success) {
            json reward = Setting("reward", json::object());
            if (!reward.is_object()) reward = json::object();
            for (auto& [k, v] : p.data.items()) reward[k] = v;
            ts::Outcome r;
            r.data = {{"amount", reward.value("amount", 1.0)},
                      {"type", reward.value("type", std::string("coins"))}};
            steps.emplace_back("rewarded", r);
        }
        if (p.kind != Planned::Kind::NoAnswer) steps.emplace_back("closed", ts::Outcome{});
        Step(emu, h, std::make_shared<decltype(steps)>(std::move(steps)), 0);
    }

private:
    struct State {
        std::mutex mutex;
        int generation = 0;
        bool loaded = false;
        double loadedAtMs = 0;
        AdEvent handler;
    };
    using Steps = std::vector<std::pair<std::string, ts::Outcome>>;

    // Raises step `i` after the latency, then schedules the next one from the SDK's thread.
    static void Step(Emulation* emu, AdEvent h, std::shared_ptr<Steps> steps, std::size_t i) {
        if (i >= steps->size()) return;
        emu->Schedule(kName, Delivery::OwnThread, [emu, h, steps, i] {
            h((*steps)[i].first, (*steps)[i].second);
            Step(emu, h, steps, i + 1);
        });
    }

    template <class T>
    T Setting(const char* key, T def) const {
        json s = m_emu->Settings(kName);
        auto it = s.find(key);
        if (it == s.end()) return def;
        try {
            return it->template get<T>();
        } catch (const json::exception&) {
            return def;
        }
    }

    std::shared_ptr<Emulation> m_emu;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace

std::shared_ptr<ts::IMobileAds> MakeEmulatedMobileAds(std::shared_ptr<Emulation> emulation) {
    return std::make_shared<MobileAds>(std::move(emulation));
}

}  // namespace tessera_host::services

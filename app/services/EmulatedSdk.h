#pragma once
// The common part of the emulated SDKs (journal, outcomes, delivery) and the factories of the
// emulated Firebase and analytics SDKs (EmulatedFirebase.cpp, EmulatedAnalytics.cpp).
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Tessera/services/Services.h"
#include "app/services/Emulation.h"

namespace tessera_host::services {

// A random hexadecimal id for the ids an SDK makes once per install.
std::string NewId(int bytes);

class Sdk {
protected:
    Sdk(std::shared_ptr<Emulation> emu, std::string name, Delivery delivery)
        : m_emu(std::move(emu)), m_name(std::move(name)), m_delivery(delivery) {}
    void Record(const std::string& call, nlohmann::json args = nlohmann::json::array()) {
        m_emu->Record(m_name, call, std::move(args));
    }
    // A call that fails at once when a failure is injected.
    void Enter(const std::string& call, nlohmann::json args = nlohmann::json::array()) {
        Record(call, std::move(args));
        if (auto f = m_emu->FailureOf(m_name, call))
            throw Tessera::services::ServiceError(m_name + ": " + *f);
    }
    // Records the call and completes `done` with the planned outcome after the latency.
    void Complete(const std::string& call, nlohmann::json args, Tessera::services::Completion done,
                  nlohmann::json defaults = nlohmann::json::object()) {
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

struct EmulatedFirebase {
    std::shared_ptr<Tessera::services::IFirebaseMessaging> messaging;
    std::shared_ptr<Tessera::services::IFirebaseLinks> links;
    std::shared_ptr<Tessera::services::IFirebaseAnalytics> analytics;
};
EmulatedFirebase MakeEmulatedFirebase(const std::shared_ptr<Emulation>& emu);

struct EmulatedAnalytics {
    std::shared_ptr<Tessera::services::IThinkingData> thinkingData;
    std::shared_ptr<Tessera::services::IAppsFlyer> appsFlyer;
    std::shared_ptr<Tessera::services::IAdjust> adjust;
};
EmulatedAnalytics MakeEmulatedAnalytics(const std::shared_ptr<Emulation>& emu);

}  // namespace tessera_host::services

/*
 * Plays the native side of two sign-in SDKs against a scripted emulation instead of real servers.
 * A call is first journalled with Record; the sign-in and credential queries then take a Planned
 * outcome from Next, turn it into an Outcome with default values, and hand it to the caller's
 * completion through Schedule on the main thread. Play Games keeps a session between calls, and
 * its getters read that session, while the Apple side holds no state but the shared emulation. A
 * plan of NoAnswer leaves the completion uncalled.
 */
#include "app/services/EmulatedSignIn.h"

#include <cstdlib>
#include <mutex>

namespace tessera_host::services {

using nlohmann::json;
namespace ts = Tessera::services;

namespace {

// The text of an answer that is not a success, as the SDK words it.
std::string FailureText(const Planned& p, const char* cancelled) {
    // A cancel gives the caller's fixed wording even if the plan has its own error text; a
    // time-out prefers the plan's text.
    if (p.kind == Planned::Kind::Cancel) return cancelled;
    if (p.kind == Planned::Kind::Timeout) return p.error.empty() ? "timed out" : p.error;
    return p.error;
}

// Like the phone SDK: a sign-in keeps
// its user, server auth code and ID token until signed out or (a planned "expires_in_ms") the
// session lapses; a cancel answers "Canceled"; completions in the frame step.
class PlayGames : public ts::IPlayGames {
public:
    explicit PlayGames(std::shared_ptr<Emulation> e) : m_emu(std::move(e)) {}

    void Configure(const json& config) override { Enter("Configure", {config}); }
    void Activate() override { Enter("Activate", json::array()); }
    // Expiry is worked out at each query, so nothing has to run when the session lapses. A
    // negative m_expiresAtMs means no lapse.
    bool IsAuthenticated() const override {
        return m_signedIn && (m_expiresAtMs < 0 || m_emu->gameMs() < m_expiresAtMs);
    }
    void Authenticate(ts::Completion done) override {
        m_emu->Record(kName, "Authenticate", json::array());
        Planned p = m_emu->Next(kName, "Authenticate");
        if (p.kind == Planned::Kind::NoAnswer) return;
        m_emu->Schedule(kName, Delivery::MainThread, [this, p, done = std::move(done)] {
            // Session state changes here, in the delivered step, so IsAuthenticated does not turn
            // true as soon as Authenticate returns. It is set before `done` runs, so the
            // completion can already read the code and user id.
            ts::Outcome o =
                p.ToOutcome({{"authCode", "emulated-auth-code"}, {"userId", "emulated-player"}});
            if (o.ok()) {
                m_signedIn = true;
                m_code = o.data.value("authCode", "");
                m_user = o.data.value("userId", "");
                const double ttl = o.data.value("expires_in_ms", -1.0);
                // The lifetime counts from delivery, not from the request: delivered at 5000 ms
                // with a ttl of 3000, the session is valid up to 8000 and lapsed at exactly 8000.
                m_expiresAtMs = ttl < 0 ? -1.0 : m_emu->gameMs() + ttl;
            } else {
                // A failed attempt touches only the answer; a session from an earlier sign-in
                // stays as it was.
                o.error = FailureText(p, "Canceled");
            }
            if (done) done(o);
        });
    }
    std::string GetServerAuthCode() const override { return IsAuthenticated() ? m_code : ""; }
    std::string GetUserId() const override { return IsAuthenticated() ? m_user : ""; }
    void SignOut() override {
        m_emu->Record(kName, "SignOut", json::array());
        // The stored code and user id remain, but the getters answer "" while IsAuthenticated is
        // false.
        m_signedIn = false;
    }

private:
    static constexpr const char* kName = "play_games";
    // Journals before the failure check, so a call planned to throw still shows in the journal.
    void Enter(const char* call, json args) {
        m_emu->Record(kName, call, std::move(args));
        if (auto f = m_emu->FailureOf(kName, call)) throw ts::ServiceError(*f);
    }
    std::shared_ptr<Emulation> m_emu;
    bool m_signedIn = false;
    double m_expiresAtMs = -1;
    std::string m_code, m_user;
};

// Sign in with Apple's native side: a success carries the user's values; a cancel the reason
// UserCanceled (2); an error the reason given as its text ("4") or Failed (3); the credential
// state is the setting "credential_state" (default Authorized, 2) unless planned.
class Apple : public ts::ISignInWithApple {
public:
    explicit Apple(std::shared_ptr<Emulation> e) : m_emu(std::move(e)) {}

    void Login(ts::Completion done) override {
        m_emu->Record(kName, "Login", json::array());
        Planned p = m_emu->Next(kName, "Login");
        // Returns after Record and Next, so a Login without a completion is still journalled and
        // still asks for its plan.
        if (p.kind == Planned::Kind::NoAnswer || !done) return;
        ts::Outcome o = p.ToOutcome({{"userId", "emulated-apple-user"},
                                     {"email", ""},
                                     {"displayName", "Emulated Player"},
                                     {"idToken", "emulated-id-token"},
                                     {"userDetectionStatus", 0}});
        if (!o.ok()) {
            int reason = 3;
            if (p.kind == Planned::Kind::Cancel) {
                reason = 2;
            } else if (p.kind == Planned::Kind::Error) {
                char* end = nullptr;
                long n = std::strtol(p.error.c_str(), &end, 10);
                // The whole text must be a number from 1 to 7: "4" gives 4, while "4x", "9" and an
                // empty text (which parses as 0) keep Failed, 3.
                if (end && *end == '\0' && n >= 1 && n <= 7) reason = static_cast<int>(n);
            }
            // Replaces the data outright, so none of the success defaults reach a failed login.
            o.data = {{"reason", reason}};
        }
        m_emu->Schedule(kName, Delivery::MainThread, [done = std::move(done), o] { done(o); });
    }
    void GetCredentialState(const std::string& user, ts::Completion done) override {
        m_emu->Record(kName, "GetCredentialState", {user});
        Planned p = m_emu->Next(kName, "GetCredentialState");
        if (p.kind == Planned::Kind::NoAnswer || !done) return;
        // The setting is read when the call is made, not at delivery; a later change does not
        // alter an answer already scheduled. A value that is not an integer is ignored.
        json settings = m_emu->Settings(kName);
        int state = 2;
        if (auto it = settings.find("credential_state");
            it != settings.end() && it->is_number_integer())
            state = it->get<int>();
        ts::Outcome o = p.ToOutcome({{"state", state}});
        m_emu->Schedule(kName, Delivery::MainThread, [done = std::move(done), o] { done(o); });
    }

private:
    static constexpr const char* kName = "sign_in_with_apple";
    std::shared_ptr<Emulation> m_emu;
};

}  // namespace

std::shared_ptr<ts::IPlayGames> MakeEmulatedPlayGames(std::shared_ptr<Emulation> emulation) {
    return std::make_shared<PlayGames>(std::move(emulation));
}

std::shared_ptr<ts::ISignInWithApple> MakeEmulatedSignInWithApple(
    std::shared_ptr<Emulation> emulation) {
    return std::make_shared<Apple>(std::move(emulation));
}

}  // namespace tessera_host::services

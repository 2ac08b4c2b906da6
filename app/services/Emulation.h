#pragma once
// The one mechanism behind every emulated outside service: per service a latency (frames and
// virtual milliseconds), a queue of next outcomes per call, injected failures and events, the
// ordered journal of every call with its arguments, the thread a completion runs on (the main
// thread inside the frame step, the service's own thread, or only inside the service's poll),
// and the state the real SDK keeps across launches (DATA/services/<service>.json).
//
// Threads: the control and journal calls from any thread (one lock); Tick from the frame hook.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Tessera/services/Outcome.h"
#include "Tessera/services/bridge/JavaBridge.h"

namespace engine {
class MainThreadQueue;
}

namespace tessera_host::services {

using Tessera::services::Outcome;
using Tessera::services::OutcomeKind;

// A planned outcome: the service answers as told, or never (NoAnswer).
struct Planned {
    enum class Kind { Success, Cancel, Error, NoAnswer, Timeout } kind = Kind::Success;
    std::string error;
    nlohmann::json data = nlohmann::json::object();  // Success: values over the defaults
    Outcome ToOutcome(nlohmann::json defaults = nlohmann::json::object()) const;
};

struct Latency {
    int frames = 1;          // frames after the call
    double ms = 0;           // and at least this much game time (unscaled, virtual in tests)
    bool immediate = false;  // answer inside the call, before it returns
};

struct InjectedEvent {
    double atMs = 0;  // game time since start
    std::string service, event;
    nlohmann::json data;
};

// What the control file (--services FILE) says; see docs/services.md.
// Bridge arguments as the journal writes them.
nlohmann::json JavaArgsJson(const Tessera::services::JavaArgs& args);

// The services a control file may name.
const std::vector<std::string>& KnownServices();

struct Control {
    std::optional<Latency> latency;
    struct PerService {
        std::optional<Latency> latency;
        std::map<std::string, std::deque<Planned>> outcomes;  // by call
        std::map<std::string, std::string> failures;          // call -> error text
        nlohmann::json settings = nlohmann::json::object();   // service-specific values
    };
    std::map<std::string, PerService> services;
    std::vector<InjectedEvent> events;

    // Throws std::invalid_argument naming the JSON pointer of the first fault.
    static Control Parse(const nlohmann::json& doc);
    static Control ParseFile(const std::string& path);
    static Planned ParseOutcome(const nlohmann::json& v, const std::string& where);
};

struct JournalEntry {
    std::uint64_t seq = 0;
    int frame = 0;
    std::string service, call;
    nlohmann::json args;  // an array
};

class Journal {
public:
    void Record(const std::string& service, const std::string& call, nlohmann::json args,
                int frame);
    // The same for a bridge call: its arguments become JSON only when read (the hot path).
    void RecordJava(const std::string& service, const std::string& call,
                    const Tessera::services::JavaArgs& args, int frame);
    std::vector<JournalEntry> Entries() const;
    // The entries of one service (and call when given), in order.
    std::vector<JournalEntry> Of(const std::string& service, const std::string& call = {}) const;
    // Every later entry is also written to `path` as one JSON line (flushed per line); throws
    // std::runtime_error when the file cannot be opened.
    void WriteTo(const std::string& path);
    static std::string Line(const JournalEntry& e);

    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

private:
    struct Stored {
        std::uint64_t seq = 0;
        int frame = 0;
        const std::string* service = nullptr;  // interned
        const std::string* call = nullptr;
        nlohmann::json args;
        Tessera::services::JavaArgs javaArgs;
        bool java = false;
    };
    const std::string* Intern(const std::string& name);
    void Append(Stored e);
    static JournalEntry Make(const Stored& s);
    mutable std::mutex m_mutex;
    // A deque: entries stay where they are as the journal grows (a vector would copy every
    // entry's arguments on each growth).
    std::deque<Stored> m_entries;
    std::set<std::string> m_names;
    std::uint64_t m_seq = 0;
    std::FILE* m_file = nullptr;
};

enum class Delivery { MainThread, OwnThread, Poll };

class Emulation {
public:
    // `dataDir`: the device's data folder (state goes under dataDir/services).
    Emulation(std::string dataDir, std::shared_ptr<engine::MainThreadQueue> queue);
    ~Emulation();
    Emulation(const Emulation&) = delete;
    Emulation& operator=(const Emulation&) = delete;

    Journal& journal() { return m_journal; }
    const std::shared_ptr<engine::MainThreadQueue>& queue() const { return m_queue; }

    // --- control (tests, the control file) ---
    void Apply(Control control);
    void QueueOutcome(const std::string& service, const std::string& call, Planned outcome);
    void SetLatency(const std::string& service, Latency latency);
    void SetDefaultLatency(Latency latency);
    // Every later call fails with `text` (empty: the call works again).
    void Fail(const std::string& service, const std::string& call, const std::string& text);
    void InjectEvent(InjectedEvent event);
    nlohmann::json Settings(const std::string& service) const;

    // --- used by the emulated services ---
    // Records the call in the journal (with the current frame).
    void Record(const std::string& service, const std::string& call, nlohmann::json args);
    void RecordJava(const std::string& service, const std::string& call,
                    const Tessera::services::JavaArgs& args);
    // The injected failure text of a call, if any.
    std::optional<std::string> FailureOf(const std::string& service, const std::string& call);
    // The next planned outcome (Success when none is queued; an injected failure as Error).
    Planned Next(const std::string& service, const std::string& call);
    // Runs `fn` after the service's latency, on the delivery's thread.
    void Schedule(const std::string& service, Delivery delivery, std::function<void()> fn);
    // Receives the service's injected events when they are due (on the delivery's thread).
    void OnEvents(const std::string& service, Delivery delivery,
                  std::function<void(const std::string& event, const nlohmann::json& data)> fn);
    // Runs what is due for `service`'s poll (Poll delivery).
    void Poll(const std::string& service);
    int frame() const;
    // Game time at the last Tick in milliseconds (unscaled); safe on any thread.
    double gameMs() const;

    // State kept across launches: DATA/services/<service>.json (written whole, atomically).
    nlohmann::json LoadState(const std::string& service) const;
    void SaveState(const std::string& service, const nlohmann::json& state) const;
    std::string stateDir() const { return m_dataDir + "/services"; }

    // --- frame loop ---
    void Tick();
    // Stops the service threads (their queued work is dropped).
    void Shutdown();

private:
    struct Item {
        int dueFrame = 0;
        double dueMs = 0;
        std::string service;
        Delivery delivery = Delivery::MainThread;
        std::function<void()> fn;
    };
    class Worker;
    Latency LatencyOf(const std::string& service) const;
    void Dispatch(Item item);
    Worker& WorkerOf(const std::string& service);
    double NowMs() const;  // main thread only

    const std::string m_dataDir;
    const std::shared_ptr<engine::MainThreadQueue> m_queue;
    Journal m_journal;
    mutable std::mutex m_mutex;
    Control m_control;
    Latency m_defaultLatency;
    std::vector<Item> m_pending;
    std::map<std::string, std::deque<std::function<void()>>> m_pollReady;
    std::map<std::string,
             std::pair<Delivery, std::function<void(const std::string&, const nlohmann::json&)>>>
        m_eventSinks;
    std::map<std::string, std::unique_ptr<Worker>> m_workers;
    std::atomic<int> m_frame{0};
    double m_nowMs = 0;  // game time at the last Tick (calls may come from the SDK threads)
    // Set once anything was planned or injected: until then calls skip the control lookups.
    std::atomic<bool> m_controlled{false};
    bool m_shutDown = false;
};

}  // namespace tessera_host::services

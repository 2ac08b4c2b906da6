/*
 * Runs the emulated services by plan: a JSON control file is checked strictly into a Control,
 * merged into the Emulation, and looked up by service and call name for outcomes, standing
 * failures and delays. Next() supplies a result and Schedule() takes the completion, which waits
 * until Tick() finds it due and passes it to the main thread, to a worker thread of its service,
 * or to a queue that Poll() drains. Tick() advances the frame count and clock that due times are
 * measured against, so waiting items stand still without it. Shared state sits behind one mutex,
 * while callbacks run outside it and may call back in. The journal has its own lock, and stored
 * state is one JSON file per service.
 */
#include "app/services/Emulation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/core/Debug.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Player.h"

namespace tessera_host::services {

namespace fs = std::filesystem;
using nlohmann::json;

// The accepted names for "services" and for an event's "service" in a control file; a name left
// out here makes Control::Parse reject the document. The setters of Emulation don't consult it.
const std::vector<std::string>& KnownServices() {
    static const std::vector<std::string> kNames = {"device",         "java",
                                                    "AndroidUtils",   "CrashHandler",
                                                    "HmsAccount",     "HmsAdsRewardVideo",
                                                    "facebook",       "firebase_messaging",
                                                    "firebase_links", "firebase_analytics",
                                                    "thinkingdata",   "appsflyer",
                                                    "adjust",         "mobile_ads",
                                                    "play_games",     "sign_in_with_apple",
                                                    "voice"};
    return kNames;
}

// Turns a plan into the result handed to a service. NoAnswer becomes Success here, so a caller
// that must stay silent has to look at `kind` itself. Plan values override `defaults` key by key
// at the top level: {"a":1,"b":2} with data {"b":3} gives {"a":1,"b":3}.
Outcome Planned::ToOutcome(json defaults) const {
    Outcome o;
    switch (kind) {
        case Kind::Success:
        case Kind::NoAnswer:
            o.kind = OutcomeKind::Success;
            break;
        case Kind::Cancel:
            o.kind = OutcomeKind::Cancel;
            break;
        case Kind::Error:
            o.kind = OutcomeKind::Error;
            break;
        case Kind::Timeout:
            o.kind = OutcomeKind::Timeout;
            break;
    }
    // The fallback text covers a bare "timeout", which ParseOutcome leaves without a text.
    o.error = kind == Kind::Timeout && error.empty() ? "timed out" : error;
    // Indexing an array or a string by key would throw in the merge below, so such defaults are
    // replaced by an empty object.
    if (!defaults.is_object()) defaults = json::object();
    if (data.is_object())
        for (auto& [k, v] : data.items()) defaults[k] = v;
    o.data = std::move(defaults);
    return o;
}

// ---- control file ------------------------------------------------------------------------------

namespace {

// Reports a problem with its place in the document. Being [[noreturn]], it lets kindOf end without
// a return value and lets callers go on as if their check had held.
[[noreturn]] void Bad(const std::string& where, const std::string& what) {
    throw std::invalid_argument(where + ": " + what);
}

// Keys that are absent keep the defaults of Latency, so an empty object is valid.
Latency ParseLatency(const json& v, const std::string& where) {
    if (!v.is_object()) Bad(where, "must be an object");
    Latency l;
    for (auto& [k, x] : v.items()) {
        if (k == "frames") {
            // The range is checked as long long before the narrowing to int below. A value such as
            // 2.0 is a float in JSON terms and is refused.
            if (!x.is_number_integer() || x.get<long long>() < 0 || x.get<long long>() > 1000000)
                Bad(where + "/frames", "must be a whole number from 0 to 1000000");
            l.frames = x.get<int>();
        } else if (k == "ms") {
            // NaN compares false with everything and would pass the `< 0` test alone, hence
            // isfinite.
            if (!x.is_number() || !std::isfinite(x.get<double>()) || x.get<double>() < 0)
                Bad(where + "/ms", "must be a number >= 0");
            l.ms = x.get<double>();
        } else if (k == "immediate") {
            if (!x.is_boolean()) Bad(where + "/immediate", "must be true or false");
            l.immediate = x.get<bool>();
        } else {
            Bad(where, "unknown key \"" + k + "\"");
        }
    }
    return l;
}

// The match is exact and case-sensitive: "facebook" passes, "Facebook" throws.
void CheckService(const std::string& name, const std::string& where) {
    const auto& known = KnownServices();
    if (std::find(known.begin(), known.end(), name) == known.end())
        Bad(where, "unknown service \"" + name + "\"");
}

}  // namespace

// Accepts a bare name such as "cancel", or an object whose single key is the name and whose value
// is its payload, such as {"error": "no network"}. The payload is text for error and timeout, and
// an object of values for the other kinds.
Planned Control::ParseOutcome(const json& v, const std::string& where) {
    Planned p;
    auto kindOf = [&](const std::string& s) {
        if (s == "success") return Planned::Kind::Success;
        if (s == "cancel") return Planned::Kind::Cancel;
        if (s == "no-answer") return Planned::Kind::NoAnswer;
        if (s == "timeout") return Planned::Kind::Timeout;
        if (s == "error") return Planned::Kind::Error;
        Bad(where, "unknown outcome \"" + s + "\" (success, cancel, error, no-answer or timeout)");
    };
    if (v.is_string()) {
        p.kind = kindOf(v.get<std::string>());
        // Gives a bare "error" a non-empty text, as ToOutcome has a fallback for timeouts but not
        // for errors.
        if (p.kind == Planned::Kind::Error) p.error = "error";
        return p;
    }
    // Exactly one key is required, which also makes the begin() below valid to dereference.
    if (!v.is_object() || v.size() != 1)
        Bad(where, "must be an outcome name or an object with one key");
    auto it = v.begin();
    p.kind = kindOf(it.key());
    const json& x = it.value();
    switch (p.kind) {
        case Planned::Kind::Success:
            if (!x.is_object()) Bad(where + "/success", "must be an object of result values");
            p.data = x;
            break;
        case Planned::Kind::Error:
        case Planned::Kind::Timeout:
            if (!x.is_string()) Bad(where + "/" + it.key(), "must be the error text");
            p.error = x.get<std::string>();
            break;
        // Cancel and NoAnswer may carry values too; ToOutcome merges them just as it does for
        // Success.
        default:
            if (!x.is_object()) Bad(where + "/" + it.key(), "must be an object of values");
            p.data = x;
    }
    return p;
}

// Throws std::invalid_argument at the first problem, so a caller gets a complete Control or none.
// Unknown keys are errors, which makes a misspelled key show up instead of being ignored.
Control Control::Parse(const json& doc) {
    Control c;
    if (!doc.is_object()) Bad("/", "the control file must be a JSON object");
    for (auto& [key, v] : doc.items()) {
        if (key == "latency") {
            c.latency = ParseLatency(v, "/latency");
        } else if (key == "services") {
            if (!v.is_object()) Bad("/services", "must be an object");
            for (auto& [name, s] : v.items()) {
                // Paths grow with the nesting, so the second bad outcome of a call "Join" is
                // reported at "/services/voice/outcomes/Join/1".
                const std::string where = "/services/" + name;
                CheckService(name, where);
                if (!s.is_object()) Bad(where, "must be an object");
                PerService& ps = c.services[name];
                for (auto& [k, x] : s.items()) {
                    if (k == "latency") {
                        ps.latency = ParseLatency(x, where + "/latency");
                    } else if (k == "outcomes") {
                        if (!x.is_object()) Bad(where + "/outcomes", "must be an object");
                        for (auto& [call, list] : x.items()) {
                            const std::string w = where + "/outcomes/" + call;
                            if (!list.is_array()) Bad(w, "must be an array of outcomes");
                            // Array order is kept, because Next() hands the outcomes out from the
                            // front.
                            for (std::size_t i = 0; i < list.size(); ++i)
                                ps.outcomes[call].push_back(
                                    ParseOutcome(list[i], w + "/" + std::to_string(i)));
                        }
                    } else if (k == "fail") {
                        if (!x.is_object()) Bad(where + "/fail", "must be an object");
                        for (auto& [call, text] : x.items()) {
                            // An empty text can't stand for a failure: Emulation::Fail takes it as
                            // the request to remove one.
                            if (!text.is_string() || text.get<std::string>().empty())
                                Bad(where + "/fail/" + call, "must be a non-empty error text");
                            ps.failures[call] = text.get<std::string>();
                        }
                    } else if (k == "settings") {
                        if (!x.is_object()) Bad(where + "/settings", "must be an object");
                        ps.settings = x;
                    } else {
                        Bad(where, "unknown key \"" + k + "\"");
                    }
                }
            }
        } else if (key == "events") {
            if (!v.is_array()) Bad("/events", "must be an array");
            for (std::size_t i = 0; i < v.size(); ++i) {
                const std::string where = "/events/" + std::to_string(i);
                const json& e = v[i];
                if (!e.is_object()) Bad(where, "must be an object");
                InjectedEvent ev;
                for (auto& [k, x] : e.items()) {
                    if (k == "at_ms") {
                        if (!x.is_number() || !std::isfinite(x.get<double>()) ||
                            x.get<double>() < 0)
                            Bad(where + "/at_ms", "must be a number >= 0");
                        ev.atMs = x.get<double>();
                    } else if (k == "service") {
                        if (!x.is_string()) Bad(where + "/service", "must be a string");
                        ev.service = x.get<std::string>();
                        CheckService(ev.service, where + "/service");
                    } else if (k == "event") {
                        if (!x.is_string() || x.get<std::string>().empty())
                            Bad(where + "/event", "must be a non-empty string");
                        ev.event = x.get<std::string>();
                    } else if (k == "data") {
                        if (!x.is_object()) Bad(where + "/data", "must be an object");
                        ev.data = x;
                    } else {
                        Bad(where, "unknown key \"" + k + "\"");
                    }
                }
                // Checked after the loop because keys may come in any order. "at_ms" is optional
                // and keeps the default of InjectedEvent.
                if (ev.service.empty() || ev.event.empty())
                    Bad(where, "needs \"service\" and \"event\"");
                // A null payload becomes {}, so a sink can look up keys without testing for null
                // first.
                if (ev.data.is_null()) ev.data = json::object();
                // Events stay in document order here; Emulation::Apply sorts them by time.
                c.events.push_back(std::move(ev));
            }
        } else {
            Bad("/", "unknown key \"" + key + "\" (latency, services, events)");
        }
    }
    return c;
}

// Puts the path before the message of a syntax error or a rejected value, as in "control.json:
// /latency/ms: must be a number >= 0". Both arrive as std::invalid_argument, so callers need a
// single handler.
Control Control::ParseFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::invalid_argument(path + ": cannot read the file");
    std::stringstream ss;
    ss << in.rdbuf();
    json doc;
    try {
        doc = json::parse(ss.str());
    } catch (const json::exception& e) {
        throw std::invalid_argument(path + ": does not parse: " + e.what());
    }
    try {
        return Parse(doc);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(path + ": " + e.what());
    }
}

// Gives one array element per argument, in order, so positions match the call. An empty argument
// and a null object both become null; an object is shown by its class name, as {"object": name}.
json JavaArgsJson(const Tessera::services::JavaArgs& args) {
    json out = json::array();
    for (auto& a : args) {
        std::visit(
            [&](auto&& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    out.push_back(nullptr);
                else if constexpr (std::is_same_v<T, Tessera::services::JavaObjectPtr>)
                    out.push_back(v ? json{{"object", v->className()}} : json(nullptr));
                else
                    out.push_back(v);
            },
            a);
    }
    return out;
}

// ---- journal -----------------------------------------------------------------------------------

Journal::~Journal() {
    if (m_file) std::fclose(m_file);
}

// The compact dump escapes line breaks inside strings, so an entry stays on one line. The
// `replace` handler matters because dump() would otherwise throw on text that isn't valid UTF-8.
std::string Journal::Line(const JournalEntry& e) {
    json j = {{"seq", e.seq},
              {"frame", e.frame},
              {"service", e.service},
              {"call", e.call},
              {"args", e.args}};
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Returns the address of the one stored copy of a name; insert() yields the existing element when
// the name is already there. Stored entries keep these pointers, so m_names must never move or
// erase its elements.
const std::string* Journal::Intern(const std::string& name) {
    return &*m_names.insert(name).first;
}

// Java arguments are turned into JSON here, when an entry is read or written to the file, and not
// when it is recorded. The objects in javaArgs are therefore asked for their class name at that
// later time.
JournalEntry Journal::Make(const Stored& s) {
    JournalEntry e;
    e.seq = s.seq;
    e.frame = s.frame;
    e.service = *s.service;
    e.call = *s.call;
    e.args = s.java ? JavaArgsJson(s.javaArgs) : s.args;
    return e;
}

// The caller must hold m_mutex: numbering, the file line and the stored entry have to follow the
// same order across threads.
void Journal::Append(Stored e) {
    e.seq = ++m_seq;
    if (m_file) {
        std::string line = Line(Make(e));
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), m_file);
        // Flushing after each entry hands it to the system at once, so the lines up to a crash of
        // the process are still in the file.
        std::fflush(m_file);
    }
    m_entries.push_back(std::move(e));
}

void Journal::Record(const std::string& service, const std::string& call, json args, int frame) {
    std::lock_guard lock(m_mutex);
    Stored e;
    e.frame = frame;
    e.service = Intern(service);
    e.call = Intern(call);
    e.args = std::move(args);
    Append(std::move(e));
}

// Same as Record(), but keeps the arguments in their Java form and sets `java`, which tells Make()
// to convert them.
void Journal::RecordJava(const std::string& service, const std::string& call,
                         const Tessera::services::JavaArgs& args, int frame) {
    std::lock_guard lock(m_mutex);
    Stored e;
    e.frame = frame;
    e.service = Intern(service);
    e.call = Intern(call);
    e.javaArgs = args;
    e.java = true;
    Append(std::move(e));
}

// Builds copies under the lock, so the caller can walk the result while other threads go on
// recording.
std::vector<JournalEntry> Journal::Entries() const {
    std::lock_guard lock(m_mutex);
    std::vector<JournalEntry> out;
    out.reserve(m_entries.size());
    for (auto& e : m_entries) out.push_back(Make(e));
    return out;
}

// An empty `call` selects every call of the service.
std::vector<JournalEntry> Journal::Of(const std::string& service, const std::string& call) const {
    std::lock_guard lock(m_mutex);
    std::vector<JournalEntry> out;
    for (auto& e : m_entries)
        if (*e.service == service && (call.empty() || *e.call == call)) out.push_back(Make(e));
    return out;
}

// Truncates the file at `path` and sends later entries there; entries already recorded stay in
// memory and are not written out.
void Journal::WriteTo(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    // Thrown before m_file is touched, so a failed switch leaves the previous file in use.
    if (!f) throw std::runtime_error(path + ": cannot write the journal");
    std::lock_guard lock(m_mutex);
    if (m_file) std::fclose(m_file);
    m_file = f;
}

// ---- the service threads -----------------------------------------------------------------------

class Emulation::Worker {
public:
    // The thread starts in the body, after the members are initialised, because Loop() uses the
    // mutex, the condition and the queue straight away.
    explicit Worker(std::string name) : m_name(std::move(name)) {
        m_thread = std::thread([this] { Loop(); });
    }
    ~Worker() { Stop(); }
    void Push(std::function<void()> fn) {
        {
            std::lock_guard lock(m_mutex);
            // Work that arrives after Stop() is dropped silently, as no thread is left to run it.
            if (m_stop) return;
            m_work.push_back(std::move(fn));
        }
        m_cv.notify_one();
    }
    // Discards the queued work, lets a function that is already running finish, and waits for the
    // thread. A second call finds nothing to join. It must not run on the worker's own thread,
    // which can't join itself.
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_work.clear();
        }
        m_cv.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    // Runs the functions one at a time in the order of Push(). The lock is released before fn(),
    // so a function can push more work to its own worker.
    void Loop() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(m_mutex);
                // The predicate covers spurious wake-ups as well as work pushed before the wait
                // began.
                m_cv.wait(lock, [&] { return m_stop || !m_work.empty(); });
                if (m_stop) return;
                fn = std::move(m_work.front());
                m_work.pop_front();
            }
            try {
                fn();
            } catch (const std::exception& e) {
                // An exception that left the thread function would terminate the process, so it is
                // logged and the loop goes on.
                engine::Debug::LogError(m_name + " (emulated SDK thread): " + e.what());
            }
        }
    }
    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_work;
    bool m_stop = false;
    std::thread m_thread;
};

// ---- emulation ---------------------------------------------------------------------------------

Emulation::Emulation(std::string dataDir, std::shared_ptr<engine::MainThreadQueue> queue)
    : m_dataDir(std::move(dataDir)), m_queue(std::move(queue)) {}

Emulation::~Emulation() {
    Shutdown();
}

// Merges into the present plan, so it can be called repeatedly: outcomes and events add up, while
// failures and settings replace those with the same key. Latencies change where the new control
// names one.
void Emulation::Apply(Control control) {
    std::lock_guard lock(m_mutex);
    // FailureOf() and Next() read this flag without the lock and skip the lookup while it is
    // false. A reader that sees it set during the merge then waits for the mutex, and so finds the
    // finished tables.
    m_controlled = true;
    if (control.latency) m_defaultLatency = *control.latency;
    for (auto& [name, ps] : control.services) {
        Control::PerService& mine = m_control.services[name];
        if (ps.latency) mine.latency = ps.latency;
        for (auto& [call, list] : ps.outcomes)
            for (auto& p : list) mine.outcomes[call].push_back(std::move(p));
        for (auto& [call, text] : ps.failures) mine.failures[call] = text;
        for (auto& [k, v] : ps.settings.items()) mine.settings[k] = v;
    }
    for (auto& e : control.events) m_control.events.push_back(std::move(e));
    // Tick() takes events from the front and stops at the first one not yet due, so the list must
    // be sorted by time. The stable sort keeps events of equal time in the order they were added.
    std::stable_sort(
        m_control.events.begin(), m_control.events.end(),
        [](const InjectedEvent& a, const InjectedEvent& b) { return a.atMs < b.atMs; });
}

void Emulation::QueueOutcome(const std::string& service, const std::string& call, Planned outcome) {
    std::lock_guard lock(m_mutex);
    m_controlled = true;
    m_control.services[service].outcomes[call].push_back(std::move(outcome));
}

// Leaves m_controlled alone, since LatencyOf() reads latencies whatever that flag says.
void Emulation::SetLatency(const std::string& service, Latency latency) {
    std::lock_guard lock(m_mutex);
    m_control.services[service].latency = latency;
}

void Emulation::SetDefaultLatency(Latency latency) {
    std::lock_guard lock(m_mutex);
    m_defaultLatency = latency;
}

// Sets a failure that lasts until it is removed by an empty `text`; it isn't used up by calls.
void Emulation::Fail(const std::string& service, const std::string& call, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_controlled = true;
    auto& f = m_control.services[service].failures;
    if (text.empty())
        f.erase(call);
    else
        f[call] = text;
}

void Emulation::InjectEvent(InjectedEvent event) {
    std::lock_guard lock(m_mutex);
    // upper_bound keeps the list sorted and puts the event behind those of equal time: 200 goes to
    // the end of 100, 200, 200.
    auto at = std::upper_bound(m_control.events.begin(), m_control.events.end(), event.atMs,
                               [](double ms, const InjectedEvent& e) { return ms < e.atMs; });
    m_control.events.insert(at, std::move(event));
}

// Returns a copy, so later changes to the settings don't reach a caller that holds on to it.
json Emulation::Settings(const std::string& service) const {
    std::lock_guard lock(m_mutex);
    auto it = m_control.services.find(service);
    return it == m_control.services.end() ? json::object() : it->second.settings;
}

void Emulation::Record(const std::string& service, const std::string& call, json args) {
    m_journal.Record(service, call, std::move(args), frame());
}

void Emulation::RecordJava(const std::string& service, const std::string& call,
                           const Tessera::services::JavaArgs& args) {
    m_journal.RecordJava(service, call, args, frame());
}

// The check of the flag spares uncontrolled runs the lock. The failure is read and left in place,
// so it applies to the next call as well.
std::optional<std::string> Emulation::FailureOf(const std::string& service,
                                                const std::string& call) {
    if (!m_controlled.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard lock(m_mutex);
    auto s = m_control.services.find(service);
    if (s == m_control.services.end()) return std::nullopt;
    auto f = s->second.failures.find(call);
    if (f == s->second.failures.end()) return std::nullopt;
    return f->second;
}

// A standing failure wins and leaves the queued outcomes untouched; they resume once it is
// removed. Otherwise the front outcome is used up, and an empty queue yields a default Planned.
// FailureOf() takes m_mutex itself, so it is called before the lock below.
Planned Emulation::Next(const std::string& service, const std::string& call) {
    if (auto failure = FailureOf(service, call)) {
        Planned p;
        p.kind = Planned::Kind::Error;
        p.error = *failure;
        return p;
    }
    if (!m_controlled.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(m_mutex);
    auto s = m_control.services.find(service);
    if (s == m_control.services.end()) return {};
    auto q = s->second.outcomes.find(call);
    if (q == s->second.outcomes.end() || q->second.empty()) return {};
    Planned p = std::move(q->second.front());
    q->second.pop_front();
    return p;
}

// The caller holds m_mutex. A service's own latency replaces the default as a whole: a service
// with just {"ms": 50} doesn't inherit the default's frames.
Latency Emulation::LatencyOf(const std::string& service) const {
    auto s = m_control.services.find(service);
    if (s != m_control.services.end() && s->second.latency) return *s->second.latency;
    return m_defaultLatency;
}

int Emulation::frame() const {
    // Relaxed is enough for a bare counter, as no other data is published through it.
    return m_frame.load(std::memory_order_relaxed);
}

// The time of the last Tick(), not the present moment, so it stays constant between two ticks.
double Emulation::gameMs() const {
    std::lock_guard lock(m_mutex);
    return m_nowMs;
}

// Reads the player's clock in seconds, so 1.5 becomes 1500; without a current player the time is
// 0.
double Emulation::NowMs() const {
    engine::Player* p = engine::Player::Current();
    return p ? p->clock().unscaledTime * 1000.0 : 0.0;
}

// Delays `fn` until both the frames and the milliseconds have passed. With latency {2 frames, 50
// ms} at frame 10 and 1000 ms, it is due from frame 12 on, but not before 1050 ms. After
// Shutdown() it is dropped without being called.
void Emulation::Schedule(const std::string& service, Delivery delivery, std::function<void()> fn) {
    Item item;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown) return;
        Latency l = LatencyOf(service);
        // Immediate: inside the call, before it returns (the voice SDK still waits for its poll).
        if (!l.immediate || delivery == Delivery::Poll) {
            // An immediate Poll item is due at once, yet still passes through the next Tick() into
            // the queue that Poll() empties.
            item.dueFrame = m_frame + (l.immediate ? 0 : l.frames);
            item.dueMs = m_nowMs + (l.immediate ? 0 : l.ms);
            item.service = service;
            item.delivery = delivery;
            item.fn = std::move(fn);
            m_pending.push_back(std::move(item));
            return;
        }
    }
    // Called after the lock is released, since `fn` may call Schedule() or Next() again. It runs
    // on the caller's thread, even for OwnThread, and its exceptions reach the caller.
    fn();
}

// A service has one sink; registering again replaces it.
void Emulation::OnEvents(const std::string& service, Delivery delivery,
                         std::function<void(const std::string&, const json&)> fn) {
    std::lock_guard lock(m_mutex);
    m_eventSinks[service] = {delivery, std::move(fn)};
}

// The caller holds m_mutex. The thread is created on first use, so a service without OwnThread
// deliveries has none.
Emulation::Worker& Emulation::WorkerOf(const std::string& service) {
    auto& w = m_workers[service];
    if (!w) w = std::make_unique<Worker>(service);
    return *w;
}

// Must be called without m_mutex: two branches lock it, and a main-thread callback may need it.
void Emulation::Dispatch(Item item) {
    switch (item.delivery) {
        case Delivery::MainThread:
            try {
                item.fn();
            } catch (const std::exception& e) {
                engine::Debug::LogException(e);
            }
            break;
        case Delivery::OwnThread: {
            std::lock_guard lock(m_mutex);
            // Tested again because an earlier callback in the same tick may have shut the
            // emulation down, and WorkerOf() would then start a new thread. Push() locks the
            // worker's mutex inside this one; the worker holds its own mutex while taking work but
            // not while running it, so the two can't block each other.
            if (!m_shutDown) WorkerOf(item.service).Push(std::move(item.fn));
            break;
        }
        case Delivery::Poll: {
            std::lock_guard lock(m_mutex);
            m_pollReady[item.service].push_back(std::move(item.fn));
            break;
        }
    }
}

// Collects what is due under the lock and dispatches it afterwards. A callback can therefore
// schedule more work, which waits for a later tick at the earliest. Injected events go out before
// completed calls and are not subject to any latency.
void Emulation::Tick() {
    std::vector<Item> due;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown) return;
        ++m_frame;
        const double now = m_nowMs = NowMs();
        // Injected events whose time has come, to their service's sink.
        while (!m_control.events.empty() && m_control.events.front().atMs <= now) {
            InjectedEvent ev = std::move(m_control.events.front());
            m_control.events.erase(m_control.events.begin());
            auto sink = m_eventSinks.find(ev.service);
            // The event is already off the list, so one without a sink is lost with a warning and
            // isn't kept for a later registration.
            if (sink == m_eventSinks.end()) {
                engine::Debug::LogWarning("emulated " + ev.service +
                                          ": no receiver for the event \"" + ev.event + "\"");
                continue;
            }
            Item item;
            item.service = ev.service;
            item.delivery = sink->second.first;
            // The sink function is copied, as it serves later events too. Service and delivery
            // were read above, before `ev` is moved away here.
            item.fn = [fn = sink->second.second, e = std::move(ev)] { fn(e.event, e.data); };
            due.push_back(std::move(item));
        }
        // Calls whose latency has passed, in the order they were made.
        auto keep = std::stable_partition(m_pending.begin(), m_pending.end(), [&](const Item& i) {
            return !(i.dueFrame <= m_frame && i.dueMs <= now);
        });
        for (auto it = keep; it != m_pending.end(); ++it) due.push_back(std::move(*it));
        m_pending.erase(keep, m_pending.end());
    }
    for (auto& item : due) Dispatch(std::move(item));
}

// Runs the completions and events that earlier ticks made ready for this service, on the calling
// thread. One that throws is logged and the rest still run.
void Emulation::Poll(const std::string& service) {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pollReady.find(service);
        if (it == m_pollReady.end()) return;
        // Taking the whole queue lets the callbacks run without the lock; what becomes ready
        // meanwhile is left for the next Poll().
        ready.swap(it->second);
    }
    for (auto& fn : ready) {
        try {
            fn();
        } catch (const std::exception& e) {
            engine::Debug::LogException(e);
        }
    }
}

// Drops waiting work without calling it and ends the worker threads. Calling it again does no
// harm, so the destructor can follow an explicit call. It must not run on a worker thread, because
// it joins them.
void Emulation::Shutdown() {
    std::map<std::string, std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(m_mutex);
        // Set before the queues are cleared and under the same lock, so Schedule() can't add an
        // item afterwards.
        m_shutDown = true;
        m_pending.clear();
        m_pollReady.clear();
        m_eventSinks.clear();
        workers.swap(m_workers);
    }
    workers.clear();  // joins outside the lock: a running callback may record in the journal
}

// Gives an object in each case: a missing file yields {} silently, while one that doesn't parse or
// holds another JSON type yields {} with a warning.
json Emulation::LoadState(const std::string& service) const {
    std::ifstream in(stateDir() + "/" + service + ".json", std::ios::binary);
    if (!in) return json::object();
    std::stringstream ss;
    ss << in.rdbuf();
    // With exceptions switched off, a syntax error gives a discarded value, which fails the
    // is_object() test below.
    json j = json::parse(ss.str(), nullptr, false);
    if (!j.is_object()) {
        engine::Debug::LogWarning("emulated " + service +
                                  ": its stored state does not parse; "
                                  "starting afresh");
        return json::object();
    }
    return j;
}

// Writes a temporary file beside the target and renames it over the target, so a reader finds the
// old state or the new one, never half of it. On failure it throws, and the previous file stays as
// it was.
void Emulation::SaveState(const std::string& service, const json& state) const {
    std::error_code ec;
    // The error code is ignored because a missing directory makes the open() below fail, which is
    // reported.
    fs::create_directories(stateDir(), ec);
    const std::string path = stateDir() + "/" + service + ".json";
    const std::string tmp = path + ".tmp";
    const std::string text = state.dump(-1, ' ', false, json::error_handler_t::replace);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The steps stop at the first failure, and a short write counts as one. The fsync comes before
    // the rename so that the name never points to data that hasn't been flushed.
    bool ok = fd >= 0 &&
              ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    // The descriptor is closed even after a failed write, and an error from close() also prevents
    // the rename.
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot store " + path);
    }
}

}  // namespace tessera_host::services

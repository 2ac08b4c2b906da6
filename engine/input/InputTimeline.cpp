/*
 * Reads scripted input from JSON, plays it into an InputSystem and records live input in the same
 * form. Parse expands each entry, such as a tap or drag, into single events and sorts them into
 * one list by frame and one by time. Pump, polled at the start of each frame, feeds the events
 * that are due and advances a cursor in each list, so an event is delivered once. InputRecorder
 * listens as the system's observer, keeps each event with its frame, and ToJson writes them as
 * frame entries that Parse can read.
 */
#include "engine/input/InputTimeline.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/AtomicFile.h"

namespace engine {

namespace {

using json = nlohmann::json;
using Kind = InputEvent::Kind;

// A virtual clock adds float steps, so a frame meant to land on t may sit a hair below it.
constexpr double kTimeSlack = 1e-6;
constexpr int kMaxSteps = 10000;
constexpr double kMaxDuration = 1e6;

// Carries a message out of the helpers below to the loop in Parse, which adds the entry's index
// and kind. It must not leave Parse, whose callers expect InputFileError.
struct EntryError {
    std::string what;
};

[[noreturn]] void Bad(const std::string& what) {
    throw EntryError{what};
}

double Number(const json& e, const char* field) {
    const auto it = e.find(field);
    if (it == e.end()) Bad(std::string("'") + field + "' is missing");
    if (!it->is_number()) Bad(std::string("'") + field + "' must be a number");
    const double v = it->get<double>();
    if (!std::isfinite(v)) Bad(std::string("'") + field + "' must be finite");
    return v;
}

double OptionalNumber(const json& e, const char* field, double fallback) {
    return e.contains(field) ? Number(e, field) : fallback;
}

// Both bounds are included. A missing field gives the fallback unchecked, and a number written as
// 3.0 is refused, since the JSON library stores it as floating point.
int WholeNumber(const json& e, const char* field, int fallback, int lo, int hi) {
    if (!e.contains(field)) return fallback;
    const auto& v = e.at(field);
    if (!v.is_number_integer() || v.get<long long>() < lo || v.get<long long>() > hi)
        Bad(std::string("'") + field + "' must be a whole number from " + std::to_string(lo) +
            " to " + std::to_string(hi));
    return static_cast<int>(v.get<long long>());
}

struct Screen {
    int width, height;
};

Vector2 Point(const json& e, const char* field, Screen screen) {
    const auto it = e.find(field);
    if (it == e.end()) Bad(std::string("'") + field + "' is missing");
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        Bad(std::string("'") + field + "' must be [x, y]");
    const double x = (*it)[0].get<double>(), y = (*it)[1].get<double>();
    // The far edges count as inside: x may equal the width. The test runs on the doubles, before
    // they are narrowed to float.
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x > screen.width ||
        y > screen.height) {
        std::ostringstream s;
        s << "'" << field << "' [" << x << ", " << y << "] is outside the " << screen.width << "x"
          << screen.height << " screen";
        Bad(s.str());
    }
    return {float(x), float(y)};
}

std::string Text(const json& e, const char* field) {
    const auto it = e.find(field);
    if (it == e.end() || !it->is_string()) Bad(std::string("'") + field + "' must be a string");
    return it->get<std::string>();
}

KeyCode Key(const json& e) {
    const std::string name = Text(e, "key");
    // Common names are tried first, then the enum's member names. None is passed over, so naming
    // it is reported as an unknown key instead of giving an event that does nothing.
    if (auto k = KeyCodeFromName(name)) return *k;
    for (const auto& [member, code] : KeyCodeMembers())
        if (member == name && code != KeyCode::None) return code;
    Bad("unknown key '" + name + "'");
}

// The pointer of an entry: "pointer" touch (default, "finger") or mouse ("button").
InputEvent Pointer(const json& e, Kind kind) {
    InputEvent ev;
    ev.kind = kind;
    const std::string pointer = e.contains("pointer") ? Text(e, "pointer") : "touch";
    if (pointer == "touch") {
        ev.pointer = PointerKind::Touch;
        ev.id = WholeNumber(e, "finger", 0, 0, InputSystem::kMaxFingers - 1);
    } else if (pointer == "mouse") {
        ev.pointer = PointerKind::Mouse;
        ev.id = WholeNumber(e, "button", 0, 0, InputSystem::kMouseButtons - 1);
    } else {
        Bad("'pointer' must be \"touch\" or \"mouse\", not '" + pointer + "'");
    }
    return ev;
}

std::string PointerName(PointerKind p) {
    return p == PointerKind::Touch ? "touch" : "mouse";
}

}  // namespace

// The width and height passed in only bound the positions of a file that has no "screen". Any bad
// entry fails the whole parse, so no partly filled timeline is returned.
std::shared_ptr<InputTimeline> InputTimeline::Parse(const std::string& text, int width,
                                                    int height) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        throw InputFileError(std::string("bad JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("events") || !doc["events"].is_array())
        throw InputFileError("the document must be an object with an array \"events\"");
    // "screen": [w, h], the pixel space of the file's positions; without it, the device's.
    Vector2 space;
    if (doc.contains("screen")) {
        const json& sc = doc["screen"];
        if (!sc.is_array() || sc.size() != 2 || !sc[0].is_number_integer() ||
            !sc[1].is_number_integer() || sc[0].get<long long>() < 1 ||
            sc[1].get<long long>() < 1 || sc[0].get<long long>() > 100000 ||
            sc[1].get<long long>() > 100000)
            throw InputFileError(
                "\"screen\" must be [width, height], whole numbers from 1 to 100000");
        // The file's own screen replaces the caller's as the bound for positions, and space marks
        // the events so that InputSystem maps them later.
        width = static_cast<int>(sc[0].get<long long>());
        height = static_cast<int>(sc[1].get<long long>());
        space = {float(width), float(height)};
    }
    const Screen screen{width, height};
    auto timeline = std::make_shared<InputTimeline>();
    // Frame and time entries are ordered separately, as the two units cannot be compared here.
    // Starting at -1 lets a first entry at 0 pass.
    double lastFrame = -1, lastTime = -1;
    int order = 0;
    const json& events = doc["events"];
    for (std::size_t i = 0; i < events.size(); ++i) {
        const json& e = events[i];
        // Shown in the error when the entry is no object or its kind cannot be read.
        std::string kind = "?";
        try {
            if (!e.is_object()) Bad("an entry must be an object");
            kind = Text(e, "kind");
            const bool byFrame = e.contains("frame");
            // The two flags are equal when both fields are given and when neither is, so one test
            // refuses both cases.
            if (byFrame == e.contains("time")) Bad("give exactly one of 'frame' and 'time'");
            double start;
            if (byFrame) {
                start = WholeNumber(e, "frame", 0, 0, INT_MAX);
            } else {
                start = Number(e, "time");
                if (start < 0) Bad("'time' must be >= 0");
            }
            double& last = byFrame ? lastFrame : lastTime;
            // An equal start is allowed. With starts 5 and then 4 in frames, the second entry
            // fails, but a time entry between them is not compared with either.
            if (start < last) {
                std::ostringstream s;
                s << (byFrame ? "frame " : "time ") << start << " goes back before " << last
                  << ", the start of an earlier entry";
                Bad(s.str());
            }
            // Keeps the start, not the end, so an entry may begin while an earlier drag is still
            // running, for instance with a second finger.
            last = start;
            std::vector<Timed>& out = byFrame ? timeline->m_byFrame : timeline->m_byTime;
            // Takes the event by value, which lets the callers below change and reuse one ev. The
            // order number records the sequence of the calls and later breaks ties in the sort.
            auto add = [&](double at, InputEvent ev) {
                if (ev.kind == Kind::Down || ev.kind == Kind::Move || ev.kind == Kind::Up ||
                    ev.kind == Kind::Cancel)
                    ev.space = space;
                out.push_back({at, order++, std::move(ev)});
            };
            // Durations are in the entry's unit: frames for "frame" entries, else seconds.
            auto duration = [&](double secondsDefault, double framesDefault) {
                // The range is checked before rounding. Frame durations become whole frames, so
                // 2.5 turns into 3.
                const double d = OptionalNumber(e, "duration", byFrame ? framesDefault : secondsDefault);
                if (d < 0 || d > kMaxDuration) Bad("'duration' must be from 0 to 1000000");
                return byFrame ? std::round(d) : d;
            };

            if (kind == "down" || kind == "move" || kind == "up" || kind == "cancel") {
                const Kind k = kind == "down" ? Kind::Down
                               : kind == "move" ? Kind::Move
                               : kind == "up"   ? Kind::Up
                                                : Kind::Cancel;
                InputEvent ev = Pointer(e, k);
                ev.position = Point(e, "at", screen);
                add(start, ev);
            } else if (kind == "tap") {
                InputEvent ev = Pointer(e, Kind::Down);
                ev.position = Point(e, "at", screen);
                // With the default 0 the down and up fall due together; InputSystem then holds the
                // up back, so the tap still shows as a down frame and an up frame.
                const double d = duration(0, 0);
                add(start, ev);
                ev.kind = Kind::Up;
                add(start + d, ev);
            } else if (kind == "drag" || kind == "swipe") {
                const bool swipe = kind == "swipe";
                InputEvent ev = Pointer(e, Kind::Down);
                const Vector2 from = Point(e, "from", screen), to = Point(e, "to", screen);
                const double d = swipe ? duration(0.1, 3) : duration(0.5, 15);
                const int steps = WholeNumber(e, "steps", swipe ? 3 : 10, 1, kMaxSteps);
                ev.position = from;
                add(start, ev);
                ev.kind = Kind::Move;
                // A default drag from frame 10 lasts 15 frames in 10 steps: step 1 falls at 11.5,
                // rounded to 12, step 2 at 13 and step 10 at 25. Several moves may share a frame,
                // where their deltas add up.
                for (int s = 1; s <= steps; ++s) {
                    const float f = float(s) / float(steps);
                    ev.position = from + (to - from) * f;
                    double at = start + d * s / steps;
                    if (byFrame) at = std::round(at);
                    add(at, ev);
                }
                ev.kind = Kind::Up;
                // Sets the release to the exact end point, free of the rounding in the
                // interpolation.
                ev.position = to;
                add(start + d, ev);
            } else if (kind == "key" || kind == "key_down" || kind == "key_up") {
                InputEvent ev;
                ev.key = Key(e);
                ev.kind = kind == "key_up" ? Kind::KeyUp : Kind::KeyDown;
                if (kind == "key") {
                    // As with a tap, a duration of 0 still gives separate down and up frames,
                    // through the wait in PressKey.
                    const double d = duration(0, 0);
                    add(start, ev);
                    ev.kind = Kind::KeyUp;
                    add(start + d, ev);
                } else {
                    add(start, ev);
                }
            } else if (kind == "text") {
                InputEvent ev;
                ev.kind = Kind::Text;
                ev.text = Text(e, "text");
                if (ev.text.empty()) Bad("'text' is empty");
                add(start, ev);
            } else if (kind == "wheel") {
                InputEvent ev;
                ev.kind = Kind::Wheel;
                const auto it = e.find("delta");
                if (it == e.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_number() ||
                    !(*it)[1].is_number() || !std::isfinite((*it)[0].get<double>()) ||
                    !std::isfinite((*it)[1].get<double>()))
                    Bad("'delta' must be [x, y]");
                ev.delta = {(*it)[0].get<float>(), (*it)[1].get<float>()};
                add(start, ev);
            } else {
                Bad("unknown kind '" + kind + "' (tap, drag, swipe, key, key_down, key_up, text, "
                    "wheel, down, move, up, cancel)");
            }
        } catch (const EntryError& err) {
            // Entries count from 0 in the message, as in the JSON array.
            throw InputFileError("events[" + std::to_string(i) + "] (" + kind + "): " + err.what);
        }
    }
    // Sorting is needed because a long entry's later events can fall behind the start of the next
    // entry. std::sort may reorder equals, so order decides between events due at the same moment,
    // such as a tap's down and up.
    auto byAt = [](const Timed& a, const Timed& b) {
        return a.at != b.at ? a.at < b.at : a.order < b.order;
    };
    std::sort(timeline->m_byFrame.begin(), timeline->m_byFrame.end(), byAt);
    std::sort(timeline->m_byTime.begin(), timeline->m_byTime.end(), byAt);
    return timeline;
}

std::shared_ptr<InputTimeline> InputTimeline::Load(const std::string& path, int width, int height) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputFileError("input file " + path + " cannot be read");
    std::ostringstream ss;
    ss << in.rdbuf();
    try {
        // Parse knows nothing of the path, so its errors are caught and thrown again with the path
        // in front.
        return Parse(ss.str(), width, height);
    } catch (const InputFileError& e) {
        throw InputFileError("input file " + path + ": " + e.what());
    }
}

void InputTimeline::Pump(int frame, double time, InputSystem& system) {
    // Uses <=, so frames that were skipped still deliver their events, all at once. Frame entries
    // go in ahead of time entries due in the same frame, whatever their order in the file.
    while (m_nextFrame < m_byFrame.size() && m_byFrame[m_nextFrame].at <= frame)
        system.Feed(m_byFrame[m_nextFrame++].event);
    // An event at 0.5 is still due when the clock reads 0.4999999, since the slack lifts that to
    // 0.5000009.
    while (m_nextTime < m_byTime.size() && m_byTime[m_nextTime].at <= time + kTimeSlack)
        system.Feed(m_byTime[m_nextTime++].event);
}

// True once all events are handed over; InputSystem may still hold some back for a following
// frame. An empty timeline is finished from the start.
bool InputTimeline::finished() const {
    return m_nextFrame == m_byFrame.size() && m_nextTime == m_byTime.size();
}

InputRecorder::InputRecorder(InputSystem& system)
    : m_system(&system), m_events(std::make_shared<std::vector<std::pair<int, InputEvent>>>()) {
    // This replaces any observer set before. The lambda shares ownership of the event list but
    // holds the system by plain pointer, which works because the system itself makes the call.
    system.SetObserver([events = m_events, native = &system](int frame, const InputEvent& e) {
        events->emplace_back(frame, e);
        // Positions in the device's pixels say so, to be written in one space at the end.
        InputEvent& kept = events->back().second;
        // The size is stored with each event as it comes, so a later change of the device's size
        // does not alter positions already recorded. While the size is unset, the space stays
        // zero.
        if (kept.space == Vector2{} && native->nativeSize().x > 0 && native->nativeSize().y > 0)
            kept.space = native->nativeSize();
    });
}

InputRecorder::~InputRecorder() {
    Detach();
}

void InputRecorder::Detach() {
    // Calls after the first do nothing. The system must still exist at the first one, which the
    // destructor makes if nobody did earlier. The recorded events stay, so ToJson works after
    // detaching.
    if (m_system) m_system->SetObserver({});
    m_system = nullptr;
}

std::string InputRecorder::ToJson() const {
    // One entry a line, its frame and kind first: a recording stays readable and diffable.
    using ordered = nlohmann::ordered_json;
    // One space for the whole file: that of the first pointer event (a session's events come
    // from one source); events of another space are mapped into it.
    Vector2 space;
    // Keys, text and wheel events are passed over, as their space says nothing about positions.
    for (const auto& [frame, e] : *m_events)
        if (e.kind == Kind::Down || e.kind == Kind::Move || e.kind == Kind::Up ||
            e.kind == Kind::Cancel) {
            space = e.space;
            break;
        }
    std::string out = "{";
    // With no usable space the field is left out, and Parse then takes positions as the device's
    // pixels.
    if (space.x > 0 && space.y > 0)
        out += "\"screen\": [" + std::to_string(int(space.x)) + ", " +
               std::to_string(int(space.y)) + "], ";
    out += "\"events\": [";
    bool first = true;
    for (const auto& [frame, e] : *m_events) {
        ordered j;
        j["frame"] = frame;
        auto point = [](Vector2 v) { return ordered::array({v.x, v.y}); };
        auto at = [&](Vector2 v) {
            // Scales a position from its own space into the file's: (100, 50) of 960x540 is
            // written as (200, 100) in a 1920x1080 file. If either space is unset, the numbers go
            // out as they are.
            if (space.x > 0 && space.y > 0 && e.space.x > 0 && e.space.y > 0 && !(e.space == space))
                v = {float(double(v.x) * space.x / e.space.x),
                     float(double(v.y) * space.y / e.space.y)};
            return point(v);
        };
        switch (e.kind) {
            case Kind::Down:
            case Kind::Move:
            case Kind::Up:
            case Kind::Cancel:
                j["kind"] = e.kind == Kind::Down   ? "down"
                            : e.kind == Kind::Move ? "move"
                            : e.kind == Kind::Up   ? "up"
                                                   : "cancel";
                j["pointer"] = PointerName(e.pointer);
                // A mouse move gets no button field: Apply ignores the id of a move, and Parse
                // falls back to 0.
                if (e.pointer == PointerKind::Touch)
                    j["finger"] = e.id;
                else if (e.kind != Kind::Move)
                    j["button"] = e.id;
                j["at"] = at(e.position);
                break;
            case Kind::KeyDown:
            case Kind::KeyUp:
                j["kind"] = e.kind == Kind::KeyDown ? "key_down" : "key_up";
                j["key"] = std::string(KeyName(e.key));
                break;
            case Kind::Text:
                j["kind"] = "text";
                j["text"] = e.text;
                break;
            case Kind::Wheel:
                j["kind"] = "wheel";
                // The wheel delta is not a position, so it is written without mapping.
                j["delta"] = point(e.delta);
                break;
        }
        // The comma goes in front of every entry but the first, so none trails at the end, and
        // dump() without an indent keeps each entry on one line. With no events the array is
        // simply empty.
        out += first ? "\n  " : ",\n  ";
        out += j.dump();
        first = false;
    }
    return out + "\n]}\n";
}

void InputRecorder::Write(const std::string& path) const {
    base::WriteFileAtomic(path, ToJson());
}

}  // namespace engine

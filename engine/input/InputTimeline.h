#pragma once
// The headless input source: a JSON timeline of taps, drags, swipes, keys, text and wheel turns
// at frames or virtual times (docs/input.md has the format), and the recorder that writes the
// events a session went through in the same format, so that a replay gives the same frames.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/input/Input.h"

namespace engine {

// An input file that cannot be used; the text names the entry ("events[3] (drag): ...").
class InputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InputTimeline : public InputSource {
public:
    // Checks the whole document against a screen of width x height pixels (the device's; a
    // document's "screen" names the space of its positions instead); throws
    // InputFileError naming the first bad entry.
    static std::shared_ptr<InputTimeline> Parse(const std::string& json, int width, int height);
    static std::shared_ptr<InputTimeline> Load(const std::string& path, int width, int height);

    // Hands over every event due at this frame: those at frames <= `frame`, then those at
    // times <= `time` (each group in timeline order).
    void Pump(int frame, double time, InputSystem& system) override;
    // True once every event was handed over.
    bool finished() const;

    struct Timed {
        double at;  // a frame number or a time in seconds
        int order;  // expansion order, for a stable sort
        InputEvent event;
    };

private:
    std::vector<Timed> m_byFrame, m_byTime;
    std::size_t m_nextFrame = 0, m_nextTime = 0;
};

// Collects the events that took effect, with their frames, while it is attached.
class InputRecorder {
public:
    // Observes `system` (replacing any other observer) until Detach or destruction.
    explicit InputRecorder(InputSystem& system);
    ~InputRecorder();
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;
    void Detach();

    // The timeline document: one low-level entry per event, at its frame.
    std::string ToJson() const;
    // Writes ToJson() to `path` (replaced whole); throws std::runtime_error on failure.
    void Write(const std::string& path) const;
    std::size_t size() const { return m_events->size(); }

private:
    InputSystem* m_system;
    std::shared_ptr<std::vector<std::pair<int, InputEvent>>> m_events;
};

}  // namespace engine

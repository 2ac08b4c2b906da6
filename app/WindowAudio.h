#pragma once
// The window's sound: the mixer's blocks queued to an SDL audio device (48 kHz stereo float;
// SDL converts to what the device takes). Without an audio device: one error line, the mixer
// keeps no sink and the run goes on.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace engine {
class AudioMixer;
}

namespace tessera_host {

class WindowAudio {
public:
    explicit WindowAudio(engine::AudioMixer& mixer);
    ~WindowAudio();
    WindowAudio(const WindowAudio&) = delete;
    WindowAudio& operator=(const WindowAudio&) = delete;
    bool ok() const { return m_device != 0; }
    // Bytes handed to the device and not yet played.
    std::size_t queuedBytes() const;

    // More than this much sound waiting (a run ahead of the device) is dropped, so the queue
    // never grows without end.
    static constexpr std::size_t kMaxQueuedFrames = 48000 / 2;

private:
    std::uint32_t m_device = 0;  // SDL_AudioDeviceID
    // What the mixer's sink queues to; 0 once the device is closed (the mixer may outlive it).
    std::shared_ptr<std::uint32_t> m_live;
};

}  // namespace tessera_host

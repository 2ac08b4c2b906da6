/*
 * Opens an SDL audio device and gives the mixer a sink that queues its blocks there. The sink and
 * this object share the device id through a shared pointer; the destructor sets it to zero before
 * closing the device, so blocks mixed later are ignored.
 */
#include "app/WindowAudio.h"

#include <SDL.h>

#include <string>

#include "engine/audio/AudioMixer.h"
#include "engine/core/Debug.h"

namespace tessera_host {

namespace {
void NoDevice(const char* what) {
    engine::Debug::LogError(std::string("--window: no audio device (") + what + ": " +
                            SDL_GetError() + "); running without sound");
}
}  // namespace

WindowAudio::WindowAudio(engine::AudioMixer& mixer) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        NoDevice("audio");
        return;
    }
    SDL_AudioSpec want{};
    want.freq = engine::AudioMixer::kRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = nullptr;  // queued from the frame loop
    SDL_AudioSpec have{};
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        NoDevice("open");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    m_device = device;
    m_live = std::make_shared<std::uint32_t>(device);
    mixer.SetSink([live = m_live](const float* samples, std::size_t frames) {
        const SDL_AudioDeviceID d = *live;
        if (!d) return;
        // The limit is in bytes: 24000 frames * 2 channels * 4 bytes = 192000, half a second. Past
        // it the whole backlog goes and the new block is still queued.
        if (SDL_GetQueuedAudioSize(d) > kMaxQueuedFrames * 2 * sizeof(float)) SDL_ClearQueuedAudio(d);
        SDL_QueueAudio(d, samples, static_cast<Uint32>(frames * 2 * sizeof(float)));
    });
    // SDL opens a device paused, so nothing plays before this call.
    SDL_PauseAudioDevice(device, 0);
}

WindowAudio::~WindowAudio() {
    if (!m_device) return;
    *m_live = 0;
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

std::size_t WindowAudio::queuedBytes() const {
    return m_device ? SDL_GetQueuedAudioSize(m_device) : 0;
}

}  // namespace tessera_host

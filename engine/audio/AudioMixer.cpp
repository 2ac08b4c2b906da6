/*
 * Sums the playing voices into blocks of interleaved stereo float. Start adds a voice to m_voices;
 * Advance turns elapsed time into a frame count, has Mix fill m_block with that many frames, then
 * passes the block to the open WAV file and the sink. Mix adds a voice either in whole runs at one
 * gain or frame by frame with interpolation, and MixStreamed does the same for clips decoded while
 * they play. A voice ends by having its data pointer cleared, and Mix removes such voices once its
 * loop is over.
 */
#include "engine/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/AudioSource.h"
#include "engine/core/Debug.h"

namespace engine {

namespace {

// Adds `run` frames of a same-rate source (stereo, or mono into both sides) with one gain: the
// plain-sum path of decoded and streamed voices alike.
inline void AddRun(float* o, const float* src, std::size_t run, bool stereo, float gain) {
    if (stereo) {
        for (std::size_t k = 0; k < run * 2; ++k) o[k] += src[k] * gain;
    } else {
        for (std::size_t k = 0; k < run; ++k) {
            o[k * 2] += src[k] * gain;
            o[k * 2 + 1] += src[k] * gain;
        }
    }
}

}  // namespace

AudioMixer& AudioMixer::Current() {
    return EngineContext::Current().Get<AudioMixer>();
}

// Refuses a clip without frames and returns 0, which can stand for "no voice" because ids count up
// from 1. The looping code in Mix relies on this: it needs a frame count above zero.
int AudioMixer::Start(Voice v) {
    if (!v.data || v.data->frames() == 0) return 0;
    if (v.data->streamed()) v.stream = std::make_shared<AudioStreamReader>(v.data);  // its own way through
    v.id = m_nextId++;
    m_voices.push_back(std::move(v));
    return m_voices.back().id;
}

// The pointer leads into m_voices, so it holds only until the next Start, Stop, StopSource or Mix,
// which may move or erase voices.
AudioMixer::Voice* AudioMixer::Find(int id) {
    for (auto& v : m_voices)
        if (v.id == id) return &v;
    return nullptr;
}

void AudioMixer::Stop(int id) {
    m_voices.erase(std::remove_if(m_voices.begin(), m_voices.end(), [id](auto& v) { return v.id == id; }),
                   m_voices.end());
}

void AudioMixer::StopSource(ObjectId source) {
    m_voices.erase(std::remove_if(m_voices.begin(), m_voices.end(),
                                  [source](auto& v) { return v.source == source; }),
                   m_voices.end());
}

void AudioMixer::Mix(float* out, std::size_t frames) {
    std::fill(out, out + frames * 2, 0.0f);
    // The block is already silent here, and leaving before the loop holds each voice's position
    // and delay where they are until the pause ends.
    if (listenerPaused) return;
    for (auto& v : m_voices) {
        float gain = v.gain * listenerVolume, pitch = v.pitch;
        bool loop = v.loop;
        // The source is read again for each block, so a change is heard from the next block on.
        // This comes before the pause check, so a paused voice also ends with its source.
        if (v.source != kNoObject) {
            auto* s = dynamic_cast<AudioSource*>(Object::Find(v.source));
            if (!s) {
                v.data = nullptr;  // the source is gone: so is its sound
                continue;
            }
            gain *= s->mute ? 0.0f : std::clamp(s->volume, 0.0f, 1.0f);
            pitch *= s->pitch;
            if (!v.oneShot) loop = s->loop;
        }
        if (v.paused || !v.data) continue;
        const AudioData& d = *v.data;
        const std::size_t n = d.frames();
        // Clip frames to move per output frame: a 44100 Hz clip steps 0.91875 at pitch 1 and
        // 1.8375 at pitch 2. Pitch is held to 0..3 and a non-finite one counts as 1, so the
        // position does not run backwards.
        const double step = static_cast<double>(d.frequency) / kRate * (std::isfinite(pitch) ? std::clamp(pitch, 0.0f, 3.0f) : 1.0f);
        std::size_t i = 0;
        if (v.delay > 0) {
            // A delay may span blocks: with 1000 frames of delay and blocks of 800, the first
            // block is skipped whole and leaves 200, and the second starts the sound at its frame
            // 200.
            auto skip = static_cast<std::size_t>(std::min<std::int64_t>(v.delay, static_cast<std::int64_t>(frames)));
            v.delay -= static_cast<std::int64_t>(skip);
            i = skip;
        }
        const bool stereo = d.channels == 2;
        if (v.stream) {
            MixStreamed(v, out, i, frames, step, gain, loop);
            continue;
        }
        const float* s = d.samples.data();
        // Same rate, whole position: plain runs of gain-and-add up to the clip's end.
        if (step == 1.0 && v.position == std::floor(v.position)) {
            auto p = static_cast<std::size_t>(v.position);
            while (i < frames) {
                if (p >= n) {
                    if (!loop) {
                        v.data = nullptr;
                        break;
                    }
                    p = 0;
                }
                const std::size_t run = std::min(frames - i, n - p);
                AddRun(out + i * 2, s + p * (stereo ? 2 : 1), run, stereo, gain);
                i += run;
                p += run;
            }
            v.position = static_cast<double>(p);
            continue;
        }
        for (; i < frames; ++i) {
            if (v.position >= static_cast<double>(n)) {
                if (!loop) {
                    v.data = nullptr;
                    break;
                }
                // The overshoot is kept so the loop does not drift: in a clip of 100 frames, 100.5
                // goes on at 0.5. A remainder also copes with a step longer than the clip.
                v.position = std::fmod(v.position, static_cast<double>(n));
            }
            // Linear interpolation between neighbouring frames (the next wraps on a loop).
            auto f0 = static_cast<std::size_t>(v.position);
            float frac = static_cast<float>(v.position - static_cast<double>(f0));
            std::size_t f1 = f0 + 1 < n ? f0 + 1 : (loop ? 0 : f0);
            float l0, r0, l1, r1;
            if (stereo) {
                l0 = s[f0 * 2], r0 = s[f0 * 2 + 1], l1 = s[f1 * 2], r1 = s[f1 * 2 + 1];
            } else {
                l0 = r0 = s[f0];
                l1 = r1 = s[f1];
            }
            out[i * 2] += (l0 + (l1 - l0) * frac) * gain;
            out[i * 2 + 1] += (r0 + (r1 - r0) * frac) * gain;
            v.position += step;
        }
    }
    m_voices.erase(std::remove_if(m_voices.begin(), m_voices.end(), [](auto& v) { return !v.data; }),
                   m_voices.end());
}

// The same sums as the decoded path above, reading the frames through the voice's stream.
void AudioMixer::MixStreamed(Voice& v, float* out, std::size_t i, std::size_t frames, double step,
                             float gain, bool loop) {
    const AudioData& d = *v.data;
    const std::size_t n = d.frames();
    const auto ch = static_cast<std::size_t>(d.channels);
    const bool stereo = ch == 2;
    std::size_t avail = 0;
    if (step == 1.0 && v.position == std::floor(v.position)) {
        auto p = static_cast<std::size_t>(v.position);
        while (i < frames) {
            if (p >= n) {
                if (!loop) {
                    v.data = nullptr;
                    return;
                }
                p = 0;
            }
            // avail is how many frames can be read from src, so a run also stops at the edge of
            // the decoded chunk. A null span ends the voice just as the clip's end does.
            const float* src = v.stream->Span(p, &avail);
            if (!src) {
                v.data = nullptr;
                return;
            }
            const std::size_t run = std::min({frames - i, n - p, avail});
            AddRun(out + i * 2, src, run, stereo, gain);
            i += run;
            p += run;
        }
        v.position = static_cast<double>(p);
        return;
    }
    for (; i < frames; ++i) {
        if (v.position >= static_cast<double>(n)) {
            if (!loop) {
                v.data = nullptr;
                return;
            }
            v.position = std::fmod(v.position, static_cast<double>(n));
        }
        auto f0 = static_cast<std::size_t>(v.position);
        float frac = static_cast<float>(v.position - static_cast<double>(f0));
        std::size_t f1 = f0 + 1 < n ? f0 + 1 : (loop ? 0 : f0);
        const float* a = v.stream->Span(f0, &avail);
        if (!a) {
            v.data = nullptr;
            return;
        }
        // These are copied out now because the second Span call below may invalidate a.
        float l0 = a[0], r0 = stereo ? a[1] : a[0], l1, r1;
        if (f1 == f0 + 1 && avail >= 2) {
            l1 = a[ch];
            r1 = stereo ? a[ch + 1] : a[ch];
        } else if (f1 == f0) {
            l1 = l0;
            r1 = r0;
        } else {
            const float* b = v.stream->Span(f1, &avail);
            if (!b) {
                v.data = nullptr;
                return;
            }
            l1 = b[0];
            r1 = stereo ? b[1] : b[0];
        }
        out[i * 2] += (l0 + (l1 - l0) * frac) * gain;
        out[i * 2 + 1] += (r0 + (r1 - r0) * frac) * gain;
        v.position += step;
    }
}

namespace {
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// A 44-byte header of 32-bit float stereo at the mixer's rate.
void WavHeader(std::uint8_t* h, std::uint64_t frames) {
    // A frame is 8 bytes, two floats. The cap leaves room for the 36 added below, so a very long
    // recording stays at the largest size instead of wrapping round to a small one.
    auto data = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames * 8, 0xFFFFFFFFull - 36));
    std::memcpy(h, "RIFF", 4);
    PutU32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    PutU16(h + 20, 3);
    PutU16(h + 22, 2);
    PutU32(h + 24, AudioMixer::kRate);
    PutU32(h + 28, AudioMixer::kRate * 8);
    PutU16(h + 32, 8);
    PutU16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, data);
}
}  // namespace

void AudioMixer::Advance(double unscaledTime) {
    if (m_origin < 0) m_origin = unscaledTime;
    // Counting from the origin, not from the last call, keeps rounding from piling up: calls 1/144
    // s apart give blocks of 333, 333 and 334 frames. The small addend saves a frame when the
    // product lands just under a whole number.
    const auto due = static_cast<std::int64_t>(std::floor((unscaledTime - m_origin) * kRate + 1e-6));
    if (due <= m_mixed) return;
    // A long stall (a debugger, a huge frame) is capped at one second of sound.
    auto frames = static_cast<std::size_t>(std::min<std::int64_t>(due - m_mixed, kRate));
    m_block.resize(frames * 2);
    Mix(m_block.data(), frames);
    // Time beyond the cap is dropped, not made up later: after a 3 second stall 48000 frames are
    // mixed and m_mixed moves on by 144000.
    m_mixed = due;
    if (m_wav) {
        std::fwrite(m_block.data(), sizeof(float), m_block.size(), m_wav);
        m_wavFrames += frames;
        // The header's sizes follow every block: a run that is killed still leaves a whole file.
        std::uint8_t h[44];
        WavHeader(h, m_wavFrames);
        std::fseek(m_wav, 4, SEEK_SET);
        std::fwrite(h + 4, 1, 4, m_wav);
        std::fseek(m_wav, 40, SEEK_SET);
        std::fwrite(h + 40, 1, 4, m_wav);
        // Back to the end, or the next block would overwrite the samples right after the header.
        std::fseek(m_wav, 0, SEEK_END);
        std::fflush(m_wav);
    }
    // The sink is lent m_block, which a later call resizes and refills, so it must copy what it
    // keeps.
    if (m_sink) m_sink(m_block.data(), frames);
}


bool AudioMixer::OpenWav(const std::string& path) {
    FinishWav();
    m_wav = std::fopen(path.c_str(), "wb");
    if (!m_wav) {
        Debug::LogError("audio output: cannot write " + path);
        return false;
    }
    std::uint8_t h[44];
    WavHeader(h, 0);
    std::fwrite(h, 1, sizeof h, m_wav);
    m_wavFrames = 0;
    return true;
}

// Clearing m_wav makes a second call do nothing, which matters because Shutdown and the destructor
// both come here.
void AudioMixer::FinishWav() {
    if (!m_wav) return;
    std::uint8_t h[44];
    WavHeader(h, m_wavFrames);
    std::fseek(m_wav, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, m_wav);
    std::fclose(m_wav);
    m_wav = nullptr;
}

void AudioMixer::Shutdown() {
    FinishWav();
    m_voices.clear();
    m_sink = nullptr;
}

AudioMixer::~AudioMixer() {
    FinishWav();
}

}  // namespace engine

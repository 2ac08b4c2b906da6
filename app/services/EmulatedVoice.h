#pragma once
// The emulated voice SDK (Tencent GME), service "voice" of the control file: rooms with their
// members, push-to-talk recordings as small real WAV files, uploads kept under
// DATA/services/voice/ across launches, downloads, playback that lasts the file's duration,
// speech to text and streaming recording. Every completion and event is delivered only inside
// Poll(); completions are global events that name no request (see Tessera/services/voice).
//
// Threads: main thread only (the frame loop and the SDK's poll).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tessera/services/voice/VoiceSdk.h"
#include "app/services/Emulation.h"

namespace tessera_host::services {

std::shared_ptr<Tessera::services::IVoiceSdk> MakeEmulatedVoice(std::shared_ptr<Emulation> emu);

// The recordings' format: 16 kHz, mono, 16-bit PCM.
constexpr int kVoiceSampleRate = 16000;
// A WAV file of `ms` milliseconds of a quiet 440 Hz tone.
std::vector<std::uint8_t> VoiceWav(int ms);
// The duration of a PCM WAV file in milliseconds; 0 when `bytes` are no such file.
int VoiceWavDurationMs(const std::vector<std::uint8_t>& bytes);

}  // namespace tessera_host::services

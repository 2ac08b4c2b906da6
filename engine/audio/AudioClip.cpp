/*
 * Decodes WAV and Ogg Vorbis bytes into interleaved float samples and serves long Ogg clips piece
 * by piece while they play. AudioClip::FromBytes picks the route: a full decode, or for Ogg a
 * streamed form that keeps the encoded bytes, a decoded head and a frame count. AudioStreamReader
 * then hands out spans from that head or from a single window that it refills through OggReader.
 * Both Ogg routes read through OggReader, and the streamed one relies on a second pass giving the
 * same frames as the counting pass. Decoding problems come back as an error text, which FromBytes
 * logs.
 */
#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/Debug.h"

#include <vorbis/vorbisfile.h>

namespace engine {

namespace {

std::uint32_t U32(const std::uint8_t* p) {
    // Bytes promote to int, so the top one is cast first; shifting a value of 128 or more by 24
    // would not fit a signed int. Bytes 10 27 00 00 (hex) give 10000.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Expects the caller to have matched "RIFF" already; only the form type at offset 8 is checked
// here. It walks the chunks first and validates afterwards, so the format and data chunks may come
// in either order.
std::shared_ptr<AudioData> DecodeWav(const std::vector<std::uint8_t>& b, std::string& error) {
    if (b.size() < 12 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAVE file";
        return nullptr;
    }
    int format = 0, channels = 0, rate = 0, bits = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        std::uint32_t size = U32(&b[at + 4]);
        const std::uint8_t* body = &b[at + 8];
        // Bytes really present after the chunk header. The declared size is compared with this
        // before a body is relied on.
        std::size_t left = b.size() - at - 8;
        if (std::memcmp(&b[at], "fmt ", 4) == 0) {
            if (size < 16 || left < 16) {
                error = "truncated format chunk";
                return nullptr;
            }
            format = U16(body);
            channels = U16(body + 2);
            rate = static_cast<int>(U32(body + 4));
            bits = U16(body + 14);
            // The extensible form keeps the real format code in the first two bytes of its
            // sub-format field, at offset 24. If the chunk is too short for that, the code stays
            // 0xFFFE and is rejected below as unsupported.
            if (format == 0xFFFE && size >= 26 && left >= 26) format = U16(body + 24);  // extensible
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            data = body;
            dataSize = std::min<std::size_t>(size, left);  // a cut-off file keeps what it has
        }
        // A chunk that claims more than is left must be the last one, so the walk stops with
        // whatever was found so far.
        if (size > left) break;
        // Chunks are padded to an even length and the pad byte is not counted in size: a 5-byte
        // body advances 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    if (!format) {
        error = "no format chunk";
        return nullptr;
    }
    if (!data) {
        error = "no data chunk";
        return nullptr;
    }
    if (channels < 1 || channels > 2) {
        error = "unsupported channel count " + std::to_string(channels);
        return nullptr;
    }
    if (rate < 1000 || rate > 384000) {
        error = "unsupported sample rate " + std::to_string(rate);
        return nullptr;
    }
    // Passing this test means bits is a non-zero multiple of 8, which the divisions below depend
    // on.
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = format == 3 && bits == 32;
    if (!pcm && !flt) {
        error = "unsupported sample format " + std::to_string(format) + "/" + std::to_string(bits) + " bits";
        return nullptr;
    }
    const std::size_t bytesPer = static_cast<std::size_t>(bits / 8);
    const std::size_t frameBytes = bytesPer * static_cast<std::size_t>(channels);
    // Rounds down, dropping a partial frame at the end: 10 bytes of 16-bit stereo, at 4 bytes a
    // frame, give 2 frames.
    const std::size_t frames = dataSize / frameBytes;
    if (frames == 0) {
        error = "no samples";
        return nullptr;
    }
    auto out = std::make_shared<AudioData>();
    out->channels = channels;
    out->frequency = rate;
    out->samples.resize(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < out->samples.size(); ++i) {
        const std::uint8_t* p = data + i * bytesPer;
        float v = 0;
        if (flt) {
            std::uint32_t u = U32(p);
            // Copies the bit pattern rather than converting the number. Infinities and NaN become
            // silence; finite values outside -1..1 are kept as they are.
            std::memcpy(&v, &u, 4);
            if (!std::isfinite(v)) v = 0;
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 128: 0 gives -1, 128 gives 0 and 255
            // gives about 0.992.
            v = (static_cast<int>(p[0]) - 128) / 128.0f;
        } else if (bits == 16) {
            v = static_cast<std::int16_t>(U16(p)) / 32768.0f;
        } else if (bits == 24) {
            // Places the three bytes in the top of a 32-bit word and shifts back down, so the sign
            // bit is extended. FF FF FF becomes 0xFFFFFF00, then -1; without this it would read as
            // 16777215.
            std::int32_t s = static_cast<std::int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<std::uint32_t>(p[2]) << 24)) >> 8;
            v = static_cast<float>(s) / 8388608.0f;
        } else {
            v = static_cast<float>(static_cast<std::int32_t>(U32(p))) / 2147483648.0f;
        }
        out->samples[i] = v;
    }
    return out;
}

// Ogg Vorbis through the reference decoder (libvorbisfile), reading from memory.
struct MemoryStream {
    const std::vector<std::uint8_t>* bytes;
    // Stays within 0..bytes->size(): ReadMem advances by what was there and SeekMem refuses
    // targets outside. The subtraction in ReadMem depends on this, as it is unsigned.
    std::size_t at = 0;
};
// Follows the fread contract: it returns whole items, not bytes, and leaves a partial item unread.
// With 10 bytes left and items of 4, it copies 8 and returns 2.
std::size_t ReadMem(void* dst, std::size_t size, std::size_t count, void* src) {
    auto* m = static_cast<MemoryStream*>(src);
    if (size == 0) return 0;
    std::size_t n = std::min(count, (m->bytes->size() - m->at) / size);
    std::memcpy(dst, m->bytes->data() + m->at, n * size);
    m->at += n * size;
    return n;
}
// An offset equal to the size is accepted, since the decoder seeks to the end to learn the length.
// A refused seek leaves the position unchanged.
int SeekMem(void* src, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemoryStream*>(src);
    auto size = static_cast<ogg_int64_t>(m->bytes->size());
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->at) : size;
    ogg_int64_t to = base + offset;
    if (to < 0 || to > size) return -1;
    m->at = static_cast<std::size_t>(to);
    return 0;
}
long TellMem(void* src) {
    return static_cast<long>(static_cast<MemoryStream*>(src)->at);
}

}  // namespace

// One pass through an Ogg Vorbis stream in memory, as interleaved float frames: the whole
// decode and the streamed chunks read through it, so both give the same samples.
struct OggReader {
    MemoryStream mem;
    OggVorbis_File vf{};
    // open guards ov_clear in the destructor, so it is set only after a successful open. ended
    // latches, so after the end or an error every further Read returns 0.
    bool open = false, ended = false;
    int channels = 0;
    long rate = 0;

    // Keeps a pointer to the bytes, not a copy, so the vector has to outlive the reader.
    explicit OggReader(const std::vector<std::uint8_t>& b) : mem{&b} {}
    ~OggReader() {
        if (open) ov_clear(&vf);
    }
    // The decoder holds the address of mem from Open onwards; a copied reader would share decoder
    // state and clear it twice.
    OggReader(const OggReader&) = delete;
    OggReader& operator=(const OggReader&) = delete;

    // 0, or the decoder's error code.
    int Open() {
        // The null entry is the close callback: the bytes belong to someone else, so there is
        // nothing to close.
        ov_callbacks cb{ReadMem, SeekMem, nullptr, TellMem};
        if (int rc = ov_open_callbacks(&mem, &vf, nullptr, 0, cb); rc != 0) return rc;
        open = true;
        vorbis_info* info = ov_info(&vf, -1);
        channels = info ? info->channels : 0;
        rate = info ? info->rate : 0;
        return 0;
    }
    // Up to `frames` frames appended to `out`; 0 at the end.
    std::size_t Read(std::vector<float>& out, std::size_t frames) {
        std::size_t got = 0;
        int section = 0;
        while (!ended && got < frames) {
            float** pcm = nullptr;
            // May return fewer frames than requested, hence the loop. The request is capped at
            // 4096 per call, which also keeps the cast to int in range.
            long n = ov_read_float(&vf, &pcm, static_cast<int>(std::min<std::size_t>(frames - got, 4096)), &section);
            if (n == OV_HOLE) continue;  // a gap in the data: go on after it
            // Zero is the end of the stream and other negative codes are errors. Both end the
            // pass, and frames already appended stay valid.
            if (n <= 0) {
                ended = true;
                break;
            }
            // A chained stream that changes its layout mid-way is cut there.
            vorbis_info* now = ov_info(&vf, section);
            if (!now || now->channels != channels || now->rate != rate) {
                ended = true;
                break;
            }
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) {
                    float v = pcm[c][i];
                    // The decoder delivers one array per channel, interleaved here frame by frame.
                    // Vorbis can overshoot full scale, so values are clamped to -1..1, and
                    // non-finite ones become 0.
                    out.push_back(std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f);
                }
            got += static_cast<std::size_t>(n);
        }
        return got;
    }
};

namespace {

// Streamed clips keep this many frames decoded at their start (so a loop's wrap needs no
// decoder) and decode the rest in chunks of the same size.
constexpr std::size_t kStreamChunk = AudioStreamReader::kChunkFrames;

std::shared_ptr<AudioData> DecodeOgg(const std::vector<std::uint8_t>& b, std::string& error,
                                     bool streamed) {
    // The caller's vector may be gone by the time the clip plays, so a streamed clip gets its own
    // shared copy. The reader below works on that same copy.
    auto encoded = streamed ? std::make_shared<const std::vector<std::uint8_t>>(b) : nullptr;
    OggReader r(encoded ? *encoded : b);
    if (int rc = r.Open(); rc != 0) {
        error = "corrupt Ogg Vorbis stream (" + std::to_string(rc) + ")";
        return nullptr;
    }
    if (r.channels < 1 || r.channels > 2) {
        error = "unsupported channel count " + std::to_string(r.channels);
        return nullptr;
    }
    auto out = std::make_shared<AudioData>();
    out->channels = r.channels;
    // Clamped so the long fits an int; an absurd rate still falls outside the range check further
    // down.
    out->frequency = static_cast<int>(std::clamp<long>(r.rate, 0, 1 << 30));
    if (!streamed) {
        while (r.Read(out->samples, 1 << 16) > 0) {
        }
    } else {
        // Its start stays decoded; the rest is only counted (and so checked) here.
        r.Read(out->samples, kStreamChunk);
        // Starts from the decoded head. If the clip fits in one chunk, the loop below reads 0
        // frames straight away and total is the head alone.
        std::size_t total = out->frames();
        std::vector<float> scratch;
        for (;;) {
            scratch.clear();
            std::size_t n = r.Read(scratch, kStreamChunk);
            if (n == 0) break;
            total += n;
        }
        out->encoded = std::move(encoded);
        out->streamFrames = total;
    }
    if (out->frames() == 0) {
        error = "no samples";
        return nullptr;
    }
    if (out->frequency < 1000 || out->frequency > 384000) {
        error = "unsupported sample rate " + std::to_string(out->frequency);
        return nullptr;
    }
    return out;
}
}  // namespace

// ---- AudioStreamReader ----

AudioStreamReader::AudioStreamReader(std::shared_ptr<const AudioData> data)
    : m_data(std::move(data)) {}
// Defined here, where OggReader is a complete type, as destroying m_reader requires.
AudioStreamReader::~AudioStreamReader() = default;

// Drops the old decoder and window before anything can fail, so a false result leaves no reader
// and an empty window. Data without encoded bytes cannot be restarted.
bool AudioStreamReader::Restart() {
    // A fresh decoder from the start: frame for frame what the first pass decoded.
    m_reader.reset();
    m_window.clear();
    m_windowStart = m_next = 0;
    if (!m_data || !m_data->encoded) return false;
    auto r = std::make_unique<OggReader>(*m_data->encoded);
    if (r->Open() != 0) return false;
    m_reader = std::move(r);
    return true;
}

// Returns a pointer to frame f and sets count to the frames that follow it contiguously, f
// included; callers ask again for the rest. Null means past the end or a failed stream, and count
// is then not written. A pointer into the window is good until a later call decodes or restarts,
// while one into the head lasts as long as the data.
const float* AudioStreamReader::Span(std::size_t f, std::size_t* count) {
    const AudioData& d = *m_data;
    const auto ch = static_cast<std::size_t>(d.channels);
    const std::size_t head = d.samples.size() / ch;
    if (f >= d.frames()) return nullptr;
    if (f < head) {
        *count = head - f;
        return d.samples.data() + f * ch;
    }
    const std::size_t windowFrames = m_window.size() / ch;
    // Tested before the decoder position, because frames in the window lie behind m_next and would
    // otherwise trigger a restart.
    if (f >= m_windowStart && f < m_windowStart + windowFrames) {
        *count = m_windowStart + windowFrames - f;
        return m_window.data() + (f - m_windowStart) * ch;
    }
    // Failure is permanent for this reader: the decoded head is still served, but no new decode is
    // attempted.
    if (m_failed) return nullptr;
    // Behind the decoder (a loop came round, a jump back): start it over.
    if ((!m_reader || f < m_next) && !Restart()) {
        m_failed = true;
        return nullptr;
    }
    // Chunk by chunk up to the one holding f; only the last stays.
    for (;;) {
        m_window.clear();
        m_windowStart = m_next;
        const std::size_t n = m_reader->Read(m_window, kChunkFrames);
        m_next += n;
        if (n == 0) {
            m_failed = true;  // shorter than the first pass counted: give up on it
            return nullptr;
        }
        // If chunks held 100 frames and a fresh decoder were asked for f = 250, the windows 0-99
        // and 100-199 would be discarded and 200-299 kept. Then m_next is 300, count is 50 and the
        // pointer is 50 frames into the window.
        if (f < m_next) break;
    }
    *count = m_next - f;
    return m_window.data() + (f - m_windowStart) * ch;
}

// Chooses the decoder by the first four bytes and always decodes in full. A null result means
// failure; error is optional and is left untouched on success.
std::shared_ptr<const AudioData> AudioClip::Decode(const std::vector<std::uint8_t>& bytes,
                                                   std::string* error) {
    std::string why;
    std::shared_ptr<AudioData> d;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0)
        d = DecodeWav(bytes, why);
    else if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0)
        d = DecodeOgg(bytes, why, false);
    else
        why = "neither WAV nor Ogg Vorbis";
    if (!d && error) *error = why;
    return d;
}

// Anything that is not Ogg, does not open or reports no usable length falls back to
// DecompressOnLoad, so this never fails itself. The length is frames divided by rate: 480000
// frames at 48000 Hz are 10 seconds, compared with kStreamSeconds.
AudioClipLoadType AudioClip::LoadTypeFor(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "OggS", 4) != 0) return AudioClipLoadType::DecompressOnLoad;
    // The length the stream declares (its last page); loading checks the stream either way.
    OggReader r(bytes);
    if (r.Open() != 0 || r.rate <= 0) return AudioClipLoadType::DecompressOnLoad;
    const ogg_int64_t frames = ov_pcm_total(&r.vf, -1);
    if (frames <= 0) return AudioClipLoadType::DecompressOnLoad;
    return static_cast<double>(frames) / static_cast<double>(r.rate) > kStreamSeconds ? AudioClipLoadType::Streaming
                                                                                       : AudioClipLoadType::DecompressOnLoad;
}

AudioClip* AudioClip::Create(const std::string& name, std::shared_ptr<const AudioData> data) {
    auto clip = std::make_unique<AudioClip>();
    clip->set_name(name);
    clip->m_data = std::move(data);
    // Ownership passes to Object::Own, so callers receive a plain pointer they must not delete
    // themselves.
    return Object::Own(std::move(clip));
}

AudioClip* AudioClip::FromBytes(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                AudioClipLoadType loadType) {
    std::string error;
    // Compressed and streamed Ogg clips keep their bytes and decode as they play; WAV is
    // samples already.
    const bool ogg = bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
    std::shared_ptr<const AudioData> data;
    if (ogg && loadType != AudioClipLoadType::DecompressOnLoad)
        data = DecodeOgg(bytes, error, true);
    else
        data = Decode(bytes, &error);
    if (!data) {
        Debug::LogError("AudioClip '" + name + "': " + error);
        return nullptr;
    }
    AudioClip* c = Create(name, std::move(data));
    // Records the type as requested, so a WAV loaded with a streaming type still reports it
    // although its samples are fully decoded.
    c->loadType = loadType;
    return c;
}

}  // namespace engine

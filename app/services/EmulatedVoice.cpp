/*
 * Emulates a voice-chat SDK: rooms, recording, playback, file transfer and speech recognition,
 * with generated tones in place of microphone sound. Calls are journalled, and those that can be
 * planned take a Planned outcome; a refusal comes back as the return code, while an accepted
 * operation returns Ok and reports its result later as a named event. Those events reach the
 * handler from Poll, which also ends recordings and playbacks by game time, so Poll has to keep
 * running. Init must succeed before most operations, and uploads, downloads and recognition also
 * need an applied authentication buffer. Uninit drops answers still under way by changing a
 * generation number.
 */
#include "app/services/EmulatedVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>

#include "base/AtomicFile.h"
#include "engine/core/Player.h"

namespace tessera_host::services {

using nlohmann::json;
namespace ts = Tessera::services;
namespace vc = ts::voice_code;
namespace fs = std::filesystem;

namespace {

constexpr int kDefaultMaxMs = 60000;
constexpr int kDefaultMinMs = 1000;
constexpr int kInitFailed = 7015;
constexpr int kGeneralFailure = 1;
constexpr const char* kDefaultText = "emulated text";

// Time comes from the current player's unscaled clock, so 2.5 s reads as 2500. Without a current
// player it is 0, and a recording or playback measured by it does not advance.
double NowMs() {
    engine::Player* p = engine::Player::Current();
    return p ? p->clock().unscaledTime * 1000.0 : 0.0;
}

// Each byte gives two digits, so 8 bytes make the 16 characters IsFileId expects.
std::string RandomHex(int bytes) {
    std::random_device rd;
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < bytes; ++i) {
        const unsigned v = rd() & 0xff;
        s += hex[v >> 4];
        s += hex[v & 15];
    }
    return s;
}

// Uploaded files are named by their id, so an id must be one the SDK made: nothing a caller
// passes becomes a path of its own.
bool IsFileId(const std::string& id) {
    // Prefix of 6 plus 16 lower-case hex digits. Store's ids must keep this shape, or downloads
    // and recognition will reject them; a "/" or "." cannot pass.
    if (id.size() != 6 + 16 || id.compare(0, 6, "voice-") != 0) return false;
    return std::all_of(id.begin() + 6, id.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An empty optional means the file could not be read; an existing but empty file gives an engaged
// optional with no bytes. Directories are turned away before opening.
std::optional<std::vector<std::uint8_t>> ReadBytes(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Turns the writer's exceptions into false, so callers can answer with an SDK code.
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    try {
        base::WriteFileAtomic(path, bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Both making and checking a buffer go through here, so the two must agree byte for byte. App
// "12", room "hall" and user "me" give "12|hall|me"; voice messages use an empty room, "12||me".
std::vector<std::uint8_t> AuthBytes(const std::string& appId, const std::string& room,
                                    const std::string& openId) {
    const std::string s = appId + "|" + room + "|" + openId;
    return {s.begin(), s.end()};
}

// A planned value read without throwing (the control file may give anything).
std::optional<int> IntOf(const json& data, const char* key) {
    // Wrong types and out-of-range numbers count as absent: 2.0, "2" and 3000000000 all give
    // nullopt, and the caller's default applies.
    if (!data.is_object()) return std::nullopt;
    auto it = data.find(key);
    if (it == data.end() || !it->is_number_integer()) return std::nullopt;
    const auto v = it->get<long long>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(v);
}

// The code a planned outcome answers with: a success's "code" value (0 without one), the
// SDK's time-out code, or a failure's "code" value (`failure` without one).
int CodeOf(const Planned& p, int failure) {
    // A planned "code" outranks the success kind, so a Success carrying code 5 answers 5. NoAnswer
    // is grouped with Success because Init has to return something at once; the operations with
    // events return before they get here.
    switch (p.kind) {
        case Planned::Kind::Success:
        case Planned::Kind::NoAnswer:
            return IntOf(p.data, "code").value_or(vc::Ok);
        case Planned::Kind::Timeout:
            return vc::TimedOut;
        default:
            return IntOf(p.data, "code").value_or(failure);
    }
}

// Lowest byte first: 0x1234 in 2 bytes is written as 34 12.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t GetLe(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    // The cast comes before the shift so that a high top byte is shifted as unsigned and not into
    // an int's sign bit.
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

// Must be owned by a shared_ptr: scheduled work and event listeners hold weak references from
// weak_from_this. A planned integer "refuse" is returned at once, before the state checks, and
// leaves rooms, recordings and playback unchanged.
class Voice final : public ts::IVoiceSdk, public std::enable_shared_from_this<Voice> {
public:
    explicit Voice(std::shared_ptr<Emulation> emu) : m_emu(std::move(emu)) {}

    // Injected events ("disconnect", "endpoints", "event", ...) reach the handler while polled.
    void ListenForEvents() {
        // Cannot move into the constructor, where weak_from_this is still empty and injected
        // events would be dropped.
        std::weak_ptr<Voice> weak = weak_from_this();
        m_emu->OnEvents(m_name, Delivery::Poll, [weak](const std::string& ev, const json& d) {
            if (auto self = weak.lock()) self->Injected(ev, d);
        });
    }

    void Poll() override {
        // Due answers and injected events run first, and their handlers may start or stop things,
        // so the recording and playback are examined afterwards.
        m_emu->Poll(m_name);
        if (!m_rec && !m_play) return;
        const double now = NowMs();
        if (m_rec && now - m_rec->startMs >= m_maxMs) FinishRecording(false);
        if (m_play && now >= m_play->endMs) {
            const std::string path = m_play->path;
            // Cleared before the event goes out, so a handler that starts the next file from it is
            // not answered PlayRunning. The path is copied first because the reset destroys it.
            m_play.reset();
            Deliver("play", {{"code", vc::Ok}, {"path", path}});
        }
    }
    void Pause() override { Record("Pause"); }
    void Resume() override { Record("Resume"); }
    void SetTestEnv(bool t) override { Record("SetTestEnv", {t}); }
    void SetAppVersion(const std::string& v) override { Record("SetAppVersion", {v}); }

    int Init(const std::string& app, const std::string& open) override {
        Record("Init", {app, open});
        const Planned p = m_emu->Next(m_name, "Init");
        const bool digits = !app.empty() && std::all_of(app.begin(), app.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        // Bad arguments win over the plan. The explicit empty check on the app id is needed
        // because all_of is true for an empty string.
        const int code = !digits || open.empty() ? vc::InvalidArgument : CodeOf(p, kInitFailed);
        m_init = code == vc::Ok;
        if (m_init) {
            m_appId = app;
            m_openId = open;
        }
        return code;
    }
    // The event handler, the length limit and the microphone flag survive a shutdown and apply
    // again after the next Init.
    void Uninit() override {
        Record("Uninit");
        m_init = false;
        m_pttAuth = false;
        m_room.reset();
        m_rec.reset();
        m_play.reset();
        ++m_generation;  // what was under way is not answered any more
    }
    std::vector<std::uint8_t> GenAuthBuffer(int app, const std::string& room,
                                            const std::string& open,
                                            const std::string& key) override {
        // The key itself never goes to the journal.
        Record("GenAuthBuffer", {app, room, open, key.size()});
        // An empty buffer matches no result of AuthBytes, which holds at least its two separators,
        // so EnterRoom answers AuthFailed for it.
        if (key.empty()) return {};
        return AuthBytes(std::to_string(app), room, open);
    }
    void ApplyPttAuthbuffer(const std::vector<std::uint8_t>& b) override {
        Record("ApplyPttAuthbuffer", {b.size()});
        // Needs a successful Init first, since it compares with the stored app and user ids. A
        // buffer made for a named room does not fit here; a wrong one also withdraws an earlier
        // authorisation.
        m_pttAuth = m_init && b == AuthBytes(m_appId, "", m_openId);
    }
    void CheckMic() override { Record("CheckMic"); }
    void SetMaxMessageLength(int ms) override {
        Record("SetMaxMessageLength", {ms});
        // Zero or a negative length restores the default limit. Poll reads the value each time, so
        // a change also affects a recording already running.
        m_maxMs = ms > 0 ? ms : kDefaultMaxMs;
    }
    void SetEventHandler(Event handler) override { m_handler = std::move(handler); }

    // ---- rooms ----

    int EnterRoom(const std::string& room, int type,
                  const std::vector<std::uint8_t>& auth) override {
        Record("EnterRoom", {room, type});
        const Planned p = m_emu->Next(m_name, "EnterRoom");
        if (auto r = IntOf(p.data, "refuse")) return *r;
        if (!m_init) return vc::NotStarted;
        if (type < 1 || type > 3 || room.empty()) return vc::InvalidArgument;
        // m_room is set from the moment of entering, so a second call is refused even before the
        // first has been answered.
        if (m_room) return vc::RepeatedOperation;
        // Stored ahead of the NoAnswer return: such a room stays in the entering state until it is
        // left, disconnected or shut down.
        m_room = Room{room, type, false};
        if (p.kind == Planned::Kind::NoAnswer) return vc::Ok;  // entering for ever
        int code = CodeOf(p, kGeneralFailure);
        std::string text;
        // A buffer that does not fit overrides whatever the plan says.
        if (auth != AuthBytes(m_appId, room, m_openId)) {
            code = vc::AuthFailed;
            text = "the authentication buffer does not fit the room";
        } else if (code != vc::Ok) {
            text = p.ToOutcome().error;
            if (text.empty()) text = "error";
        }
        json members = json::array();
        const json s = m_emu->Settings(m_name);
        if (auto m = s.find("members"); m != s.end() && m->is_array())
            for (const json& id : *m)
                if (id.is_string()) members.push_back(id);
        Later([room, code, text, members](Voice& v) {
            // The room may have been left or disconnected while the answer was on its way. Without
            // this check the answer could mark or clear a different room; the enter_room event
            // itself is still delivered.
            if (v.m_room && v.m_room->id == room) {
                if (code == vc::Ok)
                    v.m_room->in = true;
                else
                    v.m_room.reset();
            }
            v.Deliver("enter_room", {{"code", code}, {"text", text}});
            // Sent after enter_room, so the handler learns of its own entry before the members in
            // the settings are announced.
            if (code == vc::Ok && !members.empty())
                v.Deliver("endpoints", {{"event", static_cast<int>(ts::VoiceEndpointEvent::Enter)},
                                        {"count", members.size()},
                                        {"ids", members}});
        });
        return vc::Ok;
    }
    int ExitRoom() override {
        Record("ExitRoom");
        const Planned p = m_emu->Next(m_name, "ExitRoom");
        if (auto r = IntOf(p.data, "refuse")) return *r;
        if (!m_init) return vc::NotStarted;
        if (!m_room) return vc::NotInRoom;
        // The room is free at once although the event follows later, so another EnterRoom may be
        // called straight away. NoAnswer withholds the event, not the leaving.
        m_room.reset();
        if (p.kind != Planned::Kind::NoAnswer) Emit("exit_room", json::object());
        return vc::Ok;
    }
    void EnableSpeaker(bool on) override {
        Record("EnableSpeaker", {on});
        m_speaker = on;
    }
    // In a room the SDK tells every member (this one too) when its microphone starts or stops.
    void EnableMic(bool on) override {
        Record("EnableMic", {on});
        // Repeating the same value reports nothing: EnableMic(true) twice in a room gives one
        // HasAudio event. Switching outside a room, or while still entering, changes the flag
        // silently.
        const bool changed = on != m_mic;
        m_mic = on;
        if (changed && m_room && m_room->in)
            Emit("endpoints", {{"event", static_cast<int>(on ? ts::VoiceEndpointEvent::HasAudio
                                                             : ts::VoiceEndpointEvent::NoAudio)},
                               {"count", 1},
                               {"ids", json::array({m_openId})}});
    }
    void SetSpeakerVolume(int v) override { Record("SetSpeakerVolume", {v}); }
    void SetMicVolume(int v) override { Record("SetMicVolume", {v}); }

    // ---- voice messages ----

    int StartRecording(const std::string& path) override {
        return StartRec("StartRecording", {path}, path, false);
    }
    int StartRecordingWithStreamingRecognition(const std::string& path,
                                               const std::string& lang) override {
        return StartRec("StartRecordingWithStreamingRecognition", {path, lang}, path, true);
    }
    void StopRecording() override {
        Record("StopRecording");
        if (m_rec) FinishRecording(false);
    }
    void CancelRecording() override {
        Record("CancelRecording");
        if (m_rec) FinishRecording(true);
    }

    int UploadRecordedFile(const std::string& path) override {
        Record("UploadRecordedFile", {path});
        const Planned p = m_emu->Next(m_name, "UploadRecordedFile");
        if (auto r = IntOf(p.data, "refuse")) return *r;
        if (!m_init) return vc::NotStarted;
        if (p.kind == Planned::Kind::NoAnswer) return vc::Ok;
        int code = m_pttAuth ? CodeOf(p, vc::UploadNetwork) : vc::PttAuthFailed;
        std::string fileId;
        if (code == vc::Ok) {
            // The file is read and stored during the call; only the answer waits for the latency.
            // Changing the source file afterwards does not affect the upload.
            if (auto bytes = ReadBytes(path)) {
                fileId = Store(*bytes);
                if (fileId.empty()) code = vc::UploadNetwork;
            } else {
                code = vc::UploadFileAccess;
            }
        }
        Emit("upload", {{"code", code}, {"path", path}, {"fileid", fileId}});
        return vc::Ok;
    }
    int DownloadRecordedFile(const std::string& id, const std::string& path) override {
        Record("DownloadRecordedFile", {id, path});
        const Planned p = m_emu->Next(m_name, "DownloadRecordedFile");
        if (auto r = IntOf(p.data, "refuse")) return *r;
        if (!m_init) return vc::NotStarted;
        if (p.kind == Planned::Kind::NoAnswer) return vc::Ok;
        const int planned = m_pttAuth ? CodeOf(p, vc::DownloadNotFound) : vc::PttAuthFailed;
        // The file arrives with the completion.
        Later([planned, id, path](Voice& v) {
            int code = planned;
            if (code == vc::Ok) {
                // The id is checked before it becomes part of a path. The lookup happens at
                // delivery, so the stored file must still exist then.
                auto bytes = IsFileId(id) ? ReadBytes(v.StoredPath(id)) : std::nullopt;
                if (!bytes)
                    code = vc::DownloadNotFound;
                else if (path.empty() || !WriteBytes(path, *bytes))
                    code = vc::DownloadFileAccess;
            }
            v.Deliver("download", {{"code", code}, {"path", path}, {"fileid", id}});
        });
        return vc::Ok;
    }
    void StopPlayFile() override {
        Record("StopPlayFile");
        if (!m_play) return;
        const std::string path = m_play->path;
        // Playback ends now and its event follows after the latency, so a new file can start
        // before the old one's "play" event arrives.
        m_play.reset();
        Emit("play", {{"code", vc::Ok}, {"path", path}});
    }
    int PlayRecordedFile(const std::string& path) override {
        Record("PlayRecordedFile", {path});
        const Planned p = m_emu->Next(m_name, "PlayRecordedFile");
        if (auto r = IntOf(p.data, "refuse")) return *r;
        if (!m_init) return vc::NotStarted;
        if (m_play) return vc::PlayRunning;
        if (p.kind == Planned::Kind::NoAnswer) {
            // No clock value reaches infinity, so Poll does not end this playback; StopPlayFile or
            // Uninit does.
            m_play = Play{path, std::numeric_limits<double>::infinity()};
            return vc::Ok;
        }
        int code = CodeOf(p, vc::PlayFileAccess);
        const auto bytes = ReadBytes(path);
        // A missing file, a malformed one and one without sound all come out as 0 ms and are
        // answered as PlayFileAccess.
        const int ms = bytes ? VoiceWavDurationMs(*bytes) : 0;
        if (code == vc::Ok && ms <= 0) code = vc::PlayFileAccess;
        if (code != vc::Ok) {
            Emit("play", {{"code", code}, {"path", path}});
            return vc::Ok;
        }
        // Played in real (game) time: the completion comes when the file's duration has passed.
        m_play = Play{path, NowMs() + ms};
        return vc::Ok;
    }
    int SpeechToText(const std::string& id, const std::string& lang) override {
        Record("SpeechToText", {id, lang});
        const Planned p = m_emu->Next(m_name, "SpeechToText");
        if (auto r = IntOf(p.data, "refuse")) return *r;
        if (!m_init) return vc::NotStarted;
        if (p.kind == Planned::Kind::NoAnswer) return vc::Ok;
        int code = m_pttAuth ? CodeOf(p, vc::SpeechToTextFailed) : vc::PttAuthFailed;
        std::error_code ec;
        // Looks only at whether the stored file exists, not at its sound; the text comes from the
        // plan or the settings.
        if (code == vc::Ok && !(IsFileId(id) && fs::is_regular_file(StoredPath(id), ec)))
            code = vc::SpeechToTextFailed;
        Emit("convert",
             {{"code", code}, {"fileid", id}, {"text", code == vc::Ok ? TextOf(p) : ""}});
        return vc::Ok;
    }
    int GetFileDuration(const std::string& path) override {
        Record("GetFileDuration", {path});
        // Works without Init, and answers 0 for an unreadable or malformed file.
        const auto bytes = ReadBytes(path);
        return bytes ? VoiceWavDurationMs(*bytes) : 0;
    }

private:
    // An engaged m_room covers both entering and being inside; `in` tells them apart.
    struct Room {
        std::string id;
        int type = 0;
        bool in = false;  // false while entering
    };
    struct Rec {
        std::string path;
        double startMs = 0;
        bool streaming = false;
        // Taken when recording starts and kept, because its code and text are needed when the
        // recording ends.
        Planned plan;
    };
    struct Play {
        std::string path;
        double endMs = 0;
    };

    void Record(const std::string& call, json args = json::array()) {
        m_emu->Record(m_name, call, std::move(args));
    }
    // Calls the handler immediately, so it belongs inside a poll step; methods called from outside
    // use Emit.
    void Deliver(const std::string& event, const json& values) {
        if (m_handler) m_handler(event, values);
    }
    // Runs `fn` in the poll after the service's latency, unless the SDK was shut down since.
    void Later(std::function<void(Voice&)> fn) {
        std::weak_ptr<Voice> weak = weak_from_this();
        // The generation is copied at scheduling time and compared on delivery: work queued in
        // generation 0 is dropped once Uninit has made it 1, even if Init has succeeded again. The
        // weak reference keeps queued work from extending the object's life.
        m_emu->Schedule(m_name, Delivery::Poll, [weak, gen = m_generation, fn = std::move(fn)] {
            auto self = weak.lock();
            if (self && self->m_generation == gen) fn(*self);
        });
    }
    void Emit(const std::string& event, json values) {
        Later([event, values = std::move(values)](Voice& v) { v.Deliver(event, values); });
    }

    void Injected(const std::string& event, const json& data) {
        // Missing or mistyped fields are filled in so the handler gets a complete event. Data that
        // is not an object becomes an empty one.
        json values = data.is_object() ? data : json::object();
        if (event == "disconnect") {
            m_room.reset();
            if (!IntOf(values, "code")) values["code"] = kGeneralFailure;
        } else if (event == "endpoints") {
            auto ids = values.find("ids");
            // `ids` has to be settled before `count`, which is taken from it: {"ids": ["a", "b"]}
            // gains an Enter event and count 2.
            if (ids == values.end() || !ids->is_array()) values["ids"] = json::array();
            if (!IntOf(values, "event"))
                values["event"] = static_cast<int>(ts::VoiceEndpointEvent::Enter);
            if (!IntOf(values, "count")) values["count"] = values["ids"].size();
        }
        Deliver(event, values);
    }

    int StartRec(const std::string& call, json args, const std::string& path, bool streaming) {
        Record(call, std::move(args));
        // Planned under the name of the public call, so plain and streaming recordings can be
        // given different outcomes.
        Planned p = m_emu->Next(m_name, call);
        if (auto r = IntOf(p.data, "refuse")) return *r;
        if (!m_init) return vc::NotStarted;
        if (m_rec) return vc::RecordingRunning;
        if (path.empty()) return vc::InvalidArgument;
        m_rec = Rec{path, NowMs(), streaming, std::move(p)};
        return vc::Ok;
    }

    // The running recording ends: its file is written (when there is one) and its completion
    // follows after the latency.
    void FinishRecording(bool cancelled) {
        // Moved out and cleared first, so a new recording can start while this one's answer is
        // pending. Callers must have checked that m_rec is engaged.
        Rec r = std::move(*m_rec);
        m_rec.reset();
        // Neither a file nor an event results from a NoAnswer plan.
        if (r.plan.kind == Planned::Kind::NoAnswer) return;
        // Poll notices the limit a little late, so the length is capped: with a limit of 60000, a
        // poll at 60016 still yields 60000 ms.
        const double elapsed = std::min<double>(NowMs() - r.startMs, m_maxMs);
        const int ms = static_cast<int>(std::lround(std::max(0.0, elapsed)));
        const int minMs = IntOf(m_emu->Settings(m_name), "min_record_ms").value_or(kDefaultMinMs);
        int code = cancelled ? vc::RecordingCancelled : CodeOf(r.plan, vc::MicNotAuthorized);
        // Replaces a success and nothing else: with the default minimum, 400 ms gives
        // RecordTooShort, but a cancelled or failed recording keeps its own code.
        if (code == vc::Ok && ms < minMs) code = vc::RecordTooShort;
        // A streaming recording keeps its local file even when the upload or the recognition is
        // planned to fail; other failures write nothing.
        const bool kept = code == vc::Ok || (r.streaming && (code == vc::StreamUploadFailed ||
                                                             code == vc::StreamRecognitionFailed));
        bool written = kept && WriteBytes(r.path, VoiceWav(ms));
        // A failed write takes precedence over the planned streaming code too.
        if (kept && !written) code = vc::RecordFileAccess;
        if (!r.streaming) {
            Emit("record", {{"code", code}, {"path", r.path}});
            return;
        }
        std::string fileId, text;
        // After a planned recognition failure the file is still stored and its id reported, with
        // an empty text. After a planned upload failure the id stays empty.
        if (written && code != vc::StreamUploadFailed) {
            fileId = Store(VoiceWav(ms));
            if (fileId.empty()) code = vc::StreamUploadFailed;
        }
        if (code == vc::Ok) text = TextOf(r.plan);
        Emit("stream_rec", {{"code", code}, {"fileid", fileId}, {"path", r.path}, {"text", text}});
    }

    // Does no checking of its own: ids from a caller must pass IsFileId first.
    std::string StoredPath(const std::string& id) const {
        return m_emu->stateDir() + "/voice/" + id + ".wav";
    }
    // Keeps an uploaded file; its new id, or "" when it cannot be kept.
    std::string Store(const std::vector<std::uint8_t>& bytes) {
        std::error_code ec;
        // The error is not examined here; if the folder cannot be made, the write below fails and
        // the result is "".
        fs::create_directories(m_emu->stateDir() + "/voice", ec);
        const std::string id = "voice-" + RandomHex(8);
        return WriteBytes(StoredPath(id), bytes) ? id : "";
    }
    // The recognised text: the plan's "text", the settings' "speech_text", or a fixed one.
    std::string TextOf(const Planned& p) const {
        // A planned empty string counts as a text and stops the search; a value that is not a
        // string falls through to the settings.
        if (p.data.is_object())
            if (auto t = p.data.find("text"); t != p.data.end() && t->is_string()) return *t;
        const json s = m_emu->Settings(m_name);
        if (auto t = s.find("speech_text"); t != s.end() && t->is_string()) return *t;
        return kDefaultText;
    }

    const std::shared_ptr<Emulation> m_emu;
    const std::string m_name = "voice";
    Event m_handler;
    bool m_init = false, m_pttAuth = false, m_speaker = false, m_mic = false;
    std::string m_appId, m_openId;
    int m_maxMs = kDefaultMaxMs;
    // Raised by Uninit; Later compares it to recognise answers from before the shutdown.
    int m_generation = 0;
    std::optional<Room> m_room;
    std::optional<Rec> m_rec;
    std::optional<Play> m_play;
};

}  // namespace

std::vector<std::uint8_t> VoiceWav(int ms) {
    // A negative length is treated as 0 and gives a bare 44-byte header. At a rate of 16000, 1000
    // ms would make 16000 frames and 32000 data bytes.
    const std::uint32_t frames =
        static_cast<std::uint32_t>(std::max(0, ms)) * (kVoiceSampleRate / 1000);
    const std::uint32_t dataBytes = frames * 2;
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data.
    PutLe(out, 36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, 1, 2);  // mono
    PutLe(out, kVoiceSampleRate, 4);
    // Bytes per second, at 2 bytes per mono frame. VoiceWavDurationMs divides by this field, so it
    // must agree with the samples written.
    PutLe(out, kVoiceSampleRate * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    tag("data");
    PutLe(out, dataBytes, 4);
    // Phase advance per sample for a 440 Hz tone; the amplitude of 3000 below stays well within 16
    // bits.
    const double step = 2.0 * M_PI * 440.0 / kVoiceSampleRate;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int16_t>(std::lround(3000.0 * std::sin(step * i)));
        // Going through uint16_t keeps the two's complement bits of negative samples for PutLe.
        PutLe(out, static_cast<std::uint16_t>(s), 2);
    }
    return out;
}

// Walks the chunks instead of assuming a fixed header, so files with extra chunks are measured
// too. Malformed input gives 0.
int VoiceWavDurationMs(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return 0;
    std::uint32_t byteRate = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::size_t size = GetLe(chunk + 4, 4);
        const std::size_t body = at + 8;
        // Cannot wrap below zero, because the loop condition guarantees that the 8-byte chunk
        // header fits.
        const std::size_t available = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || available < 16 || GetLe(chunk + 8, 2) != 1) return 0;  // PCM only
            // The byte rate sits 8 bytes into the chunk's body, which is 16 bytes from the chunk's
            // start.
            byteRate = GetLe(chunk + 16, 4);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Also catches a data chunk that comes before any format chunk.
            if (byteRate == 0) return 0;
            // A file cut short counts the bytes it really has. The 64-bit type keeps the
            // multiplication by 1000 from overflowing 32 bits: 32000 bytes at 32000 per second
            // give 1000 ms.
            const std::uint64_t data = std::min(size, available);
            return static_cast<int>(data * 1000 / byteRate);
        }
        if (size > available) return 0;
        // Chunks are padded to even lengths: a body of 5 bytes starting at 20 puts the next chunk
        // at 26.
        at = body + size + (size & 1);
    }
    return 0;
}

std::shared_ptr<ts::IVoiceSdk> MakeEmulatedVoice(std::shared_ptr<Emulation> emu) {
    auto voice = std::make_shared<Voice>(std::move(emu));
    // Follows make_shared because the listener needs a working weak_from_this.
    voice->ListenForEvents();
    return voice;
}

}  // namespace tessera_host::services

#pragma once
// The voice SDK (Tencent GME). Nothing comes back except inside Poll(): every completion and
// event is delivered by the SDK on the calling (main) thread while it is polled.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Tessera/services/Outcome.h"

namespace Tessera::services {

// The SDK's result codes that callers tell apart (everything else is a failure code of the SDK).
namespace voice_code {
constexpr int Ok = 0;
constexpr int RepeatedOperation = 1001;  // entering while in (or entering) a room
constexpr int InvalidArgument = 1004;    // e.g. a room type that does not exist
constexpr int TimedOut = 1005;
constexpr int NotStarted = 1101;          // the SDK is not initialised
constexpr int NotInRoom = 1201;           // leaving without a room
constexpr int AuthFailed = 7006;          // the room's authentication buffer does not fit
constexpr int RecordingRunning = 4099;    // a recording is already running
constexpr int RecordingCancelled = 4100;  // the recording was cancelled: no file
constexpr int RecordFileAccess = 4101;    // the recording's file cannot be written
constexpr int MicNotAuthorized = 4102;    // the player did not allow the microphone
constexpr int RecordTooShort = 4103;
constexpr int UploadFileAccess = 8193;     // the file to upload cannot be read
constexpr int PttAuthFailed = 8194;        // no (fitting) authentication buffer applied
constexpr int UploadNetwork = 8195;        // the upload failed
constexpr int DownloadFileAccess = 12289;  // the destination cannot be written
constexpr int DownloadNotFound = 12290;    // no voice message has that file id
constexpr int PlayRunning = 20482;         // a playback is running
constexpr int PlayFileAccess = 20484;      // the file is missing or no voice file
constexpr int SpeechToTextFailed = 32769;
constexpr int StreamUploadFailed = 32775;  // the recording exists, upload and recognition failed
constexpr int StreamRecognitionFailed = 32777;  // recorded and uploaded, recognition failed
}  // namespace voice_code

// Room audio qualities as the SDK numbers them.
enum class VoiceRoomType { Fluency = 1, Standard = 2, HighQuality = 3 };

// Member update kinds of the "endpoints" event.
enum class VoiceEndpointEvent { Enter = 1, Exit = 2, HasAudio = 5, NoAudio = 6 };

class IVoiceSdk {
public:
    virtual ~IVoiceSdk() = default;
    virtual void Poll() = 0;
    // The application lost / regained the focus.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void SetTestEnv(bool test) = 0;
    virtual void SetAppVersion(const std::string& version) = 0;
    // 0 OK, else the SDK's error code.
    virtual int Init(const std::string& appId, const std::string& openId) = 0;
    virtual void Uninit() = 0;
    virtual std::vector<std::uint8_t> GenAuthBuffer(int appId, const std::string& roomId,
                                                    const std::string& openId,
                                                    const std::string& key) = 0;
    virtual void ApplyPttAuthbuffer(const std::vector<std::uint8_t>& buffer) = 0;
    virtual void CheckMic() = 0;
    virtual void SetMaxMessageLength(int ms) = 0;
    // Events while polled, each with its values (an object):
    //   "enter_room" {code, text}, "exit_room" {}, "disconnect" {code, text},
    //   "endpoints" {event (VoiceEndpointEvent), count, ids}, "event" {type, subtype, data},
    //   "stream_rec" {code, fileid, path, text},
    //   "record" {code, path}, "upload" {code, path, fileid}, "download" {code, path, fileid},
    //   "play" {code, path}, "convert" {code, fileid, text}.
    // The completion events are global: they name no request, only its values. One handler.
    using Event = std::function<void(const std::string& name, const nlohmann::json& values)>;
    virtual void SetEventHandler(Event handler) = 0;
    // The requests below return 0 when they started (their completion follows while polled),
    // else the SDK's refusal code and nothing follows.
    virtual int EnterRoom(const std::string& roomId, int roomType,
                          const std::vector<std::uint8_t>& auth) = 0;
    virtual int ExitRoom() = 0;
    virtual void EnableSpeaker(bool on) = 0;
    virtual void EnableMic(bool on) = 0;
    virtual void SetSpeakerVolume(int v) = 0;
    virtual void SetMicVolume(int v) = 0;
    virtual int StartRecording(const std::string& path) = 0;
    // End the running recording (and the streaming one): its completion follows.
    virtual void StopRecording() = 0;
    virtual void CancelRecording() = 0;
    virtual int UploadRecordedFile(const std::string& path) = 0;
    virtual int DownloadRecordedFile(const std::string& fileId, const std::string& path) = 0;
    // Ends a running playback (its completion follows).
    virtual void StopPlayFile() = 0;
    virtual int PlayRecordedFile(const std::string& path) = 0;
    virtual int SpeechToText(const std::string& fileId, const std::string& language) = 0;
    // Milliseconds; 0 when the file is no voice file.
    virtual int GetFileDuration(const std::string& path) = 0;
    virtual int StartRecordingWithStreamingRecognition(const std::string& path,
                                                       const std::string& language) = 0;
};

}  // namespace Tessera::services

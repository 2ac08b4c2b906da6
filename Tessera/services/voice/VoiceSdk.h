#pragma once
// The voice SDK (Tencent GME). Nothing comes back except inside Poll(): every completion and
// event is delivered by the SDK on the calling (main) thread while it is polled.
#include <string>
#include <vector>

#include "Tessera/services/Outcome.h"

namespace Tessera::services {

class IVoiceSdk {
public:
    virtual ~IVoiceSdk() = default;
    virtual void Poll() = 0;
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
    // Events while polled: "enter_room" (code, text), "exit_room", "disconnect" (code, text),
    // "endpoints" (ids), "event" (type, subtype, data), "stream_rec" (code, fileid, path, text),
    // "record", "upload", "download", "play", "convert" (code + values). One handler.
    using Event = std::function<void(const std::string& name, const nlohmann::json& values)>;
    virtual void SetEventHandler(Event handler) = 0;
    virtual void EnterRoom(const std::string& roomId, int roomType,
                           const std::vector<std::uint8_t>& auth) = 0;
    virtual void ExitRoom() = 0;
    virtual void EnableSpeaker(bool on) = 0;
    virtual void EnableMic(bool on) = 0;
    virtual void SetSpeakerVolume(int v) = 0;
    virtual void SetMicVolume(int v) = 0;
    // 0 when the request started, else the SDK's refusal code.
    virtual int StartRecording(const std::string& path) = 0;
    virtual void StopRecording() = 0;
    virtual void CancelRecording() = 0;
    virtual int UploadRecordedFile(const std::string& path) = 0;
    virtual int DownloadRecordedFile(const std::string& fileId, const std::string& path) = 0;
    virtual void StopPlayFile() = 0;
    virtual int PlayRecordedFile(const std::string& path) = 0;
    virtual int SpeechToText(const std::string& fileId, const std::string& language) = 0;
    virtual int GetFileDuration(const std::string& path) = 0;
    virtual int StartRecordingWithStreamingRecognition(const std::string& path,
                                                       const std::string& language) = 0;
};

}  // namespace Tessera::services

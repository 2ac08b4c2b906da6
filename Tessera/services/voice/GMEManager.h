#pragma once
// The scripts' voice chat (Tencent GME): voice rooms (enter, leave, loudspeaker and microphone,
// volume, who is talking) and push-to-talk voice messages (record to a file, upload, download,
// play, speech to text, streaming recording with recognition). A component on the root object,
// added last by GameEntry. The SDK answers only while polled, which the EnginePollHelper made by
// InitGME does every frame; everything reaches the scripts through the stored handles below.
//
// Threads: main thread only.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Tessera/foundation/InstanceSlot.h"
#include "Tessera/services/voice/GMEDelegates.h"
#include "Tessera/services/voice/GMEEvents.h"
#include "engine/core/Component.h"

namespace Tessera {

class EnginePollHelper;

class GMEManager : public engine::Behaviour {
public:
    using EnterFunc = std::function<void(int err, const std::string& errInfo)>;
    using ExitFunc = std::function<void()>;
    using DisconnectFunc = std::function<void(int err, const std::string& errInfo)>;
    using PlayerIDFunc = std::function<void(const std::string& memberId)>;
    using AudioNumFunc =
        std::function<void(int eventType, int subEventType, const std::string& data)>;
    using PttFunc = std::function<void(int stage, int code, const std::string& text)>;
    using PttStreamFunc =
        std::function<void(int code, const std::string& fileId, const std::string& text)>;

    // Voice-message stages (the first value given to PttLuaFunc).
    enum Stage { Recorded = 1, Uploaded = 2, Downloaded = 3, Played = 4, Converted = 5 };
    // The manager's own code: the SDK refused to start a recording, or a streaming recording
    // is already running.
    static constexpr int RecordRefused = -1;
    // The room audio types by index: 0 fluency, 1 standard, 2 high quality (SDK values 1-3);
    // 0 for an index outside the table.
    static int RoomType(int audioTypeindex);
    // The speaker and microphone volume of a 0-1 value (clamped): value x 200, truncated.
    static int Volume(float value);

    // The stored script handles; none: the event is dropped.
    EnterFunc EnterluaFunc;
    ExitFunc ExitluaFunc;
    DisconnectFunc DissconnectluaFunc;
    PlayerIDFunc PlayerIDluaFunc;
    AudioNumFunc AudioNumluaFunc;
    PttFunc PttLuaFunc;
    PttStreamFunc PttStreamFnc;

    const char* TypeName() const override { return "GMEManager"; }
    static GMEManager* Instance() { return InstanceSlot<GMEManager>::Get(); }

    // `roomid` is not used: rooms are entered by GMEEnterRoom.
    void InitGME(int appid, const std::string& roomid, const std::string& uid,
                 const std::string& key, const std::string& version, int maxtime);
    void GMEEnterRoom(int appid, const std::string& roomid, const std::string& uid,
                      const std::string& key, int audioTypeindex);
    void GMEExitRoom();
    // An absent handle leaves the stored one.
    void CallEnterRoom(EnterFunc f);
    void CallExitRoom(ExitFunc f) { ExitluaFunc = std::move(f); }
    void CallDisconnect(DisconnectFunc f) { DissconnectluaFunc = std::move(f); }
    void CallPlayerSpeak(PlayerIDFunc f) { PlayerIDluaFunc = std::move(f); }
    void CallAudioNumChange(AudioNumFunc f) { AudioNumluaFunc = std::move(f); }
    void CallPttLuaFunc(PttFunc f) { PttLuaFunc = std::move(f); }
    void PTTRecordingStreamCallBack(PttStreamFunc f) { PttStreamFnc = std::move(f); }

    void OnEnterRoomComplete(int err, const std::string& errInfo);
    void OnSetPhoneTog(bool isopen);
    void OnSetAudioTog(bool isopen);
    void OnSetAudioPhoneValue(float value);
    // Removes the six event registrations of InitGME.
    void UnRegistEvent();
    void UnInit();

    void StartRecording(const std::string& recordpath);
    void StopRecording();
    void CanelRecording();
    void UpLodAudioStream(const std::string& filePath);
    // `downLoadPath` is the file id to fetch, `filePath` the local destination.
    void DownLoadAudioStream(const std::string& downLoadPath, const std::string& filePath);
    void PlayAudioStream(const std::string& audioPath);
    // `audipPath` is the uploaded file's id.
    void AudioToText(const std::string& audipPath, const std::string& langueType);
    // Milliseconds, as the SDK reports them.
    int GetVideoTime(const std::string& path);
    void onPressStreamingBtn(const std::string& path, const std::string& langue);
    void OnStreamingRecComplete(int code, const std::string& fileid, const std::string& filePath,
                                const std::string& result);
    void ActionResurt(int progress, int cod, const std::string& path);

    // --- the SDK's event handlers ---
    void OnEvent(int eventType, int subEventType, const std::string& data);
    // Calls PlayerIDluaFunc once per id, in order.
    void OnEndpointsUpdateInfo(int eventID, int count, const std::vector<std::string>& openIdList);
    void OnExitRoomComplete();
    void OnRoomDisconnect(int err, const std::string& errInfo);

    // --- the voice-message completions ---
    void OnRecordFileComplete(int code, const std::string& filePath);
    void OnUploadFileComplete(int code, const std::string& filePath, const std::string& fileId);
    void OnDownloadFileComplete(int code, const std::string& filePath, const std::string& fileId);
    void OnPlayFileComplete(int code, const std::string& filePath);
    void OnSpeechToTextComplete(int code, const std::string& fileId, const std::string& text);

    void Awake() override;
    void OnDestroy() override;

private:
    services::IVoiceSdk* Sdk() const;
    // A handler that reaches this manager only while it lives.
    template <class... A>
    std::function<void(A...)> Bound(void (GMEManager::*fn)(A...));
    void Register(const char* event, GMEEvents::Handler handler);

    std::vector<std::pair<std::string, GMEEvents::Token>> m_registered;
    engine::Ref<EnginePollHelper> m_pollHelper;
};

void RegisterVoice();

}  // namespace Tessera

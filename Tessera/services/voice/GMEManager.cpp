/*
 * Runs voice rooms and push-to-talk messages for the scripts: their calls become SDK requests, and
 * SDK events become calls of the stored handles. InitGME has to succeed before events arrive,
 * because it sets up the polling, initialises the SDK, attaches the event list and registers the
 * room and streaming events. Recording, upload, download, playback and conversion instead use one
 * short-lived adapter per request, whose completion passes through its own handler into
 * ActionResurt and on to PttLuaFunc. `m_registered` keeps the tokens with which UnRegistEvent
 * undoes the registrations.
 */
#include "Tessera/services/voice/GMEManager.h"

#include <cmath>
#include <exception>
#include <memory>

#include "Tessera/foundation/FrameworkServices.h"
#include "Tessera/foundation/TimerManager.h"
#include "Tessera/services/Services.h"
#include "engine/core/Debug.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

using engine::Debug;
using nlohmann::json;
namespace vc = services::voice_code;

namespace {

void LogError(const std::string& text) {
    Debug::LogError(text);
}

// What the poll helper drives: the player's voice SDK, while it exists.
class SdkPoll final : public IVoiceEnginePoll {
public:
    explicit SdkPoll(std::weak_ptr<services::IVoiceSdk> sdk) : m_sdk(std::move(sdk)) {}
    void Poll() override {
        if (auto s = m_sdk.lock()) s->Poll();
    }
    void Pause() override {
        if (auto s = m_sdk.lock()) s->Pause();
    }
    void Resume() override {
        if (auto s = m_sdk.lock()) s->Resume();
    }
    // Weak, so that the poll helper's side does not keep the SDK alive; once it is gone, the three
    // calls above do nothing.
    const std::weak_ptr<services::IVoiceSdk> m_sdk;
};

// Calls a stored script handle; what it throws is logged and goes no further.
template <class F, class... A>
void Call(const F& f, A&&... args) {
    // Handles are optional, and calling an empty std::function would throw.
    if (!f) return;
    try {
        f(std::forward<A>(args)...);
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

}  // namespace

int GMEManager::RoomType(int audioTypeindex) {
    static constexpr services::VoiceRoomType kTypes[] = {services::VoiceRoomType::Fluency,
                                                         services::VoiceRoomType::Standard,
                                                         services::VoiceRoomType::HighQuality};
    // 0 is no VoiceRoomType value, so GMEEnterRoom can use it as the mark of a bad index. Index 2
    // gives 3, index 3 gives 0.
    if (audioTypeindex < 0 || audioTypeindex >= 3) return 0;
    return static_cast<int>(kTypes[audioTypeindex]);
}

int GMEManager::Volume(float value) {
    if (!(value > 0.0f)) return 0;  // also NaN
    if (value > 1.0f) value = 1.0f;
    // 0.5 gives 100, 0.999 gives 199, and 1.7 was clamped to 1 above and gives 200.
    return static_cast<int>(value * 200.0f);
}

// ---- life --------------------------------------------------------------------------------------

void GMEManager::Awake() {
    // A second instance is only reported; it still goes on to set itself in the slot.
    if (InstanceSlot<GMEManager>::Get()) Debug::LogError("GMEManager is a Singleton Class!");
    InstanceSlot<GMEManager>::Set(this);
}

void GMEManager::OnDestroy() {
    // The registrations go first, while `m_registered` still holds their tokens.
    UnRegistEvent();
    InstanceSlot<GMEManager>::Release(this);
}

services::IVoiceSdk* GMEManager::Sdk() const {
    // Looked up on each call and not cached, so callers have to check for null each time.
    return services::Services::Of().voice.get();
}

// Wraps a member function for an adapter. The reference is resolved when the completion comes, not
// when the request starts, so a completion that arrives after this component was destroyed is
// dropped.
template <class... A>
std::function<void(A...)> GMEManager::Bound(void (GMEManager::*fn)(A...)) {
    engine::Ref<GMEManager> self(this);
    return [self, fn](A... args) {
        if (GMEManager* m = self.get()) (m->*fn)(args...);
    };
}

void GMEManager::Register(const char* event, GMEEvents::Handler handler) {
    engine::Ref<GMEManager> self(this);
    // The event name is stored beside the token because Unsubscribe needs both.
    m_registered.emplace_back(
        event, GMEEvents::Current().Subscribe(
                   event, [self, h = std::move(handler)](const json& v, bool& taken) {
                       // This check has to come before the call: the handlers given by InitGME
                       // capture a plain `this`.
                       if (self.get()) h(v, taken);
                   }));
}

// ---- start -------------------------------------------------------------------------------------

void GMEManager::InitGME(int appid, const std::string& /*roomid*/, const std::string& uid,
                         const std::string& key, const std::string& version, int maxtime) {
    LogError(
        "GME start: create the event receiver pool, initialise the SDK, authenticate, "
        "register the event callbacks");
    // One helper polls the SDK, however often the scripts start it.
    if (!m_pollHelper) m_pollHelper = EnginePollHelper::CreateEnginePollHelper();
    const std::shared_ptr<services::IVoiceSdk>& shared = services::Services::Of().voice;
    // Installed before the SDK is checked for null; a SdkPoll around an empty pointer just does
    // nothing.
    if (FrameworkServices* framework = FrameworkServices::Current())
        framework->voiceEngine = std::make_shared<SdkPoll>(shared);
    services::IVoiceSdk* sdk = shared.get();
    if (sdk) {
        sdk->SetTestEnv(false);
        sdk->SetAppVersion(version);
    }
    const int ret = sdk ? sdk->Init(std::to_string(appid), uid) : vc::NotStarted;
    // A missing SDK counts as NotStarted (1101), so this one branch covers both failures and `sdk`
    // is not null below it. After a failure nothing is registered anew.
    if (ret != vc::Ok) {
        Debug::LogFormat(engine::LogType::Error, "初始化失败{0}", {std::to_string(ret)});
        return;
    }
    Debug::LogFormat(engine::LogType::Error, "初始化成功{0}", {std::to_string(ret)});
    // The empty room id marks this buffer as the one for voice messages. GMEEnterRoom generates a
    // separate buffer with the real room id.
    sdk->ApplyPttAuthbuffer(sdk->GenAuthBuffer(appid, "", uid, key));
    sdk->CheckMic();
    sdk->SetMaxMessageLength(maxtime);

    GMEEvents& events = GMEEvents::Current();
    // Attaching the same SDK again returns early, so a repeated start keeps the existing callback.
    events.Attach(*sdk);
    // A second start replaces the registrations instead of doubling every event.
    UnRegistEvent();
    // The fallback of -1 makes an event without a usable code count as a failure; 0 would read as
    // success.
    Register("enter_room", [this](const json& v, bool&) {
        OnEnterRoomComplete(VoiceInt(v, "code", -1), VoiceText(v, "text"));
    });
    Register("exit_room", [this](const json&, bool&) { OnExitRoomComplete(); });
    Register("disconnect", [this](const json& v, bool&) {
        OnRoomDisconnect(VoiceInt(v, "code", -1), VoiceText(v, "text"));
    });
    Register("endpoints", [this](const json& v, bool&) {
        std::vector<std::string> ids;
        // For values that are no object, `list` becomes v.end(), so the next check fails and `ids`
        // stays empty.
        auto list = v.is_object() ? v.find("ids") : v.end();
        if (list != v.end() && list->is_array())
            for (const json& id : *list)
                ids.push_back(id.is_string() ? id.get<std::string>() : id.dump());
        // Without a usable "count", the number of ids read stands in: three ids give 3.
        OnEndpointsUpdateInfo(VoiceInt(v, "event"),
                              VoiceInt(v, "count", static_cast<int>(ids.size())), ids);
    });
    Register("event", [this](const json& v, bool&) {
        OnEvent(VoiceInt(v, "type"), VoiceInt(v, "subtype"), VoiceText(v, "data"));
    });
    Register("stream_rec", [this](const json& v, bool&) {
        OnStreamingRecComplete(VoiceInt(v, "code", -1), VoiceText(v, "fileid"),
                               VoiceText(v, "path"), VoiceText(v, "text"));
    });
}

void GMEManager::UnRegistEvent() {
    // Also while the player goes: an event list that is gone already has nothing to remove.
    if (GMEEvents* events = GMEEvents::Find())
        for (auto& [event, token] : m_registered) events->Unsubscribe(event, token);
    // Emptied so that a later call, such as the one from OnDestroy, does not remove the same
    // tokens twice.
    m_registered.clear();
}

void GMEManager::UnInit() {
    // Shuts down the SDK only; the event registrations stay until UnRegistEvent.
    if (services::IVoiceSdk* sdk = Sdk()) sdk->Uninit();
}

// ---- rooms -------------------------------------------------------------------------------------

void GMEManager::GMEEnterRoom(int appid, const std::string& roomid, const std::string& uid,
                              const std::string& key, int audioTypeindex) {
    // A refusal reaches EnterluaFunc while this call is still running. An accepted request is
    // answered later, by the "enter_room" event during a poll, so scripts have to set their handle
    // before calling.
    const int type = RoomType(audioTypeindex);
    if (type == 0) {
        // Nothing is entered; the script still hears how its request ended.
        const std::string text = "invalid room type index " + std::to_string(audioTypeindex);
        LogError(text);
        OnEnterRoomComplete(vc::InvalidArgument, text);
        return;
    }
    services::IVoiceSdk* sdk = Sdk();
    if (!sdk) {
        OnEnterRoomComplete(vc::NotStarted, "the voice SDK is not available");
        return;
    }
    const int ret = sdk->EnterRoom(roomid, type, sdk->GenAuthBuffer(appid, roomid, uid, key));
    // A refused request has no completion of its own.
    if (ret != vc::Ok) OnEnterRoomComplete(ret, "EnterRoom refused: " + std::to_string(ret));
}

void GMEManager::GMEExitRoom() {
    services::IVoiceSdk* sdk = Sdk();
    // A refused exit is only logged. ExitluaFunc runs from the "exit_room" event alone, so it
    // stays silent here.
    const int ret = sdk ? sdk->ExitRoom() : vc::NotStarted;
    if (ret != vc::Ok)
        Debug::LogFormat(engine::LogType::Error, "ExitRoom refused: {0}", {std::to_string(ret)});
}

void GMEManager::CallEnterRoom(EnterFunc f) {
    // The other setters store an empty handle and thereby clear theirs; this one cannot be cleared
    // that way.
    if (f) EnterluaFunc = std::move(f);
}

void GMEManager::OnEnterRoomComplete(int err, const std::string& errInfo) {
    // Reached from the "enter_room" event and from the refusals in GMEEnterRoom, so `err` may also
    // be a code set there, such as InvalidArgument (1004).
    Call(EnterluaFunc, err, errInfo);
}

void GMEManager::OnExitRoomComplete() {
    Call(ExitluaFunc);
}

void GMEManager::OnRoomDisconnect(int err, const std::string& errInfo) {
    Call(DissconnectluaFunc, err, errInfo);
}

void GMEManager::OnEvent(int eventType, int subEventType, const std::string& data) {
    Call(AudioNumluaFunc, eventType, subEventType, data);
}

// The update kind and the count are not passed on: the handle gets the ids alike for Enter, Exit,
// HasAudio and NoAudio.
void GMEManager::OnEndpointsUpdateInfo(int /*eventID*/, int /*count*/,
                                       const std::vector<std::string>& openIdList) {
    // Every id, the first one too.
    for (const std::string& id : openIdList) Call(PlayerIDluaFunc, id);
}

// "Phone" means the loudspeaker here, while "Audio" in the next method means the microphone.
void GMEManager::OnSetPhoneTog(bool isopen) {
    if (services::IVoiceSdk* sdk = Sdk()) sdk->EnableSpeaker(isopen);
}

void GMEManager::OnSetAudioTog(bool isopen) {
    if (services::IVoiceSdk* sdk = Sdk()) sdk->EnableMic(isopen);
}

void GMEManager::OnSetAudioPhoneValue(float value) {
    // One value drives both levels: 0.25 sets loudspeaker and microphone to 50.
    const int volume = Volume(value);
    if (services::IVoiceSdk* sdk = Sdk()) {
        sdk->SetSpeakerVolume(volume);
        sdk->SetMicVolume(volume);
    }
}

// ---- voice messages ----------------------------------------------------------------------------

void GMEManager::ActionResurt(int progress, int cod, const std::string& path) {
    // The meaning of `path` depends on the stage: a local path for Recorded, Downloaded and
    // Played, the file id for Uploaded, the recognised text for Converted.
    Call(PttLuaFunc, progress, cod, path);
}

void GMEManager::StartRecording(const std::string& recordpath) {
    // The adapter is a temporary that ends with this statement; its subscription carries the
    // request on. If the start is refused, the script hears stage 1 with a failure code before
    // this returns.
    AudioRecordDelegateImpl(Bound(&GMEManager::OnRecordFileComplete)).start(recordpath);
}

void GMEManager::OnRecordFileComplete(int code, const std::string& filePath) {
    if (code != 0)
        Debug::LogFormat(engine::LogType::Error, "录制失败错误码{0}", {std::to_string(code)});
    else
        LogError("录制成功保存至路径" + filePath);
    ActionResurt(Recorded, code, filePath);
}

void GMEManager::StopRecording() {
    LogError("停止录制");
    // Only asks the SDK to end the recording. The result comes with a later poll: as stage 1 for a
    // plain recording, through "stream_rec" for a streaming one.
    if (services::IVoiceSdk* sdk = Sdk()) sdk->StopRecording();
}

void GMEManager::CanelRecording() {
    LogError("取消录制");
    // A cancelled recording completes too, so scripts should expect a stage 1 call with a failure
    // code such as RecordingCancelled (4100).
    if (services::IVoiceSdk* sdk = Sdk()) sdk->CancelRecording();
}

void GMEManager::UpLodAudioStream(const std::string& filePath) {
    LogError("要被上传的文件" + filePath);
    FileUploadDelegateImpl(Bound(&GMEManager::OnUploadFileComplete)).start(filePath);
}

void GMEManager::OnUploadFileComplete(int code, const std::string& /*filePath*/,
                                      const std::string& fileId) {
    if (code != 0)
        LogError("上传失败错误码" + std::to_string(code));
    else
        LogError("上传成功上传至路径" + fileId);
    // The script gets the file id and not the local path, because DownLoadAudioStream and
    // AudioToText take that id.
    ActionResurt(Uploaded, code, fileId);
}

void GMEManager::DownLoadAudioStream(const std::string& downLoadPath, const std::string& filePath) {
    FileDownloadDelegateImpl(Bound(&GMEManager::OnDownloadFileComplete))
        .start(downLoadPath, filePath);
}

void GMEManager::OnDownloadFileComplete(int code, const std::string& filePath,
                                        const std::string& /*fileId*/) {
    if (code != 0)
        LogError("下载失败错误码" + std::to_string(code));
    else
        LogError("下载成功，下载至" + filePath);
    // The reverse of the upload: the script gets the local path, which PlayAudioStream can take.
    ActionResurt(Downloaded, code, filePath);
}

void GMEManager::PlayAudioStream(const std::string& audioPath) {
    // Stopped first because the SDK has a code for a playback that is still running (PlayRunning,
    // 20482). The stopped playback still completes, so the script may hear stage 4 for the old
    // file after asking for the new one.
    if (services::IVoiceSdk* sdk = Sdk()) sdk->StopPlayFile();
    AudioPlayDelegateImpl(Bound(&GMEManager::OnPlayFileComplete)).start(audioPath);
}

void GMEManager::OnPlayFileComplete(int code, const std::string& filePath) {
    if (code != 0)
        LogError("播放失败错误码" + std::to_string(code));
    else
        LogError("播放完毕" + filePath);
    ActionResurt(Played, code, filePath);
}

void GMEManager::AudioToText(const std::string& audipPath, const std::string& langueType) {
    // Works on a file id, so the recording has to be uploaded before it can be converted.
    ConvertTextDelegateImpl(Bound(&GMEManager::OnSpeechToTextComplete))
        .start(audipPath, langueType);
}

void GMEManager::OnSpeechToTextComplete(int code, const std::string& /*fileId*/,
                                        const std::string& text) {
    if (code != 0)
        LogError("转换失败" + std::to_string(code));
    else
        LogError("转换成功结果为" + text);
    // On a failure `text` is passed on as it came, so the script has to look at the code first.
    ActionResurt(Converted, code, text);
}

int GMEManager::GetVideoTime(const std::string& path) {
    services::IVoiceSdk* sdk = Sdk();
    // 0 stands for a missing SDK as well as for a file that is no voice file.
    return sdk ? sdk->GetFileDuration(path) : 0;
}

// ---- streaming recording -----------------------------------------------------------------------

void GMEManager::onPressStreamingBtn(const std::string& path, const std::string& langue) {
    services::IVoiceSdk* sdk = Sdk();
    const int ret =
        sdk ? sdk->StartRecordingWithStreamingRecognition(path, langue) : vc::NotStarted;
    // The SDK's own refusal code is not passed on: RecordingRunning (4099), for example, reaches
    // the script as RecordRefused (-1). An accepted start is answered by the "stream_rec" event
    // instead.
    if (ret != 0) OnStreamingRecComplete(RecordRefused, "", "", "");
}

void GMEManager::OnStreamingRecComplete(int code, const std::string& fileid,
                                        const std::string& filePath, const std::string& result) {
    // The switch chooses only the log text; the script is called below for every code. After
    // StreamUploadFailed the recording still exists locally, and after StreamRecognitionFailed the
    // upload does too.
    switch (code) {
        case 0:
            LogError("流式录制成功本地路径" + filePath);
            LogError("流式录制成功上传路径" + fileid);
            LogError("流式录制成功转文本" + result);
            break;
        case vc::RecordTooShort:
            LogError("录制时长太短");
            break;
        case vc::StreamUploadFailed:
            LogError("上传和翻译失败但是录音成功" + filePath);
            break;
        case vc::StreamRecognitionFailed:
            LogError("翻译失败但是录音和上传成功");
            break;
        case RecordRefused:
            LogError("录制失败:流式正在录制中");
            break;
        default:
            LogError("录制失败" + std::to_string(code));
    }
    // `filePath` is not handed over, so a script that needs the local file has to remember the
    // path it gave to onPressStreamingBtn.
    Call(PttStreamFnc, code, fileid, result);
}

void RegisterVoice() {
    // The name equals what TypeName returns; keep the two the same when renaming.
    engine::ComponentRegistry::Get().Register<GMEManager>("GMEManager");
}

}  // namespace Tessera

// GMEManager. The stored handles are script functions; what they raise is logged.
#include "scripting/bind/VoiceBind.h"
#include "Tessera/services/voice/GMEManager.h"
#include "scripting/bind/Groups.h"
#include "scripting/runtime/Lua.h"

namespace Tessera::bind {

// Binds the voice manager so that scripts can start it, enter and leave rooms, record and play
// audio, and hand in functions to be called back. Methods that take a script function go through a
// lambda that wraps it with Guarded before the manager stores it; the lambdas for InitGME and
// GMEEnterRoom take their strings by value, and the remaining entries bind the member directly.
void BindVoice(luart::State& state) {
    using M = GMEManager;
    using Fn = std::optional<luart::FunctionRef>;
    // Script arguments are positional. InitGME takes appid, roomid, uid, key, version and maxtime,
    // while GMEEnterRoom shares the first four and then takes audioTypeindex, so the two lists
    // can't be swapped.
    luart::Module(state, "Tessera")
        .Class<GMEManager>("GMEManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return GMEManager::Instance(); })
        .Method("InitGME",
                [](M& m, int appid, std::string roomid, std::string uid, std::string key,
                   std::string version,
                   int maxtime) { m.InitGME(appid, roomid, uid, key, version, maxtime); })
        .Method("GMEEnterRoom",
                [](M& m, int appid, std::string roomid, std::string uid, std::string key,
                   int audioTypeindex) { m.GMEEnterRoom(appid, roomid, uid, key, audioTypeindex); })
        .Function("GMEExitRoom", &GMEManager::GMEExitRoom)
        .Method("CallEnterRoom",
                [](M& m, Fn f) { m.CallEnterRoom(Guarded<int, std::string>(std::move(f))); })
        .Method("CallExitRoom", [](M& m, Fn f) { m.CallExitRoom(Guarded<>(std::move(f))); })
        .Method("CallDisconnect",
                [](M& m, Fn f) { m.CallDisconnect(Guarded<int, std::string>(std::move(f))); })
        .Method("CallPlayerSpeak",
                [](M& m, Fn f) { m.CallPlayerSpeak(Guarded<std::string>(std::move(f))); })
        .Method(
            "CallAudioNumChange",
            [](M& m, Fn f) { m.CallAudioNumChange(Guarded<int, int, std::string>(std::move(f))); })
        .Method("CallPttLuaFunc",
                [](M& m, Fn f) { m.CallPttLuaFunc(Guarded<int, int, std::string>(std::move(f))); })
        .Method(
            "PTTRecordingStreamCallBack",
            [](M& m, Fn f) {
                // The types given to Guarded are the arguments the script function receives, in
                // order: here an int and two strings, for CallExitRoom none, for CallPlayerSpeak
                // one string. They must stay compatible with the callback type the manager's
                // method accepts. The handle arrives by value as an optional, so it can be moved
                // on instead of copied.
                m.PTTRecordingStreamCallBack(Guarded<int, std::string, std::string>(std::move(f)));
            })
        .Function("OnEnterRoomComplete", &GMEManager::OnEnterRoomComplete)
        .Function("OnSetPhoneTog", &GMEManager::OnSetPhoneTog)
        .Function("OnSetAudioTog", &GMEManager::OnSetAudioTog)
        .Function("OnSetAudioPhoneValue", &GMEManager::OnSetAudioPhoneValue)
        .Function("UnRegistEvent", &GMEManager::UnRegistEvent)
        .Function("UnInit", &GMEManager::UnInit)
        .Function("StartRecording", &GMEManager::StartRecording)
        .Function("StopRecording", &GMEManager::StopRecording)
        .Function("CanelRecording", &GMEManager::CanelRecording)
        .Function("UpLodAudioStream", &GMEManager::UpLodAudioStream)
        .Function("DownLoadAudioStream", &GMEManager::DownLoadAudioStream)
        .Function("PlayAudioStream", &GMEManager::PlayAudioStream)
        .Function("AudioToText", &GMEManager::AudioToText)
        .Function("GetVideoTime", &GMEManager::GetVideoTime)
        .Function("onPressStreamingBtn", &GMEManager::onPressStreamingBtn)
        .Function("OnStreamingRecComplete", &GMEManager::OnStreamingRecComplete)
        .Function("ActionResurt", &GMEManager::ActionResurt)
        .End();
}

}  // namespace Tessera::bind

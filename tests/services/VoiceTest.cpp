// GMEManager from scripts against the emulated voice SDK: start-up and its registrations, rooms
// (types, members, outcomes, lost connections), the speaker and microphone switches and the
// volume, voice messages end to end with the recordings' real WAV content, completions matched
// to their own requests, streaming recording, outcomes driven by the control file, answers
// after the manager is gone, a device without the SDK, and a whole boot.
#include <fstream>

#include "Tessera/foundation/TimerManager.h"
#include "Tessera/services/voice/GMEManager.h"
#include "app/services/EmulatedVoice.h"
#include "engine/audio/AudioClip.h"
#include "tests/services/Fixture.h"
#include "tests/support/RunDevice.h"
#include "tools/pack/Pack.h"

namespace {

using namespace services_test;
using nlohmann::json;
using Tessera::GMEManager;
namespace vc = Tessera::services::voice_code;

// Reads the file as raw bytes; binary mode keeps the content unchanged on every platform. A file
// that cannot be opened gives an empty vector rather than an error.
std::vector<std::uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Fixture for GMEManager. Each Lua handle writes one line into the events table: a word naming the
// handle, then its arguments separated by spaces. An empty argument still leaves its space, so
// entering a room with code 0 and no text reads "enter 0 " with a blank at the end, and the
// expected strings rely on that.
class Voice : public ServicesTest {
protected:
    // Boots with the manager on the root object and every handle stored; `init`: InitGME.
    void Start(Control control = {}, bool android = true, bool init = true, int maxtime = 60000) {
        // The handles are stored before InitGME runs, so whatever the start-up sets off already
        // finds them. With init false the handles are in place but the SDK is not started. The key
        // given here is a placeholder value for the emulated SDK.
        Boot(android, false, std::move(control));
        gme = root->AddComponent<GMEManager>();
        Eval(
            "events = {}\n"
            "function note(...)\n"
            "  local t = {...}\n"
            "  for i = 1, select('#', ...) do t[i] = tostring(t[i]) end\n"
            "  events[#events + 1] = table.concat(t, ' ')\n"
            "end\n"
            "gme = Tessera.GMEManager.Instance\n"
            "gme:CallEnterRoom(function(c, t) note('enter', c, t) end)\n"
            "gme:CallExitRoom(function() note('exit') end)\n"
            "gme:CallDisconnect(function(c, t) note('disconnect', c, t) end)\n"
            "gme:CallPlayerSpeak(function(id) note('member', id) end)\n"
            "gme:CallAudioNumChange(function(a, b, d) note('event', a, b, d) end)\n"
            "gme:CallPttLuaFunc(function(s, c, p) note('ptt', s, c, p) end)\n"
            "gme:PTTRecordingStreamCallBack(function(c, f, t) note('stream', c, f, t) end)");
        if (init)
            Eval("gme:InitGME(1400000001, 'unused', 'player-1', 'secret-key', '1.2.3', " +
                 std::to_string(maxtime) + ")");
    }
    // What reached the scripts since the last call.
    std::vector<std::string> Events() {
        // Takes the lines out and empties the table, so each check sees only what is new. It runs
        // no frames: called straight after a script it shows what was answered inside the call,
        // and called after Frames it also shows the later answers. Some tests call it only to
        // discard earlier lines.
        std::vector<std::string> out;
        const int n = std::stoi(Eval("return #events"));
        for (int i = 1; i <= n; ++i)
            out.push_back(Eval("return events[" + std::to_string(i) + "]"));
        Eval("events = {}");
        return out;
    }
    // Returns only the names of the voice calls, in the order the SDK received them. Tests that
    // care about arguments read the journal entries themselves.
    std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (auto& e : emu->journal().Of("voice")) out.push_back(e.call);
        return out;
    }
    // Queues the result of the next such SDK call, so it must come before the script that makes
    // the call and after any set-up that uses the same call.
    void Plan(const std::string& call, const std::string& doc) {
        emu->QueueOutcome("voice", call, Control::ParseOutcome(json::parse(doc), "/"));
    }
    // Places the file in the data folder below the test's own directory. Callers paste the result
    // between single quotes in Lua source as it is, without escaping.
    std::string Path(const std::string& name) { return (dir / "data" / name).string(); }
    // Records `ms` of game time into `name` (frames of 1/30 s); the completion is not awaited.
    void Record(const std::string& name, int ms) {
        // The whole division rounds down: 1500 ms gives 45 frames, 1200 ms gives 36 and 300 ms
        // gives 9. The reply comes only after the stop, so callers run a few more frames before
        // they read it.
        Eval("gme:StartRecording('" + Path(name) + "')");
        Frames(ms * 30 / 1000);
        Eval("gme:StopRecording()");
    }
    // The file id of a "ptt 2 0 <id>" reply.
    static std::string FileIdOf(const std::string& reply) {
        // Takes the text after the last space: "ptt 2 0 voice-1" gives "voice-1". A failed upload
        // such as "ptt 2 8193 " ends in a space and gives an empty id.
        return reply.substr(reply.rfind(' ') + 1);
    }
    GMEManager* gme = nullptr;
};

TEST_F(Voice, InitGmeStartsTheSdkInItsOrderAndRegistersTheSixEvents) {
    Start();
    // The exact order is checked. The entries read by index below depend on it: j[3] is the
    // GenAuthBuffer call and j[6] the SetMaxMessageLength call with the limit Start passed in.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"SetTestEnv", "SetAppVersion", "Init", "GenAuthBuffer",
                                        "ApplyPttAuthbuffer", "CheckMic", "SetMaxMessageLength"}));
    auto j = emu->journal().Of("voice");
    EXPECT_EQ(j[0].args, json::array({false}));
    EXPECT_EQ(j[1].args, json::array({"1.2.3"}));
    EXPECT_EQ(j[2].args, json::array({"1400000001", "player-1"}));
    // No room for the voice messages' buffer; the key itself is never journalled.
    EXPECT_EQ(j[3].args, json::array({1400000001, "", "player-1", 10}));
    EXPECT_EQ(j[6].args, json::array({60000}));
    EXPECT_TRUE(Logged(engine::LogType::Error, "GME start"));
    EXPECT_TRUE(Logged(engine::LogType::Error, "初始化成功0"));
    EXPECT_NE(engine::GameObject::Find("EnginePollHelper"), nullptr);
    // The reference is kept over the second start and the removal below, so the counts are all
    // read from the same registry.
    auto& events = Tessera::GMEEvents::Current();
    for (const char* e :
         {"enter_room", "exit_room", "disconnect", "endpoints", "event", "stream_rec"})
        EXPECT_EQ(events.Count(e), 1u) << e;

    // A second start replaces the registrations: every event still arrives once.
    Eval("gme:InitGME(1400000001, '', 'player-1', 'secret-key', '1.2.3', 60000)");
    // A count of 2 here would mean that the old registration stayed beside the new one, and every
    // handle would then run twice for one event.
    for (const char* e :
         {"enter_room", "exit_room", "disconnect", "endpoints", "event", "stream_rec"})
        EXPECT_EQ(events.Count(e), 1u) << e;
    // The helper object is created by the first start and reused by the second.
    EXPECT_EQ(CountLogged("CreateEnginePollHelper"), 1);

    Eval("gme:UnRegistEvent()");
    for (const char* e :
         {"enter_room", "exit_room", "disconnect", "endpoints", "event", "stream_rec"})
        EXPECT_EQ(events.Count(e), 0u) << e;
    // The request is still made, but with the registrations removed its completion has no way to
    // the scripts, so no line appears. Only the event links are gone; the manager itself remains,
    // as the last check shows.
    Eval("gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 0)");
    Frames(4);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Eval("return Tessera.GMEManager.Instance == gme"), "true");
}

TEST_F(Voice, AFailedStartRegistersNothingAndTheUninitialisedSdkAnswersWithItsCodes) {
    Control c = Control::Parse(
        json::parse(R"({"services": {"voice": {"outcomes": {"Init": ["error"]}}}})"));
    // The planned error hits Init, so the start-up ends with its code in the log and registers no
    // events. The scripts' handles are stored in the manager, which is why they can still be
    // called below.
    Start(std::move(c));
    EXPECT_TRUE(Logged(engine::LogType::Error, "初始化失败7015"));
    EXPECT_EQ(Tessera::GMEEvents::Current().Count("enter_room"), 0u);
    // No frames are needed for these replies. Entering and uploading pass on the SDK's code 1101,
    // while both kinds of recording report any refused start as -1 with empty text.
    Eval(
        "gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 1)\n"
        "gme:StartRecording('" +
        Path("a.wav") +
        "')\n"
        "gme:UpLodAudioStream('" +
        Path("a.wav") +
        "')\n"
        "gme:onPressStreamingBtn('" +
        Path("b.wav") + "', 'cmn-Hans-CN')");
    Frames(3);
    const std::string a = Path("a.wav");
    EXPECT_EQ(Events(), (std::vector<std::string>{"enter 1101 EnterRoom refused: 1101", "ptt 1 -1 ",
                                                  "ptt 2 1101 ", "stream -1  "}));
}

TEST_F(Voice, RoomsAreEnteredWithTheirTypeAndAnswerInALaterPoll) {
    // The script's index is one less than the SDK's room type: 0, 1 and 2 become 1, 2 and 3. The
    // indices 3 and -1 lie just outside the range on either side and must be turned down before
    // the SDK is asked.
    struct Case {
        int index;
        int sdkType;  // 0: nothing is entered
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Start boots a new player while the last one may still be running. Each case then finds a
        // single EnterRoom entry, so the journal starts afresh as well.
        Start();
        Eval("gme:GMEEnterRoom(1400000001, 'room-9', 'player-1', 'secret-key', " +
             std::to_string(c.index) + ")");
        auto entered = emu->journal().Of("voice", "EnterRoom");
        if (c.sdkType == 0) {
            EXPECT_TRUE(entered.empty());
            // A bad index is answered inside the call. A valid one is answered only by a later
            // poll, which the check for an empty table further down makes sure of.
            EXPECT_EQ(Events(), std::vector<std::string>{"enter 1004 invalid room type index " +
                                                         std::to_string(c.index)});
            continue;
        }
        ASSERT_EQ(entered.size(), 1u);
        EXPECT_EQ(entered[0].args, json::array({"room-9", c.sdkType}));
        EXPECT_TRUE(Events().empty()) << "answered inside the call";
        Frames(2);
        EXPECT_EQ(Events(), std::vector<std::string>{"enter 0 "});
        Eval("gme:GMEExitRoom()");
        Frames(2);
        // Leaving has its own event without arguments. The second exit that follows is refused by
        // the SDK with 1201: that code goes to the log only, and the exit handle is not called.
        EXPECT_EQ(Events(), std::vector<std::string>{"exit"});
        // Leaving again: no room, no answer, one error line.
        Eval("gme:GMEExitRoom()");
        Frames(2);
        EXPECT_TRUE(Events().empty());
        EXPECT_TRUE(Logged(engine::LogType::Error, "ExitRoom refused: 1201"));
    }
}

TEST_F(Voice, RoomEntryAnswersEveryOutcomeOfTheControlFile) {
    // A plain error arrives as code 1 with the planned text and a timeout as 1005. "code" lets the
    // call be accepted and fail later, while "refuse" makes the call itself return the code, and
    // the text then says that EnterRoom was refused. Both kinds reach the same enter handle.
    struct Case {
        const char* plan;
        std::vector<std::string> events;  // empty: no answer
    } cases[] = {
        {R"("success")", {"enter 0 "}},
        {R"({"error": "room is full"})", {"enter 1 room is full"}},
        {R"("timeout")", {"enter 1005 timed out"}},
        {R"({"success": {"code": 7007}})", {"enter 7007 error"}},
        {R"("no-answer")", {}},
        {R"({"success": {"refuse": 1001}})", {"enter 1001 EnterRoom refused: 1001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        Start();
        Plan("EnterRoom", c.plan);
        Eval("gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 1)");
        Frames(10);
        EXPECT_EQ(Events(), c.events);
    }
    // Entering while in a room is refused by the SDK; a buffer made for another room fails.
    Start();
    Eval("gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 1)");
    Frames(2);
    // Discards the line of the successful entry so that the next check sees only the refusal,
    // which comes inside the call because no frame runs in between.
    Events();
    Eval("gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 1)");
    EXPECT_EQ(Events(), std::vector<std::string>{"enter 1001 EnterRoom refused: 1001"});
    Eval("gme:GMEExitRoom()");
    Frames(2);
    Events();
    // The buffer is made for room-1 and used for room-2 directly on the SDK object, since the
    // manager makes a matching buffer itself. The call is accepted and returns 0; the mismatch
    // comes up only in the completion, as 7006.
    auto auth = S().voice->GenAuthBuffer(1400000001, "room-1", "player-1", "k");
    ASSERT_EQ(S().voice->EnterRoom("room-2", 2, auth), 0);
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{
                            "enter 7006 the authentication buffer does not fit the room"});
}

TEST_F(Voice, MemberUpdatesCallForEveryIdAndRoomEventsReachTheirHandles) {
    Control c = Control::Parse(json::parse(R"({
        "services": {"voice": {"settings": {"members": ["anna", "ben", "carl"]}}},
        "events": [
          {"at_ms": 500, "service": "voice", "event": "endpoints",
           "data": {"event": 5, "ids": ["dora"]}},
          {"at_ms": 600, "service": "voice", "event": "event",
           "data": {"type": 8, "subtype": 2, "data": "audio device"}},
          {"at_ms": 700, "service": "voice", "event": "endpoints", "data": {"ids": "not a list"}},
          {"at_ms": 800, "service": "voice", "event": "disconnect",
           "data": {"code": 1202, "text": "network lost"}}]})"));
    Start(std::move(c));
    Eval("gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 2)");
    // At 1/30 s a frame, 30 frames make one second, past the last event at 800 ms. The configured
    // members are announced right after the entry, then the timed events follow. The endpoints
    // event whose ids are no list calls no handle and does not stop the disconnect after it.
    Frames(30);
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "enter 0 ", "member anna", "member ben", "member carl", "member dora",
                            "event 8 2 audio device", "disconnect 1202 network lost"}));
    // The connection is gone: the room may be entered again.
    Eval("gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 2)");
    Frames(2);
    // Only the first line is compared because the configured members are announced again after the
    // new entry.
    EXPECT_EQ(Events()[0], "enter 0 ");
}

TEST_F(Voice, SwitchesAndTheClampedVolumeReachTheSdk) {
    Start();
    // The volume is the value times 200, cut to a whole number and kept between 0 and 200. For
    // example 0.999 gives 199.8 and so 199, 1.5 gives 300 and so 200, and -0.25 gives 0. The
    // script expression 0/0 is not a number and must end as 0 as well.
    struct Case {
        const char* value;
        int volume;
    } cases[] = {{"0.5", 100}, {"1.0", 200}, {"0.999", 199}, {"0", 0},
                 {"1.5", 200}, {"-0.25", 0}, {"0/0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The journal keeps growing over the cases, so its length before the call marks where the
        // two new entries begin: the speaker first, then the microphone with the same volume.
        const std::size_t before = emu->journal().Of("voice").size();
        Eval(std::string("gme:OnSetAudioPhoneValue(") + c.value + ")");
        auto j = emu->journal().Of("voice");
        ASSERT_EQ(j.size(), before + 2);
        EXPECT_EQ(j[before].call, "SetSpeakerVolume");
        EXPECT_EQ(j[before + 1].call, "SetMicVolume");
        EXPECT_EQ(j[before].args, json::array({c.volume}));
        EXPECT_EQ(j[before + 1].args, json::array({c.volume}));
    }
    // OnSetPhoneTog switches the speaker and OnSetAudioTog the microphone. The microphone is left
    // off here so that turning it on in the room below is a real change and brings the player's
    // own member line.
    Eval("gme:OnSetPhoneTog(true) gme:OnSetAudioTog(false)");
    EXPECT_EQ(emu->journal().Of("voice", "EnableSpeaker").back().args, json::array({true}));
    EXPECT_EQ(emu->journal().Of("voice", "EnableMic").back().args, json::array({false}));
    // In a room the SDK tells who starts talking: this player too.
    Eval("gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 0)");
    Frames(2);
    Eval("gme:OnSetAudioTog(true)");
    Frames(2);
    EXPECT_EQ(Events(), (std::vector<std::string>{"enter 0 ", "member player-1"}));
}

TEST_F(Voice, AVoiceMessageIsRecordedUploadedDownloadedPlayedAndConverted) {
    Control c = Control::Parse(
        json::parse(R"({"services": {"voice": {"settings": {"speech_text": "你好"}}}})"));
    Start(std::move(c));
    Record("msg.wav", 1500);
    // Stopping does not answer by itself; the completion needs the frames that follow.
    EXPECT_TRUE(Events().empty());
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 1 0 " + Path("msg.wav")});
    EXPECT_TRUE(Logged(engine::LogType::Error, "停止录制"));
    EXPECT_TRUE(Logged(engine::LogType::Error, "录制成功保存至路径" + Path("msg.wav")));

    // The recording is a real WAV file of the recorded length.
    const auto bytes = ReadAll(Path("msg.wav"));
    ASSERT_GE(bytes.size(), 44u);
    // Bytes 0 to 3 and 8 to 15 are fixed text in the header. The four bytes between them hold a
    // size that depends on the length and are left out.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    std::string error;
    auto audio = engine::AudioClip::Decode(bytes, &error);
    ASSERT_TRUE(audio) << error;
    EXPECT_EQ(audio->channels, 1);
    EXPECT_EQ(audio->frequency, tessera_host::services::kVoiceSampleRate);
    // The recorded length follows the frames, so it may differ by about one of them. At 16 samples
    // a millisecond the tolerance of 16 * 34 is 34 ms, just over a frame of 1/30 s.
    EXPECT_NEAR(static_cast<double>(audio->frames()), 1.5 * audio->frequency, 16.0 * 34);
    // The length alone would also fit a file of zeros. The loudest sample must rise above 0.05 to
    // show that there is sound in it.
    float peak = 0;
    for (float s : audio->samples) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0.05f) << "silent";
    const int ms = std::stoi(Eval("return gme:GetVideoTime('" + Path("msg.wav") + "')"));
    // GetVideoTime gives whole milliseconds, rounded down in the same way as this integer
    // division. A missing file gives 0, not an error.
    EXPECT_EQ(ms, static_cast<int>(audio->frames() * 1000 / audio->frequency));
    EXPECT_EQ(Eval("return gme:GetVideoTime('" + Path("none.wav") + "')"), "0");

    Eval("gme:UpLodAudioStream('" + Path("msg.wav") + "')");
    Frames(2);
    auto up = Events();
    ASSERT_EQ(up.size(), 1u);
    // rfind with position 0 tests whether the text starts with the prefix. The id after it is
    // generated, so it is cut out and used for the download and the conversion below.
    ASSERT_EQ(up[0].rfind("ptt 2 0 voice-", 0), 0u) << up[0];
    const std::string id = FileIdOf(up[0]);
    EXPECT_TRUE(Logged(engine::LogType::Error, "上传成功上传至路径" + id));

    Eval("gme:DownLoadAudioStream('" + id + "', '" + Path("got.wav") + "')");
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 3 0 " + Path("got.wav")});
    EXPECT_EQ(ReadAll(Path("got.wav")), bytes);

    // Playback lasts the file's duration.
    Eval("gme:PlayAudioStream('" + Path("got.wav") + "')");
    // Three frames before the end nothing may have been reported; for 1500 ms that is frame 42.
    // The 5 frames after it go past the end, so the completion must come in that short span.
    Frames(ms * 30 / 1000 - 3);
    EXPECT_TRUE(Events().empty()) << "ended before the file's duration";
    Frames(5);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 4 0 " + Path("got.wav")});
    EXPECT_TRUE(Logged(engine::LogType::Error, "播放完毕" + Path("got.wav")));

    // The conversion works from the uploaded file id, not from the local path. Its text comes from
    // the speech_text setting given at the start.
    Eval("gme:AudioToText('" + id + "', 'cmn-Hans-CN')");
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 5 0 你好"});
    EXPECT_TRUE(Logged(engine::LogType::Error, "转换成功结果为你好"));
    // Every adapter unsubscribed with its completion.
    for (const char* e : {"record", "upload", "download", "play", "convert"})
        EXPECT_EQ(Tessera::GMEEvents::Current().Count(e), 0u) << e;
}

TEST_F(Voice, RecordingsEndByTheirLengthAndTheirRefusals) {
    // The last argument sets the longest message to 2000 ms, which the long recording below is
    // meant to reach.
    Start({}, true, true, 2000);
    // Too short: the SDK's code, no file.
    Record("short.wav", 300);
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 1 4103 " + Path("short.wav")});
    EXPECT_TRUE(Logged(engine::LogType::Error, "录制失败错误码4103"));
    EXPECT_FALSE(fs::exists(Path("short.wav")));
    // Cancelled: its own code, no file.
    Eval("gme:StartRecording('" + Path("gone.wav") + "')");
    // 40 frames are about 1333 ms, long enough for a valid recording. The code 4100 therefore
    // comes from the cancel and not from a length that is too short.
    Frames(40);
    Eval("gme:CanelRecording()");
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 1 4100 " + Path("gone.wav")});
    EXPECT_TRUE(Logged(engine::LogType::Error, "取消录制"));
    EXPECT_FALSE(fs::exists(Path("gone.wav")));
    // The longest message: the SDK ends the recording itself; a second start is refused with -1
    // while the first goes on.
    Eval("gme:StartRecording('" + Path("long.wav") + "')");
    Eval("gme:StartRecording('" + Path("other.wav") + "')");
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 1 -1 "});
    // 100 frames are about 3333 ms, well past the limit, and no stop is sent. The recording must
    // end by itself at the limit, so the file lasts exactly 2000 ms. The refused second start
    // changed neither its path nor its length.
    Frames(100);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 1 0 " + Path("long.wav")});
    EXPECT_EQ(Eval("return gme:GetVideoTime('" + Path("long.wav") + "')"), "2000");
    // A folder that does not exist cannot take the file.
    Record("no/such/folder/x.wav", 1200);
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 1 4101 " + Path("no/such/folder/x.wav")});
}

TEST_F(Voice, EachCompletionReachesItsOwnRequest) {
    Start();
    Record("one.wav", 1200);
    Frames(2);
    Record("two.wav", 2400);
    Frames(2);
    Events();
    // Two uploads in flight: each gets its own file id, which fetches its own file.
    Eval("gme:UpLodAudioStream('" + Path("one.wav") + "') gme:UpLodAudioStream('" +
         Path("two.wav") + "')");
    // Both uploads are open at the same time, each with its own subscription. Each completion
    // takes away one of them, which leaves 0 after the replies.
    EXPECT_EQ(Tessera::GMEEvents::Current().Count("upload"), 2u);
    Frames(2);
    auto up = Events();
    ASSERT_EQ(up.size(), 2u);
    const std::string one = FileIdOf(up[0]), two = FileIdOf(up[1]);
    EXPECT_NE(one, two);
    EXPECT_EQ(Tessera::GMEEvents::Current().Count("upload"), 0u);
    // The downloads are asked for in the opposite order of the uploads, and the two recordings
    // differ in length. A mix-up of ids would show in the file contents compared below.
    Eval("gme:DownLoadAudioStream('" + two + "', '" + Path("two-back.wav") + "')");
    Eval("gme:DownLoadAudioStream('" + one + "', '" + Path("one-back.wav") + "')");
    Frames(2);
    EXPECT_EQ(Events(), (std::vector<std::string>{"ptt 3 0 " + Path("two-back.wav"),
                                                  "ptt 3 0 " + Path("one-back.wav")}));
    EXPECT_EQ(ReadAll(Path("one-back.wav")), ReadAll(Path("one.wav")));
    EXPECT_EQ(ReadAll(Path("two-back.wav")), ReadAll(Path("two.wav")));

    // Completions that arrive in another order than their requests still find their own.
    emu->SetLatency("voice", Latency{6, 0, false});
    Eval("gme:UpLodAudioStream('" + Path("one.wav") + "')");
    emu->SetLatency("voice", Latency{1, 0, false});
    Eval("gme:UpLodAudioStream('" + Path("missing.wav") + "')");
    Frames(8);
    auto late = Events();
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[0], "ptt 2 8193 ");  // the missing file, answered first
    EXPECT_EQ(late[1].rfind("ptt 2 0 voice-", 0), 0u) << late[1];

    // A replayed file: the stopped playback and the new one each end once.
    Eval("gme:PlayAudioStream('" + Path("one.wav") + "')");
    // After 5 frames the first playback is far from its end. Starting the same file again stops
    // it, and its completion with code 0 comes within 2 frames. The new playback of 1200 ms takes
    // 36 frames, so it ends during the 40 that follow and gives the second line.
    Frames(5);
    Eval("gme:PlayAudioStream('" + Path("one.wav") + "')");
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 4 0 " + Path("one.wav")});
    Frames(40);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 4 0 " + Path("one.wav")});
    EXPECT_EQ(Tessera::GMEEvents::Current().Count("play"), 0u);
}

// The adapters themselves, each with its own handler: a completion reaches only the request it
// names (requests of the same file in the order they were made).
TEST_F(Voice, TheAdaptersTakeOnlyTheCompletionsOfTheirOwnRequests) {
    Start();
    Record("one.wav", 1200);
    Frames(2);
    Record("two.wav", 1200);
    Frames(2);
    Events();
    std::vector<std::string> got;
    std::vector<std::string> ids;
    auto upload = [&](const std::string& label, const std::string& name, int latency) {
        emu->SetLatency("voice", Latency{latency, 0, false});
        // The adapter object is a temporary that is gone at the end of this statement, yet its
        // handler is called frames later. The label is therefore captured by copy, since the
        // parameter no longer exists by then, while got and ids belong to the test and live long
        // enough.
        Tessera::FileUploadDelegateImpl([&, label](int code, const std::string& path,
                                                   const std::string& id) {
            got.push_back(label + " " + std::to_string(code) + " " +
                          fs::path(path).filename().string());
            ids.push_back(id);
        }).start(Path(name));
    };
    upload("A", "one.wav", 6);
    upload("B", "two.wav", 1);
    upload("C", "one.wav", 1);
    Frames(8);
    // B finishes first and names two.wav, so A and C do not react. C's own completion comes next,
    // but it names one.wav just as A does, and the older request A takes it. The slow completion
    // meant for A then goes to C. The result is B, A, C, although A was given the longest delay.
    EXPECT_EQ(got, (std::vector<std::string>{"B 0 two.wav", "A 0 one.wav", "C 0 one.wav"}));
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_NE(ids[1], ids[2]);
    // Two downloads into one file: each by its own file id.
    emu->SetLatency("voice", Latency{1, 0, false});
    got.clear();
    // Both downloads write the same path, so the path cannot tell them apart and only the file id
    // can. The loop index is captured by copy because the handlers run after the loop has ended.
    for (int i : {0, 1})
        Tessera::FileDownloadDelegateImpl([&, i](int code, const std::string&,
                                                 const std::string& id) {
            got.push_back(std::to_string(i) + " " + std::to_string(code) + " " +
                          (id == ids[i] ? "own" : "other"));
        }).start(ids[i], Path("same.wav"));
    Frames(2);
    EXPECT_EQ(got, (std::vector<std::string>{"0 0 own", "1 0 own"}));
    EXPECT_EQ(Tessera::GMEEvents::Current().Count("upload"), 0u);
    EXPECT_EQ(Tessera::GMEEvents::Current().Count("download"), 0u);
}

TEST_F(Voice, VoiceMessageOutcomesFollowTheControlFile) {
    // Replies of failed uploads and conversions carry no text, those of failed downloads,
    // playbacks and finished recordings carry the path. A refused upload passes the SDK's code on,
    // 8196 here, but a refused recording gives -1 and not the planned 4097.
    struct Case {
        const char* call;  // the SDK call the plan is for
        const char* plan;
        const char* script;    // what the script does (after a recording "msg.wav" was uploaded)
        const char* expected;  // "" for no answer; "$" stands for the data folder
    } cases[] = {
        {"UploadRecordedFile", R"("error")", "gme:UpLodAudioStream('$/msg.wav')", "ptt 2 8195 "},
        {"UploadRecordedFile", R"("timeout")", "gme:UpLodAudioStream('$/msg.wav')", "ptt 2 1005 "},
        {"UploadRecordedFile", R"("no-answer")", "gme:UpLodAudioStream('$/msg.wav')", ""},
        {"UploadRecordedFile", R"({"success": {"refuse": 8196}})",
         "gme:UpLodAudioStream('$/msg.wav')", "ptt 2 8196 "},
        {"DownloadRecordedFile", R"("success")",
         "gme:DownLoadAudioStream('voice-0000000000000000', '$/x.wav')", "ptt 3 12290 $/x.wav"},
        {"DownloadRecordedFile", R"("success")", "gme:DownLoadAudioStream('../msg', '$/x.wav')",
         "ptt 3 12290 $/x.wav"},
        {"DownloadRecordedFile", R"("error")", "gme:DownLoadAudioStream(ID, '$/x.wav')",
         "ptt 3 12290 $/x.wav"},
        {"DownloadRecordedFile", R"("success")", "gme:DownLoadAudioStream(ID, '$/no/dir/x.wav')",
         "ptt 3 12289 $/no/dir/x.wav"},
        {"PlayRecordedFile", R"("success")", "gme:PlayAudioStream('$/none.wav')",
         "ptt 4 20484 $/none.wav"},
        {"PlayRecordedFile", R"("error")", "gme:PlayAudioStream('$/msg.wav')",
         "ptt 4 20484 $/msg.wav"},
        {"PlayRecordedFile", R"("no-answer")", "gme:PlayAudioStream('$/msg.wav')", ""},
        {"SpeechToText", R"("success")", "gme:AudioToText('voice-0000000000000000', 'en')",
         "ptt 5 32769 "},
        {"SpeechToText", R"({"success": {"text": "hello"}})", "gme:AudioToText(ID, 'en')",
         "ptt 5 0 hello"},
        {"SpeechToText", R"("error")", "gme:AudioToText(ID, 'en')", "ptt 5 32769 "},
        {"StartRecording", R"({"success": {"code": 4102}})",
         "gme:StartRecording('$/m.wav') STOP_LATER", "ptt 1 4102 $/m.wav"},
        {"StartRecording", R"({"success": {"refuse": 4097}})", "gme:StartRecording('$/m.wav')",
         "ptt 1 -1 "},
    };
    // Replaces every "$" with the data folder and every "ID" with the quoted id of the uploaded
    // message. Each loop runs until its marker is gone, so the inserted text must not contain that
    // marker, or the loop would not end.
    auto fill = [&](std::string s, const std::string& id) {
        for (std::size_t at; (at = s.find('$')) != std::string::npos;)
            s.replace(at, 1, (dir / "data").string());
        for (std::size_t at; (at = s.find("ID")) != std::string::npos;)
            s.replace(at, 2, "'" + id + "'");
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.plan + " " + c.script);
        Start();
        Record("msg.wav", 1200);
        Frames(2);
        Eval("gme:UpLodAudioStream('" + Path("msg.wav") + "')");
        Frames(2);
        const std::string id = FileIdOf(Events().back());
        // The plan is queued only after the set-up has recorded and uploaded msg.wav. Set earlier,
        // it would be used up by that first upload or recording, and the script of the case would
        // get the default success.
        Plan(c.call, c.plan);
        std::string script = fill(c.script, id);
        // STOP_LATER is a marker for this test and not Lua, so it is cut out before the script
        // runs. It asks for a stop after 40 frames, about 1333 ms, because a recording reports its
        // planned code only once it ends.
        const bool stopLater = script.find(" STOP_LATER") != std::string::npos;
        if (stopLater) script.erase(script.find(" STOP_LATER"));
        Eval(script);
        if (stopLater) {
            Frames(40);
            Eval("gme:StopRecording()");
        }
        // 60 frames are two seconds, longer than the playback of the 1200 ms message. When no
        // answer is expected, the silence then means that none is coming and not that it is late.
        Frames(60);
        const std::string expected = fill(c.expected, id);
        EXPECT_EQ(Events(), expected.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{expected});
    }
}

TEST_F(Voice, StreamingRecordingEndsByItsCode) {
    // The flags say which results are left at each stage of failure. A failed upload leaves only
    // the local file, a failed recognition leaves the file and the uploaded id, and a failed
    // recording leaves nothing.
    struct Case {
        const char* plan;
        int code;
        bool file, fileId, text;
        const char* log;
    } cases[] = {
        {R"("success")", 0, true, true, true, "流式录制成功转文本emulated text"},
        {R"({"success": {"code": 32775}})", vc::StreamUploadFailed, true, false, false,
         "上传和翻译失败但是录音成功"},
        {R"({"success": {"code": 32777}})", vc::StreamRecognitionFailed, true, true, false,
         "翻译失败但是录音和上传成功"},
        {R"({"success": {"code": 4102}})", 4102, false, false, false, "录制失败4102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan);
        Start();
        // The data folder is kept between the cases. A file left by the case before would make the
        // existence check true for the last case, where none may be written. Removing a file that
        // is not there is no error.
        fs::remove(Path("s.wav"));
        Plan("StartRecordingWithStreamingRecognition", c.plan);
        Eval("gme:onPressStreamingBtn('" + Path("s.wav") + "', 'cmn-Hans-CN')");
        Frames(45);
        Eval("gme:StopRecording()");
        Frames(2);
        auto ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        const std::string prefix = "stream " + std::to_string(c.code) + " ";
        ASSERT_EQ(ev[0].rfind(prefix, 0), 0u) << ev[0];
        // The id and the text are both empty after a failure, but the space between them stays, so
        // the missing parts are searched for in the rest of the line instead of being compared as
        // a whole.
        const std::string rest = ev[0].substr(prefix.size());  // "<fileid> <text>"
        EXPECT_EQ(rest.rfind("voice-", 0) == 0, c.fileId) << rest;
        EXPECT_EQ(rest.find("emulated text") != std::string::npos, c.text) << rest;
        EXPECT_EQ(fs::exists(Path("s.wav")), c.file);
        EXPECT_TRUE(Logged(engine::LogType::Error, c.log));
        if (c.code == 0) {
            EXPECT_TRUE(Logged(engine::LogType::Error, "流式录制成功本地路径" + Path("s.wav")));
            EXPECT_TRUE(Logged(engine::LogType::Error, "流式录制成功上传路径voice-"));
        }
    }
    // Too short; a second start while one runs is refused at once.
    Start();
    // Both starts run without a frame between them, so the second meets the first still recording
    // and gets -1 at once. The first goes on undisturbed: 3 frames are about 100 ms, so its stop
    // gives the code for a recording that is too short. StopRecording ends the streaming kind as
    // well.
    Eval("gme:onPressStreamingBtn('" + Path("s.wav") + "', 'en')");
    Eval("gme:onPressStreamingBtn('" + Path("t.wav") + "', 'en')");
    EXPECT_EQ(Events(), std::vector<std::string>{"stream -1  "});
    EXPECT_TRUE(Logged(engine::LogType::Error, "录制失败:流式正在录制中"));
    Frames(3);
    Eval("gme:StopRecording()");
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"stream 4103  "});
    EXPECT_TRUE(Logged(engine::LogType::Error, "录制时长太短"));
}

TEST_F(Voice, UploadedMessagesCanBeDownloadedInALaterLaunch) {
    Start();
    Record("msg.wav", 1200);
    Frames(2);
    Eval("gme:UpLodAudioStream('" + Path("msg.wav") + "')");
    Frames(2);
    const std::string id = FileIdOf(Events().back());
    // Ends the first launch completely. The id is held in the test, and the new SDK object must
    // find the uploaded content under it, so uploads may not live only in the memory of the
    // running player.
    StopPlayer();
    Start();
    Eval("gme:DownLoadAudioStream('" + id + "', '" + Path("again.wav") + "')");
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 3 0 " + Path("again.wav")});
    EXPECT_EQ(ReadAll(Path("again.wav")), ReadAll(Path("msg.wav")));
}

TEST_F(Voice, AnswersAfterTheManagerIsDestroyedAreDropped) {
    Start();
    Record("msg.wav", 1200);
    Frames(2);
    Events();
    // The delay keeps the upload, the playback, the room entry and the recording below open at the
    // moment the manager is destroyed.
    emu->SetLatency("voice", Latency{3, 0, false});
    Eval("gme:UpLodAudioStream('" + Path("msg.wav") +
         "')\n"
         "gme:PlayAudioStream('" +
         Path("msg.wav") +
         "')\n"
         "gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 0)\n"
         "gme:StartRecording('" +
         Path("late.wav") +
         "')\n"
         "gme:StopRecording()");
    // Destroying the manager has to withdraw its event registrations and the subscriptions of
    // every open request. The events table lives in Lua and can still be read afterwards.
    engine::Object::DestroyImmediate(gme);
    gme = nullptr;
    // Two seconds cover the delay and the full 1200 ms playback, so every completion has come due
    // by the time the table is checked.
    Frames(60);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Eval("return Tessera.GMEManager.Instance == nil"), "true");
    for (const char* e : {"record", "upload", "play", "enter_room", "stream_rec"})
        EXPECT_EQ(Tessera::GMEEvents::Current().Count(e), 0u) << e;
}

TEST_F(Voice, ScriptErrorsInHandlesAreLoggedAndLaterEventsStillArrive) {
    Start();
    // Replaces the stored handle with one that fails. The script error must end in the log and not
    // break the poll: the entry has still taken place, so leaving the room works and its event
    // arrives.
    Eval("gme:CallEnterRoom(function(c) error('boom ' .. c) end)");
    Eval("gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 0)");
    Frames(2);
    EXPECT_TRUE(Logged(engine::LogType::Error, "boom 0"));
    Eval("gme:GMEExitRoom()");
    Frames(2);
    EXPECT_EQ(Events(), std::vector<std::string>{"exit"});
    // CallEnterRoom without a function keeps the stored one; the others clear theirs.
    Eval("gme:CallEnterRoom(nil) gme:CallExitRoom(nil)");
    Eval("gme:GMEEnterRoom(1400000001, 'room-1', 'player-1', 'secret-key', 0)");
    Frames(2);
    // The second "boom 0" shows that the failing handle survived the call with nil. The missing
    // exit line further down shows that the exit handle was cleared.
    EXPECT_EQ(CountLogged("boom 0"), 2);
    Eval("gme:GMEExitRoom()");
    Frames(2);
    EXPECT_TRUE(Events().empty());
}

TEST_F(Voice, WithoutTheSdkEveryCallAnswersAtOnce) {
    // InitGME still runs here and fails with 1101, which goes to the log. The stored handles stay
    // usable for the refusals below.
    Start({}, false);  // the editor: no voice SDK
    EXPECT_TRUE(Logged(engine::LogType::Error, "初始化失败1101"));
    Eval(
        "gme:GMEEnterRoom(1, 'r', 'u', 'k', 0)\n"
        "gme:StartRecording('a') gme:StopRecording() gme:CanelRecording()\n"
        "gme:UpLodAudioStream('a') gme:DownLoadAudioStream('id', 'b') gme:PlayAudioStream('b')\n"
        "gme:AudioToText('id', 'en') gme:onPressStreamingBtn('c', 'en')\n"
        "gme:OnSetAudioPhoneValue(0.5) gme:OnSetPhoneTog(true) gme:OnSetAudioTog(true)\n"
        "gme:GMEExitRoom() gme:UnInit()");
    // The replies stand in the order of the calls, with no frame run. Each request that has a
    // handle gets one answer, while stopping, cancelling, the switches, the volume, leaving and
    // the shut-down pass without one. Downloads and playback name the path "b" even when refused.
    EXPECT_EQ(Events(), (std::vector<std::string>{"enter 1101 the voice SDK is not available",
                                                  "ptt 1 -1 ", "ptt 2 1101 ", "ptt 3 1101 b",
                                                  "ptt 4 1101 b", "ptt 5 1101 ", "stream -1  "}));
    EXPECT_EQ(Eval("return gme:GetVideoTime('a')"), "0");
    // The frame loop must keep running after a shut-down of an SDK that was not there in the first
    // place.
    Frames(3);
}

TEST_F(Voice, TheScriptsMayCallTheCompletionsThemselves) {
    Start();
    // Calls the completion methods directly, without any request before them. They hand their
    // arguments to the stored handles; the streaming one leaves out the local path, so "local" is
    // missing from its line.
    Eval(
        "gme:ActionResurt(4, 0, 'p')\n"
        "gme:OnEnterRoomComplete(0, 'ok')\n"
        "gme:OnStreamingRecComplete(32777, 'voice-1', 'local', 'words')");
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"ptt 4 0 p", "enter 0 ok", "stream 32777 voice-1 words"}));
}

TEST_F(Voice, ThePollHelperPausesAndResumesTheSdkWithTheFocus) {
    Start();
    player->SetFocus(false);
    player->SetFocus(true);
    auto calls = Calls();
    // Only the last two names are compared, since the start-up calls come before them. Losing the
    // focus gives Pause and getting it back gives Resume.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"Pause", "Resume"}));
    EXPECT_TRUE(Logged(engine::LogType::Log, "OnApplicationFocus False"));
    Eval("gme:UnInit()");
    EXPECT_EQ(Calls().back(), "Uninit");
    // After the shut-down nothing under way is answered, and new requests are refused.
    Eval("gme:StartRecording('" + Path("a.wav") + "')");
    EXPECT_EQ(Events(), std::vector<std::string>{"ptt 1 -1 "});
}

TEST(VoiceWav, DurationsOfWellAndBadlyFormedFiles) {
    using tessera_host::services::VoiceWav;
    using tessera_host::services::VoiceWavDurationMs;
    // VoiceWav takes a length in milliseconds, and a length that is no round number must come back
    // unchanged.
    EXPECT_EQ(VoiceWavDurationMs(VoiceWav(1234)), 1234);
    EXPECT_EQ(VoiceWavDurationMs(VoiceWav(0)), 0);
    auto cut = VoiceWav(1000);
    // 44 bytes are the header and 16000 the samples that remain. The header still states the full
    // second, but at 32 bytes a millisecond the content is 500 ms, and the content decides.
    cut.resize(44 + 16000);  // a truncated file counts what it holds
    EXPECT_EQ(VoiceWavDurationMs(cut), 500);
    // One file is empty, one stops inside the header and one is complete until its format field is
    // changed below. Each must give 0 and must not be read past its end.
    std::vector<std::vector<std::uint8_t>> bad = {{}, {'R', 'I', 'F', 'F'}, VoiceWav(100)};
    bad[2][20] = 3;  // float samples: no PCM voice file
    for (const auto& b : bad) EXPECT_EQ(VoiceWavDurationMs(b), 0);
    auto noFmt = VoiceWav(100);
    // Offset 12 is where the "fmt " chunk begins. With its name overwritten the sample format is
    // unknown, so no duration can be given even though the samples are all there. Exactly 4
    // characters are copied, without the terminating zero.
    std::copy_n("junk", 4, noFmt.begin() + 12);
    EXPECT_EQ(VoiceWavDurationMs(noFmt), 0);
}

// A whole boot: GameEntry adds the manager last; Main.lua starts voice, enters a room, records
// and uploads; the control file names the room's members and fails the first upload; the
// journal file has every call.
TEST_F(Voice, AWholeBootAnswersAsTheControlFileSays) {
    // The script runs as a chain. Entering the room starts the recording, a coroutine stops it
    // after 1.5 s, stage 1 with code 0 uploads the file, and stage 2 with an error uploads it
    // again. Only one error is queued in the control file, so the second upload succeeds and the
    // chain ends.
    const std::string zip = PackGameWithMain(
        "function Main()\n"
        "  local gme = Tessera.GMEManager.Instance\n"
        "  local path = Tessera.Util.DataPath .. '/voice.wav'\n"
        "  gme:CallPlayerSpeak(function(id) print('member ' .. id) end)\n"
        "  gme:CallPttLuaFunc(function(stage, code, text)\n"
        "    print('ptt ' .. stage .. ' ' .. code)\n"
        "    if stage == 1 and code == 0 then gme:UpLodAudioStream(path) end\n"
        "    if stage == 2 and code ~= 0 then gme:UpLodAudioStream(path) end\n"
        "  end)\n"
        "  gme:CallEnterRoom(function(code)\n"
        "    print('enter ' .. code)\n"
        "    gme:StartRecording(path)\n"
        "    coroutine.start(function() coroutine.wait(1.5) gme:StopRecording() end)\n"
        "  end)\n"
        "  gme:InitGME(1400000001, '', 'player-1', 'key', '1.0', 60000)\n"
        "  gme:GMEEnterRoom(1400000001, 'lobby', 'player-1', 'key', 1)\n"
        "end\n");
    testing_support::WriteFile(dir / "control.json", R"({"services": {"voice": {
        "settings": {"members": ["anna", "ben"]},
        "outcomes": {"UploadRecordedFile": ["error"]}}}})");
    tessera_host::RunOptions o;
    o.game = zip;
    o.dataDir = (dir / "reldata").string();
    // At 30 frames a second this is 4 s of game time, enough for the recording of 1.5 s and the
    // two uploads after it.
    o.frames = 120;
    o.fixedDt = true;
    o.servicesFile = (dir / "control.json").string();
    o.servicesJournal = (dir / "journal.ndjson").string();
    std::string out = testing_support::RunDevice(o);
    // Looks for each line anywhere in the output, without checking the order; the list of calls
    // below does that. The message shows only the first 4000 characters of a long output.
    for (const char* line :
         {"enter 0", "member anna", "member ben", "ptt 1 0", "ptt 2 8195", "ptt 2 0"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out.substr(0, 4000);
    std::vector<std::string> calls;
    std::ifstream in(dir / "journal.ndjson");
    for (std::string line; std::getline(in, line);) {
        json l = json::parse(line);
        if (l["service"] == "voice") calls.push_back(l["call"]);
    }
    // GenAuthBuffer appears twice: InitGME makes one for voice messages without a room, and
    // GMEEnterRoom makes one for the lobby. UploadRecordedFile appears twice because of the failed
    // first try.
    const std::vector<std::string> expected = {
        "SetTestEnv",          "SetAppVersion",      "Init",
        "GenAuthBuffer",       "ApplyPttAuthbuffer", "CheckMic",
        "SetMaxMessageLength", "GenAuthBuffer",      "EnterRoom",
        "StartRecording",      "StopRecording",      "UploadRecordedFile",
        "UploadRecordedFile"};
    EXPECT_EQ(calls, expected);
}

}  // namespace

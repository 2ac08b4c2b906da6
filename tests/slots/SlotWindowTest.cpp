// The slot windows on the virtual clock (1/16 s per frame): the animator window by its
// animator's state, the frames its callbacks run at and its log line; the skeletal window by
// its callbacks' order and frames, its particle groups and the pose it shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tessera/Framework.h"
#include "Tessera/slots/SlotWindow.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "scripting/bind/Bindings.h"
#include "scripting/runtime/State.h"
#include "tests/support/LogCapture.h"

namespace {

using Tessera::SlotWindowAnimator;
using Tessera::SlotWindowSpine;
using Lines = std::vector<std::string>;

// A sixteenth has an exact binary form, so frame times add up without rounding: 8 frames are
// exactly 0.5 s and 4 are exactly 0.25 s. The exact frame numbers expected below rest on this.
constexpr float kFrame = 1.0f / 16;

// Opening 0.5 s (8 frames) scales the window up, closing 0.25 s (4 frames) down; both go back
// to Idle when they end. "Win" loops.
const std::string kStates = R"(
  "clips": [
    {"name": "open", "length": 0.5, "curves": [{"path": "", "property": "localScale.x", "keys": [[0, 0], [0.5, 1]]}]},
    {"name": "close", "length": 0.25, "curves": [{"path": "", "property": "localScale.x", "keys": [[0, 1], [0.25, 0]]}]},
    {"name": "win", "length": 1, "loop": true, "curves": [{"path": "", "property": "localScale.y", "keys": [[0, 1], [1, 2]]}]}],
  "layers": [{"name": "Base Layer", "defaultState": "Idle",
    "states": [{"name": "Idle"}, {"name": "OpenAnimation", "clip": "open"},
               {"name": "CloseAnimation", "clip": "close"}, {"name": "Win", "clip": "win"}],
    "transitions": [{"from": "OpenAnimation", "to": "Idle", "hasExitTime": true, "exitTime": 1},
                    {"from": "CloseAnimation", "to": "Idle", "hasExitTime": true, "exitTime": 1}]}])";
// Begins with a comma because it is appended to kStates inside the same JSON object. One entry
// leaves "layer" out and the other gives 0, so the loader has to accept both forms.
const std::string kBehaviours = R"(,
  "behaviours": [{"state": "OpenAnimation", "type": "SlotWindowOpenStateMachineBehavior"},
                 {"state": "CloseAnimation", "layer": 0, "type": "SlotWindowCloseStateMachineBehavior"}])";
// kStates carries no outer braces, so a test can join it with its own behaviours, or with none,
// and still get one valid object.
const std::string kWindow = "{" + kStates + kBehaviours + "}";

// Runs one player on the virtual clock and records each callback as "what@frame", so a test checks
// order and timing by comparing a list of strings. The skeletal fixture below builds on it.
class Window : public ::testing::Test {
protected:
    // The log capture comes first so that it also holds what the engine logs while starting.
    // Components are registered and the services installed before a test creates its first object.
    void SetUp() override {
        log = std::make_unique<testing_support::LogCapture>();
        engine::RegisterBuiltinComponents();
        engine::PlayerConfig pc;
        pc.virtualClock = true;
        pc.fixedFrameStep = kFrame;
        player = std::make_unique<engine::Player>(pc);
        engine::InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
    }
    // Takes things down in reverse: the player goes while the services still exist, and the log
    // capture stays until the end. The fixture's own lines outlive the player, so a callback that
    // runs while it is torn down still has a list to write to.
    void TearDown() override {
        player.reset();
        engine::ShutdownServices();
        log.reset();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) player->Frame();
    }
    // Counts log entries that contain the text, not occurrences within an entry, so a test may
    // pass only the start of a message.
    int Logged(const std::string& text) const {
        int n = 0;
        for (auto& e : log->entries()) n += e.text.find(text) != std::string::npos;
        return n;
    }
    // A window whose animator has `controller` (the window asset format); callbacks are
    // recorded with the frame they ran in.
    SlotWindowAnimator* MakeWindow(const std::string& controller = kWindow) {
        // Replaces the pointer from an earlier call without destroying that object. A test that
        // makes several windows destroys each one itself before making the next.
        go = engine::GameObject::Create("Window", true);
        anim = go->AddComponent<engine::Animator>();
        std::string error;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a pointer.
        EXPECT_TRUE(Tessera::LoadSlotWindowController(*anim, controller, &error)) << error;
        // Added inactive so that the animator is set before the window wakes.
        go->SetActive(false);
        auto* w = go->AddComponent<SlotWindowAnimator>();
        w->animator = engine::Ref<engine::Animator>(anim);
        w->OnOpenAnimationCompleted = [this] { Record("open"); };
        w->OnCloseAnimationCompleted = [this] { Record("close"); };
        go->SetActive(true);
        return w;
    }
    // The frame is relative to the last Mark. With a mark at frame 1, a callback in frame 9 is
    // recorded as "open@8".
    void Record(const std::string& what) {
        lines.push_back(what + "@" + std::to_string(engine::Time::frameCount() - start));
    }
    // Frames are counted from here.
    void Mark() { start = engine::Time::frameCount(); }

    // Held by pointer so that TearDown can fix the order in which the player and the log capture
    // go, with the services shut down between them.
    std::unique_ptr<testing_support::LogCapture> log;
    std::unique_ptr<engine::Player> player;
    // Not owned by the fixture: go and anim point at the window made last and dangle once it is
    // destroyed.
    engine::GameObject* go = nullptr;
    engine::Animator* anim = nullptr;
    Lines lines;
    int start = 0;
};

TEST_F(Window, NothingPlaysUntilAskedAndAnOpenIsReportedOnceAtItsEnd) {
    SlotWindowAnimator* w = MakeWindow();
    Frames(1);
    EXPECT_FALSE(w->IsPlaying());
    // With no animation asked for, the window keeps its animator disabled, so the default Idle
    // state is not even advanced.
    EXPECT_FALSE(anim->enabled());
    Mark();
    w->Play("OpenAnimation");
    EXPECT_TRUE(w->IsPlaying());
    // Read before any frame has run, so Play must already have put the animator into the opening
    // state.
    EXPECT_FLOAT_EQ(w->GetCurrAnimatorStateLength(0), 0.5f);
    Frames(4);
    // 4 frames are 0.25 s, the middle of a 0.5 s curve from 0 to 1, hence a scale of 0.5.
    EXPECT_FLOAT_EQ(go->transform()->localScale().x, 0.5f);  // half open
    Frames(4);
    EXPECT_EQ(lines, (Lines{"open@8"}));
    EXPECT_FALSE(w->IsPlaying());
    EXPECT_FALSE(w->isOpening());
    // The same state left again in this enable period (the animator driven directly) reports
    // nothing.
    anim->set_enabled(true);
    // This goes round the window's own Play, so the mark that the open was already reported is
    // still set. The 10 frames that follow outlast the 8 of the clip, so the state is surely left
    // again.
    anim->Play("OpenAnimation");
    Frames(10);
    EXPECT_EQ(lines, (Lines{"open@8"}));
}

TEST_F(Window, EverySecondOpenIsReportedAndLeavesOtherStatesFree) {
    SlotWindowAnimator* w = MakeWindow();
    Frames(1);
    Mark();
    w->Play("OpenAnimation");
    Frames(8);
    // Asking through the window makes the report due again, unlike driving the animator directly.
    // The second open starts at frame 8 and ends at 8 + 8 = 16.
    w->Play("OpenAnimation");
    Frames(8);
    EXPECT_EQ(lines, (Lines{"open@8", "open@16"}));
    EXPECT_FALSE(w->isOpening());
    w->Play("Win");
    EXPECT_EQ(anim->GetCurrentAnimatorStateInfo(0).name, "Win");
    EXPECT_TRUE(w->IsPlaying());
    // An opening that has ended must not count as running, or "Win" would have been refused and
    // logged.
    EXPECT_EQ(Logged("Trying to play"), 0);
}

TEST_F(Window, OtherStatesAreRefusedWhileClosingUntilAStopWithoutCallbacks) {
    SlotWindowAnimator* w = MakeWindow();
    Frames(1);
    Mark();
    w->Play("CloseAnimation");
    Frames(1);
    // A refused state leaves one log line and changes nothing else: the close goes on, and the
    // window still counts as closing.
    w->Play("Win");
    EXPECT_EQ(Logged("Trying to play [Win] during open/close animation"), 1);
    EXPECT_EQ(anim->GetCurrentAnimatorStateInfo(0).name, "CloseAnimation");
    EXPECT_TRUE(w->isClosing());
    // Passing true ends the close silently. It must also clear the closing flag, or the next
    // Play("Win") would be refused as well.
    w->Stop(true);
    EXPECT_FALSE(w->isClosing());
    EXPECT_FALSE(w->IsPlaying());
    w->Play("Win");
    EXPECT_EQ(anim->GetCurrentAnimatorStateInfo(0).name, "Win");
    EXPECT_TRUE(w->IsPlaying());
    // Twice the 4 frames of the close, so a report still pending from the stopped animation would
    // show up here.
    Frames(8);
    EXPECT_TRUE(lines.empty());
    // A close that runs to its end reports in its fourth frame.
    Mark();
    w->Play("CloseAnimation");
    Frames(2);
    EXPECT_FLOAT_EQ(go->transform()->localScale().x, 0.5f);  // half closed
    // One frame past the end of the close (2 + 3 = 5), which shows both that the report came in
    // frame 4 and that it is not repeated.
    Frames(3);
    EXPECT_EQ(lines, (Lines{"close@4"}));
}

TEST_F(Window, StopReportsTheEndAtOnceUnlessCallbacksAreIgnored) {
    struct Case {
        const char* state;
        bool ignore;
        Lines expected;
    } cases[] = {{"OpenAnimation", false, {"open@2"}},
                 {"OpenAnimation", true, {}},
                 {"CloseAnimation", false, {"close@2"}},
                 {"CloseAnimation", true, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.ignore ? " ignoring callbacks" : ""));
        lines.clear();
        SlotWindowAnimator* w = MakeWindow();
        Frames(1);
        Mark();
        w->Play(c.state);
        // Two frames lie inside both clips (8 and 4 frames), so a report at 2 can only come from
        // Stop and not from the clip's own end.
        Frames(2);
        w->Stop(c.ignore);
        EXPECT_EQ(lines, c.expected);
        EXPECT_FALSE(w->IsPlaying());
        EXPECT_FALSE(w->isOpening() || w->isClosing());
        w->Stop();  // not playing: nothing
        // Runs past the end of either clip, so an end reported by Stop and then again by the
        // animator would be seen as a second line.
        Frames(10);
        EXPECT_EQ(lines, c.expected);
        // Each case makes a new window. Without this the earlier ones would stay in the scene for
        // the following cases.
        engine::Object::DestroyImmediate(go);
    }
}

TEST_F(Window, ClosingDuringAnOpenReportsTheOpenThenPlaysTheClose) {
    SlotWindowAnimator* w = MakeWindow();
    Frames(1);
    Mark();
    w->Play("OpenAnimation");
    Frames(3);
    w->Play("CloseAnimation");  // leaving the opening state ends the opening
    // No frame runs between Play and this check, so the open is reported inside the Play call
    // itself. Unlike "Win", a close is let through while the window opens.
    EXPECT_EQ(lines, (Lines{"open@3"}));
    EXPECT_TRUE(w->IsPlaying());
    EXPECT_TRUE(w->isClosing());
    Frames(4);
    // The close starts at frame 3 and lasts 4 frames, so it reports at 7.
    EXPECT_EQ(lines, (Lines{"open@3", "close@7"}));
}

TEST_F(Window, DisablingStopsWithoutCallbacksAndEnablingClearsTheGuard) {
    SlotWindowAnimator* w = MakeWindow();
    Frames(1);
    Mark();
    w->Play("OpenAnimation");
    Frames(2);
    // Disabling acts like Stop(true): the playing state and the opening flag are cleared, but
    // nobody is told.
    w->set_enabled(false);
    EXPECT_FALSE(w->IsPlaying());
    EXPECT_FALSE(w->isOpening());
    EXPECT_TRUE(lines.empty());
    w->set_enabled(true);
    EXPECT_FALSE(w->isOpenCallBackCompleted());
    // Counts afresh from the second Play, so the full open reads 8 again instead of including the
    // 2 frames before the window was disabled.
    Mark();
    w->Play("OpenAnimation");
    Frames(8);
    EXPECT_EQ(lines, (Lines{"open@8"}));
    EXPECT_TRUE(w->isOpenCallBackCompleted());
}

TEST_F(Window, WithoutBehavioursOnlyStopReports) {
    // The same states without the behaviours: the animator still goes back to Idle after 8 frames,
    // but nothing passes that on to the window.
    SlotWindowAnimator* w = MakeWindow("{" + kStates + "}");
    Frames(1);
    Mark();
    w->Play("OpenAnimation");
    Frames(12);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(w->isOpening());  // never told
    // Refused even though the clip ended 4 frames ago, because the window goes by its own opening
    // flag and not by the animator's state.
    w->Play("Win");
    EXPECT_EQ(Logged("Trying to play [Win]"), 1);
    w->Stop();
    // Stop is the one that clears the flag here, so the end is reported when it is called, at
    // frame 12, and not when the clip ended at frame 8.
    EXPECT_EQ(lines, (Lines{"open@12"}));
    w->Play("Win");
    EXPECT_EQ(anim->GetCurrentAnimatorStateInfo(0).name, "Win");
}

TEST_F(Window, BadWindowAssetsAreRefusedAndLeaveTheAnimatorAsItWas) {
    // The reason is only a part of the expected message. Cases built on kStates have valid layers
    // and clips and one fault in "behaviours".
    struct Case {
        std::string json;
        std::string reason;
    } cases[] = {
        {"[1, 2]", "not a JSON object"},
        {"{" + kStates + R"(, "behaviours": {})" + "}", "not an array"},
        {"{" + kStates +
             R"(, "behaviours": [{"state": "Nope", "type": "SlotWindowOpenStateMachineBehavior"}])" +
             "}",
         "no state 'Nope'"},
        {"{" + kStates +
             R"(, "behaviours": [{"state": "Win", "layer": 3, "type": "SlotWindowOpenStateMachineBehavior"}])" +
             "}",
         "on layer 3"},
        {"{" + kStates + R"(, "behaviours": [{"state": "Win", "type": "Other"}])" + "}",
         "unknown behaviour type 'Other'"},
        {"{" + kStates + R"(, "behaviours": [{"type": "SlotWindowOpenStateMachineBehavior"}])" +
             "}",
         "needs"},
        {"{" + kStates +
             R"(, "behaviours": [{"state": "Win", "layer": "0", "type": "SlotWindowOpenStateMachineBehavior"}])" +
             "}",
         "whole number"},
        {R"({"layers": []})", "layer"},
    };
    // One animator serves every case, so a controller left behind by one failed load would also
    // fail the cases after it.
    auto* a = engine::GameObject::Create("A", true)->AddComponent<engine::Animator>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::string error;
        EXPECT_FALSE(Tessera::LoadSlotWindowController(*a, c.json, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A fault in the behaviours must be found before the controller is set, or a half-loaded
        // window would remain.
        EXPECT_EQ(a->controller(), nullptr);
    }
}

TEST_F(Window, ScriptsPlayAndHearTheEnds) {
    SlotWindowAnimator* w = MakeWindow();
    // Cleared so that the opening's end can reach the test only through the function the script
    // assigns below.
    w->OnOpenAnimationCompleted = nullptr;
    Frames(1);
    luart::State lua;
    Tessera::RegisterBindings(lua);
    lua.SetGlobal("window", luart::Value::Object(w));
    // The script leaves its results in globals because each DoString is a chunk of its own, and
    // locals would be gone by the next one.
    lua.DoString(R"(
        ends = {}
        window.OnOpenAnimationCompleted = function() ends[#ends + 1] = "open" end
        window.OnCloseAnimationCompleted = function() ends[#ends + 1] = "close" end
        window:Play(Tessera.SlotWindowAnimator.OpenAnimationName)
        playing = window.IsPlaying
        length = window:GetCurrAnimatorStateLength(0)
        window.playOpenAnimation = true
    )");
    EXPECT_TRUE(lua.DoString("return playing")[0].AsBool());
    EXPECT_DOUBLE_EQ(lua.DoString("return length")[0].AsNumber(), 0.5);
    EXPECT_TRUE(w->playOpenAnimation);
    Frames(8);
    // No frame runs after this, so "close" gets into the list only because Stop reports the end at
    // once. "open" is already there from the 8 frames before.
    lua.DoString(R"(
        window:Play("CloseAnimation", 0, 0.5)
        window:Stop()
        hasAnimator = window.animator ~= nil
    )");
    EXPECT_EQ(lua.DoString("return table.concat(ends, ',')")[0].AsString(), "open,close");
    EXPECT_TRUE(lua.DoString("return hasAnimator")[0].AsBool());
}

// --- the skeletal window ---------------------------------------------------------------------

// "open" 0.5 s, "close" 0.25 s and "idle" 0.5 s move the root bone; "wave" holds it at x 7.
const char* kSkeleton = R"({
  "bones": [{"name": "root"}],
  "animations": {
    "open": {"bones": {"root": {"translate": [[0, 10, 0], [0.5, 20, 0]]}}},
    "close": {"bones": {"root": {"translate": [[0, 30, 0], [0.25, 40, 0]]}}},
    "idle": {"bones": {"root": {"translate": [[0, 50, 0], [0.5, 60, 0]]}}},
    "wave": {"bones": {"root": {"translate": [[0, 7, 0], [1, 7, 0]]}}}
  }
})";

class Spine : public Window {
protected:
    // A window with its graphic (data set unless `withData` is false) and three particle
    // objects per phase, all active to begin with.
    SlotWindowSpine* MakeSpine(bool withData = true) {
        go = engine::GameObject::Create("Spine", true);
        graphic = go->AddComponent<engine::SkeletonGraphic>();
        if (withData) SetData();
        // Inactive while the graphic, the particle lists and the callbacks are filled in, so the
        // window first wakes with all of them in place.
        go->SetActive(false);
        auto* s = go->AddComponent<SlotWindowSpine>();
        s->skeletonGraphic = engine::Ref<engine::SkeletonGraphic>(graphic);
        // Each group gets three objects of its own, created active, so a group found off was
        // switched off by the window.
        for (auto* group : {&s->openParticleList, &s->idleParticleList, &s->closeParticleList})
            for (int i = 0; i < 3; ++i) group->emplace_back(engine::GameObject::Create("p", true));
        s->OnOpenAnimationCompleted = [this] { Record("open"); };
        s->OnCloseAnimationCompleted = [this] { Record("close"); };
        // Recorded in the same list as the open and close reports, so the order of two callbacks
        // in one frame can be checked too.
        s->OnSpineAnimationComplete = [this](const std::string& n) { Record("complete " + n); };
        go->SetActive(true);
        return s;
    }
    // Separate from MakeSpine so that a test can supply the data late. A failed ASSERT leaves only
    // this function, not the test that called it.
    void SetData() {
        std::string error;
        auto data = engine::skeletal::SkeletonData::Parse(kSkeleton, &error);
        ASSERT_TRUE(data) << error;
        graphic->rig.SetSkeletonData(data);
    }
    // Which groups are on: "o", "i", "c" for open, idle, close (a group counts when all of it is).
    static std::string On(SlotWindowSpine* s) {
        // An empty group would count as on. MakeSpine puts three objects into each, so that does
        // not arise here.
        auto all = [](const std::vector<engine::Ref<engine::GameObject>>& g) {
            for (auto& r : g)
                if (!r->activeSelf()) return false;
            return true;
        };
        return std::string(all(s->openParticleList) ? "o" : "") +
               (all(s->idleParticleList) ? "i" : "") + (all(s->closeParticleList) ? "c" : "");
    }
    // The animations move the root through separate ranges (open 10 to 20, close 30 to 40, idle 50
    // to 60, wave 7), so this one number tells which of them is shown. It needs the skeleton data
    // to be set.
    float RootX() const { return graphic->rig.skeleton()->FindBone("root")->x; }
    engine::SkeletonGraphic* graphic = nullptr;
};

TEST_F(Spine, OpenThenIdleLoopThenCloseWithTheirParticles) {
    SlotWindowSpine* s = MakeSpine();
    EXPECT_EQ(On(s), "");  // every group off once initialised
    EXPECT_TRUE(s->IsSubscribed());
    // The first flag has idle follow the opening. The other two have the open and idle groups
    // switched off when the next phase takes over.
    s->playIdleAnimation = true;
    s->needCloseOpen = true;
    s->needCloseIdle = true;
    Mark();
    s->Play("OpenAnimation");
    EXPECT_FLOAT_EQ(RootX(), 10);  // the first pose at once
    EXPECT_EQ(On(s), "o");
    Frames(8);
    // The opening's end, then idle with its particles (the opening's off), then the report.
    EXPECT_EQ(lines, (Lines{"open@8", "complete open@8"}));
    EXPECT_EQ(On(s), "i");
    // Idle starts 1 s after the opening began and reports every loop.
    Frames(16);
    // Idle begins at frame 16 and one loop is 8 frames, so its first report comes at 24 and the
    // next at 32.
    EXPECT_EQ(lines, (Lines{"open@8", "complete open@8", "complete idle@24"}));
    Frames(8);
    EXPECT_EQ(lines.back(), "complete idle@32");
    lines.clear();
    Mark();
    s->Play("CloseAnimation");
    EXPECT_FLOAT_EQ(RootX(), 30);
    EXPECT_EQ(On(s), "c");  // idle off (needCloseIdle), close on
    Frames(4);
    EXPECT_EQ(lines, (Lines{"close@4", "complete close@4"}));
}

TEST_F(Spine, OtherNamesPlayThemselvesAndTheGroupsStayWithoutTheFlags) {
    SlotWindowSpine* s = MakeSpine();
    s->playIdleAnimation = true;
    Mark();
    s->Play("OpenAnimation");
    Frames(8);
    // Idle's particles join the opening's instead of replacing them, and the close below adds a
    // third group, since neither flag is set.
    EXPECT_EQ(On(s), "oi");  // the opening group stays on without needCloseOpen
    s->Play("CloseAnimation");
    EXPECT_EQ(On(s), "oic");
    s->Play("wave", true);
    EXPECT_FLOAT_EQ(RootX(), 7);
    // A name other than the open and close ones plays that animation directly and touches no
    // particle group.
    EXPECT_EQ(On(s), "oic");
    lines.clear();
    Mark();
    Frames(32);
    // "wave" lasts 1 s, which is 16 frames, and loops because Play was given true. It sends only
    // the general completion, with no open or close report.
    EXPECT_EQ(lines, (Lines{"complete wave@16", "complete wave@32"}));
    // PlayCloseAnimation leaves the particles alone; Stop clears every track.
    lines.clear();
    Mark();
    s->PlayCloseAnimation();
    Frames(4);
    EXPECT_EQ(lines, (Lines{"close@4", "complete close@4"}));
    s->Stop();
    EXPECT_EQ(graphic->rig.state()->GetCurrent(0), nullptr);
}

TEST_F(Spine, DisabledWindowsHearNothingAndAreSubscribedOnceWhenEnabledAgain) {
    SlotWindowSpine* s = MakeSpine();
    s->set_enabled(false);
    EXPECT_FALSE(s->IsSubscribed());
    Mark();
    // Play is still called on the disabled window, and the 8 frames cover the whole opening, so
    // silence here comes from the missing subscription.
    s->Play("OpenAnimation");
    Frames(8);
    EXPECT_TRUE(lines.empty());
    // Enabled twice with a disable between. If the subscriptions piled up, each line below would
    // appear more than once.
    s->set_enabled(true);
    s->set_enabled(false);
    s->set_enabled(true);
    Mark();
    s->Play("OpenAnimation");
    Frames(8);
    EXPECT_EQ(lines, (Lines{"open@8", "complete open@8"}));
}

TEST_F(Spine, AGraphicWithoutDataIsWaitedForForABoundedTime) {
    struct Case {
        int framesBeforeData;
        bool subscribed;
    } cases[] = {{1, true}, {8, true}, {30, true}, {40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framesBeforeData);
        lines.clear();
        SlotWindowSpine* s = MakeSpine(false);
        EXPECT_FALSE(s->IsSubscribed());
        s->Play("OpenAnimation");  // no animation state: nothing happens
        Frames(c.framesBeforeData);
        SetData();
        // The waiting window gets one frame in which to notice the data and subscribe.
        Frames(1);
        EXPECT_EQ(s->IsSubscribed(), c.subscribed);
        Mark();
        s->Play("OpenAnimation");
        Frames(8);
        // Once the wait has run out, setting the data does not bring the callbacks back, so the
        // last case expects an empty list.
        EXPECT_EQ(lines, c.subscribed ? (Lines{"open@8", "complete open@8"}) : Lines{});
        engine::Object::DestroyImmediate(go);
    }
}

TEST_F(Spine, ScriptsDriveTheSkeletalWindow) {
    SlotWindowSpine* s = MakeSpine();
    s->OnSpineAnimationComplete = nullptr;
    luart::State lua;
    Tessera::RegisterBindings(lua);
    lua.SetGlobal("window", luart::Value::Object(s));
    // The script changes openname, so "OpenAnimation" now plays "wave". The completion passes the
    // name of the animation that really ran, and it comes after 16 frames instead of 8.
    lua.DoString(R"(
        done = {}
        window.OnSpineAnimationComplete = function(name) done[#done + 1] = name end
        window.openname = "wave"
        window.playIdleAnimation = false
        window:Play("OpenAnimation")
        hasGraphic = window.skeletonGraphic ~= nil
    )");
    Frames(16);
    EXPECT_EQ(lua.DoString("return table.concat(done, ',')")[0].AsString(), "wave");
    EXPECT_TRUE(lua.DoString("return hasGraphic")[0].AsBool());
    // Stop clears the close before it has run a frame. The 8 frames that follow would cover its 4,
    // so the list still holding only "wave" shows that no completion was sent.
    lua.DoString("window:PlayCloseAnimation() window:Stop()");
    Frames(8);
    EXPECT_EQ(lua.DoString("return table.concat(done, ',')")[0].AsString(), "wave");
}

}  // namespace

// Scripts drive skeletal animations through the binding surface and Util's helpers.
#include "tests/scripting/Fixture.h"

namespace {

using scripting_test::ScriptHost;

// "pop" lasts 0.5 s with an event at 0.25; "idle" is a 0.5 s loop.
const char* kSetup = R"(
    local json = [==[{
      "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 4}],
      "slots": [{"name": "body", "bone": "root", "attachment": "box",
                 "attachments": {"box": {"width": 10, "height": 10}}}],
      "animations": {
        "pop": {"bones": {"arm": {"rotate": [[0, 0], [0.5, 90]]}}, "events": [[0.25, "ding"]]},
        "idle": {"bones": {"root": {"translate": [[0, 0, 0], [0.5, 8, 0]]}}}
      }}]==]
    data = Skeletal.SkeletonData.Parse(json)
    go = Engine.GameObject.New('rig')
    g = go:AddComponent('SkeletonGraphic')
    g.skeletonData = data
    log = {}
    function note(s) log[#log + 1] = s end
)";

// The setup text and the test's own script are joined into one chunk. The setup leaves data, go,
// g, log and note as globals, so later Eval calls can use them, while its json string is local to
// the chunk.
TEST_F(ScriptHost, ScriptSkeletonStateAndEntries) {
    Boot();
    ASSERT_EQ(Eval(std::string(kSetup) + R"(
        local st = g.AnimationState
        st:AddEvent(function(e, ev) note(ev.Name .. '@' .. e.Animation.Name) end)
        local e = st:SetAnimation(0, 'pop', false)
        e:AddComplete(function(x) note('complete ' .. x.Animation.Name) end)
        e:AddEnd(function() note('end') end)
        local q = st:AddAnimation(0, 'idle', true, 0)
        q:AddStart(function() note('start idle') end)
        return tostring(data:FindAnimation('pop').Duration) .. ' ' .. #data.Animations)"),
              "0.5 2");
    // "pop" passes its event at 0.25 s and ends at 0.5 s. "idle" was queued with delay 0, so it
    // takes over at that end and is 0.2 s in when the frames stop.
    for (int i = 0; i < 21; ++i) player->Frame();  // 0.7 s
    EXPECT_EQ(Eval("return table.concat(log, ',')"), "ding@pop,complete pop,end,start idle");
    EXPECT_EQ(Eval("return g.AnimationState:GetCurrent(0).Animation.Name"), "idle");
    // The skeleton data reached through the component must compare equal in Lua to the value the
    // script assigned.
    EXPECT_EQ(Eval("return tostring(g.Skeleton.Data == data)"), "true");
    // Bad data: nil and one error.
    EXPECT_EQ(Eval("return tostring(Skeletal.SkeletonData.Parse('{\"bones\": [{\"name\": \"a\", \"parent\": \"b\"}]}'))"),
              "nil");
    EXPECT_TRUE(Logged(engine::LogType::Error, "unknown parent 'b'"));
    // A failing handler is reported and the frame loop goes on.
    EXPECT_EQ(Eval(R"(
        g.AnimationState:SetAnimation(1, 'pop', false):AddComplete(function() error('boom') end)
        return 'ok')"),
              "ok");
    // Twenty frames are about 0.67 s, enough for the 0.5 s "pop" to complete and call the failing
    // handler.
    for (int i = 0; i < 20; ++i) player->Frame();
    EXPECT_TRUE(Logged(engine::LogType::Exception, "boom") || Logged(engine::LogType::Error, "boom"));
    // A completed entry that does not loop stays current on its track, so its state can still be
    // read after the handler has failed.
    EXPECT_EQ(Eval("return tostring(g.AnimationState:GetCurrent(1).IsComplete)"), "true");
}

TEST_F(ScriptHost, ScriptCrossFades) {
    Boot();
    // A mix belongs to a direction. Going from "idle" to "pop" uses the 0.4 set for that pair,
    // while "pop" to "idle" has no entry and falls back to the default 0.1.
    ASSERT_EQ(Eval(std::string(kSetup) + R"(
        local st = g.AnimationState
        st.DefaultMix = 0.1
        st:SetMix('idle', 'pop', 0.4)
        st:SetAnimation(0, 'idle', true)
        local e = st:SetAnimation(0, 'pop', false)
        return string.format('%.2f %s %.2f', e.MixDuration, e.MixingFrom.Animation.Name,
                             st:GetMix('pop', 'idle')))"),
              "0.40 idle 0.10");
    for (int i = 0; i < 6; ++i) player->Frame();  // 0.2 s: half way
    EXPECT_EQ(Eval("local e = g.AnimationState:GetCurrent(0) return string.format('%.2f', e.MixTime)"), "0.20");
    // Fifteen frames in total make 0.5 s, past the 0.4 s fade, so the entry has let go of the
    // animation it was mixing from.
    for (int i = 0; i < 9; ++i) player->Frame();
    EXPECT_EQ(Eval("return tostring(g.AnimationState:GetCurrent(0).MixingFrom)"), "nil");
}

// The helpers are checked in sequence on the same objects, and later steps rely on what earlier
// ones leave behind, such as a time scale of 0.
TEST_F(ScriptHost, UtilSkeletalHelpers) {
    Boot();
    ASSERT_EQ(Eval(std::string(kSetup) + R"(
        local U = Tessera.Util
        n = 0
        local r = U.PlaySpineGraphicAnimation(go, 'idle', true, function() n = n + 1 end)
        -- The same animation still playing: only another handler.
        U.PlaySpineGraphicAnimation(go, 'idle', true, function() note('second') end)
        return tostring(r == g) .. ' ' .. g.timeScale)"),
              "true 1");
    for (int i = 0; i < 46; ++i) player->Frame();  // 1.53 s: three loop ends
    // The loop ends fall at 0.5, 1.0 and 1.5 s. Both handlers count three of them, so the second
    // call neither restarted the animation nor replaced the first handler. A looping animation
    // keeps its time scale of 1.
    EXPECT_EQ(Eval("return n .. ' ' .. #log .. ' ' .. g.timeScale"), "3 3 1");
    // Not looping: time scale 0 when it completes, then the callback.
    EXPECT_EQ(Eval(R"(
        Tessera.Util.PlaySpinAnim(go, 'pop', false, false, function() note('pop ' .. g.timeScale) end)
        return 'ok')"),
              "ok");
    for (int i = 0; i < 20; ++i) player->Frame();
    // The callback itself records the time scale, so "pop 0" proves that it was set to 0 before
    // the callback ran.
    EXPECT_EQ(Eval("return log[#log]"), "pop 0");
    // The world-space kind: scaled by 100, never looping, added when missing.
    EXPECT_EQ(Eval(R"(
        other = Engine.GameObject.New('world')
        a = other:AddComponent('SkeletonAnimation')
        a.skeletonData = data
        Tessera.Util.PlaySpinAnim(other, 'idle', true, true, function() note('world done') end)
        return tostring(other.transform.localScale.x) .. ' ' .. tostring(a.AnimationState:GetCurrent(0).Loop))"),
              "100 false");
    // "idle" lasts 0.5 s and was started without looping, so these 0.67 s bring it to its one
    // completion, which stops the component and calls the handler.
    for (int i = 0; i < 20; ++i) player->Frame();
    EXPECT_EQ(Eval("return log[#log] .. ' ' .. a.timeScale"), "world done 0");
    // Frozen on the first frame of 'pop'.
    EXPECT_EQ(Eval(R"(
        Tessera.Util.SetSpineAnimationNotPlay(other, 'pop')
        return a.timeScale)"),
              "0");
    // The frames run with a time scale of 0, so the track time must still be 0 afterwards.
    for (int i = 0; i < 10; ++i) player->Frame();
    EXPECT_EQ(Eval("return a.AnimationState:GetCurrent(0).TrackTime .. ' ' .. a.AnimationState:GetCurrent(0).Animation.Name"),
              "0 pop");
    // Clearing a range of tracks leaves the time scale; -1 clears all and stops.
    EXPECT_EQ(Eval(R"(
        local st = g.AnimationState
        g.timeScale = 1
        st:SetAnimation(0, 'idle', true) st:SetAnimation(1, 'pop', false) st:SetAnimation(2, 'pop', false)
        Tessera.Util.ClearSpineTrack(go, 1, 2)
        local kept = tostring(st:GetCurrent(0) ~= nil) .. tostring(st:GetCurrent(1) == nil) .. tostring(st:GetCurrent(2) == nil)
        Tessera.Util.ClearSpineTrack(go, 2, 1)
        Tessera.Util.ClearSpineTrack(go, -1, 0)
        Tessera.Util.ClearSpineTrack(other, -1, 0)
        return kept .. ' ' .. g.timeScale .. ' ' .. tostring(st:GetCurrent(0) == nil))"),
              "truetruetrue 0 true");
}

}  // namespace

// Scripts drive tweens and curves through the binding surface.
#include "tests/scripting/Fixture.h"

namespace {

using scripting_test::ScriptHost;

// Names such as tr, log, tw and value are assigned without local, so they outlive this chunk and
// the later Eval calls can read them. The test runs three tweens side by side: a delayed move, a
// plain value tween and a sequence with a callback at its end.
TEST_F(ScriptHost, ScriptTweensRunOnTheFrameClock) {
    Boot();
    ASSERT_EQ(Eval(R"(
        local go = Engine.GameObject.New('coin')
        tr = go.transform
        log = {}
        local T = Tweening
        tw = tr:DOLocalMoveY(10, 1.0):SetEase(T.Ease.Linear):SetDelay(0.2)
            :OnStart(function() log[#log + 1] = 'start' end)
            :OnComplete(function() log[#log + 1] = 'done' end)
        value = 0
        T.DOTween.To(function() return value end, function(v) value = v end, 4, 0.5)
            :SetEase(T.Ease.InQuad)
        seq = T.DOTween.Sequence()
        seq:Append(tr:DOScale(2, 0.5):SetEase(T.Ease.Linear))
           :AppendCallback(function() log[#log + 1] = 'seq' end)
        return 'ok')"),
              "ok");
    for (int i = 0; i < 6; ++i) player->Frame();  // 30 fps virtual clock: 0.2 s
    // The first 0.2 s are the delay.
    EXPECT_EQ(Eval("return tr.localPosition.y"), "0");
    // Nine more frames bring the clock to 0.5 s, of which the move has run 0.5 - 0.2 = 0.3 s. At a
    // linear 10 units per second that puts y at 3.0.
    for (int i = 0; i < 9; ++i) player->Frame();  // 0.5 s
    EXPECT_NEAR(std::stod(Eval("return tr.localPosition.y")), 3.0, 1e-3);
    // This tween has no delay and lasts 0.5 s, so it has just reached its end value of 4, where
    // the shape of the ease no longer matters.
    EXPECT_NEAR(std::stod(Eval("return value")), 4.0, 1e-4);
    EXPECT_NEAR(std::stod(Eval("return tr.localScale.x")), 2.0, 1e-4);
    // Thirty frames add 1 s. The clock then reads 1.5 s, past the move's end at 0.2 + 1.0 = 1.2 s.
    for (int i = 0; i < 30; ++i) player->Frame();
    // The order follows the clock: the move starts after its delay at 0.2 s, the sequence reaches
    // its callback at 0.5 s and the move completes at 1.2 s.
    EXPECT_EQ(Eval("return table.concat(log, ',')"), "start,seq,done");
    EXPECT_EQ(Eval("return tw:IsActive()"), "false");
    EXPECT_EQ(Eval("return Tweening.DOTween.TotalActiveTweens()"), "0");
}

TEST_F(ScriptHost, ScriptTweenControlAndErrors) {
    Boot();
    // The move has endless loops, so it is still alive when DOKill runs below. The second tween
    // raises an error from its update callback.
    ASSERT_EQ(Eval(R"(
        local go = Engine.GameObject.New('panel')
        tr = go.transform
        tw = tr:DOLocalMoveX(10, 1.0):SetEase(Tweening.Ease.Linear):SetLoops(-1, Tweening.LoopType.Yoyo)
        bad = tr:DOLocalMoveZ(1, 1.0):OnUpdate(function() error('boom') end)
        return tw:Loops())"),
              "-1");
    for (int i = 0; i < 3; ++i) player->Frame();
    // A failing script callback is reported and the frame loop goes on.
    EXPECT_TRUE(Logged(engine::LogType::Exception, "boom") || Logged(engine::LogType::Error, "boom"));
    // The count of 2 shows that the tween with the failing callback was still registered on the
    // transform beside the endless one: an error in a callback does not remove its tween.
    EXPECT_EQ(Eval("return tr:DOKill(true)"), "2");
    EXPECT_EQ(Eval("return tw:IsActive()"), "false");
    // A quarter of the way from 0 to 10 is 2.5. Eval returns a fractional number with six
    // decimals, while a whole one comes back as plain "0".
    EXPECT_EQ(Eval("local c = Engine.AnimationCurve.Linear(0, 0, 1, 10) return c:Evaluate(0.25)"),
              "2.500000");
    // In Lua 0/0 is NaN. A key with such a time is refused, and -1 stands in for the index.
    EXPECT_EQ(Eval("local c = Engine.AnimationCurve.New() return c:AddKey(0/0, 1)"), "-1");
    EXPECT_EQ(Eval("Engine.Object.Destroy(tr.gameObject) return 'ok'"), "ok");
    for (int i = 0; i < 2; ++i) player->Frame();
    EXPECT_EQ(Eval("return Tweening.DOTween.TotalActiveTweens()"), "0");
}

}  // namespace

namespace {

TEST_F(ScriptHost, ScriptAnimatorsAndStateBehaviours) {
    Boot();
    // The level-two long bracket lets the JSON contain "]]" without ending the Lua string. The
    // trigger is set here, yet the state still reads Closed, because the transition waits for a
    // frame.
    ASSERT_EQ(Eval(R"(
        local go = Engine.GameObject.New('panel')
        anim = go:AddComponent('Animator')
        anim.runtimeAnimatorController = Engine.RuntimeAnimatorController.Parse([==[{
          "parameters": [{"name": "open", "type": "trigger"}],
          "clips": [{"name": "show", "curves": [{"property": "localScale.y", "keys": [[0, 0, 1, 1], [1, 1, 1, 1]]}]}],
          "layers": [{"states": [{"name": "Closed"}, {"name": "Open", "clip": "show"}],
                      "transitions": [{"from": "Closed", "to": "Open", "conditions": [{"parameter": "open"}]}]}]}]==])
        entered = 0
        anim:GetBehaviour('Open').onStateEnter = function(a, info, layer) entered = entered + 1 end
        anim:SetTrigger('open')
        return anim:GetCurrentAnimatorStateInfo(0):IsName('Closed'))"),
              "true");
    for (int i = 0; i < 4; ++i) player->Frame();  // enter, then 3 frames of 1/30 s
    EXPECT_EQ(Eval("return entered"), "1");
    EXPECT_NEAR(std::stod(Eval("return anim:GetCurrentAnimatorStateInfo(0).normalizedTime")), 0.1,
                1e-4);
    // The clip's keys run from 0 to 1 over one second with slope 1, so the scale equals the clip
    // time: 3/30 = 0.1.
    EXPECT_NEAR(std::stod(Eval("return anim.transform.localScale.y")), 0.1, 1e-4);
    EXPECT_NE(Eval("return Engine.RuntimeAnimatorController.Parse('{}')").find("no layers"),
              std::string::npos);
}

}  // namespace

namespace {

TEST_F(ScriptHost, ScriptSoundMembers) {
    Boot();
    // A one-frame WAV (16-bit mono) under the built-in resources.
    std::string wav = std::string("RIFF") + std::string("\x26\0\0\0", 4) + "WAVEfmt " +
                      std::string("\x10\0\0\0\x01\0\x01\0\x80\xbb\0\0\0\x77\x01\0\x02\0\x10\0", 20) +
                      "data" + std::string("\x02\0\0\0\x00\x40", 6);
    // The pieces of the WAV above are built with explicit lengths because they contain zero bytes,
    // which would otherwise cut the literals short.
    scripting_test::WriteFile(dir / "resources/Sound/click.wav", wav);
    // Resources.Load takes the path without its extension. Looping is switched on before Play, so
    // a clip of one sample has no end to reach before isPlaying is read.
    EXPECT_EQ(Eval(R"(
        local clip = Engine.Resources.Load('Sound/click', 'AudioClip')
        local src = Engine.GameObject.New('sfx'):AddComponent('AudioSource')
        src.clip = clip
        src.volume = 0.5
        src.loop = true
        src:Play()
        Engine.AudioListener.volume = 0.25
        return string.format('%d %d %s %.2f', clip.samples, clip.frequency, tostring(src.isPlaying),
                             Engine.AudioListener.volume))"),
              "1 48000 true 0.25");
    // A nil clip must not raise a script error, otherwise the chunk would never reach its return.
    EXPECT_EQ(Eval("Engine.AudioSource.PlayClipAtPoint(nil, Engine.Vector3.New(0, 0, 0)) return 'ok'"), "ok");
}

}  // namespace

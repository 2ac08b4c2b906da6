/*
 * Checks skeletal animation without a player or a scene. Parsed data is shared by a Skeleton,
 * which holds the pose, and an AnimationState, which holds the tracks. Update moves time forward
 * and fires callbacks, Apply writes the resulting local pose into the skeleton, and
 * UpdateWorldTransform then derives world positions from it. The tests call these by hand with
 * chosen steps, so poses and callback order can be compared with values worked out in advance. A
 * recorder turns the callbacks into lines of text for the order checks.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "engine/anim/Skeleton.h"
#include "engine/core/Debug.h"
#include "tests/support/LogCapture.h"

using namespace engine;
using namespace engine::skeletal;

namespace {

// An arm on a root, a hand on the arm; "wave" lasts 1 s with events at 0, 0.5 and 1.
const char* kRig = R"({
  "bones": [ {"name": "hand", "parent": "arm", "x": 5},
             {"name": "root"},
             {"name": "arm", "parent": "root", "x": 10} ],
  "slots": [ {"name": "body", "bone": "root", "attachment": "body",
              "attachments": {"body": {"width": 20, "height": 20}}},
             {"name": "hand", "bone": "hand", "attachment": "open",
              "attachments": {"open": {"width": 4, "height": 4}, "fist": {"width": 3, "height": 3}}} ],
  "animations": {
    "wave": { "bones": { "arm": {"rotate": [[0, 0], [1, 90]]},
                         "root": {"translate": [[0, 0, 0], [0.5, 10, -4]]} },
              "slots": { "hand": {"attachment": [[0, "open"], [0.5, "fist"]]},
                         "body": {"color": [[0, 1, 1, 1, 1], [1, 0, 0, 0, 0]]} },
              "events": [ [1, "end"], [0, "start"], {"time": 0.5, "name": "mid", "int": 3, "float": 1.5, "string": "s"} ] },
    "jump": { "bones": { "root": {"scale": [[0, 1, 1], [0.5, 2, 0.5]]} } },
    "still": {}
  },
  "default": "wave"
})";

// The check here is EXPECT because a fatal gtest assertion cannot be used in a function that
// returns a value. On a parse failure the caller gets null.
std::shared_ptr<SkeletonData> Rig() {
    std::string error;
    auto d = SkeletonData::Parse(kRig, &error);
    EXPECT_TRUE(d) << error;
    return d;
}

// Every callback of the state as one line, in order.
struct Recorder {
    std::vector<std::string> lines;
    // The handlers capture this recorder's address, so it must stay in place for as long as the
    // state can call them.
    explicit Recorder(AnimationState& s) {
        s.onStart.push_back([this](TrackEntry& e) { lines.push_back("start " + e.name()); });
        s.onComplete.push_back([this](TrackEntry& e) { lines.push_back("complete " + e.name()); });
        s.onEnd.push_back([this](TrackEntry& e) { lines.push_back("end " + e.name()); });
        s.onEvent.push_back(
            [this](TrackEntry&, const Event& ev) { lines.push_back("event " + ev.name); });
    }
    // Hands over the lines and leaves the list empty, so a check sees just the callbacks since the
    // previous Take.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
};

using Lines = std::vector<std::string>;

// The rig is authored out of order on purpose: "hand" comes before its parent, and the events of
// "wave" are listed as 1, 0, 0.5.
TEST(SkeletonData, ParsesBonesSlotsAndDurations) {
    auto d = Rig();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->bones.size(), 3u);
    EXPECT_EQ(d->bones[d->FindBone("hand")].parent, d->FindBone("arm"));
    // Parents come before their children whatever the authored order.
    std::vector<int> pos(3);
    // Inverts the order list: pos gives the place at which a bone is processed, so a parent must
    // have a smaller number than its child.
    for (int i = 0; i < 3; ++i) pos[d->boneOrder[i]] = i;
    EXPECT_LT(pos[d->FindBone("root")], pos[d->FindBone("arm")]);
    EXPECT_LT(pos[d->FindBone("arm")], pos[d->FindBone("hand")]);
    EXPECT_FLOAT_EQ(d->FindAnimation("wave")->duration, 1.0f);
    // The duration comes from the content, here the last scale key at 0.5. "still" has no keys or
    // events and so lasts 0.
    EXPECT_FLOAT_EQ(d->FindAnimation("jump")->duration, 0.5f);
    EXPECT_FLOAT_EQ(d->FindAnimation("still")->duration, 0.0f);
    const auto& ev = d->FindAnimation("wave")->events;
    ASSERT_EQ(ev.size(), 3u);
    // The events come out sorted by time, which lets playback walk through them in order.
    EXPECT_EQ(ev[0].name, "start");
    EXPECT_EQ(ev[1].name, "mid");
    EXPECT_EQ(ev[1].intValue, 3);
    EXPECT_FLOAT_EQ(ev[1].floatValue, 1.5f);
    EXPECT_EQ(ev[1].stringValue, "s");
    EXPECT_EQ(d->defaultAnimation, "wave");
}

TEST(SkeletonData, BadInputGivesOneReasonAndNoData) {
    // The reason is matched as a part of the message. Numbers fail at two stages: 1e20 is a
    // readable number that the range check refuses, while 1e999 already overflows in the JSON
    // reader.
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {R"({"bones": [{"name": "a", "parent": "ghost"}]})", "unknown parent 'ghost'"},
        {R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b", "parent": "a"}]})", "cycle"},
        {R"({"bones": [{"name": "a", "parent": "a"}]})", "cycle"},
        {R"({"bones": [{"name": "a"}, {"name": "a"}]})", "defined twice"},
        {R"({"bones": []})", "no bones"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "b"}]})", "unknown bone 'b'"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"b": {"rotate": [[0, 1]]}}}}})",
         "unknown bone 'b'"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [[0, 1e20]]}}}}})",
         "out of range"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [[0, "NaN"]]}}}}})",
         "not a number"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [[1, 0], [0.5, 1]]}}}}})",
         "go back"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"events": [[-1, "e"]]}}})", "negative"},
        {R"({"bones": [{"name": "a", "x": -1e30}]})", "out of range"},
        {R"({"bones": [{"name": "a", "x": 1e999}]})", "number overflow"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "a", "attachment": "z"}]})",
         "unknown attachment 'z'"},
        {R"({"atlas": {"regions": {"r": [0, 0, 4, 4]}}, "bones": [{"name": "a"}],
             "slots": [{"name": "s", "bone": "a", "attachments": {"q": {}}}]})",
         "unknown region 'q'"},
        {R"({"bones": [{"name": "a"}], "default": "none"})", "unknown default animation"},
        {R"({"bones": [{"name": "a"}])", "parse error"},
        {R"([1, 2])", "not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        std::string error;
        EXPECT_FALSE(SkeletonData::Parse(c.json, &error));
        // Printing the whole error on failure shows which other reason was given instead.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Skeleton, PoseAtExactTimes) {
    auto d = Rig();
    Skeleton sk(d);
    AnimationState st(d);
    st.SetAnimation(0, "wave", false);
    // The dt values add up, so the poses are taken at 0, 0.25, 0.5, 0.75, 1 and 2 s. At 0.25 s the
    // arm is at 90 * 0.25 = 22.5 degrees, the root is half way to its key at 0.5 s, and alpha is 1
    // - 0.25 = 0.75. The attachment does not blend: it switches at exactly 0.5 s. The last step
    // goes past the end and must hold the final pose.
    struct Step {
        float dt;
        float armRotation, rootX, rootY;
        const char* hand;
        float bodyAlpha;
    } steps[] = {
        {0.0f, 0, 0, 0, "open", 1},       {0.25f, 22.5f, 5, -2, "open", 0.75f},
        {0.25f, 45, 10, -4, "fist", 0.5f}, {0.25f, 67.5f, 10, -4, "fist", 0.25f},
        {0.25f, 90, 10, -4, "fist", 0},    {1.0f, 90, 10, -4, "fist", 0},
    };
    for (const Step& s : steps) {
        st.Update(s.dt);
        // Apply reports whether a track had something to pose. It follows Update, which alone
        // moves the track time.
        ASSERT_TRUE(st.Apply(sk));
        SCOPED_TRACE(st.GetCurrent(0)->trackTime);
        EXPECT_NEAR(sk.FindBone("arm")->rotation, s.armRotation, 1e-4);
        EXPECT_NEAR(sk.FindBone("root")->x, s.rootX, 1e-4);
        EXPECT_NEAR(sk.FindBone("root")->y, s.rootY, 1e-4);
        EXPECT_EQ(sk.FindSlot("hand")->attachment, s.hand);
        EXPECT_NEAR(sk.FindSlot("body")->color.a, s.bodyAlpha, 1e-5);
    }
    // World transform at the end: the arm turned 90 degrees carries the hand up.
    sk.UpdateWorldTransform();
    // The arm's origin is the root's (10, -4) plus its own 10 along x, giving (20, -4). Turned by
    // 90 degrees, the hand's offset of 5 along x points up, which gives (20, 1).
    const Bone& hand = *sk.FindBone("hand");
    EXPECT_NEAR(hand.worldX, 10 + 10, 1e-4);
    EXPECT_NEAR(hand.worldY, -4 + 5, 1e-4);
    sk.SetToSetupPose();
    sk.UpdateWorldTransform();
    // In the setup pose the offsets simply add up: 0 + 10 + 5 = 15. World values are stale after a
    // pose change until UpdateWorldTransform runs again.
    EXPECT_NEAR(sk.FindBone("hand")->worldX, 15, 1e-4);
    EXPECT_EQ(sk.FindSlot("hand")->attachment, "open");
    EXPECT_FLOAT_EQ(sk.FindSlot("body")->color.a, 1);
}

// Start is reported by SetAnimation itself, while the events at time 0 wait for the first Update
// and must not repeat on the next one with no time step.
TEST(AnimationState, EventsAndCompleteOncePerLoopInOrder) {
    auto d = Rig();
    AnimationState st(d);
    Recorder r(st);
    st.SetAnimation(0, "wave", true);
    EXPECT_EQ(r.Take(), Lines{"start wave"});
    st.Update(0);  // the first pose fires the events at 0
    EXPECT_EQ(r.Take(), Lines{"event start"});
    st.Update(0);
    EXPECT_TRUE(r.Take().empty());
    for (int i = 0; i < 8; ++i) st.Update(0.25f);
    // Eight steps of 0.25 s cover two loops. At a loop's end the event at 1 comes first, then the
    // completion, then the event at 0 of the next loop, so the list ends with a "start" that
    // belongs to the third loop.
    EXPECT_EQ(r.Take(), (Lines{"event mid", "event end", "complete wave", "event start", "event mid",
                               "event end", "complete wave", "event start"}));
    // A step over two whole loops still reports each loop.
    st.Update(2.0f);
    EXPECT_EQ(r.Take(), (Lines{"event mid", "event end", "complete wave", "event start", "event mid",
                               "event end", "complete wave", "event start"}));
    // A huge step ends in bounded time.
    st.Update(1e9f);
    EXPECT_FALSE(r.Take().empty());
}

TEST(AnimationState, NonLoopingCompletesOnceAndHolds) {
    auto d = Rig();
    AnimationState st(d);
    Recorder r(st);
    auto e = st.SetAnimation(0, "jump", false);
    ASSERT_TRUE(e);
    // Six steps make 1.5 s, three times the length of "jump", yet the completion is reported once
    // and the entry stays current.
    for (int i = 0; i < 6; ++i) st.Update(0.25f);
    EXPECT_EQ(r.Take(), (Lines{"start jump", "complete jump"}));
    EXPECT_TRUE(e->IsComplete());
    EXPECT_EQ(st.GetCurrent(0), e);
    // A zero-length animation completes on its first update.
    st.SetAnimation(0, "still", false);
    st.Update(0);
    // Replacing the held "jump" ends it now, as it was still on the track after completing.
    EXPECT_EQ(r.Take(), (Lines{"end jump", "start still", "complete still"}));
}

// The delay is read by its sign: 0 starts the entry at the end of the one before, a positive value
// counts from that entry's start, and a negative one counts back from its end.
TEST(AnimationState, QueueWithDelay) {
    auto d = Rig();
    Skeleton sk(d);
    AnimationState st(d);
    Recorder r(st);
    st.SetAnimation(0, "jump", false);
    st.AddAnimation(0, "wave", false, 0);      // at jump's end (0.5)
    st.AddAnimation(0, "jump", false, 0.25f);  // 0.25 s into wave
    st.AddAnimation(0, "still", false, -0.25f);  // 0.25 s before that jump ends
    r.Take();
    st.Update(0.25f);
    EXPECT_EQ(st.GetCurrent(0)->name(), "jump");
    EXPECT_TRUE(r.Take().empty());
    st.Update(0.25f);
    // At exactly 0.5 s the next entry takes over within the same Update, and its event at time 0
    // fires there too.
    EXPECT_EQ(r.Take(), (Lines{"complete jump", "end jump", "start wave", "event start"}));
    EXPECT_EQ(st.GetCurrent(0)->name(), "wave");
    EXPECT_FLOAT_EQ(st.GetCurrent(0)->trackTime, 0);
    st.Update(0.375f);  // 0.125 into the second jump
    // "wave" gives way 0.25 s after its start, so it ends without completing, and its event at 0.5
    // is never reached.
    EXPECT_EQ(r.Take(), (Lines{"end wave", "start jump"}));
    // Time left over from the switch is carried on: 0.375 - 0.25 = 0.125.
    EXPECT_FLOAT_EQ(st.GetCurrent(0)->trackTime, 0.125f);
    st.Apply(sk);
    // A quarter of the way to the key at 0.5 s, the scale from 1 to 2 stands at 1.25.
    EXPECT_NEAR(sk.FindBone("root")->scaleX, 1.25f, 1e-5);
    st.Update(0.125f);
    // The second "jump" is now at 0.25 s, which is 0.25 s before its end, so "still" starts.
    // Having no length, it completes in the same Update.
    EXPECT_EQ(r.Take(), (Lines{"end jump", "start still", "complete still"}));

    // On an empty track the delay holds the entry back: nothing is posed meanwhile.
    AnimationState later(d);
    Recorder lr(later);
    auto e = later.AddAnimation(1, "jump", false, 0.5f);
    ASSERT_TRUE(e);
    // The entry becomes current and reports its start as soon as it is added, although its delay
    // has not run out.
    EXPECT_EQ(lr.Take(), Lines{"start jump"});
    later.Update(0.25f);
    EXPECT_FALSE(later.Apply(sk));
    later.Update(0.5f);
    EXPECT_TRUE(later.Apply(sk));
    // 0.75 s have passed in total, and 0.5 s of them went to the delay, leaving 0.25 s of playback
    // and a scale half way from 1 to 2.
    EXPECT_FLOAT_EQ(e->trackTime, 0.25f);
    EXPECT_NEAR(sk.FindBone("root")->scaleX, 1.5f, 1e-5);
}

TEST(AnimationState, ClearTracksEndsEachEntryOnce) {
    auto d = Rig();
    AnimationState st(d);
    Recorder r(st);
    int entryEnds = 0;
    auto e = st.SetAnimation(0, "wave", true);
    e->onEnd.push_back([&](TrackEntry&) { ++entryEnds; });
    st.SetAnimation(2, "jump", false);
    st.AddAnimation(0, "jump", false, 0);  // dropped by the clear: it never started
    r.Take();
    st.ClearTrack(0);
    st.ClearTrack(0);
    // Clearing a track twice, or one that was never used, does nothing and calls no handler.
    st.ClearTrack(7);
    EXPECT_EQ(r.Take(), Lines{"end wave"});
    EXPECT_EQ(entryEnds, 1);
    EXPECT_FALSE(st.GetCurrent(0));
    st.ClearTracks();
    EXPECT_EQ(r.Take(), Lines{"end jump"});
    Skeleton sk(d);
    // With the tracks cleared there is nothing to pose, and Apply says so.
    EXPECT_FALSE(st.Apply(sk));
    st.Update(1);
    EXPECT_TRUE(r.Take().empty());
}

TEST(AnimationState, TimeScales) {
    auto d = Rig();
    AnimationState st(d);
    auto e = st.SetAnimation(0, "wave", false);
    st.timeScale = 2;
    st.Update(0.125f);
    // Time scales multiply: 0.125 * 2 = 0.25 here. Below, with the entry's own scale of 0.5, the
    // step counts 0.25 * 2 * 0.5 = 0.25 more.
    EXPECT_FLOAT_EQ(e->trackTime, 0.25f);
    e->timeScale = 0.5f;
    st.Update(0.25f);
    EXPECT_FLOAT_EQ(e->trackTime, 0.5f);
    st.timeScale = 0;
    st.Update(10);
    EXPECT_FLOAT_EQ(e->trackTime, 0.5f);
    st.timeScale = 1;
    // A NaN step must be dropped, because adding it would turn the track time into NaN for good.
    st.Update(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(e->trackTime, 0.5f);
}

TEST(AnimationState, HandlersMayChangeOrDestroyTheState) {
    auto d = Rig();
    testing_support::LogCapture log;
    // A Complete handler that starts the next animation on the same track.
    AnimationState st(d);
    Recorder r(st);
    // The name check keeps the handler from starting "still" again when "still" itself completes.
    st.onComplete.push_back([&](TrackEntry& e) {
        if (e.name() == "jump") st.SetAnimation(0, "still", false);
    });
    st.SetAnimation(0, "jump", false);
    st.Update(1);
    // The end and start lines come from SetAnimation inside the handler. The new entry is not
    // advanced in that same Update, so its completion waits for the next one.
    EXPECT_EQ(r.Take(), (Lines{"start jump", "complete jump", "end jump", "start still"}));
    st.Update(0);
    EXPECT_EQ(r.Take(), Lines{"complete still"});
    // A handler that destroys the state in the middle of the callbacks.
    auto owned = std::make_unique<AnimationState>(d);
    int after = 0;
    // The state is destroyed while its own Update is running this list. From here on Update may
    // not touch its members, so the second handler must not run and the remaining loops of the 3 s
    // step are dropped.
    owned->onEvent.push_back([&](TrackEntry&, const Event&) { owned.reset(); });
    owned->onEvent.push_back([&](TrackEntry&, const Event&) { ++after; });
    owned->SetAnimation(0, "wave", true);
    owned->Update(3);
    EXPECT_FALSE(owned);
    EXPECT_EQ(after, 0);
    // Unknown animations and tracks out of range: null, logged.
    EXPECT_FALSE(st.SetAnimation(0, "nope", false));
    EXPECT_FALSE(st.SetAnimation(-1, "wave", false));
    // Track indexes run from 0 to kMaxTracks - 1, so the constant itself is already out of range.
    EXPECT_FALSE(st.AddAnimation(AnimationState::kMaxTracks, "wave", false, 0));
    EXPECT_EQ(log.Count(LogType::Error), 3);
    EXPECT_TRUE(log.Contains("skeleton animation not found: nope"));
}

// Replacing an animation on a track cross-fades over the pair's mix (or the default): both
// poses over the setup pose, the old one fading out; a bone keyed by one of them only goes
// from or to the setup pose.
TEST(AnimationState, CrossFadesBetweenAnimationsOnATrack) {
    std::string error;
    auto data = SkeletonData::Parse(R"({
      "bones": [ {"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "rotation": 30} ],
      "animations": {
        "left": { "bones": { "arm": {"translate": [[0, -10, 0], [1, -10, 0]]} } },
        "right": { "bones": { "arm": {"translate": [[0, 10, 4], [1, 10, 4]], "rotate": [[0, 90], [1, 90]]} } }
      }})", &error);
    ASSERT_TRUE(data) << error;
    Skeleton skeleton(data);
    AnimationState state(data);
    Recorder rec(state);
    // Going back to the setup pose first keeps values of an earlier call out of the result.
    auto pose = [&] {
        skeleton.SetToSetupPose();
        state.Apply(skeleton);
        return *skeleton.FindBone("arm");
    };
    state.mixes().SetMix("left", "right", 0.4f);
    state.mixes().defaultMix = 0.2f;
    state.SetAnimation(0, "left", true);
    state.Update(0.1f);
    // Translation keys are offsets from the setup pose: 10 - 10 = 0.
    EXPECT_FLOAT_EQ(pose().x, 0.0f);
    auto right = state.SetAnimation(0, "right", true);
    ASSERT_TRUE(right && right->mixingFrom);
    // The mix set for the pair wins over the default of 0.2.
    EXPECT_FLOAT_EQ(right->mixDuration, 0.4f);
    EXPECT_EQ(rec.Take(), (Lines{"start left", "end left", "start right"}));  // the old one ends at once
    struct At {
        float step, x, y, rotation;
    };
    // The weight is the time since the change divided by 0.4. At 0.1 s it is a quarter: x is 10 +
    // (-10 * 0.75 + 10 * 0.25) = 5, y is 4 * 0.25 = 1, and the rotation is 30 + 90 * 0.25 = 52.5.
    const At fade[] = {
        {0.1f, 5.0f, 1.0f, 52.5f},    // a quarter: x from -10 to +10 over 10; rotation from the setup 30
        {0.2f, 15.0f, 3.0f, 97.5f},   // three quarters
        {0.2f, 20.0f, 4.0f, 120.0f},  // done
    };
    for (const At& a : fade) {
        state.Update(a.step);
        Bone b = pose();
        EXPECT_NEAR(b.x, a.x, 1e-4f);
        EXPECT_NEAR(b.y, a.y, 1e-4f);
        EXPECT_NEAR(b.rotation, a.rotation, 1e-3f);
    }
    EXPECT_EQ(right->mixingFrom, nullptr);
    // A queued entry fades in from where it starts, over the default mix.
    state.AddAnimation(0, "left", true, 0.6f);
    state.Update(0.15f);  // right at 0.65: left began 0.05 s ago, a quarter of 0.2 s
    Bone b = pose();
    // The same sum the other way round: 10 + (10 * 0.75 - 10 * 0.25) = 15.
    EXPECT_NEAR(b.x, 15.0f, 1e-4f);
    EXPECT_NEAR(b.y, 3.0f, 1e-4f);
    EXPECT_NEAR(b.rotation, 97.5f, 1e-3f);  // right's rotate fades back to the setup pose
    state.Update(0.15f);
    EXPECT_NEAR(pose().x, 0.0f, 1e-4f);
    // A pair set to 0 does not cross-fade, whatever the default.
    state.mixes().SetMix("left", "right", 0.0f);
    auto again = state.SetAnimation(0, "right", false);
    EXPECT_EQ(again->mixingFrom, nullptr);
    // Without a fade the new pose is there at once, even before an Update.
    EXPECT_NEAR(pose().x, 20.0f, 1e-4f);
    state.mixes().SetMix("right", "left", std::numeric_limits<float>::quiet_NaN());
    // A NaN mix is kept as 0, a value set for the pair, so the default does not apply. The next
    // line shows a pair that was never set, which does get the default.
    EXPECT_FLOAT_EQ(state.mixes().GetMix("right", "left"), 0.0f);
    EXPECT_FLOAT_EQ(state.mixes().GetMix("right", "other"), 0.2f);
}

}  // namespace

/*
 * Checks how an Animator plays controllers parsed from JSON: state changes, cross-fades, layer
 * blending, callbacks and the values its curves write to transforms, canvas groups and images.
 * Each playback test builds a Player first, then objects, then parses a controller and hands it to
 * the animator. Time moves only in chosen steps, through Player::Frame at 0.1 s a frame or
 * Animator::Step with an explicit delta, so expected values can be worked out by hand from key
 * times and slopes. Most playback tests share the panel controller in kPanel through Fixture; the
 * others write a small controller inline.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/anim/Animator.h"
#include "engine/anim/Tween.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Transform.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/UI.h"
#include "tests/support/LogCapture.h"

using namespace engine;

namespace {

// With the virtual clock a frame is worth 0.1 s however long it really takes, which is what lets
// the tests count frames and expect exact clip positions.
PlayerConfig Virtual() {
    PlayerConfig c;
    c.virtualClock = true;
    c.fixedFrameStep = 0.1f;
    return c;
}

// A panel that grows in "Show" (0 -> 1 over 1 s), pulses in "Idle" (a 0.5 s loop on y) and
// fades its child's canvas group in "Hide".
const char* kPanel = R"({
  "parameters": [ {"name": "open", "type": "trigger"}, {"name": "closed", "type": "bool"},
                  {"name": "level", "type": "int"}, {"name": "speed", "type": "float", "default": 1} ],
  "clips": [
    {"name": "show", "curves": [ {"property": "localScale.x", "keys": [[0, 0, 1, 1], [1, 1, 1, 1]]} ]},
    {"name": "idle", "loop": true, "length": 0.5,
     "curves": [ {"property": "localPosition.y", "keys": [[0, 0, 8, 8], [0.5, 4, 8, 8]]},
                 {"property": "localScale.x", "keys": [[0, 0.5], [0.5, 0.5]]} ]},
    {"name": "hide", "curves": [ {"path": "Child", "property": "alpha", "keys": [[0, 1, -2, -2], [0.5, 0, -2, -2]]},
                                 {"path": "Child", "property": "active", "keys": [[0, 1], [0.4, 1], [0.5, 0]]} ]}
  ],
  "layers": [ {"name": "Base Layer", "defaultState": "Hidden",
    "states": [ {"name": "Hidden"}, {"name": "Show", "clip": "show", "speed": 2}, {"name": "Idle", "clip": "idle"},
                {"name": "Hide", "clip": "hide"}, {"name": "Level3"} ],
    "anyState": [ {"to": "Hide", "conditions": [ {"parameter": "closed", "mode": "if"} ]} ],
    "transitions": [
      {"from": "Hidden", "to": "Show", "conditions": [ {"parameter": "open", "mode": "if"} ]},
      {"from": "Show", "to": "Idle", "hasExitTime": true, "exitTime": 0.95, "duration": 0.2},
      {"from": "Idle", "to": "Level3", "conditions": [ {"parameter": "level", "mode": "greater", "threshold": 2},
                                                        {"parameter": "speed", "mode": "less", "threshold": 0.5} ]} ]} ]
})";

// Builds the panel, its child and an animator running kPanel. Members are initialised in
// declaration order, so player has to stay above go: the Player is then up before the first
// GameObject is created.
struct Fixture {
    Player player{Virtual()};
    GameObject* go = GameObject::Create("Panel");
    CanvasGroup* childGroup = nullptr;
    Animator* anim = nullptr;
    Fixture() {
        // The fixture needs this because its tests may advance time with player.Frame(); tests
        // that make a bare Player call Step on the animator themselves.
        InstallFrameServices(player);
        GameObject* child = GameObject::Create("Child");
        // The hide clip addresses its target by the path "Child", taken from the animator's own
        // object, so the child must hang under the panel and carry that name.
        child->transform()->SetParent(go->transform());
        childGroup = child->AddComponent<CanvasGroup>();
        anim = go->AddComponent<Animator>();
        std::string error;
        auto c = AnimatorController::Parse(kPanel, &error);
        // A fatal ASSERT cannot be used in a constructor, because it returns from the function; a
        // parse failure is recorded here together with the parser's reason.
        EXPECT_TRUE(c) << error;
        anim->set_controller(c);
    }
    std::string State() const { return anim->GetCurrentAnimatorStateInfo(0).name; }
};

// Each case breaks one thing in a controller, from cut-off JSON to dangling state, clip and
// parameter names and bad keys. Parse must answer null and also say why, since the message is all
// an author of a controller has to go on.
TEST(AnimatorController, BadControllersAreRefusedWithAReason) {
    struct Case {
        const char* json;
        // Only a fragment that the message must contain, so the rest of the wording can change
        // without breaking the test.
        const char* reason;
    } cases[] = {
        {"{", "parse"},
        {R"({"layers": []})", "no layers"},
        {R"({"layers": [{"name": "L", "states": []}]})", "no states"},
        {R"({"layers": [{"states": [{"name": "A"}], "defaultState": "B"}]})", "no state 'B'"},
        {R"({"layers": [{"states": [{"name": "A"}], "transitions": [{"from": "A", "to": "Z"}]}]})", "no state 'Z'"},
        {R"({"layers": [{"states": [{"name": "A", "clip": "x"}]}]})", "no clip 'x'"},
        {R"({"layers": [{"states": [{"name": "A"}], "anyState": [{"to": "A", "conditions": [{"parameter": "p"}]}]}]})",
         "no parameter 'p'"},
        {R"({"clips": [{"name": "c", "curves": [{"property": "nose", "keys": [[0, 1]]}]}], "layers": [{"states": [{"name": "A"}]}]})",
         "unknown property"},
        {R"({"clips": [{"name": "c", "curves": [{"property": "alpha", "keys": [[0, 1], [0, 2]]}]}], "layers": [{"states": [{"name": "A"}]}]})",
         "repeats a time"},
        {R"({"clips": [{"name": "c", "curves": [{"property": "alpha", "keys": [[0, "x"]]}]}], "layers": [{"states": [{"name": "A"}]}]})",
         "must be numbers"},
        {R"({"parameters": [{"name": "p", "type": "colour"}], "layers": [{"states": [{"name": "A"}]}]})", "parameter type"},
        {R"({"clips": [{"name": "c", "curves": [{"property": "sprite", "keys": [[0, 1]]}]}], "layers": [{"states": [{"name": "A"}]}]})",
         "a sprite key is"},
        {R"({"clips": [{"name": "c", "curves": [{"property": "sprite", "keys": [[0.5, "a"], [0.5, "b"]]}]}], "layers": [{"states": [{"name": "A"}]}]})",
         "increasing"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so that a reason left by an earlier one cannot satisfy the
        // search.
        std::string error;
        EXPECT_EQ(AnimatorController::Parse(c.json, &error), nullptr) << c.json;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << " -> " << error;
    }
}

// Follows Hidden, Show and Idle frame by frame. Taking a transition uses up the frame: the new
// state starts at 0 and begins to advance on the next one. Any change to that order shifts all the
// numbers below.
TEST(Animator, TriggerExitTimeAndCrossFadeAtExactFrames) {
    Fixture f;
    EXPECT_EQ(f.State(), "Hidden");
    // The public state field already names the default state once the controller is set, before
    // any frame has run.
    EXPECT_EQ(f.anim->state, "Hidden");
    f.anim->SetTrigger("open");
    f.player.Frame();  // the trigger is taken: Show from its start
    EXPECT_EQ(f.State(), "Show");
    EXPECT_FALSE(f.anim->GetBool("open"));  // used up
    f.player.Frame();  // 0.1 s at speed 2: 0.2 of the clip
    AnimatorStateInfo info = f.anim->GetCurrentAnimatorStateInfo(0);
    EXPECT_NEAR(info.normalizedTime, 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ(info.length, 1.0f);
    // The short hash covers the state name alone, the full one the layer name, a dot and the state
    // name.
    EXPECT_EQ(info.shortNameHash, StringToHash("Show"));
    EXPECT_EQ(info.fullPathHash, StringToHash("Base Layer.Show"));
    EXPECT_TRUE(info.IsName("Show"));
    EXPECT_NEAR(f.go->transform()->localScale().x, 0.2f, 1e-4f);
    // Show moves on by 0.2 a frame: 0.4, 0.6, 0.8, 1.0. At 0.8 the exit time of 0.95 is not
    // reached, so the cross-fade starts exactly on the fourth frame.
    for (int i = 0; i < 4; ++i) f.player.Frame();  // normalized 1.0: exit time passed
    EXPECT_TRUE(f.anim->IsInTransition(0));
    f.player.Frame();  // half way through a 0.2 s cross-fade into Idle (0.1 s in)
    EXPECT_NEAR(f.go->transform()->localScale().x, 0.75f, 1e-3f);    // 1 -> 0.5, half way
    // Idle is 0.1 s in at slope 8, giving 0.8. The value is not halved by the fade, because Show
    // has no curve for y to blend with.
    EXPECT_NEAR(f.go->transform()->localPosition().y, 0.8f, 1e-3f);  // only Idle moves y
    f.player.Frame();
    EXPECT_EQ(f.State(), "Idle");
    EXPECT_FALSE(f.anim->IsInTransition(0));
    // Idle was 0.2 s in when the fade ended; five more frames make 0.7 s. Over a length of 0.5 s
    // that is 1.4, so normalizedTime keeps counting whole loops, while the pose comes from 0.2 s
    // into the second pass: 0.2 * 8 = 1.6.
    for (int i = 0; i < 5; ++i) f.player.Frame();  // Idle loops every 0.5 s
    info = f.anim->GetCurrentAnimatorStateInfo(0);
    EXPECT_NEAR(info.normalizedTime, 1.4f, 1e-3f);
    EXPECT_NEAR(f.go->transform()->localPosition().y, 1.6f, 1e-3f);
}

// The conditions of one transition must all hold: level 3 is above 2, but Idle is left only once
// speed also drops below 0.5. The any-state transition then reaches Hide from Level3, which has no
// transition of its own.
TEST(Animator, ConditionsOnIntFloatAndBoolWithAnyState) {
    Fixture f;
    ASSERT_TRUE(f.anim->Play("Idle"));
    f.anim->SetInteger("level", 3);
    f.anim->Step(0.1f);
    EXPECT_EQ(f.State(), "Idle");  // speed is still 1
    f.anim->SetFloat("speed", 0.25f);
    f.anim->Step(0.1f);
    EXPECT_EQ(f.State(), "Level3");
    EXPECT_EQ(f.anim->GetInteger("level"), 3);
    f.anim->SetBool("closed", true);
    f.anim->Step(0.1f);
    EXPECT_EQ(f.State(), "Hide");
    // Hide was entered at time 0 by the previous step, so this one lands on 0.25 s: alpha is 1 - 2
    // * 0.25 = 0.5. Had the state been entered again, alpha would still be 1.
    f.anim->Step(0.25f);  // a bool stays set; any-state does not re-enter the state it is in
    EXPECT_EQ(f.State(), "Hide");
    EXPECT_NEAR(f.childGroup->alpha, 0.5f, 1e-4f);
    // The active curve holds 1 up to its key at 0.4 s and reaches 0 at 0.5 s, so the child is
    // still on here and goes off with the next step.
    EXPECT_TRUE(f.childGroup->gameObject()->activeSelf());
    f.anim->Step(0.25f);
    EXPECT_FALSE(f.childGroup->gameObject()->activeSelf());
    EXPECT_FLOAT_EQ(f.childGroup->alpha, 0.0f);
}

TEST(Animator, PlayJumpsToANormalizedTimeAndUnknownStatesWarn) {
    Fixture f;
    testing_support::LogCapture log;
    // No step follows: Play itself must move the state to the middle of the clip and write the
    // pose, so the scale reads 0.5 at once.
    EXPECT_TRUE(f.anim->Play("Show", 0, 0.5f));
    EXPECT_NEAR(f.anim->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f, 1e-5f);
    EXPECT_NEAR(f.go->transform()->localScale().x, 0.5f, 1e-4f);
    // A failed Play returns false and leaves the running state alone.
    EXPECT_FALSE(f.anim->Play("Nowhere"));
    EXPECT_EQ(f.State(), "Show");
    f.anim->SetTrigger("missing");
    bool warned = false;
    for (auto& e : log.entries()) warned |= e.text.find("no parameter 'missing'") != std::string::npos;
    EXPECT_TRUE(warned);
    f.anim->ResetTrigger("open");
}

// A and B lead to each other with no condition and no duration, so a transition is always ready.
// One step may take just one of them; following them until none was ready would never end.
TEST(Animator, ZeroDurationCyclesTakeOneStepPerFrame) {
    Player player(Virtual());
    auto* anim = GameObject::Create("A")->AddComponent<Animator>();
    auto c = AnimatorController::Parse(R"({"layers": [{"states": [{"name": "A"}, {"name": "B"}],
        "transitions": [{"from": "A", "to": "B"}, {"from": "B", "to": "A"}]}]})", nullptr);
    ASSERT_TRUE(c);
    anim->set_controller(c);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        anim->Step(0.1f);
        seen.push_back(anim->GetCurrentAnimatorStateInfo(0).name);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "A", "B", "A"}));
}

// Both clips hold a constant x, so time plays no part and only the weight matters. At 0.25 the
// upper layer pulls the base value part of the way, 2 + (10 - 2) * 0.25 = 4; at 1 it replaces it.
TEST(Animator, LayerWeightsBlendOverTheBaseLayer) {
    Player player(Virtual());
    auto* anim = GameObject::Create("A")->AddComponent<Animator>();
    auto c = AnimatorController::Parse(R"({
      "clips": [ {"name": "low", "curves": [{"property": "localPosition.x", "keys": [[0, 2], [1, 2]]}]},
                 {"name": "high", "curves": [{"property": "localPosition.x", "keys": [[0, 10], [1, 10]]}]} ],
      "layers": [ {"name": "Base", "states": [{"name": "Low", "clip": "low"}]},
                  {"name": "Over", "weight": 0.25, "states": [{"name": "High", "clip": "high"}]} ]})", nullptr);
    ASSERT_TRUE(c);
    anim->set_controller(c);
    anim->Step(0.1f);
    EXPECT_NEAR(anim->transform()->localPosition().x, 4.0f, 1e-4f);
    anim->SetLayerWeight(1, 1.0f);
    anim->Step(0.1f);
    EXPECT_NEAR(anim->transform()->localPosition().x, 10.0f, 1e-4f);
    EXPECT_EQ(anim->GetCurrentAnimatorStateInfo(1).name, "High");
}

// Pins the order of callbacks over a cross-fade: Idle is entered before Show is left, and no
// update of either state is logged between the two.
TEST(Animator, StateBehavioursSeeEnterUpdateExit) {
    Fixture f;
    std::vector<std::string> log;
    for (const char* s : {"Show", "Idle"}) {
        auto b = f.anim->GetBehaviour(s, 0);
        // Copied into a string that each callback captures by value, so every callback keeps its
        // own state's name after the loop has moved on.
        std::string n = s;
        b->onStateEnter = [&log, n](Animator*, AnimatorStateInfo, int) { log.push_back("enter " + n); };
        b->onStateUpdate = [&log, n](Animator*, AnimatorStateInfo, int) {
            // Runs of the same update are folded into one entry, so the expected list shows the
            // order of events and not the number of frames.
            if (log.empty() || log.back() != "update " + n) log.push_back("update " + n);
        };
        b->onStateExit = [&log, n](Animator*, AnimatorStateInfo, int) { log.push_back("exit " + n); };
    }
    f.anim->SetTrigger("open");
    // The first step enters Show, five more bring it to its end and start the fade, two finish the
    // fade, and the ninth gives Idle its update.
    for (int i = 0; i < 9; ++i) f.anim->Step(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"enter Show", "update Show", "enter Idle", "exit Show",
                                             "update Idle"}));
}

// The animator finds what its curves write once and keeps it; a target that goes, or one that
// is not there yet, is looked up again, so a replaced or late child still animates.
TEST(Animator, BindingsFollowTargetsThatComeAndGo) {
    Player player(Virtual());
    GameObject* go = GameObject::Create("Root");
    auto* anim = go->AddComponent<Animator>();
    auto c = AnimatorController::Parse(R"({
      "clips": [ {"name": "glow", "loop": true, "length": 1, "curves": [
          {"path": "Part", "property": "localPosition.x", "keys": [[0, 0, 10, 10], [1, 10, 10, 10]]},
          {"path": "Part", "property": "color.g", "keys": [[0, 0, 1, 1], [1, 1, 1, 1]]},
          {"property": "localEulerAngles.z", "keys": [[0, 0, 90, 90], [1, 90, 90, 90]]} ]} ],
      "layers": [ {"states": [{"name": "Glow", "clip": "glow"}]} ]})", nullptr);
    ASSERT_TRUE(c);
    anim->set_controller(c);
    // The default state is already running, so this step advances it straight away, unlike one
    // that takes a transition: 0.25 s at 90 degrees a second is 22.5.
    anim->Step(0.25f);  // no "Part" yet: only the rotation is written
    EXPECT_NEAR(EulerFromQuaternion(go->transform()->localRotation()).z, 22.5f, 1e-3f);
    auto addPart = [&] {
        GameObject* part = GameObject::Create("Part");
        part->transform()->SetParent(go->transform());
        return part;
    };
    GameObject* first = addPart();
    // The clip's clock ran on while the target was absent, so the new part joins at 0.5 s with x =
    // 5 and does not start from 0.
    anim->Step(0.25f);
    EXPECT_NEAR(first->transform()->localPosition().x, 5.0f, 1e-4f);
    auto* image = first->AddComponent<Image>();  // a graphic arriving later gets its colour
    anim->Step(0.25f);
    EXPECT_NEAR(image->color.g, 0.75f, 1e-4f);
    // Removed at once, so that the next "Part" is the only child the path can find when the
    // animator looks again.
    Object::DestroyImmediate(first);
    GameObject* second = addPart();
    auto* image2 = second->AddComponent<Image>();
    // The total is now 0.875 s, still inside the first pass of the 1 s loop, so all three curves
    // can be read off directly: 8.75, 0.875 and 78.75.
    anim->Step(0.125f);
    EXPECT_NEAR(second->transform()->localPosition().x, 8.75f, 1e-4f);
    EXPECT_NEAR(image2->color.g, 0.875f, 1e-4f);
    EXPECT_NEAR(EulerFromQuaternion(go->transform()->localRotation()).z, 78.75f, 1e-3f);
}

// A clip flips an image through sprites named in the controller; each name is looked up once.
TEST(Animator, ClipsStepAnImageThroughSprites) {
    Player player(Virtual());
    testing_support::LogCapture log;
    auto* tex = Object::Own(std::make_unique<Texture2D>(32, 8));
    std::map<std::string, Sprite*> atlas;
    for (int i = 0; i < 3; ++i)
        atlas["Coin/" + std::to_string(i)] = Sprite::Create(tex, Rect(static_cast<float>(i) * 8, 0, 8, 8), {0.5f, 0.5f});
    int lookups = 0;
    // Must be in place before set_controller, which already shows the first sprite. The lambda
    // counts its calls, and that count is how the test sees whether names are looked up again.
    player.context().Get<AnimatorSprites>().find = [&](const std::string& name) -> Sprite* {
        ++lookups;
        auto it = atlas.find(name);
        return it == atlas.end() ? nullptr : it->second;
    };
    GameObject* go = GameObject::Create("Coin");
    auto* icon = GameObject::Create("Icon");
    icon->transform()->SetParent(go->transform());
    auto* image = icon->AddComponent<Image>();
    auto* anim = go->AddComponent<Animator>();
    std::string error;
    auto c = AnimatorController::Parse(R"({
      "parameters": [{"name": "lost", "type": "trigger"}],
      "clips": [ {"name": "spin", "loop": true, "length": 0.47, "curves": [
                    {"path": "Icon", "property": "sprite", "keys": [[0, "Coin/0"], [0.15, "Coin/1"], [0.35, "Coin/2"]]}]},
                 {"name": "gone", "curves": [
                    {"path": "Icon", "property": "sprite", "keys": [[0, "Coin/missing"]]}]} ],
      "layers": [ {"states": [{"name": "Spin", "clip": "spin"}, {"name": "Gone", "clip": "gone"}],
                   "anyState": [{"to": "Gone", "conditions": [{"parameter": "lost"}]}]} ]})", &error);
    ASSERT_TRUE(c) << error;
    anim->set_controller(c);
    // Setting the controller writes the pose at time 0 without a step, which covers entry 0 of the
    // expected list; the loop below therefore starts at 1.
    EXPECT_EQ(image->sprite(), atlas["Coin/0"]);
    // Frames of 0.1 s: the key's sprite from its time on, round the loop.
    const char* expected[] = {"Coin/0", "Coin/0", "Coin/1", "Coin/1", "Coin/2", "Coin/0", "Coin/0", "Coin/1"};
    // Key times and loop length fall between multiples of 0.1 s, so rounding cannot tip a frame
    // over an edge. Frame 5 is 0.5 - 0.47 = 0.03 s into the second pass, back on Coin/0; frame 7
    // is at 0.23 s, past the 0.15 key, on Coin/1.
    for (int f = 1; f < 8; ++f) {
        anim->Step(0.1f);
        EXPECT_EQ(image->sprite(), atlas[expected[f]]) << "frame " << f;
    }
    // One lookup for each of the three names, although the second pass has shown two of them
    // again.
    EXPECT_EQ(lookups, 3);
    // A name that finds nothing leaves the image as it was and warns once.
    anim->SetTrigger("lost");
    anim->Step(0.1f);
    // A second step in Gone shows that the failed name is remembered too: the count rises by one
    // only and the warning is not repeated.
    anim->Step(0.1f);
    EXPECT_EQ(anim->GetCurrentAnimatorStateInfo(0).name, "Gone");
    EXPECT_EQ(image->sprite(), atlas["Coin/1"]);
    EXPECT_EQ(lookups, 4);
    EXPECT_EQ(log.Count(LogType::Warning), 1);
    EXPECT_TRUE(log.Contains("no sprite 'Coin/missing'"));
}

}  // namespace

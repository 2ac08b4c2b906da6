// The frame passes visit only behaviours whose type overrides the call, in creation order, and
// changes made from inside a pass (objects created, destroyed, enabled or disabled) take effect
// as they would in one list of every behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "Recorder.h"
#include "engine/core/Player.h"
#include "tests/support/LogCapture.h"

using namespace engine;

namespace {

// The virtual clock keeps the tests independent of real time. Frame step and fixed step are equal,
// so the expected lists can name each FixedUpdate once per frame.
PlayerConfig Virtual() {
    PlayerConfig c;
    c.virtualClock = true;
    c.fixedFrameStep = 0.02f;  // one fixed step per frame
    c.fixedDeltaTime = 0.02f;
    return c;
}

// Where the small behaviours below write. They do not check it for null, so it must point to a
// journal whenever a frame runs.
Journal* g_journal = nullptr;

class OnlyUpdate : public Behaviour {
public:
    std::string tagName = "u";
    void Update() override { g_journal->Add(tagName + ".Update"); }
};
class OnlyLate : public Behaviour {
public:
    void LateUpdate() override { g_journal->Add("l.LateUpdate"); }
};
class Nothing : public Behaviour {};
class FromMiddle : public OnlyUpdate {};  // Update through a base between it and Behaviour
// FrameEventsOf has to notice this override although the member cannot be named from outside the
// class.
class Hidden : public Behaviour {
    void FixedUpdate() override { g_journal->Add("h.FixedUpdate"); }  // private override
};

// Runs `action` in its Update on the frame it is armed for, then records its own calls.
class Actor : public Behaviour {
public:
    // Set by a test between frames, and used up by the next Update.
    std::function<void(Actor*)> action;
    void Update() override {
        g_journal->Add("actor.Update");
        // The exchange clears the member first, so the action runs once. It also moves the
        // callable into a local, which stays valid if the action destroys this object; nothing of
        // the object is touched afterwards.
        if (auto a = std::exchange(action, nullptr)) a(this);  // may destroy this
    }
    void LateUpdate() override { g_journal->Add("actor.LateUpdate"); }
};

// The destructor body clears g_journal before the members go. The recorders keep their own pointer
// to the journal, so their teardown calls still have a place to go.
class FrameDispatch : public ::testing::Test {
public:
    FrameDispatch() { g_journal = &journal; }
    ~FrameDispatch() override { g_journal = nullptr; }
    // The journal is set only after AddComponent has returned, so Awake and OnEnable are not
    // recorded for these recorders, while Start, which comes with a later frame, is.
    static Recorder* AddRecorder(const std::string& tag) {
        auto* r = GameObject::Create(tag)->AddComponent<Recorder>();
        r->journal = g_journal;
        r->tagName = tag;
        return r;
    }

protected:
    Journal journal;  // outlives the player, whose teardown still reports
    Player player{Virtual()};
};

// The mask is worked out from the type alone, without an instance. An override inherited from a
// base in between counts as the type's own, and a type without any gives 0.
TEST_F(FrameDispatch, EventsOfATypeAreTheOnesItOverrides) {
    struct Case {
        const char* type;
        std::uint8_t events, expected;
    };
    const Case cases[] = {
        {"Nothing", Behaviour::FrameEventsOf<Nothing>(), 0},
        {"OnlyUpdate", Behaviour::FrameEventsOf<OnlyUpdate>(), Behaviour::kUpdateEvent},
        {"OnlyLate", Behaviour::FrameEventsOf<OnlyLate>(), Behaviour::kLateUpdateEvent},
        {"FromMiddle", Behaviour::FrameEventsOf<FromMiddle>(), Behaviour::kUpdateEvent},
        {"Hidden", Behaviour::FrameEventsOf<Hidden>(), Behaviour::kFixedUpdateEvent},
        {"Recorder", Behaviour::FrameEventsOf<Recorder>(), Behaviour::kAllFrameEvents},
    };
    for (const Case& c : cases) EXPECT_EQ(c.events, c.expected) << c.type;
}

TEST_F(FrameDispatch, MixedTypesRunInCreationOrderPerPass) {
    auto* first = GameObject::Create("a")->AddComponent<OnlyUpdate>();
    first->tagName = "u1";
    GameObject::Create("b")->AddComponent<Nothing>();
    GameObject::Create("c")->AddComponent<OnlyLate>();
    AddRecorder("r")->recordFrames = true;
    GameObject::Create("d")->AddComponent<Hidden>();
    GameObject::Create("e")->AddComponent<FromMiddle>()->tagName = "m";
    // The first frame includes the starts, so its lines are thrown away and the second frame is
    // the one compared.
    player.Frame();
    journal.Take();  // starts
    player.Frame();
    EXPECT_EQ(journal.Take(),
              (std::vector<std::string>{"r.FixedUpdate", "h.FixedUpdate", "u1.Update", "r.Update",
                                        "m.Update", "l.LateUpdate", "r.LateUpdate"}));
}

// Each case arms the actor (created between two recorders) to change something during the
// frame pass of the second frame, and lists that frame and the next.
TEST_F(FrameDispatch, ChangesFromInsideTheFramePass) {
    // act gets the actor and the recorders created before and after it. frame lists the armed
    // frame without its FixedUpdate lines, next the whole frame after it.
    struct Case {
        const char* name;
        std::function<void(Actor*, Recorder* before, Recorder* after)> act;
        std::vector<std::string> frame, next;
    };
    // A frame in which nothing changed. The actor has no FixedUpdate line because its type does
    // not override that call.
    const std::vector<std::string> plainNext = {"a.FixedUpdate",    "z.FixedUpdate", "a.Update",
                                                "actor.Update",     "z.Update",      "a.LateUpdate",
                                                "actor.LateUpdate", "z.LateUpdate"};
    const std::vector<Case> cases = {
        {"nothing",
         [](Actor*, Recorder*, Recorder*) {},
         {"a.Update", "actor.Update", "z.Update", "a.LateUpdate", "actor.LateUpdate",
          "z.LateUpdate"},
         plainNext},
        {"creates a behaviour: it starts before the next frame (it woke before it had a journal)",
         [](Actor*, Recorder*, Recorder*) { AddRecorder("n"); },
         {"a.Update", "actor.Update", "z.Update", "a.LateUpdate", "actor.LateUpdate",
          "z.LateUpdate"},
         {"n.Start", "a.FixedUpdate", "z.FixedUpdate", "n.FixedUpdate", "a.Update", "actor.Update",
          "z.Update", "n.Update", "a.LateUpdate", "actor.LateUpdate", "z.LateUpdate",
          "n.LateUpdate"}},
        {"destroys a later one: it finishes the frame and goes at its end",
         [](Actor*, Recorder*, Recorder* after) { Object::Destroy(after->gameObject()); },
         {"a.Update", "actor.Update", "z.Update", "a.LateUpdate", "actor.LateUpdate",
          "z.LateUpdate", "z.OnDisable", "z.OnDestroy"},
         {"a.FixedUpdate", "a.Update", "actor.Update", "a.LateUpdate", "actor.LateUpdate"}},
        {"destroys a later one at once",
         [](Actor*, Recorder*, Recorder* after) { Object::DestroyImmediate(after->gameObject()); },
         {"a.Update", "actor.Update", "z.OnDisable", "z.OnDestroy", "a.LateUpdate",
          "actor.LateUpdate"},
         {"a.FixedUpdate", "a.Update", "actor.Update", "a.LateUpdate", "actor.LateUpdate"}},
        {"destroys an earlier one at once",
         [](Actor*, Recorder* before, Recorder*) {
             // The entry removed lies behind the current position of the pass. The z.Update that
             // follows shows that the pass does not skip the next behaviour because of it.
             Object::DestroyImmediate(before->gameObject());
         },
         {"a.Update", "actor.Update", "a.OnDisable", "a.OnDestroy", "z.Update", "actor.LateUpdate",
          "z.LateUpdate"},
         {"z.FixedUpdate", "actor.Update", "z.Update", "actor.LateUpdate", "z.LateUpdate"}},
        {"destroys itself at once",
         [](Actor* self, Recorder*, Recorder*) { Object::DestroyImmediate(self->gameObject()); },
         {"a.Update", "actor.Update", "z.Update", "a.LateUpdate", "z.LateUpdate"},
         {"a.FixedUpdate", "z.FixedUpdate", "a.Update", "z.Update", "a.LateUpdate",
          "z.LateUpdate"}},
        {"disables a later one and itself",
         [](Actor* self, Recorder*, Recorder* after) {
             // The later one has not had its Update yet and loses it. The actor is already in its
             // own, so all it loses is LateUpdate; its disabling leaves no line, since Actor does
             // not record OnDisable.
             after->set_enabled(false);
             self->set_enabled(false);
         },
         {"a.Update", "actor.Update", "z.OnDisable", "a.LateUpdate"},
         {"a.FixedUpdate", "a.Update", "a.LateUpdate"}},
        {"enables an earlier one that was off: its frame call waits for the next pass",
         [](Actor*, Recorder* before, Recorder*) { before->set_enabled(true); },
         {"actor.Update", "a.OnEnable", "z.Update", "a.LateUpdate", "actor.LateUpdate",
          "z.LateUpdate"},
         plainNext},
        {"deactivates the later one's object and turns it back on",
         [](Actor*, Recorder*, Recorder* after) {
             // Switched off and on again before its turn comes, z still gets its Update in this
             // same pass.
             after->gameObject()->SetActive(false);
             after->gameObject()->SetActive(true);
         },
         {"a.Update", "actor.Update", "z.OnDisable", "z.OnEnable", "z.Update", "a.LateUpdate",
          "actor.LateUpdate", "z.LateUpdate"},
         plainNext},
    };
    for (const Case& c : cases) {
        Journal j;
        // Redirected before anything is created, since AddRecorder hands this pointer to each
        // recorder. The inner block ends the player while j still exists, because teardown writes
        // to it.
        g_journal = &j;
        {
            Player p(Virtual());
            Recorder* before = AddRecorder("a");
            auto* actor = GameObject::Create("actor")->AddComponent<Actor>();
            Recorder* after = AddRecorder("z");
            // The choice hangs on the case's name: only a name starting with "enables" has the
            // earlier recorder switched off beforehand, so renaming that case changes what it
            // tests.
            const bool enables = std::string(c.name).starts_with("enables");
            p.Frame();
            // Done before the Take below, which discards the resulting a.OnDisable line.
            if (enables) before->set_enabled(false);
            j.Take();
            // The recorders are captured by value and the case by reference; the action runs in
            // the very next frame, while c is still valid.
            actor->action = [&, before, after](Actor* self) { c.act(self, before, after); };
            // The fixed pass is left out of the armed frame: it ran before the action.
            p.Frame();
            std::vector<std::string> frame = j.Take();
            std::erase_if(frame, [](const std::string& s) { return s.ends_with("FixedUpdate"); });
            EXPECT_EQ(frame, c.frame) << c.name;
            p.Frame();
            EXPECT_EQ(j.Take(), c.next) << c.name;
        }
        // j is about to go out of scope, so the global goes back to the fixture's journal.
        g_journal = &journal;
    }
}

// Begin runs after the main-thread queue and before the behaviours; Present after the deferred
// destroys, so it sees the finished frame. A throwing hook is logged and the others still run;
// a hook may remove itself, and one added during a phase waits for the next frame.
TEST_F(FrameDispatch, BeginAndPresentPhasesFrameTheBehaviours) {
    testing_support::LogCapture logs;
    AddRecorder("u")->recordFrames = true;
    // The id is kept instead of the pointer, because the object is gone by the end of the measured
    // frame and Find can still be asked about an id.
    const ObjectId doomedId = GameObject::Create("doomed")->GetInstanceID();
    player.Frame();
    journal.Take();

    player.mainThreadQueue()->Post([&] { journal.Add("queue"); });
    // Registered first, so the hooks after it run only if its exception is contained.
    player.AddFrameHook(FramePhase::Begin, [] { throw std::runtime_error("hook failed"); });
    int once = 0;
    // The hook captures once by reference and reads it when it runs, by which time AddFrameHook
    // has returned and the id is stored. Removing itself in the middle of the phase must not make
    // the next hook be skipped.
    once = player.AddFrameHook(FramePhase::Begin, [&] {
        journal.Add("begin.once");
        player.RemoveFrameHook(once);
    });
    bool added = false;
    player.AddFrameHook(FramePhase::Begin, [&] {
        journal.Add("begin");
        // Destroy is deferred: asked for in Begin, it is carried out after the behaviours and
        // before Present, which therefore reports "present.doomed-gone" in the same frame.
        Object::Destroy(Object::Find(doomedId));  // a no-op once it is gone
        // The exchange returns the old value, so the late hook is added in the first of these
        // frames only.
        if (!std::exchange(added, true))
            player.AddFrameHook(FramePhase::Begin, [&] { journal.Add("begin.late"); });
    });
    player.AddFrameHook(FramePhase::Present, [&] {
        journal.Add(Object::Find(doomedId) ? "present.doomed-alive" : "present.doomed-gone");
    });
    player.Frame();
    EXPECT_EQ(journal.Take(),
              (std::vector<std::string>{"queue", "begin.once", "begin", "u.FixedUpdate", "u.Update",
                                        "u.LateUpdate", "present.doomed-gone"}));
    EXPECT_TRUE(logs.Contains("hook failed"));
    player.Frame();
    const auto second = journal.Take();
    EXPECT_EQ(std::count(second.begin(), second.end(), "begin.once"), 0);
    // The posted function has run once and begin.once has removed itself, so nothing is recorded
    // ahead of "begin". The late hook follows it, in the order the hooks were added.
    EXPECT_EQ(second.front(), "begin");
    EXPECT_EQ(second[1], "begin.late");
}

}  // namespace

#include <gtest/gtest.h>

#include "Recorder.h"
#include "engine/core/Player.h"
#include "tests/support/LogCapture.h"

using namespace engine;

namespace {

PlayerConfig Virtual() {
    PlayerConfig c;
    c.virtualClock = true;
    c.fixedFrameStep = 0.02f;  // one fixed step per frame
    c.fixedDeltaTime = 0.02f;
    return c;
}

// Adding a component to a live object: wake and enable at once, start before the first frame.
TEST(Lifecycle, OrderOfCallsAcrossFramesAndDestroy) {
    Journal j;  // outlives the player, whose teardown still reports
    Player player(Virtual());
    GameObject* go = GameObject::Create("A");
    // Inside a build, components wake only when the build ends: the journal is set by then.
    player.BeginBuild();
    auto* rec = go->AddComponent<Recorder>();
    rec->journal = &j;
    player.EndBuild();
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"r.Awake", "r.OnEnable"}));

    player.Frame();
    EXPECT_EQ(j.Take(),
              (std::vector<std::string>{"r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate"}));

    Object::Destroy(go);
    EXPECT_TRUE(j.Take().empty()) << "deferred destroy waits for the end of the frame";
    Ref<GameObject> ref(go);
    EXPECT_TRUE(ref) << "still alive until the frame ends";
    player.Frame();
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"r.FixedUpdate", "r.Update", "r.LateUpdate",
                                                  "r.OnDisable", "r.OnDestroy"}))
        << "the object finishes its frame, then goes";
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.get(), nullptr);
}

TEST(Lifecycle, InactiveObjectsWakeWhenActivated) {
    Journal j;  // outlives the player, whose teardown still reports
    Player player(Virtual());
    player.BeginBuild();
    GameObject* parent = GameObject::Create("P");
    GameObject* child = GameObject::Create("C");
    child->transform()->SetParent(parent->transform());
    parent->SetActive(false);
    auto* r = child->AddComponent<Recorder>();
    r->journal = &j;
    player.EndBuild();
    player.Frame();
    EXPECT_TRUE(j.Take().empty()) << "nothing runs below an inactive parent";
    EXPECT_FALSE(child->activeInHierarchy());

    parent->SetActive(true);
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    r->recordFrames = false;
    player.Frame();
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"r.Start"}));
    parent->SetActive(false);
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"r.OnDisable"}));
    r->set_enabled(false);
    parent->SetActive(true);
    EXPECT_TRUE(j.Take().empty()) << "a disabled behaviour is not enabled by activation";
    r->set_enabled(true);
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"r.OnEnable"}));
}

TEST(Lifecycle, DestroyParentDestroysChildrenFirstAndHandlesGoAbsent) {
    Journal j;  // outlives the player, whose teardown still reports
    Player player(Virtual());
    player.BeginBuild();
    GameObject* parent = GameObject::Create("P");
    GameObject* child = GameObject::Create("C");
    child->transform()->SetParent(parent->transform());
    auto* rp = parent->AddComponent<Recorder>();
    rp->journal = &j;
    rp->tagName = "p";
    rp->recordFrames = false;
    auto* rc = child->AddComponent<Recorder>();
    rc->journal = &j;
    rc->tagName = "c";
    rc->recordFrames = false;
    player.EndBuild();
    j.Take();
    Ref<Recorder> childRef(rc);
    Object::DestroyImmediate(parent);
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"c.OnDisable", "c.OnDestroy", "p.OnDisable",
                                                  "p.OnDestroy"}));
    EXPECT_FALSE(childRef);
    EXPECT_TRUE(SceneManager::GetActiveScene().GetRootGameObjects().empty());
}

TEST(Lifecycle, ApplicationNotificationsAndQuit) {
    Journal j;  // outlives the player, whose teardown still reports
    Player player(Virtual());
    player.BeginBuild();
    auto* r = GameObject::Create("A")->AddComponent<Recorder>();
    r->journal = &j;
    r->recordFrames = false;
    player.EndBuild();
    j.Take();
    player.SetPaused(true);
    player.SetPaused(false);
    player.SetFocus(false);
    player.Quit();
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"r.Pause(true)", "r.Pause(false)",
                                                  "r.Focus(false)", "r.Quit"}));
}

// An exception in one behaviour's frame step is logged; the others and the loop go on.
class Thrower : public Behaviour {
public:
    void Update() override { throw std::runtime_error("boom"); }
};

TEST(Lifecycle, ExceptionInFrameStepIsLoggedAndLoopGoesOn) {
    testing_support::LogCapture log;
    {
        Journal j;
        Player player(Virtual());
        GameObject* go = GameObject::Create("A");
        go->AddComponent<Thrower>();
        player.BeginBuild();
        auto* r = go->AddComponent<Recorder>();
        r->journal = &j;
        player.EndBuild();
        player.Frame();
        player.Frame();
        EXPECT_EQ(log.Count(LogType::Exception), 2);
        EXPECT_TRUE(log.Contains("boom"));
        int updates = 0;
        for (auto& l : j.lines) updates += l == "r.Update";
        EXPECT_EQ(updates, 2);
    }
}

TEST(Lifecycle, WeakHandlesNeverResolveToANewerObject) {
    Player player(Virtual());
    GameObject* a = GameObject::Create("A");
    Ref<GameObject> ra(a);
    ObjectId oldId = a->GetInstanceID();
    Object::DestroyImmediate(a);
    GameObject* b = GameObject::Create("B");  // likely reuses the slot
    EXPECT_FALSE(ra);
    EXPECT_NE(b->GetInstanceID(), oldId);
    EXPECT_EQ(Object::Find(oldId), nullptr);
    EXPECT_TRUE(ra == nullptr);
}

TEST(Lifecycle, PathLookupAndSiblings) {
    Player player(Virtual());
    GameObject* root = GameObject::Create("Root");
    GameObject* a = GameObject::Create("A");
    GameObject* b = GameObject::Create("B");
    GameObject* c = GameObject::Create("C");
    a->transform()->SetParent(root->transform());
    b->transform()->SetParent(root->transform());
    c->transform()->SetParent(b->transform());
    EXPECT_EQ(root->transform()->Find("B/C"), c->transform());
    EXPECT_EQ(root->transform()->Find("B/X"), nullptr);
    EXPECT_EQ(root->transform()->Find("C"), nullptr);
    b->transform()->SetSiblingIndex(0);
    EXPECT_EQ(root->transform()->GetChild(0), b->transform());
    EXPECT_EQ(GameObject::Find("C"), c);
    c->SetActive(false);
    EXPECT_EQ(GameObject::Find("C"), nullptr);
}

// Scene roots keep their order however they leave (destroyed from the front, the middle or
// the back, reparented, moved by sibling index), also once the list has been compacted.
TEST(Lifecycle, SceneRootsKeepTheirOrderAsRootsLeave) {
    Player player(Virtual());
    std::vector<GameObject*> made;
    for (int i = 0; i < 12; ++i) made.push_back(GameObject::Create(std::to_string(i)));
    auto names = [] {
        std::string out;
        for (GameObject* go : SceneManager::GetActiveScene().GetRootGameObjects())
            out += go->name() + " ";
        return out;
    };
    Object::DestroyImmediate(made[0]);
    Object::DestroyImmediate(made[5]);
    Object::DestroyImmediate(made[11]);
    EXPECT_EQ(names(), "1 2 3 4 6 7 8 9 10 ");
    made[3]->transform()->SetParent(made[1]->transform());
    for (int i : {2, 4, 6, 7}) Object::Destroy(made[static_cast<std::size_t>(i)]);
    player.Frame();  // more than half are holes now: compacted
    EXPECT_EQ(names(), "1 8 9 10 ");
    EXPECT_EQ(made[9]->transform()->GetSiblingIndex(), 2);
    made[10]->transform()->SetSiblingIndex(0);
    made[3]->transform()->SetParent(nullptr);
    EXPECT_EQ(names(), "10 1 8 9 3 ");
    EXPECT_EQ(made[3]->transform()->GetSiblingIndex(), 4);
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 5);
    EXPECT_EQ(GameObject::Find("8"), made[8]);
}

}  // namespace

namespace {

// Adds a recorder to its own object when it is disabled (as a teardown notification might).
class AddsOnDisable : public Recorder {
public:
    Ref<Recorder>* late = nullptr;
    void OnDisable() override {
        Recorder::OnDisable();
        *late = gameObject()->AddComponent<Recorder>();  // wakes at once, before it has a journal
        (*late)->journal = journal;
        (*late)->tagName = "late";
    }
};

TEST(Lifecycle, TeardownNotifiesTheComponentsItFoundAndFreesOneAddedMeanwhile) {
    Journal j;
    Player player(Virtual());
    GameObject* go = GameObject::Create("A");
    auto* a = go->AddComponent<AddsOnDisable>();
    Ref<Recorder> late;
    a->journal = &j;
    a->late = &late;
    a->tagName = "a";
    a->recordFrames = false;
    go->AddComponent<Component>();  // not a behaviour: no notifications
    auto* b = go->AddComponent<Recorder>();
    b->journal = &j;
    b->tagName = "b";
    b->recordFrames = false;
    j.Take();
    const std::size_t live = Object::LiveCount();
    Object::DestroyImmediate(go);
    // The one added meanwhile gets no notifications, but goes with the rest.
    EXPECT_EQ(j.Take(), (std::vector<std::string>{"a.OnDisable", "b.OnDisable", "a.OnDestroy",
                                                  "b.OnDestroy"}));
    EXPECT_NE(late.id(), kNoObject) << "it was added";
    EXPECT_FALSE(late) << "and freed";
    // The object, its transform, the plain component and three behaviours are all gone.
    EXPECT_EQ(Object::LiveCount(), live + 1 - 6);
}

// Deferred destroys with and without a delay: each goes in the first frame at or after its
// time, those due together in the order asked, and the list is reused from frame to frame.
TEST(Lifecycle, DeferredDestroysGoInTimeAndInTheOrderAsked) {
    Journal j;
    Player player(Virtual());
    auto make = [&](const char* tag) {
        GameObject* go = GameObject::Create(tag);
        auto* r = go->AddComponent<Recorder>();
        r->journal = &j;
        r->tagName = tag;
        r->recordFrames = false;
        return go;
    };
    GameObject* late = make("late");
    GameObject* soon1 = make("soon1");
    GameObject* now1 = make("now1");
    GameObject* soon2 = make("soon2");
    GameObject* now2 = make("now2");
    player.Frame();
    j.Take();
    Object::Destroy(late, 0.1f);
    Object::Destroy(soon1, 0.03f);
    Object::Destroy(now1);
    Object::Destroy(soon2, 0.03f);
    Object::Destroy(now2);
    std::vector<std::string> gone;
    for (int frame = 0; frame < 20; ++frame) {
        player.Frame();
        for (const std::string& line : j.Take())
            if (line.ends_with(".OnDestroy")) gone.push_back(line.substr(0, line.find('.')));
    }
    EXPECT_EQ(gone, (std::vector<std::string>{"now1", "now2", "soon1", "soon2", "late"}));
}

}  // namespace

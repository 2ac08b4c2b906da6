/*
 * Checks how JSON scene documents become live objects. Text is parsed, objects and components are
 * built through the registered types, and references given as ids are resolved before anything
 * wakes. Some tests write files and go through SetBuildScenes, LoadScene and a Frame, since a load
 * takes effect only as a frame ends; others hand text straight to Parse and Build, or make an
 * ObjectTemplate and instantiate it. The fixture registers the types first, because a component
 * type or field the registry does not know is an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Player.h"
#include "engine/scene/SceneLoader.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Has one registered field for each kind of value the tests load: number, string, string list,
// object reference and component reference. The two awake fields are left out of the registration,
// as they record what Awake saw and are not document data.
class Holder : public Behaviour {
public:
    const char* TypeName() const override { return "Holder"; }
    int count = 0;
    std::string label;
    std::vector<std::string> names;
    Ref<GameObject> target;
    Ref<Holder> peer;
    int awakeCount = 0;
    // Label and target name as they stood at wake: the root of kBoot gives "root/Child", while a
    // Holder with no target gives its label followed by "/none".
    std::string seenAtAwake;
    void Awake() override {
        ++awakeCount;
        // Fields and references are set before anything wakes.
        seenAtAwake = label + "/" + (target ? target->name() : "none");
    }
};

// The strings are the keys a document must use, and the member behind each key decides which
// values it accepts: "count" given as "x" fails with "expected a number".
void RegisterTypes() {
    RegisterEngineComponents();
    ComponentRegistry::Get()
        .Register<Holder>("Holder")
        .Field("count", &Holder::count)
        .Field("label", &Holder::label)
        .Field("names", &Holder::names)
        .Field("target", &Holder::target)
        .Field("peer", &Holder::peer);
}

class Scenes : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTypes();
        // The process id keeps test processes running at the same time out of each other's files,
        // which matters because TearDown removes the whole directory.
        dir = fs::temp_directory_path() / ("tessera_scenes_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& text) {
        auto p = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the text is on disk before the path is returned. A second write under the same name
        // replaces the first.
        std::ofstream(p) << text;
        return p.string();
    }
    fs::path dir;
};

// The root refers to id 2 before the document has defined it, so references can be resolved only
// once the objects exist. The same id fills both an object field and a component field.
const char* kBoot = R"({
  "name": "Boot",
  "objects": [
    { "name": "Root", "id": 1,
      "components": [ { "type": "Holder", "count": 3, "label": "root", "names": ["a", "b"],
                        "target": { "ref": 2 }, "peer": { "ref": 2 } } ],
      "children": [ { "name": "Child", "id": 2, "rect": true,
                      "transform": { "anchoredPosition": [5, 6], "sizeDelta": [10, 20] },
                      "components": [ { "type": "Holder", "label": "child", "enabled": false } ] } ] },
    { "name": "Other", "components": [ { "type": "Holder", "label": "other" } ] }
  ]
})";

const char* kSecond = R"({ "name": "Update", "objects": [ { "name": "Updater" } ] })";

TEST_F(Scenes, LoadsFieldsAndReferencesBeforeWaking) {
    Player player;
    player.SetBuildScenes({Write("boot.json", kBoot)}, SceneLoader::LoadFile);
    SceneManager::LoadScene(0);
    player.Frame();
    Scene s = SceneManager::GetActiveScene();
    EXPECT_EQ(s.name(), "Boot");
    EXPECT_EQ(s.buildIndex(), 0);
    ASSERT_EQ(s.rootCount(), 2);
    GameObject* root = s.GetRootGameObjects()[0];
    auto* h = root->GetComponent<Holder>();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->count, 3);
    EXPECT_EQ(h->names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(h->seenAtAwake, "root/Child");
    GameObject* child = root->transform()->Find("Child")->gameObject();
    // Both references say id 2, but peer is a Ref<Holder>, so it resolves to the Holder on that
    // object and not to the object itself.
    EXPECT_EQ(h->peer.get(), child->GetComponent<Holder>());
    EXPECT_FALSE(child->GetComponent<Holder>()->enabled());
    // "rect": true must give the child a RectTransform in place of a plain Transform; otherwise
    // the cast yields null.
    auto* rt = dynamic_cast<RectTransform*>(child->transform());
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->sizeDelta(), Vector2(10, 20));
}

TEST_F(Scenes, LoadReplacesTheActiveSceneAndSurvivorsStay) {
    Player player;
    player.SetBuildScenes({Write("boot.json", kBoot), Write("update.json", kSecond)},
                          SceneLoader::LoadFile);
    std::vector<std::string> events;
    SceneManager::sceneLoaded().Add([&](Scene s, LoadSceneMode m) {
        events.push_back("loaded " + s.name() +
                         (m == LoadSceneMode::Single ? " single" : " additive"));
    });
    SceneManager::activeSceneChanged().Add(
        [&](Scene, Scene to) { events.push_back("active " + to.name()); });
    SceneManager::LoadScene(0);
    player.Frame();
    GameObject* root = SceneManager::GetActiveScene().GetRootGameObjects()[0];
    player.DontDestroyOnLoad(root);
    // Index 0 is now a different object than two lines above: DontDestroyOnLoad took Root out of
    // the active scene, so Other moved up to the front.
    Ref<GameObject> rootRef(root), other(SceneManager::GetActiveScene().GetRootGameObjects()[0]);
    SceneManager::LoadScene(1);
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Boot")
        << "loads happen at the end of the frame";
    player.Frame();
    EXPECT_EQ(SceneManager::GetActiveScene().name(), "Update");
    EXPECT_TRUE(rootRef);
    EXPECT_FALSE(other);
    // For each load the active scene changes first and sceneLoaded follows, so a sceneLoaded
    // handler already finds the new scene active.
    EXPECT_EQ(events, (std::vector<std::string>{"active Boot", "loaded Boot single",
                                                "active Update", "loaded Update single"}));
    // Only indices 0 and 1 were set. A bad index throws from the call itself, not later when the
    // frame ends.
    EXPECT_THROW(SceneManager::LoadScene(7), std::out_of_range);
}

TEST_F(Scenes, BadDocumentsNameFileAndPosition) {
    Player player;
    struct Case {
        const char* text;
        const char* expect;
    } cases[] = {
        {"{\n  \"objects\": [ { \"name\": \"A\", } ]\n}", "line 2, column 31"},
        {R"({"objects":[{"name":"A","components":[{"type":"Nope"}]}]})",
         "/objects/0/components/0: unknown component type 'Nope'"},
        {R"({"objects":[{"components":[{"type":"Holder","cuont":1}]}]})",
         "/objects/0/components/0/cuont: unknown field 'cuont' of Holder"},
        {R"({"objects":[{"components":[{"type":"Holder","count":"x"}]}]})",
         "/objects/0/components/0/count: expected a number"},
        {R"({"objects":[{"components":[{"type":"Holder","target":{"ref":9}}]}]})",
         "reference to unknown object id 9"},
        {R"({"things":[]})", "needs an \"objects\" array"},
        {R"({"objects":[{"layer":5110E2340}]})", "number overflow"},
        {R"({"objects":[{"tag":7}]})", "/objects/0/tag: \"tag\" must be a string"},
        {R"({"objects":[{"components":[{"type":"Holder","target":{"asset":5}}]}]})",
         "/objects/0/components/0/target"},
    };
    for (const Case& c : cases) {
        std::string file = Write("bad.json", c.text);
        try {
            // The text is passed in directly; the path is there to be named in the message.
            SceneLoader::Build(SceneLoader::Parse(c.text, file), nullptr, file);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const SceneFormatError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(file), std::string::npos) << what;
            EXPECT_NE(what.find(c.expect), std::string::npos) << what;
        }
        // One player serves all the cases, so an object left behind by a failed Build would show
        // up here.
        EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 0)
            << "nothing half-built remains: " << c.text;
    }
}

// `levels` objects, each the only child of the one before.
std::string Nested(int levels) {
    std::string s = R"({"objects":[)";
    for (int i = 0; i < levels; ++i) s += R"({"name":"n","children":[)";
    // Each "]}" closes one children array and its object, and the last one closes the objects
    // array and the document. Nested(1) gives {"objects":[{"name":"n","children":[]}]}.
    for (int i = 0; i < levels; ++i) s += "]}";
    return s + "]}";
}

TEST_F(Scenes, NestingIsBoundedWithAClearErrorForScenesAndTemplates) {
    Player player;
    // The limit itself must pass and one level more must fail. The 30000 levels check that very
    // deep text ends in the same error and does not exhaust the stack.
    struct Case {
        int levels;
        bool ok;
    } cases[] = {
        {SceneLoader::kMaxDepth, true}, {SceneLoader::kMaxDepth + 1, false}, {30000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        std::string text = Nested(c.levels);
        try {
            auto made =
                SceneLoader::Build(SceneLoader::Parse(text, "deep.json"), nullptr, "deep.json");
            EXPECT_TRUE(c.ok);
            ASSERT_EQ(made.size(), 1u);
            // Counts the root as 1 and adds one for each step down, so two nested objects give 2.
            int depth = 1;
            for (Transform* t = made[0]->transform(); t->childCount() > 0; t = t->GetChild(0))
                ++depth;
            EXPECT_EQ(depth, c.levels);
            // Without this the root count below would be 1 after a successful build.
            Object::DestroyImmediate(made[0]);
        } catch (const SceneFormatError& e) {
            EXPECT_FALSE(c.ok) << e.what();
            EXPECT_NE(std::string(e.what()).find("objects nested deeper than 256 levels"),
                      std::string::npos);
        }
        EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 0);
        // Templates keep the same limit, and report it when they are made, before any copy is
        // asked for.
        if (c.ok) {
            EXPECT_NO_THROW(ObjectTemplate::FromText("t", text, "t.json"));
        } else {
            EXPECT_THROW(ObjectTemplate::FromText("t", text, "t.json"), SceneFormatError);
        }
    }
}

TEST_F(Scenes, InstantiateTemplatesAndLiveCopiesRemapInnerReferences) {
    Player player;
    auto tmpl = ObjectTemplate::FromText("Panel", R"({"objects":[{"name":"Panel","id":1,
        "components":[{"type":"Holder","label":"p","target":{"ref":2}}],
        "children":[{"name":"Inner","id":2}]}]})",
                                         "Panel.json");
    // Two copies of one template show that each target leads to the Inner of its own copy, not to
    // one shared by both.
    GameObject* a = Instantiate(tmpl.get());
    GameObject* b = Instantiate(tmpl.get());
    EXPECT_EQ(a->name(), "Panel(Clone)");
    EXPECT_EQ(a->GetComponent<Holder>()->target.get(), a->transform()->Find("Inner")->gameObject());
    EXPECT_EQ(b->GetComponent<Holder>()->target.get(), b->transform()->Find("Inner")->gameObject());
    EXPECT_EQ(a->GetComponent<Holder>()->awakeCount, 1);

    GameObject* outside = GameObject::Create("Outside");
    a->GetComponent<Holder>()->peer = Ref<Holder>(nullptr);
    auto* extra = a->AddComponent<Holder>();
    extra->target = Ref<GameObject>(outside);
    // Copying a live tree treats references by where they lead: the first Holder's target lies
    // inside the tree and moves to the copy's Inner, while the added Holder's target lies outside
    // and stays as it is.
    GameObject* copy = Instantiate(a);
    auto holders = copy->GetComponents<Holder>();
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0]->target.get(), copy->transform()->Find("Inner")->gameObject());
    EXPECT_EQ(holders[1]->target.get(), outside) << "references out of the tree keep their object";

    // An unknown component type is found when the template is made, so Instantiate is never
    // reached with it.
    EXPECT_THROW(ObjectTemplate::FromText(
                     "Bad", R"({"objects":[{"components":[{"type":"Nope"}]}]})", "Bad.json"),
                 SceneFormatError);
}

}  // namespace

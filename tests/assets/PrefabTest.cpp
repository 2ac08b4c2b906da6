// PrefabManager: the name mapping, one load at a time in the order asked, failures, preloads
// kept through the unused-asset pass, and the built-in resources in development mode.
#include <fstream>
#include <iterator>
#include <regex>

#include "engine/ui/UI.h"
#include "tests/assets/Fixture.h"

namespace assets_test {

using Tessera::PrefabManager;

// MapPrefabName returns whether the name counts as dlc and writes the bundle and asset through its
// last two arguments. For an ordinary name the result is lower-cased, the last part is the asset
// and the folders are joined with "_": UI/Lobby/MainPanel gives prefab/ui_lobby.unity3d and
// mainpanel. A name without folders uses itself for both, as Loading does.
TEST_F(Assets, TemplateNameMapping) {
    struct Case {
        std::string name, bundle, asset;
        bool dlc;
    };
    // In the dlc rows the folder just before the asset can drop out: dlc/pack/sub/item gives
    // dlc/pack, and dlc/pack/sub/x/item gives dlc/pack_sub. dlc/pack/item still keeps pack, and
    // dlc/item has no folder left at all. "ui/dlcbutton/x" shows that "dlc" also counts inside a
    // longer folder name.
    const Case cases[] = {
        {"UI/Lobby/MainPanel", "prefab/ui_lobby.unity3d", "mainpanel", false},
        {"ui/lobby/mainpanel", "prefab/ui_lobby.unity3d", "mainpanel", false},
        {"Loading", "prefab/loading.unity3d", "loading", false},
        {"emoj/smile", "prefab/emoj_smile.unity3d", "smile", false},
        {"dlc/pack/sub/item", "dlc/pack.unity3d", "item", true},
        {"dlc/pack/sub/x/item", "dlc/pack_sub.unity3d", "item", true},
        {"dlc/pack/item", "dlc/pack.unity3d", "item", true},
        {"dlc/item", "item.unity3d", "item", true},
        {"ui/dlcbutton/x", "dlc/ui.unity3d", "x", true},
        {"DLC/Pack/Item", "prefab/dlc_pack.unity3d", "item", false},  // "dlc" is case-sensitive
    };
    for (const Case& k : cases) {
        std::string b, a;
        EXPECT_EQ(PrefabManager::MapPrefabName(k.name, b, a), k.dlc) << k.name;
        EXPECT_EQ(b, k.bundle) << k.name;
        EXPECT_EQ(a, k.asset) << k.name;
    }
    // Unlike the bundle mapping, the resource path keeps its upper case. It gains "prefab/" in
    // front, except for a dlc name, which stays as it is.
    EXPECT_EQ(PrefabManager::ResourcePath("UI/Lobby/MainPanel"), "prefab/UI/Lobby/MainPanel");
    EXPECT_EQ(PrefabManager::ResourcePath("dlc/pack/item"), "dlc/pack/item");
}

namespace {
// Shared by most tests below. The panel bundle depends on ui/common.unity3d, so loading a panel
// opens both bundles.
const nlohmann::json kPanels = nlohmann::json::array(
    {{{"name", "ui/common.unity3d"}, {"assets", {"Common/coin.png"}}},
     {{"name", "prefab/ui_lobby.unity3d"},
      {"assets", {"UI/Lobby/MainPanel.json", "UI/Lobby/Shop.json", "UI/Lobby/Bad.json"}},
      {"dependencies", {"ui/common.unity3d"}}}});
}  // namespace

// Asks for three prefabs in a row: the first starts at once and the other two wait, which gives
// the counts 1 and 2. The third is the first one spelled in lower case, so it maps to the same
// template but must still get its own instance, in its turn.
TEST_F(Assets, LoadsRunOneAtATimeInTheOrderAsked) {
    Bundles(kPanels, {{"Common/coin.png", MakePng(4, 4)}});
    Boot();
    std::vector<std::string> delivered;
    std::vector<int> countWhenDelivered;
    for (const char* n : {"UI/Lobby/MainPanel", "UI/Lobby/Shop", "ui/lobby/mainpanel"})
        pm->LoadPrefab(n, [&](engine::GameObject* go) {
            // The instance carries the mapped asset name, so "UI/Lobby/MainPanel" arrives as
            // "mainpanel".
            delivered.push_back(go ? go->name() : "null");
            countWhenDelivered.push_back(pm->loadingPrefabCount());
        });
    EXPECT_EQ(pm->loadingPrefabCount(), 1) << "the first started at once";
    EXPECT_EQ(pm->waitingLoads(), 2u);
    ASSERT_TRUE(FramesUntil([&] { return delivered.size() == 3; }));
    EXPECT_EQ(delivered, (std::vector<std::string>{"mainpanel", "shop", "mainpanel"}));
    // The count is read inside each callback. Zero means that the manager has already closed its
    // own load by then, and that the next waiting one has not started.
    EXPECT_EQ(countWhenDelivered, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Logged("finish load prefab mainpanel"), 2);
    EXPECT_FALSE(pm->LoadingorUnloading());
    EXPECT_EQ(Count("ui/common.unity3d"), 2) << "the panel bundle holds the atlas";
}

// A load whose bundle is already open (the mapping remembered from the first load): the
// manager's lines in order, with their texts and three-decimal costs, and a named instance.
TEST_F(Assets, ACachedLoadLogsItsLinesInOrder) {
    Bundles(kPanels, {{"Common/coin.png", MakePng(4, 4)}});
    Boot();
    // Round 0 has to open the bundle and round 1 finds it open. Both must write the same six
    // lines.
    for (int round = 0; round < 2; ++round) {
        // The log keeps growing over the rounds, so this index marks where the lines of this round
        // begin.
        const std::size_t before = log->Texts().size();
        engine::GameObject* got = nullptr;
        pm->LoadPrefab("UI/Lobby/MainPanel", [&](engine::GameObject* go) { got = go; });
        ASSERT_TRUE(FramesUntil([&] { return got != nullptr; })) << round;
        EXPECT_EQ(got->name(), "mainpanel");
        const std::vector<std::string> all = log->Texts();
        std::vector<std::string> mine;
        for (std::size_t i = before; i < all.size(); ++i)
            for (const char* head : {"try load prefab ", "will load Prefab ", "load prefab ",
                                     "load asset cost time is ", "initial object cost time is ",
                                     "finish load prefab "})
                if (all[i].rfind(head, 0) == 0) {
                    // rfind with position 0 matches at the start of the line only, so "try load
                    // prefab ..." is not also taken for "load prefab ...". Lines from other parts
                    // of the engine match no head and are skipped.
                    mine.push_back(all[i]);
                    break;
                }
        // An ASSERT, because the checks below index mine[0] to mine[5].
        ASSERT_EQ(mine.size(), 6u) << round;
        // The first two lines repeat the name as it was asked for. From the third on, the mapped
        // asset name is used.
        EXPECT_EQ(mine[0], "try load prefab UI/Lobby/MainPanel");
        EXPECT_EQ(mine[1], "will load Prefab UI/Lobby/MainPanel");
        EXPECT_EQ(mine[2], "load prefab mainpanel in assetBundle prefab/ui_lobby.unity3d");
        const std::regex cost(R"(\d+\.\d{3})");
        // "load asset cost time is " is 24 characters long, so the rest is the bare number; the 28
        // below is the length of its own head. regex_match must cover the whole rest, so "0.12" or
        // a trailing unit would fail.
        EXPECT_TRUE(std::regex_match(mine[3].substr(24), cost)) << mine[3];
        EXPECT_EQ(mine[3].substr(0, 24), "load asset cost time is ");
        EXPECT_TRUE(std::regex_match(mine[4].substr(28), cost)) << mine[4];
        EXPECT_EQ(mine[4].substr(0, 28), "initial object cost time is ");
        EXPECT_EQ(mine[5], "finish load prefab mainpanel");
        engine::Object::DestroyImmediate(got);
    }
    EXPECT_FALSE(pm->LoadingorUnloading());
}

// Queues three loads that fail at different stages and one whose callback throws, with a good load
// behind them. That last one can be delivered only if none of the four blocks the queue.
TEST_F(Assets, FailedLoadsAnswerNullAndFreeTheNextOne) {
    Bundles(kPanels, {{"Common/coin.png", MakePng(4, 4)}, {"UI/Lobby/Bad.json", "{ not json"}});
    Boot();
    struct Case {
        std::string name;
        bool throws;
    };
    const Case cases[] = {
        {"UI/Missing/Panel", false},   // no such bundle
        {"UI/Lobby/Nothing", false},   // no such template
        {"UI/Lobby/Bad", false},       // a template that does not parse
        {"UI/Lobby/MainPanel", true},  // the callback throws
    };
    std::vector<std::string> got;
    for (const Case& k : cases)
        pm->LoadPrefab(k.name, [&, k](engine::GameObject* go) {
            // The name is recorded before the throw, so the throwing case still shows up in got.
            // The callbacks run after the loop has ended, which is why k is captured by copy.
            got.push_back(go ? go->name() : "null");
            if (k.throws) throw std::runtime_error("callback failed");
        });
    bool last = false;
    pm->LoadPrefab("UI/Lobby/Shop", [&](engine::GameObject* go) { last = go != nullptr; });
    ASSERT_TRUE(FramesUntil([&] { return last; }));
    EXPECT_EQ(got, (std::vector<std::string>{"null", "null", "null", "mainpanel"}));
    // The exception ends in the manager, which logs its text after "exception ".
    EXPECT_EQ(Logged("exception callback failed"), 1);
    EXPECT_EQ(pm->loadingPrefabCount(), 0);
}

// The unused-asset pass is asked for first, so the load has to wait for it. With the time scale at
// 0, a wait counted in scaled time would not end, so both must get through without one.
TEST_F(Assets, LoadsWaitForTheUnusedAssetPassAndRunAtTimeScaleZero) {
    Bundles(kPanels, {{"Common/coin.png", MakePng(4, 4)}});
    Boot();
    engine::Time::setTimeScale(0.0f);
    pm->UnloadUnusedAssets();
    EXPECT_TRUE(pm->LoadingorUnloading());
    bool delivered = false, passOverFirst = false;
    pm->LoadPrefab("UI/Lobby/MainPanel", [&](engine::GameObject* go) {
        delivered = go != nullptr;
        // Read at the moment of delivery: the line that ends the pass must already be in the log.
        passOverFirst = Logged("finish unloading unused Assets") == 1;
    });
    EXPECT_EQ(Logged("will load Prefab"), 0) << "waits for the pass";
    ASSERT_TRUE(FramesUntil([&] { return delivered; }, 50));
    EXPECT_TRUE(passOverFirst);
    // The time scale is global, so it is put back for the tests that follow.
    engine::Time::setTimeScale(1.0f);
}

// Preloads one template, loads a second by hand, then runs the unused-asset pass with a scanner
// that reports nothing in use. The preloaded one must survive because of its flag, and the other
// must be destroyed.
TEST_F(Assets, PreloadKeepsTheTemplateThroughTheUnusedAssetPass) {
    Bundles(kPanels, {{"Common/coin.png", MakePng(4, 4)}});
    Boot();
    // Nothing in a scene uses any asset: the pass would destroy every one that is not flagged.
    engine::Resources::SetReferenceScanner([](std::unordered_set<engine::ObjectId>&) {});
    std::vector<int> results;
    pm->PreloadPrefab("UI/Lobby/MainPanel", [&](bool ok) { results.push_back(ok); });
    // This preload finds its bundle but no such template, while the next one has no bundle. Both
    // must answer false.
    pm->PreloadPrefab("UI/Lobby/Nothing", [&](bool ok) { results.push_back(ok); });
    pm->PreloadPrefab("UI/None/Panel", [&](bool ok) { results.push_back(ok); });
    ASSERT_TRUE(FramesUntil([&] { return results.size() == 3; }));
    // Sorting makes the check independent of the order in which preloads finish. The two failures
    // count as 0 and the success as 1.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{0, 0, 1}));

    engine::AssetBundle* panels = abm->cached("prefab/ui_lobby.unity3d")->AssetBundle();
    auto* kept = panels->LoadAsset<engine::ObjectTemplate>("mainpanel");
    // Loaded straight from the bundle, so no preload flags it. It shows that the pass really
    // destroys what is not kept.
    auto* other = panels->LoadAsset<engine::ObjectTemplate>("shop");
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(kept->hideFlags & engine::Object::DontUnloadUnusedAsset);
    // A Ref turns false once its object is destroyed, so the result can be tested after the pass
    // without touching a dead pointer.
    engine::Ref<engine::Object> keptRef(kept), otherRef(other);
    pm->UnloadUnusedAssets();
    ASSERT_TRUE(FramesUntil([&] { return !pm->LoadingorUnloading(); }));
    EXPECT_TRUE(keptRef);
    EXPECT_FALSE(otherRef);
}

// A bundle that another open bundle depends on must not be released by unloading one of its own
// prefabs. Unloading the dependent prefab then releases both.
TEST_F(Assets, UnloadingASharedBundleReleasesNothing) {
    Bundles(nlohmann::json::array({{{"name", "prefab/ui.unity3d"}, {"assets", {"UI/x.json"}}},
                                   {{"name", "prefab/ui_lobby.unity3d"},
                                    {"assets", {"UI/Lobby/MainPanel.json"}},
                                    {"dependencies", {"prefab/ui.unity3d"}}}}));
    Boot();
    bool loaded = false;
    pm->LoadPrefab("UI/Lobby/MainPanel", [&](engine::GameObject* go) { loaded = go != nullptr; });
    ASSERT_TRUE(FramesUntil([&] { return loaded; }));
    // "UI/x" lives in prefab/ui.unity3d, which the panel bundle depends on.
    pm->UnloadPrefabAssetBundle("UI/x");
    // "UI/x" maps to prefab/ui.unity3d, which the panel bundle still holds. The request therefore
    // changes nothing, and the count stays at 2.
    EXPECT_TRUE(abm->pendingRelease().empty());
    EXPECT_EQ(Count("prefab/ui.unity3d"), 2);
    pm->UnloadPrefabAssetBundle("UI/Lobby/MainPanel");
    EXPECT_TRUE(Pending("prefab/ui_lobby.unity3d"));
    EXPECT_TRUE(Pending("prefab/ui.unity3d")) << "recursive: what only the panel held goes too";
    EXPECT_EQ(Logged("unload prefab mainpanel assetBundle prefab/ui_lobby.unity3d"), 1);
}

// No bundles are packed here: templates come from files under resources, at the path ResourcePath
// gives plus ".json". A missing file must answer null for a load and false for a preload, as a
// missing bundle does.
TEST_F(Assets, DevelopmentModeReadsTemplatesFromTheBuiltInResources) {
    WriteFile(dir / "resources/prefab/UI/Lobby/MainPanel.json", TemplateDoc("MainPanel"));
    Boot(true, engine::RuntimePlatform::OSXEditor);
    std::vector<std::string> got;
    pm->LoadPrefab("UI/Lobby/MainPanel",
                   [&](engine::GameObject* go) { got.push_back(go ? go->name() : "null"); });
    pm->LoadPrefab("UI/Lobby/Missing",
                   [&](engine::GameObject* go) { got.push_back(go ? go->name() : "null"); });
    // Both flags start at the opposite of what is expected, so a callback that does not run fails
    // the checks below.
    bool preloaded = false, missing = true;
    pm->PreloadPrefab("UI/Lobby/MainPanel", [&](bool ok) { preloaded = ok; });
    pm->PreloadPrefab("UI/Lobby/Missing", [&](bool ok) { missing = ok; });
    ASSERT_TRUE(FramesUntil([&] { return got.size() == 2; }));
    // Here the instance keeps the template's upper case and gets "(Clone)" added, unlike the
    // "mainpanel" of a bundle load.
    EXPECT_EQ(got, (std::vector<std::string>{"MainPanel(Clone)", "null"}));
    EXPECT_TRUE(preloaded);
    EXPECT_FALSE(missing);
}

}  // namespace assets_test

namespace assets_test {

// LoadFont takes a bundle name and nothing else, so the font asset has to carry the same name as
// its bundle. Covers a real font, a file that is no font, and a bundle that does not exist.
TEST_F(Assets, FontManagerLoadsTheAssetNamedLikeItsBundle) {
    std::ifstream dejavu("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    ASSERT_TRUE(dejavu) << "fonts-dejavu-core";
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string ttf((std::istreambuf_iterator<char>(dejavu)), std::istreambuf_iterator<char>());
    Bundles(nlohmann::json::array(
                {{{"name", "font/main.unity3d"},
                  {"assets", {{{"file", "fonts/main.ttf"}, {"name", "font/main.unity3d"}}}}},
                 {{"name", "font/other.unity3d"},
                  {"assets", {{{"file", "fonts/x.ttf"}, {"name", "font/other.unity3d"}}}}}}),
            {{"fonts/main.ttf", ttf}, {"fonts/x.ttf", "not a font"}});
    Boot();
    std::vector<std::string> got;
    // What the manager hands out is a face a Text can draw with.
    Tessera::FontManager::LoadFont("font/main.unity3d", [&](Tessera::Font* f) {
        // A non-null Font is not enough: it needs a loaded face and a glyph for 'A'.
        got.push_back(f && f->face() && f->HasCharacter('A') ? "font" : "null");
    });
    Tessera::FontManager::LoadFont("font/other.unity3d",
                                   [&](Tessera::Font* f) { got.push_back(f ? "font" : "null"); });
    // For a missing bundle the callback is not expected to run at all. If it did, the "?" would
    // spoil the final list.
    Tessera::FontManager::LoadFont("font/none.unity3d",
                                   [&](Tessera::Font*) { got.push_back("?"); });
    ASSERT_TRUE(FramesUntil([&] { return got.size() == 2; }));
    // Five more frames give a late or repeated callback the chance to show up before the results
    // are compared.
    Frames(5);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"font", "null"}));
}

}  // namespace assets_test

// tessera-pack bundles: the description, the bundles and the manifest it writes, and the
// descriptions it refuses.
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/TextAsset.h"
#include "tests/assets/Fixture.h"
#include "tests/support/Process.h"
#include "tools/pack/Pack.h"

namespace assets_test {

// Packs two bundles through the fixture, then opens the written files by path with
// AssetBundle::LoadFromFile, so the checks read what was packed and not what a manager remembers.
// The root bundle is read first for its manifest, then each bundle for its asset names and types.
TEST_F(Assets, PackBuildsBundlesAndTheManifest) {
    // An asset entry is either a plain path or an object with a file and, here, its own type and
    // name. The two PNG entries use one form each, which lets the name and type checks below
    // compare them.
    Bundles(nlohmann::json::array(
                {{{"name", "ui/common.unity3d"},
                  {"assets",
                   {"Art/Coin.PNG",
                    {{"file", "Art/bg.png"}, {"type", "Texture2D"}, {"name", "background"}}}}},
                 {{"name", "prefab/ui_lobby.unity3d"},
                  {"assets", {"Panels/Main.json", "Panels/notes.txt"}},
                  {"dependencies", {"ui/common.unity3d"}}}}),
            {{"Art/Coin.PNG", MakePng(2, 2)},
             {"Art/bg.png", MakePng(2, 2)},
             {"Panels/notes.txt", "hi"}});
    Boot(false);
    auto* root = engine::AssetBundle::LoadFromFile((dir / "assets/StreamingAssets").string());
    ASSERT_NE(root, nullptr);
    auto* manifest = root->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
    ASSERT_NE(manifest, nullptr);
    // Bundles come back in the order of the description, not sorted: "ui/" stands before
    // "prefab/".
    EXPECT_EQ(manifest->GetAllAssetBundles(),
              (std::vector<std::string>{"ui/common.unity3d", "prefab/ui_lobby.unity3d"}));
    EXPECT_EQ(manifest->GetAllDependencies("prefab/ui_lobby.unity3d"),
              (std::vector<std::string>{"ui/common.unity3d"}));
    // The manifest's hash is the MD5 of the whole packed file, so it has to be taken after the
    // bundle is fully written.
    EXPECT_EQ(manifest->GetAssetBundleHash("ui/common.unity3d"),
              Tessera::Util::md5file((dir / "assets/ui/common.unity3d").string()));
    // The manifest was loaded from this bundle, so every read of it comes before the unload.
    root->Unload(true);

    auto* ui = engine::AssetBundle::LoadFromFile((dir / "assets/ui/common.unity3d").string());
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->name(), "ui/common.unity3d");
    // A plain path is lower-cased and put under "assets/", so Art/Coin.PNG becomes
    // assets/art/coin.png. An entry with its own name keeps it as written, without prefix or
    // extension.
    EXPECT_EQ(ui->GetAllAssetNames(),
              (std::vector<std::string>{"assets/art/coin.png", "background"}));
    // The short name is enough for a lookup: "coin" finds assets/art/coin.png.
    EXPECT_NE(ui->LoadAsset<engine::Sprite>("coin"), nullptr);
    EXPECT_NE(ui->LoadAsset<engine::Texture2D>("background"), nullptr);
    ui->Unload(true);
    auto* panels =
        engine::AssetBundle::LoadFromFile((dir / "assets/prefab/ui_lobby.unity3d").string());
    ASSERT_NE(panels, nullptr);
    // Neither entry states a type: the .json file loads as an ObjectTemplate and the .txt file as
    // a TextAsset.
    EXPECT_NE(panels->LoadAsset<engine::ObjectTemplate>("main"), nullptr);
    EXPECT_NE(panels->LoadAsset<engine::TextAsset>("notes"), nullptr);
    panels->Unload(true);
}

// Runs each bad description against an empty output folder. Every one must throw PackError and
// leave no root bundle behind, since a StreamingAssets file would make a failed pack look
// finished.
TEST_F(Assets, PackRefusesBadDescriptions) {
    WriteFile(dir / "src/a.json", TemplateDoc("a"));
    // This file really exists, next to src, so "../outside.json" is refused for where it lies and
    // not for being missing.
    WriteFile(dir / "outside.json", TemplateDoc("x"));
    struct Case {
        const char* what;
        std::string desc;
    };
    // Each description has a single fault. The name cases keep their asset lists empty, so no file
    // problem can cause the throw in their place.
    const Case cases[] = {
        {"not JSON", "{"},
        {"no bundle list", R"({"bundle": []})"},
        {"no name", R"({"bundles": [{"assets": []}]})"},
        {"upper case", R"({"bundles": [{"name": "UI/A.unity3d", "assets": []}]})"},
        {"parent folder", R"({"bundles": [{"name": "../a.unity3d", "assets": []}]})"},
        {"absolute", R"({"bundles": [{"name": "/tmp/a.unity3d", "assets": []}]})"},
        {"the root bundle's name", R"({"bundles": [{"name": "StreamingAssets", "assets": []}]})"},
        {"twice", R"({"bundles": [{"name": "a", "assets": []}, {"name": "a", "assets": []}]})"},
        {"file outside", R"({"bundles": [{"name": "a", "assets": ["../outside.json"]}]})"},
        {"missing file", R"({"bundles": [{"name": "a", "assets": ["none.json"]}]})"},
        {"same asset twice", R"({"bundles": [{"name": "a", "assets": ["a.json", "a.json"]}]})"},
        {"unknown dependency",
         R"({"bundles": [{"name": "a", "assets": ["a.json"], "dependencies": ["b"]}]})"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Clears the output of the case before, so the check for StreamingAssets speaks for this
        // case alone.
        fs::remove_all(dir / "out");
        WriteFile(dir / "src/bundles.json", k.desc);
        EXPECT_THROW(tessera_pack::PackBundles((dir / "src").string(), (dir / "out").string()),
                     tessera_pack::PackError);
        EXPECT_FALSE(fs::exists(dir / "out/StreamingAssets")) << "nothing half-written";
    }
}

// Runs the built tessera-pack program as a separate process, so exit status, standard output and
// standard error are checked as a build script would see them. The program has to be built before
// this test runs.
TEST_F(Assets, PackCommandLine) {
    WriteFile(dir / "src/a.json", TemplateDoc("a"));
    WriteFile(dir / "src/bundles.json",
              R"({"bundles": [{"name": "x/a.unity3d", "assets": ["a.json"]}]})");
    const std::string pack = std::string(TESSERA_BINARY_DIR) + "/tools/pack/tessera-pack";
    auto ok = testing_support::RunCommand(testing_support::Quote(pack) + " bundles " +
                                          testing_support::Quote((dir / "src").string()) + " " +
                                          testing_support::Quote((dir / "out").string()));
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "x/a.unity3d (1 assets)\n");
    EXPECT_TRUE(fs::exists(dir / "out/x/a.unity3d"));
    EXPECT_TRUE(fs::exists(dir / "out/StreamingAssets"));
    // The source folder does not exist, so there is no bundles.json to read. The status must be 2,
    // and the error text must name that file.
    auto bad = testing_support::RunCommand(testing_support::Quote(pack) + " bundles " +
                                           testing_support::Quote((dir / "none").string()) + " " +
                                           testing_support::Quote((dir / "out").string()));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bundles.json"), std::string::npos) << bad.err;
}

}  // namespace assets_test

// AssetBundleComponent's counts and release clock, and the two load commands.
#include "engine/assets/AssetBundleWriter.h"
#include "engine/render/ImageConversion.h"
#include "engine/scene/SceneLoader.h"
#include "tests/assets/Fixture.h"

namespace assets_test {

using Tessera::AssetBundleComponent;
using Tessera::LoadAssetBundleCommand;

// Builds a test image by setting one pixel in every 5 columns and 7 rows, so a 10 x 14 image takes
// four SetPixel32 calls. The bytes go into the string by iterator range, because PNG data contains
// zero bytes that a C string would stop at.
std::string MakePng(int w, int h) {
    engine::Texture2D tex(w, h, engine::TextureFormat::RGBA32, false);
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; x += 5) tex.SetPixel32(x, y, {200, 100, 50, 255});
    auto bytes = engine::ImageConversion::EncodeToPNG(tex);
    return std::string(bytes.begin(), bytes.end());
}

namespace {
// Opens the bundle straight from its file instead of asking the manager to load it. The tests
// therefore own these components and end by calling Cleanup on them.
std::shared_ptr<AssetBundleComponent> Open(const fs::path& file, const std::string& name,
                                           Tessera::AssetBundleManager* m) {
    auto c = std::make_shared<AssetBundleComponent>(
        engine::AssetBundle::LoadFromFile(file.string()), name);
    c->SetManager(m);
    return c;
}
}  // namespace

TEST_F(Assets, ReleaseCascadesOnlyAtZeroAndStampsTheTime) {
    Graph({{"a.unity3d", {}}, {"b.unity3d", {}}, {"c.unity3d", {}}});
    Boot();
    auto a = Open(dir / "assets/a.unity3d", "a.unity3d", abm);
    auto b = Open(dir / "assets/b.unity3d", "b.unity3d", abm);
    auto c = Open(dir / "assets/c.unity3d", "c.unity3d", abm);
    a->AddDependence(b);
    a->AddDependence(c);
    // A new component starts at 1 and AddDependence adds one for the dependent, so b stands at 1 +
    // 1.
    EXPECT_EQ(b->ReferenceCount(), 2);

    a->Retain();
    a->Release();  // 2 -> 1: dependencies untouched
    EXPECT_EQ(a->ReferenceCount(), 1);
    EXPECT_EQ(a->DependenceCount(), 2);
    EXPECT_EQ(b->ReferenceCount(), 2);

    // Moves the clock 0.75 s on, so that the stamp checked below can only be the time of the last
    // release and not the time the component was made.
    Frames(3);
    a->Release();  // 1 -> 0: each dependency loses the count a held
    EXPECT_EQ(a->ReferenceCount(), 0);
    EXPECT_EQ(a->DependenceCount(), 0);
    EXPECT_EQ(b->ReferenceCount(), 1);
    EXPECT_EQ(c->ReferenceCount(), 1);
    EXPECT_DOUBLE_EQ(a->ReleaseTime(), engine::Time::time());

    a->Release();  // nothing below zero, nothing released twice
    EXPECT_EQ(a->ReferenceCount(), 0);
    EXPECT_EQ(b->ReferenceCount(), 1);
    // b and c still have a count of 1 here; Cleanup is called on all three whatever their count.
    for (auto& x : {a, b, c}) x->Cleanup();
}

// The limit is strict. The quarter-second step is exact in binary, so the test can land on 10.0 s
// precisely and then go one frame beyond it.
TEST_F(Assets, CanBeReleasedOnlyAfterMoreThanTenSeconds) {
    Graph({{"a.unity3d", {}}});
    Boot();
    auto a = Open(dir / "assets/a.unity3d", "a.unity3d", abm);
    EXPECT_FALSE(a->CanBeReleased()) << "held";
    // The release comes later than the opening, so the delay has to be measured from the release.
    Frames(2);
    a->Release();
    const double released = engine::Time::time();
    Frames(40);  // 40 x 0.25 s
    ASSERT_DOUBLE_EQ(engine::Time::time() - released, 10.0);
    EXPECT_FALSE(a->CanBeReleased()) << "exactly 10.0 s is not more than 10 s";
    // 41 frames make 10.25 s, the first frame time past the limit.
    Frames(1);
    EXPECT_TRUE(a->CanBeReleased());
    a->Cleanup();
}

// A null bundle is reported in the log instead of thrown, and the component starts at 0 where one
// with a bundle starts at 1.
TEST_F(Assets, ComponentOfNoBundleHasNoCount) {
    Boot();
    AssetBundleComponent none(nullptr, "x.unity3d");
    EXPECT_EQ(none.ReferenceCount(), 0);
    EXPECT_EQ(Logged("it is an error,the assetBundle can't be null"), 1);
}

TEST_F(Assets, LoadAssetsSkipsMissingOnesAndHoldsTheBundleMeanwhile) {
    Graph({{"a.unity3d", {}}});
    // This bundle is written directly, after Graph has built the manifest, so the manifest has no
    // entry for it. It holds two of the three assets asked for below.
    engine::AssetBundleWriter w("three.unity3d");
    w.Add("assets/one.json", "ObjectTemplate", TemplateDoc("one"));
    w.Add("assets/three.json", "ObjectTemplate", TemplateDoc("three"));
    ASSERT_TRUE(w.WriteFile((dir / "assets/three.unity3d").string()));
    Boot();
    auto c = Open(dir / "assets/three.unity3d", "three.unity3d", abm);
    std::vector<std::string> got;
    bool done = false;
    // The names carry neither folder nor extension: "one" finds assets/one.json. The answer keeps
    // the order of the request and simply lacks the asset that was not found.
    c->LoadAssets<engine::ObjectTemplate>({"one", "two", "three"},
                                          [&](std::vector<engine::ObjectTemplate*> ts) {
                                              for (auto* t : ts) got.push_back(t->name());
                                              done = true;
                                          });
    EXPECT_EQ(c->ReferenceCount(), 2) << "the bundle being read is held";
    ASSERT_TRUE(FramesUntil([&] { return done; }));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(Logged("Load Asset:two failed"), 1);
    // The count is read one frame after the callback, which leaves room for a hold that ends only
    // after the callback has returned.
    Frames(1);
    EXPECT_EQ(c->ReferenceCount(), 1) << "the hold is given back";
    c->Cleanup();
}

TEST_F(Assets, BundleCommandChecksOpensOrFetchesAndAlwaysFinishes) {
    Graph({{"a.unity3d", {}}});
    Boot();
    // The first two fields after the name are the input and the last two the expectation;
    // fromMemory is looked at only in the cases that open a bundle.
    struct Case {
        const char* what;
        std::string path;
        bool check;
        bool opens;
        bool fromMemory;
    };
    const std::string file = (dir / "assets/a.unity3d").string();
    const Case cases[] = {
        {"check answers true", file, true, false, false},
        {"file", file, false, true, false},
        {"file:/// URL goes through the web request", "file://" + file, false, true, true},
        {"missing file", (dir / "assets/none.unity3d").string(), false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto cmd = std::make_shared<LoadAssetBundleCommand>();
        cmd->Name = "a.unity3d";
        cmd->AssetBundlePath = k.path;
        int loadedCalls = 0, finished = 0;
        engine::Ref<engine::AssetBundle> got;
        // The other cases leave the check unset, and the command then goes on to load.
        if (k.check) cmd->CheckRelaseAssetBundle = [] { return true; };
        cmd->LoadedAction = [&](engine::AssetBundle* b) {
            ++loadedCalls;
            got = b;
        };
        // FinishAction is what the loop waits for, since it comes in every case, also when
        // LoadedAction is skipped.
        cmd->FinishAction = [&](Tessera::LoadCommand<engine::AssetBundle>*) { ++finished; };
        abm->StartCoroutine(cmd->Execute());
        ASSERT_TRUE(FramesUntil([&] { return finished > 0; }));
        cmd->Finish();  // a second call does nothing
        EXPECT_EQ(finished, 1);
        // A check that answers true skips LoadedAction altogether, while a missing file still
        // calls it once, with null.
        EXPECT_EQ(loadedCalls, k.check ? 0 : 1);
        EXPECT_EQ(static_cast<bool>(got), k.opens);
        if (engine::AssetBundle* b = got.get()) {
            // A bundle fetched through the web request has no file behind it, so its path is
            // empty.
            EXPECT_EQ(b->path().empty(), k.fromMemory);
            // Two cases open the same file, so each bundle is unloaded before the next case
            // starts.
            b->Unload(true);
        }
    }
    EXPECT_EQ(Logged("Load AssetBundle:" + (dir / "assets/none.unity3d").string() + " failed"), 1);
}

}  // namespace assets_test

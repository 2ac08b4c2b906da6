/*
 * Checks how Resources turns a path without its extension into an object, and when such objects go
 * away. Each test writes files into a temporary root, loads them by path and type, and compares
 * the content, the object's identity or the logged errors. The last test adds objects from an
 * asset bundle and runs the unload through AssetSystem::Pump, which does the queued work. The
 * root, the job queue and the loaded objects are static state, so the fixture clears them after
 * each test.
 */
#include "engine/assets/Resources.h"

#include <gtest/gtest.h>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleWriter.h"
#include "engine/assets/AssetSystem.h"
#include "engine/assets/TextAsset.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Sprite.h"
#include "tests/engine_io/TestSupport.h"

using namespace engine;
using namespace engine_io_test;

namespace {

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override { Resources::SetRoot(dir.path()); }
    void TearDown() override {
        Resources::Reset();
        AssetSystem::Reset();
        Object::DestroyAllLoose();
    }
    // Turns a failed load into a marker text, so that hits and misses fit in one table of cases.
    std::string Text(const std::string& path) {
        auto* t = Resources::Load<TextAsset>(path);
        return t ? t->text() : "<none>";
    }
    TempDir dir;
};

TEST_F(ResourcesTest, TextFilesAreFoundByTheirExtensionRule) {
    WriteFile(dir / "lua/Main.lua.bytes", "bytes");
    WriteFile(dir / "lua/Main.lua.txt", "txt");
    WriteFile(dir / "lua/Main.lua", "plain");
    WriteFile(dir / "lua/Util.lua.txt", "util txt");
    WriteFile(dir / "lua/Util.lua", "util plain");
    WriteFile(dir / "lua/Only.lua", "only plain");
    WriteFile(dir / "Config/Settings.json", "{}");
    WriteFile(dir / "Sound/Click.ogg", "OggS");
    struct Case {
        std::string path, expected;
    };
    // Main.lua exists in three forms and .bytes wins; Util.lua has no .bytes, so .txt comes before
    // the plain file. Only.lua and Click.ogg match by their full name, Settings by adding .json.
    const std::vector<Case> cases = {
        {"lua/Main.lua", "bytes"},      {"lua/Util.lua", "util txt"},
        {"lua/Only.lua", "only plain"}, {"LUA/main.LUA", "bytes"},  // without case
        {"Config/Settings", "{}"},      {"Sound/Click.ogg", "OggS"},
        {"lua/Missing.lua", "<none>"},  {"lua", "<none>"},  // a folder is not a file
    };
    for (auto& c : cases) EXPECT_EQ(Text(c.path), c.expected) << c.path;
    auto* main = Resources::Load<TextAsset>("lua/Main.lua");
    EXPECT_EQ(main->name(), "Main.lua");
    EXPECT_EQ(Resources::Load<TextAsset>("lua/Main.lua"), main);  // same object while alive
    // The pointer is dead from here on. The reload is checked by its text, since a new object may
    // get the same address.
    Object::DestroyImmediate(main);
    EXPECT_EQ(Text("lua/Main.lua"), "bytes");  // loads again after a destroy
}

TEST_F(ResourcesTest, PathsCannotLeaveTheRoot) {
    TempDir outside;
    WriteFile(outside / "secret.txt", "secret");
    WriteFile(dir / "inside/ok.txt", "ok");
    LogCatcher log;
    // Both temporary folders have the same parent, so this path leads to a file that exists: a
    // null result comes from the refusal and not from a missing file.
    std::string up = std::string("../") + std::filesystem::path(outside.path()).filename().string();
    // The last entry has an explicit length of 10: nine characters and a NUL, which a plain
    // literal would lose. Without the check, a C file call would stop at the NUL and open
    // inside/ok.
    const std::vector<std::string> refused = {
        up + "/secret",
        outside.path() + "/secret",
        "inside/../../x",
        "inside\\ok",
        "./inside/ok",
        "inside//ok",
        "inside/",
        "",
        std::string("inside/ok\0", 10),
    };
    for (auto& p : refused) EXPECT_EQ(Resources::Load(p), nullptr) << p;
    // Exactly one error for each path, so none of them fails silently as a mere missing file.
    EXPECT_EQ(log.Errors("refused path"), static_cast<int>(refused.size()));
    EXPECT_EQ(Text("inside/ok"), "ok");

    Resources::Reset();
    EXPECT_EQ(Resources::Load("inside/ok"), nullptr);
    EXPECT_EQ(log.Errors("no resources folder"), 1);
}

TEST_F(ResourcesTest, ImagesLoadAsTexturesOrSprites) {
    Texture2D t(4, 2, TextureFormat::RGBA32, false);
    WriteFile(dir / "UI/bg.png", ImageConversion::EncodeToPNG(t));
    WriteFile(dir / "UI/broken.png", "not png");
    auto* tex = Resources::Load<Texture2D>("UI/bg");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 4);
    auto* sprite = Resources::Load<Sprite>("UI/bg");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->rect(), Rect(0, 0, 4, 2));
    EXPECT_NE(dynamic_cast<Texture2D*>(Resources::Load("UI/bg")),
              nullptr);  // untyped: by extension
    LogCatcher log;
    EXPECT_EQ(Resources::Load<Texture2D>("UI/broken"), nullptr);
    EXPECT_EQ(log.Errors("not a PNG or JPEG"), 1);
}

TEST_F(ResourcesTest, UnloadUnusedAssetsDestroysWhatTheScannerDoesNotReport) {
    WriteFile(dir / "a.txt", "a");
    WriteFile(dir / "b.txt", "b");
    Texture2D t(2, 2, TextureFormat::RGBA32, false);
    WriteFile(dir / "s.png", ImageConversion::EncodeToPNG(t));
    Ref<Object> a(Resources::Load("a")), b(Resources::Load("b"));
    Ref<Sprite> s(Resources::Load<Sprite>("s"));
    Ref<Texture2D> sTex(s->texture());
    AssetBundleWriter w("x.unity3d");
    w.Add("c.txt", "TextAsset", "c");
    w.Add("d.txt", "TextAsset", "d");
    AssetBundle* bundle = AssetBundle::LoadFromMemory(w.Build());
    Ref<Object> c(bundle->LoadAsset("c")), d(bundle->LoadAsset("d"));

    // Without a scanner nothing is known to be unused.
    auto op = Resources::UnloadUnusedAssets();
    // The call only queues the work; the operation is done after the next Pump.
    EXPECT_FALSE(op->isDone());
    AssetSystem::Pump();
    EXPECT_TRUE(op->isDone());
    EXPECT_TRUE(a && b && s && sTex && c && d);

    // Reports a, s and d as used. Of the rest, b and c must go, while sTex stays because the
    // sprite s needs it.
    Resources::SetReferenceScanner([&](std::unordered_set<ObjectId>& used) {
        used.insert(a.id());
        used.insert(s.id());  // a used sprite keeps its texture
        used.insert(d.id());
    });
    Resources::UnloadUnusedAssets();
    AssetSystem::Pump();
    EXPECT_TRUE(a && s && sTex && d);
    // A Ref does not keep its object alive; it turns false once the object is destroyed.
    EXPECT_FALSE(b);
    EXPECT_FALSE(c);
    EXPECT_NE(bundle->LoadAsset("c"), nullptr);  // the bundle can load it again
}

}  // namespace

// Atlases in asset bundles: tessera-pack stores the image once and a record per sprite; loading
// a sprite by name gives a Sprite over the shared texture with its rect, border and pivot.
#include "engine/assets/AtlasSprite.h"
#include "tests/assets/Fixture.h"
#include "tests/support/Process.h"
#include "tools/pack/Pack.h"

namespace assets_test {

namespace {

// Writes a bundles.json that describes a single bundle, replacing any earlier one in src. An entry
// in assets is either a path, for a whole image, or an object that names an atlas image and its
// sprites.
void Describe(const fs::path& src, const nlohmann::json& assets) {
    WriteFile(src / "bundles.json",
              nlohmann::json{{"bundles", {{{"name", "ui/common.unity3d"}, {"assets", assets}}}}}
                  .dump());
}

}  // namespace

TEST_F(Assets, AtlasSpritesLoadOverTheSharedTexture) {
    WriteFile(dir / "src/Art/Lobby.png", MakePng(64, 32));
    WriteFile(dir / "src/Art/old.png", MakePng(4, 4));
    // The panel's rect ends exactly on the image's edges, 16 + 48 = 64 and 8 + 24 = 32, which is
    // still inside. The coin leaves out border, pivot and pixelsPerUnit to exercise their
    // defaults.
    Describe(dir / "src",
             nlohmann::json::array(
             {"Art/old.png",
              {{"atlas", "Art/Lobby.png"},
               {"sprites",
                {{{"name", "coin"}, {"rect", {0, 0, 16, 16}}},
                 {{"name", "Panel"},
                  {"rect", {16, 8, 48, 24}},
                  {"border", {4, 5, 6, 7}},
                  {"pivot", {0, 1}},
                  {"pixelsPerUnit", 50}}}}}}));
    tessera_pack::PackBundles((dir / "src").string(), (dir / "assets").string());
    Boot(false);
    auto* ui = engine::AssetBundle::LoadFromFile((dir / "assets/ui/common.unity3d").string());
    ASSERT_NE(ui, nullptr);
    // Names are lower case and follow the order of the entries. An atlas lists its image first,
    // then each sprite under the image path without its extension, so "Panel" becomes
    // assets/art/lobby/panel.
    EXPECT_EQ(ui->GetAllAssetNames(),
              (std::vector<std::string>{"assets/art/old.png", "assets/art/lobby.png",
                                        "assets/art/lobby/coin", "assets/art/lobby/panel"}));

    struct Want {
        const char* name;
        engine::Rect rect;
        engine::Vector4 border;
        engine::Vector2 pivot;
        float ppu;
    };
    // The coin row holds the defaults: no border, a centred pivot and 100 pixels per unit. One
    // sprite is looked up by its short name and the other by its full path, as both must work.
    const Want wants[] = {
        {"coin", {0, 0, 16, 16}, {0, 0, 0, 0}, {0.5f, 0.5f}, 100},
        {"assets/art/lobby/panel", {16, 8, 48, 24}, {4, 5, 6, 7}, {0, 1}, 50},
    };
    engine::Texture2D* shared = nullptr;
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        auto* s = ui->LoadAsset<engine::Sprite>(w.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->rect(), w.rect);
        EXPECT_EQ(s->border(), w.border);
        EXPECT_EQ(s->normalizedPivot(), w.pivot);
        EXPECT_EQ(s->pixelsPerUnit(), w.ppu);
        ASSERT_NE(s->texture(), nullptr);
        // The size is that of the whole atlas, not of the sprite's rect, since the sprite only
        // refers to a part of it.
        EXPECT_EQ(s->texture()->width(), 64);
        EXPECT_EQ(s->texture()->height(), 32);
        // The first sprite sets the texture that the later ones, and the direct load of the image,
        // are compared with by pointer.
        if (!shared) shared = s->texture();
        EXPECT_EQ(s->texture(), shared) << "one texture for every sprite of the atlas";
    }
    EXPECT_EQ(ui->LoadAsset<engine::Texture2D>("lobby"), shared);
    // The old whole-image sprite still works.
    auto* old = ui->LoadAsset<engine::Sprite>("old");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->rect(), engine::Rect(0, 0, 4, 4));
    // Every entry loads as a sprite: the old image, the two cut ones, and the atlas image
    // whole (any texture does).
    EXPECT_EQ(ui->LoadAllAssets<engine::Sprite>().size(), 4u);
    // A sprite record is not a texture or a text.
    EXPECT_EQ(ui->LoadAsset("coin", "Texture2D"), nullptr);
    EXPECT_EQ(ui->LoadAsset("coin", "TextAsset"), nullptr);
    // The id is copied first because the texture must not be touched through its pointer after
    // Unload(true).
    const engine::ObjectId sharedId = shared->GetInstanceID();
    ui->Unload(true);
    EXPECT_EQ(engine::Object::Find(sharedId), nullptr) << "unloaded with the bundle";
}

TEST_F(Assets, PackRefusesBadAtlasEntries) {
    WriteFile(dir / "src/a.png", MakePng(32, 16));
    WriteFile(dir / "src/notes.txt", "not an image");
    auto atlas = [](nlohmann::json sprites) {
        return nlohmann::json{{"atlas", "a.png"}, {"sprites", std::move(sprites)}};
    };
    // Wraps one sprite in an otherwise valid atlas entry, so that a refusal can be put down to
    // that sprite.
    auto one = [&](nlohmann::json sprite) { return atlas(nlohmann::json::array({sprite})); };
    struct Case {
        const char* what;
        nlohmann::json entry;
        // A part of the expected message. It ties the refusal to the right rule and not just to
        // any error.
        const char* says;
    };
    // The image is 32x16, so x 20 + 16 = 36 and y 8 + 9 = 17 both run over. Borders on opposite
    // sides count together: 5 + 4 = 9 exceeds a width of 8. "x" and "X" clash because names are
    // compared without regard to case.
    const Case cases[] = {
        {"rect outside the image", one({{"name", "x"}, {"rect", {20, 0, 16, 16}}}), "outside"},
        {"rect above the image", one({{"name", "x"}, {"rect", {0, 8, 8, 9}}}), "outside"},
        {"negative x", one({{"name", "x"}, {"rect", {-1, 0, 4, 4}}}), "outside"},
        {"negative width", one({{"name", "x"}, {"rect", {8, 0, -4, 4}}}), "positive size"},
        {"zero height", one({{"name", "x"}, {"rect", {0, 0, 4, 0}}}), "positive size"},
        {"negative border",
         one({{"name", "x"}, {"rect", {0, 0, 8, 8}}, {"border", {-1, 0, 0, 0}}}), "border"},
        {"border wider than the rect",
         one({{"name", "x"}, {"rect", {0, 0, 8, 8}}, {"border", {5, 0, 4, 0}}}), "border"},
        {"duplicate names",
         atlas({{{"name", "x"}, {"rect", {0, 0, 4, 4}}}, {{"name", "X"}, {"rect", {4, 0, 4, 4}}}}),
         "twice"},
        {"no name", one({{"rect", {0, 0, 4, 4}}}), "name"},
        {"a name with a folder", one({{"name", "a/b"}, {"rect", {0, 0, 4, 4}}}), "bad name"},
        {"rect of three numbers", one({{"name", "x"}, {"rect", {0, 0, 4}}}), "rect"},
        {"no sprites", atlas(nlohmann::json::array()), "sprites"},
        {"not an image",
         nlohmann::json{{"atlas", "notes.txt"},
                        {"sprites",
                         nlohmann::json::array({{{"name", "x"}, {"rect", {0, 0, 1, 1}}}})}},
         "not a PNG"},
        {"zero pixels per unit",
         one({{"name", "x"}, {"rect", {0, 0, 4, 4}}, {"pixelsPerUnit", 0}}), "pixelsPerUnit"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Clears what an earlier case may have left. A directory that does not exist is no error
        // here.
        fs::remove_all(dir / "out");
        Describe(dir / "src", nlohmann::json::array({k.entry}));
        // Only PackError counts as a refusal; an exception of another type is not caught here and
        // fails the test.
        try {
            tessera_pack::PackBundles((dir / "src").string(), (dir / "out").string());
            ADD_FAILURE() << "packed";
        } catch (const tessera_pack::PackError& e) {
            EXPECT_NE(std::string(e.what()).find(k.says), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(dir / "out/StreamingAssets")) << "nothing half-written";
    }

    // On the command line: one line and exit status 2.
    Describe(dir / "src", nlohmann::json::array({one({{"name", "x"}, {"rect", {0, 0, 40, 4}}})}));
    const std::string pack = std::string(TESSERA_BINARY_DIR) + "/tools/pack/tessera-pack";
    // The paths are quoted because they go into one command string, where a space would otherwise
    // split them.
    auto bad = testing_support::RunCommand(testing_support::Quote(pack) + " bundles " +
                                           testing_support::Quote((dir / "src").string()) + " " +
                                           testing_support::Quote((dir / "out").string()));
    EXPECT_EQ(bad.status, 2);
    // Counts line ends in the error output: exactly one, so the message comes with no extra lines.
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    // The message has to name the sprite, its rect and the image size, enough to find the bad
    // entry: 0 + 40 is beyond the width of 32.
    EXPECT_NE(bad.err.find("sprite 'x': rect (0, 0, 40, 4) lies outside the 32x16 image"),
              std::string::npos)
        << bad.err;
}

}  // namespace assets_test

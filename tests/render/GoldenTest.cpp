// What the renderer draws, pixel for pixel, against reviewed PNGs in golden/ (tolerance 1 per
// channel), at three screen shapes. TESSERA_UPDATE_GOLDEN=1 rewrites the files (look at every
// changed one before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "Golden.h"
#include "Scenes.h"
#include "engine/anim/SkeletonGraphic.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleWriter.h"
#include "engine/assets/AtlasSprite.h"
#include "engine/core/Player.h"
#include "engine/platform/Screen.h"
#include "engine/render/ImageConversion.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UIRenderer.h"

using namespace render_test;
namespace fs = std::filesystem;

namespace {

Sprite* Whole(Texture2D* t) {
    return Sprite::Create(t);
}

void BuildImageTypes() {
    GameObject* canvas = ScaledCanvas("Canvas");
    GameObject* bg = Node("Background", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1});
    AddImage(bg, nullptr, Image::Type::Simple, {0.12f, 0.14f, 0.2f, 1});
    // Simple, then preserve aspect in a tall box, then tinted.
    Sprite* checker = Whole(Checker(64, 64));
    AddImage(Node("Simple", canvas, {-700, 300}, {200, 200}), checker);
    Sprite* wide = Whole(Checker(96, 48));
    AddImage(Node("AspectBox", canvas, {-420, 300}, {160, 240}), nullptr, Image::Type::Simple,
             {0.3f, 0.3f, 0.3f, 1});
    AddImage(Node("Aspect", canvas, {-420, 300}, {160, 240}), wide)->preserveAspect = true;
    AddImage(Node("Tinted", canvas, {-160, 300}, {200, 200}), checker, Image::Type::Simple,
             {1, 0.5f, 0.2f, 0.8f});
    // Sliced with and without its centre.
    Sprite* frame = Whole(Frame(48, 12));
    frame->set_border({12, 12, 12, 12});
    AddImage(Node("Sliced", canvas, {160, 300}, {300, 160}), frame, Image::Type::Sliced);
    AddImage(Node("SlicedHollow", canvas, {560, 300}, {260, 220}), frame, Image::Type::Sliced)
        ->fillCenter = false;
    // Tiled from the lower left corner.
    AddImage(Node("Tiled", canvas, {-560, -160}, {420, 300}), Whole(Checker(40, 40)),
             Image::Type::Tiled);
    // Raw image with a repeating uv rectangle, and a point-filtered one.
    auto* raw = Node("Raw", canvas, {-60, -160}, {300, 300})->AddComponent<RawImage>();
    raw->set_texture(Checker(32, 32));
    raw->uvRect = {0.25f, 0.25f, 1.5f, 1.5f};
    Texture2D* pt = Checker(16, 16);
    pt->filterMode = FilterMode::Point;
    auto* rawPoint = Node("RawPoint", canvas, {300, -160}, {240, 240})->AddComponent<RawImage>();
    rawPoint->set_texture(pt);
    rawPoint->color = {0.6f, 1, 0.6f, 1};
    // A disc with soft edges over the rest, and a rotated, scaled element.
    AddImage(Node("Disc", canvas, {640, -160}, {220, 220}), Whole(Disc(64, {255, 255, 255, 230})));
    GameObject* rot = Node("Rotated", canvas, {0, -420}, {240, 80});
    RT(rot)->SetLocalRotation({0, 0, std::sin(0.25f), std::cos(0.25f)});  // 28.6 degrees
    RT(rot)->SetLocalScale({1.5f, 1, 1});
    AddImage(rot, checker);
}

void BuildFills() {
    GameObject* canvas = ScaledCanvas("Canvas");
    AddImage(Node("Background", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1}), nullptr,
             Image::Type::Simple, {0.1f, 0.1f, 0.1f, 1});
    Sprite* checker = Whole(Checker(64, 64));
    struct F {
        Image::FillMethod m;
        int origin;
        bool cw;
        float amount;
    };
    const F fills[] = {
        {Image::FillMethod::Horizontal, 0, true, 0.3f},
        {Image::FillMethod::Horizontal, 1, true, 0.6f},
        {Image::FillMethod::Vertical, 0, true, 0.4f},
        {Image::FillMethod::Vertical, 1, true, 0.7f},
        {Image::FillMethod::Radial90, 0, true, 0.5f},
        {Image::FillMethod::Radial90, 2, false, 0.8f},
        {Image::FillMethod::Radial180, 0, true, 0.75f},
        {Image::FillMethod::Radial180, 1, false, 0.3f},
        {Image::FillMethod::Radial360, 0, true, 0.35f},
        {Image::FillMethod::Radial360, 2, false, 0.8f},
        {Image::FillMethod::Radial360, 1, true, 0.0f},
        {Image::FillMethod::Radial360, 3, true, 1.0f},
    };
    int i = 0;
    for (const F& f : fills) {
        float x = -750.0f + (i % 6) * 300.0f, y = i < 6 ? 220.0f : -220.0f;
        AddImage(Node("Box", canvas, {x, y}, {240, 180}), nullptr, Image::Type::Simple,
                 {0.25f, 0.25f, 0.3f, 1});
        Image* img =
            AddImage(Node("Fill", canvas, {x, y}, {240, 180}), checker, Image::Type::Filled);
        img->fillMethod = f.m;
        img->fillOrigin = f.origin;
        img->fillClockwise = f.cw;
        img->fillAmount = f.amount;
        ++i;
    }
}

void BuildMasksAlphaSorting() {
    // Scene order puts "Front" first, its sorting order puts it on top.
    GameObject* front = ScaledCanvas("Front", 5);
    GameObject* back = ScaledCanvas("Back", 0);
    AddImage(Node("Background", back, {0, 0}, {0, 0}, {0, 0}, {1, 1}), nullptr, Image::Type::Simple,
             {0.15f, 0.2f, 0.15f, 1});
    Sprite* checker = Whole(Checker(64, 64));
    // Stretched anchors with offsets: a bar along the top edge.
    GameObject* bar = Node("TopBar", back, {0, -20}, {-80, 60}, {0, 1}, {1, 1});
    RT(bar)->SetPivot({0.5f, 1});
    AddImage(bar, nullptr, Image::Type::Simple, {0.8f, 0.3f, 0.3f, 1});
    // Rectangular mask: the child is larger than the mask.
    GameObject* clip = Node("Clip", back, {-600, 150}, {260, 200});
    clip->AddComponent<RectMask2D>();
    AddImage(Node("Big", clip, {40, -30}, {400, 400}), checker);
    // Stencil mask: a disc showing only the checker inside it, the disc itself hidden.
    GameObject* masked = Node("Masked", back, {-200, 150}, {260, 260});
    AddImage(masked, Whole(Disc(64, {255, 255, 255, 255})));
    masked->AddComponent<Mask>()->showMaskGraphic = false;
    AddImage(Node("Inside", masked, {30, 0}, {300, 300}), checker);
    // Canvas group alpha over a parent and its children.
    GameObject* group = Node("Group", back, {250, 150}, {300, 240});
    group->AddComponent<CanvasGroup>()->alpha = 0.5f;
    AddImage(group, nullptr, Image::Type::Simple, {1, 1, 1, 1});
    AddImage(Node("GroupChild", group, {40, 40}, {160, 120}), checker);
    // Sibling order: the later sibling draws over the earlier one; SetAsFirstSibling moves one
    // back.
    GameObject* a = Node("A", back, {600, 150}, {200, 200});
    AddImage(a, nullptr, Image::Type::Simple, {0.2f, 0.4f, 1, 1});
    GameObject* b = Node("B", back, {660, 100}, {200, 200});
    AddImage(b, nullptr, Image::Type::Simple, {1, 0.8f, 0.2f, 1});
    GameObject* c = Node("C", back, {720, 50}, {200, 200});
    AddImage(c, nullptr, Image::Type::Simple, {0.9f, 0.2f, 0.9f, 1});
    c->transform()->SetSiblingIndex(RT(a)->GetSiblingIndex());  // C below A and B
    // A nested canvas with its own sorting order goes over the front canvas.
    GameObject* nested = Node("Nested", back, {0, -250}, {300, 200});
    auto* nc = nested->AddComponent<Canvas>();
    nc->overrideSorting = true;
    nc->sortingOrder = 10;
    AddImage(nested, nullptr, Image::Type::Simple, {0.3f, 0.9f, 0.5f, 1});
    // The front canvas: a translucent panel across the nested canvas and the back.
    AddImage(Node("Panel", front, {-100, -250}, {700, 120}), nullptr, Image::Type::Simple,
             {0.9f, 0.9f, 0.9f, 0.7f});
    // Inactive and disabled elements draw nothing.
    GameObject* off = Node("Off", front, {0, 0}, {2000, 2000});
    AddImage(off, nullptr);
    off->SetActive(false);
    AddImage(Node("Disabled", front, {0, 0}, {2000, 2000}), nullptr)->set_enabled(false);
}

Text* AddText(GameObject* go, const std::string& s, int size,
              TextAnchor a = TextAnchor::UpperLeft) {
    auto* t = go->AddComponent<Text>();
    t->text = s;
    t->fontSize = size;
    t->alignment = a;
    return t;
}

void BuildText() {
    GameObject* canvas = ScaledCanvas("Canvas");
    AddImage(Node("Background", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1}), nullptr,
             Image::Type::Simple, {0.1f, 0.12f, 0.18f, 1});
    // The nine alignments in boxes.
    for (int i = 0; i < 9; ++i) {
        float x = -780.0f + (i % 3) * 190.0f, y = 330.0f - (i / 3) * 130.0f;
        AddImage(Node("Box", canvas, {x, y}, {180, 120}), nullptr, Image::Type::Simple,
                 {0.22f, 0.25f, 0.32f, 1});
        AddText(Node("Label", canvas, {x, y}, {180, 120}), "Ag " + std::to_string(i), 24,
                static_cast<TextAnchor>(i));
    }
    // Wrapping with line spacing; the same text overflowing.
    const std::string para = "The quick brown fox jumps over the lazy dog, twice over.";
    AddImage(Node("WrapBox", canvas, {-80, 250}, {260, 260}), nullptr, Image::Type::Simple,
             {0.22f, 0.25f, 0.32f, 1});
    AddText(Node("Wrap", canvas, {-80, 250}, {260, 260}), para, 28)->lineSpacing = 1.3f;
    AddImage(Node("OverBox", canvas, {-80, -40}, {260, 60}), nullptr, Image::Type::Simple,
             {0.22f, 0.25f, 0.32f, 1});
    Text* over =
        AddText(Node("Overflow", canvas, {-80, -40}, {260, 60}), para, 22, TextAnchor::MiddleLeft);
    over->horizontalOverflow = HorizontalWrapMode::Overflow;
    // Truncated: only the lines that fit.
    AddImage(Node("TruncBox", canvas, {-80, -180}, {260, 70}), nullptr, Image::Type::Simple,
             {0.22f, 0.25f, 0.32f, 1});
    AddText(Node("Trunc", canvas, {-80, -180}, {260, 70}), para, 26);
    // Best fit in two boxes of different sizes.
    for (int i = 0; i < 2; ++i) {
        Vector2 size = i == 0 ? Vector2{420, 90} : Vector2{200, 200};
        Vector2 pos{450, i == 0 ? 350.0f : 150.0f};
        AddImage(Node("FitBox", canvas, pos, size), nullptr, Image::Type::Simple,
                 {0.22f, 0.25f, 0.32f, 1});
        Text* fit =
            AddText(Node("Fit", canvas, pos, size), "Best fit text", 12, TextAnchor::MiddleCenter);
        fit->resizeTextForBestFit = true;
        fit->resizeTextMinSize = 8;
        fit->resizeTextMaxSize = 120;
    }
    // Rich text: colours, sizes, bold and italic, a malformed tag shown as it stands.
    AddText(
        Node("Rich", canvas, {400, -120}, {700, 200}),
        "Win <color=#ffcc00>1,000</color> coins <size=48>now</size>!\n<b>Bold</b> <i>italic</i> "
        "<color=red>red <color=#00ff0080>green half</color></color> <color=nope>x</color>",
        32, TextAnchor::MiddleCenter);
    // Shadow and outline; a character no font has is drawn as a box.
    GameObject* sh = Node("Shadowed", canvas, {-500, -330}, {600, 100});
    AddText(sh, "Shadow \u00e9t\u00e9 \xe2\x98\x83 \xf4\x8f\xbf\xbd", 48)->color = {1, 0.9f, 0.6f,
                                                                                    1};
    sh->AddComponent<Shadow>()->effectDistance = {4, -4};
    GameObject* ol = Node("Outlined", canvas, {300, -380}, {700, 100});
    AddText(ol, "Outline", 64, TextAnchor::MiddleCenter)->color = {0.2f, 0.6f, 1, 1};
    auto* o = ol->AddComponent<Outline>();
    o->effectColor = {1, 1, 1, 1};
    o->effectDistance = {2, 2};
}

void BuildMaterials() {
    GameObject* canvas = ScaledCanvas("Canvas");
    AddImage(Node("Background", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1}), nullptr,
             Image::Type::Simple, {0.15f, 0.15f, 0.2f, 1});
    Sprite* checker = Whole(Checker(64, 64));
    // Default, gray, and a tint through "_Color".
    AddImage(Node("Default", canvas, {-600, 250}, {260, 260}), checker);
    AddImage(Node("Gray", canvas, {-300, 250}, {260, 260}), checker)
        ->set_material(Material::Create("UI/Gray"));
    Material* tinted = Material::Create("UI/Default");
    tinted->SetColor("_Color", {0.4f, 0.8f, 1, 0.9f});
    tinted->SetFloat("_Unused", 2);
    AddImage(Node("Tinted", canvas, {0, 250}, {260, 260}), checker)->set_material(tinted);
    // The mask material: shown only where its texture is opaque (a soft disc over a ring).
    Material* mask = Material::Create("UI/Mask");
    mask->SetTexture("_RendTex", Disc(64, {255, 255, 255, 255}));
    AddImage(Node("Masked", canvas, {300, 250}, {260, 260}), checker)->set_material(mask);
    Material* noTexture = Material::Create("UI/Mask");
    AddImage(Node("MaskedNothing", canvas, {600, 250}, {260, 260}), checker)
        ->set_material(noTexture);
    // A gray text label.
    auto* t = Node("GrayText", canvas, {-300, -80}, {600, 100})->AddComponent<Text>();
    t->text = "<color=#ff4040>Gray</color> label";
    t->fontSize = 64;
    t->set_material(Material::Create("UI/Gray"));
    // The frame read back: the top row copied into a texture, shown below it.
    const gfx::Bitmap& frame = UIRenderer::Current().DrawNow();
    auto* copy = Object::Own(std::make_unique<Texture2D>(frame.width() / 2, frame.height() / 4,
                                                         TextureFormat::RGBA32, false));
    copy->ReadPixels(Rect(0, frame.height() * 0.6f, frame.width() / 2.0f, frame.height() / 4.0f), 0,
                     0);
    copy->Apply();
    auto* raw = Node("ReadBack", canvas, {300, -300}, {800, 300})->AddComponent<RawImage>();
    raw->set_texture(copy);
}

void BuildRenderTexture() {
    GameObject* canvas = ScaledCanvas("Canvas");
    AddImage(Node("Background", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1}), nullptr,
             Image::Type::Simple, {0.12f, 0.12f, 0.12f, 1});
    // A camera drawing into a 256x256 texture, and the canvas it draws.
    auto* rt = Object::Own(std::make_unique<RenderTexture>(256, 256));
    GameObject* camGo = GameObject::Create("Camera", false);
    Camera* cam = camGo->AddComponent<Camera>();
    cam->set_targetTexture(rt);
    cam->backgroundColor = {0.1f, 0.3f, 0.2f, 0};  // transparent: the mask shows the ring
    GameObject* offscreen = GameObject::Create("Offscreen", true);
    auto* oc = offscreen->AddComponent<Canvas>();
    oc->renderMode = RenderMode::ScreenSpaceCamera;
    oc->set_worldCamera(cam);
    AddImage(Node("Ring", offscreen, {0, 0}, {200, 200}), Whole(Disc(64, {250, 200, 60, 255})));
    AddImage(Node("Hole", offscreen, {0, 0}, {120, 120}), Whole(Disc(64, {30, 60, 160, 255})));
    auto* t = Node("Label", offscreen, {0, -100}, {256, 50})->AddComponent<Text>();
    t->text = "RT";
    t->fontSize = 40;
    t->alignment = TextAnchor::MiddleCenter;
    // On screen: the texture straight, rotated, and as the mask of a checker.
    Node("Straight", canvas, {-500, 0}, {400, 400})->AddComponent<RawImage>()->set_texture(rt);
    GameObject* turned = Node("Turned", canvas, {0, 0}, {300, 300});
    RT(turned)->SetLocalRotation({0, 0, std::sin(0.3f), std::cos(0.3f)});
    turned->AddComponent<RawImage>()->set_texture(rt);
    Material* mask = Material::Create("UI/Mask");
    mask->SetTexture("_RendTex", rt);
    AddImage(Node("MaskedByTexture", canvas, {500, 0}, {400, 400}), Whole(Checker(64, 64)))
        ->set_material(mask);
    // A render texture of no size is one pixel.
    EXPECT_EQ(RenderTexture(0, 0).width(), 1);
}

// A body with an arm swinging on its bone: once from an atlas (parts of a checker), once as
// boxes; mid-animation, so bone rotation and slot colour keys both show.
void BuildSkeletons() {
    const char* json = R"({
      "atlas": {"regions": {"body": [0, 0, 32, 32], "arm": [32, 0, 32, 16]}},
      "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 60, "y": 40, "rotation": 30}],
      "slots": [{"name": "body", "bone": "root", "attachment": "body",
                 "attachments": {"body": {"width": 160, "height": 160}}},
                {"name": "arm", "bone": "arm", "attachment": "arm", "color": [1, 0.6, 0.6, 1],
                 "attachments": {"arm": {"x": 50, "width": 100, "height": 50}}}],
      "animations": {"swing": {"bones": {"arm": {"rotate": [[0, 0], [1, 90]]}},
                               "slots": {"body": {"color": [[0, 1, 1, 1, 1], [1, 1, 1, 1, 0.5]]}}}}
    })";
    std::string error;
    auto data = skeletal::SkeletonData::Parse(json, &error);
    ASSERT_TRUE(data) << error;
    GameObject* canvas = ScaledCanvas("Canvas");
    auto* textured = Node("Textured", canvas, {-400, 0}, {200, 200})->AddComponent<SkeletonGraphic>();
    textured->set_texture(Checker(64, 32));
    textured->rig.startingAnimation = "swing";
    textured->rig.SetSkeletonData(data);
    textured->rig.Step(0.5f);
    GameObject* boxes = Node("Boxes", canvas, {400, 0}, {200, 200});
    RT(boxes)->SetLocalScale({1.5f, 1.5f, 1});
    auto* plain = boxes->AddComponent<SkeletonGraphic>();
    plain->color = {0.4f, 0.8f, 1, 1};
    plain->rig.startingAnimation = "swing";
    plain->rig.startingLoop = true;
    plain->rig.SetSkeletonData(data);
    plain->rig.Step(1.25f);  // a quarter into the second loop
}

}  // namespace

// Sprites cut from one atlas image of a bundle: a framed panel (sliced, with and without its
// centre, and simple) and a coin, over a texture whose free space is magenta, so a rect taken
// from the wrong place or bleeding over its edge shows.
void BuildAtlas() {
    Texture2D* frame = Frame(48, 12);
    Texture2D* coin = Disc(32, {240, 200, 60, 255});
    Texture2D atlas(128, 64, TextureFormat::RGBA32, false);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) atlas.SetPixel32(x, y, {255, 0, 255, 255});
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) atlas.SetPixel32(8 + x, 4 + y, frame->GetPixel32(x, y));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) atlas.SetPixel32(80 + x, 24 + y, coin->GetPixel32(x, y));
    atlas.Apply();
    AssetBundleWriter w("ui/atlas.unity3d");
    w.Add("assets/ui/atlas.png", "Texture2D", ImageConversion::EncodeToPNG(atlas));
    AtlasSprite panel{"assets/ui/atlas.png", {8, 4, 48, 48}, {12, 12, 12, 12}, {0.5f, 0.5f}, 100};
    AtlasSprite disc{"assets/ui/atlas.png", {80, 24, 32, 32}, {}, {0.5f, 0.5f}, 100};
    w.Add("assets/ui/atlas/panel", AtlasSprite::kTypeName, panel.ToJson());
    w.Add("assets/ui/atlas/coin", AtlasSprite::kTypeName, disc.ToJson());
    AssetBundle* bundle = AssetBundle::LoadFromMemory(w.Build());
    ASSERT_NE(bundle, nullptr);
    auto* panelSprite = bundle->LoadAsset<Sprite>("panel");
    auto* coinSprite = bundle->LoadAsset<Sprite>("coin");
    ASSERT_NE(panelSprite, nullptr);
    ASSERT_NE(coinSprite, nullptr);

    GameObject* canvas = ScaledCanvas("Canvas");
    AddImage(Node("Background", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1}), nullptr,
             Image::Type::Simple, {0.12f, 0.14f, 0.2f, 1});
    AddImage(Node("Sliced", canvas, {-500, 150}, {420, 260}), panelSprite, Image::Type::Sliced);
    AddImage(Node("SlicedHollow", canvas, {0, 150}, {300, 300}), panelSprite, Image::Type::Sliced)
        ->fillCenter = false;
    AddImage(Node("Simple", canvas, {450, 150}, {192, 192}), panelSprite);
    AddImage(Node("Coin", canvas, {-300, -280}, {160, 160}), coinSprite);
    AddImage(Node("CoinSmall", canvas, {0, -280}, {64, 64}), coinSprite);
    AddImage(Node("CoinTiled", canvas, {420, -280}, {320, 160}), coinSprite, Image::Type::Tiled);
}

TEST(Golden, AtlasSprites) {
    CheckGolden("atlas_sprites", BuildAtlas);
}

TEST(Golden, RenderTexture) {
    CheckGolden("render_texture", BuildRenderTexture);
}
TEST(Golden, Materials) {
    CheckGolden("materials", BuildMaterials);
}
TEST(Golden, Text) {
    CheckGolden("text", BuildText);
}
TEST(Golden, ImageTypes) {
    CheckGolden("image_types", BuildImageTypes);
}
TEST(Golden, FillMethods) {
    CheckGolden("fills", BuildFills);
}
TEST(Golden, MasksAlphaSorting) {
    CheckGolden("masks_alpha_sorting", BuildMasksAlphaSorting);
}

TEST(Golden, SkeletonGraphic) {
    CheckGolden("skeleton_graphic", BuildSkeletons);
}

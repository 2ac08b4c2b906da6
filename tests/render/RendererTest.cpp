// The renderer's rules that are not pictures: layout numbers, when frames are drawn, dirty
// frames, bad input.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Scenes.h"
#include "engine/Engine.h"
#include "engine/core/Player.h"
#include "engine/platform/Screen.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/UIRenderer.h"
#include "tests/support/LogCapture.h"

using namespace render_test;

// Walks one chain of rects from canvas to corner and checks each link in pixels. The canvas centre
// on a 1920x1080 display is (960, 540), so the panel offset of (100, 50) puts its centre at (1060,
// 590), and the expected values below all follow from that point.
TEST(Layout, AnchorsPivotOffsetsAndTheParentChain) {
    Screen::ConfigureDisplay(1920, 1080);
    Player player;
    GameObject* canvas = ScaledCanvas("Canvas");  // 1920x1080 reference: scale 1
    GameObject* panel = Node("Panel", canvas, {100, 50}, {400, 200});
    // Anchors from 0 to 1 tie the size to the parent, so the size given here is a difference: 400
    // - 20 = 380 wide and 200 - 40 = 160 high.
    GameObject* stretch = Node("Stretch", panel, {0, 0}, {-20, -40}, {0, 0}, {1, 1});
    GameObject* corner = Node("Corner", stretch, {0, 0}, {10, 10}, {1, 1}, {1, 1});
    // With anchor and pivot both at (1, 1), the rect's own top-right corner sits exactly on the
    // parent's top-right corner, so c[2] must match for both.
    RT(corner)->SetPivot({1, 1});
    // Index 0 is the corner with the smallest x and y, index 2 the one opposite; y grows upwards.
    Vector2 c[4];
    auto& r = UIRenderer::Current();
    ASSERT_TRUE(r.ScreenCorners(RT(stretch), c));
    // Panel centre at (1060, 590); the stretched child is 380x160 around it.
    EXPECT_FLOAT_EQ(c[0].x, 870);
    EXPECT_FLOAT_EQ(c[0].y, 510);
    EXPECT_FLOAT_EQ(c[2].x, 1250);
    EXPECT_FLOAT_EQ(c[2].y, 670);
    ASSERT_TRUE(r.ScreenCorners(RT(corner), c));
    EXPECT_FLOAT_EQ(c[2].x, 1250);
    EXPECT_FLOAT_EQ(c[2].y, 670);
    EXPECT_FLOAT_EQ(c[0].x, 1240);
    // Parent scale and rotation apply to the children.
    RT(panel)->SetLocalScale({2, 2, 1});
    ASSERT_TRUE(r.ScreenCorners(RT(corner), c));
    // The corner lies 190 right of the panel centre, and doubling the panel's scale doubles that
    // distance: 1060 + 380 = 1440.
    EXPECT_FLOAT_EQ(c[2].x, 1060 + 2 * 190);
    RT(panel)->SetLocalScale({1, 1, 1});
    // The scale goes back to 1 first so that only the rotation is measured. A quarter turn takes
    // the offset (190, 80) to (-80, 190), which gives (980, 780).
    RT(panel)->SetLocalRotation({0, 0, std::sqrt(0.5f), std::sqrt(0.5f)});  // 90 degrees
    ASSERT_TRUE(r.ScreenCorners(RT(corner), c));
    EXPECT_NEAR(c[2].x, 1060 - 80, 1e-3);
    EXPECT_NEAR(c[2].y, 590 + 190, 1e-3);
    // Not on a canvas: no corners.
    EXPECT_FALSE(r.ScreenCorners(RT(Node("Loose", nullptr, {0, 0}, {1, 1})), c));
}

// Calls ScaleFor directly with a width, height and dpi, so no canvas or player is needed.
TEST(Layout, CanvasScalerModes) {
    CanvasScaler cs;
    cs.uiScaleMode = CanvasScaler::ScaleMode::ConstantPixelSize;
    cs.scaleFactor = 1.5f;
    EXPECT_FLOAT_EQ(cs.ScaleFor(1920, 1080, 0), 1.5f);
    cs.uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    cs.referenceResolution = {1280, 720};
    struct Case {
        float w, h, match;
        CanvasScaler::ScreenMatchMode mode;
        float want;
    };
    // Against 1280x720 the width ratio is 2560 / 1280 = 2 and the height ratio 720 / 720 = 1.
    // Match 0 takes the width and 1 the height; halfway gives the geometric mean, sqrt(2 * 1), not
    // the average 1.5. Expand takes the smaller ratio and Shrink the larger.
    const Case cases[] = {
        {2560, 720, 0, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 2},
        {2560, 720, 1, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 1},
        {2560, 720, 0.5f, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, std::sqrt(2.0f)},
        {2560, 720, 0, CanvasScaler::ScreenMatchMode::Expand, 1},
        {2560, 720, 0, CanvasScaler::ScreenMatchMode::Shrink, 2},
    };
    for (const Case& k : cases) {
        cs.matchWidthOrHeight = k.match;
        cs.screenMatchMode = k.mode;
        EXPECT_NEAR(cs.ScaleFor(k.w, k.h, 0), k.want, 1e-5)
            << k.w << "x" << k.h << " match " << k.match;
    }
    cs.uiScaleMode = CanvasScaler::ScaleMode::ConstantPhysicalSize;
    cs.physicalUnit = CanvasScaler::Unit::Points;
    // A point is 1/72 inch, so 144 dpi gives 144 / 72 = 2. A dpi of 0 means unknown and is
    // replaced by 96.
    EXPECT_FLOAT_EQ(cs.ScaleFor(1920, 1080, 144), 2);
    EXPECT_FLOAT_EQ(cs.ScaleFor(1920, 1080, 0), 96.0f / 72.0f);  // fallback dpi
}

TEST(Renderer, DrawsOnlyFramesThatAreReadAndSkipsUnchangedOnes) {
    Screen::ConfigureDisplay(320, 200);
    PlayerConfig config;
    config.virtualClock = true;
    Player player(config);
    InstallRenderer(player);
    GameObject* canvas = ScaledCanvas("Canvas");
    Image* img = AddImage(Node("Box", canvas, {0, 0}, {100, 100}), nullptr);
    auto& r = UIRenderer::Current();
    player.Frame();
    EXPECT_EQ(r.framesDrawn(), 0);  // nobody reads: nothing drawn
    int got = 0;
    std::uint32_t centre = 0;
    // The callback holds references to got and centre, so both must outlive the frames run below.
    // It is asked for at frame 3, and one frame has already passed.
    r.ReadFrame(3, [&](const gfx::Bitmap& f) {
        ++got;
        // Row 100, column 160 is the middle of the 320x200 screen, which the centred box covers.
        centre = f.row32(100)[160];
    });
    player.Frame();
    EXPECT_EQ(got, 0);
    player.Frame();  // frame 3
    EXPECT_EQ(got, 1);
    EXPECT_EQ(centre, 0xffffffffu);
    EXPECT_EQ(r.framesDrawn(), 1);
    // From here frames are drawn without a reader, so the next one is compared with the list drawn
    // at frame 3.
    r.SetDrawEveryFrame(true);
    player.Frame();
    EXPECT_EQ(r.framesUnchanged(), 1);  // the same list: nothing redrawn
    img->color = {1, 0, 0, 1};
    player.Frame();
    // The colour change makes the list differ, so the count of unchanged frames stays at 1 while
    // the pixel turns red. Pixels are packed as alpha, red, green, blue from the top byte down.
    EXPECT_EQ(r.framesUnchanged(), 1);
    EXPECT_EQ(r.frame().row32(100)[160], 0xffff0000u);
}

TEST(Renderer, BadTransformsAndSizesDrawNothingAndTheFrameGoesOn) {
    // Created before anything is drawn so that it sees the errors counted at the end.
    testing_support::LogCapture log;
    Screen::ConfigureDisplay(200, 200);
    Player player;
    GameObject* canvas = ScaledCanvas("Canvas");
    GameObject* nan = Node("NaN", canvas, {NAN, 0}, {100, 100});
    AddImage(nan, nullptr);
    // This child has a valid rect of its own; it must vanish because its parent's position is not
    // a number.
    AddImage(Node("Child", nan, {0, 0}, {100, 100}), nullptr);
    AddImage(Node("Negative", canvas, {0, 0}, {-50, 80}), nullptr);
    GameObject* inf = Node("Inf", canvas, {0, 0}, {10, 10});
    RT(inf)->SetLocalScale({INFINITY, 1, 1});
    AddImage(inf, nullptr);
    // A texture over 8192 pixels wide draws nothing (with one error), the frame goes on.
    auto* huge = Object::Own(std::make_unique<Texture2D>(8193, 1, TextureFormat::RGBA32, false));
    huge->Apply();
    auto* raw = Node("Huge", canvas, {0, 0}, {100, 100})->AddComponent<RawImage>();
    raw->set_texture(huge);
    const gfx::Bitmap& f = UIRenderer::Current().DrawNow();
    // Opaque black everywhere shows that none of the bad objects left a pixel. ASSERT stops at the
    // first wrong pixel instead of reporting up to 40000 of them.
    for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x) ASSERT_EQ(f.row32(y)[x], 0xff000000u) << x << "," << y;
    // The second draw meets the same bad objects again, yet the total must stay at two errors:
    // each kind of problem is reported once, not per frame or per object.
    UIRenderer::Current().DrawNow();
    EXPECT_EQ(log.Count(LogType::Error), 2) << "one for the transforms, one for the texture";
}

TEST(Text, FontsLayoutAndBadInput) {
    text::TextEngine te;
    ASSERT_TRUE(te.fallback()) << "DejaVu Sans is missing";
    std::string err;
    EXPECT_EQ(text::FontFace::FromBytes({1, 2, 3, 4}, &err), nullptr);
    EXPECT_FALSE(err.empty());
    // Only the null result is checked here, since err still holds the text from the call before.
    EXPECT_EQ(text::FontFace::FromBytes({}, &err), nullptr);
    text::TextSettings s;
    s.fontSize = 20;
    s.width = 200;
    s.height = 1000;
    const double one = te.PreferredWidth(s, "coin");
    const double two = te.PreferredWidth(s, "coin coin");
    EXPECT_GT(one, 20);
    // Two words are wider than twice one word because the space between them counts too.
    EXPECT_GT(two, 2 * one);
    // Wrapping in a narrow box makes more lines, and the preferred height grows with them.
    s.width = 1000;
    text::TextLayout wide = te.Layout(s, "one two three four five six");
    s.width = 60;
    text::TextLayout narrow = te.Layout(s, "one two three four five six");
    EXPECT_EQ(wide.lines, 1);
    EXPECT_GT(narrow.lines, 3);
    EXPECT_GT(te.PreferredHeight(s, "one two three four five six"), 3 * 20);
    // Broken UTF-8, a character no font has, a 1 MB label: laid out, the long one cut.
    text::TextLayout odd = te.Layout(s, std::string("\xff\xfe a \xf4\x8f\xbf\xbd", 8));
    EXPECT_FALSE(odd.glyphs.empty());
    s.truncate = false;
    s.width = 4000;
    text::TextLayout big = te.Layout(s, std::string(1 << 20, 'x'));
    EXPECT_LE(big.glyphs.size(), text::TextEngine::kMaxChars);
    // The lower bound makes sure that the cut keeps a useful part of the label rather than
    // dropping it whole.
    EXPECT_GT(big.glyphs.size(), 1000u);
}

TEST(Text, LabelsInTheTreeAndFontAssets) {
    Screen::ConfigureDisplay(400, 200);
    Player player;
    RegisterUIComponents();
    GameObject* canvas = GameObject::Create("Canvas", true);
    canvas->AddComponent<Canvas>();  // one unit, one pixel
    Text* t = Node("Label", canvas, {0, 0}, {300, 100})->AddComponent<Text>();
    t->text = "Hello";
    t->fontSize = 30;
    EXPECT_GT(t->preferredWidth(), 50);
    EXPECT_LT(t->preferredWidth(), 150);
    EXPECT_GT(t->preferredHeight(), 30);
    // A font asset from file bytes, and one FreeType refuses (one error, no object).
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", std::ios::binary);
    // A file that can't be opened yields an empty vector here, and the ASSERT on the font below
    // then ends the test.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Font* f = Font::FromBytes("bold", bytes);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->HasCharacter('A'));
    EXPECT_EQ(Font::FromBytes("broken", {0, 1, 0, 0, 9, 9}), nullptr);
    // Measured before the font is swapped, as the label's width follows whichever font is set.
    const float normal = t->preferredWidth();
    t->set_font(f);
    EXPECT_GT(t->preferredWidth(), normal);  // the bold face is wider
    const gfx::Bitmap& frame = UIRenderer::Current().DrawNow();
    int lit = 0;
    // Counts pixels whose lowest byte, blue, is above half, which tells the text from the dark
    // background without depending on exact glyph shapes.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) lit += (frame.row32(y)[x] & 0xff) > 128;
    EXPECT_GT(lit, 200);
}

// A copy of an object goes through its document: every graphic keeps its component and its
// fields (an image's type once overwrote the component's own "type" key and the copy failed).
TEST(Documents, CopiesKeepGraphicsAndImageTypesAreAuthored) {
    Screen::ConfigureDisplay(400, 200);
    Player player;
    // Component types are registered before the copy and the build below, since both create
    // components from a document.
    RegisterBuiltinComponents();
    GameObject* canvas = GameObject::Create("Canvas", true);
    canvas->AddComponent<Canvas>();
    Image* img = AddImage(Node("Bar", canvas, {0, 0}, {100, 20}), nullptr);
    img->type = Image::Type::Filled;
    img->fillAmount = 0.25f;
    GameObject* copy = Instantiate(img->gameObject(), canvas->transform());
    ASSERT_NE(copy, nullptr);
    Image* ci = copy->GetComponent<Image>();
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(ci->type, Image::Type::Filled);
    EXPECT_FLOAT_EQ(ci->fillAmount, 0.25f);

    // In a document "type" names the component, so the image's own type has the separate key
    // "imageType", where 1 is Sliced.
    auto made = SceneLoader::Build(
        nlohmann::json::parse(R"({"objects":[{"name":"Sliced","components":[
            {"type":"Image","imageType":1,"fillCenter":false}]}]})"),
        canvas->transform(), "doc");
    // Checked with ASSERT because made[0] is read next.
    ASSERT_EQ(made.size(), 1u);
    Image* authored = made[0]->GetComponent<Image>();
    ASSERT_NE(authored, nullptr);
    EXPECT_EQ(authored->type, Image::Type::Sliced);
    EXPECT_FALSE(authored->fillCenter);
}

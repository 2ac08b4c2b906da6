// Captures and effects by what comes out: the camera's crop written as PNG and JPEG and decoded
// back against the drawn screen, the screenshot file, the gradient and material values drawn
// (a golden image), and the gradient's colours at its edges.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Golden.h"
#include "Tessera/Framework.h"
#include "Tessera/widgets/CameraCapture.h"
#include "Tessera/widgets/VisualEffects.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/platform/Application.h"
#include "engine/platform/Screen.h"
#include "engine/render/ImageConversion.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UIRenderer.h"
#include "tests/render/Scenes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFolder.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;
using Tessera::CameraCapture;
using Tessera::CaptureRect;
using Tessera::ColorGradient;
using Tessera::MaterialModify;
using Tessera::ScreenshotHandler;

// A file that can't be opened gives an empty vector and no error, which is why callers check the
// size before they index into the bytes or decode them.
std::vector<std::uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test an empty folder and a log capture, but leaves the player to Start, because the
// tests need different screens and one needs two in a row. The usual path is Start, then MakeLobby
// or a scene built by hand, then a frame or a capture, whose output is read back from the folder,
// the log or the renderer.
class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::FreshTestFolder("tessera_capture");
        log = std::make_unique<testing_support::LogCapture>();
    }
    void TearDown() override {
        // The player goes before the services it was running on, the log capture outlives both so
        // that their last messages still have a receiver, and the folder goes last, when nothing
        // is left to write into it.
        player.reset();
        ShutdownServices();
        log.reset();
        testing_support::RemoveTestFolder(dir);
    }
    // A fresh player on a screen of w x h with the data folder in the test's folder.
    void Start(int w, int h) {
        // An earlier player is destroyed before the paths and the display are configured again, so
        // a test may call Start repeatedly. The configuration comes before the new player, and the
        // built-in components are registered before the framework is installed on it.
        player.reset();
        ApplicationConfig cfg;
        cfg.dataPath = dir.string();
        cfg.persistentDataPath = dir.string();
        Application::Configure(cfg);
        Screen::ConfigureDisplay(w, h);
        RegisterBuiltinComponents();
        PlayerConfig pc;
        pc.virtualClock = true;
        player = std::make_unique<Player>(pc);
        InstallFrameServices(*player);
        Tessera::InstallFramework(*player);
    }
    int Logged(const std::string& text) const {
        int n = 0;
        // Counts log entries that contain the text, not occurrences: an entry that holds it twice
        // still adds one.
        for (auto& e : log->entries()) n += e.text.find(text) != std::string::npos;
        return n;
    }
    // The lobby stand-in drawn by the capture camera: a full-screen checker under coloured
    // blocks at the design's corners (1280 x 720 design, scaled to the screen).
    CameraCapture* MakeLobby(GameObject** canvasOut = nullptr) {
        GameObject* camObj = GameObject::Create("CaptureCamera", true);
        auto* cam = camObj->AddComponent<Camera>();
        cam->backgroundColor = {0, 0, 0, 1};
        auto* capture = camObj->AddComponent<CameraCapture>();
        GameObject* canvas = render_test::ScaledCanvas("Lobby");
        auto* cv = canvas->GetComponent<Canvas>();
        // The canvas is drawn through the capture camera, so pointing that camera at another
        // target takes the whole lobby with it.
        cv->renderMode = RenderMode::ScreenSpaceCamera;
        cv->set_worldCamera(cam);
        canvas->GetComponent<CanvasScaler>()->referenceResolution = {1280, 720};
        canvas->GetComponent<CanvasScaler>()->matchWidthOrHeight = 1;  // the design's height fills
        GameObject* bg = render_test::Node("Bg", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1});
        bg->AddComponent<RawImage>()->set_texture(render_test::Checker(64, 32));
        const Color colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
        // At 2400 x 1080 the scale is 1080 / 720 = 1.5, so the first block, centred at (-600,
        // -320) and 80 wide, covers x 240 to 360 and y 0 to 120 on the screen. In portrait the
        // scale is 1920 / 720 and only about 405 units of width are visible, so the blocks fall
        // outside and the checker alone is compared.
        const Vector2 at[4] = {{-600, -320}, {-600, 320}, {600, 320}, {600, -320}};
        for (int i = 0; i < 4; ++i) {
            GameObject* b = render_test::Node("Block" + std::to_string(i), canvas, at[i], {80, 80});
            render_test::AddImage(b, nullptr, Image::Type::Simple, colors[i]);
        }
        if (canvasOut) *canvasOut = canvas;
        return capture;
    }
    // The RGB pixels of the screen's part `r` (origin lower left), rows bottom-up.
    static std::vector<std::uint8_t> ScreenPart(const gfx::Bitmap& frame, CaptureRect r) {
        // The 1 x 1 size is only a start: FrameToTexture gives the texture the frame's size, and
        // the index below relies on that width.
        Texture2D t(1, 1);
        FrameToTexture(frame, t);
        std::vector<std::uint8_t> out;
        const auto& b = t.GetRawTextureData();
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) {
                // Four bytes per pixel, of which alpha is dropped. On a 2400 wide screen a part
                // starting at (240, 0) begins at byte 960. There is no bounds check, so the part
                // must lie within the frame.
                const std::size_t i = (static_cast<std::size_t>(y) * t.width() + x) * 4;
                out.insert(out.end(), {b[i], b[i + 1], b[i + 2]});
            }
        return out;
    }
    // Yields the same layout as ScreenPart, three bytes per pixel in the texture's own row order,
    // so the two results can be compared directly.
    static std::vector<std::uint8_t> Rgb(const Texture2D& t) {
        std::vector<std::uint8_t> out;
        for (Color32 c : t.GetPixels32()) out.insert(out.end(), {c.r, c.g, c.b});
        return out;
    }

    fs::path dir;
    std::unique_ptr<testing_support::LogCapture> log;
    std::unique_ptr<Player> player;
};

TEST_F(Capture, TheCropKeepsTheDesignAspectCentredOnTheScreen) {
    struct Case {
        float w, h;
        int sw, sh;
        CaptureRect want;
    };
    // The side that doesn't fill the screen is scaled from the other and cut to a whole number,
    // then centred. For 1280 x 720 on 2400 x 1080 the width is 1080 * 1280 / 720 = 1920 and x is
    // (2400 - 1920) / 2 = 240. In portrait the height is 1080 * 720 / 1280 = 607.5, cut to 607,
    // and y comes to 656.
    const Case cases[] = {
        {1280, 720, 2400, 1080, {240, 0, 1920, 1080}},  // wider screen: full height
        {1280, 720, 1080, 1920, {0, 656, 1080, 607}},   // portrait: full width
        {1280, 720, 1920, 1080, {0, 0, 1920, 1080}},    // the same aspect
        {1080, 1920, 2400, 1080, {896, 0, 607, 1080}},
        {0, 720, 1920, 1080, {0, 0, 1920, 1080}},       // no design: the whole screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
        EXPECT_EQ(CameraCapture::CropRect(c.w, c.h, c.sw, c.sh), c.want);
    }
}

TEST_F(Capture, APngCaptureIsTheCameraPictureOfTheCropAtEveryScreenShape) {
    struct Case {
        int sw, sh;
        CaptureRect crop;
    };
    const Case cases[] = {{2400, 1080, {240, 0, 1920, 1080}}, {1080, 1920, {0, 656, 1080, 607}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
        Start(c.sw, c.sh);
        CameraCapture* capture = MakeLobby();
        // On the second pass the first player and its objects are gone, so this also checks that
        // Instance follows the new component.
        EXPECT_EQ(CameraCapture::Instance(), capture);
        player->Frame();
        // Without a target the camera's canvas is drawn on the screen: the reference.
        const std::vector<std::uint8_t> want = ScreenPart(UIRenderer::Current().DrawNow(), c.crop);
        // The shots folder isn't created by the test, so the capture has to make it.
        ASSERT_TRUE(capture->CaptureToFile("shots/lobby.png"));
        EXPECT_EQ(capture->camera->targetTexture(), nullptr) << "the camera's target is given back";
        const auto png = ReadAll(dir / "shots/lobby.png");
        // A PNG opens with an eight byte signature whose second to fourth bytes spell PNG.
        ASSERT_GE(png.size(), 8u);
        EXPECT_EQ(png[1], 'P');
        Texture2D got(1, 1, TextureFormat::RGBA32);
        ASSERT_TRUE(ImageConversion::LoadImage(got, png));
        ASSERT_EQ(got.width(), c.crop.width);
        ASSERT_EQ(got.height(), c.crop.height);
        // PNG keeps every pixel exactly, so the comparison allows no tolerance.
        EXPECT_TRUE(Rgb(got) == want) << "the capture differs from the screen's crop";
    }
}

TEST_F(Capture, BytesAreAJpegOfTheCropAndACanvasScalerBelowSetsTheDesign) {
    Start(2400, 1080);
    GameObject* canvas = nullptr;
    CameraCapture* capture = MakeLobby(&canvas);
    // No frame has run since the lobby was built, so the capture itself has to bring the canvas up
    // to date before it draws.
    std::vector<std::uint8_t> jpg = capture->CaptureToBytes();
    ASSERT_GE(jpg.size(), 3u);
    // 0xff 0xd8 is the marker that opens every JPEG file.
    EXPECT_EQ(jpg[0], 0xff);
    EXPECT_EQ(jpg[1], 0xd8);
    int w = 0, h = 0;
    ASSERT_TRUE(ImageConversion::ReadImageSize(jpg, w, h));
    // The canvas is still a separate root here, so its scaler has no say and the component's own
    // default size decides; on this screen it gives a 16:9 crop.
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // The red block at the design's lower left is near the capture's lower left.
    Texture2D got(1, 1, TextureFormat::RGB24);
    ASSERT_TRUE(ImageConversion::LoadImage(got, jpg));
    // The red block covers 0 to 120 on both axes of the capture, since the crop starts at x = 240.
    // The sample at (90, 90) keeps 30 pixels away from its edges, where JPEG would mix in
    // neighbouring colours, and the loose limits below allow for the remaining loss.
    const Color32 red = got.GetPixel32(90, 90);
    EXPECT_GT(red.r, 230);
    EXPECT_LT(red.g, 30);
    EXPECT_LT(red.b, 30);
    // A CanvasScaler among the capture object's children decides the design size.
    canvas->transform()->SetParent(capture->transform());
    canvas->GetComponent<CanvasScaler>()->referenceResolution = {1080, 1920};
    // With a design of 1080 x 1920 the full height is kept and the width becomes 1080 * 1080 /
    // 1920 = 607.5, cut to 607.
    jpg = capture->CaptureToBytes();
    ASSERT_TRUE(ImageConversion::ReadImageSize(jpg, w, h));
    EXPECT_EQ(w, 607);
    EXPECT_EQ(h, 1080);
    // The scaler's size is also stored in the component's own fields, so it replaces whatever was
    // set there before the capture.
    EXPECT_EQ(capture->width, 1080);
    EXPECT_EQ(capture->height, 1920);
}

TEST_F(Capture, WithoutACameraOrAWritablePathNothingIsWrittenAndItIsLogged) {
    Start(1920, 1080);
    // This object has no Camera beside the capture component. Both ways of capturing must then
    // report failure through their return value, and no file may appear.
    auto* none = GameObject::Create("NoCamera", true)->AddComponent<CameraCapture>();
    EXPECT_TRUE(none->CaptureToBytes().empty());
    EXPECT_FALSE(none->CaptureToFile("x.jpg"));
    EXPECT_FALSE(fs::exists(dir / "x.jpg"));
    EXPECT_GE(Logged("has no camera"), 1);
    CameraCapture* capture = MakeLobby();
    // An ordinary file stands where the path below needs a folder, so the folder can't be created
    // and the write has to fail.
    testing_support::WriteFile(dir / "file", "x");
    EXPECT_FALSE(capture->CaptureToFile((dir / "file/below.png").string()));
    // Counted before the next failing call, so exactly one line belongs to the blocked path.
    EXPECT_EQ(Logged("CameraCapture: cannot write"), 1);
    EXPECT_FALSE(capture->CaptureToFile(""));
    // The same component must still work after its failed attempts.
    ASSERT_TRUE(capture->CaptureToFile("plain.jpg"));
    const auto jpg = ReadAll(dir / "plain.jpg");
    ASSERT_GE(jpg.size(), 2u);
    EXPECT_EQ(jpg[0], 0xff) << "not a .png name: the JPEG bytes";
}

TEST_F(Capture, AScreenshotIsTheWholeScreenAtTheEndOfTheFrame) {
    Start(1920, 1080);
    MakeLobby();
    auto* shot = GameObject::Create("Shot", true)->AddComponent<ScreenshotHandler>();
    player->Frame();
    // The call only asks for a screenshot. The picture is taken when the next frame ends, so the
    // file must still be absent right after it.
    shot->Screenshot();
    EXPECT_FALSE(fs::exists(dir / "Tern.png"));
    player->Frame();
    const auto png = ReadAll(dir / "Tern.png");
    Texture2D got(1, 1, TextureFormat::RGBA32);
    ASSERT_TRUE(ImageConversion::LoadImage(got, png));
    // frame() returns the picture the last frame drew and doesn't draw again, so the file is
    // compared with the very frame it was taken from.
    EXPECT_EQ(Rgb(got), ScreenPart(UIRenderer::Current().frame(), {0, 0, 1920, 1080}));
    EXPECT_EQ(Logged("截屏了一张图片: Tern.png"), 1);
    EXPECT_EQ(ScreenshotHandler::ScreenshotPath(), dir.string() + "/Tern.png");
}

// ModifyMesh on a stream of vertices at the given x positions (y = x / 2).
std::vector<Color32> Gradient(ColorGradient& g, const std::vector<float>& xs) {
    VertexHelper vh;
    // Every vertex starts with the colour {9, 9, 9, 9}, so one the gradient leaves alone can be
    // told apart. With y = x / 2 both axes have an extent whenever the x values differ.
    for (float x : xs) vh.AddVert({{x, x / 2, 0}, {9, 9, 9, 9}, {0, 0}});
    for (int i = 0; i + 2 < static_cast<int>(xs.size()); i += 3) vh.AddTriangle(i, i + 1, i + 2);
    g.ModifyMesh(vh);
    std::vector<Color32> out;
    for (const UIVertex& v : vh.vertices()) out.push_back(v.color);
    return out;
}

TEST_F(Capture, TheGradientSpansTheMeshOwnBoundsAndAFlatAxisTakesTheStart) {
    Start(1920, 1080);
    auto* g = GameObject::Create("G", true)->AddComponent<ColorGradient>();
    g->leftColor = {255, 0, 0, 255};
    g->rightColor = {0, 0, 255, 255};
    g->bottomColor = {0, 255, 0, 255};
    g->topColor = {255, 255, 255, 255};
    // The same value that Gradient gives its vertices, expected back when neither direction is on.
    const Color32 kept{9, 9, 9, 9};
    struct Case {
        const char* name;
        bool h, v;
        std::vector<float> xs;
        std::vector<Color32> want;
    };
    // The middle vertex lies at 0.5 of the range, where 255 * 0.5 = 127.5 is cut to 127. With
    // equal x values the range is zero, and each vertex takes the start colour, which is the
    // bottom one here because the vertical direction wins.
    const std::vector<Case> cases = {
        // Entirely at positive coordinates: the left edge is the left colour.
        {"horizontal", true, false, {100, 150, 200}, {{255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 255, 255}}},
        {"vertical wins", true, true, {100, 150, 200}, {{0, 255, 0, 255}, {127, 255, 127, 255}, {255, 255, 255, 255}}},
        {"neither", false, false, {100, 150, 200}, {kept, kept, kept}},
        {"no extent", true, true, {50, 50, 50}, {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}}},
        {"negative", true, false, {-40, -20, 0}, {{255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 255, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g->isHorizon = c.h;
        g->isVertical = c.v;
        EXPECT_EQ(Gradient(*g, c.xs), c.want);
    }
    // One line per ModifyMesh call, including the case where neither direction is on and the
    // colours stay as they were.
    EXPECT_EQ(Logged("ColorGradient: 3 vertices"), static_cast<int>(cases.size()));
    // The factor is held between 0 and 1: 2 gives the end colour and -1 the start colour, where
    // plain arithmetic would leave the range of a byte.
    EXPECT_EQ(ColorGradient::Lerp({0, 0, 0, 0}, {255, 255, 255, 255}, 2.0f), (Color32{255, 255, 255, 255}));
    EXPECT_EQ(ColorGradient::Lerp({10, 10, 10, 10}, {255, 255, 255, 255}, -1.0f), (Color32{10, 10, 10, 10}));
}

TEST_F(Capture, MaterialValuesArePushedEveryFrameIntoPropertiesTheMaterialHas) {
    Start(1920, 1080);
    GameObject* go = GameObject::Create("Glow", true);
    auto* img = go->AddComponent<Image>();
    Material* mat = Material::Create("UI/Default");
    // Setting both values first gives the material these properties. MaterialModify writes only to
    // properties that are already there, so without this the pushes below would be skipped.
    mat->SetFloat("_Glow", 0);
    mat->SetColor("_Color", {1, 1, 1, 1});
    img->set_material(mat);
    auto* mm = go->AddComponent<MaterialModify>();
    // The flag after the name picks the value that is used: the colour when true, the number when
    // false. The last two entries must be passed over without adding a property to the material.
    mm->properties = {{"_Glow", false, 2.5f, {}},
                      {"_Color", true, 0, {0.2f, 0.4f, 0.6f, 1}},
                      {"_Absent", false, 7, {}},
                      {"", true, 0, {1, 0, 0, 1}}};
    player->Frame();
    // The component works on the image's own material and not on a copy, so a change shows up
    // wherever that material is used.
    EXPECT_EQ(mm->m(), mat);
    EXPECT_FLOAT_EQ(mat->GetFloat("_Glow"), 2.5f);
    EXPECT_EQ(mat->GetColor("_Color"), (Color{0.2f, 0.4f, 0.6f, 1}));
    EXPECT_FALSE(mat->HasProperty("_Absent"));
    EXPECT_FALSE(mat->HasProperty(""));
    // Every frame: a value changed elsewhere is put back.
    mat->SetFloat("_Glow", 9);
    // The entry changes along with the material, so getting 3 rather than 9 or 2.5 shows that the
    // list is read again in each frame.
    mm->properties[0].x = 3;
    player->Frame();
    EXPECT_FLOAT_EQ(mat->GetFloat("_Glow"), 3);
    // An image without a material: nothing to do, nothing logged.
    GameObject* plain = GameObject::Create("Plain", true);
    plain->AddComponent<Image>();
    plain->AddComponent<MaterialModify>()->properties = {{"_Glow", false, 1, {}}};
    // Taken after the new objects are made, so only the frame itself is measured. The Glow object
    // is still alive and runs in it too, and must be just as quiet.
    const std::size_t before = log->entries().size();
    player->Frame();
    EXPECT_EQ(log->entries().size(), before);
}

TEST_F(Capture, GradientsAndMaterialValuesAsDrawn) {
    Start(1920, 1080);
    GameObject* canvas = render_test::ScaledCanvas("Canvas");
    GameObject* bg = render_test::Node("Bg", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1});
    render_test::AddImage(bg, nullptr, Image::Type::Simple, {0.15f, 0.15f, 0.18f, 1});
    struct Panel {
        Vector2 at;
        bool h, v;
        bool sprite;
    };
    const Panel panels[] = {
        {{-600, 250}, true, false, false},  // red to blue, left to right
        {{-200, 250}, false, true, false},  // green at the bottom to white at the top
        {{200, 250}, true, true, false},    // both on: the vertical one shows
        {{600, 250}, false, false, false},  // neither: the image's own colour
        {{-600, -150}, true, false, true},  // over a sprite: multiplied in
    };
    for (const Panel& p : panels) {
        GameObject* go = render_test::Node("Panel", canvas, p.at, {320, 200});
        Sprite* s = p.sprite ? Sprite::Create(render_test::Checker(64, 64)) : nullptr;
        // The gradient replaces the vertex colours, as the cases above show, so this grey appears
        // only in the panel where neither direction is on.
        render_test::AddImage(go, s, Image::Type::Simple, {0.8f, 0.8f, 0.8f, 1});
        auto* g = go->AddComponent<ColorGradient>();
        g->leftColor = {255, 40, 40, 255};
        g->rightColor = {40, 80, 255, 255};
        g->bottomColor = {40, 220, 60, 255};
        // The alpha of 128 makes the vertical panels fade towards the top, which puts the blending
        // of a gradient's alpha into the picture as well.
        g->topColor = {255, 255, 255, 128};
        g->isHorizon = p.h;
        g->isVertical = p.v;
    }
    // A shadow behind a gradient keeps its own colour.
    GameObject* sh = render_test::Node("Shadowed", canvas, {-200, -150}, {320, 200});
    render_test::AddImage(sh, nullptr, Image::Type::Simple, {1, 1, 1, 1});
    sh->AddComponent<Shadow>()->effectDistance = {12, -12};
    // isHorizon and rightColor keep their defaults here, so a change to those defaults alters the
    // golden image.
    sh->AddComponent<ColorGradient>()->isVertical = false;
    sh->GetComponent<ColorGradient>()->leftColor = {250, 200, 0, 255};
    // A material tint pushed by MaterialModify.
    GameObject* tinted = render_test::Node("Tinted", canvas, {200, -150}, {320, 200});
    Sprite* s = Sprite::Create(render_test::Checker(64, 64));
    render_test::AddImage(tinted, s, Image::Type::Simple, {1, 1, 1, 1});
    Material* m = Material::Create("UI/Default");
    // The property has to exist before MaterialModify can push the green tint over this white.
    m->SetColor("_Color", {1, 1, 1, 1});
    tinted->GetComponent<Image>()->set_material(m);
    tinted->AddComponent<MaterialModify>()->properties = {{"_Color", true, 0, {0.3f, 1, 0.3f, 1}}};
    // The frame has to come before the comparison because it is what pushes the tint into the
    // material.
    player->Frame();
    widgets_test::ExpectGolden(UIRenderer::Current().DrawNow(), "effects_1920x1080");
    // Five panels and the shadowed image carry a gradient, which makes six lines even though the
    // picture has by now been drawn by both Frame and DrawNow. Six vertices are the two triangles
    // of a plain image; the shadowed one is counted with the same number, so its gradient isn't
    // given the shadow's copy as well.
    const int logged = Logged("ColorGradient: 6 vertices");
    EXPECT_EQ(logged, 6);
    // Drawing the unchanged frame again rebuilds no mesh.
    UIRenderer::Current().DrawNow();
    EXPECT_EQ(Logged("ColorGradient: 6 vertices"), logged);
}

}  // namespace

// The scratch card: stamps on the mask (whole-pixel origin, clipped at the edges, uploaded every
// time), the cleared share counted over every pixel, the pointer flow and its frame rates, the
// weak Instance, and what the player sees through the mask material.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Tessera/widgets/UIEraserTexture.h"
#include "WidgetsFixture.h"
#include "Golden.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/platform/Screen.h"
#include "engine/render/Material.h"
#include "engine/ui/UIRenderer.h"
#include "tests/render/Scenes.h"

namespace {

using namespace engine;
using Tessera::UIEraserTexture;
using widgets_test::Widgets;

// A brush of w x h whose every pixel has this blue (red and green are noise the stamp ignores).
Texture2D* Brush(int w, int h, std::uint8_t blue) {
    auto* t = Object::Own(std::make_unique<Texture2D>(w, h, TextureFormat::RGBA32, false));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->SetPixel32(x, y, {200, 17, blue, 255});
    t->Apply();
    return t;
}

// A round brush: clears inside a disc of the brush's size, keeps the rest.
Texture2D* RoundBrush(int size) {
    auto* t = Object::Own(std::make_unique<Texture2D>(size, size, TextureFormat::RGBA32, false));
    const double r = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool in = std::hypot(x + 0.5 - r, y + 0.5 - r) < r;
            t->SetPixel32(x, y, {0, 0, static_cast<std::uint8_t>(in ? 0 : 255), 255});
        }
    t->Apply();
    return t;
}

PointerEventData At(float x, float y) {
    PointerEventData e;
    e.position = {x, y};
    return e;
}

// A 1920x1080 screen with a canvas at 1 unit per pixel: the card's centre is the screen's
// centre, so local (0, 0) is screen (960, 540).
class Scratch : public Widgets {
protected:
    void SetUp() override {
        Screen::ConfigureDisplay(1920, 1080);
        Widgets::SetUp();
    }

    // The card (a cover of `w` x `h` on a gold prize), woken and started.
    UIEraserTexture* MakeCard(int w, int h, Texture2D* brush, bool withCanvasName = true) {
        GameObject* canvas = GameObject::Create(withCanvasName ? "LobbyUIRoot" : "Other", true);
        canvas->AddComponent<Canvas>();
        GameObject* prize = render_test::Node("Prize", canvas, {0, 0}, {float(w), float(h)});
        render_test::AddImage(prize, nullptr, Image::Type::Simple, {0.95f, 0.75f, 0.1f, 1});
        GameObject* cover = render_test::Node("Cover", canvas, {0, 0}, {float(w), float(h)});
        auto* raw = cover->AddComponent<RawImage>();
        raw->set_texture(render_test::Checker(w, h));
        auto* card = cover->AddComponent<UIEraserTexture>();
        card->image = Ref<RawImage>(raw);
        card->brush = Ref<Texture2D>(brush);
        Frames(1);  // Start
        return card;
    }

    static int Alpha(UIEraserTexture* c, int x, int y) { return c->texRender()->GetPixel32(x, y).a; }
    static int UploadedAlpha(UIEraserTexture* c, int x, int y) {
        auto bytes = c->texRender()->uploadedPixels();
        return (*bytes)[(static_cast<std::size_t>(y) * c->texRender()->width() + x) * 4 + 3];
    }
};

TEST_F(Scratch, StartMakesAFullyCoveredMaskOfTheImageTextureOnItsMaterial) {
    UIEraserTexture* card = MakeCard(64, 32, Brush(4, 4, 0));
    ASSERT_NE(card->texRender(), nullptr);
    EXPECT_EQ(card->texRender()->width(), 64);
    EXPECT_EQ(card->texRender()->height(), 32);
    EXPECT_TRUE(card->texRender()->mipmap());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(Alpha(card, x, y), 255) << x << "," << y;
    Material* m = card->image->material();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->shader(), "UI/Mask");
    EXPECT_EQ(m->GetTexture("_RendTex"), card->texRender());
    EXPECT_EQ(card->canvas(), GameObject::Find("LobbyUIRoot")->GetComponent<Canvas>());
    EXPECT_EQ(card->ClearedPercent(), 0.0f);
}

TEST_F(Scratch, BrushBlueDecidesHowMuchAlphaAStampTakes) {
    struct Case {
        std::uint8_t blue;
        int stamps;
        int alpha;
    };
    const Case cases[] = {
        {255, 1, 255}, {255, 3, 255},  // blue 1 leaves the mask
        {0, 1, 0},                     // blue 0 clears a covered pixel at once
        {127, 1, 127}, {127, 2, 0},    // about a half: halves a covered pixel, then clears it
        {200, 1, 200}, {200, 4, 35}, {200, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("blue " + std::to_string(c.blue) + " x" + std::to_string(c.stamps));
        UIEraserTexture* card = MakeCard(64, 64, Brush(8, 8, c.blue));
        for (int i = 0; i < c.stamps; ++i) card->Draw({960, 540});
        // Local (0, 0): the stamp's corner is the mask's centre.
        EXPECT_EQ(Alpha(card, 32, 32), c.alpha);
        EXPECT_EQ(Alpha(card, 39, 39), c.alpha);
        EXPECT_EQ(Alpha(card, 31, 32), 255);
        EXPECT_EQ(Alpha(card, 40, 39), 255);
        EXPECT_EQ(card->texRender()->GetPixel32(32, 32).r, 0) << "colour kept";
        GameObject::DestroyImmediate(card->gameObject()->transform()->parent()->gameObject());
    }
}

TEST_F(Scratch, AFractionalPointStampsAtItsWholePixel) {
    UIEraserTexture* card = MakeCard(64, 64, Brush(2, 2, 0));
    card->Draw({960.75f, 540.5f});
    EXPECT_EQ(Alpha(card, 32, 32), 0);
    EXPECT_EQ(Alpha(card, 33, 33), 0);
    EXPECT_EQ(Alpha(card, 34, 33), 255);
    card->Draw({959.25f, 539.9f});  // local (-0.75, -0.1): the pixel below and left
    EXPECT_EQ(Alpha(card, 31, 31), 0);
    EXPECT_EQ(Alpha(card, 30, 31), 255);
}

TEST_F(Scratch, StampsAreClippedAtEveryEdgeAndAlwaysUploaded) {
    struct Case {
        const char* name;
        Vector2 screen;
        int x0, y0, x1, y1;  // the mask pixels cleared
    };
    // The mask is 16 x 16 at screen [952, 968) x [532, 548); the brush 6 x 6.
    const Case cases[] = {
        {"over the right and top edges", {965, 545}, 13, 13, 16, 16},
        {"over the left and bottom edges", {947, 529}, 0, 0, 1, 3},
        {"wholly outside", {1200, 900}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIEraserTexture* card = MakeCard(16, 16, Brush(6, 6, 0));
        const int uploads = card->texRender()->updateCount();
        card->Draw(c.screen);
        EXPECT_EQ(card->texRender()->updateCount(), uploads + 1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(Alpha(card, x, y), in ? 0 : 255) << x << "," << y;
                ASSERT_EQ(UploadedAlpha(card, x, y), in ? 0 : 255) << "uploaded " << x << "," << y;
            }
        GameObject::DestroyImmediate(card->gameObject()->transform()->parent()->gameObject());
    }
}

TEST_F(Scratch, CoverageCountsEveryPixel) {
    struct Case {
        int w, h;
        Vector2 screen;
        int brush;
        float percent;
    };
    const Case cases[] = {
        {4, 4, {958, 538}, 4, 100.0f},   // the whole 4 x 4 mask
        {4, 4, {958, 538}, 1, 6.25f},    // its corner pixel (0, 0) counts too
        {64, 64, {928, 508}, 64, 100.0f},
        {64, 64, {928, 508}, 32, 25.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " brush " +
                     std::to_string(c.brush));
        UIEraserTexture* card = MakeCard(c.w, c.h, Brush(c.brush, c.brush, 0));
        card->Draw(c.screen);
        EXPECT_FLOAT_EQ(card->ClearedPercent(), c.percent);
        GameObject::DestroyImmediate(card->gameObject()->transform()->parent()->gameObject());
    }
}

TEST_F(Scratch, TheMeasureFollowsOverlapsAndChangesMadeElsewhere) {
    UIEraserTexture* card = MakeCard(16, 16, Brush(4, 4, 0));
    card->Draw({952, 532});  // mask pixels 0..3
    card->Draw({954, 532});  // 2..5: two columns again
    EXPECT_FLOAT_EQ(card->ClearedPercent(), 6 * 4 * 100.0f / 256);
    // A pixel cleared and uploaded by someone else is counted too.
    card->texRender()->SetPixel32(15, 15, {0, 0, 0, 0});
    card->texRender()->Apply();
    EXPECT_FLOAT_EQ(card->ClearedPercent(), (6 * 4 + 1) * 100.0f / 256);
    card->ResetMask();
    EXPECT_EQ(card->ClearedPercent(), 0.0f);
}

TEST_F(Scratch, PointerFlowStampsWhileDownAndMeasuresOnlyOnLift) {
    UIEraserTexture* card = MakeCard(64, 64, Brush(8, 8, 0));
    card->DraggingFrameRate = 55;
    card->NormalFrameRate = 35;
    std::vector<float> reported;
    card->CallEndfun([&](float p) { reported.push_back(p); });
    card->CallEndfun(nullptr);  // keeps the stored handle

    PointerEventData e = At(930, 510);
    card->OnPointerDown(e);
    EXPECT_FALSE(card->isMove);
    card->OnPointerEnter(e);
    EXPECT_TRUE(card->isMove);
    EXPECT_EQ(Application::targetFrameRate(), 55);

    // While the finger is on the card, each frame stamps where the pointer is.
    InputSystem::Current().Feed(
        InputEvent::Pointer(InputEvent::Kind::Move, PointerKind::Mouse, 0, {960, 540}));
    Frames(1);
    EXPECT_EQ(Alpha(card, 32, 32), 0);
    EXPECT_EQ(Alpha(card, 2, 2), 255);

    // Leaving stops stamping and measures nothing.
    card->OnPointerExit(e);
    EXPECT_FALSE(card->isMove);
    InputSystem::Current().Feed(
        InputEvent::Pointer(InputEvent::Kind::Move, PointerKind::Mouse, 0, {940, 520}));
    Frames(1);
    EXPECT_EQ(Alpha(card, 12, 12), 255);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(Application::targetFrameRate(), 55);

    // Lifting stamps at the lift point once more, then measures.
    card->OnPointerEnter(e);
    PointerEventData up = At(930, 510);
    card->OnPointerUp(up);
    EXPECT_FALSE(card->isMove);
    EXPECT_EQ(Alpha(card, 2, 2), 0);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FLOAT_EQ(reported[0], 2 * 64 * 100.0f / (64 * 64));
    EXPECT_EQ(Application::targetFrameRate(), 35);

    // A lift that changes nothing still measures.
    PointerEventData outside = At(10, 10);
    card->OnPointerUp(outside);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_FLOAT_EQ(reported[1], reported[0]);
}

TEST_F(Scratch, MeasuringWithoutAHandleOnlySetsTheFrameRate) {
    UIEraserTexture* card = MakeCard(16, 16, Brush(4, 4, 0));
    Application::setTargetFrameRate(60);
    card->GetDrawScal();
    EXPECT_EQ(Application::targetFrameRate(), 40);
}

TEST_F(Scratch, InstanceIsTheLastWokenAndGoesWithIt) {
    EXPECT_EQ(UIEraserTexture::Instance(), nullptr);
    UIEraserTexture* first = MakeCard(8, 8, Brush(2, 2, 0));
    EXPECT_EQ(UIEraserTexture::Instance(), first);
    UIEraserTexture* second = MakeCard(8, 8, Brush(2, 2, 0));
    EXPECT_EQ(UIEraserTexture::Instance(), second);
    GameObject::DestroyImmediate(second->gameObject());
    EXPECT_EQ(UIEraserTexture::Instance(), nullptr);
}

TEST_F(Scratch, ACardWithoutImageTextureOrBrushLogsAndStaysInert) {
    GameObject* canvas = GameObject::Create("LobbyUIRoot", true);
    canvas->AddComponent<Canvas>();
    GameObject* a = render_test::Node("NoImage", canvas, {0, 0}, {16, 16});
    auto* noImage = a->AddComponent<UIEraserTexture>();
    GameObject* b = render_test::Node("NoTexture", canvas, {0, 0}, {16, 16});
    auto* noTexture = b->AddComponent<UIEraserTexture>();
    noTexture->image = Ref<RawImage>(b->AddComponent<RawImage>());
    Frames(1);
    EXPECT_EQ(Logged("has no image"), 1);
    EXPECT_EQ(Logged("has no texture"), 1);
    std::optional<float> reported;
    for (UIEraserTexture* c : {noImage, noTexture}) {
        EXPECT_EQ(c->texRender(), nullptr);
        c->CallEndfun([&](float p) { reported = p; });
        PointerEventData e = At(960, 540);
        c->OnPointerEnter(e);
        Frames(1);
        c->OnPointerUp(e);
        EXPECT_EQ(reported, 0.0f);
    }
    UIEraserTexture* noBrush = MakeCard(16, 16, nullptr);
    noBrush->Draw({960, 540});
    EXPECT_EQ(noBrush->ClearedPercent(), 0.0f);
}

TEST_F(Scratch, TheCoverShowsOnlyWhereTheMaskIsLeft) {
    // A 1280x720 design on the 1920x1080 screen: local units are 1.5 screen pixels.
    GameObject* canvas = render_test::ScaledCanvas("LobbyUIRoot");
    canvas->GetComponent<CanvasScaler>()->referenceResolution = {1280, 720};
    GameObject* bg = render_test::Node("Background", canvas, {0, 0}, {0, 0}, {0, 0}, {1, 1});
    render_test::AddImage(bg, nullptr, Image::Type::Simple, {0.1f, 0.12f, 0.2f, 1});
    GameObject* prize = render_test::Node("Prize", canvas, {0, 0}, {256, 128});
    render_test::AddImage(prize, nullptr, Image::Type::Simple, {0.95f, 0.75f, 0.1f, 1});
    GameObject* cover = render_test::Node("Cover", canvas, {0, 0}, {256, 128});
    auto* raw = cover->AddComponent<RawImage>();
    raw->set_texture(render_test::Checker(256, 128));
    auto* card = cover->AddComponent<UIEraserTexture>();
    card->image = Ref<RawImage>(raw);
    card->brush = Ref<Texture2D>(RoundBrush(24));
    Frames(1);
    // A diagonal stroke from the lower left towards the upper right, in screen pixels.
    PointerEventData e = At(0, 0);
    card->OnPointerEnter(e);
    for (int i = 0; i <= 12; ++i) {
        const float x = 960 - 150 + i * 22.0f, y = 540 - 60 + i * 8.0f;
        InputSystem::Current().Feed(
            InputEvent::Pointer(InputEvent::Kind::Move, PointerKind::Mouse, 0, {x, y}));
        Frames(1);
        // Drawn halfway: the renderer holds the mask's bytes while the stroke goes on.
        if (i == 6) UIRenderer::Current().DrawNow();
    }
    PointerEventData up = At(960 + 150, 540 - 60);
    card->OnPointerUp(up);
    const float cleared = card->ClearedPercent();
    EXPECT_GT(cleared, 5.0f);
    EXPECT_LT(cleared, 40.0f);
    widgets_test::ExpectGolden(UIRenderer::Current().DrawNow(), "scratch_card_1920x1080");
}

}  // namespace

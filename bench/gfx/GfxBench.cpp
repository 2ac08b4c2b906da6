// Drawing benchmarks, each with its baseline in the same run (2 threads where drawing):
//  - the reference scene (2,000 scaled sprites + 200 glyphs at 1920x1080) through the engine
//    (layout, render list, draw) vs. the same quads composited directly with pixman in two
//    bands vs. SDL2's software renderer;
//  - a lobby frame where nothing changed vs. its full redraw;
//  - layout and render list of a 500-element tree;
//  - a 1920x1080 screenshot to PNG vs. libpng alone on the same pixels.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIRenderer.h"

using namespace engine;

namespace {

constexpr int kW = 1920, kH = 1080, kSprites = 2000, kGlyphLabels = 20;  // 20 labels x 10 glyphs
constexpr int kTex = 64;
constexpr double kSize = 140;  // 64 px sprites drawn at 140 px: bilinear scaling

Texture2D* MakeTexture() {
    auto* t = Object::Own(std::make_unique<Texture2D>(kTex, kTex, TextureFormat::RGBA32, false));
    for (int y = 0; y < kTex; ++y)
        for (int x = 0; x < kTex; ++x)
            t->SetPixel32(x, y,
                          {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 128,
                           static_cast<std::uint8_t>(((x / 8 + y / 8) % 2) ? 255 : 160)});
    t->Apply();
    return t;
}

// Where sprite i goes (top-left corner, screen pixels).
void SpritePos(int i, double& x, double& y) {
    x = std::fmod(i * 97.3, kW - kSize);
    y = std::fmod(i * 53.7, kH - kSize);
}

RectTransform* Add(GameObject* parent, double x, double y, double w, double h) {
    GameObject* go = GameObject::Create("e", true);
    go->transform()->SetParent(parent->transform());
    auto* rt = static_cast<RectTransform*>(go->transform());
    rt->anchorMin = rt->anchorMax = {0, 1};
    rt->pivot = {0, 1};
    rt->anchoredPosition = {static_cast<float>(x), static_cast<float>(-y)};
    rt->sizeDelta = {static_cast<float>(w), static_cast<float>(h)};
    return rt;
}

struct ReferenceScene {
    ReferenceScene() {
        Screen::ConfigureDisplay(kW, kH);
        player = std::make_unique<Player>();
        GameObject* canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<Canvas>();
        Sprite* s = Sprite::Create(MakeTexture());
        for (int i = 0; i < kSprites; ++i) {
            double x, y;
            SpritePos(i, x, y);
            Add(canvas, x, y, kSize, kSize)->gameObject()->AddComponent<Image>()->set_sprite(s);
        }
        for (int i = 0; i < kGlyphLabels; ++i) {
            auto* t = Add(canvas, 40 + (i % 4) * 450, 60 + (i / 4) * 200, 440, 60)
                          ->gameObject()
                          ->AddComponent<Text>();
            t->text = "Jackpot777";
            t->fontSize = 40;
        }
        UIRenderer::Current().SetDevice(gfx::MakePixmanDevice(2));
    }
    std::unique_ptr<Player> player;
};

void BM_ReferenceScene_Engine(benchmark::State& st) {
    ReferenceScene scene;
    auto& r = UIRenderer::Current();
    r.DrawNow();  // warm: texture conversion, glyph atlas
    for (auto _ : st) {
        r.Invalidate();
        benchmark::DoNotOptimize(r.DrawNow().data());
    }
}
BENCHMARK(BM_ReferenceScene_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

// Of the above: layout and render list alone.
void BM_ReferenceScene_EngineListOnly(benchmark::State& st) {
    ReferenceScene scene;
    auto& r = UIRenderer::Current();
    r.DrawNow();
    for (auto _ : st) benchmark::DoNotOptimize(r.BuildRenderList().commands.size());
}
BENCHMARK(BM_ReferenceScene_EngineListOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same quads (and the engine's glyph images) composited with pixman directly, two bands on
// two threads.
void BM_ReferenceScene_DirectPixman(benchmark::State& st) {
    ReferenceScene scene;
    gfx::RenderList list = UIRenderer::Current().BuildRenderList();
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kW) * kH);
    std::vector<std::uint32_t> sprite(kTex * kTex);
    for (int i = 0; i < kTex * kTex; ++i)
        sprite[static_cast<std::size_t>(i)] = 0x80808080u | static_cast<std::uint32_t>(i);
    auto band = [&](int y0, int y1) {
        pixman_image_t* dst = pixman_image_create_bits(
            PIXMAN_a8r8g8b8, kW, y1 - y0, frame.data() + static_cast<std::size_t>(y0) * kW, kW * 4);
        pixman_color_t black = {0, 0, 0, 0xffff};
        pixman_box32_t all = {0, 0, kW, y1 - y0};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &black, 1, &all);
        pixman_image_t* src =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, kTex, kTex, sprite.data(), kTex * 4);
        pixman_transform_t t;
        pixman_transform_init_scale(&t, pixman_double_to_fixed(kTex / kSize),
                                    pixman_double_to_fixed(kTex / kSize));
        pixman_image_set_transform(src, &t);
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
        for (int i = 0; i < kSprites; ++i) {
            double x, y;
            SpritePos(i, x, y);
            int ix = static_cast<int>(std::ceil(x - 0.5)),
                iy = static_cast<int>(std::ceil(y - 0.5));
            int ey = static_cast<int>(std::ceil(y + kSize - 0.5));
            int a = std::max(iy, y0), b = std::min(ey, y1);
            if (b <= a) continue;
            int w = static_cast<int>(std::ceil(x + kSize - 0.5)) - ix;
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, ix - static_cast<int>(x),
                                     a - iy, 0, 0, ix, a - y0, w, b - a);
        }
        pixman_color_t white = {0xffff, 0xffff, 0xffff, 0xffff};
        pixman_image_t* solid = pixman_image_create_solid_fill(&white);
        for (const auto& c : list.commands) {
            if (!c.bitmap || c.bitmap->format() != gfx::PixelFormat::A8) continue;
            pixman_image_t* g = pixman_image_create_bits(
                PIXMAN_a8, c.src.w, c.src.h,
                reinterpret_cast<uint32_t*>(const_cast<std::uint8_t*>(
                    c.bitmap->data() + c.src.y * c.bitmap->stride() + c.src.x)),
                c.bitmap->stride());
            int gx = static_cast<int>(c.toScreen.tx), gy = static_cast<int>(c.toScreen.ty);
            int a = std::max(gy, y0), b = std::min(gy + c.src.h, y1);
            if (b > a)
                pixman_image_composite32(PIXMAN_OP_OVER, solid, g, dst, 0, 0, 0, a - gy, gx, a - y0,
                                         c.src.w, b - a);
            pixman_image_unref(g);
        }
        pixman_image_unref(solid);
        pixman_image_unref(src);
        pixman_image_unref(dst);
    };
    for (auto _ : st) {
        std::thread other([&] { band(kH / 2, kH); });
        band(0, kH / 2);
        other.join();
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_ReferenceScene_DirectPixman)->Unit(benchmark::kMillisecond)->UseRealTime();

// SDL2's software renderer drawing the same sprites and glyph boxes.
void BM_ReferenceScene_SDLSoftware(benchmark::State& st) {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(target);
    SDL_Surface* img = SDL_CreateRGBSurfaceWithFormat(0, kTex, kTex, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int i = 0; i < kTex * kTex; ++i)
        static_cast<std::uint32_t*>(img->pixels)[i] = 0x80808080u | static_cast<std::uint32_t>(i);
    SDL_Texture* tex = SDL_CreateTextureFromSurface(r, img);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Surface* gl = SDL_CreateRGBSurfaceWithFormat(0, 24, 30, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(gl, nullptr, 0x80ffffff);
    SDL_Texture* glyph = SDL_CreateTextureFromSurface(r, gl);
    SDL_SetTextureBlendMode(glyph, SDL_BLENDMODE_BLEND);
    for (auto _ : st) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (int i = 0; i < kSprites; ++i) {
            double x, y;
            SpritePos(i, x, y);
            SDL_Rect d{static_cast<int>(x), static_cast<int>(y), static_cast<int>(kSize),
                       static_cast<int>(kSize)};
            SDL_RenderCopy(r, tex, nullptr, &d);
        }
        for (int i = 0; i < kGlyphLabels * 10; ++i) {
            SDL_Rect d{40 + (i / 10 % 4) * 450 + (i % 10) * 26, 60 + (i / 40) * 200, 24, 30};
            SDL_RenderCopy(r, glyph, nullptr, &d);
        }
        SDL_RenderPresent(r);
        benchmark::DoNotOptimize(target->pixels);
    }
    SDL_DestroyTexture(glyph);
    SDL_DestroyTexture(tex);
    SDL_FreeSurface(gl);
    SDL_FreeSurface(img);
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(target);
}
BENCHMARK(BM_ReferenceScene_SDLSoftware)->Unit(benchmark::kMillisecond)->UseRealTime();

// The demo lobby's shape: background, panel, avatar, coin icon, two labels.
struct Lobby {
    Lobby() {
        Screen::ConfigureDisplay(kW, kH);
        player = std::make_unique<Player>();
        GameObject* canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<Canvas>();
        Sprite* s = Sprite::Create(MakeTexture());
        Add(canvas, 0, 0, kW, kH)->gameObject()->AddComponent<Image>()->color = {0.1f, 0.1f, 0.2f,
                                                                                 1};
        Add(canvas, 500, 300, 900, 480)->gameObject()->AddComponent<Image>()->color = {0.3f, 0.4f,
                                                                                       0.7f, 0.9f};
        Add(canvas, 560, 500, 192, 192)->gameObject()->AddComponent<Image>()->set_sprite(s);
        Add(canvas, 860, 560, 72, 72)->gameObject()->AddComponent<Image>()->set_sprite(s);
        auto* t = Add(canvas, 600, 340, 700, 80)->gameObject()->AddComponent<Text>();
        t->text = "Tessera lobby";
        t->fontSize = 60;
        coins = Add(canvas, 960, 560, 300, 80)->gameObject()->AddComponent<Text>();
        coins->text = "420";
        coins->fontSize = 60;
        UIRenderer::Current().SetDevice(gfx::MakePixmanDevice(2));
        UIRenderer::Current().DrawNow();
    }
    std::unique_ptr<Player> player;
    Text* coins = nullptr;
};

void BM_Lobby_Unchanged(benchmark::State& st) {
    Lobby lobby;
    auto& r = UIRenderer::Current();
    for (auto _ : st) benchmark::DoNotOptimize(r.DrawNow().data());
}
BENCHMARK(BM_Lobby_Unchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Lobby_FullRedraw(benchmark::State& st) {
    Lobby lobby;
    auto& r = UIRenderer::Current();
    for (auto _ : st) {
        r.Invalidate();
        benchmark::DoNotOptimize(r.DrawNow().data());
    }
}
BENCHMARK(BM_Lobby_FullRedraw)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Layout and render list of 500 elements (a tree: 50 panels of 9 children each).
void BM_Layout500(benchmark::State& st) {
    Screen::ConfigureDisplay(kW, kH);
    Player player;
    GameObject* canvas = GameObject::Create("Canvas", true);
    canvas->AddComponent<Canvas>();
    int n = 0;
    for (int p = 0; p < 50; ++p) {
        RectTransform* panel = Add(canvas, (p % 10) * 190, (p / 10) * 210, 180, 200);
        panel->gameObject()->AddComponent<Image>();
        ++n;
        for (int c = 0; c < 9; ++c, ++n) {
            RectTransform* child = Add(panel->gameObject(), (c % 3) * 60, (c / 3) * 66, 56, 60);
            child->anchorMin = {0, 0};
            child->anchorMax = {1, 1};
            child->gameObject()->AddComponent<Image>();
        }
    }
    auto& r = UIRenderer::Current();
    for (auto _ : st) benchmark::DoNotOptimize(r.BuildRenderList().commands.size());
    st.counters["elements"] = n;
}
BENCHMARK(BM_Layout500)->Unit(benchmark::kMicrosecond);

const gfx::Bitmap& LobbyFrame(Lobby& l) {
    (void)l;
    return UIRenderer::Current().frame();
}

void BM_Screenshot_Engine(benchmark::State& st) {
    Lobby lobby;
    const std::string path = std::string(TESSERA_BINARY_DIR) + "/bench_shot.png";
    for (auto _ : st) benchmark::DoNotOptimize(WriteFramePNG(LobbyFrame(lobby), path));
    std::remove(path.c_str());
}
BENCHMARK(BM_Screenshot_Engine)->Unit(benchmark::kMillisecond);

// libpng alone on the same pixels (straight RGBA rows, compression level 1).
void BM_Screenshot_LibPng(benchmark::State& st) {
    Lobby lobby;
    const gfx::Bitmap& f = LobbyFrame(lobby);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(f.width()) * f.height() * 4);
    for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x)
            gfx::Unpremultiply(f.row32(y)[x],
                               &rgba[(static_cast<std::size_t>(y) * f.width() + x) * 4]);
    const std::string path = std::string(TESSERA_BINARY_DIR) + "/bench_shot_png.png";
    for (auto _ : st) {
        FILE* fp = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, fp);
        png_set_compression_level(png, 1);
        png_set_IHDR(png, info, static_cast<png_uint_32>(f.width()),
                     static_cast<png_uint_32>(f.height()), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < f.height(); ++y)
            png_write_row(png, &rgba[static_cast<std::size_t>(y) * f.width() * 4]);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(fp);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_Screenshot_LibPng)->Unit(benchmark::kMillisecond);

}  // namespace

// Drawing benchmarks, each with its baseline in the same run (2 threads where drawing):
//  - the reference scene (2,000 scaled sprites + 200 glyphs at 1920x1080) through the engine
//    (layout, render list, draw) vs. the same quads composited directly with pixman in two
//    bands vs. SDL2's software renderer;
//  - a lobby frame where nothing changed vs. its full redraw;
//  - layout and render list of a 500-element tree;
//  - 1,000 labels shaped and laid out (warm atlas) vs. the same hb_shape calls;
//  - a 1920x1080 screenshot to PNG vs. libpng alone on the same pixels.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hb.h>
#include <pixman.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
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

// The texture goes to Object::Own, so callers get a bare pointer and free nothing. Colours ramp by
// 4 per pixel, reaching 63 * 4 = 252 and still fitting a byte. Alpha alternates in 8-pixel
// squares: pixel (0, 0) gets 160 and pixel (8, 0) gets 255, so the scene has translucent pixels to
// blend as well as opaque ones.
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
    // The modulus is the screen size less the sprite size, which keeps whole sprites on screen: x
    // stays below 1780 and y below 940. Sprite 19 wraps, as 19 * 97.3 = 1848.7 becomes 68.7. The
    // steps are fractional, so most sprites start between pixels.
    x = std::fmod(i * 97.3, kW - kSize);
    y = std::fmod(i * 53.7, kH - kSize);
}

// Takes x and y from the parent's top-left corner with y growing downwards. Anchors and pivot sit
// at the top left, where y grows upwards, hence the negated y: y = 60 is stored as -60. Both
// anchors are the same point, so the size delta is the size itself. The cast is unchecked and
// relies on Create's true argument giving the object a RectTransform.
RectTransform* Add(GameObject* parent, double x, double y, double w, double h) {
    GameObject* go = GameObject::Create("e", true);
    go->transform()->SetParent(parent->transform());
    auto* rt = static_cast<RectTransform*>(go->transform());
    rt->SetAnchorMin({0, 1});
    rt->SetAnchorMax({0, 1});
    rt->SetPivot({0, 1});
    rt->SetAnchoredPosition({static_cast<float>(x), static_cast<float>(-y)});
    rt->SetSizeDelta({static_cast<float>(w), static_cast<float>(h)});
    return rt;
}

// Builds the whole scene in its constructor and holds the Player for as long as the benchmark
// runs. The three reference benchmarks that compare renderers, and the list-only one, build this
// same scene, so a change here moves all their figures together.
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
        // Four columns and five rows: the last column starts at 40 + 3 * 450 = 1390 and ends at
        // 1830, the last row ends at 60 + 4 * 200 + 60 = 920, so no label box leaves the screen.
        for (int i = 0; i < kGlyphLabels; ++i) {
            auto* t = Add(canvas, 40 + (i % 4) * 450, 60 + (i / 4) * 200, 440, 60)
                          ->gameObject()
                          ->AddComponent<Text>();
            t->text = "Jackpot777";
            t->fontSize = 40;
        }
        // Two threads, to match the two bands of the direct pixman baseline; change both together
        // or the ratio stops being a like-for-like one.
        UIRenderer::Current().SetDevice(gfx::MakePixmanDevice(2));
    }
    std::unique_ptr<Player> player;
};

// Invalidate comes before each timed DrawNow because nothing in the scene changes between
// iterations; without it the loop would measure an unchanged frame, as BM_Lobby_Unchanged does.
void BM_ReferenceScene_Engine(benchmark::State& st) {
    ReferenceScene scene;
    auto& r = UIRenderer::Current();
    r.DrawNow();  // warm: texture conversion, glyph atlas
    for (auto _ : st) {
        r.Invalidate();
        benchmark::DoNotOptimize(r.DrawNow().data());
    }
}
// Real time is the measure because the library's default CPU time is that of the calling thread
// and would leave out what the second drawing thread does.
BENCHMARK(BM_ReferenceScene_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

// Of the above: layout and render list alone.
void BM_ReferenceScene_EngineListOnly(benchmark::State& st) {
    ReferenceScene scene;
    auto& r = UIRenderer::Current();
    r.DrawNow();
    for (auto _ : st) benchmark::DoNotOptimize(r.BuildRenderList().commands.size());
}
BENCHMARK(BM_ReferenceScene_EngineListOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same quads composited with pixman directly: the engine's render list (its pixels, its
// transforms, its bounds, the same filter) walked in two bands on two threads, one pixman image
// per bitmap per band, glyphs as a solid colour through their coverage. The strongest plain use
// of pixman on the same work; what the engine adds on top is its layout, list and device.
void BM_ReferenceScene_DirectPixman(benchmark::State& st) {
    ReferenceScene scene;
    // The quads and the bitmaps vector below keep raw pointers taken from this list's commands, so
    // the list must outlive the last draw.
    const gfx::RenderList list = UIRenderer::Current().BuildRenderList();
    struct Quad {
        const gfx::Bitmap* bitmap;
        gfx::IntRect bounds;
        pixman_transform_t inverse;  // screen -> bitmap pixels
        bool filter;
        pixman_color_t colour;  // glyphs: the tint
    };
    std::vector<Quad> quads;
    std::vector<const gfx::Bitmap*> bitmaps;
    for (const auto& c : list.commands) {
        // Commands without a bitmap are left out of the baseline. If one of them did paint
        // something, the frame comparison before the timed loop would show it.
        if (!c.bitmap) continue;
        gfx::Affine inv;
        // pixman samples backwards, from screen pixel to source pixel, so a transform without an
        // inverse, such as a zero scale, can't be drawn and covers no area anyway.
        if (!c.toScreen.Invert(inv)) continue;
        // The source offset is added after the inverse, which moves the sample point to the
        // command's own rectangle inside a larger bitmap. For a 64-pixel sprite drawn at 140 the x
        // scale is 64 / 140, about 0.457. The initialiser leaves the rest of the bottom row zero,
        // and the 1 in its corner keeps the matrix affine.
        pixman_f_transform_t f{};
        f.m[0][0] = inv.a, f.m[0][1] = inv.c, f.m[0][2] = inv.tx + c.src.x;
        f.m[1][0] = inv.b, f.m[1][1] = inv.d, f.m[1][2] = inv.ty + c.src.y;
        f.m[2][2] = 1;
        // Clamps to 0..255 and rounds to nearest: 0.5 gives 127.5 and so 128. A NaN fails the
        // first test and becomes 0.
        auto to8 = [](float v) {
            return v > 0 ? (v >= 1 ? 255u : static_cast<unsigned>(std::lround(v * 255.0f))) : 0u;
        };
        // Rounded x * y / 255 without a division. For 255 and 255: 65025 + 128 = 65153, adding its
        // high byte 254 gives 65407, and the shift gives 255, so full times full stays full.
        auto mul = [](unsigned x, unsigned y) {
            unsigned t = x * y + 128;
            return (t + (t >> 8)) >> 8;
        };
        const unsigned alpha = to8(c.tint.a);
        // pixman takes a solid colour premultiplied and with 16 bits a channel. The product is
        // made in 8 bits first, then widened by 257, which maps 255 to exactly 65535 and 128 to
        // 0x8080.
        auto pm = [&](float v) { return static_cast<uint16_t>(mul(to8(v), alpha) * 257); };
        // A shift by whole pixels lands on source pixel centres, where bilinear and nearest give
        // the same result, so the cheaper filter is chosen. The inverse starts empty and is filled
        // in just below, in pixman's 16.16 fixed point.
        Quad q{c.bitmap.get(),
               c.Bounds(),
               {},
               c.smooth && !c.toScreen.IsIntegerTranslation(),
               {pm(c.tint.r), pm(c.tint.g), pm(c.tint.b), static_cast<uint16_t>(alpha * 257)}};
        pixman_transform_from_pixman_f_transform(&q.inverse, &f);
        quads.push_back(q);
        // One entry per distinct bitmap; a bitmap's index here is also the index of its pixman
        // image inside a band.
        if (std::find(bitmaps.begin(), bitmaps.end(), q.bitmap) == bitmaps.end())
            bitmaps.push_back(q.bitmap);
    }
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kW) * kH);
    // Paints rows y0 up to but not including y1. The destination image starts at row y0 of the
    // shared frame, so its own row 0 is screen row y0. Bands cover separate rows and can be
    // painted at the same time without a lock.
    auto band = [&](int y0, int y1) {
        pixman_image_t* dst = pixman_image_create_bits(
            PIXMAN_a8r8g8b8, kW, y1 - y0, frame.data() + static_cast<std::size_t>(y0) * kW, kW * 4);
        pixman_color_t black = {0, 0, 0, 0xffff};
        pixman_box32_t all = {0, 0, kW, y1 - y0};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &black, 1, &all);
        // These wrappers belong to one call of band. Transform and filter are set on the image
        // itself, so two threads sharing one would overwrite each other's settings; the pixels
        // underneath are shared and just read.
        std::vector<pixman_image_t*> images;
        for (const gfx::Bitmap* b : bitmaps) {
            const bool a8 = b->format() == gfx::PixelFormat::A8;
            pixman_image_t* img = pixman_image_create_bits(
                a8 ? PIXMAN_a8 : PIXMAN_a8r8g8b8, b->width(), b->height(),
                reinterpret_cast<uint32_t*>(const_cast<std::uint8_t*>(b->data())), b->stride());
            // Bilinear sampling at a bitmap's border reaches past it. Padding repeats the edge
            // pixel there; with no repeat the border would blend with transparent black.
            pixman_image_set_repeat(img, PIXMAN_REPEAT_PAD);
            images.push_back(img);
        }
        for (const Quad& q : quads) {
            // Cuts the quad to the band. A quad at y = 500 of height 140 gives rows 500 to 540 to
            // the upper band and 540 to 640 to the lower one, which draws them from its own row 0.
            const int a = std::max(q.bounds.y, y0), b = std::min(q.bounds.y + q.bounds.h, y1);
            if (b <= a) continue;
            pixman_image_t* img = images[static_cast<std::size_t>(
                std::find(bitmaps.begin(), bitmaps.end(), q.bitmap) - bitmaps.begin())];
            // Quads that share a bitmap share its image, so the transform and filter of the
            // previous quad have to be replaced before each composite.
            pixman_image_set_transform(img, &q.inverse);
            pixman_image_set_filter(img, q.filter ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST,
                                    nullptr, 0);
            // Coverage bitmaps act as the mask over a solid colour, the others as the source.
            // Either way the bitmap gets screen coordinates (bounds.x, a), since its transform
            // maps those to bitmap pixels, while the destination row is relative to the band. The
            // tint reaches coverage bitmaps alone, so tinting the scene's sprites would make the
            // frame comparison fail.
            if (q.bitmap->format() == gfx::PixelFormat::A8) {
                pixman_image_t* solid = pixman_image_create_solid_fill(&q.colour);
                pixman_image_composite32(PIXMAN_OP_OVER, solid, img, dst, 0, 0, q.bounds.x, a,
                                         q.bounds.x, a - y0, q.bounds.w, b - a);
                pixman_image_unref(solid);
            } else
                pixman_image_composite32(PIXMAN_OP_OVER, img, nullptr, dst, q.bounds.x, a, 0, 0,
                                         q.bounds.x, a - y0, q.bounds.w, b - a);
        }
        for (pixman_image_t* img : images) pixman_image_unref(img);
        pixman_image_unref(dst);
    };
    // One worker kept for the run, as the engine's device keeps its pool.
    std::mutex m;
    std::condition_variable cv;
    // Frames handed to the worker and frames it has completed, both guarded by m. They are equal
    // between draws.
    int started = 0, finished = 0;
    bool stop = false;
    std::thread other([&] {
        for (int seen = 0;;) {
            {
                std::unique_lock lock(m);
                // Comparing the counter with the last frame seen means a notification sent before
                // the worker began to wait isn't lost, and a spurious wake-up does nothing. On the
                // first draw started is 1 and seen is 0.
                cv.wait(lock, [&] { return stop || started != seen; });
                if (stop) return;
                seen = started;
            }
            band(kH / 2, kH);
            {
                std::lock_guard lock(m);
                ++finished;
            }
            cv.notify_all();
        }
    });
    // Hands the lower half to the worker, paints the upper half here, then waits for the counts to
    // meet. The lock isn't held while painting, or the halves would run one after the other;
    // taking it again at the end makes the worker's pixels visible to this thread.
    auto draw = [&] {
        {
            std::lock_guard lock(m);
            ++started;
        }
        cv.notify_all();
        band(0, kH / 2);
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return finished == started; });
    };
    // The same work only if it gives the same frame.
    draw();
    const gfx::Bitmap& engineFrame = UIRenderer::Current().DrawNow();
    for (int y = 0; y < kH; ++y)
        if (std::memcmp(engineFrame.row32(y), frame.data() + static_cast<std::size_t>(y) * kW,
                        kW * 4) != 0) {
            // After this call the timed loop runs no iterations, and control still reaches the
            // stop and join below. Returning from here instead would destroy a joinable
            // std::thread, which ends the program.
            st.SkipWithError("the direct composite differs from the engine's frame");
            break;
        }
    for (auto _ : st) {
        draw();
        benchmark::DoNotOptimize(frame.data());
    }
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    // The worker uses the mutex, the counters, the quads and the frame by reference, so it must
    // have finished before these locals go out of scope.
    other.join();
}
BENCHMARK(BM_ReferenceScene_DirectPixman)->Unit(benchmark::kMillisecond)->UseRealTime();

// SDL2's software renderer drawing the same quads: the sprite's texture (straight alpha, as SDL
// blends) and each glyph's coverage as a white texture, at the render list's bounds, linear
// scaling, alpha blending.
void BM_ReferenceScene_SDLSoftware(benchmark::State& st) {
    ReferenceScene scene;
    const gfx::RenderList list = UIRenderer::Current().BuildRenderList();
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(target);
    // SDL reads this hint when a texture is created, so it has to be set before the loop that
    // makes them.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    std::vector<std::pair<const gfx::Bitmap*, SDL_Texture*>> textures;
    struct Quad {
        SDL_Texture* texture;
        SDL_Rect src, dst;
    };
    std::vector<Quad> quads;
    for (const auto& c : list.commands) {
        if (!c.bitmap) continue;
        const gfx::Bitmap* b = c.bitmap.get();
        auto found = std::find_if(textures.begin(), textures.end(),
                                  [&](const auto& t) { return t.first == b; });
        SDL_Texture* tex = found != textures.end() ? found->second : nullptr;
        // The first command that uses a bitmap converts all of it; later commands find the texture
        // in the list. The conversion is outside the timed loop.
        if (!tex) {
            SDL_Surface* img = SDL_CreateRGBSurfaceWithFormat(0, b->width(), b->height(), 32,
                                                              SDL_PIXELFORMAT_ARGB8888);
            for (int y = 0; y < b->height(); ++y)
                for (int x = 0; x < b->width(); ++x) {
                    std::uint32_t px = 0;
                    if (b->format() == gfx::PixelFormat::A8) {
                        // White with the coverage as its alpha: coverage 0x80 becomes 0x80ffffff.
                        // The command's tint isn't applied.
                        px = (std::uint32_t{b->row8(y)[x]} << 24) | 0xffffffu;
                    } else {
                        std::uint8_t rgba[4];
                        gfx::Unpremultiply(b->row32(y)[x], rgba);
                        // The bytes arrive in the order red, green, blue, alpha and are packed as
                        // ARGB: 16, 32, 128, 160 becomes 0xA0102080.
                        px = (std::uint32_t{rgba[3]} << 24) | (std::uint32_t{rgba[0]} << 16) |
                             (std::uint32_t{rgba[1]} << 8) | rgba[2];
                    }
                    // The pitch counts bytes and may exceed the width times 4, so the row is found
                    // on a byte pointer before the cast.
                    reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(img->pixels) +
                                                     y * img->pitch)[x] = px;
                }
            tex = SDL_CreateTextureFromSurface(r, img);
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
            // The texture has its own copy of the pixels, so the surface can go at once.
            SDL_FreeSurface(img);
            textures.emplace_back(b, tex);
        }
        const gfx::IntRect d = c.Bounds();
        // The bounds are whole pixels, so fractional sprite positions are rounded out here. This
        // frame resembles the engine's but isn't compared with it.
        quads.push_back({tex, {c.src.x, c.src.y, c.src.w, c.src.h}, {d.x, d.y, d.w, d.h}});
    }
    for (auto _ : st) {
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        for (const Quad& q : quads) SDL_RenderCopy(r, q.texture, &q.src, &q.dst);
        // SDL may queue the draw calls; presenting carries them out, which keeps the actual
        // drawing inside the measured time.
        SDL_RenderPresent(r);
        benchmark::DoNotOptimize(target->pixels);
    }
    // Textures belong to the renderer and the renderer draws into the surface, so they are
    // released in that order.
    for (auto& t : textures) SDL_DestroyTexture(t.second);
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
        // The first draw happens here, outside any timing. BM_Lobby_Unchanged depends on it to
        // start from a frame already drawn, and the screenshot benchmarks read the frame it
        // leaves.
        UIRenderer::Current().DrawNow();
    }
    std::unique_ptr<Player> player;
    Text* coins = nullptr;
};

// There is no Invalidate here, so what is timed is how quickly DrawNow finds that the last frame
// still stands.
void BM_Lobby_Unchanged(benchmark::State& st) {
    Lobby lobby;
    auto& r = UIRenderer::Current();
    for (auto _ : st) benchmark::DoNotOptimize(r.DrawNow().data());
}
BENCHMARK(BM_Lobby_Unchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The counterpart of the unchanged lobby: the same scene with the frame invalidated before each
// draw.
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
            // Replaces the point anchors set by Add with ones stretched over the panel, so a
            // child's rectangle depends on its parent's size and not just its position.
            child->SetAnchorMin({0, 0});
            child->SetAnchorMax({1, 1});
            child->gameObject()->AddComponent<Image>();
        }
    }
    auto& r = UIRenderer::Current();
    for (auto _ : st) benchmark::DoNotOptimize(r.BuildRenderList().commands.size());
    // Counts panels and children, 50 * (1 + 9) = 500; the canvas isn't included.
    st.counters["elements"] = n;
}
BENCHMARK(BM_Layout500)->Unit(benchmark::kMicrosecond);

// A thousand different strings, from "Win 0 coins!" to "Win 36963 coins!", built from a small set
// of characters, so one pass over them meets all the glyphs the timed loops use.
std::vector<std::string> Labels() {
    std::vector<std::string> v;
    for (int i = 0; i < 1000; ++i) v.push_back("Win " + std::to_string(i * 37) + " coins!");
    return v;
}

void BM_Labels_Engine(benchmark::State& st) {
    text::TextEngine te;
    text::TextSettings s;
    s.fontSize = 24;
    s.width = 400;
    s.height = 100;
    auto labels = Labels();
    for (auto& l : labels) te.Layout(s, l);  // warm atlas
    for (auto _ : st)
        for (auto& l : labels) benchmark::DoNotOptimize(te.Layout(s, l).glyphs.size());
}
BENCHMARK(BM_Labels_Engine)->Unit(benchmark::kMicrosecond);

void BM_Labels_DirectHarfBuzz(benchmark::State& st) {
    text::TextEngine te;
    hb_blob_t* blob = hb_blob_create_from_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    // HarfBuzz gives positions in the units of this scale. 24 * 64 = 1536 means 24 pixels in
    // 64ths, the same size as the fontSize of the engine's run.
    hb_font_set_scale(font, 24 * 64, 24 * 64);
    hb_buffer_t* buf = hb_buffer_create();
    auto labels = Labels();
    for (auto _ : st)
        for (auto& l : labels) {
            hb_buffer_clear_contents(buf);
            hb_buffer_add_utf8(buf, l.data(), static_cast<int>(l.size()), 0,
                               static_cast<int>(l.size()));
            // Clearing the buffer also drops its script, direction and language, which hb_shape
            // needs, so they are worked out again for each label.
            hb_buffer_guess_segment_properties(buf);
            hb_shape(font, buf, nullptr, 0);
            benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buf, nullptr));
        }
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}
BENCHMARK(BM_Labels_DirectHarfBuzz)->Unit(benchmark::kMicrosecond);

// The frame comes from the current renderer, not from l. The parameter makes the caller hold a
// Lobby, whose constructor drew that frame. The result is a reference to the renderer's own
// bitmap, not a copy, so it must not be used after the renderer's frame changes or goes away.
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

// libpng alone on the same pixels (straight RGBA rows made once, outside the timing; the same
// level 1 and libpng's default filters and zlib strategy, as the engine), written as durably as
// the engine writes a screenshot: a temporary file in the same folder, fsync, rename, fsync of
// the folder. What the engine adds is the un-premultiply of every row.
void BM_Screenshot_LibPng(benchmark::State& st) {
    Lobby lobby;
    const gfx::Bitmap& f = LobbyFrame(lobby);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(f.width()) * f.height() * 4);
    for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x)
            gfx::Unpremultiply(f.row32(y)[x],
                               &rgba[(static_cast<std::size_t>(y) * f.width() + x) * 4]);
    const std::string folder = TESSERA_BINARY_DIR;
    const std::string path = folder + "/bench_shot_png.png";
    for (auto _ : st) {
        // mkstemp writes the chosen name over the X's in place, so it needs a writable string with
        // a fresh pattern in each iteration. The file shares the folder of the final path because
        // rename can't cross file systems.
        std::string temp = path + ".tmp.XXXXXX";
        const int fd = ::mkstemp(temp.data());
        // The stream takes over the descriptor, and fclose below closes both, so fd has no close
        // of its own.
        FILE* fp = ::fdopen(fd, "wb");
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
        // The order matters: fflush moves the stream's buffered bytes to the kernel, fsync then
        // puts them on disk, and this has to come before fclose, after which fd is no longer
        // valid.
        std::fflush(fp);
        ::fsync(fd);
        std::fclose(fp);
        // The rename swaps the complete file in as one step, so a reader of the path finds the old
        // picture or the new one. The fsync of the folder then makes the new name itself durable.
        std::rename(temp.c_str(), path.c_str());
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ::fsync(dir);
        ::close(dir);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_Screenshot_LibPng)->Unit(benchmark::kMillisecond);

}  // namespace

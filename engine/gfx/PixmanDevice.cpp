// The CPU device: pixman composites each command, the frame split into horizontal bands that
// worker threads draw side by side. Every pixel is computed from absolute screen coordinates
// (the same transform, the same masks), so the output does not depend on the band split.
#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/gfx/Device.h"
#include "engine/gfx/ScaledOver.h"

namespace engine::gfx {
namespace {

std::uint32_t To8(float v) {
    // Written as a negated comparison so that NaN gives 0 too. In between, values round to the
    // nearest step: 0.5 becomes 127.5 and then 128.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint32_t>(std::lround(v * 255.0f));
}

// Rounded a * b / 255 without a division, for inputs from 0 to 255. For 255 and 128: t = 32640 +
// 128 = 32768, then (32768 + 128) >> 8 = 128, so 255 acts as exactly one.
std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) {
    std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// Affine maps x' = a*x + c*y + tx and y' = b*x + d*y + ty, hence c in the first row and b in the
// second. The result is in pixman's 16.16 fixed point.
pixman_transform_t ToPixman(const Affine& m) {
    pixman_f_transform_t f;
    f.m[0][0] = m.a;
    f.m[0][1] = m.c;
    f.m[0][2] = m.tx;
    f.m[1][0] = m.b;
    f.m[1][1] = m.d;
    f.m[1][2] = m.ty;
    f.m[2][0] = 0;
    f.m[2][1] = 0;
    f.m[2][2] = 1;
    pixman_transform_t t;
    pixman_transform_from_pixman_f_transform(&t, &f);
    return t;
}

// Widens each 8-bit channel to 16 bits: times 257 turns 0xff into 0xffff and 0x80 into 0x8080. The
// colour must already be premultiplied, and the caller owns the returned image.
pixman_image_t* SolidImage(std::uint32_t argb) {
    pixman_color_t c = {static_cast<uint16_t>(((argb >> 16) & 0xff) * 257),
                        static_cast<uint16_t>(((argb >> 8) & 0xff) * 257),
                        static_cast<uint16_t>((argb & 0xff) * 257),
                        static_cast<uint16_t>((argb >> 24) * 257)};
    return pixman_image_create_solid_fill(&c);
}

// The source pixels a command samples, after its tint (colour part) and effect: the bitmap's
// own rectangle when neither applies, else a derived copy made once and kept while used.
struct Derived {
    BitmapPtr source;  // keeps the address in the key from being reused while the copy lives
    std::shared_ptr<Bitmap> bitmap;
    // The m_frame value of the last Draw that used this copy; Draw erases entries with an older
    // one.
    int lastUse = 0;
};
using DerivedKey = std::tuple<const Bitmap*, int, int, int, int, std::uint32_t, int>;

// One command made ready for the bands (read-only while they run).
struct Prepared {
    // Points into the render list, so a Prepared must not outlive the Draw call that made it.
    const DrawCommand* cmd = nullptr;
    // The command's bounds clipped to the redrawn region; also the area that `mask` covers.
    IntRect bounds;
    pixman_transform_t transform{};  // screen -> source pixels
    bool identity = false;           // integer translation: sample without filtering
    // Source: pixels (ARGB32 or A8) or a solid colour.
    const std::uint8_t* srcBits = nullptr;
    int srcW = 0, srcH = 0, srcStride = 0;
    bool srcIsA8 = false;
    std::uint32_t solid = 0;  // premultiplied colour for fills and coverage bitmaps
    // Uniform alpha still to be applied. It goes back to 255 once it has been folded into the
    // solid colour or the mask, so that it is not applied twice.
    std::uint32_t alpha = 255;
    // Coverage over `bounds` (polygon x stencil x alpha), when the command needs one.
    std::shared_ptr<Bitmap> mask;
    // Vertex colours: 2 x 2 premultiplied corners, screen -> their pixels (bilinear, padded).
    std::shared_ptr<Bitmap> colorMap;
    pixman_transform_t colorTransform{};
};

// Spreads numbered jobs over threads that live as long as the pool. Run publishes the job under
// the mutex and raises the generation to wake the threads; they and the caller then draw indices
// from the atomic counter until it passes the count. m_pending tells the caller when the work
// itself is finished.
class WorkerPool {
public:
    explicit WorkerPool(int threads) {
        // Counts from 1 because the calling thread works as well: four threads start three here,
        // and one starts none, which sends Run down its inline path.
        for (int i = 1; i < threads; ++i) m_threads.emplace_back([this] { Loop(); });
    }
    ~WorkerPool() {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex so that a worker between testing its condition and falling
            // asleep cannot miss the wake-up.
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads) t.join();
    }
    // Runs job(0..count-1) on the workers and the calling thread; returns when all are done.
    void Run(int count, const std::function<void(int)>& job) {
        if (m_threads.empty() || count <= 1) {
            for (int i = 0; i < count; ++i) job(i);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_job = &job;
            m_count = count;
            m_next.store(0);
            m_pending = count;
            // Workers compare this with the last value they saw, which tells a new job from a
            // spurious wake-up.
            ++m_generation;
        }
        m_wake.notify_all();
        Work();
        std::unique_lock lock(m_mutex);
        // Waits for finished jobs rather than handed-out ones: m_next may already be past the
        // count while another thread is still inside its last job.
        m_done.wait(lock, [&] { return m_pending == 0; });
        m_job = nullptr;
    }

private:
    void Work() {
        for (;;) {
            // Indices are taken one at a time as threads become free, so one expensive band does
            // not hold up the rest.
            int i = m_next.fetch_add(1);
            if (i >= m_count) return;
            (*m_job)(i);
            std::lock_guard lock(m_mutex);
            if (--m_pending == 0) m_done.notify_all();
        }
    }
    void Loop() {
        int seen = 0;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
                if (m_stop) return;
                seen = m_generation;
            }
            Work();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    const std::function<void(int)>* m_job = nullptr;
    int m_count = 0;
    std::atomic<int> m_next{0};
    int m_pending = 0;
    int m_generation = 0;
    bool m_stop = false;
};

// Draws in two stages. The calling thread first turns the commands into Prepared entries, building
// derived copies and masks on the way; then the bands run in parallel and only read those entries.
// Anything that changes m_derived therefore belongs in the first stage.
class PixmanDevice final : public Device {
public:
    PixmanDevice(int threads, int bands, bool ownScaling)
        : m_pool(std::max(1, threads)),
          m_ownScaling(ownScaling && ScaledOver::Available()),
          m_bands(bands > 0 ? bands : std::max(1, threads)) {}
    const char* name() const override { return "pixman"; }

    void Draw(const RenderList& list, Bitmap& target, IntRect region) override {
        // A target of another size or format is replaced and has no earlier pixels worth keeping,
        // so the partial region is dropped and the whole frame is drawn.
        if (target.width() != list.width || target.height() != list.height ||
            target.format() != PixelFormat::ARGB32) {
            target = Bitmap(list.width, list.height);
            region = {};
        }
        const IntRect screen{0, 0, list.width, list.height};
        // An empty region asks for the full screen, whereas one that lies wholly off screen
        // becomes empty here and leaves the target untouched.
        region = region.empty() ? screen : region.Intersect(screen);
        if (region.empty()) return;
        ++m_frame;
        std::vector<Prepared> prepared;
        prepared.reserve(list.commands.size());
        for (const DrawCommand& c : list.commands) {
            Prepared p;
            if (Prepare(c, region, p)) prepared.push_back(std::move(p));
        }
        // Has to follow the Prepare loop, which stamps the copies in use: the prepared entries
        // hold bare pointers into them. Commands outside a partial region are rejected before they
        // stamp, so their copies are dropped and built again when next needed.
        for (auto it = m_derived.begin(); it != m_derived.end();)
            it = it->second.lastUse == m_frame ? std::next(it) : m_derived.erase(it);

        // At most one band per row, so a region 3 rows high uses 3 bands even when 8 are
        // configured.
        const int bands = std::clamp(m_bands, 1, std::max(1, region.h));
        std::function<void(int)> job = [&](int band) {
            // Multiplying before dividing makes each band end where the next begins. Ten rows in
            // three bands split into 0-3, 3-6 and 6-10, with no gap and no overlap.
            int y0 = region.y + region.h * band / bands;
            int y1 = region.y + region.h * (band + 1) / bands;
            DrawBand(list, prepared, target, {region.x, y0, region.w, y1 - y0}, m_ownScaling);
        };
        m_pool.Run(bands, job);
    }

private:
    // Returns false when the command draws nothing. The cheap tests come first, so rejected
    // commands cost no derived copy or mask.
    bool Prepare(const DrawCommand& c, const IntRect& region, Prepared& p) {
        p.cmd = &c;
        p.bounds = c.Bounds().Intersect(region);
        if (p.bounds.empty()) return false;
        p.alpha = To8(c.tint.a);
        if (p.alpha == 0) return false;
        const Bitmap* bm = c.bitmap.get();
        if (bm && (bm->empty() || c.src.empty())) return false;
        if (bm) {
            IntRect inside = c.src.Intersect({0, 0, bm->width(), bm->height()});
            // The source rectangle must lie fully inside the bitmap, because the pixel pointers
            // below are formed from it without further checks.
            if (!(inside == c.src)) return false;
            Affine inv;
            // pixman asks for the source position of each screen pixel, so the inverse is needed.
            // A transform without one, such as a zero scale, flattens the bitmap and is skipped.
            if (!c.toScreen.Invert(inv)) return false;
            p.transform = ToPixman(inv);
            p.identity = c.toScreen.IsIntegerTranslation();
            p.srcIsA8 = bm->format() == PixelFormat::A8;
            const Bitmap* from = bm;
            IntRect rect = c.src;
            // A8 bitmaps take no copy: their tint goes into the solid colour below, and the effect
            // is not applied to them.
            if (!p.srcIsA8 && (!c.tint.IsWhite() || c.effect != Effect::None)) {
                from = DerivedFor(c.bitmap, c.src, c.tint, c.effect);
                rect = {0, 0, c.src.w, c.src.h};
            }
            int bpp = p.srcIsA8 ? 1 : 4;
            // Points at the rectangle's first pixel but keeps the whole bitmap's stride. pixman
            // then sees the rectangle as an image of its own, so padding repeats the rectangle's
            // edge and neighbouring pixels of a shared texture do not bleed in.
            p.srcBits = from->data() + rect.y * from->stride() + rect.x * bpp;
            p.srcW = rect.w;
            p.srcH = rect.h;
            p.srcStride = from->stride();
        }
        if (!bm || p.srcIsA8) {
            // Premultiplies the tint: pure red at alpha 0.5 has a = 128 and red Mul255(255, 128) =
            // 128, giving 0x80800000.
            std::uint32_t a = p.alpha;
            p.solid = (a << 24) | (Mul255(To8(c.tint.r), a) << 16) |
                      (Mul255(To8(c.tint.g), a) << 8) | Mul255(To8(c.tint.b), a);
            p.alpha = 255;  // carried by the colour
        }
        if (c.colors && !PrepareColors(*c.colors, p)) return false;
        // An upright quad is cut out by its bounds alone; a polygon, a rotation or skew, or a
        // stencil needs coverage per pixel.
        const bool rotated = c.toScreen.b != 0 || c.toScreen.c != 0;
        if (!c.polygon.empty() || rotated || c.stencil) BuildMask(c, p, rotated);
        return true;
    }

    // False when the corners' map is degenerate (the command draws nothing then).
    static bool PrepareColors(const ColorField& f, Prepared& p) {
        Affine inv;
        if (!f.unitToScreen.Invert(inv)) return false;
        // Pixel centres at unit 0 and 1: the map's pixels are the unit square shifted by half.
        p.colorTransform = ToPixman(Affine::Translate(0.5, 0.5) * inv);
        auto map = std::make_shared<Bitmap>(2, 2);
        auto px = [](const Tint& t) {
            const std::uint32_t a = To8(t.a);
            return (a << 24) | (Mul255(To8(t.r), a) << 16) | (Mul255(To8(t.g), a) << 8) |
                   Mul255(To8(t.b), a);
        };
        // The corners run (0,0), (0,1), (1,1), (1,0) in unit coordinates, with x as the column and
        // y as the row. After the half-pixel shift, unit 0 samples at 0.5, the centre of the first
        // pixel, and unit 0.5 at 1.0, an even mix of both.
        map->row32(0)[0] = px(f.corners[0]);
        map->row32(1)[0] = px(f.corners[1]);
        map->row32(1)[1] = px(f.corners[2]);
        map->row32(0)[1] = px(f.corners[3]);
        p.colorMap = std::move(map);
        return true;
    }

    // Returns a tinted copy of the rectangle from the cache or builds it. The map keeps ownership,
    // and stamping the current frame keeps the pointer valid for the rest of this Draw.
    const Bitmap* DerivedFor(const BitmapPtr& source, const IntRect& r, const Tint& t, Effect e) {
        const Bitmap& bm = *source;
        std::uint32_t tr = To8(t.r), tg = To8(t.g), tb = To8(t.b);
        // Tint alpha is left out of the key because it is applied later through p.alpha; a sprite
        // that fades keeps using one copy.
        DerivedKey key{&bm, r.x, r.y, r.w, r.h, (tr << 16) | (tg << 8) | tb, static_cast<int>(e)};
        auto it = m_derived.find(key);
        if (it != m_derived.end() && it->second.bitmap) {
            it->second.lastUse = m_frame;
            return it->second.bitmap.get();
        }
        auto out = std::make_shared<Bitmap>(r.w, r.h);
        for (int y = 0; y < r.h; ++y) {
            const std::uint32_t* s = bm.row32(r.y + y) + r.x;
            std::uint32_t* d = out->row32(y);
            for (int x = 0; x < r.w; ++x) {
                std::uint32_t px = s[x];
                std::uint32_t a = px >> 24, cr = (px >> 16) & 0xff, cg = (px >> 8) & 0xff,
                              cb = px & 0xff;
                if (e == Effect::Gray) {
                    // The weights add up to 256, so the shift restores the 0-255 range and 128
                    // rounds. Pure red gives (255 * 77 + 128) >> 8 = 77.
                    std::uint32_t l = (cr * 77 + cg * 150 + cb * 29 + 128) >> 8;
                    // Pixels are premultiplied, so no channel may exceed alpha.
                    cr = cg = cb = std::min(l, a);
                }
                d[x] = (a << 24) | (Mul255(cr, tr) << 16) | (Mul255(cg, tg) << 8) | Mul255(cb, tb);
            }
        }
        auto& slot = m_derived[key];
        slot.bitmap = std::move(out);
        slot.source = source;
        slot.lastUse = m_frame;
        return slot.bitmap.get();
    }

    // Coverage of the command over its bounds: the polygon (or the rotated quad), times the
    // stencil, times the uniform alpha.
    void BuildMask(const DrawCommand& c, Prepared& p, bool rotated) {
        const IntRect& b = p.bounds;
        auto mask = std::make_shared<Bitmap>(b.w, b.h, PixelFormat::A8);
        std::vector<Vertex> poly = c.polygon;
        if (poly.empty() && rotated) {
            // The extent's corners in order around the quad, as the triangle fan below requires.
            const double px[4] = {c.extentX, c.extentX + c.extentW, c.extentX + c.extentW,
                                  c.extentX},
                         py[4] = {c.extentY, c.extentY, c.extentY + c.extentH,
                                  c.extentY + c.extentH};
            for (int i = 0; i < 4; ++i)
                poly.push_back({c.toScreen.a * px[i] + c.toScreen.c * py[i] + c.toScreen.tx,
                                c.toScreen.b * px[i] + c.toScreen.d * py[i] + c.toScreen.ty});
        }
        if (!poly.empty()) {
            // Wraps the mask's own memory, so the triangles are written straight into it and the
            // unref frees just the wrapper.
            pixman_image_t* img = pixman_image_create_bits(
                PIXMAN_a8, b.w, b.h, reinterpret_cast<uint32_t*>(mask->data()), mask->stride());
            std::vector<pixman_triangle_t> tris;
            auto fx = [&](double v, int o) {
                // Moves a vertex from screen to mask coordinates. 16.16 fixed point ends near
                // 32768, so distant vertices are clamped to 30000 before they could wrap round.
                return pixman_double_to_fixed(std::clamp(v - o, -30000.0, 30000.0));
            };
            // A fan around vertex 0: four points give triangles 0-1-2 and 0-2-3, and fewer than
            // three give none. It fits convex outlines.
            for (std::size_t i = 1; i + 1 < poly.size(); ++i) {
                pixman_triangle_t t;
                t.p1 = {fx(poly[0].x, b.x), fx(poly[0].y, b.y)};
                t.p2 = {fx(poly[i].x, b.x), fx(poly[i].y, b.y)};
                t.p3 = {fx(poly[i + 1].x, b.x), fx(poly[i + 1].y, b.y)};
                tris.push_back(t);
            }
            if (!tris.empty())
                pixman_add_triangles(img, 0, 0, static_cast<int>(tris.size()), tris.data());
            pixman_image_unref(img);
        } else {
            // Reached for an upright quad without a polygon, where the stencil alone shapes the
            // mask.
            mask->Clear(0xff000000);
        }
        if (c.stencil) {
            const Bitmap& s = *c.stencil;
            for (int y = 0; y < b.h; ++y) {
                std::uint8_t* m = mask->row8(y);
                int sy = b.y + y;
                for (int x = 0; x < b.w; ++x) {
                    int sx = b.x + x;
                    // The stencil is addressed in screen pixels, and whatever lies beyond its
                    // edges counts as 0 and hides the command there.
                    std::uint32_t v = (sx >= 0 && sy >= 0 && sx < s.width() && sy < s.height())
                                          ? s.row8(sy)[sx]
                                          : 0;
                    m[x] = static_cast<std::uint8_t>(Mul255(m[x], v));
                }
            }
        }
        // DrawOne ignores p.alpha when there is a mask, so the alpha has to be multiplied in here.
        if (p.alpha != 255) {
            for (int y = 0; y < b.h; ++y) {
                std::uint8_t* m = mask->row8(y);
                for (int x = 0; x < b.w; ++x)
                    m[x] = static_cast<std::uint8_t>(Mul255(m[x], p.alpha));
            }
            p.alpha = 255;
        }
        p.mask = std::move(mask);
    }

    // Pixman images of one band, kept from one command to the next while the source stays the
    // same (sprites of one texture, runs of glyphs of one colour): a command then only sets its
    // transform and filter instead of creating and freeing an image.
    class BandImages {
    public:
        ~BandImages() {
            if (m_bits) pixman_image_unref(m_bits);
            if (m_solid) pixman_image_unref(m_solid);
        }
        pixman_image_t* Bits(const Prepared& p) {
            // The key holds everything the image is created from. Transform, repeat and filter are
            // not part of it: a reused image still carries the previous command's, so DrawOne sets
            // all three each time.
            const auto key = std::make_tuple(p.srcBits, p.srcW, p.srcH, p.srcStride, p.srcIsA8);
            if (!m_bits || key != m_bitsKey) {
                if (m_bits) pixman_image_unref(m_bits);
                m_bits = pixman_image_create_bits(
                    p.srcIsA8 ? PIXMAN_a8 : PIXMAN_a8r8g8b8, p.srcW, p.srcH,
                    reinterpret_cast<uint32_t*>(const_cast<std::uint8_t*>(p.srcBits)), p.srcStride);
                m_bitsKey = key;
            }
            return m_bits;
        }
        pixman_image_t* Solid(std::uint32_t argb) {
            // The null test is needed besides the colour test, since m_solidColor starts at 0 and
            // a first request for colour 0 would otherwise return no image.
            if (!m_solid || argb != m_solidColor) {
                if (m_solid) pixman_image_unref(m_solid);
                m_solid = SolidImage(argb);
                m_solidColor = argb;
            }
            return m_solid;
        }

        ScaledOver scaled;  // its buffers reused by the band's scaled sprites

    private:
        pixman_image_t* m_bits = nullptr;
        std::tuple<const std::uint8_t*, int, int, int, bool> m_bitsKey;
        pixman_image_t* m_solid = nullptr;
        std::uint32_t m_solidColor = 0;
    };

    static void DrawBand(const RenderList& list, const std::vector<Prepared>& prepared,
                         Bitmap& target, const IntRect& band, bool ownScaling) {
        if (band.empty()) return;
        // Each band gets its own image over its own rows of the target, so workers never write the
        // same pixels. Position 0, 0 in it is the band's corner, not the screen's.
        pixman_image_t* dst = pixman_image_create_bits(
            PIXMAN_a8r8g8b8, band.w, band.h,
            reinterpret_cast<uint32_t*>(target.data() + band.y * target.stride() + band.x * 4),
            target.stride());
        pixman_color_t clear = {static_cast<uint16_t>(((list.clearColor >> 16) & 0xff) * 257),
                                static_cast<uint16_t>(((list.clearColor >> 8) & 0xff) * 257),
                                static_cast<uint16_t>((list.clearColor & 0xff) * 257),
                                static_cast<uint16_t>((list.clearColor >> 24) * 257)};
        pixman_box32_t all = {0, 0, band.w, band.h};
        // The SRC operator overwrites colour and alpha alike, so nothing of the previous frame
        // shows through.
        pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &clear, 1, &all);
        {
            BandImages images;
            // Commands are drawn in list order within each band, so later ones blend over earlier
            // ones.
            for (const Prepared& p : prepared) {
                IntRect r = p.bounds.Intersect(band);
                if (r.empty()) continue;
                if (!(ownScaling && DrawScaled(p, target, r, images.scaled)))
                    DrawOne(p, dst, r, band, images);
            }
        }
        pixman_image_unref(dst);
    }

    // Axis-aligned bilinear sprites without masks or vertex colours, through our own kernel
    // (the same bytes as pixman's); false when the command is of another kind.
    static bool DrawScaled(const Prepared& p, Bitmap& target, const IntRect& r,
                           ScaledOver& kernel) {
        const DrawCommand& c = *p.cmd;
        // Each of these cases needs something the call below does not pass on: a mask, vertex
        // colours, a uniform alpha, tiling or unfiltered sampling.
        if (!c.bitmap || p.srcIsA8 || p.mask || p.colorMap || p.alpha != 255 || c.repeat ||
            !c.smooth || p.identity)
            return false;
        const pixman_transform_t& t = p.transform;
        // Accepts pure positive scaling plus translation; rotated, skewed and mirrored sprites go
        // through pixman.
        if (t.matrix[0][1] != 0 || t.matrix[1][0] != 0 || t.matrix[2][0] != 0 ||
            t.matrix[2][1] != 0 || t.matrix[2][2] != pixman_fixed_1 || t.matrix[0][0] <= 0 ||
            t.matrix[1][1] <= 0)
            return false;
        // The position pixman samples for the rectangle's first pixel.
        pixman_vector_t v = {{pixman_int_to_fixed(r.x) + pixman_fixed_1 / 2,
                              pixman_int_to_fixed(r.y) + pixman_fixed_1 / 2, pixman_fixed_1}};
        if (!pixman_transform_point_3d(&t, &v)) return true;  // pixman draws nothing either
        // Bilinear sampling blends the two pixels around a point, so half a pixel is taken off to
        // make the integer part name the first of them. At double size without offset, the first
        // screen centre 0.5 maps to 0.25 and becomes -0.25, or -16384 in fixed point.
        const std::int64_t vx = std::int64_t{v.vector[0]} - pixman_fixed_1 / 2,
                           vy = std::int64_t{v.vector[1]} - pixman_fixed_1 / 2;
        // Equals 16384 pixels in 16.16. Start and end positions are computed in 64 bits and must
        // stay below it, so the narrowing to 32 bits further down loses nothing; larger ones are
        // left to pixman.
        constexpr std::int64_t kRange = std::int64_t{1} << 30;
        const std::int64_t ex = vx + std::int64_t{t.matrix[0][0]} * r.w,
                           ey = vy + std::int64_t{t.matrix[1][1]} * r.h;
        if (std::max({std::abs(vx), std::abs(vy), std::abs(ex), std::abs(ey)}) >= kRange)
            return false;
        // Strides are divided by 4 because the kernel gets them in pixels. It writes to the target
        // in screen coordinates rather than through the band's image.
        kernel.Draw(
            {reinterpret_cast<const std::uint32_t*>(p.srcBits), p.srcW, p.srcH, p.srcStride / 4},
            static_cast<std::int32_t>(vx), static_cast<std::int32_t>(vy), t.matrix[0][0],
            t.matrix[1][1], target.row32(r.y) + r.x, target.stride() / 4, r.w, r.h);
        return true;
    }

    // Draws the part `r` (screen pixels, inside the band) of one command. Source and mask
    // coordinates are screen coordinates: the transforms map the screen to them.
    static void DrawOne(const Prepared& p, pixman_image_t* dst, const IntRect& r,
                        const IntRect& band, BandImages& images) {
        const DrawCommand& c = *p.cmd;
        pixman_image_t* src = nullptr;       // both owned by `images`
        pixman_image_t* coverage = nullptr;  // the A8 bitmap of a coverage command
        pixman_image_t* mask = nullptr;
        if (!c.bitmap) {
            src = images.Solid(p.solid);
        } else {
            pixman_image_t* bits = images.Bits(p);
            pixman_image_set_transform(bits, &p.transform);
            pixman_image_set_repeat(bits, c.repeat ? PIXMAN_REPEAT_NORMAL : PIXMAN_REPEAT_PAD);
            pixman_image_set_filter(
                bits, (p.identity || !c.smooth) ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR,
                nullptr, 0);
            if (p.srcIsA8) {
                src = images.Solid(p.solid);
                coverage = bits;
            } else {
                src = bits;
            }
        }
        if (p.mask) {
            mask = pixman_image_create_bits(
                PIXMAN_a8, p.bounds.w, p.bounds.h,
                reinterpret_cast<uint32_t*>(const_cast<std::uint8_t*>(p.mask->data())),
                p.mask->stride());
        } else if (p.alpha != 255) {
            // A one-colour image whose alpha scales the whole command, used when there is no mask
            // to carry it.
            mask = SolidImage(p.alpha << 24);
        }
        // Destination positions count from the band's corner, while source positions stay in
        // screen pixels because the transforms start from there.
        const int dx = r.x - band.x, dy = r.y - band.y;
        // A bounds-sized mask is addressed from the bounds' corner, a solid one anywhere.
        const int mx = p.mask ? r.x - p.bounds.x : 0, my = p.mask ? r.y - p.bounds.y : 0;
        if (p.colorMap) {
            // Vertex colours: the source (with its coverage) times the colours, then blended.
            pixman_image_t* colors = pixman_image_create_bits(
                PIXMAN_a8r8g8b8, 2, 2,
                reinterpret_cast<uint32_t*>(const_cast<std::uint8_t*>(p.colorMap->data())),
                p.colorMap->stride());
            pixman_image_set_transform(colors, &p.colorTransform);
            pixman_image_set_repeat(colors, PIXMAN_REPEAT_PAD);
            pixman_image_set_filter(colors, PIXMAN_FILTER_BILINEAR, nullptr, 0);
            // Makes each colour channel of the map multiply the matching channel of the source;
            // without it the map's alpha alone would count.
            pixman_image_set_component_alpha(colors, true);
            // Scratch image with memory allocated by pixman, just large enough for r, so its
            // contents are read from 0, 0 later.
            pixman_image_t* tinted =
                pixman_image_create_bits(PIXMAN_a8r8g8b8, r.w, r.h, nullptr, 0);
            if (coverage) {
                pixman_image_t* tmp =
                    pixman_image_create_bits(PIXMAN_a8r8g8b8, r.w, r.h, nullptr, 0);
                pixman_image_composite32(PIXMAN_OP_SRC, src, coverage, tmp, r.x, r.y, r.x, r.y, 0,
                                         0, r.w, r.h);
                // The scratch image already starts at r's corner, but the colours still go through
                // a screen transform, hence the different origins.
                pixman_image_composite32(PIXMAN_OP_SRC, tmp, colors, tinted, 0, 0, r.x, r.y, 0, 0,
                                         r.w, r.h);
                pixman_image_unref(tmp);
            } else {
                pixman_image_composite32(PIXMAN_OP_SRC, src, colors, tinted, r.x, r.y, r.x, r.y, 0,
                                         0, r.w, r.h);
            }
            // The mask may be null here, in which case the tinted pixels are blended as they are.
            pixman_image_composite32(PIXMAN_OP_OVER, tinted, mask, dst, 0, 0, mx, my, dx, dy, r.w,
                                     r.h);
            pixman_image_unref(tinted);
            pixman_image_unref(colors);
        } else if (coverage && mask) {
            // Coverage and mask both: fold the coverage into the colour first.
            pixman_image_t* tmp = pixman_image_create_bits(PIXMAN_a8r8g8b8, r.w, r.h, nullptr, 0);
            pixman_image_composite32(PIXMAN_OP_SRC, src, coverage, tmp, r.x, r.y, r.x, r.y, 0, 0,
                                     r.w, r.h);
            pixman_image_composite32(PIXMAN_OP_OVER, tmp, mask, dst, 0, 0, mx, my, dx, dy, r.w,
                                     r.h);
            pixman_image_unref(tmp);
        } else {
            // Passing no mask loses no alpha for a coverage bitmap: Prepare has put it into the
            // solid colour and set p.alpha to 255.
            if (coverage)
                pixman_image_composite32(PIXMAN_OP_OVER, src, coverage, dst, r.x, r.y, r.x, r.y, dx,
                                         dy, r.w, r.h);
            else
                pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, r.x, r.y, mx, my, dx, dy,
                                         r.w, r.h);
        }
        // The mask image was created in this call, unlike src and coverage, which stay with
        // `images` for the next command.
        if (mask) pixman_image_unref(mask);
    }

    WorkerPool m_pool;
    bool m_ownScaling;
    int m_bands;
    int m_frame = 0;
    // Changed while commands are being prepared, before the bands start, so it needs no lock; the
    // bands reach the copies through Prepared::srcBits.
    std::map<DerivedKey, Derived> m_derived;
};

}  // namespace

std::unique_ptr<Device> MakePixmanDevice(int threads, int bands, bool ownScaling) {
    return std::make_unique<PixmanDevice>(threads, bands, ownScaling);
}

}  // namespace engine::gfx

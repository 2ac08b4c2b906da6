// Our scaled-sprite kernel against pixman itself: the same composite must give the same bytes.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gfx/Device.h"
#include "engine/gfx/ScaledOver.h"

using namespace engine::gfx;

namespace {

// A small generator with a fixed seed, so a failing round comes out the same on the next run.
struct Rng {
    std::uint32_t s;
    std::uint32_t Next() {
        s = s * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return s >> 8;
    }
    int Int(int lo, int hi) {
        // Both ends are included, and hi must not be below lo: hi = lo - 1 would divide by zero.
        return lo + static_cast<int>(Next() % static_cast<std::uint32_t>(hi - lo + 1));
    }
    double Real(double lo, double hi) { return lo + (hi - lo) * (Next() & 0xffff) / 65535.0; }
};

// Premultiplied pixels with every kind of alpha: clear, opaque, in between.
std::uint32_t Pixel(Rng& r) {
    // A quarter of the pixels is clear and a quarter opaque; the other half takes a random alpha.
    const std::uint32_t kind = r.Next() % 4;
    const std::uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : r.Next() & 0xff;
    // Premultiplied colour must not exceed its alpha, hence the remainder by a + 1.
    auto c = [&] { return a == 0 ? 0u : r.Next() % (a + 1); };
    return (a << 24) | (c() << 16) | (c() << 8) | c();
}

}  // namespace

TEST(ScaledOver, GivesPixmansBytesForScaledSpritesOfAnySizePositionAndScale) {
    if (!ScaledOver::Available()) GTEST_SKIP() << "no AVX2 on this CPU: pixman draws these";
    Rng rng{12345};
    ScaledOver kernel;  // one kernel for all cases: its buffers carry nothing over
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        // Sources from one pixel to wider than a block, some with padded rows.
        const int sw = round % 7 == 0 ? 1 : rng.Int(1, 70), sh = rng.Int(1, 40);
        // Counted in pixels. The five extra ones hold random colours, so reading past the width
        // would show in the result.
        const int sstride = sw + (round % 3 == 0 ? 5 : 0);
        std::vector<std::uint32_t> src(static_cast<std::size_t>(sstride) * sh);
        for (auto& p : src) p = Pixel(rng);
        const int dw = rng.Int(1, 90), dh = rng.Int(1, 60);
        std::vector<std::uint32_t> want(static_cast<std::size_t>(dw) * dh);
        for (auto& p : want) p = Pixel(rng);
        // Both start from the same destination, since the operation blends with what is already
        // there.
        std::vector<std::uint32_t> got = want;
        // Upscales, downscales, nearly one; positions off the destination on either side.
        const double sx = round % 5 == 0 ? rng.Real(0.2, 1.0) : rng.Real(0.9, 6.0);
        const double sy = round % 4 == 0 ? rng.Real(0.2, 1.0) : rng.Real(0.9, 6.0);
        const double tx = rng.Real(-60, 80), ty = rng.Real(-40, 60);
        Affine inv;
        // pixman's transform leads from destination to source, so it needs the inverse of the
        // scale and offset.
        ASSERT_TRUE((Affine{sx, 0, 0, sy, tx, ty}).Invert(inv));
        pixman_f_transform_t f{};
        f.m[0][0] = inv.a, f.m[0][2] = inv.tx, f.m[1][1] = inv.d, f.m[1][2] = inv.ty;
        f.m[2][2] = 1;
        pixman_transform_t t;
        // Converts to 16.16 fixed point. The kernel below takes its steps from this same matrix,
        // so rounding in the conversion affects both sides equally.
        pixman_transform_from_pixman_f_transform(&t, &f);
        const int rx = rng.Int(0, dw - 1), ry = rng.Int(0, dh - 1);
        // The rectangle always stays inside the destination: with dw 90 and rx 80 the width is at
        // most 10.
        const int rw = rng.Int(1, dw - rx), rh = rng.Int(1, dh - ry);

        pixman_image_t* s =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, sw, sh, src.data(), sstride * 4);
        pixman_image_set_transform(s, &t);
        pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // Samples beyond the source repeat its edge pixels.
        pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
        pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, dw, dh, want.data(), dw * 4);
        // Source and destination offsets are equal, so the transform applies to destination
        // coordinates.
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, rx, ry, 0, 0, rx, ry, rw, rh);
        // The pixels belong to the vectors, so they remain after the images are released.
        pixman_image_unref(d);
        pixman_image_unref(s);

        // The centre of the first pixel is transformed, not its corner. Half a source pixel is
        // then taken off, because bilinear weights are measured from the centre of the left or
        // upper neighbour.
        pixman_vector_t v = {{pixman_int_to_fixed(rx) + pixman_fixed_1 / 2,
                              pixman_int_to_fixed(ry) + pixman_fixed_1 / 2, pixman_fixed_1}};
        ASSERT_TRUE(pixman_transform_point_3d(&t, &v));
        kernel.Draw({src.data(), sw, sh, sstride}, v.vector[0] - pixman_fixed_1 / 2,
                    v.vector[1] - pixman_fixed_1 / 2, t.matrix[0][0], t.matrix[1][1],
                    got.data() + static_cast<std::size_t>(ry) * dw + rx, dw, rw, rh);
        // Compares the entire destination, so a write outside the drawn rectangle fails too.
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                ASSERT_EQ(got[static_cast<std::size_t>(y) * dw + x],
                          want[static_cast<std::size_t>(y) * dw + x])
                    << "pixel " << x << "," << y << " of " << dw << "x" << dh << ", source " << sw
                    << "x" << sh << ", scale " << sx << "," << sy;
    }
}

// Through the device: a frame of scaled sprites (with tints, clips, partial bands and other
// kinds of command among them) is the same whether our kernel or pixman draws the sprites.
TEST(ScaledOver, TheDeviceDrawsTheSameFrameWithAndWithoutIt) {
    Rng rng{777};
    auto tex = std::make_shared<Bitmap>(33, 21);
    for (int y = 0; y < tex->height(); ++y)
        for (int x = 0; x < tex->width(); ++x) tex->row32(y)[x] = Pixel(rng);
    RenderList l;
    l.width = 301;
    l.height = 203;
    l.clearColor = 0xff102030;
    for (int i = 0; i < 120; ++i) {
        DrawCommand c;
        c.bitmap = tex;
        // Every third sprite uses only an inner part of the texture, so its edges border on other
        // texture pixels.
        c.src = i % 3 == 0 ? IntRect{3, 2, 20, 15} : IntRect{0, 0, 33, 21};
        c.extentW = c.src.w;
        c.extentH = c.src.h;
        const double s = rng.Real(0.5, 4.0);
        // Height is scaled apart from width by up to 30 per cent, and offsets start at -30 so that
        // some sprites cross the frame's edges.
        c.toScreen = {s, 0, 0, s * rng.Real(0.7, 1.3), rng.Real(-30, 290), rng.Real(-30, 190)};
        c.clip = i % 5 == 0 ? IntRect{40, 30, 200, 120} : IntRect{0, 0, 1 << 20, 1 << 20};
        if (i % 7 == 0) c.tint = {1, 0.5f, 0.25f, 1};
        if (i % 11 == 0) c.tint.a = 0.6f;  // through a mask: pixman's
        l.commands.push_back(c);
    }
    Bitmap pix, ours;
    // The last argument turns the kernel off here and on in the next line. Threads and bands
    // differ as well, so the frame must depend on neither.
    MakePixmanDevice(1, 1, false)->Draw(l, pix);
    MakePixmanDevice(3, 7, true)->Draw(l, ours);
    ASSERT_EQ(ours.height(), pix.height());
    for (int y = 0; y < ours.height(); ++y)
        ASSERT_EQ(std::memcmp(ours.row32(y), pix.row32(y), 4 * ours.width()), 0) << "row " << y;
}

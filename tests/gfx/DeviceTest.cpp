// The pixman device: what it composites, and that the band split never changes a byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/gfx/Device.h"

using namespace engine::gfx;

namespace {

// A deterministic pattern with partly transparent pixels.
BitmapPtr Pattern(int w, int h, unsigned k) {
    auto b = std::make_shared<Bitmap>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Different values of k shift the pattern, so two bitmaps of one scene do not look
            // alike.
            unsigned v = (x * 37u + y * 91u + k * 13u) & 0xff;
            // The last argument stays between 64 and 255, as v & 0xbf is at most 191, so the sum
            // never wraps.
            b->row32(y)[x] =
                Premultiply(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                            static_cast<uint8_t>(x * 8), static_cast<uint8_t>(64 + (v & 0xbf)));
        }
    return b;
}

// Draws the whole bitmap at its own size in local units, leaving position, scale and rotation to
// the transform.
DrawCommand Quad(BitmapPtr b, Affine m, Tint t = {}) {
    DrawCommand c;
    // The sizes are read before the pointer is moved into the command further down.
    c.src = {0, 0, b->width(), b->height()};
    c.extentW = b->width();
    c.extentH = b->height();
    c.bitmap = std::move(b);
    c.toScreen = m;
    c.tint = t;
    // Larger than any target in these tests, so by default nothing is clipped.
    c.clip = {0, 0, 1 << 20, 1 << 20};
    return c;
}

// Mixes scaled, rotated, tiled, polygon, glyph, gray and vertex-coloured commands, so comparing
// two drawings of it covers many ways of drawing at once.
RenderList MixedScene() {
    RenderList l;
    l.width = 173;
    // 131 is prime, so no split into 2 to 130 bands gives bands of equal height.
    l.height = 131;
    l.clearColor = 0xff202020;
    auto a = Pattern(40, 30, 1), g = Pattern(16, 16, 2);
    l.commands.push_back(Quad(a, Affine::Translate(5, 7)));
    // Fractional scale and position make the pixels fall between source pixels, and the tint
    // changes each channel differently.
    l.commands.push_back(Quad(a, {2.37, 0, 0, 1.71, 13.3, 20.6}, {1, 0.5f, 0.25f, 0.8f}));
    const double an = 0.6;
    l.commands.push_back(
        Quad(a, {std::cos(an), std::sin(an), -std::sin(an), std::cos(an), 90.2, 10.7}));
    DrawCommand tiled = Quad(g, {1.3, 0, 0, 1.3, 20, 70});
    // An extent of 70 x 33 over a 16 x 16 tile repeats it about 4.4 times across and just over
    // twice down.
    tiled.repeat = true;
    tiled.extentW = 70;
    tiled.extentH = 33;
    l.commands.push_back(tiled);
    DrawCommand fill;
    fill.tint = {0.2f, 0.6f, 1, 0.5f};
    fill.extentW = 60;
    fill.extentH = 60;
    fill.toScreen = Affine::Translate(100, 60);
    // Ends at x 150 and y 110, while the polygon reaches 160 and 120, so both limits have to act
    // together.
    fill.clip = {0, 0, 150, 110};
    fill.polygon = {{130, 90}, {130, 60}, {160, 60}, {160, 120}, {130.5, 120}};
    l.commands.push_back(fill);
    auto glyph = std::make_shared<Bitmap>(12, 12, PixelFormat::A8);
    // x ^ y reaches 15, and 15 * 21 = 315 wraps to 59 in a byte, which gives the glyph abrupt
    // jumps in coverage.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) glyph->row8(y)[x] = static_cast<uint8_t>((x ^ y) * 21);
    DrawCommand gl = Quad(glyph, Affine::Translate(60, 100), {1, 1, 0, 1});
    l.commands.push_back(gl);
    DrawCommand gray = Quad(a, Affine::Translate(120, 5));
    gray.effect = Effect::Gray;
    l.commands.push_back(gray);
    // Vertex colours over a scaled quad, a glyph and a rotated quad.
    auto field = std::make_shared<ColorField>();
    field->corners[0] = {1, 0, 0, 1};
    field->corners[1] = {0, 1, 0, 0.5f};
    field->corners[2] = {0, 0, 1, 1};
    field->corners[3] = {1, 1, 1, 1};
    // Maps the unit square to 70 x 50 pixels at (40, 60), so the colours are placed on the screen
    // independently of each command's own transform.
    field->unitToScreen = {70, 0, 0, 50, 40, 60};
    for (DrawCommand c : {Quad(a, {1.7, 0, 0, 1.6, 40, 60}), Quad(glyph, Affine::Translate(80, 70)),
                          Quad(g, {std::cos(an), std::sin(an), -std::sin(an), std::cos(an), 60, 80})}) {
        // The loop variable is a copy, so each command gets the field separately, though all share
        // one object.
        c.colors = field;
        l.commands.push_back(c);
    }
    return l;
}

}  // namespace

TEST(PixmanDevice, BandSplitDoesNotChangeAByte) {
    RenderList l = MixedScene();
    Bitmap reference;
    // One thread and one band serve as the undivided reference.
    MakePixmanDevice(1, 1)->Draw(l, reference);
    ASSERT_EQ(reference.width(), 173);
    int drawn = 0;  // the scene must draw enough for the comparison to mean something
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x) drawn += reference.row32(y)[x] != l.clearColor;
    // The frame has 173 * 131 = 22663 pixels, so more than a third must differ from the clear
    // colour.
    ASSERT_GT(drawn, 8000);
    // With 131 rows, 64 bands are about two rows high, and 500 bands exceed the number of rows.
    for (auto [threads, bands] : {std::pair{2, 2}, {2, 3}, {4, 7}, {3, 64}, {2, 500}}) {
        Bitmap out;
        MakePixmanDevice(threads, bands)->Draw(l, out);
        ASSERT_EQ(out.height(), reference.height());
        for (int y = 0; y < out.height(); ++y)
            ASSERT_EQ(std::memcmp(out.row32(y), reference.row32(y), 4 * out.width()), 0)
                << "row " << y << " with " << bands << " bands";
    }
}

TEST(PixmanDevice, CompositesOverTheClearColourWithTintAndAlpha) {
    auto red = std::make_shared<Bitmap>(4, 4);
    // Pixels are 32-bit values with alpha in the top byte, then red, green and blue, so this is
    // opaque red.
    red->Clear(0xffff0000);
    RenderList l;
    l.width = 10;
    l.height = 10;
    l.clearColor = 0xff0000ff;
    l.commands.push_back(Quad(red, Affine::Translate(1, 1)));
    l.commands.push_back(Quad(red, Affine::Translate(5, 5), {1, 1, 1, 0.5f}));
    DrawCommand clipped = Quad(red, Affine::Translate(0, 6));
    // Lets through columns 0 and 1 of a quad that is four wide.
    clipped.clip = {0, 0, 2, 10};
    l.commands.push_back(clipped);
    Bitmap out;
    MakePixmanDevice(2)->Draw(l, out);
    EXPECT_EQ(out.row32(0)[0], 0xff0000ffu);  // clear colour
    EXPECT_EQ(out.row32(1)[1], 0xffff0000u);  // opaque quad
    EXPECT_EQ(out.row32(4)[4], 0xffff0000u);
    EXPECT_EQ(out.row32(5)[0], 0xff0000ffu);  // just outside
    const uint32_t half = out.row32(6)[6];    // half red over blue
    // Half of 255 is 127.5, so one step either way is allowed for rounding.
    EXPECT_NEAR(static_cast<int>((half >> 16) & 0xff), 128, 1);
    EXPECT_NEAR(static_cast<int>(half & 0xff), 127, 1);
    EXPECT_EQ(out.row32(7)[1], 0xffff0000u);  // inside the clip
    EXPECT_EQ(out.row32(7)[2], 0xff0000ffu);  // clipped away
}

TEST(PixmanDevice, RegionRedrawKeepsTheRestAndMatchesAFullDraw) {
    RenderList l = MixedScene();
    Bitmap full;
    auto dev = MakePixmanDevice(2);
    dev->Draw(l, full);
    // Copied before the change, so pixels outside the damaged region can only come from the first
    // drawing.
    Bitmap partial = full;
    l.commands[1].tint.g = 1;  // change one quad and redraw only around it
    // A new tint does not move the quad, so its present bounds cover all that changed. A moved
    // quad would need its old bounds as well.
    IntRect damage = l.commands[1].Bounds();
    dev->Draw(l, partial, damage);
    Bitmap fresh;
    dev->Draw(l, fresh);
    // Equality with a complete redraw shows both that the region was updated and that the rest was
    // kept.
    for (int y = 0; y < fresh.height(); ++y)
        ASSERT_EQ(std::memcmp(partial.row32(y), fresh.row32(y), 4 * fresh.width()), 0)
            << "row " << y;
}

TEST(PixmanDevice, DegenerateCommandsDrawNothing) {
    auto b = Pattern(8, 8, 3);
    RenderList l;
    l.width = 16;
    l.height = 16;
    // A matrix of zeros has no inverse, so screen pixels cannot be traced back to the source.
    l.commands.push_back(Quad(b, {0, 0, 0, 0, 3, 3}));    // singular transform
    l.commands.push_back(Quad(b, {NAN, 0, 0, 1, 0, 0}));  // NaN
    DrawCommand outside = Quad(b, Affine::Translate(0, 0));
    // Starts inside the 8 x 8 bitmap but runs to 12, and the entire command is dropped rather than
    // cut to fit.
    outside.src = {4, 4, 8, 8};  // beyond the bitmap
    l.commands.push_back(outside);
    l.commands.push_back(Quad(std::make_shared<Bitmap>(0, 0), Affine::Translate(1, 1)));
    Bitmap out;
    MakePixmanDevice(2)->Draw(l, out);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(out.row32(y)[x], l.clearColor);
}

TEST(PixmanDevice, VertexColoursAreInterpolatedBetweenTheCornersAndMultipliedIn) {
    RenderList l;
    l.width = 11;
    l.height = 3;
    l.clearColor = 0xff000000;
    DrawCommand fill;  // white, 11 x 1 at row 1
    fill.extentW = 11;
    fill.extentH = 1;
    fill.clip = {0, 0, 11, 3};
    auto field = std::make_shared<ColorField>();
    // Red on the left (unit x 0), blue on the right: pixel centres 0.5 and 10.5.
    field->corners[0] = field->corners[1] = {1, 0, 0, 1};
    field->corners[2] = field->corners[3] = {0, 0, 1, 1};
    // Pixel 5 has its centre at 5.5, which is (5.5 - 0.5) / 10 = 0.5 in unit terms, so it takes
    // half of each colour, 127.5.
    field->unitToScreen = {10, 0, 0, 1, 0.5, 1};
    fill.toScreen = Affine::Translate(0, 1);
    fill.colors = field;
    l.commands.push_back(fill);
    DrawCommand flat = fill;  // a field with no extent draws nothing
    // A deep copy, because the first command still shares the original field.
    auto none = std::make_shared<ColorField>(*field);
    none->unitToScreen = {0, 0, 0, 0, 0, 0};
    flat.colors = none;
    flat.toScreen = Affine::Translate(0, 2);
    l.commands.push_back(flat);
    Bitmap out;
    MakePixmanDevice(2)->Draw(l, out);
    EXPECT_EQ(out.row32(1)[0], 0xffff0000u);
    EXPECT_EQ(out.row32(1)[10], 0xff0000ffu);
    const uint32_t mid = out.row32(1)[5];
    EXPECT_NEAR(static_cast<int>((mid >> 16) & 0xff), 128, 1);
    EXPECT_NEAR(static_cast<int>(mid & 0xff), 128, 1);
    // Row 2 is where the second fill would lie, and row 0 shows that the first did not spill
    // upwards.
    EXPECT_EQ(out.row32(2)[5], 0xff000000u);
    EXPECT_EQ(out.row32(0)[5], 0xff000000u);
}

#pragma once
// What one frame draws: a flat list of commands in painter's order, built by the UI layer and
// handed to a device. Coordinates are screen pixels, origin at the top left, y down.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/image/Bitmap.h"

namespace engine::gfx {

struct IntRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    IntRect Intersect(const IntRect& o) const;
    IntRect Union(const IntRect& o) const;
    friend bool operator==(const IntRect&, const IntRect&) = default;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static Affine Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    Affine operator*(const Affine& o) const;  // this after o
    bool Invert(Affine& out) const;
    bool IsIntegerTranslation() const;
    friend bool operator==(const Affine&, const Affine&) = default;
};

// A straight (not premultiplied) colour, components 0..1.
struct Tint {
    float r = 1, g = 1, b = 1, a = 1;
    bool IsWhite() const { return r == 1 && g == 1 && b == 1; }
    friend bool operator==(const Tint&, const Tint&) = default;
};

// How the source's pixels are turned before blending (material stand-ins).
enum class Effect : std::uint8_t { None, Gray };

struct Vertex {
    double x = 0, y = 0;
    friend bool operator==(const Vertex&, const Vertex&) = default;
};

// Colours at the corners of the unit square, which `unitToScreen` maps to the screen: [0] at
// (0, 0), [1] at (0, 1), [2] at (1, 1), [3] at (1, 0).
struct ColorField {
    Tint corners[4];
    Affine unitToScreen;
    friend bool operator==(const ColorField&, const ColorField&) = default;
};

struct DrawCommand {
    // ARGB32: drawn through the tint. A8: the tint is the colour and the bitmap its coverage
    // (glyphs). Null: a solid fill of the tint.
    BitmapPtr bitmap;
    // The part of the bitmap used (its pixels), and the area drawn in those pixel units
    // (extentX/Y from src's corner; beyond src the edge pixels repeat, or the whole part with
    // `repeat`).
    IntRect src;
    double extentX = 0, extentY = 0, extentW = 0, extentH = 0;
    bool repeat = false;
    bool smooth = true;  // bilinear; off: nearest
    // Source pixel units to the screen.
    Affine toScreen;
    Tint tint;
    Effect effect = Effect::None;
    // Pixels outside are not touched (rectangular masks, the screen).
    IntRect clip;
    // When set, only the inside of this polygon (screen pixels, in order, star-shaped around its
    // first vertex) is drawn (partial fills, rotated quads).
    std::vector<Vertex> polygon;
    // Coverage over the whole screen (stencil-style masks): drawn only where it is set.
    BitmapPtr stencil;
    // Vertex colours (UI mesh effects): straight colours at the corners of a parallelogram,
    // interpolated between them (and held beyond them) and multiplied into every channel.
    std::shared_ptr<const ColorField> colors;

    // The screen pixels the command can touch (within its clip).
    IntRect Bounds() const;
    bool SameAs(const DrawCommand& o) const;
};

struct RenderList {
    int width = 0, height = 0;
    std::uint32_t clearColor = 0xff000000;  // premultiplied ARGB
    std::vector<DrawCommand> commands;
};

}  // namespace engine::gfx

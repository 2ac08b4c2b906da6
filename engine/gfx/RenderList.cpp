/*
 * Integer rectangle and affine arithmetic, and on top of it the pixel bounds and equality of a
 * draw command. Bounds maps the command's extent through its transform, narrows the result by the
 * polygon's box, rounds it to whole pixels and cuts it with the clip. Rectangles are half-open,
 * and an empty result comes back as all zeros.
 */
#include "engine/gfx/RenderList.h"

#include <algorithm>
#include <cmath>

namespace engine::gfx {

IntRect IntRect::Intersect(const IntRect& o) const {
    int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    int x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// An empty operand is skipped, so its position cannot stretch the result.
IntRect IntRect::Union(const IntRect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    int x0 = std::min(x, o.x), y0 = std::min(y, o.y);
    int x1 = std::max(x + w, o.x + o.w), y1 = std::max(y + h, o.y + o.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The translation of `o` passes through this linear part because `o` is applied first.
Affine Affine::operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
}

bool Affine::Invert(Affine& out) const {
    double det = a * d - b * c;
    // On failure `out` is left untouched.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    double id = 1.0 / det;
    out.a = d * id;
    out.b = -b * id;
    out.c = -c * id;
    out.d = a * id;
    // Uses the inverse linear part just stored, so these lines must follow it; `out` must not be
    // this same object.
    out.tx = -(out.a * tx + out.c * ty);
    out.ty = -(out.b * tx + out.d * ty);
    return true;
}

bool Affine::IsIntegerTranslation() const {
    return a == 1 && b == 0 && c == 0 && d == 1 && tx == std::floor(tx) && ty == std::floor(ty);
}

// Pixels whose centres lie inside [lo, hi).
static void CentreSpan(double lo, double hi, int& first, int& end) {
    // Pixel i has its centre at i + 0.5: lo 0.5 and hi 2.5 give 0 and 2, so pixels 0 and 1.
    double f = std::ceil(lo - 0.5), e = std::ceil(hi - 0.5);
    // Clamping keeps the casts, and the later end minus first, within int.
    f = std::clamp(f, -1e8, 1e8);
    e = std::clamp(e, -1e8, 1e8);
    first = static_cast<int>(f);
    end = static_cast<int>(e);
}

IntRect DrawCommand::Bounds() const {
    double xs[4], ys[4];
    const double px[4] = {extentX, extentX + extentW, extentX + extentW, extentX},
                 py[4] = {extentY, extentY, extentY + extentH, extentY + extentH};
    for (int i = 0; i < 4; ++i) {
        xs[i] = toScreen.a * px[i] + toScreen.c * py[i] + toScreen.tx;
        ys[i] = toScreen.b * px[i] + toScreen.d * py[i] + toScreen.ty;
    }
    double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    if (!polygon.empty()) {
        double pxmin = 1e18, pxmax = -1e18, pymin = 1e18, pymax = -1e18;
        for (auto& v : polygon) {
            pxmin = std::min(pxmin, v.x);
            pxmax = std::max(pxmax, v.x);
            pymin = std::min(pymin, v.y);
            pymax = std::max(pymax, v.y);
        }
        x0 = std::max(x0, pxmin);
        x1 = std::min(x1, pxmax);
        y0 = std::max(y0, pymin);
        y1 = std::min(y1, pymax);
    }
    // The negated comparisons also reject NaN.
    if (!(x1 > x0) || !(y1 > y0) || !std::isfinite(x0 + x1 + y0 + y1)) return {};
    IntRect r;
    const bool axisAligned = toScreen.b == 0 && toScreen.c == 0 && polygon.empty();
    if (axisAligned) {
        int fx, ex, fy, ey;
        CentreSpan(x0, x1, fx, ex);
        CentreSpan(y0, y1, fy, ey);
        r = {fx, fy, ex - fx, ey - fy};
    } else {
        // Slanted or polygon edges round outwards: 0.6 to 2.2 gives pixels 0 to 2, where the
        // centre rule would keep only pixel 1.
        int fx = static_cast<int>(std::floor(std::clamp(x0, -1e8, 1e8)));
        int fy = static_cast<int>(std::floor(std::clamp(y0, -1e8, 1e8)));
        int ex = static_cast<int>(std::ceil(std::clamp(x1, -1e8, 1e8)));
        int ey = static_cast<int>(std::ceil(std::clamp(y1, -1e8, 1e8)));
        r = {fx, fy, ex - fx, ey - fy};
    }
    // A thin axis-aligned quad can fall between centres: 0.6 to 1.4 gives 1 and 1, no pixels.
    if (r.empty()) return {};
    return r.Intersect(clip);
}

bool DrawCommand::SameAs(const DrawCommand& o) const {
    // Colour fields behind different pointers still match when their contents are equal; null
    // matches only null.
    return bitmap == o.bitmap && src == o.src && extentX == o.extentX && extentY == o.extentY &&
           extentW == o.extentW && extentH == o.extentH && repeat == o.repeat &&
           smooth == o.smooth && toScreen == o.toScreen && tint == o.tint && effect == o.effect &&
           clip == o.clip && polygon == o.polygon && stencil == o.stencil &&
           (colors == o.colors || (colors && o.colors && *colors == *o.colors));
}

}  // namespace engine::gfx

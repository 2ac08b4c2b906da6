/*
 * Turns the scene's canvases into flat lists of draw commands, draws them on a gfx device and
 * hands the picture to readers and a presenter. Present calls DrawNow, which calls
 * BuildRenderList; that updates the layout, then builds a list for each camera target texture and
 * last the screen's through BuildListFor, which walks the hierarchy into groups and joins them in
 * sorting order. New lists are compared with the previous ones, so unchanged pictures are not
 * drawn again. Texture bitmaps and stencils are cached and aged by a generation counter that rises
 * with each BuildRenderList.
 */
#include "engine/ui/UIRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/Layout.h"
#include "engine/ui/MeshEffect.h"
#include "engine/ui/UI.h"

namespace engine {

using gfx::Affine;
using gfx::DrawCommand;
using gfx::IntRect;

namespace {

constexpr double kPi = 3.14159265358979323846;

bool Finite(double v) {
    return std::isfinite(v);
}

// The state handed down the hierarchy.
struct Ctx {
    Affine world;  // local units -> screen pixels (y down)
    Rect rect;     // the element's rectangle in its local units
    // The product of the canvas group alphas from the canvas down to this element.
    float alpha = 1;
    // In screen pixels: the whole target at the canvas, narrowed by each RectMask2D on the way
    // down.
    IntRect clip;
    // Null when no mask is above; otherwise it already includes the masks further up.
    gfx::BitmapPtr stencil;
    // An index and not a pointer, because the group list can grow and move during the walk.
    int group = 0;
    float refPixelsPerUnit = 100;
};

// The commands of one canvas, kept apart so that they can be sorted as a block. seq is the order
// of creation, which follows the hierarchy and settles ties.
struct Group {
    int order = 0;  // camera canvases before overlay ones
    int sortingOrder = 0;
    int seq = 0;
    std::vector<DrawCommand> commands;
};

// The pixel box around the transformed rectangle; for a rotated element it is the enclosing
// upright box. Edges are rounded and the size is taken from them, so under an identity transform x
// from 0.4 to 10.6 becomes 0 to 11.
IntRect ScreenBox(const Affine& w, const Rect& r) {
    double xs[4], ys[4];
    const double px[4] = {r.x, r.x + r.width, r.x + r.width, r.x};
    const double py[4] = {r.y, r.y, r.y + r.height, r.y + r.height};
    for (int i = 0; i < 4; ++i) {
        xs[i] = w.a * px[i] + w.c * py[i] + w.tx;
        ys[i] = w.b * px[i] + w.d * py[i] + w.ty;
    }
    double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    // One sum tests all four values, since an infinity or NaN in any of them makes it non-finite.
    if (!Finite(x0 + x1 + y0 + y1)) return {};
    // Clamped before the cast because converting an out-of-range double to int is undefined; the
    // bound also keeps the subtractions below within int.
    auto c = [](double v) { return static_cast<int>(std::clamp(std::round(v), -1e8, 1e8)); };
    return {c(x0), c(y0), c(x1) - c(x0), c(y1) - c(y0)};
}

// Source pixels (u, v from the source rectangle's top-left corner, v down) of a sw x sh part onto
// the local rectangle `dst` (y up).
Affine SourceToLocal(double sw, double sh, const Rect& dst) {
    // The negative vertical scale turns v down into y up. A 100 x 50 part onto (0, 0, 200, 100)
    // gives scales 2 and -2 and an offset of 100, so source (0, 0) lands at (0, 100), the top
    // left.
    return {dst.width / sw, 0, 0, -dst.height / sh, dst.x, dst.y + dst.height};
}

// The boundary of the unit square swept from `start` by `sweep` radians around `c`, as a polygon
// star-shaped around its first vertex (c).
std::vector<gfx::Vertex> RadialPolygon(double cx, double cy, double start, double sweep) {
    // Follows angle a from the centre to the nearest edge of the square. Directions almost
    // parallel to an edge skip that edge, so nothing divides by nearly zero.
    auto ray = [&](double a) {
        double dx = std::cos(a), dy = std::sin(a);
        double t = 1e9;
        if (dx > 1e-12) t = std::min(t, (1 - cx) / dx);
        if (dx < -1e-12) t = std::min(t, -cx / dx);
        if (dy > 1e-12) t = std::min(t, (1 - cy) / dy);
        if (dy < -1e-12) t = std::min(t, -cy / dy);
        return gfx::Vertex{cx + dx * t, cy + dy * t};
    };
    std::vector<std::pair<double, gfx::Vertex>> corners;
    const double sx[4] = {0, 1, 1, 0}, sy[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        // A corner that is the centre itself has no direction from it.
        if (std::fabs(sx[i] - cx) < 1e-9 && std::fabs(sy[i] - cy) < 1e-9) continue;
        double a = std::atan2(sy[i] - cy, sx[i] - cx);
        // How far the corner lies from the start in the direction of the sweep, brought into 0 to
        // 2 pi.
        double d = sweep >= 0 ? a - start : start - a;
        d = std::fmod(d, 2 * kPi);
        if (d < 0) d += 2 * kPi;
        // Only corners strictly inside the sweep; those at either end come from ray(). For a
        // centred quarter turn clockwise from the bottom, (0, 0) lies at pi / 4 of pi / 2, giving
        // the polygon (0.5, 0.5), (0.5, 0), (0, 0), (0, 0.5).
        if (d > 1e-9 && d < std::fabs(sweep) - 1e-9) corners.push_back({d, {sx[i], sy[i]}});
    }
    // The corners were gathered in a fixed order, but the outline must meet them in sweep order.
    std::sort(corners.begin(), corners.end(), [](auto& p, auto& q) { return p.first < q.first; });
    std::vector<gfx::Vertex> poly{{cx, cy}, ray(start)};
    for (auto& c : corners) poly.push_back(c.second);
    poly.push_back(ray(start + sweep));
    return poly;
}

// The filled part of an image in unit coordinates (y up); empty: nothing; one vertex: all.
std::vector<gfx::Vertex> FillPolygon(const Image& img) {
    const double f = img.fillAmount;
    // Also true for NaN, which therefore draws nothing.
    if (!(f > 0)) return {};
    if (f >= 1) return {{0, 0}};
    const int o = img.fillOrigin;
    const bool cw = img.fillClockwise;
    switch (img.fillMethod) {
        case Image::FillMethod::Horizontal:
            // Origin 1 fills from the right: an amount of 0.25 covers x from 0.75 to 1.
            if (o == 1) return {{1 - f, 0}, {1, 0}, {1, 1}, {1 - f, 1}};
            return {{0, 0}, {f, 0}, {f, 1}, {0, 1}};
        case Image::FillMethod::Vertical:
            if (o == 1) return {{0, 1 - f}, {1, 1 - f}, {1, 1}, {0, 1}};
            return {{0, 0}, {1, 0}, {1, f}, {0, f}};
        case Image::FillMethod::Radial90: {
            const double cx[4] = {0, 0, 1, 1}, cy[4] = {0, 1, 1, 0};
            // The direction from each corner to the middle of the square. The sweep starts 45
            // degrees to one side: origin 0, clockwise, half filled, starts straight up and ends
            // on the diagonal, leaving the triangle (0, 0), (0, 1), (1, 1).
            const double mid[4] = {kPi / 4, -kPi / 4, -3 * kPi / 4, 3 * kPi / 4};
            // The origin is a plain int field, so it is clamped before it indexes the tables.
            int i = std::clamp(o, 0, 3);
            double sweep = kPi / 2 * f;
            return RadialPolygon(cx[i], cy[i], cw ? mid[i] + kPi / 4 : mid[i] - kPi / 4,
                                 cw ? -sweep : sweep);
        }
        case Image::FillMethod::Radial180: {
            // The centre is the middle of an edge here, and the half turn begins 90 degrees to one
            // side of the inward direction.
            const double cx[4] = {0.5, 0, 0.5, 1}, cy[4] = {0, 0.5, 1, 0.5};
            const double mid[4] = {kPi / 2, 0, -kPi / 2, kPi};
            int i = std::clamp(o, 0, 3);
            double sweep = kPi * f;
            return RadialPolygon(cx[i], cy[i], cw ? mid[i] + kPi / 2 : mid[i] - kPi / 2,
                                 cw ? -sweep : sweep);
        }
        case Image::FillMethod::Radial360: {
            // Bottom, right, top, left; the order differs from the 180 degree table above, where 1
            // is left.
            const double start[4] = {-kPi / 2, 0, kPi / 2, kPi};
            double sweep = 2 * kPi * f;
            return RadialPolygon(0.5, 0.5, start[std::clamp(o, 0, 3)], cw ? -sweep : sweep);
        }
    }
    // A fill method outside the enum shows the whole image.
    return {{0, 0}};
}

}  // namespace

// Holds caches that live across frames (textures, stencils, target lists, component kinds) next to
// the scratch of the current pass (target, screen size, groups), which is set again before each
// walk.
struct UIRenderer::Impl {
    struct TextureEntry {
        // -1 until a first upload has been looked at, so that a new entry does not match a
        // texture.
        int updateCount = -1;
        int width = 0, height = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        gfx::BitmapPtr bitmap;
        int lastUse = 0;
    };
    std::unordered_map<ObjectId, TextureEntry> textures;
    // Shape, parent and threshold are the key. The parent is compared by pointer, so a rebuilt
    // outer mask rebuilds the inner ones; holding it here also stops its address from being
    // reused.
    struct StencilEntry {
        std::vector<DrawCommand> shape;
        gfx::BitmapPtr parent;
        gfx::BitmapPtr stencil;
        int lastUse = 0;
        bool threshold = true;
    };
    std::vector<StencilEntry> stencils;
    text::TextEngine textEngine;
    // Raised once per BuildRenderList; a cache entry's lastUse is measured against it.
    int generation = 0;
    std::vector<Group> groups;
    int screenW = 0, screenH = 0;
    // The texture the current pass draws into (null: the screen), and the last list of each.
    RenderTexture* target = nullptr;
    // Compared with the new list to decide whether a target texture has to be drawn again.
    std::unordered_map<ObjectId, gfx::RenderList> targetLists;
    LayoutSystem* layout = nullptr;
    UIRenderer* owner = nullptr;

    // The reference holds only until another group is pushed; Walk is done with it before it
    // descends to the children.
    Group& G(const Ctx& c) { return groups[static_cast<std::size_t>(c.group)]; }

    // The element's placement from the layout pass (kept while its inputs are unchanged).
    bool Resolve(Transform* t, const Ctx& parent, Ctx& out) {
        // Alpha, clip, stencil and group pass down by this copy; the layout then replaces only the
        // placement. On false the caller drops the whole branch.
        out = parent;
        LayoutBox box;
        if (!layout->Resolve(t, LayoutBox{parent.world, parent.rect}, box)) return false;
        out.world = box.world;
        out.rect = box.rect;
        return true;
    }

    // The starting point for images and quads: inherited clip and stencil, with the group alpha
    // folded into the tint.
    DrawCommand Base(const Ctx& c, const Color& color) {
        DrawCommand d;
        d.clip = c.clip;
        d.stencil = c.stencil;
        d.tint = {color.r, color.g, color.b, color.a * c.alpha};
        return d;
    }

    // One part of a bitmap onto a local rectangle.
    void Part(std::vector<DrawCommand>& out, const DrawCommand& base, const gfx::BitmapPtr& bm,
              IntRect src, const Rect& dst, const Affine& world, bool smooth) {
        // Also keeps SourceToLocal from dividing by an empty source.
        if (src.empty() || !(dst.width > 0) || !(dst.height > 0)) return;
        DrawCommand d = base;
        d.bitmap = bm;
        d.src = src;
        // Extents are in source pixels, the units that toScreen takes.
        d.extentW = src.w;
        d.extentH = src.h;
        d.smooth = smooth;
        // The right-hand transform applies first: source pixels to local units, then local units
        // to the screen.
        d.toScreen = world * SourceToLocal(src.w, src.h, dst);
        out.push_back(std::move(d));
    }

    void Solid(std::vector<DrawCommand>& out, const DrawCommand& base, const Rect& dst,
               const Affine& world) {
        if (!(dst.width > 0) || !(dst.height > 0)) return;
        DrawCommand d = base;
        // There is no bitmap, so the rectangle serves as its own source and the mapping has scale
        // 1.
        d.extentW = dst.width;
        d.extentH = dst.height;
        d.toScreen = world * SourceToLocal(dst.width, dst.height, dst);
        out.push_back(std::move(d));
    }

    // Sliced images give up to nine parts and tiled ones a single repeating command, and both
    // return early. The rest give one part, cut to a polygon when filled; without a sprite that
    // part is a plain coloured rectangle.
    void EmitImage(Image& img, const Ctx& c, std::vector<DrawCommand>& out) {
        DrawCommand base = Base(c, img.drawColor());
        Rect r = c.rect;
        Sprite* sp = img.activeSprite();
        Texture2D* tex = sp ? sp->texture() : nullptr;
        gfx::BitmapPtr bm = tex ? owner->BitmapOf(tex) : nullptr;
        if (tex && !bm) return;  // a texture that cannot be drawn (too large, no pixels)
        IntRect src;
        if (bm) {
            const Rect& sr = sp->rect();
            int x = static_cast<int>(std::lround(sr.x)),
                w = static_cast<int>(std::lround(sr.width));
            int h = static_cast<int>(std::lround(sr.height));
            // Sprite rectangles count y from the bottom, bitmap rows from the top: height 64 at y
            // 0 in a 256 pixel texture starts at row 192.
            int y = bm->height() - static_cast<int>(std::lround(sr.y)) - h;
            // Cuts off what lies outside the texture; a sprite wholly outside draws nothing.
            src = IntRect{x, y, w, h}.Intersect({0, 0, bm->width(), bm->height()});
            if (src.empty()) return;
        }
        const bool smooth = !tex || tex->filterMode != FilterMode::Point;
        const auto type = img.type;
        if (bm && img.preserveAspect &&
            (type == Image::Type::Simple || type == Image::Type::Filled) && r.width > 0 &&
            r.height > 0) {
            // Shrinks the longer side and places the spare room by the pivot. A 200 x 100 source
            // in a 100 x 100 rectangle becomes 50 high, moved up 25 with pivot 0.5 and left at the
            // bottom with pivot 0.
            const double ar = static_cast<double>(src.w) / src.h;
            const double rr = static_cast<double>(r.width) / r.height;
            auto* rt = dynamic_cast<RectTransform*>(img.transform());
            Vector2 pv = rt ? rt->pivot() : Vector2{0.5f, 0.5f};
            if (ar > rr) {
                float nh = static_cast<float>(r.width / ar);
                r.y += (r.height - nh) * pv.y;
                r.height = nh;
            } else {
                float nw = static_cast<float>(r.height * ar);
                r.x += (r.width - nw) * pv.x;
                r.width = nw;
            }
        }
        // Local units per sprite pixel: a reference of 100 over 200 pixels per unit gives 0.5.
        const double k = bm ? c.refPixelsPerUnit / (sp->pixelsPerUnit() *
                                                    std::max(img.pixelsPerUnitMultiplier, 1e-3f))
                            : 1;
        if (bm && type == Image::Type::Sliced) {
            Vector4 b = sp->border();
            double l = b.x * k, bt = b.y * k, rr = b.z * k, t = b.w * k;
            // Borders that do not fit shrink in proportion so that they meet without overlapping.
            // Two of 30 in a width of 40 become 20 each, and Part then drops the middle column,
            // which has no width.
            if (l + rr > r.width && l + rr > 0) {
                double s = r.width / (l + rr);
                l *= s;
                rr *= s;
            }
            if (bt + t > r.height && bt + t > 0) {
                double s = r.height / (bt + t);
                bt *= s;
                t *= s;
            }
            // The source is cut at the unscaled borders; only the destination uses the scaled
            // ones.
            const int L = static_cast<int>(std::lround(b.x)),
                      R = static_cast<int>(std::lround(b.z));
            const int B = static_cast<int>(std::lround(b.y)),
                      T = static_cast<int>(std::lround(b.w));
            const int sxs[4] = {0, L, src.w - R, src.w};
            const int sys[4] = {0, T, src.h - B, src.h};  // top down
            const double dxs[4] = {r.x, r.x + l, r.x + r.width - rr, r.x + r.width};
            const double dys[4] = {r.y + r.height, r.y + r.height - t, r.y + bt, r.y};  // top down
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    if (i == 1 && j == 1 && !img.fillCenter) continue;
                    IntRect s{src.x + sxs[i], src.y + sys[j], sxs[i + 1] - sxs[i],
                              sys[j + 1] - sys[j]};
                    // Rows run top down while local y runs up, so a row's lower edge is the next
                    // entry in dys.
                    Rect d(static_cast<float>(dxs[i]), static_cast<float>(dys[j + 1]),
                           static_cast<float>(dxs[i + 1] - dxs[i]),
                           static_cast<float>(dys[j] - dys[j + 1]));
                    Part(out, base, bm, s, d, c.world, smooth);
                }
            return;
        }
        if (bm && type == Image::Type::Tiled) {
            // The extents below divide by k.
            if (!(r.width > 0) || !(r.height > 0) || !(k > 0)) return;
            DrawCommand d = base;
            d.bitmap = bm;
            d.src = src;
            d.repeat = true;
            d.smooth = smooth;
            // Tiles start at the bottom-left corner.
            d.toScreen = c.world * Affine{k, 0, 0, -k, r.x, r.y + src.h * k};
            d.extentX = 0;
            d.extentW = r.width / k;
            d.extentH = r.height / k;
            // Rows above the first tile count negative. With a 32 pixel tile, k 1 and a height of
            // 100, extentY is -68, and row 32 falls on the rectangle's bottom edge.
            d.extentY = src.h - d.extentH;
            out.push_back(std::move(d));
            return;
        }
        // Remembered because Part and Solid add nothing for an empty rectangle, and the fill must
        // not touch an earlier element's command.
        std::size_t first = out.size();
        if (bm)
            Part(out, base, bm, src, r, c.world, smooth);
        else
            Solid(out, base, r, c.world);
        if (type == Image::Type::Filled && out.size() > first) {
            std::vector<gfx::Vertex> unit = FillPolygon(img);
            if (unit.empty()) {
                // A fill of nothing takes back the command that was just added.
                out.resize(first);
                return;
            }
            if (unit.size() > 1) {
                // The polygon is stored in screen pixels, so whatever moves the command later has
                // to move its vertices too.
                std::vector<gfx::Vertex> poly;
                for (auto& v : unit) {
                    double lx = r.x + v.x * r.width, ly = r.y + v.y * r.height;
                    poly.push_back({c.world.a * lx + c.world.c * ly + c.world.tx,
                                    c.world.b * lx + c.world.d * ly + c.world.ty});
                }
                out.back().polygon = std::move(poly);
            }
        }
    }

    // Draws the part of the texture named by uvRect across the whole rectangle; without a texture
    // it draws a solid box.
    void EmitRawImage(RawImage& img, const Ctx& c, std::vector<DrawCommand>& out) {
        DrawCommand base = Base(c, img.drawColor());
        Texture2D* tex = img.texture();
        gfx::BitmapPtr bm = tex ? owner->BitmapOf(tex) : nullptr;
        const Rect& r = c.rect;
        if (tex && !bm) return;  // a texture that cannot be drawn (too large, no pixels)
        if (!bm) {
            Solid(out, base, r, c.world);
            return;
        }
        Rect uv = img.uvRect;
        // The uv size is a divisor below. Negative sizes are let through and mirror the picture.
        if (!(std::fabs(uv.width) > 1e-9) || !(std::fabs(uv.height) > 1e-9) || !(r.width > 0) ||
            !(r.height > 0))
            return;
        const double tw = bm->width(), th = bm->height();
        DrawCommand d = base;
        d.bitmap = bm;
        d.src = {0, 0, bm->width(), bm->height()};
        d.repeat = tex->wrapMode == TextureWrapMode::Repeat;
        d.smooth = tex->filterMode != FilterMode::Point;
        // Local units per texel: a 200 unit rectangle showing a 100 texel texture with uv width 2
        // gives 1, hence two copies where the texture repeats.
        const double sx = r.width / (tw * uv.width), sy = -r.height / (th * uv.height);
        d.toScreen = c.world * Affine{sx,
                                      0,
                                      0,
                                      sy,
                                      r.x - uv.x * r.width / uv.width,
                                      r.y + (1 - uv.y) * r.height / uv.height};
        double ex0 = uv.x * tw, ex1 = (uv.x + uv.width) * tw;
        // uv counts up from the bottom and bitmap rows count down, hence the 1 - y.
        double ey0 = (1 - uv.y - uv.height) * th, ey1 = (1 - uv.y) * th;
        // Taking the minimum and absolute difference keeps the extent positive for mirrored uv,
        // while the sign of the scale does the mirroring.
        d.extentX = std::min(ex0, ex1);
        d.extentW = std::fabs(ex1 - ex0);
        d.extentY = std::min(ey0, ey1);
        d.extentH = std::fabs(ey1 - ey0);
        out.push_back(std::move(d));
    }

    // Draws graphics that are neither images nor text from the parts they report. A part's
    // transform already maps its pixels to local units, so SourceToLocal is not used.
    void EmitQuads(Graphic& g, const Ctx& c, std::vector<DrawCommand>& out) {
        std::vector<GraphicQuad> quads;
        g.CollectQuads(quads);
        for (const GraphicQuad& q : quads) {
            if (!(q.w > 0) || !(q.h > 0)) continue;
            const Color k = g.drawColor();
            DrawCommand d = Base(c, {k.r * q.color.r, k.g * q.color.g, k.b * q.color.b, k.a * q.color.a});
            if (q.texture) {
                gfx::BitmapPtr bm = owner->BitmapOf(q.texture);
                if (!bm) continue;
                // These coordinates already count from the top left, so unlike a sprite's
                // rectangle they are not flipped.
                IntRect src{q.x, q.y, static_cast<int>(q.w), static_cast<int>(q.h)};
                src = src.Intersect({0, 0, bm->width(), bm->height()});
                if (src.empty()) continue;
                d.bitmap = bm;
                d.src = src;
                d.smooth = q.texture->filterMode != FilterMode::Point;
            }
            // The extent follows the source after the cut, so a part that runs past the texture's
            // right or bottom edge is cropped, not stretched.
            d.extentW = q.texture ? d.src.w : q.w;
            d.extentH = q.texture ? d.src.h : q.h;
            d.toScreen = c.world * Affine{q.a, q.b, q.c, q.d, q.tx, q.ty};
            out.push_back(std::move(d));
        }
    }

    // Lays the text out in screen pixels and maps the glyphs back through local units, so they are
    // made at the size at which they are shown.
    void EmitText(Text& t, const Ctx& c, std::vector<DrawCommand>& out) {
        const Rect& r = c.rect;
        const Affine& w = c.world;
        // The determinant gives the area of one local unit in pixels and its root the size,
        // whatever the rotation; scales 2 and -2 give 2.
        const double scale = std::sqrt(std::fabs(w.a * w.d - w.b * w.c));
        if (!(scale > 1e-6) || !Finite(scale) || t.text.empty()) return;
        Color col = t.drawColor();
        text::TextSettings st = t.Settings(r.width * scale, r.height * scale, scale);
        st.color = {col.r, col.g, col.b, col.a};
        // Applied before the layout because each command below takes its tint from the glyph's own
        // colour.
        st.color.a *= c.alpha;
        text::TextLayout lay = textEngine.Layout(st, t.text);
        // Neither rotated, skewed nor mirrored; only then may the glyphs be moved to whole pixels.
        const bool upright = w.b == 0 && w.c == 0 && w.a > 0 && w.d < 0;
        (void)col;
        for (const auto& g : lay.glyphs) {
            DrawCommand d;
            d.clip = c.clip;
            d.stencil = c.stencil;
            d.bitmap = textEngine.page(g.page);
            d.src = g.src;
            d.extentW = g.src.w;
            d.extentH = g.src.h;
            d.tint = g.color;
            d.toScreen =
                w *
                Affine{
                    1 / scale, 0, 0, -1 / scale, r.x + g.x / scale, r.y + r.height - g.y / scale};
            if (upright) {
                // Whole screen pixels: glyphs stay sharp.
                d.toScreen.a = 1;
                // Positive because glyph rows and screen rows both run down: -1 / scale times a
                // negative w.d.
                d.toScreen.d = 1;
                d.toScreen.tx = std::round(d.toScreen.tx);
                d.toScreen.ty = std::round(d.toScreen.ty);
            }
            out.push_back(std::move(d));
        }
    }

    // The material: "_Color" tints, "UI/Gray" draws gray levels, "UI/Mask" draws only where
    // its "_RendTex" (stretched over the graphic) is opaque.
    void ApplyMaterial(Material* mat, const Ctx& c, std::vector<DrawCommand>& out,
                       std::size_t first) {
        // From `first` on, the commands belong to this graphic; those before it are other
        // elements' and stay untouched.
        if (!mat || out.size() == first) return;
        const Color tint = mat->GetColor("_Color");
        const bool gray = mat->shader() == "UI/Gray";
        gfx::BitmapPtr stencil;
        if (mat->shader() == "UI/Mask") {
            Texture2D* rt = mat->GetTexture("_RendTex");
            gfx::BitmapPtr bm = rt ? owner->BitmapOf(rt) : nullptr;
            if (!bm) {
                out.resize(first);  // nothing to show through
                return;
            }
            DrawCommand d;
            d.clip = {0, 0, screenW, screenH};
            std::vector<DrawCommand> shape;
            Part(shape, d, bm, {0, 0, bm->width(), bm->height()}, c.rect, c.world, true);
            // Without the threshold the texture's soft alpha is kept. The outer stencil is
            // multiplied in here, so replacing d.stencil below does not lose the masks above.
            stencil = StencilOf(shape, c.stencil, false);
        }
        for (std::size_t i = first; i < out.size(); ++i) {
            DrawCommand& d = out[i];
            d.tint.r *= tint.r;
            d.tint.g *= tint.g;
            d.tint.b *= tint.b;
            d.tint.a *= tint.a;
            if (gray) {
                d.effect = gfx::Effect::Gray;
                // Without colour pixels of its own to turn gray, the tint has to be: pure red
                // becomes 0.299 in each channel.
                if (!d.bitmap || d.bitmap->format() == gfx::PixelFormat::A8) {
                    // Glyphs and fills: the colour itself in gray.
                    const float l = d.tint.r * 0.299f + d.tint.g * 0.587f + d.tint.b * 0.114f;
                    d.tint.r = d.tint.g = d.tint.b = l;
                }
            }
            if (stencil) d.stencil = stencil;
        }
    }

    // Shadows and outlines: copies of the graphic's commands behind it.
    void ApplyEffects(GameObject* go, const Ctx& c, std::vector<DrawCommand>& out,
                      std::size_t first) {
        if (out.size() == first) return;
        // Collected apart, so each shadow copies only the graphic itself and not the shadows made
        // before it.
        std::vector<DrawCommand> behind;
        for (auto* sh : go->GetComponents<Shadow>()) {
            if (!sh->enabled()) continue;
            std::vector<Vector2> offsets;
            const Vector2 d = sh->effectDistance;
            if (dynamic_cast<Outline*>(sh))
                offsets = {{d.x, d.y}, {d.x, -d.y}, {-d.x, d.y}, {-d.x, -d.y}};
            else
                offsets = {d};
            for (Vector2 o : offsets) {
                // An offset is a direction, so the translation is left out. At scale 2, (1, -1)
                // becomes (2, 2) on screen, right and down.
                const double sx = c.world.a * o.x + c.world.c * o.y,
                             sy = c.world.b * o.x + c.world.d * o.y;
                if (!Finite(sx) || !Finite(sy)) continue;
                for (std::size_t i = first; i < out.size(); ++i) {
                    DrawCommand k = out[i];
                    // The command's own alpha already contains the group alpha, which is why
                    // c.alpha enters only when the graphic's alpha is not used.
                    const Color& e = sh->effectColor;
                    // With the graphic's alpha, the shadow fades with it (and with the group).
                    k.tint = {e.r, e.g, e.b, e.a * (sh->useGraphicAlpha ? k.tint.a : c.alpha)};
                    k.colors = nullptr;  // a shadow is its own colour
                    k.toScreen.tx += sx;
                    k.toScreen.ty += sy;
                    // A fill polygon is in screen pixels and does not follow toScreen by itself.
                    for (auto& v : k.polygon) v.x += sx, v.y += sy;
                    behind.push_back(std::move(k));
                }
            }
        }
        // Inserted ahead of the graphic, so the copies are drawn before it and it covers them.
        if (!behind.empty())
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(first), behind.begin(),
                       behind.end());
    }

    // Coverage of `shape` on the screen (within `parent`): alpha > 0 (stencil masks), or the
    // alpha itself (mask textures).
    gfx::BitmapPtr StencilOf(const std::vector<DrawCommand>& shape, const gfx::BitmapPtr& parent,
                             bool threshold = true) {
        // Looks for a stencil made from the same commands first, since building one means drawing
        // a full-screen picture.
        for (auto& e : stencils) {
            if (e.parent != parent || e.threshold != threshold || e.shape.size() != shape.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < shape.size() && same; ++i)
                same = e.shape[i].SameAs(shape[i]);
            if (same) {
                e.lastUse = generation;
                return e.stencil;
            }
        }
        gfx::RenderList l;
        l.width = screenW;
        l.height = screenH;
        l.clearColor = 0;
        l.commands = shape;
        for (auto& d : l.commands) {
            // The parent is multiplied in below; leaving the stencil on the commands would apply
            // it twice.
            d.stencil = nullptr;
            // A faint mask graphic still masks fully, while one with alpha 0 lets nothing through.
            if (threshold) d.tint.a = d.tint.a > 0 ? 1.0f : 0.0f;
        }
        gfx::Bitmap drawn;
        owner->device().Draw(l, drawn);
        auto st = std::make_shared<gfx::Bitmap>(screenW, screenH, gfx::PixelFormat::A8);
        if (drawn.width() == screenW && drawn.height() == screenH)
            for (int y = 0; y < screenH; ++y) {
                const std::uint32_t* s = drawn.row32(y);
                std::uint8_t* m = st->row8(y);
                const std::uint8_t* p = parent ? parent->row8(y) : nullptr;
                for (int x = 0; x < screenW; ++x) {
                    std::uint32_t a = s[x] >> 24;
                    if (threshold) a = a ? 255 : 0;
                    // Adding 127 rounds to the nearest value: 128 times 128 gives 16511 / 255 =
                    // 64. With a parent, a pixel shows only as far as both allow.
                    m[x] = static_cast<std::uint8_t>(p ? (a * p[x] + 127) / 255 : a);
                }
            }
        // The key is the shape as it was passed in, not the altered copy in `l`, so the next
        // frame's commands can match it.
        stencils.push_back({shape, parent, st, generation, threshold});
        return st;
    }

    // What the walk needs of an object's components, by their dynamic type: found with
    // dynamic_cast once per type, then one pointer compare per component (a failed dynamic_cast
    // compares type names, and the walk asked seven times per object).
    enum : std::uint32_t {
        kCanvas = 1,
        kCanvasGroup = 2,
        kGraphic = 4,
        kMask = 8,
        kRectMask = 16,
        kShadow = 32,
        kMeshEffect = 64,
    };
    // Pairs each dynamic type met so far with its flags. A second type_info object for the same
    // type would only add another entry with the same flags.
    std::vector<std::pair<const std::type_info*, std::uint32_t>> kinds;
    std::uint32_t KindsOf(const Component* comp) {
        const std::type_info* type = &typeid(*comp);
        for (const auto& [known, k] : kinds)
            if (known == type) return k;
        // Base classes count as well, so an Outline carries the shadow flag. A type with no flags
        // is stored too, which spares it the casts next time.
        std::uint32_t k = 0;
        if (dynamic_cast<const Canvas*>(comp)) k |= kCanvas;
        if (dynamic_cast<const CanvasGroup*>(comp)) k |= kCanvasGroup;
        if (dynamic_cast<const Graphic*>(comp)) k |= kGraphic;
        if (dynamic_cast<const Mask*>(comp)) k |= kMask;
        if (dynamic_cast<const RectMask2D*>(comp)) k |= kRectMask;
        if (dynamic_cast<const Shadow*>(comp)) k |= kShadow;
        if (dynamic_cast<const BaseMeshEffect*>(comp)) k |= kMeshEffect;
        kinds.push_back({type, k});
        return k;
    }

    // Emits an element and then its children, so that children lie over their parent within a
    // group. For a canvas root the caller has already worked out the placement and opened the
    // group.
    void Walk(Transform* t, const Ctx& parent, bool isCanvasRoot) {
        GameObject* go = t->gameObject();
        if (!go->activeSelf() || go->IsDestroyPending()) return;
        Ctx c;
        if (isCanvasRoot) {
            c = parent;
        } else if (!Resolve(t, parent, c)) {
            return;
        }
        // The first of each kind, as GetComponent would answer; every enabled canvas group's alpha.
        Canvas* cv = nullptr;
        Graphic* graphic = nullptr;
        Mask* mask = nullptr;
        RectMask2D* rm = nullptr;
        std::uint32_t present = 0;
        for (const auto& owned : go->components()) {
            Component* comp = owned.get();
            // A component waiting for destruction counts as gone already.
            if (comp->IsDestroyPending()) continue;
            const std::uint32_t k = KindsOf(comp);
            if (!k) continue;
            present |= k;
            if ((k & kCanvas) && !cv) cv = static_cast<Canvas*>(comp);
            if (k & kCanvasGroup) {
                auto* cg = static_cast<CanvasGroup*>(comp);
                // Multiplied into c before anything is emitted, so a group also fades the graphic
                // on its own object.
                if (cg->enabled())
                    c.alpha *= std::clamp(std::isfinite(cg->alpha) ? cg->alpha : 1.0f, 0.0f, 1.0f);
            }
            if ((k & kGraphic) && !graphic && static_cast<Graphic*>(comp)->enabled())
                graphic = static_cast<Graphic*>(comp);
            if ((k & kMask) && !mask) mask = static_cast<Mask*>(comp);
            if ((k & kRectMask) && !rm) rm = static_cast<RectMask2D*>(comp);
        }
        // A nested canvas that overrides sorting gets a group of its own, which lifts its branch
        // out of the parent's order. It keeps the parent's camera or overlay rank and moves only
        // within that.
        if (!isCanvasRoot && cv && cv->enabled() && cv->overrideSorting) {
            Group g;
            g.order = G(parent).order;
            g.sortingOrder = cv->sortingOrder;
            g.seq = static_cast<int>(groups.size());
            groups.push_back(std::move(g));
            c.group = static_cast<int>(groups.size()) - 1;
        }
        std::vector<DrawCommand>& out = G(c).commands;
        const std::size_t first = out.size();
        // At alpha 0 nothing is emitted, so a mask on this object gets an empty shape and hides
        // its children.
        if (graphic && c.alpha > 0) {
            if (auto* img = dynamic_cast<Image*>(graphic))
                EmitImage(*img, c, out);
            else if (auto* raw = dynamic_cast<RawImage*>(graphic))
                EmitRawImage(*raw, c, out);
            else if (auto* txt = dynamic_cast<Text*>(graphic))
                EmitText(*txt, c, out);
            else
                EmitQuads(*graphic, c, out);
            if (present & kMeshEffect)
                ApplyMeshEffects(*go, *graphic, c.rect, c.world, c.alpha, out, first);
            // The material goes before the shadows, so that the copies inherit its stencil and
            // gray effect.
            ApplyMaterial(graphic->material(), c, out, first);
            if (present & kShadow) ApplyEffects(go, c, out, first);
        }
        // A mask without an enabled graphic has no shape and leaves its children unmasked.
        if (mask && mask->enabled() && graphic) {
            std::vector<DrawCommand> shape(out.begin() + static_cast<std::ptrdiff_t>(first),
                                           out.end());
            // Set only after the object's own commands were emitted, so the mask applies to the
            // children alone. The shape includes the graphic's shadows.
            c.stencil = StencilOf(shape, c.stencil);
            // The hidden graphic has served as the shape by now and can be taken out of the
            // picture.
            if (!mask->showMaskGraphic) out.resize(first);
        }
        // Narrowed after the object's own graphic was emitted, so the clip affects only its
        // children.
        if (rm && rm->enabled()) c.clip = c.clip.Intersect(ScreenBox(c.world, c.rect));
        // Walks a copy of the child list, which keeps the loop valid if the list changes on the
        // way.
        for (Transform* child : std::vector<Transform*>(t->children())) Walk(child, c, false);
    }

    // Finds the root canvases below `t` (objects outside any canvas draw nothing).
    static RenderTexture* TargetOf(const Canvas& cv) {
        // Null means the screen: overlay and world canvases, and camera canvases whose camera is
        // missing, inactive or without a texture.
        if (cv.renderMode != RenderMode::ScreenSpaceCamera) return nullptr;
        Camera* cam = cv.worldCamera();
        return cam && cam->isActiveAndEnabled() ? cam->targetTexture() : nullptr;
    }

    // The cameras with target textures that canvases below `t` name.
    void FindTargets(Transform* t, std::vector<std::pair<RenderTexture*, Camera*>>& out) {
        GameObject* go = t->gameObject();
        if (!go->activeSelf() || go->IsDestroyPending()) return;
        if (auto* cv = go->GetComponent<Canvas>(); cv && cv->enabled()) {
            // Each texture is listed once, and the first camera found for it supplies the
            // background colour.
            if (RenderTexture* rt = TargetOf(*cv))
                if (std::find_if(out.begin(), out.end(), [&](auto& p) { return p.first == rt; }) ==
                    out.end())
                    out.push_back({rt, cv->worldCamera()});
            // The search ends at the outermost enabled canvas; canvases nested in it are drawn
            // along with it.
            return;
        }
        for (Transform* child : t->children()) FindTargets(child, out);
    }

    void FindCanvases(Transform* t) {
        GameObject* go = t->gameObject();
        if (!go->activeSelf() || go->IsDestroyPending()) return;
        if (auto* cv = go->GetComponent<Canvas>(); cv && cv->enabled()) {
            if (TargetOf(*cv) != target) return;  // drawn in another pass
            float scale = 1;
            float refPpu = 100;
            const LayoutBox box = LayoutSystem::CanvasBox(go, screenW, screenH, &scale, &refPpu);
            // Published on the component so that code such as Text::preferredHeight can turn
            // pixels back into canvas units.
            cv->scaleFactor = scale;
            cv->referencePixelsPerUnit = refPpu;
            Group g;
            g.order = cv->renderMode == RenderMode::ScreenSpaceOverlay ? 1 : 0;
            g.sortingOrder = cv->sortingOrder;
            g.seq = static_cast<int>(groups.size());
            groups.push_back(std::move(g));
            Ctx c;
            c.world = box.world;
            c.rect = box.rect;
            c.clip = {0, 0, screenW, screenH};
            c.group = static_cast<int>(groups.size()) - 1;
            c.refPixelsPerUnit = refPpu;
            if (cv->renderMode == RenderMode::WorldSpace) {
                // A world canvas is placed like an ordinary element inside the box, so it goes
                // through the layout where the other canvases skip it.
                Walk(t, c, false);
                return;
            }
            Walk(t, c, true);
            return;
        }
        for (Transform* child : std::vector<Transform*>(t->children())) FindCanvases(child);
    }
};

UIRenderer::UIRenderer() : m(std::make_unique<Impl>()) {
    m->owner = this;
    m->layout = &LayoutSystem::Current();
    // Texture2D.ReadPixels reads the frame through the context.
    EngineContext::Current().Get<ScreenPixels>().drawNow = [this]() -> const gfx::Bitmap& {
        return DrawNow();
    };
}
// Defined here, where Impl is a complete type, as the unique_ptr needs for its deletion.
UIRenderer::~UIRenderer() = default;

// Drops the callbacks with whatever they captured, and the caches. Without a last list, a later
// DrawNow draws the whole frame.
void UIRenderer::Shutdown() {
    m_readers.clear();
    m_presenter = nullptr;
    m->textures.clear();
    m->stencils.clear();
    m_last = {};
    m_hasLast = false;
}

void UIRenderer::SetDevice(std::unique_ptr<gfx::Device> device) {
    m_device = std::move(device);
    // The kept frame came from the previous device, so the next one is drawn in full.
    m_hasLast = false;
}

gfx::Device& UIRenderer::device() {
    // Made on first use, so a device set beforehand prevents the default one from being made.
    if (!m_device) m_device = gfx::MakePixmanDevice(2);
    return *m_device;
}

// A frame number of 0 or less is served by the next Present; a number already past is dropped
// there without a call.
void UIRenderer::ReadFrame(int frame, FrameReader reader) {
    m_readers.emplace_back(frame, std::move(reader));
}

text::TextEngine& UIRenderer::textEngine() {
    return m->textEngine;
}

// Returns the texture as a premultiplied, top-down bitmap and converts it only when its update
// count or size changed. Null means it cannot be drawn.
gfx::BitmapPtr UIRenderer::BitmapOf(Texture2D* texture) {
    if (!texture) return nullptr;
    auto& e = m->textures[texture->GetInstanceID()];
    e.lastUse = m->generation;
    if (e.bitmap && e.updateCount == texture->updateCount() && e.width == texture->width() &&
        e.height == texture->height())
        return e.bitmap;
    const int w = texture->width(), h = texture->height(), bpp = texture->bytesPerPixel();
    if (w > kMaxTextureSize || h > kMaxTextureSize) {
        // Storing the update count limits the message to one per upload while the entry lives, not
        // one per frame.
        if (e.updateCount != texture->updateCount())
            Debug::LogError("UI: texture '" + texture->name() + "' is " + std::to_string(w) + "x" +
                            std::to_string(h) + ", larger than " + std::to_string(kMaxTextureSize) +
                            "x" + std::to_string(kMaxTextureSize) + "; it is not drawn");
        e.updateCount = texture->updateCount();
        return e.bitmap = nullptr;
    }
    auto bytes = texture->uploadedPixels();
    // The update count is not stored on this path or the next, so the conversion is tried again at
    // the next request.
    if (!bytes) return e.bitmap = nullptr;
    // The loop below reads w * h * bpp bytes, so a buffer of another size is refused.
    if (bytes->size() != static_cast<std::size_t>(w) * h * bpp) return e.bitmap = nullptr;
    auto bm = std::make_shared<gfx::Bitmap>(w, h);
    for (int y = 0; y < h; ++y) {
        // Texture rows start at the bottom and bitmap rows at the top: with h = 4, row 0 reads
        // source row 3.
        const std::uint8_t* s = bytes->data() + static_cast<std::size_t>(h - 1 - y) * w * bpp;
        std::uint32_t* d = bm->row32(y);
        for (int x = 0; x < w; ++x, s += bpp)
            d[x] = gfx::Premultiply(s[0], s[1], s[2], bpp == 4 ? s[3] : 255);
    }
    e.updateCount = texture->updateCount();
    e.width = w;
    e.height = h;
    e.bytes = bytes;
    e.bitmap = bm;
    return bm;
}

gfx::RenderList UIRenderer::BuildRenderList() {
    ++m->generation;
    // The walk reads the kept boxes, so the layout has to be current before it.
    m->layout->Update();
    Player* player = Player::Current();
    std::vector<GameObject*> roots;
    if (player)
        for (auto& scene : player->scenes())
            if (scene->loaded) scene->roots.ForEach([&](GameObject* go) { roots.push_back(go); });
    // Camera canvases with target textures first: their textures are then current for the
    // screen (a texture changes only when its list did).
    std::vector<std::pair<RenderTexture*, Camera*>> targets;
    for (GameObject* go : roots) m->FindTargets(go->transform(), targets);
    for (auto [rt, cam] : targets) {
        m->target = rt;
        gfx::RenderList l = BuildListFor(roots, rt->width(), rt->height());
        const Color bg = cam->backgroundColor;
        // Clamped first so that the cast stays in range; 0.5 becomes 127.5 and rounds to 128.
        auto to8 = [](float v) {
            return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
        };
        l.clearColor = gfx::Premultiply(to8(bg.r), to8(bg.g), to8(bg.b), to8(bg.a));
        gfx::RenderList& last = m->targetLists[rt->GetInstanceID()];
        // The counts are compared first, which keeps the index loop within both lists. A target
        // seen for the first time has a default list here and does not match.
        bool same = last.width == l.width && last.height == l.height &&
                    last.clearColor == l.clearColor && last.commands.size() == l.commands.size();
        for (std::size_t i = 0; same && i < l.commands.size(); ++i)
            same = l.commands[i].SameAs(last.commands[i]);
        if (!same) {
            gfx::Bitmap drawn;
            device().Draw(l, drawn);
            FrameToTexture(drawn, *rt);
            rt->Apply();
            // Kept only after the drawing, as it is moved from here.
            last = std::move(l);
        }
    }
    m->target = nullptr;
    // Forgets textures that no canvas names any more, so one that comes back is drawn afresh.
    std::erase_if(m->targetLists, [&](auto& kv) {
        return std::none_of(targets.begin(), targets.end(),
                            [&](auto& p) { return p.first->GetInstanceID() == kv.first; });
    });
    gfx::RenderList list =
        BuildListFor(roots, std::max(1, Screen::width()), std::max(1, Screen::height()));
    // Textures survive one build without use: one used in build 10 is kept in 11 and dropped in
    // 12. Stencils go at the first build that does not use them.
    std::erase_if(m->textures, [&](auto& kv) { return kv.second.lastUse + 1 < m->generation; });
    std::erase_if(m->stencils, [&](auto& s) { return s.lastUse != m->generation; });
    return list;
}

gfx::RenderList UIRenderer::BuildListFor(const std::vector<GameObject*>& roots, int width,
                                         int height) {
    // The walk reads the size and fills the groups through Impl, so one pass has to finish before
    // the next begins.
    m->screenW = width;
    m->screenH = height;
    m->groups.clear();
    gfx::RenderList list;
    list.width = width;
    list.height = height;
    for (GameObject* go : roots)
        if (!go->IsDestroyPending()) m->FindCanvases(go->transform());
    std::vector<Group*> order;
    for (auto& g : m->groups) order.push_back(&g);
    // Camera canvases come before overlays, then lower sorting orders, then hierarchy order.
    std::stable_sort(order.begin(), order.end(), [](const Group* a, const Group* b) {
        if (a->order != b->order) return a->order < b->order;
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        return a->seq < b->seq;
    });
    for (Group* g : order)
        for (auto& c : g->commands) list.commands.push_back(std::move(c));
    return list;
}

// Builds the current list and redraws only where it differs from the last one. The returned frame
// is the renderer's own and is overwritten by later calls.
const gfx::Bitmap& UIRenderer::DrawNow() {
    gfx::RenderList list = BuildRenderList();
    gfx::Device& dev = device();
    IntRect region;
    bool changed = true;
    if (m_hasLast && m_frame.width() == list.width && m_frame.height() == list.height &&
        m_last.clearColor == list.clearColor) {
        // With equal counts, commands are compared one by one and the region grows by both old and
        // new bounds: a box moved from x 0-10 to 20-30 must be erased in one place and drawn in
        // the other. With different counts the pairing is lost, so everything is redrawn.
        if (m_last.commands.size() == list.commands.size()) {
            for (std::size_t i = 0; i < list.commands.size(); ++i)
                if (!list.commands[i].SameAs(m_last.commands[i]))
                    region =
                        region.Union(list.commands[i].Bounds()).Union(m_last.commands[i].Bounds());
            changed = !region.empty();
        } else {
            region = {0, 0, list.width, list.height};
        }
    } else {
        region = {0, 0, list.width, list.height};
    }
    ++m_framesDrawn;
    if (changed) {
        dev.Draw(list, m_frame, region);
        // If the device did not produce the expected size, the next call starts over with a full
        // frame.
        m_hasLast = m_frame.width() == list.width && m_frame.height() == list.height;
    } else {
        ++m_framesUnchanged;
    }
    m_last = std::move(list);
    return m_frame;
}

// Builds and draws nothing in a frame that nobody wants to see, then serves the due readers before
// the presenter.
void UIRenderer::Present() {
    const int now = Time::frameCount();
    bool read = m_everyFrame || m_presenter;
    for (auto& r : m_readers) read = read || r.first <= 0 || r.first == now;
    if (!read) {
        // Only readers for later frames may stay; a request for any frame or for this one would
        // have set `read`.
        std::erase_if(m_readers, [&](auto& r) { return r.first < now; });
        return;
    }
    const gfx::Bitmap& frame = DrawNow();
    // Moved out first, so that a reader may call ReadFrame from inside its callback without
    // disturbing this loop.
    auto readers = std::move(m_readers);
    m_readers.clear();
    for (auto& r : readers) {
        if (r.first <= 0 || r.first == now) {
            // Caught for each reader, so that one failure does not keep the frame from the others
            // or the presenter.
            try {
                r.second(frame);
            } catch (const std::exception& e) {
                Debug::LogException(e);
            }
        } else if (r.first > now) {
            m_readers.push_back(std::move(r));
        }
    }
    if (m_presenter) {
        try {
            m_presenter(frame);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

// Writes bottom left, top left, top right and bottom right in screen pixels with y up. Returns
// false, with `out` untouched, when there is no canvas above or a box cannot be resolved.
bool UIRenderer::ScreenCorners(RectTransform* rt, Vector2 out[4]) {
    if (!rt) return false;
    // May be called between frames, when no render list has just refreshed the layout.
    m->layout->UpdateIfStale();
    // The chain from its root canvas down to the element, from the kept boxes.
    std::vector<Transform*> chain;
    for (Transform* t = rt; t; t = t->parent()) chain.push_back(t);
    std::reverse(chain.begin(), chain.end());
    const int w = std::max(1, Screen::width()), h = std::max(1, Screen::height());
    // The chain starts at the top, so the outermost canvas is the one used, and the boxes are
    // resolved step by step down to the element.
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (chain[i]->gameObject()->GetComponent<Canvas>()) {
            float scale = 1;
            LayoutBox c = LayoutSystem::CanvasBox(chain[i]->gameObject(), w, h, &scale, nullptr);
            for (std::size_t j = i + 1; j < chain.size(); ++j) {
                LayoutBox next;
                if (!m->layout->Resolve(chain[j], c, next)) return false;
                c = next;
            }
            const Rect& r = c.rect;
            const double px[4] = {r.x, r.x, r.x + r.width, r.x + r.width};
            const double py[4] = {r.y, r.y + r.height, r.y + r.height, r.y};
            for (int k = 0; k < 4; ++k) {
                double x = c.world.a * px[k] + c.world.c * py[k] + c.world.tx;
                double y = c.world.b * px[k] + c.world.d * py[k] + c.world.ty;
                // World coordinates run down the screen, so y is flipped: 100 on a screen 600 high
                // becomes 500.
                out[k] = {static_cast<float>(x), static_cast<float>(h - y)};
            }
            return true;
        }
    return false;
}

// Meant to run once per player, since each call adds both hooks again.
void InstallRenderer(Player& player) {
    UIRenderer::Current();  // made now, so that ReadPixels finds the frame
    // The Present phase runs each hook under its own guard.
    // Layout runs every frame (cheap when nothing changed), so rectangles are current for
    // scripts and hit tests even in frames that are not drawn.
    player.AddFrameHook(FramePhase::Present, [] { LayoutSystem::Current().Update(); });
    player.AddFrameHook(FramePhase::Present, [] { UIRenderer::Current().Present(); });
}

}  // namespace engine

#include "engine/ui/ScreenPoint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIRenderer.h"

namespace engine {

namespace {

// The scale from the element's local units to screen pixels along its own x and y: the root
// canvas's scale (the topmost canvas, as the renderer lays out) times every local scale below it.
bool ChainScale(RectTransform* rt, double& sx, double& sy) {
    std::vector<Transform*> chain;
    for (Transform* t = rt; t; t = t->parent()) chain.push_back(t);
    std::size_t root = chain.size();
    for (std::size_t i = chain.size(); i-- > 0;)
        if (chain[i]->gameObject()->GetComponent<Canvas>()) {
            root = i;
            break;
        }
    if (root == chain.size()) return false;
    double scale = 1;
    if (auto* cs = chain[root]->gameObject()->GetComponent<CanvasScaler>(); cs && cs->enabled())
        scale = cs->ScaleFor(static_cast<float>(std::max(1, Screen::width())),
                             static_cast<float>(std::max(1, Screen::height())), Screen::dpi());
    sx = sy = scale;
    for (std::size_t i = 0; i < root; ++i) {
        sx *= std::fabs(static_cast<double>(chain[i]->localScale().x));
        sy *= std::fabs(static_cast<double>(chain[i]->localScale().y));
    }
    return std::isfinite(sx) && std::isfinite(sy);
}

}  // namespace

bool ScreenPointToLocalPointInRectangle(RectTransform* rect, Vector2 screenPoint, Camera*,
                                        Vector2& localPoint) {
    if (!rect || !std::isfinite(screenPoint.x) || !std::isfinite(screenPoint.y)) return false;
    Vector2 c[4];
    if (!UIRenderer::Current().ScreenCorners(rect, c)) return false;
    double sx = 0, sy = 0;
    if (!ChainScale(rect, sx, sy) || !(sx > 0) || !(sy > 0)) return false;
    // Screen = bl + alpha * (br - bl) + beta * (tl - bl), alpha and beta in rectangle widths.
    const double ux = c[3].x - c[0].x, uy = c[3].y - c[0].y;
    const double vx = c[1].x - c[0].x, vy = c[1].y - c[0].y;
    const double det = ux * vy - uy * vx;
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return false;
    const double px = screenPoint.x - c[0].x, py = screenPoint.y - c[0].y;
    const double alpha = (px * vy - py * vx) / det;
    const double beta = (ux * py - uy * px) / det;
    const double w = std::hypot(ux, uy) / sx, h = std::hypot(vx, vy) / sy;
    const Vector2 pivot = rect->pivot();
    localPoint = {static_cast<float>((alpha - pivot.x) * w), static_cast<float>((beta - pivot.y) * h)};
    return std::isfinite(localPoint.x) && std::isfinite(localPoint.y);
}

}  // namespace engine

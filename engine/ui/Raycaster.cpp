/*
 * Finds the graphics under a screen point by testing a list of screen quads from the last drawn to
 * the first. Update refills the list: it looks for the outermost canvases of the loaded scenes,
 * Walk descends each one collecting targets, clips and sort groups, and the targets are then
 * ordered by the rank of their group. Raycast and RaycastAll only read the list, so Update has to
 * run before them. Targets hold their graphic by id and their clip by index into m_clips, so the
 * lists are emptied and refilled together.
 */
#include "engine/ui/Raycaster.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIRenderer.h"

namespace engine {

namespace {

// The equality tests for `aligned` are exact. A quad that misses them, through rounding or a
// quarter turn, goes through the edge test in Inside instead.
void Box(const Vector2 q[4], float& minX, float& minY, float& maxX, float& maxY, bool& aligned) {
    minX = maxX = q[0].x;
    minY = maxY = q[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, q[i].x);
        maxX = std::max(maxX, q[i].x);
        minY = std::min(minY, q[i].y);
        maxY = std::max(maxY, q[i].y);
    }
    // Corners in order bottom-left, top-left, top-right, bottom-right: an unrotated quad has
    // its left and right edges vertical.
    aligned = q[0].x == q[1].x && q[2].x == q[3].x && q[1].y == q[2].y && q[0].y == q[3].y;
}

}  // namespace

bool GraphicRaycaster::Inside(const Vector2 q[4], bool axisAligned, float minX, float minY,
                              float maxX, float maxY, Vector2 p) {
    // Points on the border count as inside.
    if (p.x < minX || p.x > maxX || p.y < minY || p.y > maxY) return false;
    if (axisAligned) return true;
    // Convex quad: the point is on the same side of every edge (either winding).
    int pos = 0, neg = 0;
    for (int i = 0; i < 4; ++i) {
        const Vector2 a = q[i], b = q[(i + 1) % 4];
        // The sign tells which side of the edge the point is on. For the quad (0,0), (0,2), (2,2),
        // (2,0) the point (1,1) gives -2 at all four edges and is inside; (3,1) gives -6 at the
        // first and 2 at the third and is outside.
        const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (cross > 0) ++pos;
        if (cross < 0) ++neg;
    }
    return pos == 0 || neg == 0;
}

bool GraphicRaycaster::Hit(const Target& t, Vector2 p) const {
    if (!Inside(t.quad, t.axisAligned, t.minX, t.minY, t.maxX, t.maxY, p)) return false;
    // The point must lie in every enclosing clip. A clip's parent is stored before it, so the
    // indices fall until they reach -1.
    for (int c = t.clip; c >= 0; c = m_clips[static_cast<std::size_t>(c)].parent) {
        const Clip& k = m_clips[static_cast<std::size_t>(c)];
        if (!Inside(k.quad, k.axisAligned, k.minX, k.minY, k.maxX, k.maxY, p)) return false;
    }
    return true;
}

GameObject* GraphicRaycaster::Raycast(Vector2 p) const {
    // The list is in draw order, so going backwards meets the topmost target first.
    for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it) {
        if (p.x < it->minX || p.x > it->maxX || p.y < it->minY || p.y > it->maxY) continue;
        if (!Hit(*it, p)) continue;
        // A handler earlier in this frame may have destroyed or hidden it.
        auto* g = static_cast<Graphic*>(Object::Find(it->graphic));
        // A target that is gone or hidden is passed over, so the point can still reach what lies
        // beneath it.
        if (!g || !g->isActiveAndEnabled() || g->IsDestroyPending() ||
            g->gameObject()->IsDestroyPending())
            continue;
        return g->gameObject();
    }
    return nullptr;
}

void GraphicRaycaster::RaycastAll(Vector2 p, std::vector<GameObject*>& out) const {
    out.clear();
    for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it) {
        if (!Hit(*it, p)) continue;
        // The cast holds because Walk stores only ids of Graphic objects.
        auto* g = static_cast<Graphic*>(Object::Find(it->graphic));
        if (g && g->isActiveAndEnabled() && !g->IsDestroyPending()) out.push_back(g->gameObject());
    }
}

namespace {

// The screen corners (origin lower left) of a laid-out box: bottom-left, top-left, top-right,
// bottom-right, as UIRenderer::ScreenCorners gives them.
void CornersOf(const LayoutBox& c, int screenHeight, Vector2 out[4]) {
    const Rect& r = c.rect;
    const double px[4] = {r.x, r.x, r.x + r.width, r.x + r.width};
    const double py[4] = {r.y, r.y + r.height, r.y + r.height, r.y};
    for (int k = 0; k < 4; ++k) {
        const double x = c.world.a * px[k] + c.world.c * py[k] + c.world.tx;
        const double y = c.world.b * px[k] + c.world.d * py[k] + c.world.ty;
        // The box's y counts down from the top of the screen, so it is flipped: on a screen 1000
        // high, 200 becomes 800.
        out[k] = {static_cast<float>(x), static_cast<float>(screenHeight - y)};
    }
}

}  // namespace

// Records an object before its children, so children come later in draw order and are hit first.
// `group` and `clip` are copies: changing them here affects this object and its subtree, not its
// siblings.
void GraphicRaycaster::Walk(GameObject* go, int group, int clip, bool isCanvasRoot,
                            const LayoutBox& parent) {
    // Returning here leaves out the whole subtree, as do the other early returns below.
    if (!go->activeSelf() || go->IsDestroyPending()) return;
    // The box is resolved once per object on the way down (the layout pass keeps them).
    LayoutBox box;
    if (isCanvasRoot)
        box = parent;
    else if (!LayoutSystem::Current().Resolve(go->transform(), parent, box))
        return;
    if (!isCanvasRoot)
        if (auto* cv = go->GetComponent<Canvas>(); cv && cv->enabled() && cv->overrideSorting) {
            // The new group keeps the enclosing group's order, so a sub-canvas of a camera canvas
            // stays below the overlay canvases however high its sortingOrder is.
            m_groups.push_back({m_groups[static_cast<std::size_t>(group)].order, cv->sortingOrder,
                                static_cast<int>(m_groups.size())});
            group = static_cast<int>(m_groups.size()) - 1;
        }
    for (auto* cg : go->GetComponents<CanvasGroup>())
        if (cg->enabled() && !cg->blocksRaycasts) return;
    auto* rt = dynamic_cast<RectTransform*>(go->transform());
    Graphic* graphic = nullptr;
    // Only the first enabled graphic of an object can be its target.
    for (auto* g : go->GetComponents<Graphic>())
        if (g->enabled()) {
            graphic = g;
            break;
        }
    Vector2 corners[4];
    bool haveCorners = false;
    // Works the corners out on first use and shares them between the target and the clip. It gives
    // false for an object without a RectTransform, which then gets neither.
    auto corner = [&] {
        if (!haveCorners && rt) {
            CornersOf(box, std::max(1, Screen::height()), corners);
            haveCorners = true;
        }
        return haveCorners;
    };
    if (graphic && graphic->raycastTarget && corner()) {
        Target t{};
        std::copy(corners, corners + 4, t.quad);
        Box(corners, t.minX, t.minY, t.maxX, t.maxY, t.axisAligned);
        // This is the clip from above; the object's own mask is added further down and applies to
        // its children only.
        t.clip = clip;
        t.graphic = graphic->GetInstanceID();
        m_pending.push_back({group, t});
    }
    const bool rectMask = [&] {
        auto* m = go->GetComponent<RectMask2D>();
        return m && m->enabled();
    }();
    // A Mask clips only beside an enabled graphic, whether or not that graphic is a raycast
    // target.
    const bool stencilMask = [&] {
        auto* m = go->GetComponent<Mask>();
        return m && m->enabled() && graphic;
    }();
    if ((rectMask || stencilMask) && corner()) {
        Clip k{};
        std::copy(corners, corners + 4, k.quad);
        Box(corners, k.minX, k.minY, k.maxX, k.maxY, k.axisAligned);
        k.parent = clip;
        m_clips.push_back(k);
        clip = static_cast<int>(m_clips.size()) - 1;
    }
    for (Transform* child : go->transform()->children())
        Walk(child->gameObject(), group, clip, false, box);
}

void GraphicRaycaster::Update(bool force) {
    const int frame = Time::frameCount();
    if (!force && frame == m_frame) return;
    // Set before the player check, so without a player the empty list stands for the rest of the
    // frame.
    m_frame = frame;
    m_targets.clear();
    m_clips.clear();
    m_pending.clear();
    m_groups.clear();
    Player* player = Player::Current();
    if (!player) return;
    // Walk resolves boxes from the layout, so the layout has to be current first.
    LayoutSystem::Current().UpdateIfStale();
    std::vector<GameObject*> stack;
    // Stops at the first enabled canvas on each branch, because Walk handles the canvases nested
    // in it. A disabled canvas is passed through and its children are searched. The lambda
    // receives itself as `self` in order to recurse.
    auto findCanvases = [&](auto& self, GameObject* go) -> void {
        if (!go->activeSelf() || go->IsDestroyPending()) return;
        if (auto* cv = go->GetComponent<Canvas>(); cv && cv->enabled()) {
            // World-space canvases and canvases drawn into a texture are not on the screen.
            if (cv->renderMode == RenderMode::WorldSpace) return;
            if (cv->renderMode == RenderMode::ScreenSpaceCamera && cv->worldCamera() &&
                cv->worldCamera()->isActiveAndEnabled() && cv->worldCamera()->targetTexture())
                return;
            // Overlay canvases get order 1 and so rank above all others, whatever the
            // sortingOrder; seq keeps the order of discovery for ties.
            m_groups.push_back({cv->renderMode == RenderMode::ScreenSpaceOverlay ? 1 : 0,
                                cv->sortingOrder, static_cast<int>(m_groups.size())});
            Walk(go, static_cast<int>(m_groups.size()) - 1, -1, true,
                 LayoutSystem::CanvasBox(go, std::max(1, Screen::width()),
                                         std::max(1, Screen::height()), nullptr, nullptr));
            return;
        }
        for (Transform* child : go->transform()->children()) self(self, child->gameObject());
    };
    for (auto& scene : player->scenes())
        if (scene->loaded) scene->roots.ForEach([&](GameObject* go) { findCanvases(findCanvases, go); });
    // Draw order: groups sorted as the renderer sorts them, hierarchy order inside each.
    std::vector<int> rank(m_groups.size());
    {
        std::vector<int> order(m_groups.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const Group& x = m_groups[static_cast<std::size_t>(a)];
            const Group& y = m_groups[static_cast<std::size_t>(b)];
            if (x.order != y.order) return x.order < y.order;
            if (x.sortingOrder != y.sortingOrder) return x.sortingOrder < y.sortingOrder;
            return x.seq < y.seq;
        });
        for (std::size_t i = 0; i < order.size(); ++i) rank[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    }
    // The sort must be stable, since it is what keeps Walk's hierarchy order inside a group.
    std::stable_sort(m_pending.begin(), m_pending.end(), [&](const Pending& a, const Pending& b) {
        return rank[static_cast<std::size_t>(a.group)] < rank[static_cast<std::size_t>(b.group)];
    });
    m_targets.reserve(m_pending.size());
    for (auto& p : m_pending) m_targets.push_back(p.target);
}

}  // namespace engine

/*
 * Sizes and places UI rectangles and turns them into boxes for drawing. Controllers register while
 * enabled; LayoutSystem::Update maps them to their outermost groups, keeps each such root's
 * subtree as a LayoutRegion, and runs RunPass on the regions whose inputs changed. A pass handles
 * width and then height: sizes are gathered from children to parents, then fitters and groups
 * write rectangles from parents to children. Change detection joins marks on transforms with
 * compared values of fields that have no setters. Resolve separately combines a transform with its
 * parent's box and keeps the result until a mark or a new parent box.
 */
#include "engine/ui/Layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/Renderer.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIRenderer.h"

namespace engine {

// Padding is authored as [left, right, top, bottom].
template <>
struct FieldCodec<RectOffset> {
    // Requires an array of four. The clamp to a million either way keeps the cast to int in range,
    // and a value that is not finite becomes 0.
    static void Load(RectOffset& v, const Json& j, LoadContext& ctx) {
        detail::CheckArray(j, 4, ctx);
        auto n = [&](int i) {
            const float f = detail::Num(j[static_cast<std::size_t>(i)], ctx);
            return std::isfinite(f) ? static_cast<int>(std::clamp(f, -1e6f, 1e6f)) : 0;
        };
        v = {n(0), n(1), n(2), n(3)};
    }
    // The order must match Load: left, right, top, bottom.
    static Json Save(const RectOffset& v, SaveContext&) {
        return Json::array({v.left, v.right, v.top, v.bottom});
    }
};

namespace {

using gfx::Affine;

bool Finite(double v) {
    return std::isfinite(v);
}

// Axis 0 means x and width, axis 1 means y and height, throughout the layout code.
float Axis(Vector2 v, int axis) {
    return axis == 0 ? v.x : v.y;
}

Affine Local(double px, double py, const Quaternion& q, double sx, double sy) {
    // Rotation about z (the UI's only axis).
    double c = 1, s = 0;
    if (q.z != 0) {
        // Half the angle is atan2(z, w): for z = w = 0.7071 that is 45 degrees, doubled to 90,
        // which gives c = 0 and s = 1.
        const double a = 2.0 * std::atan2(static_cast<double>(q.z), static_cast<double>(q.w));
        c = std::cos(a);
        s = std::sin(a);
    }
    // The x axis column (a, b), the y axis column (c, d), then the translation. Scale is applied
    // before rotation.
    return {c * sx, s * sx, -s * sy, c * sy, px, py};
}

// A 64-bit digest of the values a layout reads.
struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    // Depends on the order of the values, so two fields that swap their values change the digest.
    void Add(std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 1099511628211ull;
    }
    void Add(float f) {
        // Hashed by bit pattern: an unchanged NaN gives the same digest, while 0 and -0 differ.
        std::uint32_t b;
        std::memcpy(&b, &f, 4);
        Add(static_cast<std::uint64_t>(b));
    }
    void Add(Vector2 v) {
        Add(v.x);
        Add(v.y);
    }
    // Goes through 32 bits so a negative value is not sign-extended: -1 adds 0xffffffff.
    void Add(int v) { Add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v))); }
    void Add(bool v) { Add(static_cast<std::uint64_t>(v ? 1 : 2)); }
};

// What one element contributes: its layout element overrides, its group, text or image.
struct Parts {
    std::vector<LayoutElement*> elements;
    LayoutGroup* group = nullptr;
    std::vector<LayoutController*> self;  // fitters
    Text* text = nullptr;
    Image* image = nullptr;
};

// Sorts a component list into the roles layout knows. The group test comes before the controller
// test, so a group never lands among the fitters, and a second group is dropped. Of texts and
// images the first found wins, so at most one of the two is set.
Parts PartsOf(GameObject* go) {
    Parts p;
    for (auto& c : go->components()) {
        Component* comp = c.get();
        if (comp->IsDestroyPending()) continue;
        auto* b = dynamic_cast<Behaviour*>(comp);
        // Checks the component's own switch, not whether its object is active; Collect deals with
        // inactive objects.
        if (!b || !b->enabled()) continue;
        if (auto* e = dynamic_cast<LayoutElement*>(b)) {
            p.elements.push_back(e);
        } else if (auto* g = dynamic_cast<LayoutGroup*>(b)) {
            if (!p.group) p.group = g;
        } else if (auto* f = dynamic_cast<LayoutController*>(b)) {
            p.self.push_back(f);
        } else if (auto* t = dynamic_cast<Text*>(b)) {
            if (!p.text && !p.image) p.text = t;
        } else if (auto* i = dynamic_cast<Image*>(b)) {
            if (!p.text && !p.image) p.image = i;
        }
    }
    return p;
}

// Must pick the same group as PartsOf, since LayoutRootOf uses this one to find the root and
// Collect uses the other to descend from it.
LayoutGroup* GroupOf(GameObject* go) {
    for (auto& c : go->components())
        if (auto* g = dynamic_cast<LayoutGroup*>(c.get()); g && g->enabled() && !g->IsDestroyPending())
            return g;
    return nullptr;
}

// One enabled element that asks for it is enough, whatever the others say.
bool Ignored(RectTransform* rt) {
    for (auto* e : rt->gameObject()->GetComponents<LayoutElement>())
        if (e->enabled() && e->ignoreLayout()) return true;
    return false;
}

// Layout units per sprite pixel; the sprite must not be null. With 200 pixels per unit and a
// multiplier of 1 the factor is 0.5, so a 64 pixel sprite is 32 units wide. The floors keep the
// divisor above zero.
float SpriteScale(const Image& img) {
    const Sprite* s = img.sprite();
    return 100.0f / (std::max(s->pixelsPerUnit(), 1e-3f) * std::max(img.pixelsPerUnitMultiplier, 1e-3f));
}

// One element's sizes along `axis` (width: its rectangle's width, for wrapped text heights):
// of its layout elements' values that are set, the highest priority's (the largest at equal
// priority); groups, texts and images offer theirs at priority 0.
LayoutSizes SizesOf(const Parts& p, int axis, float width) {
    // Slots 0, 1 and 2 are minimum, preferred and flexible; -1 means nobody has offered a value
    // yet.
    float props[3] = {-1, -1, -1};
    int prio[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    auto offer = [&](int k, float v, int priority) {
        // A negative or non-finite value counts as unset, so an element that leaves a size at -1
        // does not hide what the text or group offers.
        if (!(v >= 0) || !std::isfinite(v)) return;
        // If a text prefers 80 at priority 0, an element asking for 50 at priority 1 gives 50, but
        // at priority 0 the larger 80 stays.
        if (priority > prio[k]) {
            props[k] = v;
            prio[k] = priority;
        } else if (priority == prio[k] && v > props[k]) {
            props[k] = v;
        }
    };
    if (p.group) {
        // Reads totals stored by CalcAlongAxis, so that must have run for this axis first; RunPass
        // calls it just before.
        const LayoutSizes& t = p.group->total(axis);
        offer(0, t.min, 0);
        offer(1, t.preferred, 0);
        offer(2, t.flexible, 0);
    } else if (p.text) {
        // A text may shrink to nothing. Its preferred height depends on the width it wraps in,
        // which is why width has to be settled before height.
        offer(0, 0, 0);
        auto& te = UIRenderer::Current().textEngine();
        const double pref =
            axis == 0 ? te.PreferredWidth(p.text->Settings(0, 0, 1), p.text->text)
                      : te.PreferredHeight(p.text->Settings(std::max(0.0f, width), 0, 1), p.text->text);
        offer(1, static_cast<float>(pref), 0);
    } else if (p.image) {
        const Image& img = *p.image;
        float pref = 0, min = 0;
        if (const Sprite* s = img.sprite()) {
            const float k = SpriteScale(img);
            pref = (axis == 0 ? s->rect().width : s->rect().height) * k;
            if (img.type == Image::Type::Sliced || img.type == Image::Type::Tiled) {
                const Vector4 b = s->border();  // left, bottom, right, top
                // A sliced or tiled image cannot shrink below its two borders: 10 + 10 pixels at a
                // factor of 0.5 make a minimum of 10.
                min = (axis == 0 ? b.x + b.z : b.y + b.w) * k;
            }
        }
        offer(0, min, 0);
        offer(1, pref, 0);
    }
    for (LayoutElement* e : p.elements) {
        offer(0, axis == 0 ? e->minWidth() : e->minHeight(), e->layoutPriority());
        offer(1, axis == 0 ? e->preferredWidth() : e->preferredHeight(), e->layoutPriority());
        offer(2, axis == 0 ? e->flexibleWidth() : e->flexibleHeight(), e->layoutPriority());
    }
    LayoutSizes out;
    // Unset slots become 0, and preferred is raised to the minimum: 40 and 30 come out as 40 and
    // 40.
    out.min = std::max(0.0f, props[0]);
    out.preferred = std::max(out.min, std::max(0.0f, props[1]));
    out.flexible = std::max(0.0f, props[2]);
    return out;
}

// The canvas a root box comes from: the topmost enabled canvas above (or on) `t`.
Canvas* RootCanvasOf(Transform* t, std::vector<Transform*>& chain) {
    // On success the chain runs from the canvas down to `t`, both included, so a length of 1 tells
    // callers that `t` is the canvas itself.
    chain.clear();
    for (Transform* x = t; x; x = x->parent()) chain.push_back(x);
    std::reverse(chain.begin(), chain.end());
    // Searched from the top, so an outer enabled canvas wins over the ones nested in it.
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (auto* cv = chain[i]->gameObject()->GetComponent<Canvas>(); cv && cv->enabled()) {
            chain.erase(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(i));
            return cv;
        }
    return nullptr;
}

// A camera canvas takes the size of its camera's texture when the camera is active and has one;
// otherwise the screen counts. At least 1 by 1, so divisions by the size stay defined.
Vector2 TargetSize(Canvas* cv) {
    if (cv->renderMode == RenderMode::ScreenSpaceCamera)
        if (Camera* cam = cv->worldCamera(); cam && cam->isActiveAndEnabled())
            if (RenderTexture* rt = cam->targetTexture())
                return {static_cast<float>(std::max(1, rt->width())),
                        static_cast<float>(std::max(1, rt->height()))};
    return {static_cast<float>(std::max(1, Screen::width())),
            static_cast<float>(std::max(1, Screen::height()))};
}

LayoutBox RootBoxOf(Canvas* cv) {
    const Vector2 target = TargetSize(cv);
    float scale = 1;
    return LayoutSystem::CanvasBox(cv->gameObject(), static_cast<int>(target.x),
                                   static_cast<int>(target.y), &scale, nullptr);
}

// The size of the rectangle `rt`'s parent lays it out in; false when it is on no canvas.
bool ParentSizeOf(RectTransform* rt, Vector2& out, std::vector<Transform*>& chain,
                  Canvas** canvas = nullptr, LayoutBox* canvasBox = nullptr) {
    // The size is worked out anew from the canvas downwards instead of read from kept boxes, so it
    // is right even while boxes are out of date.
    Canvas* cv = RootCanvasOf(rt, chain);
    if (!cv) return false;
    const LayoutBox root = RootBoxOf(cv);
    if (canvas) *canvas = cv;
    if (canvasBox) *canvasBox = root;
    Vector2 size{root.rect.width, root.rect.height};
    if (chain.size() == 1) {
        // The root canvas itself covers the target.
        out = size;
        return true;
    }
    // Stops before the last entry, which is `rt` itself. A plain transform in between hands its
    // parent's size on unchanged.
    for (std::size_t i = 1; i + 1 < chain.size(); ++i)
        if (auto* r = dynamic_cast<RectTransform*>(chain[i])) size = RectSizeIn(*r, size);
    out = size;
    return true;
}

}  // namespace

// The anchors take a share of the parent and sizeDelta is added: anchors 0 to 1 in a parent of 200
// with a delta of -20 give 180. With both anchors at one point the size is the delta alone.
// Negative results become 0.
Vector2 RectSizeIn(const RectTransform& rt, Vector2 parentSize) {
    const float w = (rt.anchorMax().x - rt.anchorMin().x) * parentSize.x + rt.sizeDelta().x;
    const float h = (rt.anchorMax().y - rt.anchorMin().y) * parentSize.y + rt.sizeDelta().y;
    return {std::max(0.0f, w), std::max(0.0f, h)};
}

// Returns false, with `out` untouched, for null or for a rectangle on no canvas.
bool RectSizeOf(RectTransform* rt, Vector2& out) {
    if (!rt) return false;
    std::vector<Transform*> chain;
    Vector2 parent;
    if (!ParentSizeOf(rt, parent, chain)) return false;
    out = chain.size() == 1 ? parent : RectSizeIn(*rt, parent);
    return true;
}

// The lower left corner measured from the lower anchor: position 10, delta 100 and pivot 0.5 give
// -40. OffsetMax gives 60 for the same values, and the two differ by the delta.
Vector2 OffsetMin(const RectTransform& rt) {
    return {rt.anchoredPosition().x - rt.sizeDelta().x * rt.pivot().x,
            rt.anchoredPosition().y - rt.sizeDelta().y * rt.pivot().y};
}
Vector2 OffsetMax(const RectTransform& rt) {
    return {rt.anchoredPosition().x + rt.sizeDelta().x * (1 - rt.pivot().x),
            rt.anchoredPosition().y + rt.sizeDelta().y * (1 - rt.pivot().y)};
}
// Moves the lower corner while the upper one stays. From the values above, -40 to -20 shrinks the
// delta to 80 and moves the position from 10 to 20, which leaves the upper offset at 60.
void SetOffsetMin(RectTransform& rt, Vector2 value) {
    const Vector2 d = value - OffsetMin(rt);
    rt.SetSizeDelta(rt.sizeDelta() - d);
    rt.SetAnchoredPosition({rt.anchoredPosition().x + d.x * (1 - rt.pivot().x),
                            rt.anchoredPosition().y + d.y * (1 - rt.pivot().y)});
}
// The mirror case: the delta grows by the change and the position moves by the pivot's share of
// it, so the lower offset stays.
void SetOffsetMax(RectTransform& rt, Vector2 value) {
    const Vector2 d = value - OffsetMax(rt);
    rt.SetSizeDelta(rt.sizeDelta() + d);
    rt.SetAnchoredPosition({rt.anchoredPosition().x + d.x * rt.pivot().x,
                            rt.anchoredPosition().y + d.y * rt.pivot().y});
}

// The inverse of RectSizeIn on one axis with the anchors kept: a size of 150 across a full span of
// a 200 parent needs a delta of -50.
void SetSizeWithCurrentAnchors(RectTransform& rt, int axis, float size, Vector2 parentSize) {
    const float span = Axis(rt.anchorMax(), axis) - Axis(rt.anchorMin(), axis);
    rt.SetSizeDelta(axis, size - Axis(parentSize, axis) * span);
}

// ---- controllers ----------------------------------------------------------------------------

void LayoutElement::MarkChanged() {
    // An element that has no object yet has nothing to mark.
    if (GameObject* go = gameObject()) go->transform()->MarkLayoutDirty();
}

void LayoutController::OnEnable() {
    LayoutSystem::Current().Register(this);
}
void LayoutController::OnDisable() {
    LayoutSystem::Current().Unregister(this);
}
// Unregisters again in case the controller is still listed; erasing a missing entry does nothing.
// The system holds raw pointers, so a controller has to leave the list before it dies.
void LayoutController::OnDestroy() {
    LayoutSystem::Current().Unregister(this);
}

// Keeps the list free of duplicates when a controller is enabled more than once.
void LayoutSystem::Register(LayoutController* c) {
    if (std::find(m_controllers.begin(), m_controllers.end(), c) == m_controllers.end())
        m_controllers.push_back(c);
}
void LayoutSystem::Unregister(LayoutController* c) {
    std::erase(m_controllers, c);
}
// Transforms keep their old layoutSlot after this; Resolve checks the range and the owner before
// it uses one.
void LayoutSystem::Shutdown() {
    m_controllers.clear();
    m_entries.clear();
    m_freeEntries.clear();
    m_roots.clear();
    m_laidOutRoots.clear();
    m_regions.clear();
    m_canvases.clear();
}

// Places a child along `axis` from the parent's left (x) or top (y) edge.
static void SetChildAlongAxis(RectTransform* rt, int axis, float pos, float size, bool setSize,
                              float scale = 1) {
    // Both anchors go to one point, left for x and top (1) for y, so sizeDelta becomes the child's
    // size.
    const float anchor = axis == 0 ? 0.0f : 1.0f;
    rt->SetAnchorMin(axis, anchor);
    rt->SetAnchorMax(axis, anchor);
    // Without setSize the child keeps its own size and the `size` argument is ignored.
    if (setSize) rt->SetSizeDelta(axis, size);
    const float s = Axis(rt->sizeDelta(), axis) * scale;
    const float p = Axis(rt->pivot(), axis);
    // Anchored y grows upwards while `pos` counts down from the top, hence the signs. With pos 10,
    // size 40 and pivot 0.5 this gives 30 for x and -30 for y.
    rt->SetAnchoredPosition(axis, axis == 0 ? pos + s * p : -pos - s * (1 - p));
}

// The nine alignments run row by row: the remainder is the column and the quotient the row. Value
// 5 gives 1 horizontally (right) and 0.5 vertically (middle).
float LayoutGroup::AlignmentOnAxis(int axis) const {
    const int a = std::clamp(static_cast<int>(childAlignment), 0, 8);
    return axis == 0 ? static_cast<float>(a % 3) * 0.5f : static_cast<float>(a / 3) * 0.5f;
}

// Size 200 with padding 10 + 10 and content 100 leaves 80; centred, the content starts at 10 + 40
// = 50. When the content is too large the surplus is negative and centring lets it overflow on
// both sides.
float LayoutGroup::StartOffset(int axis, float requiredSpaceWithoutPadding, Vector2 size) const {
    const float required =
        requiredSpaceWithoutPadding +
        static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
    const float surplus = Axis(size, axis) - required;
    return static_cast<float>(axis == 0 ? padding.left : padding.top) +
           surplus * AlignmentOnAxis(axis);
}

// Carries on from the digest passed in and stores it back, so derived groups can chain their own
// fields after these. A field that layout reads but no AddFields covers would change without a new
// layout.
static void AddGroupFields(std::uint64_t& d, const LayoutGroup& g) {
    Digest h{d};
    h.Add(g.padding.left);
    h.Add(g.padding.right);
    h.Add(g.padding.top);
    h.Add(g.padding.bottom);
    h.Add(static_cast<int>(g.childAlignment));
    d = h.h;
}

// A child whose size the group does not control offers its current sizeDelta as both minimum and
// preferred. Forced expansion raises the flexible share to at least 1, so such children join in
// dividing spare room.
LayoutSizes HorizontalOrVerticalLayoutGroup::ChildSizes(RectTransform* child, int axis,
                                                       const LayoutSizes& s) const {
    const bool control = axis == 0 ? childControlWidth : childControlHeight;
    const bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    LayoutSizes r;
    if (!control) {
        r.min = Axis(child->sizeDelta(), axis);
        r.preferred = r.min;
        r.flexible = 0;
    } else {
        r = s;
    }
    if (expand) r.flexible = std::max(r.flexible, 1.0f);
    return r;
}

// Gives 1 when scaling is off or the scale is not finite, so one bad child cannot spoil the
// totals.
static float ScaleOf(RectTransform* rt, int axis, bool use) {
    if (!use) return 1;
    const float s = axis == 0 ? rt->localScale().x : rt->localScale().y;
    return std::isfinite(s) ? s : 1;
}

// Adds up what the group asks for on one axis and stores it in m_total, which both SizesOf and
// SetChildren read later. The sizes come unscaled from the children's own nodes.
LayoutSizes HorizontalOrVerticalLayoutGroup::CalcAlongAxis(
    int axis, const std::vector<RectTransform*>& children, const std::vector<LayoutSizes>& sizes,
    Vector2 size) {
    (void)size;
    const float pad = static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
    const bool useScale = axis == 0 ? childScaleWidth : childScaleHeight;
    // True across the stacking direction: width for a vertical group, height for a horizontal one.
    const bool alongOther = isVertical() ^ (axis == 1);
    float totalMin = pad, totalPref = pad, totalFlex = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        LayoutSizes c = ChildSizes(children[i], axis, sizes[i]);
        const float k = ScaleOf(children[i], axis, useScale);
        c.min *= k;
        c.preferred *= k;
        c.flexible *= k;
        if (alongOther) {
            // Across the stack the widest child decides, with the padding added to it.
            totalMin = std::max(c.min + pad, totalMin);
            totalPref = std::max(c.preferred + pad, totalPref);
            totalFlex = std::max(c.flexible, totalFlex);
        } else {
            // Along the stack the sizes add up: padding 20, spacing 5 and children of 30 and 40
            // make 20 + 35 + 45 = 100, less the trailing spacing removed below, 95.
            totalMin += c.min + spacing;
            totalPref += c.preferred + spacing;
            totalFlex += c.flexible;
        }
    }
    if (!alongOther && !children.empty()) {
        totalMin -= spacing;
        totalPref -= spacing;
    }
    totalPref = std::max(totalMin, totalPref);
    m_total[axis] = {totalMin, totalPref, totalFlex};
    return m_total[axis];
}

// Places the children from the totals CalcAlongAxis left for the same axis, so that call has to
// come first with the same children.
void HorizontalOrVerticalLayoutGroup::SetChildren(int axis,
                                                  const std::vector<RectTransform*>& children,
                                                  const std::vector<LayoutSizes>& sizes,
                                                  Vector2 size) {
    const float own = Axis(size, axis);
    const bool control = axis == 0 ? childControlWidth : childControlHeight;
    const bool useScale = axis == 0 ? childScaleWidth : childScaleHeight;
    const bool alongOther = isVertical() ^ (axis == 1);
    const float align = AlignmentOnAxis(axis);
    const std::size_t n = children.size();
    if (alongOther) {
        const float inner =
            own - static_cast<float>(axis == 0 ? padding.horizontal() : padding.vertical());
        for (std::size_t i = 0; i < n; ++i) {
            RectTransform* child = children[i];
            const LayoutSizes c = ChildSizes(child, axis, sizes[i]);
            const float k = ScaleOf(child, axis, useScale);
            // A child fills the inner space within its limits. With inner 180, minimum 20 and
            // preferred 100 it gets 100, or 180 if it is flexible. The inner max keeps the upper
            // bound from falling below the lower one, which std::clamp requires.
            const float required =
                std::clamp(inner, c.min, std::max(c.min, c.flexible > 0 ? own : c.preferred));
            const float start = StartOffset(axis, required * k, size);
            if (control) {
                SetChildAlongAxis(child, axis, start, required, true, k);
            } else {
                // An uncontrolled child keeps its size and is aligned inside the space it was
                // given.
                const float offset = (required - Axis(child->sizeDelta(), axis)) * align;
                SetChildAlongAxis(child, axis, start + offset * k, 0, false, k);
            }
        }
        return;
    }
    const LayoutSizes& t = m_total[axis];
    float pos = static_cast<float>(axis == 0 ? padding.left : padding.top);
    float flexMul = 0;
    const float surplus = own - t.preferred;
    if (surplus > 0) {
        // Spare room goes to flexible children if there are any; otherwise the whole block is
        // shifted by the alignment. StartOffset adds the padding itself, so it is taken out of the
        // total first.
        if (t.flexible == 0)
            pos = StartOffset(axis,
                              t.preferred - static_cast<float>(axis == 0 ? padding.horizontal()
                                                                         : padding.vertical()),
                              size);
        else if (t.flexible > 0)
            flexMul = surplus / t.flexible;
    }
    float lerp = 0;
    // How far the children grow from minimum to preferred: own size 150 between 100 and 200 gives
    // 0.5, so a child with 40 and 80 gets 60. The test avoids dividing zero by zero.
    if (t.min != t.preferred) lerp = std::clamp((own - t.min) / (t.preferred - t.min), 0.0f, 1.0f);
    for (std::size_t j = 0; j < n; ++j) {
        // Reversing changes the visiting order alone; sizes[i] still belongs to children[i].
        const std::size_t i = reverseArrangement ? n - 1 - j : j;
        RectTransform* child = children[i];
        const LayoutSizes c = ChildSizes(child, axis, sizes[i]);
        const float k = ScaleOf(child, axis, useScale);
        float childSize = c.min + (c.preferred - c.min) * lerp;
        // A surplus of 100 over flexible shares of 1 and 3 makes flexMul 25, so the children gain
        // 25 and 75.
        childSize += c.flexible * flexMul;
        if (control) {
            SetChildAlongAxis(child, axis, pos, childSize, true, k);
        } else {
            const float offset = (childSize - Axis(child->sizeDelta(), axis)) * align;
            SetChildAlongAxis(child, axis, pos + offset * k, 0, false, k);
        }
        // Advances by the allotted size, even when the child itself is smaller or larger than
        // that.
        pos += childSize * k + spacing;
    }
}

void HorizontalOrVerticalLayoutGroup::AddFields(std::uint64_t& d) const {
    AddGroupFields(d, *this);
    Digest h{d};
    h.Add(spacing);
    h.Add(childForceExpandWidth);
    h.Add(childForceExpandHeight);
    h.Add(childControlWidth);
    h.Add(childControlHeight);
    h.Add(childScaleWidth);
    h.Add(childScaleHeight);
    h.Add(reverseArrangement);
    // The direction is included, so groups with equal fields but different stacking do not share a
    // digest.
    h.Add(isVertical());
    d = h.h;
}

// Whole cells that fit in `space` (at least 1; a cell of no size: all of them).
static int CellsThatFit(float space, float cell, float gap, int count) {
    // Written so that NaN takes this branch too, before it could reach the division.
    if (!(cell + gap > 0)) return std::max(1, count);
    // n cells need n - 1 gaps, so one gap is added to the space: 320 with cells of 100 and gaps of
    // 10 gives 330 / 110 = 3. The 0.001 absorbs rounding just below a whole number.
    const double n = std::floor((static_cast<double>(space) + gap + 0.001) / (cell + gap));
    if (!(n >= 1)) return 1;
    // Limited to the child count before the cast, so a tiny cell in a huge space cannot overflow
    // the int.
    return static_cast<int>(std::min<double>(n, std::max(1, count)));
}

// Rounds up: 7 children in rows of 3 need 3 rows. A divisor of zero or less returns `a` instead of
// dividing.
static int CeilDiv(int a, int b) {
    return b <= 0 ? a : (a + b - 1) / b;
}

// Asks for room for whole cells and ignores the children's own sizes; just their number counts.
// The width is found without knowing the rectangle, the height may depend on its width.
LayoutSizes GridLayoutGroup::CalcAlongAxis(int axis, const std::vector<RectTransform*>& children,
                                           const std::vector<LayoutSizes>& sizes, Vector2 size) {
    (void)sizes;
    const int count = static_cast<int>(children.size());
    const int k = std::max(1, constraintCount);
    if (axis == 0) {
        int minCols = 1, prefCols = 1;
        if (constraint == Constraint::FixedColumnCount) {
            minCols = prefCols = k;
        } else if (constraint == Constraint::FixedRowCount) {
            minCols = prefCols = CeilDiv(count, k);
        } else {
            minCols = 1;
            // Without a constraint the grid can shrink to one column but prefers to be about
            // square: 10 children give a root of 3.16, so 4 columns.
            prefCols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
        }
        const float pad = static_cast<float>(padding.horizontal());
        // Each column brings a spacing and the last one is taken off: 3 columns of 100 with
        // spacing 10 and padding 20 make 20 + 330 - 10 = 340.
        m_total[0] = {pad + (cellSize.x + spacing.x) * static_cast<float>(minCols) - spacing.x,
                      pad + (cellSize.x + spacing.x) * static_cast<float>(prefCols) - spacing.x,
                      -1};
        m_total[0].preferred = std::max(m_total[0].min, m_total[0].preferred);
        m_total[0].flexible = 0;
        return m_total[0];
    }
    int minRows = 1;
    if (constraint == Constraint::FixedColumnCount) {
        minRows = CeilDiv(count, k);
    } else if (constraint == Constraint::FixedRowCount) {
        minRows = k;
    } else {
        // Reads the width already set in the horizontal step, so the height step cannot run first.
        const int perRow = CellsThatFit(size.x - static_cast<float>(padding.horizontal()),
                                        cellSize.x, spacing.x, count);
        minRows = CeilDiv(count, perRow);
    }
    const float space = static_cast<float>(padding.vertical()) +
                        (cellSize.y + spacing.y) * static_cast<float>(minRows) - spacing.y;
    m_total[1] = {space, space, 0};
    return m_total[1];
}

// Gives every laid-out child the same cell size, whatever the child asks for, and fills cells in
// sibling order.
void GridLayoutGroup::SetChildren(int axis, const std::vector<RectTransform*>& children,
                                  const std::vector<LayoutSizes>& sizes, Vector2 size) {
    (void)sizes;
    // Sizes are set with the horizontal pass, places with the vertical one (they need both).
    if (axis == 0) {
        for (RectTransform* c : children) {
            c->SetAnchorMin({0, 1});
            c->SetAnchorMax({0, 1});
            c->SetSizeDelta(cellSize);
        }
        return;
    }
    const int count = static_cast<int>(children.size());
    // The clamps below use the count as their upper bound, which must not drop under 1.
    if (count == 0) return;
    const int k = std::max(1, constraintCount);
    int cellsX = 1, cellsY = 1;
    if (constraint == Constraint::FixedColumnCount) {
        cellsX = k;
        // With no more children than columns a single row is enough, so cellsY stays 1.
        if (count > cellsX) cellsY = CeilDiv(count, cellsX);
    } else if (constraint == Constraint::FixedRowCount) {
        cellsY = k;
        if (count > cellsY) cellsX = CeilDiv(count, cellsY);
    } else {
        cellsX = CellsThatFit(size.x - static_cast<float>(padding.horizontal()), cellSize.x,
                              spacing.x, count);
        cellsY = CellsThatFit(size.y - static_cast<float>(padding.vertical()), cellSize.y,
                              spacing.y, count);
    }
    // The corner's low part picks the right side and its high part the bottom; each mirrors one
    // coordinate in the loop below.
    const int cornerX = static_cast<int>(startCorner) % 2;
    const int cornerY = static_cast<int>(startCorner) / 2;
    int perMain, actualX, actualY;
    if (startAxis == Axis::Horizontal) {
        perMain = cellsX;
        // Counts the cells really used, so the block is aligned by its visible extent: 2 children
        // in a grid of 3 columns are centred as 2 columns wide.
        actualX = std::clamp(cellsX, 1, count);
        actualY = std::clamp(cellsY, 1, CeilDiv(count, perMain));
    } else {
        perMain = cellsY;
        actualY = std::clamp(cellsY, 1, count);
        actualX = std::clamp(cellsX, 1, CeilDiv(count, perMain));
    }
    perMain = std::max(1, perMain);
    const Vector2 required{
        static_cast<float>(actualX) * cellSize.x + static_cast<float>(actualX - 1) * spacing.x,
        static_cast<float>(actualY) * cellSize.y + static_cast<float>(actualY - 1) * spacing.y};
    const Vector2 start{StartOffset(0, required.x, size), StartOffset(1, required.y, size)};
    for (int i = 0; i < count; ++i) {
        int px, py;
        if (startAxis == Axis::Horizontal) {
            // With 3 cells per run, child 4 lands in column 1 of row 1.
            px = i % perMain;
            py = i / perMain;
        } else {
            px = i / perMain;
            py = i % perMain;
        }
        // Mirrors inside the used cells: among 3 columns, column 0 becomes 2.
        if (cornerX == 1) px = actualX - 1 - px;
        if (cornerY == 1) py = actualY - 1 - py;
        RectTransform* c = children[static_cast<std::size_t>(i)];
        SetChildAlongAxis(c, 0, start.x + (cellSize.x + spacing.x) * static_cast<float>(px),
                          cellSize.x, true);
        SetChildAlongAxis(c, 1, start.y + (cellSize.y + spacing.y) * static_cast<float>(py),
                          cellSize.y, true);
    }
}

void GridLayoutGroup::AddFields(std::uint64_t& d) const {
    AddGroupFields(d, *this);
    Digest h{d};
    h.Add(static_cast<int>(startCorner));
    h.Add(static_cast<int>(startAxis));
    h.Add(cellSize);
    h.Add(spacing);
    h.Add(static_cast<int>(constraint));
    h.Add(constraintCount);
    d = h.h;
}

// The rectangle's current width is passed on for wrapped text. Callers rule out Unconstrained
// first, since a mode other than MinSize is taken as preferred here.
static float PreferredOrMin(RectTransform* rt, int axis, ContentSizeFitter::FitMode mode,
                            float width) {
    const LayoutSizes s = SizesOf(PartsOf(rt->gameObject()), axis, width);
    return mode == ContentSizeFitter::FitMode::MinSize ? s.min : s.preferred;
}

// Sizes the rectangle to its own content by changing sizeDelta, so its anchors stay as they are.
// If the object carries a group, that group's totals must already be up to date for the axis.
void ContentSizeFitter::SetLayout(int axis, Vector2 parentSize) {
    auto* rt = dynamic_cast<RectTransform*>(transform());
    if (!rt) return;
    const FitMode mode = axis == 0 ? horizontalFit : verticalFit;
    if (mode == FitMode::Unconstrained) return;
    const float width = RectSizeIn(*rt, parentSize).x;
    SetSizeWithCurrentAnchors(*rt, axis, PreferredOrMin(rt, axis, mode, width), parentSize);
}

void ContentSizeFitter::AddFields(std::uint64_t& d) const {
    Digest h{d};
    h.Add(static_cast<int>(horizontalFit));
    h.Add(static_cast<int>(verticalFit));
    d = h.h;
}

// The ratio is width over height. Zero, negative and non-finite ratios leave the rectangle alone,
// which also keeps the divisions below defined.
void AspectRatioFitter::SetLayout(int axis, Vector2 parentSize) {
    auto* rt = dynamic_cast<RectTransform*>(transform());
    if (!rt || !(aspectRatio > 0) || !std::isfinite(aspectRatio)) return;
    const Vector2 size = RectSizeIn(*rt, parentSize);
    switch (aspectMode) {
        case AspectMode::None:
            return;
        case AspectMode::HeightControlsWidth:
            // Reads the height before this pass's height step has run, so the width can lag one
            // pass behind; LayOut repeats passes for such regions.
            if (axis == 0) SetSizeWithCurrentAnchors(*rt, 0, size.y * aspectRatio, parentSize);
            return;
        case AspectMode::WidthControlsHeight:
            if (axis == 1) SetSizeWithCurrentAnchors(*rt, 1, size.x / aspectRatio, parentSize);
            return;
        case AspectMode::FitInParent:
        case AspectMode::EnvelopeParent: {
            // Both dimensions are written in the width step, as they depend on nothing but the
            // parent, so the height step has nothing left to do.
            if (axis != 0) return;
            rt->SetAnchorMin({0, 0});
            rt->SetAnchorMax({1, 1});
            rt->SetAnchoredPosition({0, 0});
            Vector2 delta{0, 0};
            const bool fit = aspectMode == AspectMode::FitInParent;
            // For a 200 by 100 parent and ratio 1, fitting takes the second branch: the delta of x
            // is 100 - 200 = -100, giving 100 by 100. Enveloping takes the first: the delta of y
            // is 200 - 100 = 100, giving 200 by 200.
            if ((parentSize.y * aspectRatio < parentSize.x) ^ fit)
                delta.y = parentSize.x / aspectRatio - parentSize.y;
            else
                delta.x = parentSize.y * aspectRatio - parentSize.x;
            rt->SetSizeDelta(delta);
            return;
        }
    }
}

void AspectRatioFitter::AddFields(std::uint64_t& d) const {
    Digest h{d};
    h.Add(static_cast<int>(aspectMode));
    h.Add(aspectRatio);
    d = h.h;
}

// ---- the pass -------------------------------------------------------------------------------

// One element of a layout root's region: the root, and the children of every group in it.
struct LayoutNode {
    // Raw pointers here are followed only while the region is known to match the tree; StillValid
    // or the absence of marks has to establish that first.
    RectTransform* rt;
    ObjectId id;
    int parent;  // index in the region, -1 for the root
    bool laidOut;  // false: a child its group skips (inactive, ignoring layout); not descended
    Parts parts;
    // Indices rather than pointers, as the node vector grows while the region is collected.
    std::vector<int> kids;  // laid-out children (groups only)
    // Refreshed twice per axis in RunPass: before the sizes are gathered, and again after the
    // parent and the fitters have written the rectangle.
    Vector2 size;
    LayoutSizes sizes[2];
    // What the region's shape was built from: the object's components (and which were
    // enabled), whether it was active, and a group's children.
    struct Comp {
        Component* c;
        ObjectId id;
        Behaviour* b;  // null: not a behaviour
        bool on;
    };
    std::vector<Comp> comps;
    bool active = false;
    bool ignored = false;
    bool truncated = false;  // a group at the depth limit: its children are not laid out
    // Holds all child transforms, also those without a rectangle, so adding, removing or
    // reordering one is noticed.
    std::vector<std::pair<Transform*, ObjectId>> children;
};

struct LayoutRegion {
    // In pre-order: a parent's index is lower than its children's. RunPass relies on it to go
    // parents first forwards and children first backwards.
    std::vector<LayoutNode> nodes;
    bool tooDeep = false;
    bool rootIsCanvas = false;  // a group on a root canvas: its size is the canvas's
    bool feedsBack = false;     // an aspect fitter: sizes can depend on the last pass
    std::vector<int> valueNodes;  // laid-out nodes with a group, fitter, text or image
    // An upper bound for the snapshot buffer; the 2 it starts with are the words of the parent
    // size.
    std::size_t snapshotWords = 2;
};

namespace {

using Node = LayoutNode;
using Region = LayoutRegion;

std::size_t WordsOf(const LayoutNode& n);

// Appends a node for `rt` and descends while it is laid out and has a group. Skipped children get
// a node as well, so StillValid notices when they become active or stop ignoring layout.
void Collect(RectTransform* rt, int parent, int depth, bool laidOut, Region& r) {
    const int index = static_cast<int>(r.nodes.size());
    GameObject* go = rt->gameObject();
    {
        Node n{rt, rt->GetInstanceID(), parent, laidOut, PartsOf(go), {}, {}, {}, {}, false,
               false, false, {}};
        for (auto& c : go->components()) {
            auto* b = dynamic_cast<Behaviour*>(c.get());
            n.comps.push_back({c.get(), c->GetInstanceID(), b,
                               (!b || b->enabled()) && !c->IsDestroyPending()});
        }
        n.active = go->activeSelf() && !go->IsDestroyPending();
        for (auto* e : n.parts.elements) n.ignored = n.ignored || e->ignoreLayout();
        for (auto* sc : n.parts.self) r.feedsBack = r.feedsBack || dynamic_cast<AspectRatioFitter*>(sc);
        r.snapshotWords += WordsOf(n);
        // Skipped nodes are left out, as their components have no say in the layout.
        if (laidOut && (n.parts.group || !n.parts.self.empty() || n.parts.text || n.parts.image))
            r.valueNodes.push_back(index);
        r.nodes.push_back(std::move(n));
    }
    if (parent >= 0 && laidOut) r.nodes[static_cast<std::size_t>(parent)].kids.push_back(index);
    if (!laidOut || !r.nodes.back().parts.group) return;
    if (depth >= LayoutSystem::kMaxDepth) {
        r.tooDeep = true;
        // Found by index, since pushing nodes can move the vector's storage and a reference would
        // not survive the recursion.
        r.nodes[static_cast<std::size_t>(index)].truncated = true;
        return;
    }
    for (Transform* c : rt->children()) {
        r.nodes[static_cast<std::size_t>(index)].children.push_back({c, c->GetInstanceID()});
        auto* k = dynamic_cast<RectTransform*>(c);
        if (!k) continue;
        GameObject* kgo = k->gameObject();
        const bool on = kgo->activeSelf() && !kgo->IsDestroyPending() && !Ignored(k);
        Collect(k, index, depth + 1, on, r);
    }
}

// Whether every element's ignoreLayout is what it was when the region was collected.
bool IgnoredAsCollected(const Region& r) {
    // A cheaper check than StillValid, for the case where no mark was set and just component
    // values differ.
    for (const Node& n : r.nodes) {
        bool ignored = false;
        for (auto* e : n.parts.elements) ignored = ignored || e->ignoreLayout();
        if (ignored != n.ignored) return false;
    }
    return true;
}

// Whether the live tree still has the shape the region was built from. Pointers are compared
// before they are followed, and ids with them, so nothing freed is ever read.
bool StillValid(const Region& r) {
    // Relies on pre-order: a parent's child list is compared before the children's nodes come up,
    // so a removed child ends the check before its pointer is used. The root itself has no parent
    // here and must be confirmed by the caller.
    for (const Node& n : r.nodes) {
        GameObject* go = n.rt->gameObject();
        const auto& comps = go->components();
        if (comps.size() != n.comps.size()) return false;
        for (std::size_t i = 0; i < comps.size(); ++i) {
            const auto& k = n.comps[i];
            Component* c = comps[i].get();
            // Components are matched here before n.parts is read below, because the parts point to
            // the same components.
            if (c != k.c || c->GetInstanceID() != k.id) return false;
            if (((!k.b || k.b->enabled()) && !c->IsDestroyPending()) != k.on) return false;
        }
        if ((go->activeSelf() && !go->IsDestroyPending()) != n.active) return false;
        bool ignored = false;
        for (auto* e : n.parts.elements) ignored = ignored || e->ignoreLayout();
        if (ignored != n.ignored) return false;
        // Nodes whose children were not collected have no list to compare.
        if (!n.laidOut || !n.parts.group || n.truncated) continue;
        const auto& kids = n.rt->children();
        if (kids.size() != n.children.size()) return false;
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (kids[i] != n.children[i].first || kids[i]->GetInstanceID() != n.children[i].second)
                return false;
    }
    return true;
}

// The values a region's layout reads, word by word: compared whole against the last pass's.
struct Snap {
    // The write position, with no bounds check: the buffer must hold the region's snapshotWords
    // beforehand.
    std::uint32_t* p;
    void Add(std::uint64_t x) {
        *p++ = static_cast<std::uint32_t>(x);
        *p++ = static_cast<std::uint32_t>(x >> 32);
    }
    void Add(float f) { std::memcpy(p++, &f, 4); }
    void Add(Vector2 x) {
        Add(x.x);
        Add(x.y);
    }
    void Add(int x) { *p++ = static_cast<std::uint32_t>(x); }
    void Add(bool x) { *p++ = x ? 1u : 2u; }
};

// The most words a node can add to a snapshot.
std::size_t WordsOf(const LayoutNode& n) {
    // Covers what AddInputs (12 words) and AddValues write: 2 for a group or fitter, 7 for an
    // element, 10 for a text or 4 for an image. Raise it when either function writes more, or Snap
    // runs past the buffer.
    return 16 + 2 * n.parts.self.size() + 8 * n.parts.elements.size() + 12 + 4;
}

// These are also the values groups and fitters write, so comparing them before and after a pass
// shows whether the pass moved something.
void AddInputs(Snap& h, const RectTransform& rt) {
    h.Add(rt.anchorMin());
    h.Add(rt.anchorMax());
    h.Add(rt.anchoredPosition());
    h.Add(rt.sizeDelta());
    h.Add(rt.pivot());
    h.Add(rt.localScale().x);
    h.Add(rt.localScale().y);
}

// What a node's components give its layout (layout elements mark their changes; the others'
// values are compared).
void AddValues(Snap& h, const Node& n, bool elements) {
    {
        const Parts& p = n.parts;
        if (p.group) {
            // Starts from 0 each time, so the digest depends on this component's fields alone.
            std::uint64_t d = 0;
            p.group->AddFields(d);
            h.Add(d);
        }
        for (auto* s : p.self) {
            std::uint64_t d = 0;
            s->AddFields(d);
            h.Add(d);
        }
        // Layout elements are left out when `elements` is false, since their setters mark the
        // tree.
        for (std::size_t k = 0; elements && k < p.elements.size(); ++k) {
            const LayoutElement* e = p.elements[k];
            h.Add(e->minWidth());
            h.Add(e->minHeight());
            h.Add(e->preferredWidth());
            h.Add(e->preferredHeight());
            h.Add(e->flexibleWidth());
            h.Add(e->flexibleHeight());
            h.Add(e->layoutPriority());
        }
        if (p.text) {
            const Text& t = *p.text;
            // The string goes in as a hash, which keeps its share at two words however long the
            // text is.
            h.Add(static_cast<std::uint64_t>(std::hash<std::string>{}(t.text)));
            h.Add(t.fontSize);
            h.Add(static_cast<int>(t.fontStyle));
            h.Add(t.lineSpacing);
            h.Add(static_cast<int>(t.horizontalOverflow));
            h.Add(t.supportRichText);
            h.Add(t.resizeTextForBestFit);
            h.Add(static_cast<std::uint64_t>(t.m_font.id()));
        }
        if (p.image) {
            const Image& i = *p.image;
            h.Add(static_cast<std::uint64_t>(i.m_sprite.id()));
            h.Add(static_cast<int>(i.type));
            h.Add(i.pixelsPerUnitMultiplier);
        }
    }
}

// Makes room for the upper bound, writes, then trims to the words used, so two snapshots can be
// compared as whole vectors. Skipped nodes add nothing.
void SnapshotOf(const Region& r, Vector2 parentSize, std::vector<std::uint32_t>& out) {
    out.resize(r.snapshotWords);
    Snap h{out.data()};
    h.Add(parentSize);
    for (const Node& n : r.nodes) {
        if (!n.laidOut) continue;
        AddInputs(h, *n.rt);
        AddValues(h, n, true);
    }
    out.resize(static_cast<std::size_t>(h.p - out.data()));
}

// The values no mark covers (groups, fitters, texts, images), written at the start of `out`
// (which only grows); the number of words.
std::size_t ValuesOf(const Region& r, std::vector<std::uint32_t>& out) {
    if (out.size() < r.snapshotWords) out.resize(r.snapshotWords);
    Snap h{out.data()};
    for (int i : r.valueNodes) AddValues(h, r.nodes[static_cast<std::size_t>(i)], false);
    return static_cast<std::size_t>(h.p - out.data());
}

// `a` is a buffer that may be longer than its valid part, so its first n words are compared with
// the whole of `b`.
bool SameWords(const std::vector<std::uint32_t>& a, std::size_t n, const std::vector<std::uint32_t>& b) {
    return n == b.size() && std::equal(b.begin(), b.end(), a.begin());
}

// The layout children of a node as rectangles and sizes along one axis.
void KidsOf(const Region& r, const Node& n, int axis, std::vector<RectTransform*>& rts,
            std::vector<LayoutSizes>& sizes) {
    rts.clear();
    sizes.clear();
    // The two lists run in step: sizes[i] belongs to rts[i], in sibling order.
    for (int k : n.kids) {
        const Node& c = r.nodes[static_cast<std::size_t>(k)];
        rts.push_back(c.rt);
        sizes.push_back(c.sizes[axis]);
    }
}

// Width is finished for the whole region before height begins, because wrapped text and
// unconstrained grids derive their height from the final width.
void RunPass(Region& r, Vector2 parentSize) {
    std::vector<RectTransform*> rts;
    std::vector<LayoutSizes> sizes;
    auto parentSizeOf = [&](const Node& n) {
        return n.parent < 0 ? parentSize : r.nodes[static_cast<std::size_t>(n.parent)].size;
    };
    auto sizeOf = [&](const Node& n) {
        // A root that is the canvas covers the target whatever its anchors say, so its own
        // rectangle is not consulted.
        return n.parent < 0 && r.rootIsCanvas ? parentSize : RectSizeIn(*n.rt, parentSizeOf(n));
    };
    for (int axis = 0; axis < 2; ++axis) {
        // Sizes as they stand, top down (pre-order: parents first).
        for (Node& n : r.nodes)
            if (n.laidOut) n.size = sizeOf(n);
        // What each element asks for, children before parents.
        for (std::size_t i = r.nodes.size(); i-- > 0;) {
            Node& n = r.nodes[i];
            if (!n.laidOut) continue;
            if (n.parts.group) {
                KidsOf(r, n, axis, rts, sizes);
                // Fills the group's totals, which SizesOf reads in the next step; the children's
                // sizes are ready because the loop runs backwards.
                n.parts.group->CalcAlongAxis(axis, rts, sizes, n.size);
            }
            n.sizes[axis] = SizesOf(n.parts, axis, n.size.x);
        }
        // Fitters size themselves, then groups place their children, parents first.
        for (Node& n : r.nodes) {
            if (!n.laidOut) continue;
            const Vector2 ps = parentSizeOf(n);
            // A fitter on the root canvas is skipped, as the canvas's size comes from the screen
            // or texture.
            if (n.parent >= 0 || !r.rootIsCanvas)
                for (auto* s : n.parts.self) s->SetLayout(axis, ps);
            // Taken again because the parent's SetChildren, earlier in this loop, or the fitter
            // just above may have changed the rectangle.
            n.size = sizeOf(n);
            if (n.parts.group) {
                KidsOf(r, n, axis, rts, sizes);
                n.parts.group->SetChildren(axis, rts, sizes, n.size);
            }
        }
    }
}

}  // namespace

// Defined here because LayoutRegion is complete in this file, which destroying the unique_ptrs in
// m_regions requires.
LayoutSystem::LayoutSystem() = default;
LayoutSystem::~LayoutSystem() = default;

// Returns the kept region if it still describes the tree and collects a new one otherwise. The
// reference holds until the entry is replaced or erased.
LayoutRegion& LayoutSystem::RegionOf(RectTransform* root, bool rootIsCanvas) {
    std::unique_ptr<LayoutRegion>& r = m_regions[root->GetInstanceID()];
    // The order matters: the root pointer is compared before StillValid follows the pointers in
    // the nodes.
    if (!r || r->nodes.empty() || r->nodes[0].rt != root || r->rootIsCanvas != rootIsCanvas ||
        !StillValid(*r)) {
        r = std::make_unique<LayoutRegion>();
        r->rootIsCanvas = rootIsCanvas;
        Collect(root, -1, 0, true, *r);
    }
    return *r;
}

void LayoutSystem::LayOut(LayoutRegion& r, Vector2 parentSize) {
    RectTransform* root = r.nodes[0].rt;
    const ObjectId id = r.nodes[0].id;
    // insert reports whether the id is new, so a root warns about its depth once instead of on
    // each layout.
    if (r.tooDeep && m_warned.insert(id).second)
        Debug::LogWarning("Layout: groups under '" + root->gameObject()->name() +
                          "' are nested deeper than " + std::to_string(kMaxDepth) +
                          " levels; the deeper ones are not laid out");
    ++m_stats.rootsLaidOut;
    // One pass settles groups, elements, texts and content fitters (sizes first, then places,
    // width before height). An aspect fitter reads the other axis from the last pass, so those
    // regions run until what the layout reads stops changing.
    std::vector<std::uint32_t>& before = m_before;
    // The baseline for the first comparison; without it a region that was already settled would
    // need an extra pass to show it.
    if (r.feedsBack) SnapshotOf(r, parentSize, before);
    const int passes = r.feedsBack ? kMaxPasses : 1;
    for (int pass = 0; pass < passes; ++pass) {
        ++m_stats.layoutPasses;
        RunPass(r, parentSize);
        if (!r.feedsBack) break;
        std::vector<std::uint32_t>& after = m_scratch;
        SnapshotOf(r, parentSize, after);
        const bool settled = after == before;
        // What this pass left becomes the baseline for the next one.
        std::swap(before, after);
        if (settled) break;
        // Flipping the top bit gives this warning its own key in m_warned, so the depth warning
        // for the same root does not silence it.
        if (pass + 1 == passes && m_warned.insert(id ^ 0x8000000000000000ull).second)
            Debug::LogWarning("Layout: the layout under '" + root->gameObject()->name() +
                              "' does not settle (its fitters and groups disagree); kept after " +
                              std::to_string(kMaxPasses) + " passes");
    }
    // The checker compares skipped roots against what this pass read.
    if (m_verifyMarks) SnapshotOf(r, parentSize, m_roots[id].snapshot);
}

// Climbs while the parent is a rectangle with an enabled group. For a group in a group in a plain
// panel the outer group is the root; a fitter with no group above is its own root.
static RectTransform* LayoutRootOf(RectTransform* rt) {
    RectTransform* root = rt;
    for (Transform* p = rt->parent(); p; p = p->parent()) {
        auto* prt = dynamic_cast<RectTransform*>(p);
        if (!prt || !GroupOf(p->gameObject())) break;
        root = prt;
    }
    return root;
}

void LayoutSystem::Verify(RectTransform* root, const LayoutRegion& r, const RootState& st,
                          Vector2 parentSize) {
    if (st.snapshot.empty()) return;  // laid out before the checker was on
    std::vector<std::uint32_t> full;
    // The shape is checked before the snapshot is taken, since SnapshotOf follows the region's
    // pointers.
    const bool valid = StillValid(r);
    if (valid) SnapshotOf(r, parentSize, full);
    // Ends the program on a mismatch: the layout was about to be skipped although something it
    // reads had changed.
    if (!valid || full != st.snapshot) {
        std::fprintf(stderr, "Layout: the layout under '%s' changed without a mark\n",
                     root->gameObject()->name().c_str());
        std::abort();
    }
}

// Compares component values of the roots the last full update handled. The caller must have found
// no marks, no forced root and unchanged canvases, as the kept regions are read here without a
// shape check.
bool LayoutSystem::StillClean() {
    for (const auto& [root, id] : m_laidOutRoots) {
        auto st = m_roots.find(id);
        auto r = m_regions.find(id);
        if (st == m_roots.end() || r == m_regions.end() || !r->second) return false;
        RootState& state = st->second;
        const std::size_t n = ValuesOf(*r->second, m_current);
        if (!SameWords(m_current, n, state.values)) {
            // Kept for the update that follows (the region is the same).
            state.fresh.assign(m_current.begin(), m_current.begin() + static_cast<std::ptrdiff_t>(n));
            // Stamped with the update number, so Update can tell that these words are from this
            // very call and need not be read twice.
            state.freshAt = m_stats.updates;
            return false;
        }
        if (m_verifyMarks) {
            // Nothing was marked: the root is where it was, in a parent of the same size.
            Vector2 parentSize;
            std::vector<Transform*> chain;
            // The id is looked up before `root` is followed, so a destroyed root fails here
            // without being read.
            if (Object::Find(id) != root || !ParentSizeOf(root, parentSize, chain) ||
                parentSize.x != st->second.parentSize.x || parentSize.y != st->second.parentSize.y) {
                std::fprintf(stderr, "Layout: a layout root moved without a mark\n");
                std::abort();
            }
            Verify(root, *r->second, st->second, parentSize);
        }
    }
    return true;
}

// Screen size, target textures and scaler fields change without marking a transform, so the box is
// computed again and compared bit by bit. Canvases are found by id, so a destroyed one counts as a
// change.
bool LayoutSystem::CanvasesUnchanged() const {
    for (const CanvasState& c : m_canvases) {
        auto* go = dynamic_cast<GameObject*>(Object::Find(c.id));
        if (!go) return false;
        auto* cv = go->GetComponent<Canvas>();
        if (!cv) return false;
        const LayoutBox box = RootBoxOf(cv);
        if (std::memcmp(&box, &c.box, sizeof box) != 0) return false;
    }
    return true;
}

// Clears the layout marks below every top a mark reached (the kept-box mark stays: Resolve
// clears it).
void LayoutSystem::ClearMarks() {
    auto& marks = EngineContext::Current().Get<LayoutMarks>();
    constexpr std::uint8_t kLayout = Transform::kMarkSelf | Transform::kMarkBelow;
    std::vector<Transform*> stack;
    for (ObjectId id : marks.tops) {
        auto* t = dynamic_cast<Transform*>(Object::Find(id));
        if (!t) continue;
        // Starts at the scene root above the marked transform and goes down just where kMarkBelow
        // points to more marks.
        stack.push_back(t->root());
        while (!stack.empty()) {
            Transform* x = stack.back();
            stack.pop_back();
            const std::uint8_t m = x->layoutMarks();
            // A part cleared for an earlier top stops here, so several tops under one root do not
            // repeat the walk.
            if ((m & kLayout) == 0) continue;
            x->ClearLayoutMarks(kLayout);
            // Tests the value read before clearing; the live mark is already gone.
            if (m & Transform::kMarkBelow)
                for (Transform* c : x->children()) stack.push_back(c);
        }
    }
    marks.tops.clear();
}

void LayoutSystem::Update() {
    // Also serves as the time stamp for RootState::freshAt.
    ++m_stats.updates;
    m_lastFrame = Time::frameCount();
    // Nothing marked, nothing asked for, every canvas as it was: the roots, their regions and
    // their parents' sizes are as the last update left them; only the components' values
    // (fields without setters) can have changed.
    if (EngineContext::Current().Get<LayoutMarks>().tops.empty() && !m_anyForced &&
        CanvasesUnchanged() && StillClean())
        return;
    // Counts full updates, not the calls that returned above, so kept state does not age while
    // nothing changes.
    ++m_generation;
    m_anyForced = false;
    // Marks are cleared even with nothing to lay out; otherwise they would defeat the early return
    // in the next update.
    if (m_controllers.empty() && m_roots.empty()) {
        ClearMarks();
        return;
    }
    std::vector<std::pair<int, RectTransform*>> roots;
    for (LayoutController* c : m_controllers) {
        GameObject* go = c->gameObject();
        if (c->IsDestroyPending() || go->IsDestroyPending() || !go->activeInHierarchy()) continue;
        auto* rt = dynamic_cast<RectTransform*>(c->transform());
        if (!rt) continue;
        // Several controllers usually share one root, so the list can hold duplicates until they
        // are removed below.
        RectTransform* root = LayoutRootOf(rt);
        int depth = 0;
        for (Transform* p = root->parent(); p; p = p->parent()) ++depth;
        roots.push_back({depth, root});
    }
    // Outer roots first: their layout sizes what the inner ones are laid out in.
    std::sort(roots.begin(), roots.end(), [](auto& a, auto& b) {
        // Ordering equal depths by id puts duplicates side by side, which std::unique needs, and
        // keeps the order the same from frame to frame.
        return a.first != b.first ? a.first < b.first
                                  : a.second->GetInstanceID() < b.second->GetInstanceID();
    });
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    std::vector<Transform*> chain;
    m_canvases.clear();
    m_laidOutRoots.clear();
    constexpr std::uint8_t kLayout = Transform::kMarkSelf | Transform::kMarkBelow;
    for (auto& [depth, root] : roots) {
        Vector2 parentSize;
        Canvas* canvas = nullptr;
        LayoutBox canvasBox;
        // Worked out inside the loop, after the outer roots were laid out, so an inner root sees
        // the parent size they produced.
        if (!ParentSizeOf(root, parentSize, chain, &canvas, &canvasBox)) continue;
        const ObjectId canvasId = canvas->gameObject()->GetInstanceID();
        if (std::none_of(m_canvases.begin(), m_canvases.end(),
                         [&](const CanvasState& c) { return c.id == canvasId; }))
            m_canvases.push_back({canvasId, canvasBox});
        const ObjectId id = root->GetInstanceID();
        RootState& st = m_roots[id];
        st.lastUse = m_generation;
        const bool rootIsCanvas = chain.size() == 1;
        auto kept = m_regions.find(id);
        // Unmarked below and in a parent of the same size: only the components' values can
        // have changed (they are compared; the region's shape is as it was).
        if (st.laidOut && !st.forced && (root->layoutMarks() & kLayout) == 0 &&
            parentSize.x == st.parentSize.x && parentSize.y == st.parentSize.y &&
            kept != m_regions.end() && kept->second && kept->second->rootIsCanvas == rootIsCanvas) {
            LayoutRegion& r = *kept->second;
            // StillClean stops at the first root that differs, so the roots after it have no fresh
            // values yet.
            if (st.freshAt != m_stats.updates) {
                st.fresh.assign(m_current.begin(), m_current.begin() + static_cast<std::ptrdiff_t>(
                                                                         ValuesOf(r, m_current)));
                st.freshAt = m_stats.updates;
            }
            // Nothing this root reads has changed, but it still goes on the list that StillClean
            // checks next time.
            if (st.fresh == st.values) {
                if (m_verifyMarks) Verify(root, r, st, parentSize);
                m_laidOutRoots.push_back({root, id});
                continue;
            }
            // Only values changed: the region keeps its shape unless an element's ignoreLayout
            // changed (that decides which children its group lays out).
            if (IgnoredAsCollected(r)) {
                if (m_verifyMarks && !StillValid(r)) {
                    std::fprintf(stderr, "Layout: the tree under '%s' changed without a mark\n",
                                 root->gameObject()->name().c_str());
                    std::abort();
                }
                st.forced = false;
                st.rebuilt = false;
                LayOut(r, parentSize);
                // Words read before the layout still hold after it, because a pass writes
                // rectangles and these hold component fields alone.
                st.values.swap(st.fresh);
                st.freshAt = -1;
                st.parentSize = parentSize;
                m_laidOutRoots.push_back({root, id});
                continue;
            }
        }
        // The region may be collected anew, and the kept words would then no longer line up with
        // its nodes.
        st.freshAt = -1;
        LayoutRegion& r = RegionOf(root, rootIsCanvas);
        // Laid out at once since the last update: its own writes marked it; again only when
        // what it reads changed since.
        bool same = false;
        if (st.rebuilt && !st.forced) {
            // Compared with the snapshot ForceRebuild took after its own layout, so equal words
            // mean its result still stands.
            SnapshotOf(r, parentSize, m_scratch);
            same = m_scratch == st.snapshot;
        }
        st.rebuilt = false;
        st.forced = false;
        if (!same) LayOut(r, parentSize);
        // Read after the layout, from the region as it is now, to be what the next update compares
        // against.
        st.values.assign(m_current.begin(), m_current.begin() + static_cast<std::ptrdiff_t>(
                                                                  ValuesOf(r, m_current)));
        st.parentSize = parentSize;
        st.laidOut = true;
        m_laidOutRoots.push_back({root, id});
    }
    // Comes after the loop because the layouts mark the transforms they write; clearing earlier
    // would make the next update lay everything out again.
    ClearMarks();
    if (m_generation % 256 == 0) {
        // Sweeps out state not used for more than 256 full updates: at generation 512, a root last
        // used at 255 goes and one used at 256 stays.
        std::erase_if(m_roots, [&](auto& kv) { return kv.second.lastUse + 256 < m_generation; });
        std::erase_if(m_regions, [&](auto& kv) { return !m_roots.count(kv.first); });
        for (std::uint32_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].owner != kNoObject && m_entries[i].lastUse + 256 < m_generation) {
                // Slots are freed, not erased, as transforms hold indices into m_entries that
                // would shift.
                m_entries[i].owner = kNoObject;
                m_freeEntries.push_back(i);
            }
    }
}

void LayoutSystem::UpdateIfStale() {
    if (m_lastFrame != Time::frameCount()) Update();
}

// Lays out `rt` at once as a root of its own, even if a group above would normally include it.
// Without a canvas it does nothing.
void LayoutSystem::ForceRebuild(RectTransform* rt) {
    if (!rt) return;
    Vector2 parentSize;
    std::vector<Transform*> chain;
    if (!ParentSizeOf(rt, parentSize, chain)) return;
    LayoutRegion& r = RegionOf(rt, chain.size() == 1);
    LayOut(r, parentSize);
    RootState& st = m_roots[rt->GetInstanceID()];
    // Taken after the layout, so it holds the rectangles just written; the next Update compares
    // with it before laying this root out again.
    SnapshotOf(r, parentSize, st.snapshot);
    st.rebuilt = true;
}

// Defers the work to the next Update and, unlike ForceRebuild, goes to the outermost group above
// `rt`. m_anyForced keeps that update from returning early.
void LayoutSystem::MarkForRebuild(RectTransform* rt) {
    if (!rt) return;
    m_roots[LayoutRootOf(rt)->GetInstanceID()].forced = true;
    m_anyForced = true;
}

// Computes the box of `t` inside its parent's box, which must be resolved first, and keeps it in a
// slot the transform remembers. Returns false when the result is not finite; `out` is filled in
// either case.
bool LayoutSystem::Resolve(Transform* t, const LayoutBox& parent, LayoutBox& out) {
    const ObjectId id = t->GetInstanceID();
    std::uint32_t slot = t->layoutSlot;
    // The remembered slot counts only if its entry names this transform: after a sweep or Shutdown
    // it can be out of range or belong to another.
    if (slot >= m_entries.size() || m_entries[slot].owner != id) {
        if (!m_freeEntries.empty()) {
            slot = m_freeEntries.back();
            m_freeEntries.pop_back();
        } else {
            slot = static_cast<std::uint32_t>(m_entries.size());
            m_entries.emplace_back();
        }
        // Resets the entry so the box of a former owner is not reused.
        m_entries[slot] = Entry{};
        m_entries[slot].owner = id;
        t->layoutSlot = slot;
    }
    Entry& e = m_entries[slot];
    e.lastUse = m_generation;
    // Unmarked under the same parent box: the kept box stands.
    if (e.valid && (t->layoutMarks() & Transform::kMarkBox) == 0 &&
        std::memcmp(&e.parent, &parent, sizeof parent) == 0) {
        ++m_stats.reused;
        out = e.out;
        return e.ok;
    }
    ++m_stats.resolved;
    t->ClearLayoutMarks(Transform::kMarkBox);
    auto* rt = dynamic_cast<RectTransform*>(t);
    e.parent = parent;
    e.valid = true;
    // A plain transform is placed by its local position alone; a rectangle adds its anchor and
    // pivot offset to it.
    Vector2 pos{t->localPosition().x, t->localPosition().y};
    Rect rect{};
    if (rt) {
        const Rect& pr = parent.rect;
        const double amx = pr.x + pr.width * rt->anchorMin().x,
                     amy = pr.y + pr.height * rt->anchorMin().y;
        const double aMx = pr.x + pr.width * rt->anchorMax().x,
                     aMy = pr.y + pr.height * rt->anchorMax().y;
        const double w = (rt->anchorMax().x - rt->anchorMin().x) * pr.width + rt->sizeDelta().x;
        const double h = (rt->anchorMax().y - rt->anchorMin().y) * pr.height + rt->sizeDelta().y;
        // The pivot lies at its share of the way between the anchors, plus the anchored position.
        // In a parent from -100 to 100 with both anchors at 0.5, an anchored x of 10 gives 10.
        pos.x += static_cast<float>(amx + (aMx - amx) * rt->pivot().x + rt->anchoredPosition().x);
        pos.y += static_cast<float>(amy + (aMy - amy) * rt->pivot().y + rt->anchoredPosition().y);
        // A negative size draws nothing (and lays its children out in an empty rectangle).
        const double cw = std::max(0.0, w), ch = std::max(0.0, h);
        // Measured from the pivot: a width of 50 with pivot 0.5 runs from -25 to 25.
        rect = Rect(static_cast<float>(-rt->pivot().x * cw), static_cast<float>(-rt->pivot().y * ch),
                    static_cast<float>(cw), static_cast<float>(ch));
    }
    e.out.world =
        parent.world * Local(pos.x, pos.y, t->localRotation(), t->localScale().x, t->localScale().y);
    e.out.rect = rect;
    const Affine& m = e.out.world;
    // One NaN or infinity makes the sum non-finite, so a single test covers the whole matrix. The
    // result is kept with the box, and later calls return it from there.
    e.ok = Finite(m.a + m.b + m.c + m.d + m.tx + m.ty) &&
           Finite(static_cast<double>(rect.x) + rect.y + rect.width + rect.height);
    // Logged once for the system, since a bad transform would otherwise fill the log.
    if (!e.ok && !m_reportedBadTransform) {
        Debug::LogError("UI: '" + t->gameObject()->name() +
                        "' has a transform that is not finite; it and its children are not drawn");
        m_reportedBadTransform = true;
    }
    out = e.out;
    return e.ok;
}

// The box that Resolve's chain starts from. Its matrix maps canvas units, y up from the centre, to
// target pixels, y down from the top left corner.
LayoutBox LayoutSystem::CanvasBox(GameObject* canvasObject, int width, int height, float* scaleOut,
                                  float* refPpuOut) {
    float scale = 1;
    float refPpu = 100;
    if (auto* cs = canvasObject->GetComponent<CanvasScaler>(); cs && cs->enabled()) {
        // Both values are reported even for a world space canvas, whose box below does not use the
        // scale.
        scale = cs->ScaleFor(static_cast<float>(width), static_cast<float>(height), Screen::dpi());
        refPpu = cs->referencePixelsPerUnit > 0 ? cs->referencePixelsPerUnit : 100;
    }
    if (scaleOut) *scaleOut = scale;
    if (refPpuOut) *refPpuOut = refPpu;
    LayoutBox b;
    auto* cv = canvasObject->GetComponent<Canvas>();
    if (cv && cv->renderMode == RenderMode::WorldSpace) {
        // Laid out in screen pixels from the screen's centre.
        b.world = Affine{1, 0, 0, -1, width / 2.0, height / 2.0};
        b.rect = Rect(-width / 2.0f, -height / 2.0f, static_cast<float>(width),
                      static_cast<float>(height));
        return b;
    }
    // Screen space, y flipped: the canvas's pivot at the centre, its units scaled.
    b.world = Affine{scale, 0, 0, -scale, width / 2.0, height / 2.0};
    // The rectangle shrinks as the scale grows, so it covers the target: 1920 by 1080 at scale 2
    // is 960 by 540, starting at (-480, -270).
    b.rect = Rect(-width / (2 * scale), -height / (2 * scale), width / scale, height / scale);
    return b;
}

// ---- utility and registration ---------------------------------------------------------------

static LayoutSizes UtilitySizes(RectTransform* rt, int axis) {
    // Answers outside a pass, so a group reports the totals its last CalcAlongAxis stored.
    if (!rt) return {};
    Vector2 parentSize;
    std::vector<Transform*> chain;
    float width = 0;
    // On no canvas the width stays 0, and a text's height is then measured for that width.
    if (ParentSizeOf(rt, parentSize, chain)) width = RectSizeIn(*rt, parentSize).x;
    return SizesOf(PartsOf(rt->gameObject()), axis, width);
}

float LayoutUtility::GetMinSize(RectTransform* rt, int axis) {
    return UtilitySizes(rt, axis).min;
}
float LayoutUtility::GetPreferredSize(RectTransform* rt, int axis) {
    return UtilitySizes(rt, axis).preferred;
}
float LayoutUtility::GetFlexibleSize(RectTransform* rt, int axis) {
    return UtilitySizes(rt, axis).flexible;
}

// Ties the names used for loading and saving to members. A field bound directly changes without a
// mark, so its value must be covered by AddFields or AddValues for a change to reach the layout.
void RegisterLayoutComponents() {
    auto& r = ComponentRegistry::Get();
    r.Register<LayoutGroup>("LayoutGroup")
        .Field("padding", &LayoutGroup::padding)
        .Field("childAlignment", &LayoutGroup::childAlignment);
    r.Register<HorizontalOrVerticalLayoutGroup>("HorizontalOrVerticalLayoutGroup", "LayoutGroup")
        .Field("spacing", &HorizontalOrVerticalLayoutGroup::spacing)
        .Field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth)
        .Field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight)
        .Field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth)
        .Field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight)
        .Field("childScaleWidth", &HorizontalOrVerticalLayoutGroup::childScaleWidth)
        .Field("childScaleHeight", &HorizontalOrVerticalLayoutGroup::childScaleHeight)
        .Field("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement);
    r.Register<HorizontalLayoutGroup>("HorizontalLayoutGroup", "HorizontalOrVerticalLayoutGroup");
    r.Register<VerticalLayoutGroup>("VerticalLayoutGroup", "HorizontalOrVerticalLayoutGroup");
    r.Register<GridLayoutGroup>("GridLayoutGroup", "LayoutGroup")
        .Field("startCorner", &GridLayoutGroup::startCorner)
        .Field("startAxis", &GridLayoutGroup::startAxis)
        .Field("cellSize", &GridLayoutGroup::cellSize)
        .Field("spacing", &GridLayoutGroup::spacing)
        .Field("constraint", &GridLayoutGroup::constraint)
        .Field("constraintCount", &GridLayoutGroup::constraintCount);
    // Bound through setters rather than fields, so a loaded value goes the same way as one set
    // from code and marks the layout.
    r.Register<LayoutElement>("LayoutElement")
        .Property("ignoreLayout", &LayoutElement::ignoreLayout, &LayoutElement::SetIgnoreLayout)
        .Property("minWidth", &LayoutElement::minWidth, &LayoutElement::SetMinWidth)
        .Property("minHeight", &LayoutElement::minHeight, &LayoutElement::SetMinHeight)
        .Property("preferredWidth", &LayoutElement::preferredWidth, &LayoutElement::SetPreferredWidth)
        .Property("preferredHeight", &LayoutElement::preferredHeight, &LayoutElement::SetPreferredHeight)
        .Property("flexibleWidth", &LayoutElement::flexibleWidth, &LayoutElement::SetFlexibleWidth)
        .Property("flexibleHeight", &LayoutElement::flexibleHeight, &LayoutElement::SetFlexibleHeight)
        .Property("layoutPriority", &LayoutElement::layoutPriority, &LayoutElement::SetLayoutPriority);
    r.Register<ContentSizeFitter>("ContentSizeFitter")
        .Field("horizontalFit", &ContentSizeFitter::horizontalFit)
        .Field("verticalFit", &ContentSizeFitter::verticalFit);
    // Renderers outside the UI keep their drawing order for sort layers.
    r.Register<Renderer>("Renderer")
        .Field("sortingOrder", &Renderer::sortingOrder)
        .Field("sortingLayerName", &Renderer::sortingLayerName);
    r.Register<AspectRatioFitter>("AspectRatioFitter")
        .Field("aspectMode", &AspectRatioFitter::aspectMode)
        .Field("aspectRatio", &AspectRatioFitter::aspectRatio);
}

}  // namespace engine

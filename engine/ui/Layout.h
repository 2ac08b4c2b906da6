#pragma once
// The layout pass: layout controllers (groups, fitters) size and place the children they drive,
// then every RectTransform's rectangle is resolved (world transform + local rectangle) and kept.
// The renderer, ScreenCorners and hit tests read the kept rectangles.
//
// Change detection: every write of a transform's layout inputs, a hierarchy change (parent,
// sibling order, destroy), an active or enabled flag and a component added or removed marks the
// transform (Transform::MarkLayoutDirty), and the mark runs up its parents. A layout root whose
// subtree holds no mark and whose parent's size is unchanged is laid out again only when the
// values its components read (layout elements, groups, fitters, texts, images) changed; a kept
// rectangle is recomputed only when its transform is marked or its parent's box changed. An
// update with no mark anywhere and every canvas as it was does no layout work at all.
//
// Threads: main thread only.
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/EngineContext.h"
#include "engine/gfx/RenderList.h"
#include "engine/math/Math.h"
#include "engine/text/TextEngine.h"

namespace engine {

class Transform;
class RectTransform;
class GameObject;
class Canvas;

// An element's placement: local units -> screen pixels (y down), and its rectangle in local units.
struct LayoutBox {
    gfx::Affine world;
    Rect rect;
};

class LayoutGroup;

// Anything that takes part in layout registers itself while enabled.
class LayoutController : public Behaviour {
public:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    // Called by the pass: self controllers (fitters) size their own rectangle along `axis`.
    virtual void SetLayout(int axis, Vector2 parentSize) {
        (void)axis;
        (void)parentSize;
    }
    virtual bool isSelfController() const { return true; }
    // Folds the fields the layout reads into a digest.
    virtual void AddFields(std::uint64_t& digest) const { (void)digest; }
};

struct LayoutRegion;

class LayoutSystem : public EngineContext::Service {
public:
    LayoutSystem();
    ~LayoutSystem() override;
    static LayoutSystem& Current() { return EngineContext::Current().Get<LayoutSystem>(); }

    // Lays out the roots whose inputs changed since they were last laid out. Cheap when nothing
    // changed: one compare per layout root. Run once per frame (Present) and before drawing.
    void Update();
    // Update unless it ran in this frame already.
    void UpdateIfStale();

    // `t`'s placement below its parent's box: the kept one while its inputs are unchanged.
    // False when the result is not finite (one error per player).
    bool Resolve(Transform* t, const LayoutBox& parent, LayoutBox& out);

    // The box a root canvas gives its children for a target of width x height pixels, and its
    // scale. World-space canvases are laid out in screen pixels from the centre.
    static LayoutBox CanvasBox(GameObject* canvasObject, int width, int height, float* scale,
                               float* refPixelsPerUnit);

    // Lays out the subtree of `rt` now (whatever changed), and `MarkForRebuild` asks for its
    // layout root to be laid out at the next pass.
    void ForceRebuild(RectTransform* rt);
    void MarkForRebuild(RectTransform* rt);

    // Counters (tests, benchmarks): rectangles computed and reused, roots laid out, passes.
    struct Stats {
        std::int64_t resolved = 0, reused = 0, rootsLaidOut = 0, layoutPasses = 0, updates = 0;
    };
    const Stats& stats() const { return m_stats; }

    // Nested groups deeper than this are not laid out (one warning per root).
    static constexpr int kMaxDepth = 100;
    // Passes over one root in one update before it counts as not settling (one warning per root).
    static constexpr int kMaxPasses = 8;

    void Register(LayoutController* c);
    void Unregister(LayoutController* c);
    void Shutdown() override;

    // Checks each skipped root against what a full compare would see, and aborts on a change
    // that left no mark (tests turn it on; it costs a full snapshot per root).
    void SetVerifyMarks(bool on) { m_verifyMarks = on; }

private:
    struct Entry {
        ObjectId owner = kNoObject;
        LayoutBox parent;
        LayoutBox out;
        bool ok = false;
        bool valid = false;
        int lastUse = 0;
    };
    struct RootState {
        std::vector<std::uint32_t> snapshot;
        std::vector<std::uint32_t> values;  // the components' part of it
        Vector2 parentSize{-1, -1};
        bool laidOut = false;
        bool forced = false;
        bool rebuilt = false;  // laid out by ForceRebuild since the last update
        std::vector<std::uint32_t> fresh;  // values read in update number freshAt
        std::int64_t freshAt = -1;
        int lastUse = 0;
    };
    // A root canvas as the last full update saw it (a change of screen, scaler or render mode
    // changes its box).
    struct CanvasState {
        ObjectId id;
        LayoutBox box;
    };
    bool CanvasesUnchanged() const;
    // The roots of the last update whose components' values are unchanged (all of them: true).
    bool StillClean();
    void Verify(RectTransform* root, const LayoutRegion& r, const RootState& st, Vector2 parentSize);
    void ClearMarks();
    // The region a root lays out, kept while the tree keeps its shape.
    LayoutRegion& RegionOf(RectTransform* root, bool rootIsCanvas);
    void LayOut(LayoutRegion& region, Vector2 parentSize);
    std::vector<std::uint32_t> m_scratch, m_current, m_before;
    std::unordered_map<ObjectId, std::unique_ptr<LayoutRegion>> m_regions;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_freeEntries;
    std::unordered_map<ObjectId, RootState> m_roots;
    std::vector<LayoutController*> m_controllers;
    std::unordered_set<ObjectId> m_warned;
    std::vector<CanvasState> m_canvases;
    std::vector<std::pair<RectTransform*, ObjectId>> m_laidOutRoots;
    bool m_anyForced = false;
    bool m_verifyMarks = false;
    bool m_reportedBadTransform = false;
    int m_generation = 0;
    int m_lastFrame = -1;
    Stats m_stats;
};

// Padding in whole units.
struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
    int horizontal() const { return left + right; }
    int vertical() const { return top + bottom; }
};

// Sizes a layout element asks for along one axis.
struct LayoutSizes {
    float min = 0, preferred = 0, flexible = 0;
};

class LayoutGroup : public LayoutController {
public:
    const char* TypeName() const override { return "LayoutGroup"; }
    bool isSelfController() const override { return false; }
    RectOffset padding;
    text::TextAnchor childAlignment = text::TextAnchor::UpperLeft;
    // The pass: this group's own sizes from its children's along `axis`, then the children's
    // places within `size` (its own rectangle).
    virtual LayoutSizes CalcAlongAxis(int axis, const std::vector<RectTransform*>& children,
                                      const std::vector<LayoutSizes>& sizes, Vector2 size) = 0;
    virtual void SetChildren(int axis, const std::vector<RectTransform*>& children,
                             const std::vector<LayoutSizes>& sizes, Vector2 size) = 0;
    // The sizes the last pass computed for this group along `axis`.
    const LayoutSizes& total(int axis) const { return m_total[axis == 0 ? 0 : 1]; }

protected:
    float AlignmentOnAxis(int axis) const;
    float StartOffset(int axis, float requiredSpaceWithoutPadding, Vector2 size) const;
    // The last computed totals per axis (used when placing).
    LayoutSizes m_total[2];
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    bool childForceExpandWidth = true;
    bool childForceExpandHeight = true;
    bool childControlWidth = true;
    bool childControlHeight = true;
    bool childScaleWidth = false;
    bool childScaleHeight = false;
    bool reverseArrangement = false;
    LayoutSizes CalcAlongAxis(int axis, const std::vector<RectTransform*>& children,
                              const std::vector<LayoutSizes>& sizes, Vector2 size) override;
    void SetChildren(int axis, const std::vector<RectTransform*>& children,
                     const std::vector<LayoutSizes>& sizes, Vector2 size) override;
    void AddFields(std::uint64_t& digest) const override;

protected:
    virtual bool isVertical() const = 0;
    LayoutSizes ChildSizes(RectTransform* child, int axis, const LayoutSizes& s) const;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    const char* TypeName() const override { return "HorizontalLayoutGroup"; }

protected:
    bool isVertical() const override { return false; }
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    const char* TypeName() const override { return "VerticalLayoutGroup"; }

protected:
    bool isVertical() const override { return true; }
};

class GridLayoutGroup : public LayoutGroup {
public:
    enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };
    const char* TypeName() const override { return "GridLayoutGroup"; }
    Corner startCorner = Corner::UpperLeft;
    Axis startAxis = Axis::Horizontal;
    Vector2 cellSize{100, 100};
    Vector2 spacing{0, 0};
    Constraint constraint = Constraint::Flexible;
    int constraintCount = 2;
    LayoutSizes CalcAlongAxis(int axis, const std::vector<RectTransform*>& children,
                              const std::vector<LayoutSizes>& sizes, Vector2 size) override;
    void SetChildren(int axis, const std::vector<RectTransform*>& children,
                     const std::vector<LayoutSizes>& sizes, Vector2 size) override;
    void AddFields(std::uint64_t& digest) const override;
};

// Overrides the sizes an element asks for (negative: not set), or takes it out of its group.
// Its values are set through setters that mark its object changed.
class LayoutElement : public Behaviour {
public:
    const char* TypeName() const override { return "LayoutElement"; }
    bool ignoreLayout() const { return m_ignoreLayout; }
    float minWidth() const { return m_minWidth; }
    float minHeight() const { return m_minHeight; }
    float preferredWidth() const { return m_preferredWidth; }
    float preferredHeight() const { return m_preferredHeight; }
    float flexibleWidth() const { return m_flexibleWidth; }
    float flexibleHeight() const { return m_flexibleHeight; }
    int layoutPriority() const { return m_layoutPriority; }
    void SetIgnoreLayout(bool v) { Set(m_ignoreLayout, v); }
    void SetMinWidth(float v) { Set(m_minWidth, v); }
    void SetMinHeight(float v) { Set(m_minHeight, v); }
    void SetPreferredWidth(float v) { Set(m_preferredWidth, v); }
    void SetPreferredHeight(float v) { Set(m_preferredHeight, v); }
    void SetFlexibleWidth(float v) { Set(m_flexibleWidth, v); }
    void SetFlexibleHeight(float v) { Set(m_flexibleHeight, v); }
    void SetLayoutPriority(int v) { Set(m_layoutPriority, v); }

private:
    template <class V>
    void Set(V& field, V v) {
        if (std::memcmp(&field, &v, sizeof v) == 0) return;
        field = v;
        MarkChanged();
    }
    void MarkChanged();
    bool m_ignoreLayout = false;
    float m_minWidth = -1, m_minHeight = -1;
    float m_preferredWidth = -1, m_preferredHeight = -1;
    float m_flexibleWidth = -1, m_flexibleHeight = -1;
    int m_layoutPriority = 1;
};

// Sizes its own rectangle to its minimum or preferred size.
class ContentSizeFitter : public LayoutController {
public:
    enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
    const char* TypeName() const override { return "ContentSizeFitter"; }
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;
    void SetLayout(int axis, Vector2 parentSize) override;
    void AddFields(std::uint64_t& digest) const override;
};

// Keeps its rectangle at an aspect ratio (width / height).
class AspectRatioFitter : public LayoutController {
public:
    enum class AspectMode {
        None = 0,
        WidthControlsHeight = 1,
        HeightControlsWidth = 2,
        FitInParent = 3,
        EnvelopeParent = 4
    };
    const char* TypeName() const override { return "AspectRatioFitter"; }
    AspectMode aspectMode = AspectMode::None;
    float aspectRatio = 1;
    void SetLayout(int axis, Vector2 parentSize) override;
    void AddFields(std::uint64_t& digest) const override;
};

namespace LayoutUtility {
// The sizes an element asks for (its layout elements by priority; groups, texts and images).
float GetMinSize(RectTransform* rt, int axis);
float GetPreferredSize(RectTransform* rt, int axis);
float GetFlexibleSize(RectTransform* rt, int axis);
inline float GetMinWidth(RectTransform* rt) { return GetMinSize(rt, 0); }
inline float GetMinHeight(RectTransform* rt) { return GetMinSize(rt, 1); }
inline float GetPreferredWidth(RectTransform* rt) { return GetPreferredSize(rt, 0); }
inline float GetPreferredHeight(RectTransform* rt) { return GetPreferredSize(rt, 1); }
inline float GetFlexibleWidth(RectTransform* rt) { return GetFlexibleSize(rt, 0); }
inline float GetFlexibleHeight(RectTransform* rt) { return GetFlexibleSize(rt, 1); }
}  // namespace LayoutUtility

namespace LayoutRebuilder {
inline void ForceRebuildLayoutImmediate(RectTransform* rt) {
    LayoutSystem::Current().ForceRebuild(rt);
}
inline void MarkLayoutForRebuild(RectTransform* rt) {
    LayoutSystem::Current().MarkForRebuild(rt);
}
}  // namespace LayoutRebuilder

// The rectangle size of `rt` inside a parent of `parentSize` (negative sizes count as empty).
Vector2 RectSizeIn(const RectTransform& rt, Vector2 parentSize);
// Sets the size along `axis` keeping the anchors (sizeDelta takes the difference).
void SetSizeWithCurrentAnchors(RectTransform& rt, int axis, float size, Vector2 parentSize);

// The current size of `rt`'s rectangle (a root canvas: the screen in canvas units); false when
// it is on no canvas.
bool RectSizeOf(RectTransform* rt, Vector2& out);
// The lower-left and upper-right corners relative to the anchors; setting one keeps the other.
Vector2 OffsetMin(const RectTransform& rt);
Vector2 OffsetMax(const RectTransform& rt);
void SetOffsetMin(RectTransform& rt, Vector2 value);
void SetOffsetMax(RectTransform& rt, Vector2 value);

void RegisterLayoutComponents();

}  // namespace engine

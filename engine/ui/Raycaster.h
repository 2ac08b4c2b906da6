#pragma once
// The graphic raycaster: which graphic is under a screen point. It keeps a flat list of the
// raycast targets of the loaded scenes (screen quad, clip chain, in draw order: camera canvases
// then overlay ones, by sorting order, scene order, overrideSorting sub-canvases as canvases of
// their own, hierarchy order inside), built at most once per frame when a pointer needs it, so
// one raycast is one pass over plain data from the top down.
//
// A target is an enabled graphic with raycastTarget on an active object of a screen-space
// canvas that draws to the screen, below no CanvasGroup that does not block raycasts;
// RectMask2D and Mask clip the hits of their children to their rectangle.
//
// Threads: main thread only.
#include <cstdint>
#include <vector>

#include "engine/core/EngineContext.h"
#include "engine/core/Object.h"
#include "engine/math/Math.h"
#include "engine/ui/Layout.h"

namespace engine {

class GameObject;
class Graphic;

class GraphicRaycaster : public EngineContext::Service {
public:
    static GraphicRaycaster& Current() { return EngineContext::Current().Get<GraphicRaycaster>(); }

    struct Clip {
        Vector2 quad[4];
        float minX, minY, maxX, maxY;
        bool axisAligned;
        int parent;  // -1: none
    };
    struct Target {
        float minX, minY, maxX, maxY;  // the quad's screen box
        int clip;                      // -1: none
        bool axisAligned;
        ObjectId graphic;
        Vector2 quad[4];  // bottom-left, top-left, top-right, bottom-right
    };

    // Rebuilds the list unless it was built in this frame (or `force`).
    void Update(bool force = false);
    // Forgets the list: the next Update rebuilds it.
    void Invalidate() { m_frame = -1; }
    // The topmost live graphic's object at `screen` (origin lower left), or null.
    GameObject* Raycast(Vector2 screen) const;
    // Every graphic's object at `screen`, topmost first.
    void RaycastAll(Vector2 screen, std::vector<GameObject*>& out) const;
    const std::vector<Target>& targets() const { return m_targets; }

    static bool Inside(const Vector2 quad[4], bool axisAligned, float minX, float minY,
                       float maxX, float maxY, Vector2 p);

private:
    bool Hit(const Target& t, Vector2 p) const;
    // `parent` is the laid-out box of the object's parent (the canvas's own for a root).
    void Walk(GameObject* go, int group, int clip, bool isCanvasRoot, const LayoutBox& parent);
    std::vector<Target> m_targets;
    std::vector<Clip> m_clips;
    struct Pending {
        int group;
        Target target;
    };
    std::vector<Pending> m_pending;
    struct Group {
        int order, sortingOrder, seq;
    };
    std::vector<Group> m_groups;
    int m_frame = -1;
};

}  // namespace engine

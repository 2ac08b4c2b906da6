#pragma once
// The two components of the skeletal runtime: SkeletonGraphic (a UI graphic drawn by the
// renderer: region attachments as textured quads, a box per attachment without an atlas) and
// SkeletonAnimation (a world-space skeleton: posed and animated, not drawn by the UI).
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/Skeleton.h"
#include "engine/core/Component.h"
#include "engine/ui/UI.h"

namespace engine {

// What both components share: the data, the posed skeleton and its animation state.
class SkeletonRig {
public:
    std::string startingAnimation;
    bool startingLoop = false;
    float timeScale = 1;  // multiplies every step
    bool freeze = false;

    const std::shared_ptr<skeletal::SkeletonData>& skeletonData() const { return m_data; }
    // Builds a new skeleton and state for `data` (null: none) and starts the starting animation.
    void SetSkeletonData(std::shared_ptr<skeletal::SkeletonData> data);
    skeletal::Skeleton* skeleton() const { return m_skeleton.get(); }
    skeletal::AnimationState* state() const { return m_state.get(); }
    // Shared with scripts, which may keep them past the component.
    const std::shared_ptr<skeletal::Skeleton>& sharedSkeleton() const { return m_skeleton; }
    const std::shared_ptr<skeletal::AnimationState>& sharedState() const { return m_state; }
    bool valid() const { return m_state != nullptr; }
    // Advances the state by `delta` x timeScale and poses the skeleton.
    void Step(float delta);

private:
    std::shared_ptr<skeletal::SkeletonData> m_data;
    std::shared_ptr<skeletal::Skeleton> m_skeleton;
    std::shared_ptr<skeletal::AnimationState> m_state;
};

namespace skeletal {
class SkeletonDataAsset;
}

class SkeletonGraphic : public Graphic {
public:
    const char* TypeName() const override { return "SkeletonGraphic"; }
    SkeletonRig rig;
    // The atlas texture the data's regions are parts of; none: boxes.
    Texture2D* texture() const { return m_texture.get(); }
    void set_texture(Texture2D* t) { m_texture = Ref<Texture2D>(t); }
    // The asset's texture (when it has one) and data, as setting both does.
    void SetSkeletonDataAsset(const skeletal::SkeletonDataAsset* asset);
    void Update() override;
    void CollectQuads(std::vector<GraphicQuad>& out) override;
    Ref<Texture2D> m_texture;
};

class SkeletonAnimation : public Behaviour {
public:
    const char* TypeName() const override { return "SkeletonAnimation"; }
    SkeletonRig rig;
    void Update() override;
};

void RegisterSkeletonComponents();

}  // namespace engine

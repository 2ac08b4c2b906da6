/*
 * Poses skeletons over time and turns the posed slots into quads for the UI. Each component owns a
 * rig and steps it by the frame time unless frozen: the step advances the animation state, applies
 * it to the skeleton and then recomputes the world transforms. CollectQuads reads that result, so
 * it draws whatever pose the latest step left.
 */
#include "engine/anim/SkeletonGraphic.h"

#include "engine/anim/SkeletonAsset.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/scene/FieldRegistry.h"

namespace engine {

namespace {

struct M {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;  // (a*u + c*v + tx, b*u + d*v + ty)
};

// The product applies q first and p second, so a chain of transforms reads from right to left.
M operator*(const M& p, const M& q) {
    return {p.a * q.a + p.c * q.b,         p.b * q.a + p.d * q.b,
            p.a * q.c + p.c * q.d,         p.b * q.c + p.d * q.d,
            p.a * q.tx + p.c * q.ty + p.tx, p.b * q.tx + p.d * q.ty + p.ty};
}

}  // namespace

void SkeletonRig::SetSkeletonData(std::shared_ptr<skeletal::SkeletonData> data) {
    m_state.reset();
    m_skeleton.reset();
    m_data = std::move(data);
    if (!m_data) return;
    m_skeleton = std::make_shared<skeletal::Skeleton>(m_data);
    m_state = std::make_shared<skeletal::AnimationState>(m_data);
    if (!startingAnimation.empty() && m_data->FindAnimation(startingAnimation))
        m_state->SetAnimation(0, startingAnimation, startingLoop);
    // A step of zero time poses the skeleton at once, so it can be drawn before the first Update,
    // and also while frozen.
    Step(0);
}

void SkeletonRig::Step(float delta) {
    // Held here: a handler may replace the data while the state runs it.
    auto state = m_state;
    auto skeleton = m_skeleton;
    if (!state) return;
    // A NaN or infinite scale counts as 0: the pose is applied again but time stands still.
    float scale = std::isfinite(timeScale) ? timeScale : 0.0f;
    state->Update(delta * scale);
    state->Apply(*skeleton);
    skeleton->UpdateWorldTransform();
}

void SkeletonGraphic::Update() {
    if (!rig.freeze) rig.Step(Time::deltaTime());
}

void SkeletonAnimation::Update() {
    if (!rig.freeze) rig.Step(Time::deltaTime());
}

void RegisterSkeletonComponents() {
    auto& r = ComponentRegistry::Get();
    r.Register<SkeletonGraphic>("SkeletonGraphic", "Graphic").Field("texture", &SkeletonGraphic::m_texture);
    r.Register<SkeletonAnimation>("SkeletonAnimation");
}

void SkeletonGraphic::CollectQuads(std::vector<GraphicQuad>& out) {
    const skeletal::Skeleton* sk = rig.skeleton();
    if (!sk) return;
    const skeletal::SkeletonData& data = *sk->data();
    Texture2D* tex = texture();
    for (std::size_t i = 0; i < data.slots.size(); ++i) {
        const skeletal::Slot& slot = sk->slots[i];
        if (slot.attachment.empty()) continue;
        auto it = data.slots[i].attachments.find(slot.attachment);
        if (it == data.slots[i].attachments.end()) continue;
        const skeletal::RegionAttachment& ra = it->second;
        const skeletal::Bone& bone = sk->bones[data.slots[i].bone];
        GraphicQuad q;
        const skeletal::AtlasRegion* reg =
            tex && ra.region >= 0 ? &data.regions[static_cast<std::size_t>(ra.region)] : nullptr;
        if (reg) {
            q.texture = tex;
            q.x = reg->x, q.y = reg->y;
            q.w = static_cast<float>(reg->w), q.h = static_cast<float>(reg->h);
        } else {
            q.w = ra.width, q.h = ra.height;
        }
        // Written as negations so that a NaN size is skipped too; both sizes are divisors below.
        if (!(q.w > 0) || !(q.h > 0)) continue;
        const double W = static_cast<double>(ra.width) * ra.scaleX;
        const double H = static_cast<double>(ra.height) * ra.scaleY;
        // Maps quad units, y down from the top left, to a centred box with y up. With W = 100 and
        // q.w = 50, u = 0 lands on -50 and u = 50 on +50.
        const M toAttachment{W / q.w, 0, 0, -H / q.h, -W / 2, H / 2};
        const double r = ra.rotation * 3.14159265358979323846 / 180.0;
        const M rotate{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), ra.x, ra.y};
        // The bone's b and c swap places because M keeps the x and y results of u together in a
        // and b.
        const M toBone{bone.a, bone.c, bone.b, bone.d, bone.worldX, bone.worldY};
        const M m = toBone * rotate * toAttachment;
        if (!std::isfinite(m.a) || !std::isfinite(m.b) || !std::isfinite(m.c) ||
            !std::isfinite(m.d) || !std::isfinite(m.tx) || !std::isfinite(m.ty))
            continue;
        q.a = m.a, q.b = m.b, q.c = m.c, q.d = m.d, q.tx = m.tx, q.ty = m.ty;
        q.color = slot.color;
        out.push_back(q);
    }
}

void SkeletonGraphic::SetSkeletonDataAsset(const skeletal::SkeletonDataAsset* asset) {
    if (!asset) {
        rig.SetSkeletonData(nullptr);
        return;
    }
    // An asset without a texture leaves the current one in place.
    if (asset->texture()) set_texture(asset->texture());
    rig.SetSkeletonData(asset->data());
}

}  // namespace engine

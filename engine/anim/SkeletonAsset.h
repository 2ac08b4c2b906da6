#pragma once
// Skeleton data as an asset kind ("SkeletonDataAsset"): the skeleton JSON, parsed when loaded
// from the resources folder or a bundle, with its atlas texture when one is found.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/Skeleton.h"
#include "engine/core/Object.h"
#include "engine/render/Texture2D.h"

namespace engine::skeletal {

class SkeletonDataAsset : public Object {
public:
    static constexpr const char* kTypeName = "SkeletonDataAsset";
    const char* TypeName() const override { return kTypeName; }

    // A new asset in the loose store, or null with the reason logged (the data's own reasons:
    // malformed JSON, unknown bones ...). `findTexture` looks up the atlas image's path (the
    // data's "atlas.image"); not found: the asset has no texture and draws boxes.
    static SkeletonDataAsset* FromBytes(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                        const std::function<Texture2D*(const std::string&)>& findTexture);

    const std::shared_ptr<SkeletonData>& data() const { return m_data; }
    Texture2D* texture() const { return m_texture.get(); }
    void set_texture(Texture2D* t) { m_texture = Ref<Texture2D>(t); }

private:
    std::shared_ptr<SkeletonData> m_data;
    Ref<Texture2D> m_texture;
};

}  // namespace engine::skeletal

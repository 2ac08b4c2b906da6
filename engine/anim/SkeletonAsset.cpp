/*
 * Turns raw bytes into a skeleton asset: parses them as text, then asks the caller's lookup for
 * the atlas texture that the parsed data names.
 */
#include "engine/anim/SkeletonAsset.h"

#include "engine/core/Debug.h"

namespace engine::skeletal {

SkeletonDataAsset* SkeletonDataAsset::FromBytes(
    const std::string& name, const std::vector<std::uint8_t>& bytes,
    const std::function<Texture2D*(const std::string&)>& findTexture) {
    std::string error;
    auto data = SkeletonData::Parse(std::string(bytes.begin(), bytes.end()), &error);
    // Returning here, before the asset exists, means a non-null result has parsed data; a missing
    // texture below costs just a warning.
    if (!data) {
        Debug::LogError("SkeletonDataAsset '" + name + "': " + error);
        return nullptr;
    }
    auto asset = std::make_unique<SkeletonDataAsset>();
    asset->set_name(name);
    asset->m_data = std::move(data);
    const std::string& image = asset->m_data->atlasImage;
    if (!image.empty() && findTexture) {
        Texture2D* t = findTexture(image);
        if (!t) Debug::LogWarning("SkeletonDataAsset '" + name + "': no atlas texture '" + image + "'");
        asset->m_texture = Ref<Texture2D>(t);
    }
    return Object::Own(std::move(asset));
}

}  // namespace engine::skeletal

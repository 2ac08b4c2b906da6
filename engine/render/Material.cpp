/*
 * Looks up named shader properties in one map per kind and answers 0, white or null for a name
 * that is not set. Textures are held by object id, so each read finds the object again instead of
 * keeping a pointer to it.
 */
#include "engine/render/Material.h"

#include <memory>

#include "engine/render/Texture2D.h"

namespace engine {

Material* Material::Create(const std::string& shaderName) {
    return Object::Own(std::make_unique<Material>(shaderName));
}

float Material::GetFloat(const std::string& name) const {
    auto it = m_floats.find(name);
    return it == m_floats.end() ? 0.0f : it->second;
}

Color Material::GetColor(const std::string& name) const {
    auto it = m_colors.find(name);
    return it == m_colors.end() ? Color{1, 1, 1, 1} : it->second;
}

void Material::SetTexture(const std::string& name, Texture2D* t) {
    m_textures[name] = t ? t->GetInstanceID() : kNoObject;
}

Texture2D* Material::GetTexture(const std::string& name) const {
    auto it = m_textures.find(name);
    return it == m_textures.end() ? nullptr : dynamic_cast<Texture2D*>(Object::Find(it->second));
}

// A texture name set to null still counts, because its entry stays in the map.
bool Material::HasProperty(const std::string& name) const {
    return m_floats.count(name) || m_colors.count(name) || m_textures.count(name);
}

}  // namespace engine

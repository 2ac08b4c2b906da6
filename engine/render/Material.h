#pragma once
// A material: the shader it stands for and its named properties. The renderer knows three
// shaders: "UI/Default", "UI/Gray" (drawn in gray levels) and "UI/Mask" (drawn only where the
// texture in "_RendTex" is opaque, stretched over the graphic). "_Color" tints the graphic.
#include <string>
#include <unordered_map>

#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace engine {

class Texture2D;

class Material : public Object {
public:
    static constexpr const char* kTypeName = "Material";
    explicit Material(std::string shaderName)
        : Object(shaderName), m_shader(std::move(shaderName)) {}
    const char* TypeName() const override { return kTypeName; }
    // A material in the loose store.
    static Material* Create(const std::string& shaderName);

    const std::string& shader() const { return m_shader; }
    void SetFloat(const std::string& name, float v) { m_floats[name] = v; }
    float GetFloat(const std::string& name) const;
    void SetColor(const std::string& name, Color c) { m_colors[name] = c; }
    Color GetColor(const std::string& name) const;
    void SetTexture(const std::string& name, Texture2D* t);
    Texture2D* GetTexture(const std::string& name) const;
    bool HasProperty(const std::string& name) const;

private:
    std::string m_shader;
    std::unordered_map<std::string, float> m_floats;
    std::unordered_map<std::string, Color> m_colors;
    std::unordered_map<std::string, ObjectId> m_textures;
};

}  // namespace engine

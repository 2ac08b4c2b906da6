#pragma once
// A rectangle of a texture with a pivot, as UI images show it. The sprite refers to its texture
// through a weak handle: a destroyed texture leaves a sprite whose texture reads as absent.
#include "engine/core/Object.h"
#include "engine/math/Math.h"
#include "engine/render/Texture2D.h"

namespace engine {

class Sprite : public Object {
public:
    static constexpr const char* kTypeName = "Sprite";

    // `rect` in texture pixels (origin lower left), `pivot` relative to the rectangle (0.5, 0.5
    // is its centre). Returns a sprite in the loose store, or null (logged) when the texture is
    // absent or the rectangle does not lie inside it.
    static Sprite* Create(Texture2D* texture, Rect rect, Vector2 pivot,
                          float pixelsPerUnit = 100.0f);
    // The whole texture with a centred pivot.
    static Sprite* Create(Texture2D* texture);

    const char* TypeName() const override { return kTypeName; }
    Texture2D* texture() const { return m_texture.get(); }
    ObjectId textureId() const { return m_texture.id(); }
    const Rect& rect() const { return m_rect; }
    // Pivot in pixels from the rectangle's lower left corner, like the phone engine reports it.
    Vector2 pivot() const { return {m_pivot.x * m_rect.width, m_pivot.y * m_rect.height}; }
    Vector2 normalizedPivot() const { return m_pivot; }
    float pixelsPerUnit() const { return m_pixelsPerUnit; }
    // Size in world units.
    Vector2 size() const {
        return {m_rect.width / m_pixelsPerUnit, m_rect.height / m_pixelsPerUnit};
    }

    // Borders in pixels (left, bottom, right, top) for sliced drawing; each clamped to 0..the
    // rectangle's size.
    Vector4 border() const { return m_border; }
    void set_border(Vector4 b);

    Sprite(Texture2D* texture, Rect rect, Vector2 pivot, float pixelsPerUnit);

private:
    Ref<Texture2D> m_texture;
    Rect m_rect;
    Vector2 m_pivot;
    float m_pixelsPerUnit;
    Vector4 m_border;
};

}  // namespace engine

/*
 * Creates sprites after checking that the rectangle lies inside the texture and the scale is
 * usable. Both Create forms end in the same checks; the constructor itself makes none, so code
 * calling it directly has to pass valid values.
 */
#include "engine/render/Sprite.h"

#include <algorithm>
#include <cmath>

#include <memory>

#include "engine/core/Debug.h"

namespace engine {

Sprite::Sprite(Texture2D* texture, Rect rect, Vector2 pivot, float pixelsPerUnit)
    : Object(texture ? texture->name() : std::string()),
      m_texture(texture),
      m_rect(rect),
      m_pivot(pivot),
      m_pixelsPerUnit(pixelsPerUnit) {}

Sprite* Sprite::Create(Texture2D* texture, Rect rect, Vector2 pivot, float pixelsPerUnit) {
    if (!texture) {
        Debug::LogError("Sprite.Create: the texture is null");
        return nullptr;
    }
    const float w = static_cast<float>(texture->width());
    const float h = static_cast<float>(texture->height());
    // Written as a negated "all hold" test so that a NaN, which fails every comparison, is refused
    // too. An empty rectangle passes.
    if (!(rect.x >= 0 && rect.y >= 0 && rect.width >= 0 && rect.height >= 0 &&
          rect.x + rect.width <= w && rect.y + rect.height <= h)) {
        Debug::LogError("Sprite.Create: could not create a sprite (" + std::to_string(rect.x) +
                        ", " + std::to_string(rect.y) + ", " + std::to_string(rect.width) + ", " +
                        std::to_string(rect.height) + ") from a " +
                        std::to_string(texture->width()) + "x" + std::to_string(texture->height()) +
                        " texture");
        return nullptr;
    }
    // Size divides by this value, so zero, negative and NaN are refused.
    if (!(pixelsPerUnit > 0)) {
        Debug::LogError("Sprite.Create: pixelsPerUnit must be greater than zero");
        return nullptr;
    }
    return Object::Own(std::make_unique<Sprite>(texture, rect, pivot, pixelsPerUnit));
}

void Sprite::set_border(Vector4 b) {
    // Each side is limited on its own: with a width of 20, a left border of 30 becomes 20 whatever
    // the right one is. NaN and infinity become 0.
    auto c = [](float v, float hi) { return std::isfinite(v) ? std::clamp(v, 0.0f, hi) : 0.0f; };
    m_border = {c(b.x, m_rect.width), c(b.y, m_rect.height), c(b.z, m_rect.width),
                c(b.w, m_rect.height)};
}

Sprite* Sprite::Create(Texture2D* texture) {
    // The four-argument form logs the null texture and returns null; going on here would read its
    // width.
    if (!texture) return Create(texture, {}, {0.5f, 0.5f});
    return Create(
        texture,
        Rect(0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())),
        {0.5f, 0.5f});
}

}  // namespace engine

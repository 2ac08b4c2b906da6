#pragma once
// A named sprite cut from an atlas image of the same bundle. The bundle stores the image once
// (as a Texture2D asset) and, per sprite, a small JSON record of type "AtlasSprite":
//   {"texture": "assets/art/lobby.png", "rect": [x, y, w, h], "border": [l, b, r, t],
//    "pivot": [x, y], "pixelsPerUnit": 100}
// `rect` is in texture pixels, origin lower left (as Sprite::rect() reports it); `border` in
// pixels; `pivot` relative to the rectangle. Loading one gives a Sprite over the shared texture.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/math/Math.h"

namespace engine {

struct AtlasSprite {
    static constexpr const char* kTypeName = "AtlasSprite";

    std::string texture;  // the atlas image's name in the bundle
    Rect rect;
    Vector4 border;
    Vector2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = 100.0f;

    std::vector<std::uint8_t> ToJson() const;
    // Null with `error` set for anything but a well-formed record ("texture" may be absent:
    // the packer reads sprite entries of its description with this too).
    static std::optional<AtlasSprite> FromJson(std::span<const std::uint8_t> json,
                                               std::string& error);
    // Whether it fits an image of `width` x `height`: finite numbers, a rectangle of positive
    // size inside the image, borders that are not negative and fit the rectangle, a positive
    // pixelsPerUnit. Otherwise false with `error` saying what is wrong.
    bool Check(int width, int height, std::string& error) const;
    // The size of a PNG or JPEG image from its header (for tools that check atlases without
    // decoding them); false when the bytes are neither.
    static bool ImageSize(std::span<const std::uint8_t> image, int& width, int& height);
};

}  // namespace engine

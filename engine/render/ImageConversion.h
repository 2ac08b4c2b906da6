#pragma once
// PNG and JPEG decoding into textures and encoding of textures (stb_image / stb_image_write).
#include <cstdint>
#include <span>
#include <vector>

#include "engine/render/Texture2D.h"

namespace engine {

class ImageConversion {
public:
    // Decodes PNG or JPEG bytes into the texture, which takes the image's size; the texture
    // keeps its format (RGB24 or RGBA32: the image is converted to it) and its mipmap flag.
    // Undecodable data returns false and, like on the phone, leaves the texture as the 8x8
    // placeholder image, which callers recognise by its size. `markNonReadable` drops the
    // readable copy after the upload.
    static bool LoadImage(Texture2D& texture, std::span<const std::uint8_t> data,
                          bool markNonReadable = false);
    // Empty when the texture is not readable or encoding failed. JPEG quality is 1..100.
    static std::vector<std::uint8_t> EncodeToPNG(const Texture2D& texture);
    static std::vector<std::uint8_t> EncodeToJPG(const Texture2D& texture, int quality = 75);

    // Size of the 8x8 placeholder that a failed decode leaves.
    static constexpr int kPlaceholderSize = 8;
};

}  // namespace engine

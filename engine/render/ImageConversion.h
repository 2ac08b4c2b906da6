#pragma once
// PNG and JPEG decoding into textures and encoding of textures (libpng, libjpeg-turbo).
//
// Sizes come from the decoder's own reading of the image (the PNG's IHDR chunk, the JPEG's
// start-of-frame), so a file cannot claim one size in a fixed place and decode to another.
// Corrupt data and images over the size limit are errors (libpng/libjpeg report them through
// their error handlers; nothing is left allocated).
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/render/Texture2D.h"

namespace engine {

class ImageConversion {
public:
    // Largest side decoded at all; callers may ask for less (remote images do).
    static constexpr int kMaxSide = 8192;
    // zlib levels 0 (store) .. 9; the default is what cached images and assets get.
    static constexpr int kDefaultPngCompression = 6;

    // Decodes PNG or JPEG bytes into the texture, which takes the image's size; the texture
    // keeps its format (RGB24 or RGBA32: the image is converted to it) and its mipmap flag.
    // Undecodable data, or an image wider or taller than `maxSide` (at most kMaxSide), returns
    // false and, like on the phone, leaves the texture as the 8x8 placeholder image, which
    // callers recognise by its size. The size is checked before any pixel is decoded.
    // `markNonReadable` drops the readable copy after the upload.
    static bool LoadImage(Texture2D& texture, std::span<const std::uint8_t> data,
                          bool markNonReadable = false, int maxSide = kMaxSide);
    // Width and height as the decoder reads them from the image's header; false when the data
    // is neither PNG nor JPEG or its header is corrupt.
    static bool ReadImageSize(std::span<const std::uint8_t> data, int& width, int& height);
    // Empty when the texture is not readable or encoding failed. `compressionLevel` is clamped
    // to 0..9, JPEG `quality` to 1..100.
    static std::vector<std::uint8_t> EncodeToPNG(const Texture2D& texture,
                                                 int compressionLevel = kDefaultPngCompression);
    static std::vector<std::uint8_t> EncodeToJPG(const Texture2D& texture, int quality = 75);
    // PNG (RGBA, 8 bits) of an image that `row` hands over one row at a time, top row first:
    // row(y, out) writes width x 4 straight RGBA bytes. For pixels that are not a texture yet
    // (drawn frames): no copy of the whole image is made. Empty when a side is below 1 or
    // encoding failed.
    using RowSource = std::function<void(int y, std::uint8_t* rgba)>;
    static std::vector<std::uint8_t> EncodeRowsToPNG(int width, int height, const RowSource& row,
                                                     int compressionLevel = kDefaultPngCompression);

    // Size of the 8x8 placeholder that a failed decode leaves.
    static constexpr int kPlaceholderSize = 8;
};

}  // namespace engine

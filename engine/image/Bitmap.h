#pragma once
// Pixel buffers the device draws from and into: premultiplied ARGB (one 32-bit word per pixel,
// 0xAARRGGBB) or 8-bit coverage (glyphs, masks). Rows run top to bottom; the stride is in bytes.
// Plain memory, below textures and the drawing device alike, so that what only holds pixels
// (textures in bundles, the packer) needs no drawing library.
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::gfx {

enum class PixelFormat { ARGB32, A8 };

class Bitmap {
public:
    Bitmap() = default;
    // Sizes below 0 become 0; the content is transparent.
    Bitmap(int width, int height, PixelFormat format = PixelFormat::ARGB32);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_stride; }
    PixelFormat format() const { return m_format; }
    bool empty() const { return m_width == 0 || m_height == 0; }

    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::uint32_t* row32(int y) { return reinterpret_cast<std::uint32_t*>(data() + y * m_stride); }
    const std::uint32_t* row32(int y) const {
        return reinterpret_cast<const std::uint32_t*>(data() + y * m_stride);
    }
    std::uint8_t* row8(int y) { return data() + y * m_stride; }
    const std::uint8_t* row8(int y) const { return data() + y * m_stride; }

    void Clear(std::uint32_t argb = 0);

private:
    int m_width = 0, m_height = 0, m_stride = 0;
    PixelFormat m_format = PixelFormat::ARGB32;
    // 32-bit words keep every row aligned for pixman's SIMD paths.
    std::vector<std::uint8_t> m_bytes;
};

using BitmapPtr = std::shared_ptr<const Bitmap>;

// Straight (not premultiplied) 8-bit RGBA to the premultiplied word, and back.
std::uint32_t Premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
void Unpremultiply(std::uint32_t argb, std::uint8_t out[4]);
// `count` words to straight RGBA bytes (4 per pixel), as Unpremultiply does one.
void UnpremultiplyRow(const std::uint32_t* argb, int count, std::uint8_t* rgba);

}  // namespace engine::gfx

/*
 * Allocates zeroed pixel rows and converts colour between straight RGBA bytes and premultiplied
 * words. The constructor fixes the padded stride that the row accessors step by. Premultiply
 * rounds each channel through Mul255; Unpremultiply reverses that only approximately, since low
 * alpha has already lost colour detail, and UnpremultiplyRow calls it for pixels that are not
 * opaque.
 */
#include "engine/image/Bitmap.h"

#include <algorithm>
#include <cstring>

namespace engine::gfx {

Bitmap::Bitmap(int width, int height, PixelFormat format)
    : m_width(std::max(0, width)), m_height(std::max(0, height)), m_format(format) {
    int bpp = format == PixelFormat::ARGB32 ? 4 : 1;
    // Rounds up to a multiple of 4: an A8 row 5 wide takes 8 bytes, while ARGB32 rows need no
    // padding.
    m_stride = (m_width * bpp + 3) & ~3;
    m_bytes.assign(static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(m_height), 0);
}

void Bitmap::Clear(std::uint32_t argb) {
    if (m_format == PixelFormat::A8) {
        std::memset(m_bytes.data(), static_cast<int>(argb >> 24), m_bytes.size());
        return;
    }
    for (int y = 0; y < m_height; ++y) std::fill_n(row32(y), m_width, argb);
}

static inline std::uint32_t Mul255(std::uint32_t a, std::uint32_t b) {
    // Rounded a * b / 255 without a division, for factors up to 255: 255 * 128 makes t 32768 and
    // the result 128.
    std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

std::uint32_t Premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return (std::uint32_t{a} << 24) | (Mul255(r, a) << 16) | (Mul255(g, a) << 8) | Mul255(b, a);
}

void Unpremultiply(std::uint32_t argb, std::uint8_t out[4]) {
    std::uint32_t a = argb >> 24;
    std::uint32_t c[3] = {(argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff};
    // Adding a / 2 rounds to nearest: colour 64 at alpha 128 becomes 128. The clamp catches words
    // whose colour exceeds their alpha.
    for (int i = 0; i < 3; ++i)
        out[i] =
            a == 0
                ? 0
                : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c[i] * 255 + a / 2) / a));
    out[3] = static_cast<std::uint8_t>(a);
}

void UnpremultiplyRow(const std::uint32_t* argb, int count, std::uint8_t* rgba) {
    for (int i = 0; i < count; ++i, rgba += 4) {
        const std::uint32_t px = argb[i];
        const std::uint32_t a = px >> 24;
        // Frames are mostly opaque: those pixels only change byte order.
        if (a == 255) {
            rgba[0] = static_cast<std::uint8_t>(px >> 16);
            rgba[1] = static_cast<std::uint8_t>(px >> 8);
            rgba[2] = static_cast<std::uint8_t>(px);
            rgba[3] = 255;
        } else {
            Unpremultiply(px, rgba);
        }
    }
}

}  // namespace engine::gfx

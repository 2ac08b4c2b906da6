#pragma once
// Axis-aligned bilinear scaling of a premultiplied ARGB source, edges padded, blended OVER the
// destination: the most common command of a frame (sprites and images drawn at another size).
//
// The result is byte-for-byte what pixman computes for the same composite (bilinear filter,
// pad repeat, a scale-and-translate transform, no mask): the same 16.16 sample positions, the
// same 7-bit weights, one rounding at the end of the interpolation, the same blend. It is
// faster because it interpolates each source row horizontally once and reuses that row for
// every destination row that samples it (upscaled sprites sample each row about twice), and
// works on eight pixels at a time. Only where the CPU has AVX2; the device uses pixman
// otherwise and for every other kind of command.
#include <cstdint>
#include <vector>

namespace engine::gfx {

class ScaledOver {
public:
    static bool Available();

    struct Source {
        const std::uint32_t* pixels = nullptr;
        int width = 0, height = 0;
        int stride = 0;  // in pixels
    };
    // Draws `w` x `h` destination pixels starting at `dst` (stride in pixels). (vx, vy): the
    // source position (16.16) sampled for the first pixel, less half a pixel, as pixman
    // positions bilinear samples; (ux, uy): the steps per destination pixel (both > 0).
    void Draw(const Source& src, std::int32_t vx, std::int32_t vy, std::int32_t ux, std::int32_t uy,
              std::uint32_t* dst, int dstStride, int w, int h);

private:
    // Per destination column: the two source columns and the weights, eight columns to a
    // block (blocks laid out as the eight-pixel code reads them).
    std::vector<std::int32_t> m_left, m_right;
    std::vector<std::int32_t> m_blockBase;  // per block: its first texel, or -1 (gathered)
    std::vector<std::uint16_t> m_weightLeft, m_weightRight;
    // Two source rows interpolated horizontally (16 bits a channel, exact), and which rows.
    std::vector<std::uint16_t> m_rows[2];
    int m_rowOf[2] = {-1, -1};
};

}  // namespace engine::gfx

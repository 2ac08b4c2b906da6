#include "engine/gfx/ScaledOver.h"

#include <immintrin.h>

#include <algorithm>

namespace engine::gfx {
namespace {

constexpr int kBlock = 8;

// Where pixel i of an eight-pixel block keeps its four 16-bit channels: AVX2 widens bytes to
// 16 bits within each 128-bit half, so a block is stored as pixels 0 1 4 5 2 3 6 7; narrowing
// back within the halves restores the order.
constexpr int kSlot[kBlock] = {0, 1, 4, 5, 2, 3, 6, 7};

__attribute__((target("avx2"))) void HorizontalRow(const std::uint32_t* row,
                                                   const std::int32_t* left,
                                                   const std::int32_t* right,
                                                   const std::int32_t* blockBase,
                                                   const std::uint16_t* wl, const std::uint16_t* wr,
                                                   int blocks, std::uint16_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    const int* base = reinterpret_cast<const int*>(row);
    for (int b = 0; b < blocks; ++b) {
        const __m256i li = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + b * kBlock));
        const __m256i ri = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + b * kBlock));
        __m256i l, r;
        if (blockBase[b] >= 0) {
            // The block's texels lie within eight from its base: one load, two permutes.
            const __m256i texels =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + blockBase[b]));
            l = _mm256_permutevar8x32_epi32(texels, li);
            r = _mm256_permutevar8x32_epi32(texels, ri);
        } else {
            l = _mm256_i32gather_epi32(base, li, 4);
            r = _mm256_i32gather_epi32(base, ri, 4);
        }
        const auto* wlb = reinterpret_cast<const __m256i*>(wl + b * kBlock * 4);
        const auto* wrb = reinterpret_cast<const __m256i*>(wr + b * kBlock * 4);
        const __m256i lo = _mm256_add_epi16(
            _mm256_mullo_epi16(_mm256_unpacklo_epi8(l, zero), _mm256_loadu_si256(wlb)),
            _mm256_mullo_epi16(_mm256_unpacklo_epi8(r, zero), _mm256_loadu_si256(wrb)));
        const __m256i hi = _mm256_add_epi16(
            _mm256_mullo_epi16(_mm256_unpackhi_epi8(l, zero), _mm256_loadu_si256(wlb + 1)),
            _mm256_mullo_epi16(_mm256_unpackhi_epi8(r, zero), _mm256_loadu_si256(wrb + 1)));
        auto* o = reinterpret_cast<__m256i*>(out + b * kBlock * 4);
        _mm256_storeu_si256(o, lo);
        _mm256_storeu_si256(o + 1, hi);
    }
}

#define TESSERA_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Two rows' 16-bit channels (a block half) to the interpolated pixels, 16 bits a channel.
TESSERA_AVX2_INLINE __m256i Vertical(__m256i a, __m256i b, __m256i weights) {
    const __m256i p =
        _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights), 14);
    const __m256i q =
        _mm256_srli_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights), 14);
    return _mm256_packs_epi32(p, q);
}

// s OVER d, 16 bits a channel; the caller narrows with saturation.
TESSERA_AVX2_INLINE __m256i Over(__m256i s, __m256i d) {
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xff), 0xff);
    const __m256i na = _mm256_xor_si256(alpha, _mm256_set1_epi16(0xff));
    const __m256i t =
        _mm256_mulhi_epu16(_mm256_adds_epu16(_mm256_mullo_epi16(d, na), _mm256_set1_epi16(0x80)),
                           _mm256_set1_epi16(0x101));
    return _mm256_add_epi16(s, t);
}

#undef TESSERA_AVX2_INLINE

// One destination row of `w` pixels; the rows `a` and `b` hold whole blocks.
__attribute__((target("avx2"))) void BlendRow(const std::uint16_t* a, const std::uint16_t* b,
                                              int wy, std::uint32_t* dst, int w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_set1_epi32((wy << 16) | (128 - wy));
    const int whole = w / kBlock, rest = w % kBlock;
    auto interpolate = [](const std::uint16_t* ra, const std::uint16_t* rb, __m256i wts,
                          __m256i& lo, __m256i& hi) __attribute__((target("avx2"))) {
        const auto* pa = reinterpret_cast<const __m256i*>(ra);
        const auto* pb = reinterpret_cast<const __m256i*>(rb);
        lo = Vertical(_mm256_loadu_si256(pa), _mm256_loadu_si256(pb), wts);
        hi = Vertical(_mm256_loadu_si256(pa + 1), _mm256_loadu_si256(pb + 1), wts);
    };
    for (int k = 0; k < whole; ++k) {
        __m256i slo, shi;
        interpolate(a + k * kBlock * 4, b + k * kBlock * 4, weights, slo, shi);
        auto* pd = reinterpret_cast<__m256i*>(dst + k * kBlock);
        // Opaque blocks replace, clear ones leave the destination (what the blend gives them).
        const __m256i s8 = _mm256_packus_epi16(slo, shi);
        if (_mm256_testz_si256(s8, s8)) continue;
        const std::uint32_t opaque = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(s8, _mm256_set1_epi32(-1))));
        if ((opaque & 0x88888888u) == 0x88888888u) {
            _mm256_storeu_si256(pd, s8);
            continue;
        }
        const __m256i d = _mm256_loadu_si256(pd);
        _mm256_storeu_si256(pd, _mm256_packus_epi16(Over(slo, _mm256_unpacklo_epi8(d, zero)),
                                                    Over(shi, _mm256_unpackhi_epi8(d, zero))));
    }
    if (rest == 0) return;
    // The last pixels: a block read and written through a mask of the pixels that exist.
    __m256i slo, shi;
    interpolate(a + whole * kBlock * 4, b + whole * kBlock * 4, weights, slo, shi);
    const __m256i mask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    int* pd = reinterpret_cast<int*>(dst + whole * kBlock);
    const __m256i d = _mm256_maskload_epi32(pd, mask);
    _mm256_maskstore_epi32(pd, mask,
                           _mm256_packus_epi16(Over(slo, _mm256_unpacklo_epi8(d, zero)),
                                               Over(shi, _mm256_unpackhi_epi8(d, zero))));
}

}  // namespace

bool ScaledOver::Available() {
    return __builtin_cpu_supports("avx2");
}

void ScaledOver::Draw(const Source& src, std::int32_t vx, std::int32_t vy, std::int32_t ux,
                      std::int32_t uy, std::uint32_t* dst, int dstStride, int w, int h) {
    if (w <= 0 || h <= 0 || src.width <= 0 || src.height <= 0) return;
    // Columns past `w` up to a whole block repeat the last one.
    const int blocks = (w + kBlock - 1) / kBlock;
    const std::size_t n = static_cast<std::size_t>(blocks) * kBlock;
    m_left.resize(n);
    m_right.resize(n);
    m_weightLeft.resize(4 * n);
    m_weightRight.resize(4 * n);
    for (int k = 0; k < static_cast<int>(n); ++k) {
        const std::int64_t x = std::int64_t{vx} + std::int64_t{ux} * std::min(k, w - 1);
        const int x1 = static_cast<int>(x >> 16);
        const int wx = static_cast<int>((x >> 9) & 0x7f);
        m_left[static_cast<std::size_t>(k)] = std::clamp(x1, 0, src.width - 1);
        m_right[static_cast<std::size_t>(k)] = std::clamp(x1 + 1, 0, src.width - 1);
        const std::size_t at =
            4 * static_cast<std::size_t>(k / kBlock * kBlock + kSlot[k % kBlock]);
        std::fill_n(m_weightLeft.begin() + static_cast<std::ptrdiff_t>(at), 4,
                    static_cast<std::uint16_t>(128 - wx));
        std::fill_n(m_weightRight.begin() + static_cast<std::ptrdiff_t>(at), 4,
                    static_cast<std::uint16_t>(wx));
    }
    // Blocks whose columns span at most eight texels (any upscale) read them with one load;
    // their columns become offsets from the block's first one.
    m_blockBase.assign(static_cast<std::size_t>(blocks), -1);
    for (int b = 0; b < blocks; ++b) {
        const std::size_t first = static_cast<std::size_t>(b) * kBlock;
        const std::int32_t base = m_left[first];
        if (m_right[first + kBlock - 1] - base >= kBlock || base + kBlock > src.width) continue;
        m_blockBase[static_cast<std::size_t>(b)] = base;
        for (std::size_t k = first; k < first + kBlock; ++k) {
            m_left[k] -= base;
            m_right[k] -= base;
        }
    }
    for (auto& r : m_rows) r.resize(4 * n);
    m_rowOf[0] = m_rowOf[1] = -1;
    // The slot holding source row `y`, interpolated on demand into a slot not holding `keep`.
    auto rowFor = [&](int y, int keep) -> const std::uint16_t* {
        for (int s = 0; s < 2; ++s)
            if (m_rowOf[s] == y) return m_rows[s].data();
        const int s = m_rowOf[0] == keep ? 1 : 0;
        HorizontalRow(src.pixels + static_cast<std::ptrdiff_t>(y) * src.stride, m_left.data(),
                      m_right.data(), m_blockBase.data(), m_weightLeft.data(), m_weightRight.data(),
                      blocks, m_rows[s].data());
        m_rowOf[s] = y;
        return m_rows[s].data();
    };
    for (int j = 0; j < h; ++j) {
        const std::int64_t y = std::int64_t{vy} + std::int64_t{uy} * j;
        const int y1 = static_cast<int>(y >> 16);
        const int wy = static_cast<int>((y >> 9) & 0x7f);
        const int top = std::clamp(y1, 0, src.height - 1);
        const int bottom = std::clamp(y1 + 1, 0, src.height - 1);
        const std::uint16_t* a = rowFor(top, bottom);
        const std::uint16_t* b = rowFor(bottom, top);
        BlendRow(a, b, wy, dst + static_cast<std::ptrdiff_t>(j) * dstStride, w);
    }
}

}  // namespace engine::gfx

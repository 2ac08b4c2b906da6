/*
 * Keeps two sets of pixel bytes: the readable ones that pixel access edits, and the uploaded ones
 * that the renderer draws. Edits reach the uploaded set through Apply or ApplyRect. The uploaded
 * set is shared with whoever asks for it, so it is changed in place only while this texture is its
 * sole holder. Pixel coordinates go through one offset calculation that applies the wrap mode.
 */
#include "engine/render/Texture2D.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Debug.h"

namespace engine {

namespace {

// Maps any coordinate into 0..size - 1; size must be at least 1.
int WrapCoord(int v, int size, TextureWrapMode mode) {
    switch (mode) {
        case TextureWrapMode::Clamp:
            return std::clamp(v, 0, size - 1);
        case TextureWrapMode::Mirror: {
            int period = 2 * size;
            // The remainder of a negative number is negative in C++, hence the second step. With
            // size 4 the period is 8: -1 gives 7 and then 0, while 5 gives 2.
            int m = ((v % period) + period) % period;
            return m < size ? m : period - 1 - m;
        }
        case TextureWrapMode::MirrorOnce: {
            // Mirrors once about the lower edge, then holds the last pixel: with size 4, -3 gives
            // 2 and both 9 and -9 give 3.
            int m = v < 0 ? -v - 1 : v;
            return std::min(m, size - 1);
        }
        case TextureWrapMode::Repeat:
        default:
            // With size 4, -1 gives 3 and 4 gives 0.
            return ((v % size) + size) % size;
    }
}

std::uint8_t ToByte(float f) {
    // Rounds to nearest after clamping: 0.5 becomes 128 and 1.5 becomes 255.
    return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : m_format(format), m_mipmap(mipChain) {
    Reinitialize(width, height, format, mipChain);
}

int Texture2D::mipmapCount() const {
    if (!m_mipmap) return 1;
    int n = 1;
    // Halves the longer side down to 1: 256x64 has 9 levels.
    for (int s = std::max(m_width, m_height); s > 1; s /= 2) ++n;
    return n;
}

bool Texture2D::Reinitialize(int width, int height, TextureFormat format, bool mipChain) {
    // The emulated device has no texture size limit of its own; 16384 is what phones allow.
    if (width > 16384 || height > 16384) {
        Debug::LogError("Texture2D: size " + std::to_string(width) + "x" + std::to_string(height) +
                        " is larger than 16384");
        return false;
    }
    m_width = std::max(1, width);
    m_height = std::max(1, height);
    m_format = format;
    m_mipmap = mipChain;
    m_readable = true;
    // The format has to be set before this line, because bytesPerPixel reads it.
    m_pixels.assign(static_cast<std::size_t>(m_width) * m_height * bytesPerPixel(), 0);
    return true;
}

bool Texture2D::Check(const char* op) const {
    if (m_readable) return true;
    Debug::LogError(std::string("Texture2D.") + op + ": texture '" + name() + "' is not readable");
    return false;
}

std::size_t Texture2D::Offset(int x, int y) const {
    x = WrapCoord(x, m_width, wrapMode);
    y = WrapCoord(y, m_height, wrapMode);
    // In a 4x4 RGBA32 texture pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36; with Repeat, (5,
    // -2) lands on the same byte.
    return (static_cast<std::size_t>(y) * m_width + x) * bytesPerPixel();
}

Color32 Texture2D::GetPixel32(int x, int y) const {
    if (!Check("GetPixel")) return {0, 0, 0, 255};
    const std::uint8_t* p = &m_pixels[Offset(x, y)];
    // RGB24 stores no alpha, so its pixels read as opaque.
    return {p[0], p[1], p[2], m_format == TextureFormat::RGBA32 ? p[3] : std::uint8_t{255}};
}

Color Texture2D::GetPixel(int x, int y) const {
    Color32 c = GetPixel32(x, y);
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

void Texture2D::SetPixel32(int x, int y, Color32 c) {
    if (!Check("SetPixel")) return;
    std::uint8_t* p = &m_pixels[Offset(x, y)];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    if (m_format == TextureFormat::RGBA32) p[3] = c.a;
}

void Texture2D::SetPixel(int x, int y, Color c) {
    SetPixel32(x, y, {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)});
}

std::vector<Color32> Texture2D::GetPixels32() const {
    std::vector<Color32> out;
    if (!Check("GetPixels32")) return out;
    out.reserve(static_cast<std::size_t>(m_width) * m_height);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) out.push_back(GetPixel32(x, y));
    return out;
}

bool Texture2D::SetPixels32(const std::vector<Color32>& colors) {
    if (!Check("SetPixels32")) return false;
    if (colors.size() != static_cast<std::size_t>(m_width) * m_height) {
        Debug::LogError("Texture2D.SetPixels32: " + std::to_string(colors.size()) +
                        " colours for a " + std::to_string(m_width) + "x" +
                        std::to_string(m_height) + " texture");
        return false;
    }
    std::size_t i = 0;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) SetPixel32(x, y, colors[i++]);
    return true;
}

bool Texture2D::LoadRawTextureData(const std::vector<std::uint8_t>& bytes) {
    // The count must match exactly; longer input is refused as well. There is no readable check,
    // since the whole content is replaced and the texture becomes readable again.
    if (bytes.size() != static_cast<std::size_t>(m_width) * m_height * bytesPerPixel()) {
        Debug::LogError("Texture2D.LoadRawTextureData: not enough data provided (" +
                        std::to_string(bytes.size()) + " bytes)");
        return false;
    }
    m_pixels = bytes;
    m_readable = true;
    return true;
}

bool Texture2D::Reinitialize(int width, int height, TextureFormat format, bool mipChain,
                             std::vector<std::uint8_t>&& pixels) {
    // Taken from the format asked for, because m_format still holds the old one here.
    const int bpp = format == TextureFormat::RGB24 ? 3 : 4;
    // Unlike the plain form, sizes below 1 are refused rather than raised. On any refusal the
    // caller's bytes have not been moved from.
    if (width < 1 || height < 1 ||
        pixels.size() != static_cast<std::size_t>(width) * height * bpp) {
        Debug::LogError("Texture2D.Reinitialize: " + std::to_string(pixels.size()) +
                        " bytes do not make a " + std::to_string(width) + "x" +
                        std::to_string(height) + " texture");
        return false;
    }
    // The size checks of the plain form, on a 1x1 texture (no large zero fill).
    if (width > 16384 || height > 16384) return Reinitialize(width, height, format, mipChain);
    if (!Reinitialize(1, 1, format, mipChain)) return false;
    m_width = width;
    m_height = height;
    m_pixels = std::move(pixels);
    return true;
}

void Texture2D::Apply(bool /*updateMipmaps*/, bool makeNoLongerReadable) {
    // Counts every call, also one on a texture that is not readable.
    ++m_updateCount;
    if (makeNoLongerReadable) {
        m_readable = false;
        m_uploaded = std::make_shared<std::vector<std::uint8_t>>(std::move(m_pixels));
        // A moved-from vector is not guaranteed to be empty; the swap makes it so and releases its
        // memory.
        std::vector<std::uint8_t>().swap(m_pixels);
    } else if (m_readable) {
        // A new buffer each time, so a renderer still holding the previous upload keeps unchanged
        // bytes.
        m_uploaded = std::make_shared<std::vector<std::uint8_t>>(m_pixels);
    }
}

void Texture2D::ApplyRect(int x, int y, int w, int h) {
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel());
    // Copying in place needs readable pixels and an earlier upload of the same byte count that
    // nobody else holds. Otherwise Apply uploads everything and does the counting, so the count
    // rises by one on either path.
    if (!m_readable || !m_uploaded || m_uploaded.use_count() != 1 ||
        m_uploaded->size() != m_pixels.size()) {
        Apply();
        return;
    }
    ++m_updateCount;
    // The right edge comes from the unclamped x: x = -2 with w = 5 covers columns 0 to 2, not 0 to
    // 4. Changes outside the rectangle stay unseen until an upload covers them.
    const int x0 = std::clamp(x, 0, m_width), x1 = std::clamp(x + std::max(0, w), x0, m_width);
    const int y0 = std::clamp(y, 0, m_height), y1 = std::clamp(y + std::max(0, h), y0, m_height);
    if (x0 == x1) return;
    // Held by nobody else (the renderer keeps its own reference while it shows them): the
    // pixels change in place.
    std::uint8_t* dst = m_uploaded->data();
    const std::uint8_t* src = m_pixels.data();
    const std::size_t row = static_cast<std::size_t>(m_width) * bpp;
    const std::size_t n = static_cast<std::size_t>(x1 - x0) * bpp;
    for (int r = y0; r < y1; ++r) {
        const std::size_t at = static_cast<std::size_t>(r) * row + static_cast<std::size_t>(x0) * bpp;
        std::copy(src + at, src + at + n, dst + at);
    }
}

void Texture2D::ReadPixels(Rect source, int destX, int destY, bool) {
    if (!Check("ReadPixels")) return;
    auto* src = EngineContext::Current().Find<ScreenPixels>();
    if (!src || !src->drawNow) {
        Debug::LogError("Texture2D.ReadPixels: nothing is drawn (no renderer)");
        return;
    }
    const gfx::Bitmap& f = src->drawNow();
    if (!std::isfinite(source.x) || !std::isfinite(source.y) || !std::isfinite(source.width) ||
        !std::isfinite(source.height))
        return;
    const int sx = static_cast<int>(std::lround(source.x)), sy = static_cast<int>(std::lround(source.y));
    // The upper limit keeps the rounded value within int; a negative size becomes 0 and copies
    // nothing.
    const int w = static_cast<int>(std::lround(std::clamp(source.width, 0.0f, 1e6f)));
    const int h = static_cast<int>(std::lround(std::clamp(source.height, 0.0f, 1e6f)));
    for (int y = 0; y < h; ++y) {
        // In a frame 100 rows high, source row 0 is frame row 99.
        const int fy = f.height() - 1 - (sy + y);  // the frame's rows run top down
        const int ty = destY + y;
        if (fy < 0 || fy >= f.height() || ty < 0 || ty >= m_height) continue;
        for (int x = 0; x < w; ++x) {
            const int fx = sx + x, tx = destX + x;
            // Pixels outside the frame or the texture are dropped here, so wrapMode never takes
            // effect in the Offset call below.
            if (fx < 0 || fx >= f.width() || tx < 0 || tx >= m_width) continue;
            std::uint8_t c[4];
            gfx::Unpremultiply(f.row32(fy)[fx], c);
            std::uint8_t* p = &m_pixels[Offset(tx, ty)];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            if (bytesPerPixel() == 4) p[3] = c[3];
        }
    }
}

std::shared_ptr<const std::vector<std::uint8_t>> Texture2D::uploadedPixels() const {
    // After a change of byte count the old upload no longer fits and is passed over until the next
    // Apply. While a caller holds the returned upload, ApplyRect makes a full copy instead of
    // writing into it.
    if (m_uploaded &&
        m_uploaded->size() == static_cast<std::size_t>(m_width) * m_height * bytesPerPixel())
        return m_uploaded;
    // This is a snapshot: later edits do not show in it.
    if (m_readable) return std::make_shared<const std::vector<std::uint8_t>>(m_pixels);
    return nullptr;
}

}  // namespace engine

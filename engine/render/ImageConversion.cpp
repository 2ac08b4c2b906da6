#include "engine/render/ImageConversion.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstring>

#include "engine/core/Debug.h"

namespace engine {

namespace {

// Largest side accepted from a file: what phones allow for a texture. Checked from the header
// before decoding, so a crafted image cannot make the decoder allocate gigabytes.
constexpr int kMaxSide = 16384;

bool IsPng(std::span<const std::uint8_t> d) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return d.size() >= 8 && std::memcmp(d.data(), sig, 8) == 0;
}

bool IsJpeg(std::span<const std::uint8_t> d) {
    return d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
}

void MakePlaceholder(Texture2D& t) {
    t.Reinitialize(ImageConversion::kPlaceholderSize, ImageConversion::kPlaceholderSize);
    for (int y = 0; y < ImageConversion::kPlaceholderSize; ++y)
        for (int x = 0; x < ImageConversion::kPlaceholderSize; ++x)
            t.SetPixel32(x, y, {255, 0, 255, 255});
}

// Copies rows in reverse order: files are top-down, textures bottom-up.
std::vector<std::uint8_t> FlipRows(const std::uint8_t* src, int width, int height, int bpp) {
    const std::size_t row = static_cast<std::size_t>(width) * bpp;
    std::vector<std::uint8_t> out(row * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + row * (height - 1 - y), src + row * y, row);
    return out;
}

void AppendBytes(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
    auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

bool ImageConversion::LoadImage(Texture2D& texture, std::span<const std::uint8_t> data,
                                bool markNonReadable) {
    int w = 0, h = 0, comp = 0;
    const bool known = IsPng(data) || IsJpeg(data);
    if (!known || data.size() > static_cast<std::size_t>(INT32_MAX) ||
        !stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &comp) ||
        w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        MakePlaceholder(texture);
        return false;
    }
    const int bpp = texture.format() == TextureFormat::RGB24 ? 3 : 4;
    stbi_uc* pixels =
        stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &comp, bpp);
    if (!pixels) {
        MakePlaceholder(texture);
        return false;
    }
    texture.Reinitialize(w, h, texture.format(), texture.mipmap());
    texture.LoadRawTextureData(FlipRows(pixels, w, h, bpp));
    stbi_image_free(pixels);
    texture.Apply(true, markNonReadable);
    return true;
}

std::vector<std::uint8_t> ImageConversion::EncodeToPNG(const Texture2D& texture) {
    std::vector<std::uint8_t> out;
    if (!texture.isReadable()) {
        Debug::LogError("EncodeToPNG: texture '" + texture.name() + "' is not readable");
        return out;
    }
    const int bpp = texture.bytesPerPixel();
    auto rows =
        FlipRows(texture.GetRawTextureData().data(), texture.width(), texture.height(), bpp);
    if (!stbi_write_png_to_func(&AppendBytes, &out, texture.width(), texture.height(), bpp,
                                rows.data(), texture.width() * bpp))
        out.clear();
    return out;
}

std::vector<std::uint8_t> ImageConversion::EncodeToJPG(const Texture2D& texture, int quality) {
    std::vector<std::uint8_t> out;
    if (!texture.isReadable()) {
        Debug::LogError("EncodeToJPG: texture '" + texture.name() + "' is not readable");
        return out;
    }
    const int bpp = texture.bytesPerPixel();
    auto rows =
        FlipRows(texture.GetRawTextureData().data(), texture.width(), texture.height(), bpp);
    if (!stbi_write_jpg_to_func(&AppendBytes, &out, texture.width(), texture.height(), bpp,
                                rows.data(), std::clamp(quality, 1, 100)))
        out.clear();
    return out;
}

}  // namespace engine

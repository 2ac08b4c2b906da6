#include "engine/ui/FrameCapture.h"


#include "base/AtomicFile.h"
#include "engine/core/Debug.h"
#include "engine/render/ImageConversion.h"

namespace engine {

void FrameToTexture(const gfx::Bitmap& frame, Texture2D& texture) {
    const int w = std::max(1, frame.width()), h = std::max(1, frame.height());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4, 0);
    if (frame.format() == gfx::PixelFormat::ARGB32)
        for (int y = 0; y < frame.height(); ++y) {
            const std::uint32_t* s = frame.row32(y);
            std::uint8_t* d = bytes.data() + static_cast<std::size_t>(h - 1 - y) * w * 4;
            for (int x = 0; x < frame.width(); ++x) gfx::Unpremultiply(s[x], d + 4 * x);
        }
    texture.Reinitialize(w, h, TextureFormat::RGBA32, false);
    texture.LoadRawTextureData(bytes);
}

bool WriteFramePNG(const gfx::Bitmap& frame, const std::string& path) {
    Texture2D tex(1, 1, TextureFormat::RGBA32, false);
    FrameToTexture(frame, tex);
    // Captures favour speed over size: zlib's fastest level.
    std::vector<std::uint8_t> png = ImageConversion::EncodeToPNG(tex, kCapturePngCompression);
    if (png.empty()) {
        Debug::LogError("screenshot: the frame could not be encoded for " + path);
        return false;
    }
    try {
        base::WriteFileAtomic(path, png);
    } catch (const std::exception& e) {
        Debug::LogError("screenshot: cannot write " + path + ": " + e.what());
        return false;
    }
    return true;
}

}  // namespace engine

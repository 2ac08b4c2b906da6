#include "engine/ui/FrameCapture.h"

#include <algorithm>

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
            gfx::UnpremultiplyRow(s, frame.width(), d);
        }
    texture.Reinitialize(w, h, TextureFormat::RGBA32, false);
    texture.LoadRawTextureData(bytes);
}

bool WriteFramePNG(const gfx::Bitmap& frame, const std::string& path) {
    // The frame's rows go to the encoder one at a time, un-premultiplied on the way (the
    // frame and the file are both top row first); an empty or A8 frame is one transparent pixel
    // or transparent rows, as FrameToTexture gives it.
    const int w = std::max(1, frame.width()), h = std::max(1, frame.height());
    const bool argb = frame.format() == gfx::PixelFormat::ARGB32 && !frame.empty();
    std::vector<std::uint8_t> png = ImageConversion::EncodeRowsToPNG(
        w, h,
        [&](int y, std::uint8_t* rgba) {
            if (argb)
                gfx::UnpremultiplyRow(frame.row32(y), w, rgba);
            else
                std::fill_n(rgba, static_cast<std::size_t>(w) * 4, std::uint8_t{0});
        },
        kCapturePngCompression);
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

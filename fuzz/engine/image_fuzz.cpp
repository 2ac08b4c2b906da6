// libFuzzer target: arbitrary bytes as a PNG or JPEG image. The size read, a decode into both
// texture formats (with the engine's limit and a small one) and a re-encode of what decoded
// must each succeed or fail cleanly; a decoded image must have the size the header gave.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/render/ImageConversion.h"
#include "fuzz/SilentLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::SilenceEngineLog();
    using engine::ImageConversion;
    std::span<const std::uint8_t> bytes(data, size);
    int w = 0, h = 0;
    const bool sized = ImageConversion::ReadImageSize(bytes, w, h);
    for (auto format : {engine::TextureFormat::RGBA32, engine::TextureFormat::RGB24}) {
        for (int maxSide : {ImageConversion::kMaxSide, 64}) {
            engine::Texture2D t(2, 2, format, false);
            if (!ImageConversion::LoadImage(t, bytes, false, maxSide)) continue;
            if (!sized || t.width() != w || t.height() != h || w > maxSide || h > maxSide)
                std::abort();
            if (maxSide == 64) {
                ImageConversion::EncodeToPNG(t, 1);
                ImageConversion::EncodeToJPG(t, 50);
            }
        }
    }
    return 0;
}

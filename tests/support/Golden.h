#pragma once
// Drawn frames against reviewed PNGs (tolerance 1 per channel). TESSERA_UPDATE_GOLDEN=1 rewrites
// the files instead of comparing: look at every changed one before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/image/Bitmap.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/FrameCapture.h"

namespace testing_support {

inline bool UpdatingGoldens() { return std::getenv("TESSERA_UPDATE_GOLDEN") != nullptr; }

// RGBA bytes (bottom row first, as FrameToTexture gives them) of a w x h picture against `file`.
inline void ExpectPixelsMatchGolden(const std::vector<std::uint8_t>& got, int w, int h,
                                    const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden image " << file;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    engine::Texture2D want(1, 1);
    ASSERT_TRUE(engine::ImageConversion::LoadImage(want, bytes)) << file;
    ASSERT_EQ(want.width(), w) << file;
    ASSERT_EQ(want.height(), h) << file;
    const auto& b = want.GetRawTextureData();
    ASSERT_EQ(got.size(), b.size()) << file;
    std::size_t bad = 0, firstBad = got.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i]) - int(b[i])) > 1) {
            if (!bad) firstBad = i;
            ++bad;
        }
    EXPECT_EQ(bad, 0u) << "channels off by more than 1, the first at pixel "
                       << firstBad / 4 % static_cast<std::size_t>(w) << ","
                       << h - 1 - static_cast<int>(firstBad / 4 / static_cast<std::size_t>(w))
                       << " (" << file << ")";
}

// A drawn frame against `file` (or written to it when updating).
inline void ExpectFrameMatchesGolden(const engine::gfx::Bitmap& frame,
                                     const std::filesystem::path& file) {
    if (UpdatingGoldens()) {
        ASSERT_TRUE(engine::WriteFramePNG(frame, file.string()));
        return;
    }
    engine::Texture2D got(1, 1);
    engine::FrameToTexture(frame, got);
    ExpectPixelsMatchGolden(got.GetRawTextureData(), got.width(), got.height(), file);
}

}  // namespace testing_support

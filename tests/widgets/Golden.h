#pragma once
// A drawn frame against a reviewed PNG in tests/widgets/golden/ (tolerance 1 per channel).
// TESSERA_UPDATE_GOLDEN=1 rewrites the file: look at it before committing it.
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

namespace widgets_test {

inline void ExpectGolden(const engine::gfx::Bitmap& frame, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path file = fs::path(TESSERA_SOURCE_DIR) / "tests/widgets/golden" / (name + ".png");
    if (std::getenv("TESSERA_UPDATE_GOLDEN")) {
        ASSERT_TRUE(engine::WriteFramePNG(frame, file.string()));
        return;
    }
    engine::Texture2D got(1, 1);
    engine::FrameToTexture(frame, got);
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden image " << file;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    engine::Texture2D want(1, 1);
    ASSERT_TRUE(engine::ImageConversion::LoadImage(want, bytes));
    ASSERT_EQ(want.width(), got.width());
    ASSERT_EQ(want.height(), got.height());
    const auto& a = got.GetRawTextureData();
    const auto& b = want.GetRawTextureData();
    ASSERT_EQ(a.size(), b.size());
    std::size_t bad = 0, firstBad = a.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 1) {
            if (!bad) firstBad = i;
            ++bad;
        }
    EXPECT_EQ(bad, 0u) << "first at pixel " << firstBad / 4 % got.width() << ","
                       << got.height() - 1 - firstBad / 4 / got.width() << " (" << file << ")";
}

}  // namespace widgets_test

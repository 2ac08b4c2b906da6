// Drawn frames to PNG files: what a screenshot decodes to, whatever the frame holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/render/ImageConversion.h"
#include "engine/ui/FrameCapture.h"
#include "tests/support/LogCapture.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

fs::path TempFolder() {
    fs::path p = fs::temp_directory_path() / ("tessera_shot_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
}

std::vector<std::uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The straight RGBA bytes of a file, top row first.
bool DecodeTopDown(const fs::path& p, int& w, int& h, std::vector<std::uint8_t>& rgba) {
    Texture2D t(1, 1, TextureFormat::RGBA32, false);
    if (!ImageConversion::LoadImage(t, ReadAll(p))) return false;
    w = t.width();
    h = t.height();
    const auto& px = t.GetRawTextureData();  // bottom row first
    rgba.clear();
    for (int y = h - 1; y >= 0; --y)
        rgba.insert(rgba.end(), px.begin() + static_cast<std::ptrdiff_t>(y) * w * 4,
                    px.begin() + static_cast<std::ptrdiff_t>(y + 1) * w * 4);
    return true;
}

}  // namespace

TEST(FrameCapture, ScreenshotsDecodeToTheFramesStraightPixelsTopRowFirst) {
    const fs::path dir = TempFolder();
    // Every alpha with colours up to it (opaque, clear, partly covered), rows that differ, an
    // odd width.
    gfx::Bitmap frame(257, 37);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const std::uint32_t a = static_cast<std::uint32_t>(x);
            const std::uint32_t a8 = a > 255 ? 255 : a;
            const std::uint32_t r = a8 * static_cast<std::uint32_t>(y) / 36, g = a8 - r,
                                b = (a8 * 3) / 4;
            frame.row32(y)[x] = (a8 << 24) | (r << 16) | (g << 8) | b;
        }
    const fs::path file = dir / "frame.png";
    ASSERT_TRUE(WriteFramePNG(frame, file.string()));
    int w = 0, h = 0;
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(DecodeTopDown(file, w, h, got));
    ASSERT_EQ(w, frame.width());
    ASSERT_EQ(h, frame.height());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t want[4];
            gfx::Unpremultiply(frame.row32(y)[x], want);
            const std::uint8_t* g = &got[(static_cast<std::size_t>(y) * w + x) * 4];
            ASSERT_EQ(std::vector<std::uint8_t>(g, g + 4),
                      std::vector<std::uint8_t>(want, want + 4))
                << "pixel " << x << "," << y;
        }
    // The frame as a texture (what captures read) holds the same pixels, bottom row first.
    Texture2D tex(1, 1, TextureFormat::RGBA32, false);
    FrameToTexture(frame, tex);
    const auto& raw = tex.GetRawTextureData();
    for (int y = 0; y < h; ++y)
        ASSERT_TRUE(std::equal(got.begin() + static_cast<std::ptrdiff_t>(y) * w * 4,
                               got.begin() + static_cast<std::ptrdiff_t>(y + 1) * w * 4,
                               raw.begin() + static_cast<std::ptrdiff_t>(h - 1 - y) * w * 4))
            << "row " << y;
    fs::remove_all(dir);
}

TEST(FrameCapture, FramesWithoutColourPixelsGiveTransparentImagesAndBadPathsOneError) {
    const fs::path dir = TempFolder();
    struct Case {
        gfx::Bitmap frame;
        int w, h;
    } cases[] = {{gfx::Bitmap(), 1, 1},
                 {gfx::Bitmap(5, 3, gfx::PixelFormat::A8), 5, 3},
                 {gfx::Bitmap(0, 4), 1, 4}};
    for (auto& c : cases) {
        c.frame.Clear(0xffffffffu);  // coverage is not colour: nothing of it shows
        const fs::path file = dir / "odd.png";
        ASSERT_TRUE(WriteFramePNG(c.frame, file.string()));
        int w = 0, h = 0;
        std::vector<std::uint8_t> got;
        ASSERT_TRUE(DecodeTopDown(file, w, h, got));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(got, std::vector<std::uint8_t>(static_cast<std::size_t>(c.w) * c.h * 4, 0));
    }
    // Wider than images are decoded (a frame of a very wide window): still written whole.
    {
        const fs::path file = dir / "wide.png";
        ASSERT_TRUE(WriteFramePNG(gfx::Bitmap(ImageConversion::kMaxSide + 100, 2), file.string()));
        int w = 0, h = 0;
        ASSERT_TRUE(ImageConversion::ReadImageSize(ReadAll(file), w, h));
        EXPECT_EQ(w, ImageConversion::kMaxSide + 100);
        EXPECT_EQ(h, 2);
    }
    // A folder that does not exist: false, one error, nothing written anywhere.
    testing_support::LogCapture log;
    const fs::path bad = dir / "missing" / "shot.png";
    EXPECT_FALSE(WriteFramePNG(gfx::Bitmap(4, 4), bad.string()));
    EXPECT_EQ(log.Count(engine::LogType::Error), 1);
    EXPECT_TRUE(log.Contains("screenshot: cannot write"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    fs::remove_all(dir);
}

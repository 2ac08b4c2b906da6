#pragma once
// Golden-image comparison: draws a scene at the three screen shapes and compares each frame with
// golden/<name>_<w>x<h>.png (tolerance 1 per channel). TESSERA_UPDATE_GOLDEN=1 rewrites the files
// (look at every changed one before committing it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "engine/core/Player.h"
#include "engine/platform/Screen.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UIRenderer.h"
#include "tests/support/Golden.h"

namespace render_test {

using namespace engine;

struct Shape {
    int w, h;
};
inline const Shape kShapes[] = {{1920, 1080}, {2400, 1080}, {1080, 1920}};

// Draws the scene at each screen shape and compares with golden/<name>_<w>x<h>.png.
inline void CheckGolden(const std::string& name, const std::function<void()>& build) {
    for (Shape s : kShapes) {
        SCOPED_TRACE(name + " at " + std::to_string(s.w) + "x" + std::to_string(s.h));
        Screen::ConfigureDisplay(s.w, s.h);
        Player player;
        build();
        const gfx::Bitmap& frame = UIRenderer::Current().DrawNow();
        ASSERT_EQ(frame.width(), s.w);
        ASSERT_EQ(frame.height(), s.h);
        testing_support::ExpectFrameMatchesGolden(
            frame, std::filesystem::path(TESSERA_SOURCE_DIR) / "tests/render/golden" /
                       (name + "_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".png"));
    }
}

}  // namespace render_test

#pragma once
// A drawn frame against a reviewed PNG in tests/widgets/golden/ (tolerance 1 per channel).
// TESSERA_UPDATE_GOLDEN=1 rewrites the file: look at it before committing it.
#include <filesystem>
#include <string>

#include "tests/support/Golden.h"

namespace widgets_test {

inline void ExpectGolden(const engine::gfx::Bitmap& frame, const std::string& name) {
    testing_support::ExpectFrameMatchesGolden(
        frame, std::filesystem::path(TESSERA_SOURCE_DIR) / "tests/widgets/golden" / (name + ".png"));
}

}  // namespace widgets_test

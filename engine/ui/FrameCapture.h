#pragma once
// Drawn frames as textures and PNG files (screenshots, screen captures).
#include <string>

#include "engine/image/Bitmap.h"
#include "engine/render/Texture2D.h"

namespace engine {

// The frame's pixels into `texture` (resized to the frame, RGBA32, rows bottom-up; colours
// un-premultiplied).
void FrameToTexture(const gfx::Bitmap& frame, Texture2D& texture);
// Writes the frame as PNG (through a temporary file, renamed into place); false with one logged
// error when the file cannot be written.
// The zlib level of captures and screenshots: the fastest (a capture is written while the game
// runs; its size matters less).
inline constexpr int kCapturePngCompression = 1;
bool WriteFramePNG(const gfx::Bitmap& frame, const std::string& path);

}  // namespace engine

#pragma once
// The drawing device behind the renderer: the null device draws nothing (runs that read no
// pixels); the pixman device composites on the CPU in horizontal bands, one band per worker,
// with output byte-identical whatever the band count. A GLES device could take the same lists.
//
// Threads: a device is used from one thread at a time (the main thread); the pixman device runs
// its bands on its own workers and returns when all are done.
#include <memory>

#include "engine/image/Bitmap.h"
#include "engine/gfx/RenderList.h"

namespace engine::gfx {

class Device {
public:
    virtual ~Device() = default;
    virtual const char* name() const = 0;
    // Draws the list into `target` (resized to the list's size and cleared first). `region`:
    // when not empty, only those pixels are redrawn and the rest of `target` is kept.
    virtual void Draw(const RenderList& list, Bitmap& target, IntRect region = {}) = 0;
};

class NullDevice final : public Device {
public:
    const char* name() const override { return "null"; }
    void Draw(const RenderList&, Bitmap&, IntRect) override {}
};

// `threads` workers (at least 1); `bands` horizontal bands per frame (0: one per worker).
// `ownScaling`: axis-aligned bilinear sprites through our own kernel (engine/gfx/ScaledOver.h,
// the same bytes, faster) where the CPU allows; off, pixman draws everything (comparisons).
std::unique_ptr<Device> MakePixmanDevice(int threads, int bands = 0, bool ownScaling = true);

}  // namespace engine::gfx

#pragma once
// The player's renderer: at the end of every frame (the Present phase) it lays out the canvases
// of the loaded scenes, turns them into a render list and hands it to the drawing device, but
// only when something reads the frame (a capture, a window, drawing every frame): headless runs
// that read no pixels draw nothing. An unchanged list draws nothing either; a changed one redraws
// only the pixels its changed commands touch.
//
// Layout: a root canvas covers the screen at the scale its CanvasScaler gives; each
// RectTransform's rectangle follows from its parent's through anchors, size delta, pivot and
// anchored position (plus localPosition's x and y), then its own rotation (about z) and scale.
// Elements are drawn canvas by canvas (camera canvases, then overlay ones; within each by
// sorting order, then scene order; a nested canvas with overrideSorting is a canvas of its own),
// and inside a canvas in hierarchy order.
//
// Threads: main thread only (the device's band workers are its own).
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/EngineContext.h"
#include "engine/core/Object.h"
#include "engine/gfx/Device.h"
#include "engine/math/Math.h"
#include "engine/text/TextEngine.h"

namespace engine {

class GameObject;
class Player;
class RectTransform;
class Texture2D;

class UIRenderer : public EngineContext::Service {
public:
    UIRenderer();
    ~UIRenderer() override;
    static UIRenderer& Current() { return EngineContext::Current().Get<UIRenderer>(); }
    void Shutdown() override;

    // The device (default: pixman on 2 threads, made when a frame is first drawn).
    void SetDevice(std::unique_ptr<gfx::Device> device);
    gfx::Device& device();

    // Draw every frame (a window, --render) or only the frames something reads.
    void SetDrawEveryFrame(bool on) { m_everyFrame = on; }
    bool drawEveryFrame() const { return m_everyFrame; }
    // Called with the drawn frame at the end of the frame whose Time.frameCount is `frame`
    // (the first frame is 1); 0: the end of the current frame.
    using FrameReader = std::function<void(const gfx::Bitmap& frame)>;
    void ReadFrame(int frame, FrameReader reader);
    // Called after every drawn frame (a window presenting it).
    void SetPresenter(FrameReader presenter) { m_presenter = std::move(presenter); }

    // The Present phase: draws when something reads this frame.
    void Present();
    // Draws the current state now and returns the frame (screen size).
    const gfx::Bitmap& DrawNow();
    // Forgets the last frame: the next one is drawn whole.
    void Invalidate() { m_hasLast = false; }
    // The last drawn frame (empty before the first).
    const gfx::Bitmap& frame() const { return m_frame; }
    // The render list of the current state (tests, benchmarks).
    gfx::RenderList BuildRenderList();
    // Frames drawn, and of those, the ones that changed nothing (dirty regions).
    int framesDrawn() const { return m_framesDrawn; }
    int framesUnchanged() const { return m_framesUnchanged; }

    // Screen corners of a laid-out element (bottom-left, top-left, top-right, bottom-right, in
    // the engine's screen space: origin lower left, y up); false when it is not on a canvas or
    // its transform holds no finite numbers.
    bool ScreenCorners(RectTransform* rt, Vector2 out[4]);

    // Textures larger than this in either direction are not drawn (one error each).
    static constexpr int kMaxTextureSize = 8192;
    // A texture's pixels as the device draws them (premultiplied, top row first), cached until
    // the texture's next Apply (changes without Apply are not shown, as on the phone).
    gfx::BitmapPtr BitmapOf(Texture2D* texture);
    text::TextEngine& textEngine();

private:
    gfx::RenderList BuildListFor(const std::vector<GameObject*>& roots, int width, int height);
    struct Impl;
    std::unique_ptr<Impl> m;
    std::unique_ptr<gfx::Device> m_device;
    gfx::Bitmap m_frame;
    gfx::RenderList m_last;
    bool m_hasLast = false;
    bool m_everyFrame = false;
    std::vector<std::pair<int, FrameReader>> m_readers;
    FrameReader m_presenter;
    int m_framesDrawn = 0, m_framesUnchanged = 0;
};

// Hooks the renderer into the player's Present phase.
void InstallRenderer(Player& player);

}  // namespace engine

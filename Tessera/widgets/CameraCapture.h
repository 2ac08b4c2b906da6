#pragma once
// Captures: CameraCapture renders its camera into an image cropped to the design aspect (for
// saving or sharing through Facebook or the platform's share sheet); ScreenshotHandler saves
// the whole screen as "Tern.png" in the data folder.
//
// The cropped capture is a texture of the crop's size. CaptureToFile writes PNG to a path
// ending in ".png" (any case) and the JPEG of CaptureToBytes otherwise; a relative path is
// taken below the data folder.
//
// Threads: main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/ui/UI.h"

namespace Tessera {

struct CaptureRect {
    int x = 0, y = 0, width = 0, height = 0;  // screen pixels, origin lower left
    friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
};

class CameraCapture : public engine::Behaviour {
public:
    // Takes the share's JSON reply.
    using ShareCallback = std::function<void(const std::string& json)>;

    const char* TypeName() const override { return "CameraCapture"; }
    static CameraCapture* Instance();

    // Authored: the camera (its own when none is named) and the design size.
    engine::Ref<engine::Camera> camera;
    float width = 1280;
    float height = 720;

    // The part of a screen of screenWidth x screenHeight with the design's aspect: the full
    // width centred vertically, or the full height centred horizontally; whole pixels.
    static CaptureRect CropRect(float designWidth, float designHeight, int screenWidth,
                                int screenHeight);

    // The camera's picture of the crop, RGB 24-bit, crop-sized; null (one logged error) without
    // a camera. The caller owns the texture.
    std::unique_ptr<engine::Texture2D> CaptureToTexture();
    // The capture as JPEG (the encoder's default quality); empty without a camera.
    std::vector<std::uint8_t> CaptureToBytes();
    // False (logged) when nothing was captured or the file cannot be written.
    bool CaptureToFile(const std::string& filePath);
    // The capture posted as a photo through Facebook; `callback` gets the reply.
    void CaptureAndShare(ShareCallback callback);
    // The capture written to `path`, then the platform's share sheet for that file.
    void ShareImage(const std::string& title, const std::string& path);

    void Awake() override;
    void OnDestroy() override;
};

class ScreenshotHandler : public engine::Behaviour {
public:
    static constexpr const char* kFileName = "Tern.png";
    const char* TypeName() const override { return "ScreenshotHandler"; }
    // At the end of this frame: the whole screen to <data path>/Tern.png.
    void Screenshot();
    // Where the screenshot goes.
    static std::string ScreenshotPath();
};

}  // namespace Tessera

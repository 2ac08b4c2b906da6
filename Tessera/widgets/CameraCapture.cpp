/*
 * Turns a camera's view or the whole screen into image bytes, then writes them to a file or passes
 * them on for sharing. The camera path renders into a temporary target, crops it to the design's
 * proportions and drops the alpha channel; the file, byte and sharing methods build on that one
 * capture. Failures travel as a null texture or empty bytes, which the callers check before going
 * on. The screenshot path is separate: it waits for the end of the frame and saves the complete
 * picture as PNG.
 */
#include "Tessera/widgets/CameraCapture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "Tessera/foundation/InstanceSlot.h"
#include "Tessera/foundation/Util.h"
#include "Tessera/services/bridge/NativeBridge.h"
#include "Tessera/services/facebook/FacebookManager.h"
#include "base/AtomicFile.h"
#include "base/Text.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Task.h"
#include "engine/platform/Screen.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UIRenderer.h"

namespace Tessera {

using engine::Texture2D;

namespace {

bool EndsWithPng(const std::string& path) {
    // The length test guards the subtraction, which would wrap around for a shorter path.
    // "shot.PNG" counts as PNG, "png" does not.
    return path.size() >= 4 && base::AsciiLower(path.substr(path.size() - 4)) == ".png";
}

std::string BelowDataPath(const std::string& path) {
    // An empty path is returned unchanged so that CaptureToFile can refuse it instead of writing
    // to the data folder itself.
    if (path.empty() || std::filesystem::path(path).is_absolute()) return path;
    return Util::DataPath() + "/" + path;
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                const char* who) {
    // Folder and write errors arrive as exceptions and end here as a logged false, so none of them
    // escapes into the screenshot coroutine.
    try {
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent);
        base::WriteFileAtomic(path, bytes);
        return true;
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string(who) + ": cannot write " + path + ": " + e.what());
        return false;
    }
}

}  // namespace

CameraCapture* CameraCapture::Instance() {
    return InstanceSlot<CameraCapture>::Get();
}

void CameraCapture::Awake() {
    InstanceSlot<CameraCapture>::Set(this);
    // A camera assigned beforehand wins; the one on the same object is only a fallback.
    if (!camera) camera = engine::Ref<engine::Camera>(gameObject()->GetComponent<engine::Camera>());
}

void CameraCapture::OnDestroy() {
    InstanceSlot<CameraCapture>::Release(this);
}

// Finds the largest centred area of the screen with the design's proportions. A 1280x720 design on
// a 1920x1200 screen has ratio 0.5625 against 0.625, so the height becomes 1080 and y 60. A
// 720x1280 design on 1920x1080 is limited by height instead: the width is 607.5 and x 656.25, cut
// to 607 and 656.
CaptureRect CameraCapture::CropRect(float designWidth, float designHeight, int screenWidth,
                                    int screenHeight) {
    const double sw = std::max(1, screenWidth), sh = std::max(1, screenHeight);
    const double k = designWidth > 0 && designHeight > 0 && std::isfinite(designWidth) &&
                             std::isfinite(designHeight)
                         ? static_cast<double>(designHeight) / designWidth
                         : sh / sw;  // no usable design: the whole screen
    double x = 0, y = 0, w = sw, h = sh;
    if (k <= sh / sw) {
        h = k * sw;
        y = (sh - h) * 0.5;
    } else {
        w = sh / k;
        x = (sw - w) * 0.5;
    }
    CaptureRect r{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                  static_cast<int>(h)};
    // Cutting to whole pixels can give 0 for extreme shapes: a 10000x1 design on a 1920 pixel wide
    // screen yields a height of 0.192, raised here to 1.
    r.width = std::clamp(r.width, 1, static_cast<int>(sw));
    r.height = std::clamp(r.height, 1, static_cast<int>(sh));
    return r;
}

std::unique_ptr<Texture2D> CameraCapture::CaptureToTexture() {
    engine::Camera* cam = camera.get();
    if (!cam) {
        engine::Debug::LogError("CameraCapture: '" + gameObject()->name() + "' has no camera");
        return nullptr;
    }
    // The scaler's reference resolution overwrites the stored width and height. Without a scaler
    // the present values define the crop.
    if (auto* scaler = gameObject()->GetComponentInChildren<engine::CanvasScaler>()) {
        width = scaler->referenceResolution.x;
        height = scaler->referenceResolution.y;
    }
    const int sw = std::max(1, engine::Screen::width()), sh = std::max(1, engine::Screen::height());
    // The camera draws into a render target of the screen's size for the time of the capture.
    auto* target = engine::Object::Own(std::make_unique<engine::RenderTexture>(sw, sh));
    engine::Ref<engine::RenderTexture> previous = cam->m_targetTexture;
    cam->set_targetTexture(target);
    engine::UIRenderer::Current().BuildRenderList();  // draws the camera targets
    // Must happen before the target is destroyed below, or the camera would be left pointing at a
    // dead texture.
    cam->m_targetTexture = previous;

    const CaptureRect crop = CropRect(width, height, sw, sh);
    auto tex = std::make_unique<Texture2D>(crop.width, crop.height, engine::TextureFormat::RGB24,
                                           false);
    const auto& src = target->GetRawTextureData();
    // The copy below assumes four bytes per pixel at exactly the screen's size, so any other
    // layout is not read at all.
    if (target->width() == sw && target->height() == sh &&
        src.size() == static_cast<std::size_t>(sw) * sh * 4) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(crop.width) * crop.height * 3);
        for (int y = 0; y < crop.height; ++y) {
            // Skips the rows above the crop and the pixels to its left. With a crop at x 0, y 60
            // on a 1920 wide screen, the first row starts at byte 60 * 1920 * 4 = 460800.
            const std::uint8_t* s =
                src.data() + (static_cast<std::size_t>(crop.y + y) * sw + crop.x) * 4;
            std::uint8_t* d = rgb.data() + static_cast<std::size_t>(y) * crop.width * 3;
            for (int x = 0; x < crop.width; ++x, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
        tex->Reinitialize(crop.width, crop.height, engine::TextureFormat::RGB24, false,
                          std::move(rgb));
    }
    // Not applied: nothing draws this texture, and the readable bytes are what is encoded.
    engine::Object::DestroyImmediate(target);
    return tex;
}

std::vector<std::uint8_t> CameraCapture::CaptureToBytes() {
    std::unique_ptr<Texture2D> tex = CaptureToTexture();
    if (!tex) return {};
    return engine::ImageConversion::EncodeToJPG(*tex);
}

bool CameraCapture::CaptureToFile(const std::string& filePath) {
    const std::string path = BelowDataPath(filePath);
    if (path.empty()) {
        engine::Debug::LogError("CameraCapture: no file to write the capture to");
        return false;
    }
    std::vector<std::uint8_t> bytes;
    // Only the .png ending selects PNG; every other name, including one without an extension,
    // receives JPEG data.
    if (EndsWithPng(path)) {
        if (std::unique_ptr<Texture2D> tex = CaptureToTexture())
            bytes = engine::ImageConversion::EncodeToPNG(*tex, engine::kCapturePngCompression);
    } else {
        bytes = CaptureToBytes();
    }
    // One test covers both a missing camera and an encoder that returned nothing.
    if (bytes.empty()) {
        engine::Debug::LogError("CameraCapture: nothing captured for " + path);
        return false;
    }
    return WriteBytes(path, bytes, "CameraCapture");
}

void CameraCapture::CaptureAndShare(ShareCallback callback) {
    std::vector<std::uint8_t> bytes = CaptureToBytes();
    FacebookManager* fb = FacebookManager::Instance();
    // The callback is also answered on failure, before this method returns, with a JSON reply
    // holding the result code and the reason. If both things are missing, the absent manager is
    // the reason given.
    if (!fb || bytes.empty()) {
        const std::string why = fb ? "nothing was captured" : "no FacebookManager";
        engine::Debug::LogError("CameraCapture: cannot share the capture: " + why);
        if (callback) {
            FacebookManager::Reply reply;
            reply[FacebookManager::ResultCodeKey] = FacebookManager::Failed;
            reply[FacebookManager::ErrorKey] = why;
            callback(reply.dump());
        }
        return;
    }
    fb->SharePhotoByGraphAPI(std::move(bytes), std::move(callback));
}

void CameraCapture::ShareImage(const std::string& title, const std::string& path) {
    if (!CaptureToFile(path)) return;
    // The original path is resolved again in the same way as in CaptureToFile, so both refer to
    // the same file.
    AndroidUtils::ShareImage(title, BelowDataPath(path));
}

std::string ScreenshotHandler::ScreenshotPath() {
    return Util::DataPath() + "/" + kFileName;
}

namespace {

engine::Task ScreenshotAtEndOfFrame() {
    co_await engine::WaitForEndOfFrame();
    const engine::gfx::Bitmap& frame = engine::UIRenderer::Current().DrawNow();
    // RGB 24-bit, as the phone reads the screen.
    Texture2D rgba(1, 1);
    // The 1x1 texture is only a starting size; the dimensions used below are read after the frame
    // has been copied in.
    engine::FrameToTexture(frame, rgba);
    Texture2D tex(rgba.width(), rgba.height(), engine::TextureFormat::RGB24, false);
    const auto& src = rgba.GetRawTextureData();
    // Four bytes per pixel become three, so 8 source bytes give 6. The loop condition leaves out
    // an incomplete last pixel.
    std::vector<std::uint8_t> rgb(src.size() / 4 * 3);
    for (std::size_t i = 0, j = 0; i + 3 < src.size(); i += 4, j += 3) {
        rgb[j] = src[i];
        rgb[j + 1] = src[i + 1];
        rgb[j + 2] = src[i + 2];
    }
    tex.LoadRawTextureData(rgb);
    std::vector<std::uint8_t> png =
        engine::ImageConversion::EncodeToPNG(tex, engine::kCapturePngCompression);
    const std::string path = ScreenshotHandler::ScreenshotPath();
    // The success message is logged only after the file has been written; a failed write has
    // already logged its own error.
    if (png.empty() || !WriteBytes(path, png, "ScreenshotHandler")) co_return;
    engine::Debug::LogFormat(engine::LogType::Log, "截屏了一张图片: {0}",
                             {std::string(ScreenshotHandler::kFileName)});
}

}  // namespace

void ScreenshotHandler::Screenshot() {
    // Returns before the picture exists, so the file cannot be read straight after this call.
    StartCoroutine(ScreenshotAtEndOfFrame());
}

}  // namespace Tessera

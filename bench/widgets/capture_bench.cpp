// The scratch card and the camera capture against their plain baselines, in the same run:
// - a stroke of 50 brush stamps on a 512x512 mask plus its measure, through UIEraserTexture
//   (screen points, the mask texture, an upload per stamp), against the same stamps written by
//   a plain loop into a 512x512 byte array and counted;
// - a 1920x1080 camera captured to a PNG file (CameraCapture.CaptureToFile: the camera drawn
//   into a render target, the crop read, encoded, written), against reading the drawn pixels and
//   the PNG encoder alone (the same libpng settings on the same pixels, the same file write).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "Tessera/widgets/CameraCapture.h"
#include "Tessera/widgets/UIEraserTexture.h"
#include "base/AtomicFile.h"
#include "bench/support/Framework.h"
#include "bench/support/Ratios.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/render/ImageConversion.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIRenderer.h"

namespace {

using namespace engine;
namespace fs = std::filesystem;

constexpr int kMask = 512, kBrush = 64, kStamps = 50;

// The brush: a disc that clears (blue 0) inside and keeps (blue 255) outside.
std::vector<std::uint8_t> BrushBlue() {
    std::vector<std::uint8_t> b(kBrush * kBrush);
    const double r = kBrush / 2.0;
    for (int y = 0; y < kBrush; ++y)
        for (int x = 0; x < kBrush; ++x)
            b[y * kBrush + x] = std::hypot(x + 0.5 - r, y + 0.5 - r) < r ? 0 : 255;
    return b;
}

// The stroke's stamp origins in mask pixels: a diagonal across the mask.
int StampX(int i) { return -kBrush / 2 + i * (kMask + kBrush) / kStamps; }
int StampY(int i) { return kMask / 4 + i * (kMask / 2) / kStamps; }

fs::path BenchDir() {
    fs::path d = fs::temp_directory_path() / "tessera_capture_bench";
    fs::create_directories(d);
    return d;
}

ApplicationConfig App() {
    ApplicationConfig cfg;
    cfg.dataPath = BenchDir().string();
    cfg.persistentDataPath = cfg.dataPath;
    return cfg;
}

RectTransform* RT(GameObject* go) {
    return static_cast<RectTransform*>(go->transform());
}

void BM_ScratchStroke(benchmark::State& state) {
    Screen::ConfigureDisplay(1920, 1080);
    auto player = bench_support::StartFrameworkPlayer(App());
    GameObject* canvas = GameObject::Create("LobbyUIRoot", true);
    canvas->AddComponent<Canvas>();
    GameObject* cover = GameObject::Create("Cover", true);
    cover->transform()->SetParent(canvas->transform());
    RT(cover)->SetSizeDelta({kMask, kMask});
    auto* raw = cover->AddComponent<RawImage>();
    auto* coverTex = Object::Own(std::make_unique<Texture2D>(kMask, kMask));
    raw->set_texture(coverTex);
    auto* card = cover->AddComponent<Tessera::UIEraserTexture>();
    card->image = Ref<RawImage>(raw);
    auto* brush = Object::Own(std::make_unique<Texture2D>(kBrush, kBrush, TextureFormat::RGBA32, false));
    const std::vector<std::uint8_t> blue = BrushBlue();
    for (int y = 0; y < kBrush; ++y)
        for (int x = 0; x < kBrush; ++x) brush->SetPixel32(x, y, {0, 0, blue[y * kBrush + x], 255});
    card->brush = Ref<Texture2D>(brush);
    player->Frame();  // Start: the mask
    // Screen point of mask pixel (px, py): the card is centred, 1 unit per pixel.
    const float left = 960 - kMask / 2.0f, bottom = 540 - kMask / 2.0f;
    float percent = 0;
    // Every stroke on a fresh card (the reset is not timed).
    for (auto _ : state) {
        state.PauseTiming();
        card->ResetMask();
        state.ResumeTiming();
        for (int i = 0; i < kStamps; ++i)
            card->Draw({left + StampX(i) + 0.25f, bottom + StampY(i) + 0.25f});
        percent = card->ClearedPercent();
        benchmark::DoNotOptimize(percent);
    }
    state.counters["cleared%"] = percent;
}
BENCHMARK(BM_ScratchStroke)->Unit(benchmark::kMicrosecond);

void BM_ScratchStrokePlainLoop(benchmark::State& state) {
    const std::vector<std::uint8_t> blue = BrushBlue();
    std::vector<std::uint8_t> mask(kMask * kMask);
    float percent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::fill(mask.begin(), mask.end(), 255);
        state.ResumeTiming();
        for (int s = 0; s < kStamps; ++s) {
            // The same origins as the card's (its local point + half the mask).
            const int ox = StampX(s), oy = StampY(s);
            const int i0 = std::max(ox, 0), i1 = std::min(ox + kBrush, kMask);
            const int j0 = std::max(oy, 0), j1 = std::min(oy + kBrush, kMask);
            for (int j = j0; j < j1; ++j) {
                const std::uint8_t* b = blue.data() + (j - oy) * kBrush + (i0 - ox);
                std::uint8_t* m = mask.data() + j * kMask + i0;
                for (int i = i0; i < i1; ++i, ++b, ++m) {
                    const int a = *m + *b - 255;
                    *m = static_cast<std::uint8_t>(a < 0 ? 0 : a);
                }
            }
        }
        std::size_t cleared = 0;
        for (std::uint8_t a : mask) cleared += a == 0;
        percent = static_cast<float>(cleared * 100.0 / (kMask * kMask));
        benchmark::DoNotOptimize(percent);
    }
    state.counters["cleared%"] = percent;
}
BENCHMARK(BM_ScratchStrokePlainLoop)->Unit(benchmark::kMicrosecond);

// A lobby-like camera canvas: a full-screen picture under a grid of 40 tiles.
Tessera::CameraCapture* MakeCameraScene() {
    GameObject* camObj = GameObject::Create("CaptureCamera", true);
    auto* cam = camObj->AddComponent<Camera>();
    cam->backgroundColor = {0, 0, 0, 1};
    auto* capture = camObj->AddComponent<Tessera::CameraCapture>();
    GameObject* canvas = GameObject::Create("Lobby", true);
    auto* cv = canvas->AddComponent<Canvas>();
    cv->renderMode = RenderMode::ScreenSpaceCamera;
    cv->set_worldCamera(cam);
    auto* bgTex = Object::Own(std::make_unique<Texture2D>(256, 144));
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 256; ++x)
            bgTex->SetPixel32(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                     static_cast<std::uint8_t>((x ^ y) & 0xff), 255});
    bgTex->Apply();
    GameObject* bg = GameObject::Create("Bg", true);
    bg->transform()->SetParent(canvas->transform());
    RT(bg)->SetAnchorMin({0, 0});
    RT(bg)->SetAnchorMax({1, 1});
    RT(bg)->SetSizeDelta({0, 0});
    bg->AddComponent<RawImage>()->set_texture(bgTex);
    for (int i = 0; i < 40; ++i) {
        GameObject* t = GameObject::Create("Tile", true);
        t->transform()->SetParent(canvas->transform());
        RT(t)->SetAnchoredPosition({-800.0f + (i % 8) * 230, -380.0f + (i / 8) * 190});
        RT(t)->SetSizeDelta({180, 150});
        t->AddComponent<Image>()->color = {0.2f + 0.02f * i, 0.5f, 0.9f - 0.02f * i, 0.9f};
    }
    return capture;
}

void BM_CaptureToPng(benchmark::State& state) {
    Screen::ConfigureDisplay(1920, 1080);
    auto player = bench_support::StartFrameworkPlayer(App());
    Tessera::CameraCapture* capture = MakeCameraScene();
    player->Frame();
    const std::string path = (BenchDir() / "capture.png").string();
    for (auto _ : state) {
        if (!capture->CaptureToFile(path)) state.SkipWithError("capture failed");
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_CaptureToPng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPixelsAndEncodePng(benchmark::State& state) {
    Screen::ConfigureDisplay(1920, 1080);
    auto player = bench_support::StartFrameworkPlayer(App());
    MakeCameraScene();
    player->Frame();
    // The camera's picture as drawn (on the screen while it has no target).
    const gfx::Bitmap frame = UIRenderer::Current().DrawNow();
    const std::string path = (BenchDir() / "baseline.png").string();
    for (auto _ : state) {
        // Read: the drawn pixels into an RGB 24-bit texture (rows bottom-up), as ReadPixels.
        Texture2D rgb(frame.width(), frame.height(), TextureFormat::RGB24, false);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frame.width()) * frame.height() * 3);
        for (int y = 0; y < frame.height(); ++y) {
            const std::uint32_t* s = frame.row32(y);
            std::uint8_t* d = bytes.data() + static_cast<std::size_t>(frame.height() - 1 - y) * frame.width() * 3;
            for (int x = 0; x < frame.width(); ++x, d += 3) {
                std::uint8_t px[4];
                gfx::Unpremultiply(s[x], px);
                d[0] = px[0];
                d[1] = px[1];
                d[2] = px[2];
            }
        }
        rgb.LoadRawTextureData(bytes);
        std::vector<std::uint8_t> png = ImageConversion::EncodeToPNG(rgb, kCapturePngCompression);
        base::WriteFileAtomic(path, png);
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_ReadPixelsAndEncodePng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("scratch stroke (50 stamps, 512x512) + coverage / plain loop into bytes",
                   "BM_ScratchStroke", "BM_ScratchStrokePlainLoop");
    reporter.Print("1920x1080 camera capture to PNG / read pixels + PNG encoder",
                   "BM_CaptureToPng", "BM_ReadPixelsAndEncodePng");
    benchmark::Shutdown();
    fs::remove_all(BenchDir());
    return 0;
}

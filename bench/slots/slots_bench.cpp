// A spinning slot machine at 1920x1080, headless, each with its baseline in the same run:
//  - BM_SpinningMachine_Frame: one whole frame of the player (the reels' frame step moving 75
//    symbols and changing their sprites as they wrap, the machine's window animator, layout,
//    render list and drawing on 2 threads): the main-thread time per frame;
//  - BM_SpinningMachine_FrameWithoutDrawing: the same frames with nothing reading the pixels
//    (the split: frame step and animator alone);
//  - BM_SpinningMachine_PlainRenderList (baseline): the same quads as one prebuilt render list,
//    their positions moved in place and the whole list drawn by the same device.
// 3 boards of 5 reels; each reel shows 4 symbols (5 children: one enters as one leaves) behind
// a rectangular mask: 60 symbols visible.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Tessera/slots/SlotWindow.h"
#include "bench/support/Ratios.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Time.h"
#include "engine/platform/Screen.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIRenderer.h"

using namespace engine;

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kBoards = 3, kReelsPerBoard = 5, kVisible = 4, kSymbols = 5;
constexpr float kSymbolSize = 96, kSpeed = 1800;  // units per second
constexpr float kFrame = 1.0f / 30;

Texture2D* SymbolTexture(int kind) {
    auto* t = Object::Own(std::make_unique<Texture2D>(128, 128, TextureFormat::RGBA32, false));
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const bool ring = std::abs(std::hypot(x - 64.0, y - 64.0) - 40 - kind * 4) < 8;
            t->SetPixel32(x, y,
                          {static_cast<std::uint8_t>(60 * kind), 200, 255,
                           static_cast<std::uint8_t>(ring ? 255 : 60)});
        }
    t->Apply();
    return t;
}

RectTransform* Add(GameObject* parent, float x, float y, float w, float h) {
    GameObject* go = GameObject::Create("e", true);
    go->transform()->SetParent(parent->transform());
    auto* rt = static_cast<RectTransform*>(go->transform());
    rt->SetAnchoredPosition({x, y});
    rt->SetSizeDelta({w, h});
    return rt;
}

// A reel's frame step as the game's spin runs it: every symbol moves down; one that leaves the
// bottom goes back on top with the next symbol of the strip.
class ReelSpin : public Behaviour {
public:
    const char* TypeName() const override { return "ReelSpin"; }
    std::vector<Image*> symbols;
    std::vector<Sprite*> strip;
    int next = 0;
    int wraps = 0;
    void Update() override {
        const float step = kSpeed * Time::deltaTime();
        const float span = kSymbolSize * kSymbols;
        for (Image* s : symbols) {
            Transform* t = s->transform();
            t->SetLocalPosition({t->localPosition().x, t->localPosition().y - (step), t->localPosition().z});
            if (t->localPosition().y < -span / 2) {
                t->SetLocalPosition({t->localPosition().x, t->localPosition().y + (span), t->localPosition().z});
                s->set_sprite(strip[static_cast<std::size_t>(next++ % strip.size())]);
                ++wraps;
            }
        }
    }
};

struct Machine {
    Machine() {
        Screen::ConfigureDisplay(kW, kH);
        RegisterBuiltinComponents();
        PlayerConfig pc;
        pc.virtualClock = true;
        pc.fixedFrameStep = kFrame;
        player = std::make_unique<Player>(pc);
        InstallFrameServices(*player);
        GameObject* canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<Canvas>();
        auto* bg = Add(canvas, 0, 0, kW, kH);
        bg->gameObject()->AddComponent<Image>()->color = {0.1f, 0.1f, 0.15f, 1};
        // The machine's window (its animator idle, as after the opening).
        GameObject* window = Add(canvas, 0, 0, kW, kH)->gameObject();
        auto* anim = window->AddComponent<Animator>();
        Tessera::LoadSlotWindowController(
            *anim,
            R"({"layers": [{"name": "Base", "defaultState": "Idle", "states": [{"name": "Idle"},
                {"name": "OpenAnimation"}]}]})",
            nullptr);
        window->SetActive(false);
        window->AddComponent<Tessera::SlotWindowAnimator>()->animator = Ref<Animator>(anim);
        window->SetActive(true);
        std::vector<Sprite*> sprites;
        for (int k = 0; k < 4; ++k) sprites.push_back(Sprite::Create(SymbolTexture(k)));
        for (int b = 0; b < kBoards; ++b)
            for (int r = 0; r < kReelsPerBoard; ++r) {
                const float x = -780 + static_cast<float>(b * kReelsPerBoard + r) * 104;
                auto* reel = Add(window, x, 0, kSymbolSize, kSymbolSize * kVisible);
                reel->gameObject()->AddComponent<RectMask2D>();
                auto* spin = reel->gameObject()->AddComponent<ReelSpin>();
                spin->strip = sprites;
                spin->next = b * 7 + r;
                reels.push_back(spin);
                for (int s = 0; s < kSymbols; ++s) {
                    auto* sym = Add(reel->gameObject(), 0, 0, kSymbolSize, kSymbolSize);
                    sym->SetLocalPosition({sym->localPosition().x, (static_cast<float>(s) - 2) * kSymbolSize, sym->localPosition().z});
                    Image* img = sym->gameObject()->AddComponent<Image>();
                    img->set_sprite(sprites[static_cast<std::size_t>((s + r) % 4)]);
                    spin->symbols.push_back(img);
                }
            }
        UIRenderer::Current().SetDevice(gfx::MakePixmanDevice(2));
        player->Frame();
    }
    ~Machine() {
        player.reset();
        ShutdownServices();
    }
    std::unique_ptr<Player> player;
    std::vector<ReelSpin*> reels;
};

void BM_SpinningMachine_Frame(benchmark::State& st) {
    Machine m;
    UIRenderer::Current().SetDrawEveryFrame(true);
    m.player->Frame();
    for (auto _ : st) m.player->Frame();
}
BENCHMARK(BM_SpinningMachine_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpinningMachine_FrameWithoutDrawing(benchmark::State& st) {
    Machine m;
    const int drawn = UIRenderer::Current().framesDrawn();
    std::int64_t frames = 0;
    for (auto _ : st) {
        m.player->Frame();
        ++frames;
    }
    // Nothing drawn, and the reels really turned (each symbol wraps every 5 x 96 units).
    st.counters["drawn"] = UIRenderer::Current().framesDrawn() - drawn;
    int wraps = 0;
    for (ReelSpin* r : m.reels) wraps += r->wraps;
    st.counters["wraps_per_frame"] = static_cast<double>(wraps) / static_cast<double>(frames);
}
BENCHMARK(BM_SpinningMachine_FrameWithoutDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpinningMachine_PlainRenderList(benchmark::State& st) {
    Machine m;
    gfx::RenderList list = UIRenderer::Current().BuildRenderList();
    auto device = gfx::MakePixmanDevice(2);
    gfx::Bitmap frame(kW, kH);
    // The symbols' commands: the textured quads inside a reel's clip.
    std::vector<gfx::DrawCommand*> moving;
    for (auto& c : list.commands)
        if (c.bitmap && c.clip.w < kW) moving.push_back(&c);
    const double step = kSpeed * kFrame, span = kSymbolSize * kSymbols;
    for (auto _ : st) {
        for (gfx::DrawCommand* c : moving) {
            c->toScreen.ty += step;  // screen y grows downwards
            if (c->toScreen.ty > kH / 2.0 + span / 2) c->toScreen.ty -= span;
        }
        device->Draw(list, frame);
        benchmark::DoNotOptimize(frame.data());
    }
    st.counters["symbols"] = static_cast<double>(moving.size());
}
BENCHMARK(BM_SpinningMachine_PlainRenderList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("spinning machine frame / plain render list", "BM_SpinningMachine_Frame",
                   "BM_SpinningMachine_PlainRenderList");
    reporter.Print("frame without drawing / whole frame", "BM_SpinningMachine_FrameWithoutDrawing",
                   "BM_SpinningMachine_Frame");
    benchmark::Shutdown();
    return 0;
}

// The layout pass: a 1,000-child vertical group laid out from dirty, and the same group with
// nothing changed (the cost of the check), beside a plain loop placing 1,000 rectangles.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/Ratios.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"

using namespace engine;

namespace {

constexpr int kChildren = 1000;

struct Column {
    Column() {
        Screen::ConfigureDisplay(1920, 1080);
        player = std::make_unique<Player>();
        canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<Canvas>();
        GameObject* go = GameObject::Create("Column", true);
        go->transform()->SetParent(canvas->transform());
        column = static_cast<RectTransform*>(go->transform());
        column->anchorMin = column->anchorMax = {0, 1};
        column->pivot = {0, 1};
        column->sizeDelta = {400, 30000};
        auto* v = go->AddComponent<VerticalLayoutGroup>();
        v->spacing = 2;
        v->childForceExpandHeight = false;
        for (int i = 0; i < kChildren; ++i) {
            GameObject* c = GameObject::Create("Row", true);
            c->transform()->SetParent(column->transform());
            auto* e = c->AddComponent<LayoutElement>();
            e->preferredHeight = 20;
            elements.push_back(e);
        }
        // Settle once.
        Pass();
    }
    // What a frame does: the layout update, then every rectangle resolved (the renderer's walk).
    void Pass() {
        auto& layout = LayoutSystem::Current();
        layout.Update();
        float scale = 1;
        const LayoutBox root = LayoutSystem::CanvasBox(canvas, 1920, 1080, &scale, nullptr);
        LayoutBox col, row;
        layout.Resolve(column, root, col);
        for (Transform* t : column->children()) {
            layout.Resolve(t, col, row);
            benchmark::DoNotOptimize(row);
        }
    }
    std::unique_ptr<Player> player;
    GameObject* canvas;
    RectTransform* column;
    std::vector<LayoutElement*> elements;
};

void BM_Layout1000_Dirty(benchmark::State& st) {
    Column c;
    int i = 0;
    for (auto _ : st) {
        // One row changes height: every row below it moves.
        c.elements[0]->preferredHeight = (++i & 1) ? 21.0f : 20.0f;
        c.Pass();
    }
    st.counters["passes/iter"] = benchmark::Counter(
        static_cast<double>(LayoutSystem::Current().stats().layoutPasses),
        benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Layout1000_Dirty)->Unit(benchmark::kMicrosecond);

void BM_Layout1000_NothingDirty(benchmark::State& st) {
    Column c;
    const auto laidOut = LayoutSystem::Current().stats().rootsLaidOut;
    for (auto _ : st) c.Pass();
    if (LayoutSystem::Current().stats().rootsLaidOut != laidOut) st.SkipWithError("laid out again");
}
BENCHMARK(BM_Layout1000_NothingDirty)->Unit(benchmark::kMicrosecond);

// Only the layout update (the digest of the group's inputs), without resolving rectangles.
void BM_Layout1000_NothingDirtyUpdateOnly(benchmark::State& st) {
    Column c;
    for (auto _ : st) LayoutSystem::Current().Update();
}
BENCHMARK(BM_Layout1000_NothingDirtyUpdateOnly)->Unit(benchmark::kMicrosecond);

// The baseline: a plain loop stacking 1,000 rectangles and mapping each to the screen.
void BM_Layout1000_PlainLoop(benchmark::State& st) {
    struct R {
        float x, y, w, h;
        double sx, sy;
    };
    std::vector<float> heights(kChildren, 20.0f);
    std::vector<R> rects(kChildren);
    int i = 0;
    for (auto _ : st) {
        heights[0] = (++i & 1) ? 21.0f : 20.0f;
        float y = 0;
        for (int k = 0; k < kChildren; ++k) {
            R& r = rects[static_cast<std::size_t>(k)];
            r.x = 0;
            r.y = -y;
            r.w = 400;
            r.h = heights[static_cast<std::size_t>(k)];
            r.sx = r.x + 960.0 - 960.0;
            r.sy = 540.0 - (540.0 + r.y);
            y += r.h + 2;
        }
        benchmark::DoNotOptimize(rects.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Layout1000_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("dirty layout / plain loop", "BM_Layout1000_Dirty", "BM_Layout1000_PlainLoop");
    reporter.Print("nothing dirty / plain loop", "BM_Layout1000_NothingDirty",
                   "BM_Layout1000_PlainLoop");
    reporter.Print("nothing dirty / dirty", "BM_Layout1000_NothingDirty", "BM_Layout1000_Dirty");
    benchmark::Shutdown();
    return 0;
}

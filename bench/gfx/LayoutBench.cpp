// The layout pass: a 1,000-child vertical group laid out from dirty, and the same group with
// nothing changed (the cost of the check), beside a plain loop placing 1,000 rectangles; a
// 500-element tree of groups from dirty beside a plain loop placing its rectangles; the demo
// lobby (its template, without its scripts) from dirty and still, beside a plain loop placing
// the same rectangles.
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "bench/support/Framework.h"
#include "bench/support/Ratios.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"

using namespace engine;

namespace {

// Times the layout system on three scenes and sets plain arithmetic loops beside them. A benchmark
// builds its scene before the timed loop, and the scene's constructor runs one pass, so timing
// starts from a settled layout. The dirty variants change one input per iteration and run the pass
// again; the still variants change nothing, and two of them compare the count of laid-out roots to
// prove that no work was done. For the tree and the lobby, the scene is copied into a flat array,
// parents first, which the plain loop then walks. At the end main prints ratios, looking results
// up by benchmark name.
constexpr int kChildren = 1000;

// Fixture for the 1,000-row group. The object pointers are plain, non-owning ones; the player is
// the first member, so it is destroyed after the others.
struct Column {
    Column() {
        Screen::ConfigureDisplay(1920, 1080);
        player = std::make_unique<Player>();
        canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<Canvas>();
        GameObject* go = GameObject::Create("Column", true);
        go->transform()->SetParent(canvas->transform());
        column = static_cast<RectTransform*>(go->transform());
        column->SetAnchorMin({0, 1});
        column->SetAnchorMax({0, 1});
        column->SetPivot({0, 1});
        // The rows need 1,000 * 20 + 999 * 2 = 21,998 units of height, so they fit in 30,000 even
        // when one row grows to 21.
        column->SetSizeDelta({400, 30000});
        auto* v = go->AddComponent<VerticalLayoutGroup>();
        v->spacing = 2;
        v->childForceExpandHeight = false;
        for (int i = 0; i < kChildren; ++i) {
            GameObject* c = GameObject::Create("Row", true);
            c->transform()->SetParent(column->transform());
            auto* e = c->AddComponent<LayoutElement>();
            e->SetPreferredHeight(20);
            // Kept so that a benchmark can change one row's height directly, without a component
            // lookup inside the timed loop.
            elements.push_back(e);
        }
        // Settle once.
        Pass();
    }
    // What a frame does: the layout update, then every rectangle resolved (the renderer's walk).
    void Pass() {
        auto& layout = LayoutSystem::Current();
        // The update has to come before the resolving below, which reads the rectangles that it
        // settles.
        layout.Update();
        float scale = 1;
        const LayoutBox root = LayoutSystem::CanvasBox(canvas, 1920, 1080, &scale, nullptr);
        LayoutBox col, row;
        // The column's box is filled first because every row is resolved against it.
        layout.Resolve(column, root, col);
        for (Transform* t : column->children()) {
            layout.Resolve(t, col, row);
            // The box is otherwise unused, so this keeps the compiler from dropping the work that
            // produced it.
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
    // The setup leaves the first row at 20 and the first iteration sets 21, then 20, 21 and so on.
    // Each value differs from the one before, so no iteration finds the layout unchanged.
    int i = 0;
    for (auto _ : st) {
        // One row changes height: every row below it moves.
        c.elements[0]->SetPreferredHeight((++i & 1) ? 21.0f : 20.0f);
        c.Pass();
    }
    st.counters["passes/iter"] = benchmark::Counter(
        static_cast<double>(LayoutSystem::Current().stats().layoutPasses),
        benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Layout1000_Dirty)->Unit(benchmark::kMicrosecond);

void BM_Layout1000_NothingDirty(benchmark::State& st) {
    Column c;
    // Read after the constructor's own pass, so that first layout does not count as a change.
    const auto laidOut = LayoutSystem::Current().stats().rootsLaidOut;
    for (auto _ : st) c.Pass();
    // Checked once after the loop: a single root laid out again in any iteration makes the counts
    // differ and marks the result as an error, since the timing would no longer be that of a still
    // frame.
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
        // The same 21 and 20 alternation as in the dirty benchmark, so both sides handle the same
        // change.
        heights[0] = (++i & 1) ? 21.0f : 20.0f;
        float y = 0;
        for (int k = 0; k < kChildren; ++k) {
            R& r = rects[static_cast<std::size_t>(k)];
            r.x = 0;
            // Rows run downwards from 0 with y pointing up. With a first height of 21 the second
            // row is at -(21 + 2) = -23 and the third at -45.
            r.y = -y;
            r.w = 400;
            r.h = heights[static_cast<std::size_t>(k)];
            r.sx = r.x + 960.0 - 960.0;
            // 540 is half of the 1080 screen height. A row at y = -23 gives 540 - (540 - 23) = 23,
            // counted downwards from the top.
            r.sy = 540.0 - (540.0 + r.y);
            y += r.h + 2;
        }
        benchmark::DoNotOptimize(rects.data());
        // Together with the line above, this makes the compiler treat the array as read, so the
        // stores of each iteration must really happen.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Layout1000_PlainLoop)->Unit(benchmark::kMicrosecond);


// What the layout did per iteration: roots laid out, rectangles computed.
void PerIteration(benchmark::State& st, const LayoutSystem::Stats& before) {
    const LayoutSystem::Stats& now = LayoutSystem::Current().stats();
    st.counters["roots/iter"] = benchmark::Counter(
        static_cast<double>(now.rootsLaidOut - before.rootsLaidOut), benchmark::Counter::kAvgIterations);
    st.counters["resolved/iter"] = benchmark::Counter(
        static_cast<double>(now.resolved - before.resolved), benchmark::Counter::kAvgIterations);
}

// Every rectangle under `t` resolved, parents first (the renderer's walk).
void ResolveTree(LayoutSystem& layout, Transform* t, const LayoutBox& parent) {
    LayoutBox box;
    // When nothing is resolved for this node, its whole subtree is skipped, as its children would
    // have no box to be placed in.
    if (!layout.Resolve(t, parent, box)) return;
    benchmark::DoNotOptimize(box);
    for (Transform* c : t->children()) ResolveTree(layout, c, box);
}

// A plain loop's view of a tree: each rectangle's inputs, its parent's index before it.
struct FlatRect {
    // Index into the same vector, or -1 for the root.
    int parent;
    float aMinX, aMinY, aMaxX, aMaxY, posX, posY, sizeX, sizeY, pivX, pivY;
};
struct Placed {
    float x, y, w, h;
    double sx, sy;
};
void Flatten(Transform* t, int parent, std::vector<FlatRect>& out) {
    // An unchecked cast: every transform in the tree must be a RectTransform.
    auto* rt = static_cast<RectTransform*>(t);
    // Taken before the push, so it is the index this entry is about to get. Children are appended
    // afterwards, which gives each parent a lower index than its children.
    const int index = static_cast<int>(out.size());
    out.push_back({parent, rt->anchorMin().x, rt->anchorMin().y, rt->anchorMax().x, rt->anchorMax().y,
                   rt->anchoredPosition().x, rt->anchoredPosition().y, rt->sizeDelta().x,
                   rt->sizeDelta().y, rt->pivot().x, rt->pivot().y});
    for (Transform* c : t->children()) Flatten(c, index, out);
}
// Places every rectangle from its parent's (anchors, size, pivot) and maps it to the screen.
void PlaceAll(const std::vector<FlatRect>& in, std::vector<Placed>& out, float w, float h) {
    // One forward pass is enough because a parent's result is already in the output when its
    // children are reached. The output must hold at least as many entries as the input.
    for (std::size_t i = 0; i < in.size(); ++i) {
        const FlatRect& f = in[i];
        // The root has no entry to look up, so the screen stands in as its parent: for 1920 x 1080
        // a box with its corner at -960, -540.
        const Placed p = f.parent < 0 ? Placed{-w / 2, -h / 2, w, h, w / 2.0, h / 2.0}
                                      : out[static_cast<std::size_t>(f.parent)];
        const float aminx = p.x + p.w * f.aMinX, aminy = p.y + p.h * f.aMinY;
        const float amaxx = p.x + p.w * f.aMaxX, amaxy = p.y + p.h * f.aMaxY;
        // The size is the distance between the anchors plus the size delta, never below zero: a
        // span of 400 with a delta of -20 gives 380, while a span of 0 with the same delta gives
        // 0.
        const float cw = std::max(0.0f, amaxx - aminx + f.sizeX);
        const float ch = std::max(0.0f, amaxy - aminy + f.sizeY);
        // The pivot's position: the point between the two anchors at the pivot's fraction, moved
        // by the anchored position.
        const float px = aminx + (amaxx - aminx) * f.pivX + f.posX;
        const float py = aminy + (amaxy - aminy) * f.pivY + f.posY;
        Placed& o = out[i];
        // The parent's own x cancels out, so the result is measured from the parent's centre. In a
        // parent 400 wide, a child with anchors and pivot at 0 and position 10 gets 10 - 200 =
        // -190.
        o.x = px - f.pivX * cw - p.x - p.w * 0.5f;
        o.y = py - f.pivY * ch - p.y - p.h * 0.5f;
        o.w = cw;
        o.h = ch;
        o.sx = p.sx + o.x;
        o.sy = p.sy - o.y;
    }
}

// A vertical group of 20 horizontal groups of 24 elements each: 501 rectangles.
struct Tree {
    // A row's cells prefer 24 * 60 + 23 * 2 = 1,486 units of the 1,800 width, and the rows 20 * 40
    // + 19 * 4 = 876 of the 1,000 height.
    static constexpr int kRows = 20, kPerRow = 24;
    Tree() {
        Screen::ConfigureDisplay(1920, 1080);
        player = std::make_unique<Player>();
        canvas = GameObject::Create("Canvas", true);
        canvas->AddComponent<Canvas>();
        GameObject* go = GameObject::Create("Tree", true);
        go->transform()->SetParent(canvas->transform());
        top = static_cast<RectTransform*>(go->transform());
        top->SetAnchorMin({0, 1});
        top->SetAnchorMax({0, 1});
        top->SetPivot({0, 1});
        top->SetSizeDelta({1800, 1000});
        go->AddComponent<VerticalLayoutGroup>()->spacing = 4;
        for (int r = 0; r < kRows; ++r) {
            GameObject* row = GameObject::Create("Row", true);
            row->transform()->SetParent(top);
            row->AddComponent<HorizontalLayoutGroup>()->spacing = 2;
            for (int i = 0; i < kPerRow; ++i) {
                GameObject* c = GameObject::Create("Cell", true);
                c->transform()->SetParent(row->transform());
                auto* e = c->AddComponent<LayoutElement>();
                e->SetPreferredWidth(60);
                e->SetPreferredHeight(40);
                // Remembers the very first cell, the one the dirty benchmark resizes.
                if (r == 0 && i == 0) first = e;
            }
        }
        Pass();
    }
    void Pass() {
        auto& layout = LayoutSystem::Current();
        layout.Update();
        float scale = 1;
        // The walk starts at the canvas's own transform, so the canvas is resolved too, not only
        // what lies below it.
        ResolveTree(layout, canvas->transform(), LayoutSystem::CanvasBox(canvas, 1920, 1080, &scale, nullptr));
    }
    std::unique_ptr<Player> player;
    GameObject* canvas;
    RectTransform* top;
    LayoutElement* first = nullptr;
};

void BM_Layout500Tree_Dirty(benchmark::State& st) {
    Tree t;
    // A copy, not a reference, so it keeps the values from before the loop while the live counters
    // go on.
    const LayoutSystem::Stats before = LayoutSystem::Current().stats();
    int i = 0;
    for (auto _ : st) {
        // The first cell changes width: its row's cells move.
        t.first->SetPreferredWidth((++i & 1) ? 61.0f : 60.0f);
        t.Pass();
    }
    PerIteration(st, before);
}
BENCHMARK(BM_Layout500Tree_Dirty)->Unit(benchmark::kMicrosecond);

void BM_Layout500Tree_PlainLoop(benchmark::State& st) {
    Tree t;
    std::vector<FlatRect> flat;
    // Copies the settled tree once, outside the timed loop. The canvas is included, so there are
    // 502 entries.
    Flatten(t.canvas->transform(), -1, flat);
    std::vector<Placed> placed(flat.size());
    int i = 0;
    for (auto _ : st) {
        // Entry 3 is the first cell: depth-first order gives canvas 0, group 1, first row 2, then
        // its first cell. Changing the order in which Tree builds its objects would change this
        // index.
        flat[3].sizeX = (++i & 1) ? 61.0f : 60.0f;
        PlaceAll(flat, placed, 1920, 1080);
        benchmark::DoNotOptimize(placed.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Layout500Tree_PlainLoop)->Unit(benchmark::kMicrosecond);

// Objects of a template document with the script components left out (the layout does not
// run scripts).
void DropScripts(engine::Json& node) {
    if (node.contains("components")) {
        auto& comps = node["components"];
        // Collects the survivors in a new array, which keeps their order and avoids erasing from
        // the array being walked.
        engine::Json kept = engine::Json::array();
        // A component stays only if its type does not begin with Lua and the registry knows it.
        // The prefix test looks at position 0 alone, so a registered type with Lua later in its
        // name is kept.
        for (auto& c : comps)
            if (c.value("type", std::string()).rfind("Lua", 0) != 0 &&
                engine::ComponentRegistry::Get().Contains(c.value("type", std::string())))
                kept.push_back(c);
        comps = kept;
    }
    // Child objects are filtered the same way at any depth; a node without children ends the
    // recursion.
    if (node.contains("children"))
        for (auto& c : node["children"]) DropScripts(c);
}

// The demo lobby as its template builds it, on a 1280x720 phone screen.
struct Lobby {
    Lobby() {
        Screen::ConfigureDisplay(1280, 720);
        engine::ApplicationConfig app;
        player = bench_support::StartFrameworkPlayer(app);
        const std::string file =
            std::string(TESSERA_SOURCE_DIR) + "/demo/Resources/prefab/UI/Lobby/LobbyPanel.json";
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        engine::Json doc = SceneLoader::Parse(text.str(), file);
        // The filtering changes the document in place and must come before Build, which would
        // otherwise be given the script components as well.
        for (auto& o : doc["objects"]) DropScripts(o);
        auto made = SceneLoader::Build(doc, nullptr, file);
        // Leaves canvas null when nothing was built. Each lobby benchmark tests for that before
        // its loop and skips with an error, so Pass is not reached without a canvas.
        if (made.empty()) return;
        canvas = made[0];
        Pass();
    }
    void Pass() {
        auto& layout = LayoutSystem::Current();
        layout.Update();
        float scale = 1;
        // The size is read from Screen on every pass because the dirty benchmark changes the width
        // between passes.
        ResolveTree(layout, canvas->transform(),
                    LayoutSystem::CanvasBox(canvas, Screen::width(), Screen::height(), &scale, nullptr));
    }
    std::unique_ptr<Player> player;
    GameObject* canvas = nullptr;
};

void BM_LayoutLobby_Dirty(benchmark::State& st) {
    Lobby l;
    if (!l.canvas) return st.SkipWithError("no lobby");
    const LayoutSystem::Stats before = LayoutSystem::Current().stats();
    int i = 0;
    for (auto _ : st) {
        // The screen changes by a pixel: every rectangle is laid out and placed again.
        Screen::SetResolution((++i & 1) ? 1281 : 1280, 720, true);
        l.Pass();
    }
    PerIteration(st, before);
    // Gathered after the timed loop, so the search does not count towards the measured time.
    std::vector<RectTransform*> rects;
    l.canvas->GetComponentsInChildren(rects, true);
    st.counters["rects"] = static_cast<double>(rects.size());
}
BENCHMARK(BM_LayoutLobby_Dirty)->Unit(benchmark::kMicrosecond);

void BM_LayoutLobby_NothingDirty(benchmark::State& st) {
    Lobby l;
    if (!l.canvas) return st.SkipWithError("no lobby");
    const auto laidOut = LayoutSystem::Current().stats().rootsLaidOut;
    for (auto _ : st) l.Pass();
    if (LayoutSystem::Current().stats().rootsLaidOut != laidOut) st.SkipWithError("laid out again");
}
BENCHMARK(BM_LayoutLobby_NothingDirty)->Unit(benchmark::kMicrosecond);

void BM_LayoutLobby_PlainLoop(benchmark::State& st) {
    Lobby l;
    if (!l.canvas) return st.SkipWithError("no lobby");
    std::vector<FlatRect> flat;
    Flatten(l.canvas->transform(), -1, flat);
    std::vector<Placed> placed(flat.size());
    int i = 0;
    for (auto _ : st) {
        // Follows the widths of the dirty benchmark, 1281 then 1280. Only the root's parent box
        // changes; the flat inputs stay as copied at 1280.
        PlaceAll(flat, placed, (++i & 1) ? 1281.0f : 1280.0f, 720);
        benchmark::DoNotOptimize(placed.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LayoutLobby_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Passed to the run below so that it receives the results; the ratios can be printed only
    // after the run has finished.
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions exactly, in the order of the label: the
    // measured benchmark first, then the one it is compared with.
    reporter.Print("dirty layout / plain loop", "BM_Layout1000_Dirty", "BM_Layout1000_PlainLoop");
    reporter.Print("nothing dirty / plain loop", "BM_Layout1000_NothingDirty",
                   "BM_Layout1000_PlainLoop");
    reporter.Print("nothing dirty / dirty", "BM_Layout1000_NothingDirty", "BM_Layout1000_Dirty");
    reporter.Print("500 tree dirty / plain loop", "BM_Layout500Tree_Dirty",
                   "BM_Layout500Tree_PlainLoop");
    reporter.Print("lobby dirty / plain loop", "BM_LayoutLobby_Dirty", "BM_LayoutLobby_PlainLoop");
    reporter.Print("lobby nothing dirty / plain loop", "BM_LayoutLobby_NothingDirty",
                   "BM_LayoutLobby_PlainLoop");
    benchmark::Shutdown();
    return 0;
}

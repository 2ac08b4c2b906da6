// A script-filled table view of 1,000 rows scrolling through a 600-frame run, against the same
// screen standing still: what scrolling adds to a frame (cells recycled and refilled by the
// script), and how many cells the run made.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/Framework.h"
#include "bench/support/Ratios.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/platform/Screen.h"
#include "engine/ui/TableView.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIRenderer.h"
#include "scripting/components/LuaComponent.h"
#include "scripting/components/LuaTableViewDataSource.h"
#include "scripting/host/LuaManager.h"

namespace fs = std::filesystem;

namespace {

// Times one player frame of a scripted table view, with the list moving or still and with drawing
// on or off. ListScreen writes a Lua script to a temporary project, starts a player on it and
// builds the canvas, scroll view, cell template and script-backed data source. Run then moves the
// content, steps frames and checks afterwards that the rows loaded and that cells were reused. The
// row count, row height and view height are repeated in the script, the layout and the speed
// formula, so they have to change together.
constexpr int kRows = 1000;
constexpr int kFrames = 600;

// The method names Rows, Height and Fill are bound by string in ListScreen, so renaming one here
// means renaming it there. The 1000 must equal kRows, which Run checks.
constexpr const char* kList = R"(
local L = {} L.__index = L
function L.New(go) return setmetatable({}, L) end
function L:Rows() return 1000 end
function L:Height(row) return 40 end
function L:Fill(row, cell) cell:GetComponent('Text').text = 'Player ' .. row end
return L
)";

// The raw pointers are borrowed from the scene and are of use only while the player lives.
struct ListScreen {
    fs::path dir;
    std::unique_ptr<engine::Player> player;
    engine::TableView* view = nullptr;
    Tessera::LuaTableViewDataSource* source = nullptr;
    engine::RectTransform* content = nullptr;

    explicit ListScreen(bool draw) {
        engine::Screen::ConfigureDisplay(1920, 1080);
        // The process id in the name keeps two runs at the same time apart, and remove_all clears
        // what an earlier process with the same id may have left.
        dir = fs::temp_directory_path() / ("tessera_table_bench_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "project/Lua");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the player starts.
        std::ofstream(dir / "project/Lua/List.lua") << kList;
        engine::ApplicationConfig cfg;
        cfg.platform = engine::RuntimePlatform::OSXEditor;
        cfg.dataPath = (dir / "project").string();
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "assets").string();
        player = bench_support::StartFrameworkPlayer(cfg);
        auto* root = engine::GameObject::Create("GameRoot");
        auto* lm = root->AddComponent<Tessera::LuaManager>();
        lm->InitStart();
        // For the path "List" this evaluates require("List").New(go), which gives each object its
        // own instance of the script's table.
        lm->DoString("function CreateObject(path, go) return require(path).New(go) end");
        player->BeginBuild();
        auto* canvas = engine::GameObject::Create("Canvas", true);
        canvas->AddComponent<engine::Canvas>();
        auto* list = engine::GameObject::Create("List", true);
        list->transform()->SetParent(canvas->transform());
        static_cast<engine::RectTransform*>(list->transform())->SetSizeDelta({600, 800});
        auto* scroll = list->AddComponent<engine::ScrollRect>();
        auto* c = engine::GameObject::Create("Content", true);
        c->transform()->SetParent(list->transform());
        content = static_cast<engine::RectTransform*>(c->transform());
        scroll->content = engine::Ref<engine::RectTransform>(content);
        view = list->AddComponent<engine::TableView>();
        auto* cell = engine::GameObject::Create("Cell", true);
        cell->AddComponent<engine::TableViewCell>()->reuseIdentifier = "row";
        cell->AddComponent<engine::Text>();
        // The cell is only a template for the data source to copy, so it is switched off and does
        // not show up as a row of its own.
        cell->SetActive(false);
        auto* scripted = engine::GameObject::Create("Rows");
        auto* lua = scripted->AddComponent<Tessera::LuaComponent>();
        lua->LuaFilePath = "List";
        source = list->AddComponent<Tessera::LuaTableViewDataSource>();
        source->_luaComponent = engine::Ref<Tessera::LuaComponent>(lua);
        source->_tableView = engine::Ref<engine::TableView>(view);
        source->_cellPrefab = engine::Ref<engine::GameObject>(cell);
        source->_getNumberOfRows = "Rows";
        source->_getHeightForRow = "Height";
        source->_getCellForRow = "Fill";
        player->EndBuild();
        if (draw) engine::UIRenderer::Current().SetDrawEveryFrame(true);
        // One frame runs here so that first-frame work stays out of the timed loop.
        player->Frame();
    }
    // The player goes first, then the services, and the files last, once nothing is left that
    // could read them.
    ~ListScreen() {
        player.reset();
        engine::ShutdownServices();
        fs::remove_all(dir);
    }
};

// One frame of a 600-frame run; `speed` units of scrolling a frame (0: standing still). The
// run scrolls 1,000 rows of 40 from the top to the end (64 units a frame), then starts over.
void Run(benchmark::State& state, float speed, bool draw) {
    ListScreen s(draw);
    const float end = s.view->contentHeight() - 800;
    int frame = 0;
    for (auto _ : state) {
        // The offset is computed from the frame number rather than accumulated, so rounding errors
        // do not build up. At frame 600 it returns to 0, which swaps all visible rows in a single
        // frame.
        if (speed > 0) s.content->SetAnchoredPosition(1, (frame % kFrames) * speed);
        if (s.content->anchoredPosition().y > end) s.content->SetAnchoredPosition(1, end);
        // Drawn whole each frame, still or not: an unchanged screen would otherwise draw nothing.
        if (draw) engine::UIRenderer::Current().Invalidate();
        s.player->Frame();
        ++frame;
    }
    if (s.view->rowCount() != kRows) state.SkipWithError("the list has no rows");
    const int visible = s.view->lastVisibleRow() - s.view->firstVisibleRow() + 1;
    state.counters["cells_made"] = s.source->_numInstancesCreated;
    state.counters["rows_in_view"] = visible;
    // The view is 800 high and rows are 40, so 20 fit exactly, but an offset between rows touches
    // 21. The allowance of 2 covers the edges; without reuse the count would grow with every row
    // scrolled past.
    if (s.source->_numInstancesCreated > visible + 2) state.SkipWithError("more cells than visible + 2");
}

// (1000 * 40 - 800) / 600 is about 65.33 units a frame. The float literal matters: integer
// division would drop the fraction and stop short of the end.
constexpr float kSpeed = (kRows * 40.0f - 800) / kFrames;
// The frame's logic only (headless runs draw nothing), and the frame drawn whole as a window
// draws it (1920x1080, the list 600x800 with 20 labels in view).
void BM_TableStill(benchmark::State& state) { Run(state, 0, false); }
void BM_TableScrolling(benchmark::State& state) { Run(state, kSpeed, false); }
void BM_TableStillDrawn(benchmark::State& state) { Run(state, 0, true); }
void BM_TableScrollingDrawn(benchmark::State& state) { Run(state, kSpeed, true); }
// The iteration count is fixed so that still and scrolling runs cover the same frames: five full
// passes for logic, one when drawn.
BENCHMARK(BM_TableStill)->Iterations(kFrames * 5);
BENCHMARK(BM_TableScrolling)->Iterations(kFrames * 5);
BENCHMARK(BM_TableStillDrawn)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableScrollingDrawn)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios come after the run because the reporter collects the timings while the benchmarks
    // execute.
    reporter.Print("table view frame, logic: scrolling / standing still", "BM_TableScrolling",
                   "BM_TableStill");
    reporter.Print("table view frame, drawn: scrolling / standing still", "BM_TableScrollingDrawn",
                   "BM_TableStillDrawn");
    benchmark::Shutdown();
    return 0;
}

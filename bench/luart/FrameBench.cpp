// A frame of 10,000 script-bound objects against a plain Lua loop calling the same functions on
// the same tables, in the same run (virtual clock, the script host as the game has it):
//   - BM_Frame_UpdateHandler: each object a LuaComponent and a LuaUpdateHandler, whose frame
//     step calls the table's UpdateOriginal (and LateUpdateOriginal);
//   - BM_Frame_UpdateBeat: each table subscribed to the looper's UpdateBeat and LateUpdateBeat;
//   - BM_Baseline_LuaLoop: one call into Lua per frame that loops over the 10,000 tables and
//     calls both functions on each.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "Tessera/Framework.h"
#include "Tessera/foundation/AppConst.h"
#include "engine/Engine.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/platform/Application.h"
#include "scripting/components/LuaBehaviour.h"
#include "scripting/components/LuaComponent.h"
#include "scripting/host/LuaManager.h"

#include "bench/support/Ratios.h"
#include "bench/support/Framework.h"

namespace fs = std::filesystem;

namespace {

constexpr int kObjects = 10000;

struct Quiet : engine::ILogHandler {
    void LogFormat(engine::LogType, engine::Object*, const std::string&,
                   const std::vector<std::string>&) override {}
    void LogException(const std::exception&, engine::Object*) override {}
};

// The script class every object is bound to: a little work per call, as a game's would do.
const char* const kScripts = R"(
objects = {}
local Mover = {}
Mover.__index = Mover
function Mover:UpdateOriginal() self.x = self.x + self.dx end
function Mover:LateUpdateOriginal() self.frames = self.frames + 1 end
function Mover:Update() self.x = self.x + self.dx end
function Mover:LateUpdate() self.frames = self.frames + 1 end
function CreateObject(path, go)
  local t = setmetatable({x = 0, dx = 1, frames = 0, go = go}, Mover)
  objects[#objects + 1] = t
  return t
end
function SubscribeAll()
  for i = 1, #objects do
    local o = objects[i]
    UpdateBeat:Add(o.Update, o)
    LateUpdateBeat:Add(o.LateUpdate, o)
  end
end
function PlainLoop()
  local list = objects
  for i = 1, #list do local o = list[i]; o:UpdateOriginal() end
  for i = 1, #list do local o = list[i]; o:LateUpdateOriginal() end
end
)";

enum class Binding { None, UpdateHandler, UpdateBeat };

struct World {
    fs::path dir;
    std::unique_ptr<engine::Player> player;
    Tessera::LuaManager* lm = nullptr;

    explicit World(Binding binding) {
        static Quiet quiet;
        engine::Debug::SetLogHandler(&quiet);
        dir = fs::temp_directory_path() / ("tessera_frame_bench_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "project/Lua");
        engine::ApplicationConfig cfg;
        cfg.platform = engine::RuntimePlatform::OSXEditor;
        cfg.dataPath = (dir / "project").string();
        cfg.persistentDataPath = (dir / "data").string();
        cfg.streamingAssetsPath = (dir / "assets").string();
        player = bench_support::StartFrameworkPlayer(cfg);
        auto* root = engine::GameObject::Create("GameRoot");
        lm = root->AddComponent<Tessera::LuaManager>();
        lm->InitStart();
        lm->DoString(kScripts);
        player->BeginBuild();
        for (int i = 0; i < kObjects; ++i) {
            engine::GameObject* go = engine::GameObject::Create("mover");
            go->AddComponent<Tessera::LuaComponent>()->LuaFilePath = "Mover";
            if (binding == Binding::UpdateHandler) go->AddComponent<Tessera::LuaUpdateHandler>();
        }
        player->EndBuild();
        if (binding == Binding::UpdateBeat) lm->CallFunction("SubscribeAll");
        player->Frame();
    }
    ~World() {
        player.reset();
        engine::ShutdownServices();
        engine::Debug::SetLogHandler(nullptr);
        fs::remove_all(dir);
    }
    // The work every variant must have done: each table's x moved once per frame.
    bool Moved(double frames) {
        luart::Values v = lm->GetLuaState()->DoString("return objects[1].x, objects[#objects].x");
        return v.size() == 2 && v[0].AsNumber() >= frames && v[1].AsNumber() >= frames;
    }
};

void CheckMoved(benchmark::State& state, World& w) {
    if (!w.Moved(static_cast<double>(state.iterations())))
        state.SkipWithError("the scripts did not run");
}

void BM_Frame_UpdateHandler(benchmark::State& state) {
    World w(Binding::UpdateHandler);
    for (auto _ : state) w.player->Frame();
    CheckMoved(state, w);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Frame_UpdateHandler)->Unit(benchmark::kMicrosecond);

void BM_Frame_UpdateBeat(benchmark::State& state) {
    World w(Binding::UpdateBeat);
    for (auto _ : state) w.player->Frame();
    CheckMoved(state, w);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Frame_UpdateBeat)->Unit(benchmark::kMicrosecond);

// The engine's part alone: the same objects bound, no handler, the frame with nothing to call.
void BM_Frame_NoHandler(benchmark::State& state) {
    World w(Binding::None);
    for (auto _ : state) w.player->Frame();
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Frame_NoHandler)->Unit(benchmark::kMicrosecond);

// The same objects bound (so the tables are the same), no handler; the loop is the frame.
void BM_Baseline_LuaLoop(benchmark::State& state) {
    World w(Binding::None);
    luart::FunctionRef loop = w.lm->GetLuaState()->GetFunction("PlainLoop");
    for (auto _ : state) loop.Invoke<void>();
    CheckMoved(state, w);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Baseline_LuaLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("frame, 10,000 LuaUpdateHandlers / plain Lua loop", "BM_Frame_UpdateHandler",
          "BM_Baseline_LuaLoop");
    reporter.Print("frame, 10,000 UpdateBeat subscribers / plain Lua loop", "BM_Frame_UpdateBeat",
          "BM_Baseline_LuaLoop");
    benchmark::Shutdown();
    return 0;
}

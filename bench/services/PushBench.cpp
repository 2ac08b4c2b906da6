// An analytics event with a 10-key script table from Lua to the emulated SDK's journal
// (FCMHelper.TrackLogEvent and ThinkingAnalyticsManager.TrackRichEvent: binding, the table's
// conversion, the parameters, the emulation's checks and journal), against building the same
// dictionary in C++ from a prepared table and recording it in the same journal. Then the frame
// step of the push worker with nothing pending (its per-frame drain), in nanoseconds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Tessera/services/analytics/AnalyticsManagers.h"
#include "Tessera/foundation/Log.h"
#include "Tessera/services/firebase/FCMHelper.h"
#include "engine/core/Debug.h"
#include "app/services/EmulatedServices.h"
#include "bench/support/Framework.h"
#include "bench/support/Ratios.h"
#include "engine/core/GameObject.h"
#include "scripting/host/LuaManager.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each run records this many events: the journal keeps them all, so the count is fixed.
constexpr int kEvents = 20000;

struct Fixture {
    Fixture() {
        dir = fs::temp_directory_path() / "tessera_push_bench";
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "project/Lua");
        engine::ApplicationConfig app;
        app.platform = engine::RuntimePlatform::Android;
        app.dataPath = (dir / "project").string();
        app.persistentDataPath = (dir / "data").string();
        app.streamingAssetsPath = (dir / "assets").string();
        player = bench_support::StartFrameworkPlayer(app);
        // The game's own log handler (the rotating log files), as GameEntry installs it: the
        // Firebase event's log line is part of the path.
        Tessera::Log::Instance()->Initial();
        emu = tessera_host::services::InstallEmulatedServices(*player, true,
                                                              (dir / "data").string());
        engine::GameObject* root = engine::GameObject::Create("GameRoot");
        root->AddComponent<Tessera::LuaManager>()->InitStart();
        root->AddComponent<FCMHelper>();
        root->AddComponent<Tessera::ThinkingAnalyticsManager>();
        for (int i = 0; i < 3; ++i) player->Frame();  // the worker starts, analytics is on
        lua = Tessera::LuaManager::Instance()->GetLuaState();
        lua->DoString(
            "event = {coins = 500, bet = 25, lines = 20, level = 7, rate = 0.25,"
            " machine = 'golden_reels', room = 'vip', source = 'lobby', result = 'win',"
            " currency = 'gold'}");
    }
    ~Fixture() {
        engine::Debug::SetLogHandler(nullptr);
        player.reset();
        emu.reset();
        fs::remove_all(dir);
    }
    fs::path dir;
    std::unique_ptr<engine::Player> player;
    std::shared_ptr<tessera_host::services::Emulation> emu;
    luart::State* lua = nullptr;
};

// A fresh player and emulation per benchmark: each starts from an empty journal, whose growth is
// part of what every benchmark here measures.
std::unique_ptr<Fixture>& Current() {
    static std::unique_ptr<Fixture> f;
    return f;
}
Fixture& Fresh() {
    Current().reset();
    Current() = std::make_unique<Fixture>();
    return *Current();
}

void LuaLoop(benchmark::State& st, const char* call,
             engine::ILogHandler* handler = nullptr) {
    Fixture& f = Fresh();
    if (handler) engine::Debug::SetLogHandler(handler);
    luart::FunctionRef loop =
        f.lua
            ->DoString(std::string("return function() local f, t = ") + call +
                       ", event; f('slot_spin', t) end")
            .at(0)
            .AsFunction();
    for (auto _ : st) loop();
    st.SetItemsProcessed(st.iterations());
}

void BM_LuaFirebaseEvent(benchmark::State& st) {
    LuaLoop(st, "FCMHelper.TrackLogEvent");
}
BENCHMARK(BM_LuaFirebaseEvent)->Iterations(kEvents);

// For information: the same with a log handler that drops every entry, which shows what the
// Firebase event's log line (its text and the log file's write) costs.
class QuietLog : public engine::ILogHandler {
public:
    void LogFormat(engine::LogType, engine::Object*, const std::string&,
                   const std::vector<std::string>&) override {}
    void LogException(const std::exception&, engine::Object*) override {}
};

void BM_LuaFirebaseEventQuietLog(benchmark::State& st) {
    static QuietLog quiet;
    LuaLoop(st, "FCMHelper.TrackLogEvent", &quiet);
}
BENCHMARK(BM_LuaFirebaseEventQuietLog)->Iterations(kEvents);

void BM_LuaThinkingEvent(benchmark::State& st) {
    LuaLoop(st, "Tessera.ThinkingAnalyticsManager.TrackRichEvent");
}
BENCHMARK(BM_LuaThinkingEvent)->Iterations(kEvents);

// The baseline: the same ten entries prepared in C++, made into the dictionary and recorded.
void BM_CppDictionaryToJournal(benchmark::State& st) {
    using V = std::variant<std::string, double>;
    const std::vector<std::pair<std::string, V>> table = {
        {"coins", 500.0},       {"bet", 25.0},           {"lines", 20.0},     {"level", 7.0},
        {"rate", 0.25},         {"machine", "golden_reels"}, {"room", "vip"}, {"source", "lobby"},
        {"result", "win"},      {"currency", "gold"}};
    auto& emu = *Fresh().emu;
    for (auto _ : st) {
        json params = json::object();
        for (const auto& [k, v] : table) {
            if (const std::string* s = std::get_if<std::string>(&v))
                params[k] = *s;
            else
                params[k] = std::get<double>(v);
        }
        json args = json::array();
        args.push_back("slot_spin");
        args.push_back(std::move(params));
        emu.Record("firebase_analytics", "LogEvent", std::move(args));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_CppDictionaryToJournal)->Iterations(kEvents);

// The push worker's frame step with its callback set and nothing waiting.
void BM_PushDrainNothingPending(benchmark::State& st) {
    Fixture& f = Fresh();
    f.lua->DoString("FCMHelper.SetFCMCallback(function(m) end)");
    for (int i = 0; i < 3; ++i) f.player->Frame();  // what waited (the token) is delivered
    FirebaseObject* worker = FCMHelper::Worker();
    if (!worker || worker->PendingMessages() != 0) {
        st.SkipWithError("the worker is not idle");
        return;
    }
    for (auto _ : st) worker->Update();
}
BENCHMARK(BM_PushDrainNothingPending);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print("Firebase event, 10-key table from Lua / C++ dictionary to the journal",
                   "BM_LuaFirebaseEvent", "BM_CppDictionaryToJournal");
    reporter.Print("Firebase event without its log line / C++ dictionary to the journal",
                   "BM_LuaFirebaseEventQuietLog", "BM_CppDictionaryToJournal");
    reporter.Print("ThinkingData event, 10-key table from Lua / C++ dictionary to the journal",
                   "BM_LuaThinkingEvent", "BM_CppDictionaryToJournal");
    Current().reset();
    benchmark::Shutdown();
    return 0;
}

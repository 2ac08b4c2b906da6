// The native bridge from Lua (AndroidUtils.CopyTextToClipboard: static, one string argument, a
// string result) against a bound static function of the same shape that returns its argument.
// The bridge behind it is the lightest stand-in for the phone's Java bridge (the plug-in method
// hands its argument back), so the figure is the framework's own path: binding, the services'
// lookup, packing the arguments, unpacking the result. The emulated device's bridge (registry,
// journal, planned outcomes) is measured too, for information. Then the main thread's cost of a
// crash report (composition and encoding of a 4 KiB error) against copying the same bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "Tessera/services/Services.h"
#include "Tessera/services/crash/CrashHelper.h"
#include "app/services/EmulatedServices.h"
#include "engine/core/EngineContext.h"
#include "scripting/bind/Bindings.h"
#include "scripting/runtime/Luart.h"

namespace {

constexpr int kCalls = 1000;

struct Echo {
    static std::string Copy(const std::string& s) { return s; }
};

namespace ts = Tessera::services;

// The plug-in's copyTextToClipboard answering with its argument, nothing else.
class EchoBridge : public ts::IJavaBridge {
public:
    ts::JavaValue CallStatic(const std::string&, const std::string& method,
                             const ts::JavaArgs& args) override {
        if (method != "copyTextToClipboard" || args.size() != 1)
            throw ts::JavaException("no such method");
        return args[0];
    }
    ts::JavaObjectPtr NewObject(const std::string&, const ts::JavaArgs&) override { return {}; }
    ts::JavaValue Call(const ts::JavaObjectPtr&, const std::string&, const ts::JavaArgs&) override {
        return {};
    }
    ts::JavaValue GetStatic(const std::string&, const std::string&) override { return {}; }
    ts::JavaValue Get(const ts::JavaObjectPtr&, const std::string&) override { return {}; }
};

struct Fixture {
    Fixture() {
        dir = std::filesystem::temp_directory_path() / "tessera_services_bench";
        std::filesystem::create_directories(dir);
        made = tessera_host::services::MakeEmulatedServices(true, dir.string(), nullptr);
        echo = made.set;
        echo.java = std::make_shared<EchoBridge>();
        echo.shutdown = nullptr;
        UseEcho(true);
        Tessera::RegisterBindings(state);
        luart::Module(state, "Bench").Class<Echo>("Echo").Function("Copy", &Echo::Copy).End();
    }
    ~Fixture() {
        made.emulation->Shutdown();
        std::filesystem::remove_all(dir);
    }
    void UseEcho(bool yes) {
        ts::ServiceSet set = yes ? echo : made.set;
        set.shutdown = nullptr;  // the emulation ends with the fixture
        ts::Services::Install(engine::EngineContext::Current(), set);
    }
    std::filesystem::path dir;
    tessera_host::services::EmulatedServices made;
    ts::ServiceSet echo;
    luart::State state;
};

Fixture& F() {
    static Fixture f;
    return f;
}

void RunLoop(benchmark::State& st, const char* call) {
    luart::State& L = F().state;
    std::string code =
        std::string("local f, s, n = ") + call + ", 'copied text', ... for i = 1, n do f(s) end";
    luart::FunctionRef loop =
        L.DoString("return function(...) " + code + " end").at(0).AsFunction();
    for (auto _ : st) loop(kCalls);
    st.SetItemsProcessed(st.iterations() * kCalls);
}

void BM_BoundStaticCall(benchmark::State& st) {
    RunLoop(st, "Bench.Echo.Copy");
}
BENCHMARK(BM_BoundStaticCall);

void BM_BridgeCall(benchmark::State& st) {
    F().UseEcho(true);
    RunLoop(st, "AndroidUtils.CopyTextToClipboard");
}
BENCHMARK(BM_BridgeCall);

// For information: the emulated device's plug-in class with its journal (which grows by one
// entry per call).
void BM_BridgeCallEmulatedDevice(benchmark::State& st) {
    F().UseEcho(false);
    RunLoop(st, "AndroidUtils.CopyTextToClipboard");
    F().UseEcho(true);
}
BENCHMARK(BM_BridgeCallEmulatedDevice);

std::string Error4K() {
    std::string e;
    while (e.size() < 4096) e += "[string \"ui.lobby.Panel\"]:42: attempt to index a nil value ";
    e.resize(4096);
    return e;
}

void BM_CopyReportBytes(benchmark::State& st) {
    const std::string error = Error4K();
    for (auto _ : st) {
        std::string text = "UID:12345\nIP:10.0.0.7:9000\nLuaException:\n" + error;
        std::string url =
            "http://127.0.0.1:36000/api/uploadclienterror?content=" + text + text + text;
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_CopyReportBytes);

void BM_ComposeAndEncodeReport(benchmark::State& st) {
    const std::string error = Error4K();
    const std::string prefix = "http://127.0.0.1:36000/api/uploadclienterror?content=";
    for (auto _ : st) {
        std::string text = Tessera::CrashHelper::ComposeError(12345, "10.0.0.7:9000", error);
        std::string url = prefix + Tessera::CrashHelper::UrlEncode(text);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_ComposeAndEncodeReport);

}  // namespace

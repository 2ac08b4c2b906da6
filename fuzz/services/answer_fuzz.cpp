// Plug-in answers through AndroidCB::CheckResult: any bytes, raw and behind a real pending
// callback id. Whatever comes in, a callback that is called gets a JSON object whose "response"
// is an integer, and a request is answered at most once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "Tessera/services/bridge/NativeBridge.h"
#include "fuzz/SilentLog.h"

namespace {

struct Caller : AndroidCB {
    int Add(int* calls) {
        return Request(
            [calls](const std::string& answer) {
                ++*calls;
                auto j = nlohmann::json::parse(answer, nullptr, false);
                if (j.is_discarded() || !j.is_object() || !j.contains("response") ||
                    !j["response"].is_number_integer() || j.contains("callbackId"))
                    std::abort();
            },
            [](int) {});
    }
};

}  // namespace

int CheckPluginAnswer(const std::uint8_t* data, std::size_t size) {
    fuzzing::SilenceEngineLog();
    const std::string input(reinterpret_cast<const char*>(data), size);
    Caller caller;
    int calls[2] = {0, 0};
    const int id = caller.Add(&calls[0]);
    caller.Add(&calls[1]);
    caller.CheckResult(input);
    caller.CheckResult("{\"callbackId\":" + std::to_string(id) + "," + input);
    caller.CheckResult("{\"callbackId\":\"" + std::to_string(id) + "\"," + input);
    if (calls[0] > 1 || calls[1] > 1) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return CheckPluginAnswer(data, size);
}

/*
 * Serves the application's settings through static calls, each of which looks up a service of the
 * current EngineContext again, so the answers change when another context becomes current.
 * Descriptive values live in State's ApplicationConfig, while the frame rate and the quit flag
 * live in LoopControl. Install writes both services at once, and Configure is the same step for
 * the current context.
 */
#include "engine/platform/Application.h"

#include "engine/core/EngineContext.h"
#include "engine/core/LoopControl.h"

namespace engine {

namespace {
struct State : EngineContext::Service {
    ApplicationConfig config;
    // The copy is by value, so later changes on either side do not reach the other.
    std::unique_ptr<Service> Inherit() const override { return std::make_unique<State>(*this); }
};
State& state() {
    return EngineContext::Current().Get<State>();
}
LoopControl& loop() {
    return EngineContext::Current().Get<LoopControl>();
}
}  // namespace

void Application::Install(EngineContext& context, const ApplicationConfig& config) {
    context.Get<State>().config = config;
    // LoopControl returns to its defaults too, so a frame rate or quit request set before Install
    // does not survive it.
    context.Get<LoopControl>() = LoopControl{};
}

void Application::Configure(const ApplicationConfig& config) {
    Install(EngineContext::Current(), config);
}
const ApplicationConfig& Application::config() {
    // The reference points into the service: a later Configure on the same context changes what it
    // shows.
    return state().config;
}
RuntimePlatform Application::platform() {
    return state().config.platform;
}
bool Application::isEditor() {
    auto p = platform();
    // LinuxPlayer, the default, is neither an editor nor a mobile platform.
    return p == RuntimePlatform::WindowsEditor || p == RuntimePlatform::OSXEditor;
}
bool Application::isMobilePlatform() {
    auto p = platform();
    return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}
const std::string& Application::dataPath() {
    return state().config.dataPath;
}
const std::string& Application::persistentDataPath() {
    return state().config.persistentDataPath;
}
const std::string& Application::streamingAssetsPath() {
    return state().config.streamingAssetsPath;
}
const std::string& Application::temporaryCachePath() {
    return state().config.temporaryCachePath;
}
const std::string& Application::version() {
    return state().config.version;
}
const std::string& Application::identifier() {
    return state().config.identifier;
}
NetworkReachability Application::internetReachability() {
    return state().config.reachability;
}
void Application::SetInternetReachability(NetworkReachability r) {
    state().config.reachability = r;
}
int Application::targetFrameRate() {
    return loop().targetFrameRate;
}
void Application::setTargetFrameRate(int fps) {
    loop().targetFrameRate = fps;
}
void Application::Quit() {
    // Only raises a flag; the call returns and the caller's code runs on.
    loop().quitRequested = true;
}
bool Application::quitRequested() {
    return loop().quitRequested;
}
void Application::ClearQuit() {
    loop().quitRequested = false;
}

}  // namespace engine

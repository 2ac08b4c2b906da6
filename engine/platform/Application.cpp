#include "engine/platform/Application.h"

namespace engine {

namespace {
struct State {
    ApplicationConfig config;
    int targetFrameRate = -1;
    bool quit = false;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

void Application::Configure(const ApplicationConfig& config) {
    state() = State{config, -1, false};
}
const ApplicationConfig& Application::config() {
    return state().config;
}
RuntimePlatform Application::platform() {
    return state().config.platform;
}
bool Application::isEditor() {
    auto p = platform();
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
    return state().targetFrameRate;
}
void Application::setTargetFrameRate(int fps) {
    state().targetFrameRate = fps;
}
void Application::Quit() {
    state().quit = true;
}
bool Application::quitRequested() {
    return state().quit;
}
void Application::ClearQuit() {
    state().quit = false;
}

}  // namespace engine

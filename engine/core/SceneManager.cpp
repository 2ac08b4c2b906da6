// The scene face: Scene handles and SceneManager resolve through the running player.
#include <stdexcept>

#include "engine/core/EngineContext.h"
#include "engine/core/Player.h"
#include "engine/core/Scene.h"

namespace engine {

// The handle is looked up again on every call, so the answer depends on which player is current
// and on its scene table at that moment.
bool Scene::IsValid() const {
    Player* p = Player::Current();
    return p && p->FindScene(m_handle);
}
std::string Scene::name() const {
    Player* p = Player::Current();
    auto* s = p ? p->FindScene(m_handle) : nullptr;
    return s ? s->name : std::string();
}
std::string Scene::path() const {
    Player* p = Player::Current();
    auto* s = p ? p->FindScene(m_handle) : nullptr;
    return s ? s->path : std::string();
}
int Scene::buildIndex() const {
    Player* p = Player::Current();
    auto* s = p ? p->FindScene(m_handle) : nullptr;
    return s ? s->buildIndex : -1;
}
bool Scene::isLoaded() const {
    Player* p = Player::Current();
    auto* s = p ? p->FindScene(m_handle) : nullptr;
    return s && s->loaded;
}
int Scene::rootCount() const {
    // Counts a full copy of the root list, so the cost grows with the number of roots; keep the
    // result rather than calling this in a loop condition.
    return static_cast<int>(GetRootGameObjects().size());
}
std::vector<GameObject*> Scene::GetRootGameObjects() const {
    Player* p = Player::Current();
    auto* s = p ? p->FindScene(m_handle) : nullptr;
    return s ? s->roots.Snapshot() : std::vector<GameObject*>{};
}

int SceneManager::sceneCountInBuildSettings() {
    Player* p = Player::Current();
    return p ? static_cast<int>(p->buildScenes().size()) : 0;
}
Scene SceneManager::GetActiveScene() {
    Player* p = Player::Current();
    return Scene(p ? p->activeSceneHandle() : 0);
}
bool SceneManager::SetActiveScene(Scene s) {
    Player* p = Player::Current();
    // A scene still in the table but not loaded is refused too, and the active scene then stays as
    // it was.
    if (!p || !s.isLoaded()) return false;
    p->SetActiveSceneHandle(s.handle());
    return true;
}
Scene SceneManager::GetSceneByBuildIndex(int index) {
    Player* p = Player::Current();
    // Takes the first loaded match in table order, so when one build scene is loaded twice the
    // earlier entry wins. With no match the caller gets a default Scene with handle 0.
    if (p)
        for (auto& s : p->scenes())
            if (s->buildIndex == index && s->loaded) return Scene(s->handle);
    return Scene();
}
Scene SceneManager::GetSceneByName(const std::string& name) {
    Player* p = Player::Current();
    if (p)
        for (auto& s : p->scenes())
            if (s->name == name && s->loaded) return Scene(s->handle);
    return Scene();
}
void SceneManager::LoadScene(int buildIndex, LoadSceneMode mode) {
    Player* p = Player::Current();
    if (!p) throw std::logic_error("LoadScene needs a running player");
    // This only queues the load, so the old scene's objects are still there when the call returns.
    p->RequestSceneLoad(buildIndex, mode);
}
void SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
    Player* p = Player::Current();
    if (!p) throw std::logic_error("LoadScene needs a running player");
    const auto& paths = p->buildScenes();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // For "Levels/Cave.v2.scene" the part after the last slash is "Cave.v2.scene", and cutting
        // at its first dot leaves "Cave". Without a slash, npos + 1 wraps to 0 and the whole path
        // is kept; without a dot nothing is cut.
        std::string stem = paths[i].substr(paths[i].find_last_of('/') + 1);
        stem = stem.substr(0, stem.find('.'));
        // Either the bare stem or the full path matches, and the lowest build index wins when two
        // folders hold scenes with the same stem.
        if (stem == name || paths[i] == name) {
            p->RequestSceneLoad(static_cast<int>(i), mode);
            return;
        }
    }
    throw std::out_of_range("Scene '" + name +
                            "' couldn't be loaded because it is not in the build settings");
}
AsyncOperationPtr SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode) {
    Player* p = Player::Current();
    if (!p) throw std::logic_error("LoadSceneAsync needs a running player");
    // Passing true makes the player create the operation that the caller can await or poll.
    return p->RequestSceneLoad(buildIndex, mode, true);
}
namespace {
// The scene notifications' subscribers: the running player's, gone with it.
struct SceneEvents : EngineContext::Service {
    Event<Scene, LoadSceneMode> loaded;
    Event<Scene, Scene> activeChanged;
    Event<Scene> unloaded;
};
SceneEvents& events() {
    // Looked up through the current context on each call, so subscribing and removing must happen
    // while the same player is current; a token from one player's list means nothing in another's.
    return EngineContext::Current().Get<SceneEvents>();
}
}  // namespace

Event<Scene, LoadSceneMode>& SceneManager::sceneLoaded() {
    return events().loaded;
}
Event<Scene, Scene>& SceneManager::activeSceneChanged() {
    return events().activeChanged;
}
Event<Scene>& SceneManager::sceneUnloaded() {
    return events().unloaded;
}

}  // namespace engine

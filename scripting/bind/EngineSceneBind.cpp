// Scenes (value handles), the scene manager and asynchronous operations.
#include "engine/core/AsyncOperation.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

// Fills two modules: Engine gets the asynchronous operation, Engine.SceneManagement the scenes and
// their manager. Every function of the manager is static, so scripts call it on the class and
// never need an instance.
void BindEngineScene(luart::State& state) {
    // isDone and progress are results and have getters only; priority and allowSceneActivation can
    // be written while the operation runs. No constructor is registered, so a script cannot create
    // one itself.
    luart::Module(state, "Engine")
        .Class<AsyncOperation>("AsyncOperation")
        .Property("isDone", &AsyncOperation::isDone)
        .Property("progress", &AsyncOperation::progress)
        .Field("priority", &AsyncOperation::priority)
        .Field("allowSceneActivation", &AsyncOperation::allowSceneActivation)
        .End();
    // A scene's text form is its name alone, so two scenes with equal names print the same.
    // LoadScene is registered twice under one name, once with a build index and once with a string
    // as first argument.
    luart::Module(state, "Engine.SceneManagement")
        .Enum<LoadSceneMode>("LoadSceneMode", {{"Single", LoadSceneMode::Single},
                                               {"Additive", LoadSceneMode::Additive}})
        .Class<Scene>("Scene")
        .ByValue()
        .Property("handle", &Scene::handle)
        .Property("name", &Scene::name)
        .Property("path", &Scene::path)
        .Property("buildIndex", &Scene::buildIndex)
        .Property("isLoaded", &Scene::isLoaded)
        .Property("rootCount", &Scene::rootCount)
        .Function("IsValid", &Scene::IsValid)
        .Function("GetRootGameObjects", &Scene::GetRootGameObjects)
        .Equality()
        .ToString(+[](const Scene& s) { return s.name(); })
        .End()
        .Class<SceneManager>("SceneManager")
        .StaticProperty("sceneCountInBuildSettings",
                        [] { return SceneManager::sceneCountInBuildSettings(); })
        .Function("GetActiveScene", [] { return SceneManager::GetActiveScene(); })
        .Function("SetActiveScene", [](Scene s) { return SceneManager::SetActiveScene(s); })
        .Function("GetSceneByBuildIndex",
                  [](int i) { return SceneManager::GetSceneByBuildIndex(i); })
        .Function("GetSceneByName", [](std::string n) { return SceneManager::GetSceneByName(n); })
        .Function("LoadScene",
                  [](int index, std::optional<LoadSceneMode> mode) {
                      // Without a mode the load is Single; a script that wants to keep the current
                      // scenes has to pass Additive.
                      SceneManager::LoadScene(index, mode.value_or(LoadSceneMode::Single));
                  })
        .Function("LoadScene",
                  [](std::string name, std::optional<LoadSceneMode> mode) {
                      // Uses the same default as the index form, so that both forms of LoadScene
                      // act alike when the mode is left out.
                      SceneManager::LoadScene(name, mode.value_or(LoadSceneMode::Single));
                  })
        .Function("LoadSceneAsync",
                  [](int index, std::optional<LoadSceneMode> mode) {
                      // Takes an index only. Unlike LoadScene it returns the result of the call,
                      // which lets the script follow the load.
                      return SceneManager::LoadSceneAsync(index,
                                                          mode.value_or(LoadSceneMode::Single));
                  })
        .End();
}

}  // namespace Tessera::bind

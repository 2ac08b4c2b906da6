#pragma once
// Scenes as scripts and managers see them: a small value handle into the player's scene table.
#include <string>
#include <vector>

#include "base/SubscriberList.h"
#include "engine/core/AsyncOperation.h"

namespace engine {

class GameObject;

enum class LoadSceneMode { Single = 0, Additive = 1 };

class Scene {
public:
    Scene() = default;
    explicit Scene(int handle) : m_handle(handle) {}
    int handle() const { return m_handle; }
    bool IsValid() const;
    std::string name() const;
    std::string path() const;
    int buildIndex() const;
    bool isLoaded() const;
    int rootCount() const;
    std::vector<GameObject*> GetRootGameObjects() const;
    friend bool operator==(Scene a, Scene b) { return a.m_handle == b.m_handle; }

private:
    int m_handle = 0;
};

// Subscription list of the scene notifications; Add returns a token for Remove.
template <class... Args>
using Event = base::SubscriberList<Args...>;

class SceneManager {
public:
    static int sceneCountInBuildSettings();
    static Scene GetActiveScene();
    static bool SetActiveScene(Scene s);
    static Scene GetSceneByBuildIndex(int index);
    static Scene GetSceneByName(const std::string& name);
    // Loads at the end of the current frame: the old scene's objects (except survivors) are
    // destroyed, the new ones wake, then the notifications run. Throws for a bad index.
    static void LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    static void LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    static AsyncOperationPtr LoadSceneAsync(int buildIndex,
                                            LoadSceneMode mode = LoadSceneMode::Single);

    static Event<Scene, LoadSceneMode>& sceneLoaded();
    static Event<Scene, Scene>& activeSceneChanged();
    static Event<Scene>& sceneUnloaded();
};

}  // namespace engine

#pragma once
// The player: one engine instance. It owns the scene objects, the scenes, the task scheduler and
// the clock, and runs the frame loop. Its context (EngineContext) owns the main-thread queue and
// the engine services' state; two players in one process share none of it. One player is
// current at a time (the static faces resolve through it): the newest one, or the one running a
// frame or held current by a Player::Scope.
//
// Threads: main thread only (the thread that created it), except mainThreadQueue().
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/EngineContext.h"
#include "engine/core/GameObject.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/RootList.h"
#include "engine/core/Scene.h"
#include "engine/core/Task.h"

namespace engine {

struct PlayerConfig {
    // Installs the services the player's context starts with (the device's facts, settings,
    // stored settings ...), right after the context is made and before anything runs.
    std::function<void(EngineContext&)> install;
    // Virtual clock: every frame advances game time by `fixedFrameStep` seconds and the loop
    // never sleeps. Otherwise frames run in real time at Application::targetFrameRate().
    bool virtualClock = false;
    float fixedFrameStep = 1.0f / 30.0f;
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
};

// Loads scene documents: the player asks it for the objects of a build scene. Set by whoever
// knows the scene format (the scene loader).
using SceneBuilder = std::function<void(const std::string& scenePath, Scene target)>;

class Player {
public:
    explicit Player(PlayerConfig config = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    static Player* Current();
    // Makes `player` the current one until the scope ends (two players in one process).
    class Scope {
    public:
        explicit Scope(Player& player);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Player* m_saved;
    };
    const PlayerConfig& config() const { return m_config; }

    EngineContext& context() { return *m_context; }
    // Workers keep this pointer; their posts run at the next frame on this thread, or are
    // dropped once the player is gone.
    std::shared_ptr<MainThreadQueue> mainThreadQueue() const {
        return m_context->mainThreadQueue();
    }

    // Build scenes: index -> scene document path; the builder turns a document into objects.
    void SetBuildScenes(std::vector<std::string> scenePaths, SceneBuilder builder);
    const std::vector<std::string>& buildScenes() const { return m_buildScenes; }

    // Runs one frame.
    void Frame();
    // Runs frames until `frames` ran (< 0: no limit), `seconds` of game time passed (< 0: no
    // limit), or Application::Quit() was called; then sends the quit notification when quitting.
    void Run(int frames, double seconds);
    // Sends OnApplicationQuit to every behaviour and tears the world down.
    void Quit();
    bool hasQuit() const { return m_quitting; }

    void SetPaused(bool paused);
    void SetFocus(bool focused);

    // Hooks of the frame's phases (the context's lists): Begin runs before the behaviours'
    // frame step (web requests, asset jobs, input, SDK event queues of the emulated device),
    // Present after the deferred destroys (layout, drawing). Without a phase: Begin.
    int AddFrameHook(std::function<void()> hook) {
        return m_context->AddFrameHook(FramePhase::Begin, std::move(hook));
    }
    int AddFrameHook(FramePhase phase, std::function<void()> hook) {
        return m_context->AddFrameHook(phase, std::move(hook));
    }
    void RemoveFrameHook(int token) { m_context->RemoveFrameHook(token); }

    // --- used by the engine's own classes ---
    struct SceneData {
        int handle = 0;
        std::string name, path;
        int buildIndex = -1;
        bool loaded = false;
        RootList roots;
    };
    SceneData* FindScene(int handle);
    SceneData& CreateScene(const std::string& name, const std::string& path, int buildIndex);
    int activeSceneHandle() const { return m_activeScene; }
    void SetActiveSceneHandle(int handle);
    int dontDestroyOnLoadHandle() const { return m_dontDestroyScene; }
    void DontDestroyOnLoad(GameObject* go);
    const std::vector<std::unique_ptr<SceneData>>& scenes() const { return m_scenes; }
    // Queues a load for the end of the frame; with `withOperation` the answer is the operation
    // that completes when the scene is built (else null).
    AsyncOperationPtr RequestSceneLoad(int buildIndex, LoadSceneMode mode,
                                       bool withOperation = false);

    // While building (scene or template instantiation) new components do not wake; EndBuild
    // wakes everything built, in creation order, then starts run as usual.
    void BeginBuild();
    void EndBuild();
    bool IsBuilding() const { return m_buildDepth > 0; }
    void NoteBuilt(GameObject* go);
    // The scene that new objects join (the active scene unless a build targets another).
    int targetSceneHandle() const { return m_buildScene ? m_buildScene : m_activeScene; }
    void SetBuildScene(int handle) { m_buildScene = handle; }

    void AdoptObject(GameObject* go);    // takes ownership of a new scene object
    void ReleaseObject(GameObject* go);  // frees it (after destroy)
    void RegisterBehaviour(Behaviour* b);
    void UnregisterBehaviour(Behaviour* b);
    void SyncFrameEntries(Behaviour* b);  // after its started / enabled state changed
    void QueueStart(Behaviour* b);

    TaskScheduler& scheduler() { return *m_scheduler; }

    struct Clock {
        double time = 0, unscaledTime = 0, fixedTime = 0;
        float deltaTime = 0, unscaledDeltaTime = 0, timeScale = 1;
        float fixedDeltaTime = 0.02f, maximumDeltaTime = 1.0f / 3.0f;
        int frameCount = 0;
        double fixedAccumulator = 0;
        bool inFixedStep = false;
    };
    Clock& clock() { return m_clock; }
    double realtimeSinceStartup() const;

private:
    static void MakeCurrent(Player* player);
    void AdvanceClock();
    void RunStarts();
    void PerformSceneLoads();
    int BuildScene(const std::string& path, int buildIndex);  // returns the new scene's handle
    template <class F>
    void ForEachBehaviour(int event, F&& f);

    PlayerConfig m_config;
    std::unique_ptr<EngineContext> m_context;
    Clock m_clock;
    std::chrono::steady_clock::time_point m_startReal;
    std::chrono::steady_clock::time_point m_lastFrameReal;
    std::vector<std::unique_ptr<GameObject>> m_objects;
    std::vector<Behaviour*> m_behaviours;  // creation order; nullptr holes compacted per frame
    std::size_t m_behaviourHoles = 0;
    // Per frame event (fixed step, frame, late frame): the behaviours whose type overrides it,
    // in creation order; `ready` is the behaviour while it is started and enabled, else null,
    // so a pass reads nothing of a behaviour it does not call. Holes (member null) are
    // compacted per frame.
    struct EventEntry {
        Behaviour* member = nullptr;
        Behaviour* ready = nullptr;
    };
    std::vector<EventEntry> m_eventLists[3];
    std::size_t m_eventHoles[3] = {};
    std::vector<Ref<Behaviour>> m_startQueue;
    std::vector<std::unique_ptr<SceneData>> m_scenes;
    int m_nextSceneHandle = 1;
    int m_activeScene = 0;
    int m_dontDestroyScene = 0;
    std::vector<std::string> m_buildScenes;
    SceneBuilder m_sceneBuilder;
    struct PendingLoad {
        int buildIndex;
        LoadSceneMode mode;
        std::shared_ptr<AsyncOperation> op;
    };
    std::vector<PendingLoad> m_pendingLoads;
    std::unique_ptr<TaskScheduler> m_scheduler;
    int m_buildDepth = 0;
    int m_buildScene = 0;
    std::vector<Ref<GameObject>> m_built;
    std::uint32_t m_buildNumber = 0;  // grows with every outermost build
    bool m_quitting = false;
    bool m_paused = false;
    std::thread::id m_previousMainThread;
};

}  // namespace engine

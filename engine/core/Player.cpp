#include "engine/core/Player.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "engine/core/Debug.h"
#include "engine/core/Guarded.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/TaskScheduler.h"
#include "engine/core/ThreadCheck.h"
#include "engine/core/Time.h"
#include "engine/platform/Application.h"

namespace engine {

namespace {
Player* g_current = nullptr;

}  // namespace

Player::Player(PlayerConfig config)
    : m_config(config),
      m_context(new EngineContext(true)),
      m_scheduler(std::make_unique<TaskScheduler>()),
      m_previous(g_current) {
    g_current = this;
    m_previousMainThread = MainThreadId();
    SetMainThreadId(std::this_thread::get_id());
    m_clock.fixedDeltaTime = config.fixedDeltaTime;
    m_clock.maximumDeltaTime = config.maximumDeltaTime;
    m_startReal = m_lastFrameReal = std::chrono::steady_clock::now();
    Object::ClearPendingDestroys();
    m_activeScene = CreateScene("Untitled", "", -1).handle;
    m_dontDestroyScene = CreateScene("DontDestroyOnLoad", "", -1).handle;
    SceneManager::sceneLoaded().Clear();
    SceneManager::activeSceneChanged().Clear();
    SceneManager::sceneUnloaded().Clear();
}

Player::~Player() {
    // Nothing a worker posts from here on runs.
    m_context->mainThreadQueue()->Close();
    // Tear the world down with the usual notifications, children before parents.
    m_quitting = true;
    for (auto& scene : m_scenes) {
        while (!scene->roots.empty()) {
            GameObject* go = scene->roots.back();
            go->m_destroyPending = true;
            go->DestroyNow();
        }
    }
    m_objects.clear();
    m_scheduler->Clear();
    // Services end before the loose objects go (no completion runs any more).
    m_context->Shutdown();
    Object::ClearPendingDestroys();
    Object::DestroyAllLoose();
    SceneManager::sceneLoaded().Clear();
    SceneManager::activeSceneChanged().Clear();
    SceneManager::sceneUnloaded().Clear();
    g_current = m_previous;
    SetMainThreadId(m_previousMainThread);
    m_context.reset();
}

Player* Player::Current() {
    return g_current;
}

void Player::SetBuildScenes(std::vector<std::string> paths, SceneBuilder builder) {
    m_buildScenes = std::move(paths);
    m_sceneBuilder = std::move(builder);
}

Player::SceneData* Player::FindScene(int handle) {
    for (auto& s : m_scenes)
        if (s->handle == handle) return s.get();
    return nullptr;
}

Player::SceneData& Player::CreateScene(const std::string& name, const std::string& path,
                                       int index) {
    auto s = std::make_unique<SceneData>();
    s->handle = m_nextSceneHandle++;
    s->name = name;
    s->path = path;
    s->buildIndex = index;
    s->loaded = true;
    m_scenes.push_back(std::move(s));
    return *m_scenes.back();
}

void Player::SetActiveSceneHandle(int handle) {
    if (handle == m_activeScene) return;
    Scene before(m_activeScene);
    m_activeScene = handle;
    SceneManager::activeSceneChanged().Invoke(before, Scene(handle));
}

void Player::DontDestroyOnLoad(GameObject* go) {
    if (!go) return;
    GameObject* root = go->transform()->root()->gameObject();
    if (root->sceneHandle() == m_dontDestroyScene) return;
    if (auto* s = FindScene(root->sceneHandle())) std::erase(s->roots, root);
    root->SetSceneRecursive(m_dontDestroyScene);
    FindScene(m_dontDestroyScene)->roots.push_back(root);
}

void Player::BeginBuild() {
    ++m_buildDepth;
}

void Player::EndBuild() {
    if (--m_buildDepth > 0) return;
    std::vector<Ref<GameObject>> built = std::move(m_built);
    m_built.clear();
    for (auto& ref : built) {
        GameObject* go = ref.get();
        if (!go || !go->activeInHierarchy()) continue;
        std::vector<Ref<Component>> comps;
        for (auto& c : go->components()) comps.emplace_back(c.get());
        for (auto& c : comps)
            if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && !b->IsDestroyPending())
                go->WakeBehaviour(b);
    }
}

void Player::NoteBuilt(GameObject* go) {
    for (auto& r : m_built)
        if (r.id() == go->GetInstanceID()) return;
    m_built.emplace_back(go);
}

void Player::AdoptObject(GameObject* go) {
    m_objectIndex[go] = m_objects.size();
    m_objects.emplace_back(go);
    go->m_scene = targetSceneHandle();
    if (auto* s = FindScene(go->m_scene)) s->roots.push_back(go);
    if (IsBuilding()) m_built.emplace_back(go);
}

void Player::ReleaseObject(GameObject* go) {
    auto it = m_objectIndex.find(go);
    if (it == m_objectIndex.end()) return;
    std::size_t i = it->second;
    m_objectIndex.erase(it);
    std::unique_ptr<GameObject> doomed = std::move(m_objects[i]);
    if (i + 1 != m_objects.size()) {
        m_objects[i] = std::move(m_objects.back());
        m_objectIndex[m_objects[i].get()] = i;
    }
    m_objects.pop_back();
}

namespace {

void TakeSlot(std::vector<Behaviour*>& list, int& slot, Behaviour* b) {
    slot = static_cast<int>(list.size());
    list.push_back(b);
}

// Leaves a hole (the list may be mid-pass); counts it for the compaction at the end of the frame.
void FreeSlot(std::vector<Behaviour*>& list, int& slot, std::size_t& holes, const Behaviour* b) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < list.size() &&
        list[static_cast<std::size_t>(slot)] == b) {
        list[static_cast<std::size_t>(slot)] = nullptr;
        ++holes;
    }
    slot = -1;
}

}  // namespace

void Player::RegisterBehaviour(Behaviour* b) {
    TakeSlot(m_behaviours, b->m_slot, b);
    Behaviour* ready = b->m_started && b->m_enableCalled ? b : nullptr;
    for (int e = 0; e < 3; ++e) {
        if (!(b->m_frameEvents & (1 << e))) continue;
        b->m_eventSlot[e] = static_cast<int>(m_eventLists[e].size());
        m_eventLists[e].push_back({b, ready});
    }
}

void Player::UnregisterBehaviour(Behaviour* b) {
    FreeSlot(m_behaviours, b->m_slot, m_behaviourHoles, b);
    for (int e = 0; e < 3; ++e) {
        int& slot = b->m_eventSlot[e];
        std::vector<EventEntry>& list = m_eventLists[e];
        if (slot >= 0 && static_cast<std::size_t>(slot) < list.size() &&
            list[static_cast<std::size_t>(slot)].member == b) {
            list[static_cast<std::size_t>(slot)] = {};
            ++m_eventHoles[e];
        }
        slot = -1;
    }
}

void Player::SyncFrameEntries(Behaviour* b) {
    Behaviour* ready = b->m_started && b->m_enableCalled ? b : nullptr;
    for (int e = 0; e < 3; ++e) {
        const int slot = b->m_eventSlot[e];
        std::vector<EventEntry>& list = m_eventLists[e];
        if (slot >= 0 && static_cast<std::size_t>(slot) < list.size() &&
            list[static_cast<std::size_t>(slot)].member == b)
            list[static_cast<std::size_t>(slot)].ready = ready;
    }
}

void Player::QueueStart(Behaviour* b) {
    m_startQueue.emplace_back(b);
}

template <class F>
void Player::ForEachBehaviour(int event, F&& f) {
    // Behaviours added during the pass are not visited until their start has run; one destroyed
    // during it leaves a hole. Indexed, as the call may grow the list.
    const std::vector<EventEntry>& list = m_eventLists[event];
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        Behaviour* b = list[i].ready;
        if (b && !b->IsDestroyPending()) f(b);
    }
}

void Player::RunStarts() {
    while (!m_startQueue.empty()) {
        std::vector<Ref<Behaviour>> queue = std::move(m_startQueue);
        m_startQueue.clear();
        for (auto& ref : queue) {
            Behaviour* b = ref.get();
            if (!b || b->m_started || !b->isActiveAndEnabled() || b->IsDestroyPending()) continue;
            b->SetStarted();
            Guarded(b, [&] { b->Start(); });
        }
    }
}

double Player::realtimeSinceStartup() const {
    if (m_config.virtualClock) return m_clock.unscaledTime;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startReal).count();
}

void Player::AdvanceClock() {
    float unscaled;
    if (m_config.virtualClock) {
        unscaled = m_config.fixedFrameStep;
    } else {
        auto now = std::chrono::steady_clock::now();
        unscaled = m_clock.frameCount == 0
                       ? m_clock.fixedDeltaTime
                       : std::chrono::duration<float>(now - m_lastFrameReal).count();
        m_lastFrameReal = now;
    }
    unscaled = std::min(unscaled, m_clock.maximumDeltaTime);
    m_clock.unscaledDeltaTime = unscaled;
    m_clock.deltaTime = unscaled * m_clock.timeScale;
    m_clock.unscaledTime += unscaled;
    m_clock.time += m_clock.deltaTime;
    ++m_clock.frameCount;
}

int Player::AddFrameHook(std::function<void()> hook) {
    m_frameHooks.emplace_back(++m_nextHook, std::move(hook));
    return m_nextHook;
}

void Player::RemoveFrameHook(int token) {
    std::erase_if(m_frameHooks, [token](auto& h) { return h.first == token; });
}

void Player::Frame() {
    TESSERA_CHECK_THREAD(m_context->ownerThread(), "Player::Frame");
    auto frameStart = std::chrono::steady_clock::now();
    AdvanceClock();
    // What workers handed over since the last frame, before anything else of this frame.
    m_context->mainThreadQueue()->Drain();
    for (std::size_t i = 0; i < m_frameHooks.size(); ++i) {
        auto hook = m_frameHooks[i].second;  // a hook may remove itself
        try {
            hook();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }

    RunStarts();
    // Fixed steps: as many as the elapsed game time holds, bounded by the maximum delta.
    m_clock.fixedAccumulator += m_clock.deltaTime;
    int steps = 0;
    const int maxSteps =
        std::max(1, static_cast<int>(m_clock.maximumDeltaTime / m_clock.fixedDeltaTime) + 1);
    while (m_clock.fixedDeltaTime > 0 && m_clock.fixedAccumulator >= m_clock.fixedDeltaTime &&
           steps < maxSteps) {
        m_clock.inFixedStep = true;
        m_clock.fixedTime += m_clock.fixedDeltaTime;
        ForEachBehaviour(0, [](Behaviour* b) { Guarded(b, [&] { b->FixedUpdate(); }); });
        m_scheduler->Resume(TaskScheduler::Phase::AfterFixedStep);
        m_clock.inFixedStep = false;
        m_clock.fixedAccumulator -= m_clock.fixedDeltaTime;
        ++steps;
    }
    if (steps == maxSteps) m_clock.fixedAccumulator = 0;

    RunStarts();
    ForEachBehaviour(1, [](Behaviour* b) { Guarded(b, [&] { b->Update(); }); });
    m_scheduler->Resume(TaskScheduler::Phase::AfterFrame);
    ForEachBehaviour(2, [](Behaviour* b) { Guarded(b, [&] { b->LateUpdate(); }); });
    m_scheduler->Resume(TaskScheduler::Phase::EndOfFrame);

    PerformSceneLoads();
    Object::FlushPendingDestroys(m_clock.time);
    if (m_behaviourHoles) {  // compact only when something went away
        std::erase(m_behaviours, nullptr);
        for (std::size_t i = 0; i < m_behaviours.size(); ++i)
            m_behaviours[i]->m_slot = static_cast<int>(i);
        m_behaviourHoles = 0;
    }
    for (int e = 0; e < 3; ++e) {
        if (!m_eventHoles[e]) continue;
        std::vector<EventEntry>& list = m_eventLists[e];
        std::erase_if(list, [](const EventEntry& x) { return x.member == nullptr; });
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i].member->m_eventSlot[e] = static_cast<int>(i);
        m_eventHoles[e] = 0;
    }
    if (onPresent) onPresent();

    if (!m_config.virtualClock) {
        int fps = Application::targetFrameRate();
        if (fps <= 0) fps = 60;
        auto target = frameStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(1.0 / fps));
        std::this_thread::sleep_until(target);
    }
}

void Player::Run(int frames, double seconds) {
    Application::ClearQuit();
    const double start = m_clock.time;
    for (int n = 0; frames < 0 || n < frames; ++n) {
        if (seconds >= 0 && m_clock.time - start >= seconds) break;
        Frame();
        if (Application::quitRequested()) break;
    }
    if (Application::quitRequested()) Quit();
}

void Player::Quit() {
    if (m_quitting) return;
    std::vector<Ref<Behaviour>> all;
    for (Behaviour* b : m_behaviours)
        if (b) all.emplace_back(b);
    for (auto& ref : all)
        if (Behaviour* b = ref.get(); b && b->m_awoken) Guarded(b, [&] { b->OnApplicationQuit(); });
    m_quitting = true;
}

void Player::SetPaused(bool paused) {
    m_paused = paused;
    std::vector<Ref<Behaviour>> all;
    for (Behaviour* b : m_behaviours)
        if (b) all.emplace_back(b);
    for (auto& ref : all)
        if (Behaviour* b = ref.get(); b && b->m_awoken && b->isActiveAndEnabled())
            Guarded(b, [&] { b->OnApplicationPause(paused); });
}

void Player::SetFocus(bool focused) {
    std::vector<Ref<Behaviour>> all;
    for (Behaviour* b : m_behaviours)
        if (b) all.emplace_back(b);
    for (auto& ref : all)
        if (Behaviour* b = ref.get(); b && b->m_awoken && b->isActiveAndEnabled())
            Guarded(b, [&] { b->OnApplicationFocus(focused); });
}

void Player::RequestSceneLoad(int buildIndex, LoadSceneMode mode,
                              std::shared_ptr<AsyncOperation> op) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(m_buildScenes.size()))
        throw std::out_of_range("Scene with build index " + std::to_string(buildIndex) +
                                " couldn't be loaded because it is not in the build settings");
    m_pendingLoads.push_back({buildIndex, mode, std::move(op)});
}

namespace {
struct SceneLoadOperation : AsyncOperation {
    void Finish() { Complete(); }
};
}  // namespace

int Player::BuildScene(const std::string& path, int buildIndex) {
    std::string stem = path.substr(path.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find('.'));
    int h = CreateScene(stem, path, buildIndex).handle;
    BeginBuild();
    SetBuildScene(h);
    try {
        if (m_sceneBuilder) m_sceneBuilder(path, Scene(h));
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
    SetBuildScene(0);
    EndBuild();
    return h;
}

void Player::PerformSceneLoads() {
    while (!m_pendingLoads.empty()) {
        PendingLoad load = std::move(m_pendingLoads.front());
        m_pendingLoads.erase(m_pendingLoads.begin());
        const std::string& path = m_buildScenes[static_cast<std::size_t>(load.buildIndex)];

        if (load.mode == LoadSceneMode::Single) {
            // Unload every loaded scene but the survivors' one.
            std::vector<int> doomed;
            for (auto& s : m_scenes)
                if (s->handle != m_dontDestroyScene) doomed.push_back(s->handle);
            for (int h : doomed) {
                SceneData* s = FindScene(h);
                while (!s->roots.empty()) {
                    GameObject* go = s->roots.back();
                    go->m_destroyPending = true;
                    go->DestroyNow();
                    s = FindScene(h);
                }
                s->loaded = false;
            }
            Scene oldActive(m_activeScene);
            int fresh = BuildScene(path, load.buildIndex);
            m_activeScene = fresh;
            for (int h : doomed) SceneManager::sceneUnloaded().Invoke(Scene(h));
            std::erase_if(m_scenes, [&](auto& s) {
                return std::find(doomed.begin(), doomed.end(), s->handle) != doomed.end();
            });
            SceneManager::activeSceneChanged().Invoke(oldActive, Scene(fresh));
            SceneManager::sceneLoaded().Invoke(Scene(fresh), load.mode);
        } else {
            int h = BuildScene(path, load.buildIndex);
            SceneManager::sceneLoaded().Invoke(Scene(h), load.mode);
        }
        if (load.op) static_cast<SceneLoadOperation*>(load.op.get())->Finish();
    }
}

// ---- Scene and SceneManager -------------------------------------------------------------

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
    return static_cast<int>(GetRootGameObjects().size());
}
std::vector<GameObject*> Scene::GetRootGameObjects() const {
    Player* p = Player::Current();
    auto* s = p ? p->FindScene(m_handle) : nullptr;
    return s ? s->roots : std::vector<GameObject*>{};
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
    if (!p || !s.isLoaded()) return false;
    p->SetActiveSceneHandle(s.handle());
    return true;
}
Scene SceneManager::GetSceneByBuildIndex(int index) {
    Player* p = Player::Current();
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
    p->RequestSceneLoad(buildIndex, mode, nullptr);
}
void SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
    Player* p = Player::Current();
    if (!p) throw std::logic_error("LoadScene needs a running player");
    const auto& paths = p->buildScenes();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string stem = paths[i].substr(paths[i].find_last_of('/') + 1);
        stem = stem.substr(0, stem.find('.'));
        if (stem == name || paths[i] == name) {
            p->RequestSceneLoad(static_cast<int>(i), mode, nullptr);
            return;
        }
    }
    throw std::out_of_range("Scene '" + name +
                            "' couldn't be loaded because it is not in the build settings");
}
AsyncOperationPtr SceneManager::LoadSceneAsync(int buildIndex, LoadSceneMode mode) {
    Player* p = Player::Current();
    if (!p) throw std::logic_error("LoadSceneAsync needs a running player");
    auto op = std::make_shared<SceneLoadOperation>();
    p->RequestSceneLoad(buildIndex, mode, op);
    return op;
}
Event<Scene, LoadSceneMode>& SceneManager::sceneLoaded() {
    static Event<Scene, LoadSceneMode> e;
    return e;
}
Event<Scene, Scene>& SceneManager::activeSceneChanged() {
    static Event<Scene, Scene> e;
    return e;
}
Event<Scene>& SceneManager::sceneUnloaded() {
    static Event<Scene> e;
    return e;
}

// ---- Time ---------------------------------------------------------------------------------

namespace {
std::string FormatScale(float s) {
    if (std::isnan(s)) return "nan";
    if (std::isinf(s)) return s < 0 ? "-inf" : "inf";
    std::string text = std::to_string(s);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}
Player::Clock* clk() {
    Player* p = Player::Current();
    return p ? &p->clock() : nullptr;
}
}  // namespace

double Time::time() {
    auto* c = clk();
    return c ? (c->inFixedStep ? c->fixedTime : c->time) : 0.0;
}
float Time::deltaTime() {
    auto* c = clk();
    return c ? (c->inFixedStep ? c->fixedDeltaTime : c->deltaTime) : 0.0f;
}
float Time::unscaledDeltaTime() {
    auto* c = clk();
    return c ? c->unscaledDeltaTime : 0.0f;
}
double Time::unscaledTime() {
    auto* c = clk();
    return c ? c->unscaledTime : 0.0;
}
double Time::realtimeSinceStartup() {
    Player* p = Player::Current();
    return p ? p->realtimeSinceStartup() : 0.0;
}
float Time::timeScale() {
    auto* c = clk();
    return c ? c->timeScale : 1.0f;
}
void Time::setTimeScale(float s) {
    // NaN or infinity would make game time NaN or infinite for good; a negative scale would run
    // it backwards. The scale is left as it was.
    if (!std::isfinite(s) || s < 0)
        throw std::invalid_argument("timeScale must be a finite number >= 0, got " +
                                    FormatScale(s));
    if (auto* c = clk()) c->timeScale = s;
}
float Time::fixedDeltaTime() {
    auto* c = clk();
    return c ? c->fixedDeltaTime : 0.02f;
}
void Time::setFixedDeltaTime(float dt) {
    if (auto* c = clk(); c && dt > 0) c->fixedDeltaTime = dt;
}
float Time::maximumDeltaTime() {
    auto* c = clk();
    return c ? c->maximumDeltaTime : 1.0f / 3.0f;
}
int Time::frameCount() {
    auto* c = clk();
    return c ? c->frameCount : 0;
}

}  // namespace engine

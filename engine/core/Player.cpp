/*
 * Runs one game world: its clock, scenes, objects, behaviours and service context. A frame
 * advances the clock, drains the main-thread queue, runs pending starts, then makes the fixed,
 * normal and late passes with scheduled tasks resumed after them; scene loads, due destroys,
 * drawing and the wait follow. Behaviours remember their own list slots, so a removal is constant
 * time and leaves a hole that the end of the frame compacts. Static calls reach a player through
 * g_current, which Scope switches and later restores.
 */
#include "engine/core/Player.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/core/Debug.h"
#include "engine/core/Guarded.h"
#include "engine/core/LoopControl.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/TaskScheduler.h"
#include "engine/core/ThreadCheck.h"

namespace engine {

namespace {
// Which player the static faces resolve to; the live players, newest last.
Player* g_current = nullptr;
std::vector<Player*> g_live;
}  // namespace

// The player and its context switch together: Player::Current reads the first, while Object's
// static calls resolve ids through the second.
void Player::MakeCurrent(Player* p) {
    g_current = p;
    EngineContext::s_current = p ? p->m_context.get() : nullptr;
}

Player::Scope::Scope(Player& player) : m_saved(g_current) {
    MakeCurrent(&player);
}
Player::Scope::~Scope() {
    // The saved player may have gone meanwhile.
    MakeCurrent(std::find(g_live.begin(), g_live.end(), m_saved) != g_live.end()
                    ? m_saved
                    : (g_live.empty() ? nullptr : g_live.back()));
}

Player::Player(PlayerConfig config)
    : m_config(config),
      m_context(new EngineContext(true)),
      m_scheduler(std::make_unique<TaskScheduler>()) {
    // The player is listed and made current before any service or scene is set up, so static calls
    // made during the setup resolve to it.
    g_live.push_back(this);
    MakeCurrent(this);
    m_previousMainThread = MainThreadId();
    SetMainThreadId(std::this_thread::get_id());
    // Carried-over settings, such as a frame rate chosen before the player existed, are in place
    // before the install callback runs.
    m_context->InheritFrom(EngineContext::Detached());
    if (m_config.install) m_config.install(*m_context);
    m_clock.fixedDeltaTime = config.fixedDeltaTime;
    m_clock.maximumDeltaTime = config.maximumDeltaTime;
    m_startReal = m_lastFrameReal = std::chrono::steady_clock::now();
    m_activeScene = CreateScene("Untitled", "", -1).handle;
    m_dontDestroyScene = CreateScene("DontDestroyOnLoad", "", -1).handle;
}

Player::~Player() {
    // Held in an optional so that the scope can end before the destructor does, once the player
    // has left g_live.
    std::optional<Scope> scope(std::in_place, *this);
    // Nothing a worker posts from here on runs.
    m_context->mainThreadQueue()->Close();
    // Tear the world down with the usual notifications, children before parents.
    m_quitting = true;
    for (auto& scene : m_scenes) {
        // The loop ends only because DestroyNow takes the root out of this list. Reading back()
        // afresh each time also copes with roots that a notification adds or removes.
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
    // Leaving g_live first matters when this player was already current: the scope saved this very
    // pointer, no longer finds it in the list and falls back to the newest survivor instead of
    // restoring a dying player.
    std::erase(g_live, this);
    scope.reset();
    if (g_current == this) MakeCurrent(g_live.empty() ? nullptr : g_live.back());
    SetMainThreadId(m_previousMainThread);
    // The context goes last; what it still frees resolves through whichever player is current.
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

// Handles come from a growing counter and are not reused when a scene is erased, so an old Scene
// value does not come to name a newer scene.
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
    // Listeners run after the switch, so a handler that asks for the active scene already gets the
    // new one.
    SceneManager::activeSceneChanged().Invoke(before, Scene(handle));
}

void Player::DontDestroyOnLoad(GameObject* go) {
    if (!go) return;
    // The whole hierarchy moves, not just `go`: only roots are listed per scene, so a child cannot
    // survive a load without its root.
    GameObject* root = go->transform()->root()->gameObject();
    if (root->sceneHandle() == m_dontDestroyScene) return;
    if (auto* s = FindScene(root->sceneHandle())) s->roots.Remove(root);
    root->SetSceneRecursive(m_dontDestroyScene);
    FindScene(m_dontDestroyScene)->roots.Add(root);
}

// Builds nest, and only the outermost one takes a new number. NoteBuilt compares marks with that
// number, so an object noted in an inner build is not noted again by the outer one.
void Player::BeginBuild() {
    if (m_buildDepth++ == 0) ++m_buildNumber;
}

void Player::EndBuild() {
    if (--m_buildDepth > 0) return;
    // Only the outermost end gets here. The list is moved out before anything wakes, because
    // waking code may start a build of its own, which then fills a fresh list. Weak handles let
    // one awakened component destroy another that is still waiting.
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
    // Noted once per build; a mark instead of a search keeps a large build linear.
    if (go->m_buildMark == m_buildNumber) return;
    go->m_buildMark = m_buildNumber;
    m_built.emplace_back(go);
}

void Player::AdoptObject(GameObject* go) {
    go->m_objectSlot = m_objects.size();
    m_objects.emplace_back(go);
    go->m_scene = targetSceneHandle();
    if (auto* s = FindScene(go->m_scene)) s->roots.Add(go);
    if (IsBuilding()) NoteBuilt(go);
}

// Swap removal: releasing B from [A, B, C] moves C into slot 1 and sets its m_objectSlot to 1. An
// object whose slot does not lead back to it is ignored, so a second release does nothing.
// `doomed` frees the object on return, when the list is consistent again.
void Player::ReleaseObject(GameObject* go) {
    const std::size_t i = go->m_objectSlot;
    if (i >= m_objects.size() || m_objects[i].get() != go) return;
    go->m_objectSlot = GameObject::kNoSlot;
    std::unique_ptr<GameObject> doomed = std::move(m_objects[i]);
    if (i + 1 != m_objects.size()) {
        m_objects[i] = std::move(m_objects.back());
        m_objects[i]->m_objectSlot = i;
    }
    m_objects.pop_back();
}

namespace {

// The slot is the index in the list, which lets FreeSlot find the entry without a search.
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

// Bits 0, 1 and 2 of m_frameEvents select FixedUpdate, Update and LateUpdate, so a mask of 6 joins
// the last two lists. An entry is made even when the behaviour is not ready; until
// SyncFrameEntries fills in `ready`, the passes skip it but its place in the order is kept.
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
            // Both pointers are cleared: a pass under way skips the entry through `ready`, and the
            // compaction recognises the hole through `member`.
            list[static_cast<std::size_t>(slot)] = {};
            ++m_eventHoles[e];
        }
        slot = -1;
    }
}

// `ready` caches whether the behaviour is started and enabled, so the passes need not ask each
// one. It has to be refreshed whenever m_started or m_enableCalled changes; otherwise a pass would
// skip a ready behaviour or keep calling a disabled one.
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
        // Read when its turn comes, not beforehand, so an entry that an earlier callback cleared
        // is skipped in this same pass.
        Behaviour* b = list[i].ready;
        if (b && !b->IsDestroyPending()) f(b);
    }
}

// Repeats until the queue is empty, so a behaviour queued by another's Start is started in the
// same call. One that is inactive at its turn is dropped from the queue and must be queued again
// to start later.
void Player::RunStarts() {
    while (!m_startQueue.empty()) {
        std::vector<Ref<Behaviour>> queue = std::move(m_startQueue);
        m_startQueue.clear();
        for (auto& ref : queue) {
            Behaviour* b = ref.get();
            if (!b || b->m_started || !b->isActiveAndEnabled() || b->IsDestroyPending()) continue;
            // Marked before the call: a Start that throws is not retried, and a duplicate entry in
            // the queue is skipped.
            b->SetStarted();
            Guarded(b, [&] { b->Start(); });
        }
    }
}

double Player::realtimeSinceStartup() const {
    // With the virtual clock this stands still within a frame and moves only when AdvanceClock
    // runs, which keeps runs repeatable.
    if (m_config.virtualClock) return m_clock.unscaledTime;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startReal).count();
}

void Player::AdvanceClock() {
    float unscaled;
    if (m_config.virtualClock) {
        unscaled = m_config.fixedFrameStep;
    } else {
        auto now = std::chrono::steady_clock::now();
        // The first frame has no predecessor to measure from, so it counts as one fixed step,
        // whatever time passed since construction.
        unscaled = m_clock.frameCount == 0
                       ? m_clock.fixedDeltaTime
                       : std::chrono::duration<float>(now - m_lastFrameReal).count();
        m_lastFrameReal = now;
    }
    // The cap applies before the time scale. With a maximum of 0.25 and a time scale of 2, a
    // one-second stall gives an unscaled delta of 0.25 and a game delta of 0.5.
    unscaled = std::min(unscaled, m_clock.maximumDeltaTime);
    m_clock.unscaledDeltaTime = unscaled;
    m_clock.deltaTime = unscaled * m_clock.timeScale;
    m_clock.unscaledTime += unscaled;
    m_clock.time += m_clock.deltaTime;
    ++m_clock.frameCount;
}

void Player::Frame() {
    TESSERA_CHECK_THREAD(m_context->ownerThread(), "Player::Frame");
    Scope current(*this);
    auto frameStart = std::chrono::steady_clock::now();
    AdvanceClock();
    // Begin: what workers handed over since the last frame, before anything else of this
    // frame; then the services' pumps.
    m_context->mainThreadQueue()->Drain();
    m_context->RunFrameHooks(FramePhase::Begin);

    RunStarts();
    // Fixed steps: as many as the elapsed game time holds, bounded by the maximum delta.
    m_clock.fixedAccumulator += m_clock.deltaTime;
    int steps = 0;
    // With a maximum delta of 0.25 and a step of 0.0625 this allows 4 + 1 = 5 steps; the extra one
    // leaves room for the remainder carried over from the frame before.
    const int maxSteps =
        std::max(1, static_cast<int>(m_clock.maximumDeltaTime / m_clock.fixedDeltaTime) + 1);
    // What does not fill a step waits for the next frame: 0.15625 accumulated at a step of 0.0625
    // runs two steps and keeps 0.03125.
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
    // At the limit the backlog is discarded. Kept, it would make the following frames run the full
    // number of steps as well, and a slow game could not catch up.
    if (steps == maxSteps) m_clock.fixedAccumulator = 0;

    // Catches behaviours that became due during the fixed steps, so that their Start comes before
    // their first Update.
    RunStarts();
    ForEachBehaviour(1, [](Behaviour* b) { Guarded(b, [&] { b->Update(); }); });
    m_scheduler->Resume(TaskScheduler::Phase::AfterFrame);
    ForEachBehaviour(2, [](Behaviour* b) { Guarded(b, [&] { b->LateUpdate(); }); });
    m_scheduler->Resume(TaskScheduler::Phase::EndOfFrame);

    // Loads and destroys wait until the passes are over, so scenes are not torn down in the middle
    // of one. Loads come first, so destroys queued while a scene is built or announced are flushed
    // in this frame too.
    PerformSceneLoads();
    Object::FlushPendingDestroys(m_clock.time);
    // Holes can be closed only here, as moving entries during an indexed pass would skip some. [A,
    // hole, B] becomes [A, B], and B's slot has to drop from 2 to 1, or its later removal would
    // miss it.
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
    // Present: the finished frame is laid out and drawn.
    m_context->RunFrameHooks(FramePhase::Present);
    // The frame's device log lines go out together, before the frame waits.
    Debug::FlushDeviceLog();

    if (!m_config.virtualClock) {
        int fps = m_context->Get<LoopControl>().targetFrameRate;
        if (fps <= 0) fps = 60;
        // Measured from the start of the frame, so the work counts towards the budget: at 50
        // frames per second, 15 ms of work leaves 5 ms of sleep, and a frame that overran does not
        // sleep.
        auto target = frameStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(1.0 / fps));
        std::this_thread::sleep_until(target);
    }
}

// A negative `frames` or `seconds` means no such limit. Seconds are game time, so a time scale of
// 0 keeps that limit from being reached. The limit is tested before each frame: 0 seconds runs
// none. A quit request left from before the call is cleared.
void Player::Run(int frames, double seconds) {
    Scope current(*this);
    LoopControl& loop = m_context->Get<LoopControl>();
    loop.quitRequested = false;
    const double start = m_clock.time;
    for (int n = 0; frames < 0 || n < frames; ++n) {
        if (seconds >= 0 && m_clock.time - start >= seconds) break;
        Frame();
        if (loop.quitRequested) break;
    }
    if (loop.quitRequested) Quit();
}

void Player::Quit() {
    if (m_quitting) return;
    Scope current(*this);
    // Weak handles in a separate list, because a handler may create behaviours or destroy ones
    // still to be called. Disabled behaviours are told of the quit too, unlike with pause and
    // focus.
    std::vector<Ref<Behaviour>> all;
    for (Behaviour* b : m_behaviours)
        if (b) all.emplace_back(b);
    for (auto& ref : all)
        if (Behaviour* b = ref.get(); b && b->m_awoken) Guarded(b, [&] { b->OnApplicationQuit(); });
    m_quitting = true;
}

void Player::SetPaused(bool paused) {
    Scope current(*this);
    // Stored before the handlers run, so they already see the new state.
    m_paused = paused;
    std::vector<Ref<Behaviour>> all;
    for (Behaviour* b : m_behaviours)
        if (b) all.emplace_back(b);
    for (auto& ref : all)
        if (Behaviour* b = ref.get(); b && b->m_awoken && b->isActiveAndEnabled())
            Guarded(b, [&] { b->OnApplicationPause(paused); });
}

void Player::SetFocus(bool focused) {
    Scope current(*this);
    std::vector<Ref<Behaviour>> all;
    for (Behaviour* b : m_behaviours)
        if (b) all.emplace_back(b);
    for (auto& ref : all)
        if (Behaviour* b = ref.get(); b && b->m_awoken && b->isActiveAndEnabled())
            Guarded(b, [&] { b->OnApplicationFocus(focused); });
}

namespace {
// Gives this file a way to complete the operation. PerformSceneLoads casts to this type unchecked,
// so a pending load must carry no other kind.
struct SceneLoadOperation : AsyncOperation {
    void Finish() { Complete(); }
};
}  // namespace

// Only queues the load; the scene changes at the end of a frame. A bad index throws at once, in
// the caller, and the result is null when no operation was asked for.
AsyncOperationPtr Player::RequestSceneLoad(int buildIndex, LoadSceneMode mode, bool withOperation) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(m_buildScenes.size()))
        throw std::out_of_range("Scene with build index " + std::to_string(buildIndex) +
                                " couldn't be loaded because it is not in the build settings");
    std::shared_ptr<AsyncOperation> op;
    if (withOperation) op = std::make_shared<SceneLoadOperation>();
    m_pendingLoads.push_back({buildIndex, mode, op});
    return op;
}

int Player::BuildScene(const std::string& path, int buildIndex) {
    // The name is the text after the last slash up to the first dot: "maps/Cave.v2.scene" gives
    // "Cave". Without a slash, npos + 1 wraps to 0 and the whole path is used.
    std::string stem = path.substr(path.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find('.'));
    int h = CreateScene(stem, path, buildIndex).handle;
    BeginBuild();
    SetBuildScene(h);
    try {
        if (m_sceneBuilder) m_sceneBuilder(path, Scene(h));
    } catch (const std::exception& e) {
        // Caught here so that the build is still closed below. Otherwise the depth would stay
        // above zero and EndBuild would wake nothing from then on; what was built before the throw
        // stays in the scene and wakes.
        Debug::LogException(e);
    }
    SetBuildScene(0);
    EndBuild();
    return h;
}

void Player::PerformSceneLoads() {
    while (!m_pendingLoads.empty()) {
        // Taken out of the queue before any callback runs, as a handler may request another load.
        // That one is appended and carried out by this same loop.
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
            // The new scene wakes while m_activeScene still holds the old handle. The old scenes'
            // records, emptied and marked unloaded, stay until the sceneUnloaded handlers have
            // run, so their handles can still be looked up.
            int fresh = BuildScene(path, load.buildIndex);
            m_activeScene = fresh;
            for (int h : doomed) SceneManager::sceneUnloaded().Invoke(Scene(h));
            std::erase_if(m_scenes, [&](auto& s) {
                return std::find(doomed.begin(), doomed.end(), s->handle) != doomed.end();
            });
            // Raised here rather than through SetActiveSceneHandle, which would announce the
            // change before the unloads. Handlers see unloaded, active changed, then loaded.
            SceneManager::activeSceneChanged().Invoke(oldActive, Scene(fresh));
            SceneManager::sceneLoaded().Invoke(Scene(fresh), load.mode);
        } else {
            // An additive load leaves the active scene and the loaded ones as they are.
            int h = BuildScene(path, load.buildIndex);
            SceneManager::sceneLoaded().Invoke(Scene(h), load.mode);
        }
        // Finished last, so whoever waits on the operation finds the scene built and announced.
        if (load.op) static_cast<SceneLoadOperation*>(load.op.get())->Finish();
    }
}

}  // namespace engine

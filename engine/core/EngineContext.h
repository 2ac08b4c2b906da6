#pragma once
// What one player owns besides its world: the main-thread queue and the engine services (web
// requests, asset jobs, the loose-object store, the scene loader's asset resolver). Every
// `engine::Player` makes a fresh context and destroys it when it goes, so nothing a service
// holds (a transfer in flight, a queued job, a completion that captured the player's task
// scheduler) outlives the player that started it.
//
// A service is installed with its context (constructed from `EngineContext&` when it takes
// one) and keeps its state there; only the static faces that call sites and scripts use
// (`Application::dataPath()`, `Object::Find`, ...) resolve `EngineContext::Current()`: the
// running player's context. Engine parts used without a frame loop (tools, unit tests of one
// class) get the detached context, which no player shares. What was configured in the detached
// context before a player existed (the device's facts set through the static faces, registered
// loaders) is inherited by each new player's context as a copy: see Service::Inherit.
//
// Threads: main thread only, except mainThreadQueue(), which a worker may take once (on the
// main thread) and then keep.
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace engine {

class MainThreadQueue;
class ObjectTable;

// The named phases of a frame that services hook into. Begin: right after the clock advanced
// and the main-thread queue drained (web requests, asset jobs, input, then the behaviours'
// frame step follows). Present: after the frame's scene loads and deferred destroys (layout,
// drawing): what it shows is the finished frame.
enum class FramePhase { Begin, Present };

class EngineContext {
public:
    EngineContext();
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // The running player's context, or the detached one when no player runs.
    static EngineContext& Current() { return s_current ? *s_current : Detached(); }
    // The context that no player owns.
    static EngineContext& Detached();
    // True for a context that belongs to a player.
    bool ownedByPlayer() const { return m_player; }

    // The table of this context's live objects (ids resolve only in the context that made them).
    ObjectTable& objects() { return *m_objects; }

    const std::shared_ptr<MainThreadQueue>& mainThreadQueue() const { return m_queue; }
    std::thread::id ownerThread() const { return m_owner; }

    // A service keeps its per-player state in a class derived from Service. Shutdown runs
    // (newest service first) when the player goes, before the loose objects are freed; then
    // the services are destroyed in the same order.
    class Service {
    public:
        virtual ~Service() = default;
        virtual void Shutdown() {}
        // What a new player's context starts with when this service was set up in the detached
        // context (configuration made before the player existed); null: nothing.
        virtual std::unique_ptr<Service> Inherit() const { return nullptr; }
    };
    // The context's instance of T, made on first use (from this context when T takes one).
    template <class T>
    T& Get() {
        if (Service* s = FindService(typeid(T))) return static_cast<T&>(*s);
        std::unique_ptr<T> made;
        if constexpr (std::is_constructible_v<T, EngineContext&>)
            made = std::make_unique<T>(*this);
        else
            made = std::make_unique<T>();
        return Install(std::move(made));
    }
    // Installs `service` as the context's T (replacing one made before).
    template <class T>
    T& Install(std::unique_ptr<T> service) {
        T& ref = *service;
        InstallService(typeid(T), std::move(service));
        return ref;
    }
    // The instance of T when one was made.
    template <class T>
    T* Find() {
        return static_cast<T*>(FindService(typeid(T)));
    }

    // Hooks of a frame phase, run in the order added, each under its own guard (an exception is
    // logged and the next hook still runs). The token removes the hook (also from inside it).
    int AddFrameHook(FramePhase phase, std::function<void()> hook);
    void RemoveFrameHook(int token);
    void RunFrameHooks(FramePhase phase);

    // Ends the services (in reverse order of creation) and closes the queue. Called by the
    // player's destructor; idempotent.
    void Shutdown();

private:
    friend class Player;
    explicit EngineContext(bool ownedByPlayer);
    Service* FindService(const std::type_info& type);
    void InstallService(const std::type_info& type, std::unique_ptr<Service> service);
    // Copies what the detached context was configured with (Service::Inherit).
    void InheritFrom(const EngineContext& detached);

    // First member: the last to go, after every service that may still free objects.
    std::unique_ptr<ObjectTable> m_objects;
    std::thread::id m_owner;
    std::shared_ptr<MainThreadQueue> m_queue;
    std::vector<std::pair<std::type_index, std::unique_ptr<Service>>> m_services;
    struct Hook {
        int token;
        FramePhase phase;
        std::function<void()> fn;
    };
    std::vector<Hook> m_hooks;
    int m_nextHook = 0;
    bool m_player = false;
    bool m_shutDown = false;
    // The current player's context (kept by the player); null: the detached one.
    static inline EngineContext* s_current = nullptr;
};

}  // namespace engine

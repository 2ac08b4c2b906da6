/*
 * Keeps a context's services in one vector, keyed by C++ type, and its frame hooks in another,
 * both searched linearly. Hooks run in ascending token order. Shutdown closes the queue and then
 * ends the services newest first; the destructor calls it before freeing them in that same order.
 */
#include "engine/core/EngineContext.h"

#include <algorithm>
#include <exception>

#include "engine/core/Debug.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/ObjectTable.h"

namespace engine {

EngineContext::EngineContext() : EngineContext(false) {}

EngineContext::EngineContext(bool ownedByPlayer)
    : m_objects(std::make_unique<ObjectTable>()),
      m_owner(std::this_thread::get_id()),
      m_queue(std::make_shared<MainThreadQueue>(m_owner)),
      m_player(ownedByPlayer) {}

EngineContext::~EngineContext() {
    // Shutdown visits every service before the first one is freed. The pop_back loop then fixes
    // the order of destruction, which the vector's own destructor would leave open.
    Shutdown();
    while (!m_services.empty()) m_services.pop_back();
}

EngineContext& EngineContext::Detached() {
    static EngineContext detached;
    return detached;
}

void EngineContext::InstallService(const std::type_info& type, std::unique_ptr<Service> service) {
    const std::type_index key(type);
    for (auto& [k, s] : m_services)
        if (k == key) {
            // Replaced in place, so the new service takes over the old one's position in the
            // shutdown order.
            s = std::move(service);
            return;
        }
    m_services.emplace_back(key, std::move(service));
}

void EngineContext::InheritFrom(const EngineContext& detached) {
    for (const auto& [k, s] : detached.m_services)
        if (auto copy = s->Inherit()) m_services.emplace_back(k, std::move(copy));
}

EngineContext::Service* EngineContext::FindService(const std::type_info& type) {
    const std::type_index key(type);
    for (auto& [k, s] : m_services)
        if (k == key) return s.get();
    return nullptr;
}

int EngineContext::AddFrameHook(FramePhase phase, std::function<void()> hook) {
    m_hooks.push_back({++m_nextHook, phase, std::move(hook)});
    return m_nextHook;
}

void EngineContext::RemoveFrameHook(int token) {
    std::erase_if(m_hooks, [token](const Hook& h) { return h.token == token; });
}

void EngineContext::RunFrameHooks(FramePhase phase) {
    // By token, not index: a hook may add or remove hooks; one added now waits for the next frame.
    const int last = m_nextHook;
    // Tokens only grow and are appended, so the first match above done is next. With hooks 1, 2
    // and 3, if hook 2 adds 4, last stays 3 and 4 is passed over.
    for (int done = 0;;) {
        const Hook* next = nullptr;
        for (const Hook& h : m_hooks)
            if (h.phase == phase && h.token > done && h.token <= last) {
                next = &h;
                break;
            }
        if (!next) return;
        done = next->token;
        // A copy is run, because the hook may remove itself or grow m_hooks, either of which
        // invalidates next.
        auto fn = next->fn;
        try {
            fn();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

void EngineContext::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    m_queue->Close();
    for (std::size_t i = m_services.size(); i-- > 0;) {
        try {
            m_services[i].second->Shutdown();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

}  // namespace engine

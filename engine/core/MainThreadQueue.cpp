#include "engine/core/MainThreadQueue.h"

#include <exception>
#include <utility>

#include "engine/core/Debug.h"
#include "engine/core/ThreadCheck.h"

namespace engine {

MainThreadQueue::MainThreadQueue(std::thread::id owner) : m_owner(owner) {}

MainThreadQueue::~MainThreadQueue() = default;

bool MainThreadQueue::Post(std::function<void()> callback) {
    if (!callback) return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_closed) {
            m_queue.push_back(std::move(callback));
            return true;
        }
    }
    // Dropped: the callback (and what it captured) goes here, outside the lock.
    return false;
}

std::size_t MainThreadQueue::Drain() {
    TESSERA_CHECK_THREAD(m_owner, "MainThreadQueue::Drain");
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        batch.swap(m_queue);
    }
    std::size_t ran = 0;
    for (auto& callback : batch) {
        try {
            ++ran;
            callback();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        } catch (...) {
            Debug::LogError("main-thread callback ended by an unknown exception");
        }
        callback = nullptr;  // what it captured goes now, before the next one runs
    }
    return ran;
}

void MainThreadQueue::Close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        dropped.swap(m_queue);
    }
    // Destroyed outside the lock: a captured handle may post its own release, which is then
    // refused instead of dead-locking.
}

std::size_t MainThreadQueue::pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

bool MainThreadQueue::closed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

}  // namespace engine

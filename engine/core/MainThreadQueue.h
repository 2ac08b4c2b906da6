#pragma once
// The one way from another thread onto the main thread. Workers (downloads, timer threads,
// service SDK callbacks) post callbacks; the player drains the queue once per frame at a fixed
// point of `Player::Frame`: right after the clock advances and before the frame hooks (web
// requests, asset jobs, tweens), so whatever a worker handed over is visible to the rest of
// that frame.
//
// Each player context owns one queue. Workers hold it by `std::shared_ptr`: when the player
// goes, the queue is closed, and a later post is a harmless no-op (the callback is dropped,
// never run on a dead player).
//
// Threads: Post, pending() and closed() from any thread; Drain and Close on the main thread
// (the queue's owner thread) only.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace engine {

class MainThreadQueue {
public:
    explicit MainThreadQueue(std::thread::id owner = std::this_thread::get_id());
    ~MainThreadQueue();
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // Queues `callback` for the next drain. Returns false when the queue is closed: the
    // callback is then dropped (destroyed on the calling thread) and never runs.
    bool Post(std::function<void()> callback);

    // Runs the callbacks posted before the call, in posting order. Callbacks posted while
    // draining (also by a drained callback) wait for the next drain. A callback that throws is
    // logged and the others still run. Returns the number of callbacks run.
    std::size_t Drain();

    // Drops the queued callbacks without running them and refuses every later post.
    void Close();

    std::size_t pending() const;
    bool closed() const;
    std::thread::id ownerThread() const { return m_owner; }

private:
    const std::thread::id m_owner;
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_closed = false;
};

}  // namespace engine

#pragma once
// The hand-off of ad event numbers from the ad service's threads to the frame step: the
// service side only pushes (while a script handle is stored), the owning manager drains once
// per frame on the main thread and is the only caller of the script handle.
//
// Threads: Push, SetHandled and Last from any thread; Drain on the main thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace Tessera {

class AdEventQueue {
public:
    // Whether a script handle is stored: numbers pushed while none is are dropped.
    void SetHandled(bool handled) { m_handled.store(handled, std::memory_order_release); }
    bool Handled() const { return m_handled.load(std::memory_order_acquire); }

    // Notes `number` as the last event and queues it when a handle is stored.
    void Push(int number) {
        m_last.store(number, std::memory_order_release);
        if (!Handled()) return;
        std::lock_guard lock(m_mutex);
        m_numbers.push_back(number);
        m_pending.store(true, std::memory_order_release);
    }
    int Last() const { return m_last.load(std::memory_order_acquire); }
    void SetLast(int number) { m_last.store(number, std::memory_order_release); }

    // Hands the queued numbers, oldest first, to `deliver`. Numbers pushed meanwhile wait for
    // the next drain, so a handler that makes the service answer at once cannot spin here.
    template <class F>
    void Drain(F&& deliver) {
        if (!m_pending.load(std::memory_order_acquire)) return;
        std::vector<int> batch;
        {
            std::lock_guard lock(m_mutex);
            batch.swap(m_numbers);
            m_pending.store(false, std::memory_order_release);
        }
        for (int n : batch) deliver(n);
    }

private:
    std::atomic<bool> m_handled{false};
    std::atomic<bool> m_pending{false};
    std::atomic<int> m_last{0};
    std::mutex m_mutex;
    std::vector<int> m_numbers;
};

}  // namespace Tessera

#pragma once
// Runs the frame-step tasks of one player. The player calls the resume phases at fixed points
// of the frame: after the fixed steps, after the frame step, and at the end of the frame.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/Task.h"

namespace engine {

namespace detail {
struct TaskState {
    std::uint64_t id = 0;
    Task::Handle handle;
    ObjectId owner = kNoObject;
    WaitRequest wait;
    bool waiting = false;  // suspended on `wait`
    int suspendFrame = 0;  // frame in which it suspended (next-frame waits)
    double due = 0;        // seconds waits
    bool ready = false;    // operation / other-task waits: the awaited thing finished
    bool stopRequested = false;
    std::vector<std::uint64_t> waiters;  // tasks awaiting this one
};
}  // namespace detail

class TaskScheduler {
public:
    enum class Phase { AfterFixedStep, AfterFrame, EndOfFrame };
    ~TaskScheduler();

    TaskHandle Start(ObjectId owner, Task task);
    bool IsRunning(std::uint64_t id) const;
    void Stop(std::uint64_t id);
    void StopAllOwnedBy(ObjectId owner);
    void Resume(Phase phase);
    std::size_t count() const { return m_tasks.size(); }
    void Clear();

    // Called from an awaiter while the task suspends.
    void Suspend(Task::Handle h, WaitRequest request);

private:
    void Step(detail::TaskState& s);  // resumes once and handles the outcome
    void Finish(std::uint64_t id);
    std::unordered_map<std::uint64_t, std::unique_ptr<detail::TaskState>> m_tasks;
    // Start order, for deterministic resumption; a finished task leaves a stale id, dropped once
    // stale ids are half the list (finishing many tasks stays linear).
    std::vector<std::uint64_t> m_order;
    std::size_t m_staleOrder = 0;
    // Owner -> its tasks, so that destroying a behaviour stops its tasks without a scan.
    std::unordered_map<ObjectId, std::vector<std::uint64_t>> m_byOwner;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_running = 0;
    // Completions of awaited operations hold this weakly: one that fires after the scheduler
    // is gone finds nothing to wake.
    std::shared_ptr<TaskScheduler*> m_self = std::make_shared<TaskScheduler*>(this);
};

}  // namespace engine

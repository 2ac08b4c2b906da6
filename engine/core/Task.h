#pragma once
// Frame-step tasks: C++20 coroutines started on a component. A task waits for the next frame, a
// number of game-time seconds, a fixed step, the end of the frame, an async operation or another
// task. It belongs to the component that started it and dies with it; an exception escaping the
// task is logged and ends that task only.
#include <coroutine>
#include <exception>
#include <memory>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Object.h"

namespace engine {

class Behaviour;
class TaskScheduler;

namespace detail {
struct TaskState;  // scheduler-side bookkeeping of one running task
}

// The coroutine return type. A Task does nothing until a component starts it.
class Task {
public:
    struct promise_type {
        std::exception_ptr error;
        detail::TaskState* state = nullptr;  // set while scheduled
        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : m_handle(h) {}
    Task(Task&& o) noexcept : m_handle(o.m_handle) { o.m_handle = nullptr; }
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (m_handle) m_handle.destroy();
            m_handle = o.m_handle;
            o.m_handle = nullptr;
        }
        return *this;
    }
    Task(const Task&) = delete;
    ~Task() {
        if (m_handle) m_handle.destroy();
    }
    Handle release() {
        Handle h = m_handle;
        m_handle = nullptr;
        return h;
    }
    explicit operator bool() const { return static_cast<bool>(m_handle); }

private:
    Handle m_handle;
};

// A started task as its starter sees it: tells whether it still runs, can stop it, and can be
// awaited by another task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::uint64_t id) : m_id(id) {}
    std::uint64_t id() const { return m_id; }
    bool IsRunning() const;
    void Stop() const;
    explicit operator bool() const { return m_id != 0; }

private:
    std::uint64_t m_id = 0;
};

// Awaitables.
enum class WaitKind {
    NextFrame,
    Seconds,
    RealtimeSeconds,
    FixedUpdate,
    EndOfFrame,
    Operation,
    OtherTask
};

struct WaitRequest {
    WaitKind kind = WaitKind::NextFrame;
    double seconds = 0;
    AsyncOperationPtr operation;
    std::uint64_t otherTask = 0;
};

// Every awaitable suspends the task and hands a request to the scheduler.
struct TaskAwaiter {
    WaitRequest request;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h);
    void await_resume() const noexcept {}
};

inline TaskAwaiter Wait(WaitKind kind, double seconds = 0, AsyncOperationPtr op = {},
                        std::uint64_t other = 0) {
    TaskAwaiter a;
    a.request.kind = kind;
    a.request.seconds = seconds;
    a.request.operation = std::move(op);
    a.request.otherTask = other;
    return a;
}
inline TaskAwaiter NextFrame() {
    return Wait(WaitKind::NextFrame);
}
inline TaskAwaiter WaitForSeconds(double s) {
    return Wait(WaitKind::Seconds, s);
}
inline TaskAwaiter WaitForSecondsRealtime(double s) {
    return Wait(WaitKind::RealtimeSeconds, s);
}
inline TaskAwaiter WaitForFixedUpdate() {
    return Wait(WaitKind::FixedUpdate);
}
inline TaskAwaiter WaitForEndOfFrame() {
    return Wait(WaitKind::EndOfFrame);
}
inline TaskAwaiter WaitFor(AsyncOperationPtr op) {
    return Wait(WaitKind::Operation, 0, std::move(op));
}
inline TaskAwaiter WaitFor(const TaskHandle& t) {
    return Wait(WaitKind::OtherTask, 0, {}, t.id());
}

}  // namespace engine

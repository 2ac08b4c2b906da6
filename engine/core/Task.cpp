/*
 * Runs frame-step coroutines from their start to their destruction. Starting a task steps it until
 * its first await, which hands a wait request to Suspend; Resume is then called with a phase and
 * steps the tasks whose wait is met. Tasks are known by id in m_tasks, while m_order keeps start
 * order and m_byOwner groups ids by component. Task code can start or stop tasks while it is being
 * stepped, so state is looked up again by id after control returns.
 */
#include <stdexcept>

#include "engine/core/Debug.h"
#include "engine/core/Player.h"
#include "engine/core/TaskScheduler.h"
#include "engine/core/Time.h"

namespace engine {

void TaskAwaiter::await_suspend(Task::Handle h) {
    Player* p = Player::Current();
    // An exception thrown here is raised inside the awaiting coroutine, at its co_await.
    if (!p) throw std::logic_error("a frame-step task awaited without a running player");
    p->scheduler().Suspend(h, std::move(request));
}

bool TaskHandle::IsRunning() const {
    Player* p = Player::Current();
    // A handle holds just an id, so it must be asked while the player that started the task is
    // current.
    return p && m_id && p->scheduler().IsRunning(m_id);
}

void TaskHandle::Stop() const {
    if (Player* p = Player::Current()) p->scheduler().Stop(m_id);
}

TaskScheduler::~TaskScheduler() {
    Clear();
}

void TaskScheduler::Clear() {
    for (auto& [id, s] : m_tasks)
        if (s->handle) s->handle.destroy();
    m_tasks.clear();
    m_order.clear();
    m_staleOrder = 0;
    m_byOwner.clear();
}

TaskHandle TaskScheduler::Start(ObjectId owner, Task task) {
    Task::Handle h = task.release();
    if (!h) return {};
    auto state = std::make_unique<detail::TaskState>();
    state->id = m_nextId++;
    state->handle = h;
    state->owner = owner;
    // Suspend finds the task through this pointer and ignores a coroutine without it, so it must
    // be set before the first step.
    h.promise().state = state.get();
    std::uint64_t id = state->id;
    m_tasks.emplace(id, std::move(state));
    m_order.push_back(id);
    m_byOwner[owner].push_back(id);
    Step(*m_tasks[id]);  // the first step runs at once
    // A task that ended during its first step yields an empty handle.
    return TaskHandle(IsRunning(id) ? id : 0);
}

bool TaskScheduler::IsRunning(std::uint64_t id) const {
    return m_tasks.count(id) != 0;
}

void TaskScheduler::Stop(std::uint64_t id) {
    auto it = m_tasks.find(id);
    if (it == m_tasks.end()) return;
    // A coroutine must be suspended before its frame can be destroyed, so a task stopping itself
    // is only flagged and runs on to its next await or its end.
    if (id == m_running) {
        it->second->stopRequested = true;  // freed once it suspends
        return;
    }
    Finish(id);
}

void TaskScheduler::StopAllOwnedBy(ObjectId owner) {
    auto it = m_byOwner.find(owner);
    if (it == m_byOwner.end()) return;
    const std::vector<std::uint64_t> doomed = it->second;  // Stop changes the index
    for (auto id : doomed) Stop(id);
}

void TaskScheduler::Suspend(Task::Handle h, WaitRequest request) {
    detail::TaskState* s = h.promise().state;
    if (!s) return;
    Player* p = Player::Current();
    s->waiting = true;
    // Clears the result of an earlier wait; a leftover true would end the next operation or task
    // wait too soon.
    s->ready = false;
    s->suspendFrame = p->clock().frameCount;
    switch (request.kind) {
        case WaitKind::Seconds:
            // At time 10.0 a wait of 0.5 is due at 10.5; with frames at 10.2, 10.4 and 10.6 the
            // task resumes at 10.6.
            s->due = Time::time() + request.seconds;
            break;
        case WaitKind::RealtimeSeconds:
            s->due = Time::realtimeSinceStartup() + request.seconds;
            break;
        case WaitKind::Operation:
            if (!request.operation || request.operation->isDone()) {
                s->ready = true;
            } else {
                std::uint64_t id = s->id;
                // The operation can outlive both the scheduler and the task, so the callback holds
                // a weak link and an id instead of pointers, and does nothing if either is gone.
                std::weak_ptr<TaskScheduler*> self = m_self;
                request.operation->OnCompleted([self, id](AsyncOperation&) {
                    auto alive = self.lock();
                    if (!alive) return;
                    auto& tasks = (*alive)->m_tasks;
                    auto it = tasks.find(id);
                    if (it != tasks.end()) it->second->ready = true;
                });
            }
            break;
        case WaitKind::OtherTask: {
            auto it = m_tasks.find(request.otherTask);
            // A task that has already ended, or the waiter itself, would never signal, so the wait
            // counts as met and ends at the next AfterFrame pass.
            if (it == m_tasks.end() || request.otherTask == s->id)
                s->ready = true;
            else
                it->second->waiters.push_back(s->id);
            break;
        }
        default:
            break;
    }
    s->wait = std::move(request);
}

void TaskScheduler::Step(detail::TaskState& s) {
    std::uint64_t id = s.id;
    // Steps nest when a task starts another one, so the outer id is restored afterwards.
    std::uint64_t outer = m_running;
    m_running = id;
    s.waiting = false;
    s.handle.resume();
    m_running = outer;
    // The resumed code may have removed this task, so s is not touched again until the id is
    // found.
    auto it = m_tasks.find(id);
    if (it == m_tasks.end()) return;
    detail::TaskState& st = *it->second;
    // The final suspend keeps the finished frame alive, so done() and the stored error can still
    // be read. This is tested before the stop flag, so an error is logged even if a stop was
    // requested.
    if (st.handle.done()) {
        if (auto err = st.handle.promise().error) {
            try {
                std::rethrow_exception(err);
            } catch (const std::exception& e) {
                Debug::LogException(e, Object::Find(st.owner));
            } catch (...) {
                Debug::LogError("frame-step task ended by an unknown exception",
                                Object::Find(st.owner));
            }
        }
        Finish(id);
    } else if (st.stopRequested) {
        Finish(id);
    }
}

void TaskScheduler::Finish(std::uint64_t id) {
    auto it = m_tasks.find(id);
    if (it == m_tasks.end()) return;
    // Taken out of the map before anything else, so the task no longer counts as running when its
    // waiters are marked and its locals are destroyed.
    std::unique_ptr<detail::TaskState> s = std::move(it->second);
    m_tasks.erase(it);
    if (auto o = m_byOwner.find(s->owner); o != m_byOwner.end()) {
        std::erase(o->second, id);
        if (o->second.empty()) m_byOwner.erase(o);
    }
    // Ended ids stay in m_order until they exceed half of it: with five entries, the third ended
    // task triggers the sweep.
    if (++m_staleOrder * 2 > m_order.size()) {
        std::erase_if(m_order, [this](std::uint64_t t) { return m_tasks.count(t) == 0; });
        m_staleOrder = 0;
    }
    // Waiters are only marked here. During an AfterFrame pass, one later in the order still
    // resumes in that pass, an earlier one in the next.
    for (auto w : s->waiters) {
        auto wi = m_tasks.find(w);
        if (wi != m_tasks.end()) wi->second->ready = true;
    }
    if (s->handle) s->handle.destroy();
}

void TaskScheduler::Resume(Phase phase) {
    Player* p = Player::Current();
    const int frame = p->clock().frameCount;
    const double now = Time::time();
    const double real = Time::realtimeSinceStartup();
    std::vector<std::uint64_t> order = m_order;  // tasks started during this pass wait
    for (auto id : order) {
        auto it = m_tasks.find(id);
        if (it == m_tasks.end()) continue;
        detail::TaskState& s = *it->second;
        // Skips a task that is in the middle of its own step.
        if (!s.waiting) continue;
        bool go = false;
        switch (s.wait.kind) {
            case WaitKind::FixedUpdate:
                go = phase == Phase::AfterFixedStep;
                break;
            case WaitKind::EndOfFrame:
                go = phase == Phase::EndOfFrame;
                break;
            case WaitKind::NextFrame:
                // A task that suspends in frame 7 before this pass is skipped in frame 7 and
                // resumes in frame 8.
                go = phase == Phase::AfterFrame && frame > s.suspendFrame;
                break;
            case WaitKind::Seconds:
                go = phase == Phase::AfterFrame && now >= s.due;
                break;
            case WaitKind::RealtimeSeconds:
                go = phase == Phase::AfterFrame && real >= s.due;
                break;
            case WaitKind::Operation:
            case WaitKind::OtherTask:
                go = phase == Phase::AfterFrame && s.ready;
                break;
        }
        if (go) {
            // The owner is checked only once the wait is met, so a task with a vanished owner
            // stays listed until then unless it is stopped.
            Object* owner = Object::Find(s.owner);
            if (!owner) {
                Finish(id);  // the owner is gone: the task dies with it
                continue;
            }
            Step(s);
        }
    }
}

}  // namespace engine

/*
 * Keeps one process-wide thread id in an atomic and compares calling threads with it, a
 * default-constructed id standing for "not known" and letting every thread pass.
 */
#include "engine/core/ThreadCheck.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/Debug.h"

namespace engine {

namespace {
// A fact of the process (which thread runs the frame loop), not per-player state.
std::atomic<std::thread::id> g_mainThread{};
}  // namespace

std::thread::id MainThreadId() {
    // Pairs with the release store in SetMainThreadId, so worker threads may read the id without a
    // lock.
    return g_mainThread.load(std::memory_order_acquire);
}

void SetMainThreadId(std::thread::id id) {
    g_mainThread.store(id, std::memory_order_release);
}

bool OnMainThread() {
    std::thread::id main = MainThreadId();
    return main == std::thread::id() || main == std::this_thread::get_id();
}

namespace detail {
void CheckThread(std::thread::id expected, const char* what) {
    if (expected == std::thread::id() || expected == std::this_thread::get_id()) return;
    std::string line = std::string(what) + " called on a worker thread; it is main-thread only";
    Debug::LogError(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    // abort() need not flush open streams, so the line is pushed out first.
    std::fflush(stderr);
    std::abort();
}
}  // namespace detail

}  // namespace engine

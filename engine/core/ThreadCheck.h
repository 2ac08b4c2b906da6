#pragma once
// Thread rules of the engine services. Every service states in its header which of its calls
// are main-thread only and which may come from any thread; debug builds check the main-thread
// ones: a call from another thread logs what was called and aborts. Release builds check
// nothing.
//
// The main thread is the thread that runs the frame loop: the one that created the current
// player (set by `Player`'s constructor). Before any player exists nothing is checked.
#include <thread>

namespace engine {

// The thread of the frame loop; a default id when no player was ever created.
std::thread::id MainThreadId();
void SetMainThreadId(std::thread::id id);
// True on the frame-loop thread and whenever no frame-loop thread is known.
bool OnMainThread();

namespace detail {
// Logs "<what> called on a worker thread; it is main-thread only" and aborts when the calling
// thread is not `expected` (a default id checks nothing).
void CheckThread(std::thread::id expected, const char* what);
}  // namespace detail

}  // namespace engine

#ifndef NDEBUG
#define TESSERA_CHECK_THREAD(expected, what) ::engine::detail::CheckThread((expected), (what))
#define TESSERA_CHECK_MAIN_THREAD(what) \
    ::engine::detail::CheckThread(::engine::MainThreadId(), (what))
#else
#define TESSERA_CHECK_THREAD(expected, what) ((void)0)
#define TESSERA_CHECK_MAIN_THREAD(what) ((void)0)
#endif

// The hand-off from worker threads to the frame loop.
#include "engine/core/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Player.h"
#include "tests/support/LogCapture.h"

namespace {

using engine::MainThreadQueue;
using engine::Player;

engine::PlayerConfig Virtual() {
    engine::PlayerConfig c;
    c.virtualClock = true;
    return c;
}

TEST(MainThreadQueueTest, PostsFromWorkersRunOnTheMainThreadAtTheStartOfTheNextFrame) {
    Player player(Virtual());
    auto queue = player.mainThreadQueue();
    const auto mainId = std::this_thread::get_id();
    std::vector<std::string> order;  // main thread only
    bool ranBeforeHook = false;
    player.AddFrameHook([&] { ranBeforeHook = order.size() == 2 * 50; });

    std::vector<std::thread> workers;
    std::atomic<int> offMain{0};
    for (int w = 0; w < 2; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i)
                queue->Post([&, w, i] {
                    if (std::this_thread::get_id() != mainId) ++offMain;
                    order.push_back(std::to_string(w) + ":" + std::to_string(i));
                });
        });
    for (auto& t : workers) t.join();
    EXPECT_TRUE(order.empty());  // nothing runs before the frame
    EXPECT_EQ(queue->pending(), 100u);

    player.Frame();
    EXPECT_EQ(offMain.load(), 0);
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(ranBeforeHook);  // drained before the frame hooks
    // Per worker, posting order is kept.
    for (int w = 0; w < 2; ++w) {
        int next = 0;
        for (auto& s : order) {
            if (s[0] == '0' + w) {
                EXPECT_EQ(s, std::to_string(w) + ":" + std::to_string(next));
                ++next;
            }
        }
        EXPECT_EQ(next, 50);
    }
}

TEST(MainThreadQueueTest, ThrowingCallbackIsLoggedAndTheOthersStillRun) {
    testing_support::LogCapture log;
    Player player(Virtual());
    auto queue = player.mainThreadQueue();
    std::vector<int> ran;
    queue->Post([&] { ran.push_back(1); });
    queue->Post([] { throw std::runtime_error("worker result broken"); });
    queue->Post([&] { ran.push_back(3); });
    // A post made by a drained callback waits for the next frame.
    queue->Post([&] { queue->Post([&] { ran.push_back(4); }); });
    player.Frame();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_TRUE(log.Contains("worker result broken"));
    EXPECT_EQ(log.Count(engine::LogType::Exception), 1);
    player.Frame();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
}

TEST(MainThreadQueueTest, PostAfterThePlayerWentIsDroppedAndNeverRuns) {
    std::shared_ptr<MainThreadQueue> queue;
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> watch = captured;
    bool ran = false;
    {
        Player player(Virtual());
        queue = player.mainThreadQueue();
        // Queued but never drained: dropped with the player, not run on the way out.
        queue->Post([&ran, c = captured] { ran = *c == 7; });
        captured.reset();
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());  // what it captured was freed
    EXPECT_TRUE(queue->closed());

    std::atomic<bool> accepted{true};
    std::thread worker([&] { accepted = queue->Post([&ran] { ran = true; }); });
    worker.join();
    EXPECT_FALSE(accepted.load());
    EXPECT_EQ(queue->pending(), 0u);

    // A later player has its own queue: the old one's posts never reach it.
    Player next(Virtual());
    EXPECT_NE(next.mainThreadQueue(), queue);
    queue->Post([&ran] { ran = true; });
    next.Frame();
    EXPECT_FALSE(ran);
}

#ifndef NDEBUG
// Debug builds stop a main-thread-only call made on a worker.
TEST(MainThreadQueueDeathTest, DrainOnAWorkerAbortsInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Player player(Virtual());
            auto queue = player.mainThreadQueue();
            std::thread([queue] { queue->Drain(); }).join();
        },
        "MainThreadQueue::Drain called on a worker thread");
}
#endif

}  // namespace

/*
 * Checks coroutine tasks that a behaviour starts and the player's scheduler carries on frame by
 * frame, on a virtual clock so that times are exact. StartCoroutine runs a task up to its first
 * wait at once; later steps run inside Player::Frame or Run. A task ends by returning, by
 * throwing, or when its owner is destroyed or its object deactivated. The coroutines keep
 * references to locals of the test, so those must outlive the last frame in which the task can
 * run.
 */
#include <gtest/gtest.h>

#include "Recorder.h"
#include "engine/core/Player.h"
#include "engine/core/TaskScheduler.h"
#include "engine/core/Time.h"
#include "tests/support/LogCapture.h"

using namespace engine;

namespace {

// Frame step and fixed step are equal, so each frame holds one fixed step and n frames advance the
// clock by n * step seconds.
PlayerConfig Virtual(float step = 0.1f) {
    PlayerConfig c;
    c.virtualClock = true;
    c.fixedFrameStep = step;
    c.fixedDeltaTime = step;
    return c;
}

class Host : public Behaviour {};

// Lets a test complete an operation by hand, at a chosen point between two frames.
struct ManualOp : AsyncOperation {
    void Finish() { Complete(); }
};

Task Steps(std::vector<std::string>& log) {
    log.push_back("begin f" + std::to_string(Time::frameCount()));
    co_await NextFrame();
    log.push_back("next f" + std::to_string(Time::frameCount()));
    co_await WaitForFixedUpdate();
    log.push_back("fixed f" + std::to_string(Time::frameCount()));
    co_await WaitForEndOfFrame();
    log.push_back("end f" + std::to_string(Time::frameCount()));
}

TEST(Tasks, FirstStepRunsAtOnceThenFollowsTheFrame) {
    Player player(Virtual());
    auto* host = GameObject::Create("H")->AddComponent<Host>();
    std::vector<std::string> log;
    TaskHandle t = host->StartCoroutine(Steps(log));
    EXPECT_EQ(log, (std::vector<std::string>{"begin f0"}));
    EXPECT_TRUE(t.IsRunning());
    player.Frame();  // frame 1: next-frame wait resumes after the frame step
    player.Frame();  // frame 2: fixed step, then end of frame
    // The next-frame wait resumes after the fixed step of frame 1 has passed, so the fixed wait
    // has to go on to frame 2. The end of frame 2 is then still ahead, so the last wait ends in
    // that same frame.
    EXPECT_EQ(log, (std::vector<std::string>{"begin f0", "next f1", "fixed f2", "end f2"}));
    EXPECT_FALSE(t.IsRunning());
}

// doneAt is written only after the wait, so a value still below zero tells the tests that the task
// is waiting.
Task WaitSeconds(double s, double& doneAt) {
    co_await WaitForSeconds(s);
    doneAt = Time::time();
}

TEST(Tasks, SecondsFollowTheVirtualClockAndTimeScale) {
    Player player(Virtual(0.1f));
    auto* host = GameObject::Create("H")->AddComponent<Host>();
    double doneAt = -1;
    host->StartCoroutine(WaitSeconds(10.0, doneAt));
    player.Run(99, -1);
    EXPECT_LT(doneAt, 0) << "9.9 s passed only";
    // Frame 100 brings the clock to 10.0 and frame 101 to 10.1. The task must resume in the first
    // of them, or doneAt would be off by a whole step.
    player.Run(2, -1);
    EXPECT_NEAR(doneAt, 10.0, 1e-6);

    double paused = -1;
    Time::setTimeScale(0);
    host->StartCoroutine(WaitSeconds(0.5, paused));
    player.Run(50, -1);
    EXPECT_LT(paused, 0) << "scaled waits stand still at time scale 0";
    Time::setTimeScale(1);
    // Six frames add 0.6 s, enough for the 0.5 s wait only if it goes on from where time scale 0
    // held it.
    player.Run(6, -1);
    EXPECT_GT(paused, 0);
}

// The operation is taken by value, so the suspended coroutine shares ownership of it.
Task AwaitOp(AsyncOperationPtr op, bool& resumed) {
    co_await WaitFor(op);
    resumed = true;
}

Task Child(int& stage) {
    stage = 1;
    co_await NextFrame();
    co_await NextFrame();
    stage = 2;
}

// Records whether the child was finished at the moment of resuming: if the wait ended too early,
// stage would still be 1 and parentDone would stay false.
Task Parent(Behaviour* host, int& stage, bool& parentDone) {
    TaskHandle c = host->StartCoroutine(Child(stage));
    co_await WaitFor(c);
    parentDone = stage == 2;
}

TEST(Tasks, AwaitOperationsAndOtherTasks) {
    Player player(Virtual());
    auto* host = GameObject::Create("H")->AddComponent<Host>();
    auto op = std::make_shared<ManualOp>();
    bool resumed = false;
    host->StartCoroutine(AwaitOp(op, resumed));
    player.Frame();
    EXPECT_FALSE(resumed);
    op->Finish();
    player.Frame();
    EXPECT_TRUE(resumed);

    int stage = 0;
    bool parentDone = false;
    host->StartCoroutine(Parent(host, stage, parentDone));
    for (int i = 0; i < 4; ++i) player.Frame();
    EXPECT_TRUE(parentDone);
}

// Counts its first step too, so ticks is 1 right after the start and then grows by one each frame.
Task Forever(int& ticks) {
    for (;;) {
        ++ticks;
        co_await NextFrame();
    }
}

TEST(Tasks, TaskDiesWithItsComponentAndOnDeactivation) {
    Player player(Virtual());
    GameObject* go = GameObject::Create("H");
    auto* host = go->AddComponent<Host>();
    int ticks = 0;
    host->StartCoroutine(Forever(ticks));
    player.Frame();
    player.Frame();
    EXPECT_EQ(ticks, 3);
    Object::Destroy(host);
    player.Frame();
    // Destroy is deferred to the end of the frame, so the count is taken only after that frame has
    // run.
    int after = ticks;
    player.Frame();
    player.Frame();
    EXPECT_EQ(ticks, after);
    EXPECT_EQ(player.scheduler().count(), 0u);

    auto* host2 = go->AddComponent<Host>();
    int ticks2 = 0;
    host2->StartCoroutine(Forever(ticks2));
    go->SetActive(false);
    player.Frame();
    EXPECT_EQ(ticks2, 1);
    // Deactivation removes the task and does not merely suspend it.
    EXPECT_EQ(player.scheduler().count(), 0u);
}

// Waits once before throwing, so the exception escapes during a frame and not out of
// StartCoroutine.
Task Throws(int& reached) {
    reached = 1;
    co_await NextFrame();
    throw std::runtime_error("task failed");
}

TEST(Tasks, EscapingExceptionEndsThatTaskOnly) {
    testing_support::LogCapture log;
    {
        Player player(Virtual());
        auto* host = GameObject::Create("H")->AddComponent<Host>();
        int reached = 0, ticks = 0;
        host->StartCoroutine(Throws(reached));
        host->StartCoroutine(Forever(ticks));
        player.Frame();
        player.Frame();
        EXPECT_EQ(reached, 1);
        // One step at the start and one in each of two frames: the task started after the failing
        // one misses none.
        EXPECT_EQ(ticks, 3);
        EXPECT_EQ(player.scheduler().count(), 1u);
        ASSERT_EQ(log.Count(LogType::Exception), 1);
        EXPECT_TRUE(log.Contains("task failed"));
    }
}

TEST(Tasks, InactiveObjectCannotStartTasks) {
    testing_support::LogCapture log;
    {
        Player player(Virtual());
        GameObject* go = GameObject::Create("H");
        auto* host = go->AddComponent<Host>();
        go->SetActive(false);
        int ticks = 0;
        EXPECT_FALSE(host->StartCoroutine(Forever(ticks)));
        // Calling Forever only creates the task. Its body would raise ticks on the first step, so
        // 0 shows that the refused start ran nothing.
        EXPECT_EQ(ticks, 0);
        EXPECT_EQ(log.Count(LogType::Error), 1);
    }
}

// Waits before it logs, so starting a task adds nothing and each frame adds one entry per task, in
// the order they ran.
Task Tick(std::vector<int>& log, int who) {
    for (;;) {
        co_await NextFrame();
        log.push_back(who);
    }
}

// Stopping the tasks of many owners (each owner two tasks), in no particular order, stops
// exactly theirs; the others go on in the order they started, also after the start list was
// compacted.
TEST(Tasks, StoppingManyOwnersKeepsTheOthersInStartOrder) {
    Player player(Virtual());
    std::vector<int> log;
    std::vector<Host*> hosts;
    for (int i = 0; i < 12; ++i) {
        hosts.push_back(GameObject::Create("h")->AddComponent<Host>());
        hosts.back()->StartCoroutine(Tick(log, i));
        // The offset of 100 tells an owner's second task from its first in the log.
        hosts.back()->StartCoroutine(Tick(log, 100 + i));
    }
    EXPECT_EQ(player.scheduler().count(), 24u);
    for (int i : {7, 0, 11, 3, 4, 9, 1})
        Object::DestroyImmediate(hosts[static_cast<std::size_t>(i)]);
    // Seven owners with two tasks each are gone: 24 - 14 = 10.
    EXPECT_EQ(player.scheduler().count(), 10u);
    player.Frame();
    EXPECT_EQ(log, (std::vector<int>{2, 102, 5, 105, 6, 106, 8, 108, 10, 110}));
    hosts[5]->StartCoroutine(Tick(log, 55));  // a new task goes last
    Object::DestroyImmediate(hosts[2]);
    log.clear();
    player.Frame();
    EXPECT_EQ(log, (std::vector<int>{5, 105, 6, 106, 8, 108, 10, 110, 55}));
}

}  // namespace

// Timer, TimerManager's tick over registered events, and the voice poll helper.
#include "Tessera/foundation/TimerManager.h"
#include "engine/core/Time.h"
#include "tests/content/Fixture.h"

using namespace content_test;
using Tessera::Timer;
using Tessera::TimerInfo;
using Tessera::TimerManager;

namespace {

// A behaviour that lives on a game object and is also the target a TimerInfo calls. The count goes
// up before onTick runs, so the hook sees the current tick included.
class Ticked : public engine::Behaviour, public Tessera::ITimerBehaviour {
public:
    void TimerUpdate() override {
        ++ticks;
        if (onTick) onTick();
    }
    int ticks = 0;
    std::function<void()> onTick;
};

}  // namespace

TEST(TimerTest, FiresOncePerTickAndCarriesTheRemainder) {
    // The deltas are fed in one after the other, and the last three fields are the state after
    // them. With {3, 1.0f, {1, 1, 0.5f, 0.5f}} the first two ticks fire, the third leaves 0.5 and
    // the fourth brings it to 1.0 for the last run. With {2, 1.0f, {0.4f, 0.4f}} only 0.8 is
    // reached and nothing fires.
    struct Case {
        int executeTimes;
        float interval;
        std::vector<float> deltas;
        int fired;
        bool finished;
        float elapsed;
    } cases[] = {
        {-1, 0.5f, {1.2f}, 1, false, 0.7f},          // a large tick fires once, keeps 0.7
        {-1, 0.5f, {1.2f, 0.01f}, 2, false, 0.21f},  // the next positive tick fires again
        {0, 1.0f, {1.0f}, 1, true, 0.0f},            // 0 runs still fires once
        {1, 1.0f, {1.0f, 1.0f}, 1, true, 0.0f},      // finished: the owner drops it
        {3, 1.0f, {1, 1, 0.5f, 0.5f}, 3, true, 0.0f},
        {2, 1.0f, {0.4f, 0.4f}, 0, false, 0.8f},
    };
    for (const Case& c : cases) {
        int fired = 0;
        Timer t([&] { ++fired; }, c.executeTimes, c.interval);
        t.Start();
        // The loop plays the owner, which stops ticking a finished timer. That is why the second
        // delta of {1, 1.0f, {1.0f, 1.0f}} is not delivered.
        for (float d : c.deltas)
            if (!t.BFinished()) t.Tick(d);
        EXPECT_EQ(fired, c.fired) << c.executeTimes << " / " << c.deltas.size();
        EXPECT_EQ(t.BFinished(), c.finished) << c.executeTimes;
        // Values such as 1.2f - 0.5f are not exact in floating point.
        EXPECT_NEAR(t.elapsedTime, c.elapsed, 1e-5) << c.executeTimes;
    }
}

// The idle and the endless timer share one counter, so the final 50 also shows that neither the
// unstarted tick nor the one after Stop fired.
TEST(TimerTest, NotStartedOrStoppedDoesNotFireAndAThrowingCallbackKeepsItGoing) {
    int fired = 0;
    Timer idle([&] { ++fired; }, -1, 0.1f);
    idle.Tick(1.0f);
    EXPECT_EQ(fired, 0);
    Timer forever([&] { ++fired; }, -1, 0.1f);
    forever.Start();
    // Each delta equals the interval, so every tick fires and leaves no remainder.
    for (int i = 0; i < 50; ++i) forever.Tick(0.1f);
    EXPECT_FALSE(forever.BFinished());
    forever.Stop();
    // With -1 runs a timer does not finish by itself; Stop is what makes it report finished.
    EXPECT_TRUE(forever.BFinished());
    forever.Tick(1.0f);
    EXPECT_EQ(fired, 50);

    testing_support::LogCapture log;
    int calls = 0;
    Timer throwing(
        [&] {
            // Counted before the throw, so failed runs show up in calls.
            ++calls;
            throw std::runtime_error("boom in timer");
        },
        2, 1.0f);
    throwing.Start();
    throwing.Tick(1.0f);
    // The second tick proves that the exception neither escaped Tick nor ended the timer. A run
    // that throws still uses up one of the two.
    throwing.Tick(1.0f);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(throwing.BFinished());
    EXPECT_TRUE(log.Contains("boom in timer"));
}

class TimerManagerTest : public ContentTest {};

TEST_F(TimerManagerTest, RunsEverySecondAndHonoursStopRemoveAndResume) {
    Boot();
    auto* tm = root->AddComponent<TimerManager>();
    // The instance is set as soon as the component is added, before any frame.
    EXPECT_EQ(TimerManager::Instance(), tm);
    auto* a = root->AddComponent<Ticked>();
    auto* b = root->AddComponent<Ticked>();
    auto ia = std::make_shared<TimerInfo>("A", a);
    auto ib = std::make_shared<TimerInfo>("B", b);
    tm->AddTimerEvent(ia);
    tm->AddTimerEvent(ia);  // listed once
    tm->AddTimerEvent(ib);
    EXPECT_EQ(tm->objects.size(), 2u);
    player->Frame();  // starts: Run at once, then every second
    EXPECT_FLOAT_EQ(tm->Interval(), 1.0f);
    EXPECT_EQ(a->ticks, 1);
    // Measured after the first run, so the loop covers the repeats at 1, 2 and 3 seconds: 1 + 3 =
    // 4 ticks. The extra 0.05 lets the third repeat fall inside and the fourth stay out.
    const double start = engine::Time::time();
    while (engine::Time::time() - start < 3.05) player->Frame();
    EXPECT_EQ(a->ticks, 4);
    EXPECT_EQ(ia->tick, 4);

    // Removed and resumed before the next run: kept.
    tm->RemoveTimerEvent(ia);
    // RemoveTimerEvent only marks the entry and the next run drops it, so a resume in between
    // takes the removal back.
    tm->ResumeTimerEvent(ia);
    // Called directly rather than through a frame, so the count moves by exactly one run.
    tm->Run();
    EXPECT_EQ(a->ticks, 5);
    // Removed: no tick, gone after the run; resuming afterwards does nothing.
    tm->RemoveTimerEvent(ia);
    tm->Run();
    EXPECT_EQ(a->ticks, 5);
    EXPECT_EQ(tm->objects.size(), 1u);
    // The entry has left the list by now, and resuming does not register it again.
    tm->ResumeTimerEvent(ia);
    tm->Run();
    EXPECT_EQ(a->ticks, 5);
    // Stopped stays stopped: resuming clears only the removal mark.
    const int bTicks = b->ticks;
    tm->StopTimerEvent(ib);
    tm->ResumeTimerEvent(ib);
    tm->Run();
    EXPECT_EQ(b->ticks, bTicks);

    // StopTimer ends the repetition.
    tm->StopTimer();
    // A fresh target with its own count, so a single run after StopTimer would show.
    auto* c = root->AddComponent<Ticked>();
    tm->AddTimerEvent(std::make_shared<TimerInfo>("C", c));
    for (int i = 0; i < 100; ++i) player->Frame();
    EXPECT_EQ(c->ticks, 0);
}

// Run has to cope with its list growing while it walks it: the entry added from A's tick is
// reached before the run ends.
TEST_F(TimerManagerTest, EventsRegisteredDuringARunAreTickedInTheSameRun) {
    Boot();
    auto* tm = root->AddComponent<TimerManager>();
    auto* a = root->AddComponent<Ticked>();
    auto* late = root->AddComponent<Ticked>();
    bool added = false;
    a->onTick = [&] {
        // Without the flag, each further tick of A would register another entry.
        if (!added) tm->AddTimerEvent(std::make_shared<TimerInfo>("late", late));
        added = true;
    };
    tm->AddTimerEvent(std::make_shared<TimerInfo>("A", a));
    tm->Run();
    EXPECT_EQ(late->ticks, 1);
}

// The second manager is not refused. It logs the message and takes over as the instance.
TEST_F(TimerManagerTest, SecondInstanceLogsAndIsRegistered) {
    Boot();
    root->AddComponent<TimerManager>();
    auto* second = engine::GameObject::Create("Other")->AddComponent<TimerManager>();
    EXPECT_TRUE(Logged("TimerManager is a Singleton Class!"));
    EXPECT_EQ(TimerManager::Instance(), second);
}

namespace {
struct FakeVoice : Tessera::IVoiceEnginePoll {
    int polls = 0, pauses = 0, resumes = 0;
    void Poll() override { ++polls; }
    void Pause() override { ++pauses; }
    void Resume() override { ++resumes; }
};
}  // namespace

TEST_F(TimerManagerTest, PollHelperPollsEachFrameAndFollowsFocus) {
    Boot();
    auto voice = std::make_shared<FakeVoice>();
    // The helper is given no engine of its own, so the fake goes into the framework services
    // before the helper is created.
    Tessera::FrameworkServices::Current()->voiceEngine = voice;
    auto* helper = Tessera::EnginePollHelper::CreateEnginePollHelper();
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->gameObject()->name(), "EnginePollHelper");
    EXPECT_TRUE(Logged("CreateEnginePollHelper:"));
    Frames(5);
    EXPECT_EQ(voice->polls, 5);
    // Focus lost, focus back, then paused. All three are logged, but the counts below allow only
    // one Pause and one Resume, so the focus loss and the application pause do not each call
    // Pause.
    player->SetFocus(false);
    player->SetFocus(true);
    player->SetPaused(true);
    EXPECT_EQ(voice->pauses, 1);
    EXPECT_EQ(voice->resumes, 1);
    EXPECT_TRUE(Logged("OnApplicationFocus False"));
    EXPECT_TRUE(Logged("OnApplicationFocus True"));
    EXPECT_TRUE(Logged("OnApplicationPause True"));
    // Taken while the helper is alive. Once it is destroyed the raw pointer must not be used,
    // whereas the Ref reads as null.
    engine::Ref<Tessera::EnginePollHelper> ref(helper);
    EXPECT_TRUE(Tessera::EnginePollHelper::DestroyEnginePollHelper(helper));
    EXPECT_TRUE(Logged("DestroyEnginePollHelper:"));
    // The frames let the destruction take effect before the Ref and the poll count are checked.
    Frames(2);
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(voice->polls, 5);  // none once destroyed
    // With no helper to destroy the call still reports success.
    EXPECT_TRUE(Tessera::EnginePollHelper::DestroyEnginePollHelper(nullptr));
}

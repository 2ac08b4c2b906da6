#pragma once
// Timing machinery of the application shell: the long-lived task host with its once-per-interval
// tick over registered timer events (TimerManager), a counted interval callback advanced by its
// owner (Timer), and the hidden component that polls the voice SDK every frame
// (EnginePollHelper). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"

namespace Tessera {

// What a timer event's target implements.
class ITimerBehaviour {
public:
    virtual ~ITimerBehaviour() = default;
    virtual void TimerUpdate() = 0;
};

// One registered timer event. `delete_` is the "delete" mark (a reserved word in C++).
struct TimerInfo {
    TimerInfo(std::string className, engine::Object* target);
    std::int64_t tick = 0;
    bool stop = false;
    bool delete_ = false;
    engine::Ref<engine::Object> target;  // must implement ITimerBehaviour to receive ticks
    std::string className;
};

class TimerManager : public engine::Behaviour {
public:
    const char* TypeName() const override { return "TimerManager"; }
    static TimerManager* Instance() { return InstanceSlot<TimerManager>::Get(); }

    float interval = 0.0f;
    std::vector<std::shared_ptr<TimerInfo>> objects;

    float Interval() const { return interval; }
    // Takes effect at the next StartTimer; a running repetition keeps its period.
    void SetInterval(float value) { interval = value; }
    // Runs Run() now and then every `value` seconds of game time.
    void StartTimer(float value);
    void StopTimer();
    void AddTimerEvent(const std::shared_ptr<TimerInfo>& info);
    void RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info);
    void StopTimerEvent(const std::shared_ptr<TimerInfo>& info);
    void ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info);
    // One tick over the listed events.
    void Run();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    engine::Task Repeat(float period);
    bool Listed(const std::shared_ptr<TimerInfo>& info) const;
    engine::TaskHandle m_repeat;
};

// A callback that fires every `interval` seconds, `executeTimes` times (-1: for ever); its owner
// calls Tick with the frame time and drops it once BFinished() holds.
class Timer {
public:
    Timer(std::function<void()> callBack, int executeTimes, float interval);
    void Start() { bStart = true; }
    void Stop();
    // Fires at most once per call, whatever `delta` is; the remainder carries over.
    void Tick(float delta);
    void Execute();
    bool BFinished() const { return m_finished; }

    std::function<void()> callBack;
    float interval = 0.0f;
    int executeTimes = 0;
    bool bStart = false;
    float elapsedTime = 0.0f;

private:
    bool m_finished = false;
};

// The voice SDK's entry points as the poll helper uses them; the default does nothing (no voice
// SDK on this device). The voice chat manager installs the real one in the framework context
// (FrameworkServices::voiceEngine).
class IVoiceEnginePoll {
public:
    virtual ~IVoiceEnginePoll() = default;
    virtual void Poll() {}
    virtual void Pause() {}
    virtual void Resume() {}
};

class EnginePollHelper : public engine::Behaviour {
public:
    const char* TypeName() const override { return "EnginePollHelper"; }
    // A hidden, scene-surviving object "EnginePollHelper" carrying a new helper.
    static EnginePollHelper* CreateEnginePollHelper();
    // Destroys the helper's object (when it exists); true in every case.
    static bool DestroyEnginePollHelper(EnginePollHelper* helper);

    void Update() override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationPause(bool paused) override;

private:
    static IVoiceEnginePoll& Voice();
};

void RegisterFoundation();

}  // namespace Tessera

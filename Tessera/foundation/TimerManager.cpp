/*
 * Drives repeated callbacks from the engine's main loop. A coroutine on TimerManager calls Run,
 * which ticks the active listed events and then erases those marked for deletion, so removal from
 * inside a tick is only a flag. Timer does not use that list and advances only through its owner's
 * Tick calls. EnginePollHelper passes frame and focus events to whichever voice engine the
 * framework holds at that moment.
 */
#include "Tessera/foundation/TimerManager.h"

#include <algorithm>

#include "Tessera/foundation/FrameworkServices.h"
#include "Tessera/foundation/Util.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

using engine::Debug;

TimerInfo::TimerInfo(std::string className_, engine::Object* target_)
    : target(target_), className(std::move(className_)) {}

void TimerManager::Awake() {
    // A second instance is reported but not refused: it takes over the slot on the next line.
    if (InstanceSlot<TimerManager>::Get()) Debug::LogError("TimerManager is a Singleton Class!");
    InstanceSlot<TimerManager>::Set(this);
}

// Begins with a one-second period; StartTimer overwrites any interval that was set before this
// point.
void TimerManager::Start() {
    StartTimer(1.0f);
}

void TimerManager::OnDestroy() {
    InstanceSlot<TimerManager>::Release(this);
}

void TimerManager::StartTimer(float value) {
    interval = value;
    // The old repetition must end first, or two coroutines would both call Run and events would
    // tick twice per period.
    StopTimer();
    m_repeat = StartCoroutine(Repeat(value));
}

void TimerManager::StopTimer() {
    if (m_repeat) StopCoroutine(m_repeat);
    // Clearing the handle makes a second StopTimer do nothing.
    m_repeat = {};
}

engine::Task TimerManager::Repeat(float period) {
    // The loop has no exit of its own; StopTimer ends it from outside through the stored handle.
    for (;;) {
        Run();
        // A period of 0 would repeat within one frame for ever: one run per frame then.
        if (period > 0.0f)
            co_await engine::WaitForSeconds(period);
        else
            co_await engine::NextFrame();
    }
}

// Compares pointers, not contents: two infos with the same class name and target are separate
// events. Null is never listed.
bool TimerManager::Listed(const std::shared_ptr<TimerInfo>& info) const {
    return info && std::find(objects.begin(), objects.end(), info) != objects.end();
}

void TimerManager::AddTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    // A duplicate entry would be ticked twice in each Run.
    if (info && !Listed(info)) objects.push_back(info);
}

void TimerManager::RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    // Only marks the event. Erasing here would shift the indices under Run's loop when a target
    // removes an event during its own tick.
    if (Listed(info)) info->delete_ = true;
}

void TimerManager::StopTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (Listed(info)) info->stop = true;
}

void TimerManager::ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info) {
    if (Listed(info)) info->delete_ = false;
}

void TimerManager::Run() {
    if (objects.empty()) return;
    // The count is read again at every step: a target may register further events.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // A copy, not a reference: TimerUpdate may add an event, and the vector's growth would
        // leave a reference dangling.
        std::shared_ptr<TimerInfo> info = objects[i];
        if (info->delete_ || info->stop) continue;
        // A null target, or one that does not implement ITimerBehaviour, gives null here; the
        // event stays listed and its tick count still rises.
        auto* target = dynamic_cast<ITimerBehaviour*>(info->target.get());
        if (target) {
            // One target's exception is logged so that the remaining events still get their tick.
            try {
                target->TimerUpdate();
            } catch (const std::exception& e) {
                Debug::LogException(e);
            }
        }
        ++info->tick;
    }
    // Goes backwards so that an erase moves only entries already checked. With three events i
    // takes 2, 1, 0, and the test before the decrement keeps the unsigned index from wrapping.
    for (std::size_t i = objects.size(); i-- > 0;)
        if (objects[i]->delete_) objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
}

Timer::Timer(std::function<void()> callBack_, int executeTimes_, float interval_)
    : callBack(std::move(callBack_)), interval(interval_), executeTimes(executeTimes_) {}

// Also marks the timer finished, so its owner drops it; a later Start does not clear that mark.
void Timer::Stop() {
    bStart = false;
    m_finished = true;
}

void Timer::Tick(float delta) {
    if (!bStart) return;
    elapsedTime += delta;
    if (elapsedTime >= interval) {
        // Subtracted, not reset: with interval 1 and delta 2.5 it fires once and keeps 1.5, so the
        // next Tick fires again even for a tiny delta.
        elapsedTime -= interval;
        Execute();
    }
}

void Timer::Execute() {
    if (callBack) {
        try {
            callBack();
        } catch (const std::exception& e) {
            Debug::LogError(e.what());
        }
    }
    // The count falls even when the callback is empty or threw. From 3 it goes to 2, then 1, and
    // the third run sees before == 1 and finishes. The callback runs first, so a change it makes
    // to executeTimes counts.
    if (executeTimes != -1) {
        const int before = executeTimes;
        --executeTimes;
        if (before <= 1) m_finished = true;
    }
}

// Looked up on each call, so an engine installed after the helper was created is used from the
// next frame on.
IVoiceEnginePoll& EnginePollHelper::Voice() {
    static IVoiceEnginePoll idle;
    // The framework's voice engine (FrameworkServices::voiceEngine) once one is installed.
    FrameworkServices* framework = FrameworkServices::Current();
    return framework && framework->voiceEngine ? *framework->voiceEngine : idle;
}

EnginePollHelper* EnginePollHelper::CreateEnginePollHelper() {
    engine::GameObject* go = engine::GameObject::Create("EnginePollHelper");
    engine::Player::Current()->DontDestroyOnLoad(go);
    auto* helper = go->AddComponent<EnginePollHelper>();
    Debug::LogFormat(engine::LogType::Log, "CreateEnginePollHelper:{0},{1}",
                     {std::to_string(go->GetInstanceID()), helper->ToString()});
    return helper;
}

bool EnginePollHelper::DestroyEnginePollHelper(EnginePollHelper* helper) {
    if (helper) {
        engine::GameObject* go = helper->gameObject();
        // Both texts are taken before Destroy, because the log line below still needs them.
        const std::string goText = std::to_string(go->GetInstanceID());
        const std::string helperText = helper->ToString();
        engine::Object::Destroy(go);
        engine::Object::Destroy(helper);
        Debug::LogFormat(engine::LogType::Log, "DestroyEnginePollHelper:{0},{1}",
                         {goText, helperText});
    }
    return true;
}

void EnginePollHelper::Update() {
    Voice().Poll();
}

void EnginePollHelper::OnApplicationFocus(bool focused) {
    Debug::LogFormat(engine::LogType::Log, "OnApplicationFocus {0}", {focused ? "True" : "False"});
    // Voice is paused and resumed by focus alone; OnApplicationPause only logs.
    if (focused)
        Voice().Resume();
    else
        Voice().Pause();
}

void EnginePollHelper::OnApplicationPause(bool paused) {
    Debug::LogFormat(engine::LogType::Log, "OnApplicationPause {0}", {paused ? "True" : "False"});
}

void RegisterFoundation() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<TimerManager>("TimerManager");
    r.Register<EnginePollHelper>("EnginePollHelper");
}

}  // namespace Tessera

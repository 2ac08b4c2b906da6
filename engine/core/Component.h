#pragma once
// Components live on scene objects. Behaviours get the life-cycle calls, in this order: wake,
// enable, start (before their first frame), fixed step, frame, late frame, disable, destroy; and
// the application's pause, focus and quit notifications.
#include <concepts>
#include <cstdint>
#include <string>

#include "engine/core/Object.h"
#include "engine/core/Task.h"

namespace engine {

class GameObject;
class Transform;

class Component : public Object {
public:
    const char* TypeName() const override { return "Component"; }
    GameObject* gameObject() const { return m_gameObject; }
    Transform* transform() const;
    const std::string& name() const;
    void set_name(std::string n) override;
    std::string ToString() const override;

    template <class T>
    T* GetComponent() const;
    bool IsBehaviour() const { return m_isBehaviour; }

protected:
    void DestroyNow() override;

private:
    friend class GameObject;
    friend class Player;
    friend class Behaviour;
    GameObject* m_gameObject = nullptr;  // the owner; valid for the component's whole life
    // Set by Behaviour: the destroy and attach paths ask it instead of a dynamic_cast.
    bool m_isBehaviour = false;
};

class Behaviour : public Component {
public:
    Behaviour() { m_isBehaviour = true; }
    ~Behaviour() override;
    const char* TypeName() const override { return "Behaviour"; }

    bool enabled() const { return m_enabled; }
    void set_enabled(bool e);
    bool isActiveAndEnabled() const;

    // Starts a frame-step task owned by this component; its first step runs at once.
    TaskHandle StartCoroutine(Task task);
    void StopCoroutine(const TaskHandle& task);
    void StopAllCoroutines();

    // Life cycle, called by the player.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}

    // The frame events (fixed step, frame, late frame) a behaviour takes part in. The player
    // keeps one list per event and visits only the behaviours whose type overrides that call,
    // so a behaviour that leaves Update to this class costs nothing in the frame pass.
    enum FrameEvent : std::uint8_t {
        kFixedUpdateEvent = 1,
        kUpdateEvent = 2,
        kLateUpdateEvent = 4,
        kAllFrameEvents = 7,
    };
    // The events T overrides, itself or through a base between it and Behaviour (an override
    // that is not public counts as one).
    template <class T>
    static constexpr std::uint8_t FrameEventsOf() {
        constexpr bool fixed = requires {
            { &T::FixedUpdate } -> std::same_as<void (Behaviour::*)()>;
        };
        constexpr bool update = requires {
            { &T::Update } -> std::same_as<void (Behaviour::*)()>;
        };
        constexpr bool late = requires {
            { &T::LateUpdate } -> std::same_as<void (Behaviour::*)()>;
        };
        return static_cast<std::uint8_t>((fixed ? 0 : kFixedUpdateEvent) |
                                         (update ? 0 : kUpdateEvent) |
                                         (late ? 0 : kLateUpdateEvent));
    }
    // Narrows the events of a behaviour made as exactly a T (AddComponent<T> and the component
    // registry do it with FrameEventsOf<T>()); read when the behaviour joins the player. A
    // behaviour made any other way takes part in every event.
    void LimitFrameEvents(std::uint8_t events) { m_frameEvents = events & kAllFrameEvents; }

private:
    friend class GameObject;
    friend class Player;
    // Every change of the started / enabled state goes through here: the player's frame lists
    // hold a behaviour as runnable exactly while both are set.
    void SetStarted();
    void SetEnableCalled(bool called);
    std::uint8_t m_frameEvents = kAllFrameEvents;
    int m_eventSlot[3] = {-1, -1, -1};  // index in the player's list of each frame event
    bool m_enabled = true;
    bool m_awoken = false;
    bool m_started = false;
    bool m_enableCalled = false;  // OnEnable ran and OnDisable has not yet
    int m_slot = -1;              // index in the player's behaviour list
};

}  // namespace engine

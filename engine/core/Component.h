#pragma once
// Components live on scene objects. Behaviours get the life-cycle calls, in this order: wake,
// enable, start (before their first frame), fixed step, frame, late frame, disable, destroy; and
// the application's pause, focus and quit notifications.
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

protected:
    void DestroyNow() override;

private:
    friend class GameObject;
    friend class Player;
    GameObject* m_gameObject = nullptr;  // the owner; valid for the component's whole life
};

class Behaviour : public Component {
public:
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

private:
    friend class GameObject;
    friend class Player;
    bool m_enabled = true;
    bool m_awoken = false;
    bool m_started = false;
    bool m_enableCalled = false;  // OnEnable ran and OnDisable has not yet
    int m_slot = -1;              // index in the player's behaviour list
};

}  // namespace engine

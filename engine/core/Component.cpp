/*
 * Ties components to their game object and behaviours to the current Player. Name, transform and
 * destruction are passed on to the owner, while set_enabled drives OnEnable, OnDisable and the
 * queueing of Start, and changes of the started and enable-called flags are reported to the
 * player's frame lists. Coroutines go to the player's scheduler under the behaviour's instance id.
 */
#include "engine/core/Component.h"

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Transform.h"
#include "engine/core/TaskScheduler.h"

namespace engine {

Transform* Component::transform() const {
    return m_gameObject ? m_gameObject->transform() : nullptr;
}

const std::string& Component::name() const {
    return m_gameObject ? m_gameObject->name() : Object::name();
}

void Component::set_name(std::string n) {
    if (m_gameObject) m_gameObject->set_name(std::move(n));
}

std::string Component::ToString() const {
    return name() + " (" + TypeName() + ")";
}

void Component::DestroyNow() {
    if (m_gameObject) m_gameObject->DestroyComponent(this);
}

// Ends the tasks owned by this id and leaves the player's lists, which would otherwise keep a
// pointer to freed memory.
Behaviour::~Behaviour() {
    if (Player* p = Player::Current()) {
        p->scheduler().StopAllOwnedBy(GetInstanceID());
        p->UnregisterBehaviour(this);
    }
}

void Behaviour::SetStarted() {
    m_started = true;
    if (Player* p = Player::Current()) p->SyncFrameEntries(this);
}

void Behaviour::SetEnableCalled(bool called) {
    m_enableCalled = called;
    if (Player* p = Player::Current()) p->SyncFrameEntries(this);
}

bool Behaviour::isActiveAndEnabled() const {
    return m_enabled && gameObject() && gameObject()->activeInHierarchy();
}

void Behaviour::set_enabled(bool e) {
    if (m_enabled == e) return;
    m_enabled = e;
    GameObject* go = gameObject();
    if (go && go->transform()) go->transform()->MarkLayoutDirty();
    // Before Awake, or under an inactive object, only the flag changes and no callback runs.
    if (!go || !m_awoken || !go->activeInHierarchy() || IsDestroyPending()) return;
    Player* p = Player::Current();
    if (e) {
        if (!m_enableCalled) {
            // Set before OnEnable runs, so an OnEnable that disables its own behaviour still gets
            // the matching OnDisable.
            SetEnableCalled(true);
            // Copied first, since OnEnable may free this object and its members can then no longer
            // be read.
            const ObjectId id = GetInstanceID();
            OnEnable();
            if (Object::Find(id) == nullptr || IsDestroyPending()) return;  // OnEnable destroyed it
        }
        if (!m_started && p) p->QueueStart(this);
    } else if (m_enableCalled) {
        SetEnableCalled(false);
        OnDisable();
    }
}

TaskHandle Behaviour::StartCoroutine(Task task) {
    Player* p = Player::Current();
    if (!p) return {};
    if (!gameObject() || !gameObject()->activeInHierarchy()) {
        Debug::LogError(
            "Coroutine couldn't be started because the game object '" + name() + "' is inactive!",
            this);
        return {};
    }
    return p->scheduler().Start(GetInstanceID(), std::move(task));
}

void Behaviour::StopCoroutine(const TaskHandle& task) {
    if (Player* p = Player::Current()) p->scheduler().Stop(task.id());
}

void Behaviour::StopAllCoroutines() {
    if (Player* p = Player::Current()) p->scheduler().StopAllOwnedBy(GetInstanceID());
}

}  // namespace engine

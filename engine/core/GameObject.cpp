/*
 * Creates objects, attaches components, switches activity and tears objects down, and so sets the
 * order in which behaviours get Awake, OnEnable, OnDisable and OnDestroy. Attach and
 * ActivationChanged both wake through WakeBehaviour, where m_awoken and m_enableCalled prevent
 * repeated notifications. Callbacks may destroy what is being worked on, so ids, Ref handles and
 * snapshots are used around them. Create hands the object to the player, and DestroyNow ends by
 * having the player release it.
 */
#include "engine/core/GameObject.h"

#include <algorithm>

#include "engine/core/Debug.h"
#include "engine/core/Guarded.h"
#include "engine/core/Player.h"
#include "engine/core/TaskScheduler.h"

namespace engine {

GameObject::GameObject(std::string name, bool rectTransform) : Object(std::move(name)) {
    std::unique_ptr<Transform> t;
    if (rectTransform)
        t = std::make_unique<RectTransform>();
    else
        t = std::make_unique<Transform>();
    // Wired by hand rather than through Attach, so m_transform is set from construction on and the
    // other methods can use it without waking anything.
    t->m_gameObject = this;
    m_transform = t.get();
    m_components.push_back(std::move(t));
}

GameObject* GameObject::Create(std::string name, bool rectTransform) {
    Player* p = Player::Current();
    if (!p) throw std::logic_error("GameObject::Create needs a running player");
    auto* go = new GameObject(std::move(name), rectTransform);
    p->AdoptObject(go);
    return go;
}

GameObject::~GameObject() = default;

bool GameObject::activeInHierarchy() const {
    // One inactive ancestor at any depth is enough for false.
    for (const Transform* t = m_transform; t; t = t->parent())
        if (!t->gameObject()->m_activeSelf) return false;
    return true;
}

void GameObject::SetSceneRecursive(int sceneHandle) {
    m_scene = sceneHandle;
    for (Transform* c : m_transform->children()) c->gameObject()->SetSceneRecursive(sceneHandle);
}

void GameObject::WakeBehaviour(Behaviour* b) {
    Player* p = Player::Current();
    // Taken while b is alive; after a callback, only the id can tell whether it still is.
    const ObjectId id = b->GetInstanceID();
    if (!b->m_awoken) {
        // Set before the call, so a nested wake from inside Awake does not run Awake again.
        b->m_awoken = true;
        Guarded(b, [&] { b->Awake(); });
    }
    // Awake may have destroyed the component (or its object) immediately.
    if (Object::Find(id) == nullptr || b->IsDestroyPending()) return;
    if (b->m_enabled && !b->m_enableCalled && activeInHierarchy()) {
        b->SetEnableCalled(true);
        Guarded(b, [&] { b->OnEnable(); });
        // So may OnEnable.
        if (Object::Find(id) == nullptr || b->IsDestroyPending()) return;
        if (!b->m_started && p) p->QueueStart(b);
    }
}

Component* GameObject::Attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    raw->m_gameObject = this;
    m_components.push_back(std::move(c));
    if (m_transform) m_transform->MarkLayoutDirty();
    if (auto* b = dynamic_cast<Behaviour*>(raw)) {
        Player* p = Player::Current();
        p->RegisterBehaviour(b);
        if (p->IsBuilding())
            p->NoteBuilt(this);  // wakes when the build ends
        else if (activeInHierarchy())
            WakeBehaviour(b);
    }
    return raw;
}

void GameObject::ActivationChanged(bool nowActive) {
    // A callback may destroy this object; the check in the loop then returns before m_transform is
    // read.
    Ref<GameObject> self(this);
    // Snapshot: callbacks may add or remove components.
    std::vector<Ref<Component>> comps;
    for (auto& c : m_components) comps.emplace_back(c.get());
    for (auto& ref : comps) {
        auto* b = dynamic_cast<Behaviour*>(ref.get());
        if (!b || b->IsDestroyPending()) continue;
        if (nowActive) {
            WakeBehaviour(b);
        } else {
            const ObjectId id = b->GetInstanceID();  // OnDisable may destroy b
            if (b->m_enableCalled) {
                b->SetEnableCalled(false);
                Guarded(b, [&] { b->OnDisable(); });
            }
            // Goes by the saved id, so the tasks are stopped even when OnDisable has freed b.
            if (Player* p = Player::Current()) p->scheduler().StopAllOwnedBy(id);
        }
        if (!self) return;
    }
    std::vector<Ref<GameObject>> kids;
    for (Transform* t : m_transform->children()) kids.emplace_back(t->gameObject());
    // A child whose own flag is off was inactive before and stays so, hence its whole branch is
    // skipped.
    for (auto& k : kids)
        if (GameObject* g = k.get(); g && g->m_activeSelf) g->ActivationChanged(nowActive);
}

// Notifies only when the effective state flips. Under an inactive parent, SetActive(false) gives
// before = false and after = false, so no behaviour is told. During a build no notification is
// sent either.
void GameObject::SetActive(bool active) {
    if (m_activeSelf == active) return;
    bool before = activeInHierarchy();
    m_activeSelf = active;
    m_transform->MarkLayoutDirty();
    bool after = activeInHierarchy();
    if (before != after && !Player::Current()->IsBuilding()) ActivationChanged(after);
}

Component* GameObject::GetComponentByTypeName(const std::string& typeName) const {
    for (auto& c : m_components)
        if (!c->IsDestroyPending() && typeName == c->TypeName()) return c.get();
    return nullptr;
}

void GameObject::DestroyComponent(Component* c) {
    // The object's own teardown is under way and frees every component; one destroyed from its
    // notifications meanwhile must stay for them.
    if (m_destroying) return;
    if (c == m_transform) {
        Debug::LogError("Can't destroy Transform component of '" + name() +
                        "'. Destroy the game object instead.");
        return;
    }
    auto it = std::find_if(m_components.begin(), m_components.end(),
                           [c](auto& p) { return p.get() == c; });
    if (it == m_components.end()) return;
    m_transform->MarkLayoutDirty();
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
        Ref<Component> alive(c);
        if (b->m_enableCalled) {
            b->SetEnableCalled(false);
            Guarded(b, [&] { b->OnDisable(); });
        }
        if (b->m_awoken && alive) Guarded(b, [&] { b->OnDestroy(); });
        if (!alive) return;
    }
    // Looked up again because the callbacks may have added or removed components, which
    // invalidates the earlier iterator.
    it = std::find_if(m_components.begin(), m_components.end(),
                      [c](auto& p) { return p.get() == c; });
    if (it == m_components.end()) return;
    // Moved out first, so the component's destructor runs on return, when the list no longer holds
    // it.
    std::unique_ptr<Component> doomed = std::move(*it);
    m_components.erase(it);
    m_transform->MarkLayoutDirty();
}

void GameObject::DestroyNow() {
    if (m_destroying) return;
    m_destroying = true;
    m_destroyPending = true;
    // Children first, from the last to the first.
    while (!m_transform->children().empty()) {
        // A child unlinks itself through RemoveChild below, which is how the loop advances, so
        // back() is read afresh each time.
        GameObject* child = m_transform->children().back()->gameObject();
        child->m_destroyPending = true;
        child->DestroyNow();
    }
    // Then this object's behaviours: disable, then destroy notifications.
    std::vector<Behaviour*> behaviours;
    // The raw pointers hold through both passes, since m_destroying makes DestroyComponent return
    // early. Components added by callbacks do not disturb the loops over this copy.
    for (auto& c : m_components)
        if (auto* b = dynamic_cast<Behaviour*>(c.get())) behaviours.push_back(b);
    // Two passes, so each enabled behaviour here has had OnDisable before the first OnDestroy
    // runs.
    for (auto* b : behaviours)
        if (b->m_enableCalled) {
            b->SetEnableCalled(false);
            Guarded(b, [&] { b->OnDisable(); });
        }
    for (auto* b : behaviours)
        if (b->m_awoken) Guarded(b, [&] { b->OnDestroy(); });
    // Unlink from the hierarchy.
    if (Transform* parent = m_transform->parent()) {
        parent->RemoveChild(m_transform);
        m_transform->m_parent = nullptr;
    } else if (Player* p = Player::Current()) {
        if (auto* scene = p->FindScene(m_scene)) scene->roots.Remove(this);
    }
    if (Player* p = Player::Current()) p->ReleaseObject(this);  // frees this
}

GameObject* GameObject::Find(const std::string& name) {
    Player* p = Player::Current();
    if (!p) return nullptr;
    // A std::function, because the lambda calls itself. The search is depth first, parent before
    // children: with active roots A and B, where A has an active child also named B, looking for B
    // returns the child. An inactive object ends its whole branch.
    std::function<GameObject*(GameObject*)> search = [&](GameObject* go) -> GameObject* {
        if (!go->activeInHierarchy() || go->IsDestroyPending()) return nullptr;
        if (go->name() == name) return go;
        for (Transform* c : go->transform()->children())
            if (GameObject* hit = search(c->gameObject())) return hit;
        return nullptr;
    };
    for (auto& scene : p->scenes())
        if (scene->loaded)
            for (GameObject* root : scene->roots.Snapshot())
                if (GameObject* hit = search(root)) return hit;
    return nullptr;
}

}  // namespace engine

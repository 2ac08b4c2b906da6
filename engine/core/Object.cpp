#include "engine/core/Object.h"

#include <algorithm>
#include <cassert>

#include "engine/core/EngineContext.h"
#include "engine/core/GameObject.h"
#include "engine/core/ObjectTable.h"
#include "engine/core/ThreadCheck.h"
#include "engine/core/Transform.h"

namespace engine {

ObjectTable::~ObjectTable() {
    for (Slot& s : m_slots)
        if (s.obj) s.obj->m_table = nullptr;
}

namespace {
ObjectTable& table() {
    return EngineContext::Current().objects();
}
}  // namespace

// An object belongs to the context that was running when it was made, and leaves that
// context's table whichever player runs when it goes.
Object::Object() : m_table(&table()), m_id(m_table->Add(this)) {}
Object::Object(std::string name)
    : m_table(&table()), m_id(m_table->Add(this)), m_name(std::move(name)) {}
Object::~Object() {
    if (m_table) m_table->Remove(m_id);
}

std::string Object::ToString() const {
    return m_name + " (" + TypeName() + ")";
}

Object* Object::Find(ObjectId id) {
    return table().Find(id);
}
std::size_t Object::LiveCount() {
    return table().live();
}

namespace {
struct PendingDestroy {
    ObjectId id;
    double due;  // < 0: end of this frame
};
}  // namespace

// The loose objects and the pending destroys of one player (its context's service). The
// store's vector stays dense: an object knows its index, and a removal moves the last object
// into the hole.
struct LooseStore : EngineContext::Service {
    std::vector<std::unique_ptr<Object>> objects;
    std::vector<PendingDestroy> pending;
    double lastFlush = 0;

    void Add(std::unique_ptr<Object> obj) {
        obj->m_looseStore = this;
        obj->m_looseIndex = objects.size();
        objects.push_back(std::move(obj));
    }
    // Takes the object out of the store (the caller frees it); null when not in it.
    std::unique_ptr<Object> Take(Object* obj) {
        if (obj->m_looseStore != this) return nullptr;
        const std::size_t i = obj->m_looseIndex;
        if (i >= objects.size() || objects[i].get() != obj) return nullptr;
        std::unique_ptr<Object> taken = std::move(objects[i]);
        if (i + 1 != objects.size()) {
            objects[i] = std::move(objects.back());
            objects[i]->m_looseIndex = i;
        }
        objects.pop_back();
        taken->m_looseStore = nullptr;
        return taken;
    }
    void DestroyAll() {
        // Objects freed here may destroy others: take the whole store first.
        auto all = std::move(objects);
        objects.clear();
        for (auto& o : all) o->m_looseStore = nullptr;
        all.clear();
    }
    ~LooseStore() override { DestroyAll(); }
};

namespace {
LooseStore& store() {
    return EngineContext::Current().Get<LooseStore>();
}
std::vector<PendingDestroy>& pending() {
    return store().pending;
}
double& lastFlushTime() {
    return store().lastFlush;
}
}  // namespace

void Object::OwnLoose(std::unique_ptr<Object> obj) {
    TESSERA_CHECK_MAIN_THREAD("Object::Own");
    store().Add(std::move(obj));
}

void Object::DestroyAllLoose() {
    store().DestroyAll();
}

void Object::DestroyNow() {
    // Not owned by a store (a stack or member object in a test): nothing to free.
    if (!m_looseStore) return;
    std::unique_ptr<Object> doomed = m_looseStore->Take(this);
    // doomed frees this object here
}

void Object::Destroy(Object* obj, float delay) {
    TESSERA_CHECK_MAIN_THREAD("Object::Destroy");
    if (!obj || obj->m_destroyPending) return;
    if (delay > 0.0f) {
        pending().push_back({obj->GetInstanceID(), lastFlushTime() + delay});
        return;
    }
    obj->m_destroyPending = true;
    // The layout skips what is about to go: it is a change of its object.
    if (auto* c = dynamic_cast<Component*>(obj); c && c->gameObject())
        c->gameObject()->transform()->MarkLayoutDirty();
    else if (auto* go = dynamic_cast<GameObject*>(obj))
        go->transform()->MarkLayoutDirty();
    pending().push_back({obj->GetInstanceID(), -1.0});
}

void Object::DestroyImmediate(Object* obj) {
    TESSERA_CHECK_MAIN_THREAD("Object::DestroyImmediate");
    if (!obj) return;
    obj->m_destroyPending = true;
    obj->DestroyNow();
}

void Object::FlushPendingDestroys(double now) {
    lastFlushTime() = now;
    // Destroying may queue further destroys (children, components): loop until quiet.
    for (int round = 0; round < 64; ++round) {
        std::vector<PendingDestroy> due;
        auto& p = pending();
        // One pass: the due entries move out, the rest keep their order.
        auto keep = std::stable_partition(p.begin(), p.end(), [now](const PendingDestroy& d) {
            return !(d.due < 0 || d.due <= now);
        });
        due.assign(keep, p.end());
        p.erase(keep, p.end());
        if (due.empty()) return;
        for (auto& d : due) {
            if (Object* o = Find(d.id)) {
                o->m_destroyPending = true;
                o->DestroyNow();
            }
        }
    }
}

void Object::ClearPendingDestroys() {
    pending().clear();
    lastFlushTime() = 0;
}

}  // namespace engine

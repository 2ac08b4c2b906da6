/*
 * Keeps the parent and child links of the hierarchy, walks them for lookups and world positions,
 * and spreads layout marks upwards. A transform without a parent is listed in its scene's root
 * list instead, so re-parenting moves it between that list and a parent's child vector. Changes to
 * the links mark the transforms involved, and the walk to the top records the topmost transform
 * for the layout pass. Listener and activation callbacks run in the middle of these operations and
 * may change the hierarchy themselves.
 */
#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Guarded.h"
#include "engine/core/Player.h"

namespace engine {

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return m_children[static_cast<std::size_t>(index)];
}

// Returns nullptr when there is no current player or the object's scene is not found; callers then
// skip the root bookkeeping.
static RootList* RootListOf(GameObject* go) {
    Player* p = Player::Current();
    if (!p) return nullptr;
    auto* scene = p->FindScene(go->sceneHandle());
    return scene ? &scene->roots : nullptr;
}

void Transform::RemoveChild(Transform* child) {
    // Children usually go last first (a destroyed object takes its children from the back):
    // searching from the back makes that constant time.
    auto it = std::find(m_children.rbegin(), m_children.rend(), child);
    if (it == m_children.rend()) return;
    // A reverse iterator's base() points one element past the one it names, so it is advanced
    // first to make erase hit the child itself.
    m_children.erase(std::next(it).base());
    MarkLayoutDirty();
    NotifyChildrenChanged();
}

void Transform::NotifyChildrenChanged() {
    GameObject* go = gameObject();
    if (go->IsDestroyPending()) return;
    // Listeners are gathered before the first call, so a callback that adds or removes components
    // does not disturb the loop over components().
    std::vector<Component*> listeners;
    for (auto& c : go->components())
        if (dynamic_cast<ChildrenChangedListener*>(c.get()) && !c->IsDestroyPending())
            listeners.push_back(c.get());
    for (Component* c : listeners) {
        auto* b = dynamic_cast<Behaviour*>(c);
        auto call = [&] { dynamic_cast<ChildrenChangedListener*>(c)->OnTransformChildrenChanged(); };
        if (b)
            Guarded(b, call);
        else
            call();
    }
}

void Transform::SetParent(Transform* parent, bool) {
    if (parent == m_parent || parent == this) return;
    if (parent && parent->IsChildOf(this)) return;  // would make a cycle
    GameObject* go = gameObject();
    bool wasActive = go->activeInHierarchy();
    if (m_parent) {
        m_parent->RemoveChild(this);
    } else if (auto* roots = RootListOf(go)) {
        // The root list is found through the object's scene handle, so this must come before
        // SetSceneRecursive can change that handle.
        roots->Remove(go);
    }
    m_parent = parent;
    if (parent) {
        parent->m_children.push_back(this);
        go->SetSceneRecursive(parent->gameObject()->sceneHandle());
    } else if (auto* roots = RootListOf(go)) {
        roots->Add(go);
    }
    // Marked again on its new chain (it may carry a mark its new ancestors lack).
    m_marks = static_cast<std::uint8_t>(m_marks & ~kMarkSelf);
    MarkLayoutDirty();
    if (parent) parent->MarkLayoutDirty();
    bool nowActive = go->activeInHierarchy();
    if (wasActive != nowActive) go->ActivationChanged(nowActive);
    // ActivationChanged may have led to another re-parenting; the new parent is told only if it
    // still is the parent.
    if (m_parent == parent && parent) parent->NotifyChildrenChanged();
}

int Transform::GetSiblingIndex() const {
    if (!m_parent) {
        auto* r = RootListOf(gameObject());
        return r ? r->IndexOf(gameObject()) : 0;
    }
    const auto& list = m_parent->m_children;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (m_parent) {
        auto& v = m_parent->m_children;
        std::erase(v, this);
        // Clamped after the erase, so the size no longer counts this transform: with three
        // children, SetAsLastSibling passes 1 << 30, which becomes 2 and appends.
        index = std::clamp(index, 0, static_cast<int>(v.size()));
        v.insert(v.begin() + index, this);
        m_parent->MarkLayoutDirty();
    } else if (auto* r = RootListOf(gameObject())) {
        r->Insert(index, gameObject());
    }
}

void Transform::MarkAncestors() {
    Transform* t = this;
    while (t->m_parent) {
        t = t->m_parent;
        // An earlier walk already passed here and went on to the top, so the rest of the chain is
        // marked and its top noted.
        if ((t->m_marks & kMarkBelow) != 0) return;
        t->m_marks |= kMarkBelow;
    }
    // The sweep below is tried at sizes 4096, 8192, 16384 and so on, which keeps its cost small
    // per added entry.
    auto& tops = EngineContext::Current().Get<LayoutMarks>().tops;
    // Without a layout pass clearing them (a context that never draws), tops of destroyed
    // objects go when the list grows; the live ones are bounded by the objects.
    if (tops.size() >= 4096 && (tops.size() & (tops.size() - 1)) == 0)
        std::erase_if(tops, [](ObjectId id) { return Object::Find(id) == nullptr; });
    tops.push_back(t->GetInstanceID());
}

Transform* Transform::Find(const std::string& path) const {
    const Transform* cur = this;
    std::size_t start = 0;
    // Empty parts are skipped, so "a//b" and "a/b/" find the same as "a/b". A trailing slash
    // leaves start equal to the size, which substr still accepts.
    while (cur && start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            const Transform* next = nullptr;
            for (Transform* c : cur->m_children)
                if (!c->gameObject()->IsDestroyPending() && c->gameObject()->name() == part) {
                    next = c;
                    break;
                }
            cur = next;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // An empty path yields this transform, while a path of slashes alone, such as "/", took no
    // step and yields nullptr.
    return const_cast<Transform*>(cur == this && !path.empty() ? nullptr : cur);
}

Transform* Transform::root() const {
    const Transform* t = this;
    while (t->m_parent) t = t->m_parent;
    return const_cast<Transform*>(t);
}

bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->m_parent)
        if (t == other) return true;
    return false;
}

Vector3 Transform::position() const {
    Vector3 p = m_localPosition;
    for (const Transform* t = m_parent; t; t = t->m_parent) p = p + t->m_localPosition;
    return p;
}

Rect RectTransform::rect() const {
    // With the default size of 100 x 100 and pivot 0.5, 0.5 this gives x = -50, y = -50, so the
    // pivot lies at the local origin.
    return Rect(-m_pivot.x * m_sizeDelta.x, -m_pivot.y * m_sizeDelta.y, m_sizeDelta.x, m_sizeDelta.y);
}

void RectTransform::GetWorldCorners(Vector3 corners[4]) const {
    Rect r = rect();
    Vector3 origin = position();
    corners[0] = origin + Vector3(r.x, r.y, 0);
    corners[1] = origin + Vector3(r.x, r.y + r.height, 0);
    corners[2] = origin + Vector3(r.x + r.width, r.y + r.height, 0);
    corners[3] = origin + Vector3(r.x + r.width, r.y, 0);
}

}  // namespace engine

/*
 * Records the alpha, local transform, colour, enabled flag and active flag of the listed objects
 * on waking, and writes them back on request. Record fills one cache of id and value pairs per
 * list; Restore resolves the ids again, so the caches hold no pointers that could go stale. Reset
 * leaves the caches as they are and can be repeated; before Awake it changes nothing.
 */
#include "Tessera/widgets/ResetGameObject.h"

#include <algorithm>

namespace Tessera {

template <class T, class V, class Read>
void ResetGameObject::Record(const std::vector<engine::Ref<T>>& list,
                             std::unique_ptr<Cache<V>>& cache, Read read) {
    // An empty list leaves its cache null, which Restore takes as nothing to do.
    if (list.empty()) return;
    if (!cache) cache = std::make_unique<Cache<V>>();
    for (const auto& ref : list) {
        T* obj = ref.get();
        if (!obj) continue;
        engine::ObjectId id = obj->GetInstanceID();
        bool seen = std::any_of(cache->begin(), cache->end(),
                                [id](const auto& entry) { return entry.first == id; });
        if (!seen) cache->emplace_back(id, read(*obj));
    }
}

void ResetGameObject::Awake() {
    Record(canvasGroups, m_alphas, [](engine::CanvasGroup& g) { return g.alpha; });
    Record(transforms, m_transforms, [](engine::Transform& t) {
        return TransformCache{t.localPosition(), t.localRotation(), t.localScale()};
    });
    Record(graphics, m_colors, [](engine::Graphic& g) { return g.color; });
    Record(behaviours, m_enabled, [](engine::Behaviour& b) { return b.enabled(); });
    Record(gameObjects, m_active, [](engine::GameObject& o) { return o.activeSelf(); });
}

namespace {

template <class T, class V, class Write>
void Restore(const std::unique_ptr<std::vector<std::pair<engine::ObjectId, V>>>& cache,
             Write write) {
    if (!cache) return;
    // A write may run script code (enable, activate) that changes the lists: walk a copy.
    auto entries = *cache;
    // The id is resolved just before its write because an earlier write may have destroyed a later
    // object.
    for (const auto& [id, value] : entries)
        if (T* obj = engine::Cast<T>(engine::Object::Find(id)); obj && !obj->IsDestroyPending())
            write(*obj, value);
}

}  // namespace

void ResetGameObject::Reset() {
    Restore<engine::Transform>(m_transforms, [](engine::Transform& t, const TransformCache& c) {
        t.SetLocalPosition(c.LocalPosition);
        t.SetLocalRotation(c.LocalRotation);
        t.SetLocalScale(c.LocalScale);
    });
    Restore<engine::CanvasGroup>(m_alphas, [](engine::CanvasGroup& g, float a) { g.alpha = a; });
    Restore<engine::Graphic>(m_colors,
                             [](engine::Graphic& g, const engine::Color& c) { g.color = c; });
    // The enabled and active flags come last, so code they trigger finds transforms, alphas and
    // colours already restored.
    Restore<engine::Behaviour>(m_enabled, [](engine::Behaviour& b, bool e) { b.set_enabled(e); });
    Restore<engine::GameObject>(m_active, [](engine::GameObject& o, bool a) { o.SetActive(a); });
}

}  // namespace Tessera

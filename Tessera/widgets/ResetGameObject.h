#pragma once
// Lets a UI object that is shown, animated and hidden again be reused without rebuilding it:
// on waking it records the authored parts' state, and Reset() puts every part back.
#include <unordered_map>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/math/Math.h"
#include "engine/ui/UI.h"

namespace Tessera {

class ResetGameObject : public engine::Behaviour {
public:
    struct TransformCache {
        engine::Vector3 LocalPosition;
        engine::Quaternion LocalRotation;
        engine::Vector3 LocalScale;
    };

    const char* TypeName() const override { return "ResetGameObject"; }

    void Awake() override;
    void Reset();

    // Authored lists. An entry that is missing, repeated (the first one counts) or destroyed
    // since waking is skipped.
    std::vector<engine::Ref<engine::CanvasGroup>> canvasGroups;
    std::vector<engine::Ref<engine::Transform>> transforms;
    std::vector<engine::Ref<engine::Graphic>> graphics;
    std::vector<engine::Ref<engine::Behaviour>> behaviours;
    std::vector<engine::Ref<engine::GameObject>> gameObjects;

    // Recorded state, keyed by object id (a destroyed object resolves to nothing).
    template <class V>
    using Cache = std::vector<std::pair<engine::ObjectId, V>>;
    const Cache<bool>* BehaviourEnableFlagCaches() const { return m_enabled.get(); }
    const Cache<bool>* GameObjectActiveFlagCaches() const { return m_active.get(); }
    const Cache<float>* CanvasGroupAlphas() const { return m_alphas.get(); }

private:
    template <class T, class V, class Read>
    static void Record(const std::vector<engine::Ref<T>>& list, std::unique_ptr<Cache<V>>& cache,
                       Read read);

    std::unique_ptr<Cache<float>> m_alphas;
    std::unique_ptr<Cache<TransformCache>> m_transforms;
    std::unique_ptr<Cache<engine::Color>> m_colors;
    std::unique_ptr<Cache<bool>> m_enabled;
    std::unique_ptr<Cache<bool>> m_active;
};

}  // namespace Tessera

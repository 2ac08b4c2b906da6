/*
 * Stores component types by name and walks their base links to find or list fields. Each type is
 * held by pointer, so its address stays the same while the map grows and derived types can link to
 * it.
 */
#include "engine/scene/FieldRegistry.h"

namespace engine {

const ComponentType::Field* ComponentType::FindField(const std::string& n) const {
    // Searches from the derived type upwards, so a field there hides a base field of the same
    // name; AllFields lists both.
    for (const ComponentType* t = this; t; t = t->base)
        for (auto& f : t->fields)
            if (f.name == n) return &f;
    return nullptr;
}

std::vector<const ComponentType::Field*> ComponentType::AllFields() const {
    std::vector<const ComponentType*> chain;
    for (const ComponentType* t = this; t; t = t->base) chain.insert(chain.begin(), t);
    std::vector<const Field*> out;
    for (auto* t : chain)
        for (auto& f : t->fields) out.push_back(&f);
    return out;
}

ComponentRegistry::ComponentRegistry() = default;

ComponentRegistry& ComponentRegistry::Get() {
    static ComponentRegistry registry;
    return registry;
}

ComponentType& ComponentRegistry::Add(const std::string& name, const std::string& base) {
    auto& slot = m_types[name];
    // Registering a name again reuses its object and clears its fields, so existing base links
    // stay valid.
    if (!slot) slot = std::make_unique<ComponentType>();
    slot->name = name;
    slot->fields.clear();
    slot->base = base.empty() ? nullptr : Find(base);
    if (!base.empty() && !slot->base)
        throw std::logic_error("component type " + name + " registered before its base " + base);
    return *slot;
}

const ComponentType* ComponentRegistry::Find(const std::string& name) const {
    auto it = m_types.find(name);
    return it == m_types.end() ? nullptr : it->second.get();
}

}  // namespace engine

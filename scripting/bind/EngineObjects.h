#pragma once
// Engine objects cross into Lua as weak handles: the userdata keeps the object's id and every
// access resolves it, so a destroyed object reads as absent and never crashes the host.
#include <type_traits>

#include "engine/core/Object.h"
#include "scripting/runtime/Core.h"

namespace luart {

template <class T>
struct WeakTraits<T, std::enable_if_t<std::is_base_of_v<engine::Object, T>>> {
    static constexpr bool enabled = true;
    static ObjectId Id(const T* p) { return p ? p->GetInstanceID() : 0; }
    static T* Resolve(ObjectId id) { return dynamic_cast<T*>(engine::Object::Find(id)); }
};

}  // namespace luart

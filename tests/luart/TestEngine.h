#pragma once
// A small stand-in for the engine's object table: objects register an id, destroyed ids stop
// resolving. It plugs into the runtime exactly as engine::Object does.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "scripting/runtime/Core.h"

namespace testengine {

class Object {
public:
    Object() : m_id(++s_next) { s_live[m_id] = this; }
    virtual ~Object() { s_live.erase(m_id); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    std::uint64_t InstanceId() const { return m_id; }
    static Object* Find(std::uint64_t id) {
        auto it = s_live.find(id);
        return it == s_live.end() ? nullptr : it->second;
    }
    std::string name = "object";

private:
    std::uint64_t m_id;
    static inline std::uint64_t s_next = 1000;
    static inline std::unordered_map<std::uint64_t, Object*> s_live;
};

class GameObject : public Object {
public:
    int hp = 10;
    void Damage(int n) { hp -= n; }
    int GetHp() const { return hp; }
};

class Button : public GameObject {
public:
    int clicks = 0;
    void Click() { ++clicks; }
};

}  // namespace testengine

// Every class rooted at testengine::Object is held weakly by id.
template <class T>
struct luart::WeakTraits<T, std::enable_if_t<std::is_base_of_v<testengine::Object, T>>> {
    static constexpr bool enabled = true;
    static luart::ObjectId Id(const T* o) { return o->InstanceId(); }
    static T* Resolve(luart::ObjectId id) { return dynamic_cast<T*>(testengine::Object::Find(id)); }
};

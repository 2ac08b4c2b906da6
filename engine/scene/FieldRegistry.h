#pragma once
// One small registry per component type: how to make it and how each authored field is read from
// and written to a scene document. Scene loading, template instantiation and copying of live
// objects all go through it.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/math/Math.h"

namespace engine {

using Json = nlohmann::ordered_json;

// A scene or template document that cannot be used; the text names the file and the position.
class SceneFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadContext {
    std::string file;                                        // for error messages
    std::string pointer;                                     // JSON pointer of the value being read
    std::unordered_map<long long, GameObject*> objectsById;  // ids written in the document
    std::vector<ObjectId> created;  // every object built so far, in creation order
    // Asset references {"asset": path, "type": T}; may return nullptr (a missing asset).
    std::function<Object*(const std::string& path, const std::string& type)> resolveAsset;
    // Object references may point forward: they are set after every object exists.
    std::vector<std::function<void()>> fixups;

    [[noreturn]] void Fail(const std::string& what) const {
        throw SceneFormatError(file + ": " + (pointer.empty() ? "/" : pointer) + ": " + what);
    }
};

struct SaveContext {
    std::unordered_map<ObjectId, long long> idOf;  // objects inside the saved tree
};

template <class V, class Enable = void>
struct FieldCodec;  // Load(V&, const Json&, LoadContext&) and Save(const V&, SaveContext&)

class ComponentType {
public:
    struct Field {
        std::string name;
        std::function<void(Component&, const Json&, LoadContext&)> load;
        std::function<Json(const Component&, SaveContext&)> save;
    };
    std::string name;
    std::function<std::unique_ptr<Component>()> create;  // empty for abstract types
    const ComponentType* base = nullptr;
    std::vector<Field> fields;

    const Field* FindField(const std::string& n) const;
    // Fields of this type and its bases, bases first.
    std::vector<const Field*> AllFields() const;
};

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& t) : m_type(t) {}
    template <class M>
    TypeBuilder& Field(const std::string& name, M T::*member) {
        CheckName(name);
        m_type.fields.push_back({name,
                                 [member](Component& c, const Json& j, LoadContext& ctx) {
                                     FieldCodec<M>::Load(static_cast<T&>(c).*member, j, ctx);
                                 },
                                 [member](const Component& c, SaveContext& ctx) -> Json {
                                     return FieldCodec<M>::Save(static_cast<const T&>(c).*member,
                                                                ctx);
                                 }});
        return *this;
    }
    // A field reached through accessors (properties with side effects).
    template <class V>
    TypeBuilder& Property(const std::string& name, V (T::*getter)() const, void (T::*setter)(V)) {
        CheckName(name);
        using Plain = std::remove_cvref_t<V>;
        m_type.fields.push_back({name,
                                 [setter](Component& c, const Json& j, LoadContext& ctx) {
                                     Plain v{};
                                     FieldCodec<Plain>::Load(v, j, ctx);
                                     (static_cast<T&>(c).*setter)(v);
                                 },
                                 [getter](const Component& c, SaveContext& ctx) -> Json {
                                     return FieldCodec<Plain>::Save(
                                         (static_cast<const T&>(c).*getter)(), ctx);
                                 }});
        return *this;
    }

private:
    // "type" and "enabled" are the component's own keys in a document: a field of that name
    // would be overwritten by them when saved (and a copy would lose its component).
    void CheckName(const std::string& name) const {
        if (name == "type" || name == "enabled")
            throw std::logic_error("component " + m_type.name + ": a field may not be named '" +
                                   name + "'");
    }
    ComponentType& m_type;
};

class ComponentRegistry {
public:
    static ComponentRegistry& Get();

    // Registers T under `name` (its TypeName()), derived from the already registered `base`.
    template <class T>
    TypeBuilder<T> Register(const std::string& name, const std::string& base = "") {
        ComponentType& t = Add(name, base);
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            t.create = [] {
                auto c = std::make_unique<T>();
                if constexpr (std::is_base_of_v<Behaviour, T>)
                    c->LimitFrameEvents(Behaviour::template FrameEventsOf<T>());
                return std::unique_ptr<Component>(std::move(c));
            };
        return TypeBuilder<T>(t);
    }
    const ComponentType* Find(const std::string& name) const;
    bool Contains(const std::string& name) const { return Find(name) != nullptr; }

private:
    ComponentRegistry();
    ComponentType& Add(const std::string& name, const std::string& base);
    std::unordered_map<std::string, std::unique_ptr<ComponentType>> m_types;
};

// ---- codecs ------------------------------------------------------------------------------

namespace detail {
inline float Num(const Json& j, LoadContext& ctx) {
    if (!j.is_number()) ctx.Fail("expected a number, got " + std::string(j.type_name()));
    return j.get<float>();
}
inline Json Vec(std::initializer_list<float> v) {
    return Json(std::vector<float>(v));
}
inline void CheckArray(const Json& j, std::size_t n, LoadContext& ctx) {
    if (!j.is_array() || j.size() != n)
        ctx.Fail("expected an array of " + std::to_string(n) + " numbers");
}
}  // namespace detail

template <>
struct FieldCodec<bool> {
    static void Load(bool& v, const Json& j, LoadContext& ctx) {
        if (!j.is_boolean()) ctx.Fail("expected true or false, got " + std::string(j.type_name()));
        v = j.get<bool>();
    }
    static Json Save(const bool& v, SaveContext&) { return v; }
};

template <class V>
struct FieldCodec<V, std::enable_if_t<std::is_arithmetic_v<V> && !std::is_same_v<V, bool>>> {
    static void Load(V& v, const Json& j, LoadContext& ctx) {
        if (!j.is_number()) ctx.Fail("expected a number, got " + std::string(j.type_name()));
        v = j.get<V>();
    }
    static Json Save(const V& v, SaveContext&) { return v; }
};

template <class V>
struct FieldCodec<V, std::enable_if_t<std::is_enum_v<V>>> {
    static void Load(V& v, const Json& j, LoadContext& ctx) {
        if (!j.is_number_integer()) ctx.Fail("expected an integer enumeration value");
        v = static_cast<V>(j.get<long long>());
    }
    static Json Save(const V& v, SaveContext&) { return static_cast<long long>(v); }
};

template <>
struct FieldCodec<std::string> {
    static void Load(std::string& v, const Json& j, LoadContext& ctx) {
        if (j.is_null()) {
            v.clear();
            return;
        }
        if (!j.is_string()) ctx.Fail("expected a string, got " + std::string(j.type_name()));
        v = j.get<std::string>();
    }
    static Json Save(const std::string& v, SaveContext&) { return v; }
};

template <>
struct FieldCodec<Vector2> {
    static void Load(Vector2& v, const Json& j, LoadContext& ctx) {
        detail::CheckArray(j, 2, ctx);
        v = {detail::Num(j[0], ctx), detail::Num(j[1], ctx)};
    }
    static Json Save(const Vector2& v, SaveContext&) { return detail::Vec({v.x, v.y}); }
};

template <>
struct FieldCodec<Vector3> {
    static void Load(Vector3& v, const Json& j, LoadContext& ctx) {
        detail::CheckArray(j, 3, ctx);
        v = {detail::Num(j[0], ctx), detail::Num(j[1], ctx), detail::Num(j[2], ctx)};
    }
    static Json Save(const Vector3& v, SaveContext&) { return detail::Vec({v.x, v.y, v.z}); }
};

template <>
struct FieldCodec<Vector4> {
    static void Load(Vector4& v, const Json& j, LoadContext& ctx) {
        detail::CheckArray(j, 4, ctx);
        v = {detail::Num(j[0], ctx), detail::Num(j[1], ctx), detail::Num(j[2], ctx),
             detail::Num(j[3], ctx)};
    }
    static Json Save(const Vector4& v, SaveContext&) { return detail::Vec({v.x, v.y, v.z, v.w}); }
};

template <>
struct FieldCodec<Quaternion> {
    static void Load(Quaternion& v, const Json& j, LoadContext& ctx) {
        detail::CheckArray(j, 4, ctx);
        v = {detail::Num(j[0], ctx), detail::Num(j[1], ctx), detail::Num(j[2], ctx),
             detail::Num(j[3], ctx)};
    }
    static Json Save(const Quaternion& v, SaveContext&) {
        return detail::Vec({v.x, v.y, v.z, v.w});
    }
};

template <>
struct FieldCodec<Color> {
    static void Load(Color& v, const Json& j, LoadContext& ctx) {
        detail::CheckArray(j, 4, ctx);
        v = {detail::Num(j[0], ctx), detail::Num(j[1], ctx), detail::Num(j[2], ctx),
             detail::Num(j[3], ctx)};
    }
    static Json Save(const Color& v, SaveContext&) { return detail::Vec({v.r, v.g, v.b, v.a}); }
};

template <>
struct FieldCodec<Rect> {
    static void Load(Rect& v, const Json& j, LoadContext& ctx) {
        detail::CheckArray(j, 4, ctx);
        v = {detail::Num(j[0], ctx), detail::Num(j[1], ctx), detail::Num(j[2], ctx),
             detail::Num(j[3], ctx)};
    }
    static Json Save(const Rect& v, SaveContext&) {
        return detail::Vec({v.x, v.y, v.width, v.height});
    }
};

template <class E>
struct FieldCodec<std::vector<E>> {
    static void Load(std::vector<E>& v, const Json& j, LoadContext& ctx) {
        if (!j.is_array()) ctx.Fail("expected an array, got " + std::string(j.type_name()));
        v.clear();
        v.resize(j.size());
        std::string at = ctx.pointer;
        for (std::size_t i = 0; i < j.size(); ++i) {
            ctx.pointer = at + "/" + std::to_string(i);
            FieldCodec<E>::Load(v[i], j[i], ctx);
        }
        ctx.pointer = at;
    }
    static Json Save(const std::vector<E>& v, SaveContext& ctx) {
        Json a = Json::array();
        for (const E& e : v) a.push_back(FieldCodec<E>::Save(e, ctx));
        return a;
    }
};

// References: {"ref": id} names an object of the same document (a component reference adds
// "component": type, or takes the first component of the field's type); {"asset": path,
// "type": T} names an asset; null is no reference.
template <class T>
struct FieldCodec<Ref<T>> {
    static void Load(Ref<T>& v, const Json& j, LoadContext& ctx) {
        v.reset();
        if (j.is_null()) return;
        if (!j.is_object()) ctx.Fail("expected a reference object or null");
        if (j.contains("asset")) {
            if (!ctx.resolveAsset) ctx.Fail("asset references cannot be resolved here");
            std::string type = j.value("type", std::string());
            Object* o = ctx.resolveAsset(j["asset"].get<std::string>(), type);
            if constexpr (std::is_base_of_v<Component, T> || std::is_same_v<T, GameObject>) {
                ctx.Fail("a scene object field cannot hold an asset");
            } else {
                v = Ref<T>(dynamic_cast<T*>(o));
            }
            return;
        }
        if (j.contains("external")) {  // a live object outside a copied tree
            if (!j["external"].is_number_unsigned()) ctx.Fail("bad external reference");
            v = Ref<T>(dynamic_cast<T*>(Object::Find(j["external"].get<ObjectId>())));
            return;
        }
        if (!j.contains("ref") || !j["ref"].is_number_integer())
            ctx.Fail("a reference needs \"ref\" (an object id) or \"asset\"");
        long long id = j["ref"].get<long long>();
        std::string component = j.value("component", std::string());
        Ref<T>* target = &v;
        // The referenced object may come later in the document: resolve after the build.
        LoadContext* c = &ctx;
        std::string where = ctx.pointer;
        ctx.fixups.push_back([target, id, component, c, where] {
            auto it = c->objectsById.find(id);
            if (it == c->objectsById.end()) {
                c->pointer = where;
                c->Fail("reference to unknown object id " + std::to_string(id));
            }
            GameObject* go = it->second;
            if constexpr (std::is_same_v<T, GameObject>) {
                *target = Ref<T>(go);
            } else if constexpr (std::is_base_of_v<Component, T>) {
                T* comp = nullptr;
                if (!component.empty())
                    comp = dynamic_cast<T*>(go->GetComponentByTypeName(component));
                else
                    comp = go->GetComponent<T>();
                *target = Ref<T>(comp);
            } else {
                c->pointer = where;
                c->Fail("an object reference cannot fill an asset field");
            }
        });
    }
    static Json Save(const Ref<T>& v, SaveContext& ctx) {
        T* o = v.get();
        if (!o) return nullptr;
        GameObject* go = nullptr;
        std::string component;
        if constexpr (std::is_same_v<T, GameObject>) {
            go = o;
        } else if constexpr (std::is_base_of_v<Component, T>) {
            go = o->gameObject();
            component = o->TypeName();
        }
        Json r = Json::object();
        if (go) {
            if (auto it = ctx.idOf.find(go->GetInstanceID()); it != ctx.idOf.end()) {
                r["ref"] = it->second;
                if (!component.empty()) r["component"] = component;
                return r;
            }
        }
        // Outside the saved tree (or an asset): the copy keeps pointing at the same object.
        r["external"] = static_cast<Object*>(o)->GetInstanceID();
        return r;
    }
};

}  // namespace engine

#pragma once
// How the slot records are written in an object template: a record is a JSON object of its
// fields by name (missing fields keep their defaults, unknown names are refused), null is no
// record; a dictionary is a JSON object from key to value, kept in document order; an absent
// list is null.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Tessera/slots/SlotConfig.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera::slots_detail {

template <class R>
concept Record = requires { R::Fields([](const char*, auto) {}); };
template <class D>
concept Dictionary = requires(const D& d) {
    typename D::Value;
    d.entries();
};

// Reads the fields of one record (or component) from a JSON object.
template <class R>
void LoadFields(R& r, const engine::Json& j, engine::LoadContext& ctx) {
    if (!j.is_object()) ctx.Fail("expected an object, got " + std::string(j.type_name()));
    std::set<std::string> known;
    std::string at = ctx.pointer;
    R::Fields([&](const char* name, auto member) {
        known.insert(name);
        auto it = j.find(name);
        if (it == j.end()) return;
        ctx.pointer = at + "/" + name;
        using M = std::remove_reference_t<decltype(r.*member)>;
        engine::FieldCodec<M>::Load(r.*member, *it, ctx);
    });
    ctx.pointer = at;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (!known.count(it.key())) ctx.Fail("unknown field \"" + it.key() + "\"");
}

template <class R>
engine::Json SaveFields(const R& r, engine::SaveContext& ctx) {
    engine::Json o = engine::Json::object();
    R::Fields([&](const char* name, auto member) {
        using M = std::remove_cvref_t<decltype(r.*member)>;
        o[name] = engine::FieldCodec<M>::Save(r.*member, ctx);
    });
    return o;
}

}  // namespace Tessera::slots_detail

namespace engine {

template <class V>
struct FieldCodec<std::optional<V>> {
    static void Load(std::optional<V>& v, const Json& j, LoadContext& ctx) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        v.emplace();
        FieldCodec<V>::Load(*v, j, ctx);
    }
    static Json Save(const std::optional<V>& v, SaveContext& ctx) {
        return v ? FieldCodec<V>::Save(*v, ctx) : Json(nullptr);
    }
};

template <Tessera::slots_detail::Record R>
struct FieldCodec<std::shared_ptr<R>> {
    static void Load(std::shared_ptr<R>& v, const Json& j, LoadContext& ctx) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        auto r = std::make_shared<R>();
        Tessera::slots_detail::LoadFields(*r, j, ctx);
        v = std::move(r);
    }
    static Json Save(const std::shared_ptr<R>& v, SaveContext& ctx) {
        return v ? Tessera::slots_detail::SaveFields(*v, ctx) : Json(nullptr);
    }
};

// A dictionary field is never null: null and {} both give an empty one.
template <Tessera::slots_detail::Dictionary D>
struct FieldCodec<std::shared_ptr<D>> {
    static void Load(std::shared_ptr<D>& v, const Json& j, LoadContext& ctx) {
        auto d = std::make_shared<D>();
        if (!j.is_null()) {
            if (!j.is_object()) ctx.Fail("expected an object of keys, got " + std::string(j.type_name()));
            std::string at = ctx.pointer;
            // Object references are filled in after the build, into the stored value: the
            // entries must not move once the first one is read.
            d->Reserve(j.size());
            for (auto it = j.begin(); it != j.end(); ++it) {
                ctx.pointer = at + "/" + it.key();
                FieldCodec<typename D::Value>::Load(d->At(it.key()), it.value(), ctx);
            }
            ctx.pointer = at;
        }
        v = std::move(d);
    }
    static Json Save(const std::shared_ptr<D>& v, SaveContext& ctx) {
        Json o = Json::object();
        if (v)
            for (auto& [key, value] : v->entries())
                o[key] = FieldCodec<typename D::Value>::Save(value, ctx);
        return o;
    }
};

}  // namespace engine

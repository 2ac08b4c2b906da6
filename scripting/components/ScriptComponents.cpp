// Scene data of the script-bound components: the field registry entries, and the codecs of the
// bridge's entry records ({"name": ..., "type": ..., "gameObject": {"ref": id}} and
// {"name": ..., "luaModule": {"ref": id}}).
#include "engine/scene/FieldRegistry.h"
#include "scripting/components/LuaBehaviour.h"
#include "scripting/components/LuaComponent.h"
#include "scripting/components/LuaDataBridge.h"
#include "scripting/components/LuaTableViewDataSource.h"

namespace engine {

namespace {
// Loads one member with the codec picked by its C++ type. A missing key leaves the member as it
// was, so optional fields keep their defaults. While the codec runs, ctx.pointer names the
// member's place: from "/a/0", the key "name" makes it "/a/0/name", and the old path is put back
// for the next member.
template <class M>
void LoadMember(const Json& j, const char* key, M& member, LoadContext& ctx) {
    if (!j.contains(key)) return;
    std::string at = ctx.pointer;
    ctx.pointer = at + "/" + key;
    FieldCodec<M>::Load(member, j[key], ctx);
    ctx.pointer = at;
}
void CheckObject(const Json& j, LoadContext& ctx) {
    if (!j.is_object()) ctx.Fail("expected an object, got " + std::string(j.type_name()));
}
}  // namespace

// Save writes all three keys, even for empty strings, and Load accepts any of them missing. Keys
// must match between the two, or a saved value is skipped on loading.
template <>
struct FieldCodec<Tessera::LuaData> {
    static void Load(Tessera::LuaData& v, const Json& j, LoadContext& ctx) {
        CheckObject(j, ctx);
        LoadMember(j, "name", v.name, ctx);
        LoadMember(j, "type", v.type, ctx);
        LoadMember(j, "gameObject", v.gameObject, ctx);
    }
    static Json Save(const Tessera::LuaData& v, SaveContext& ctx) {
        Json j = Json::object();
        j["name"] = v.name;
        j["type"] = v.type;
        j["gameObject"] = FieldCodec<Ref<GameObject>>::Save(v.gameObject, ctx);
        return j;
    }
};

// Follows the same pattern as the LuaData codec, but the reference is to a LuaComponent rather
// than a scene object.
template <>
struct FieldCodec<Tessera::luaModuleData> {
    static void Load(Tessera::luaModuleData& v, const Json& j, LoadContext& ctx) {
        CheckObject(j, ctx);
        LoadMember(j, "name", v.name, ctx);
        LoadMember(j, "luaModule", v.luaModule, ctx);
    }
    static Json Save(const Tessera::luaModuleData& v, SaveContext& ctx) {
        Json j = Json::object();
        j["name"] = v.name;
        j["luaModule"] = FieldCodec<Ref<Tessera::LuaComponent>>::Save(v.luaModule, ctx);
        return j;
    }
};

}  // namespace engine

namespace Tessera {

// Each name equals its class's TypeName(). LuaBehaviour is registered ahead of the handlers that
// name it in their second argument. The codecs stand above this function because C++ requires a
// template specialisation to be declared before the first use that would instantiate it.
void RegisterScriptComponents() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<LuaComponent>("LuaComponent").Field("LuaFilePath", &LuaComponent::LuaFilePath);
    r.Register<LuaDataBridge>("LuaDataBridge")
        .Field("bindObjects", &LuaDataBridge::bindObjects)
        .Field("bindModules", &LuaDataBridge::bindModules);
    r.Register<LuaBehaviour>("LuaBehaviour");
    r.Register<LuaApplicationHandler>("LuaApplicationHandler", "LuaBehaviour");
    r.Register<LuaPointerHandler>("LuaPointerHandler", "LuaBehaviour");
    r.Register<LuaDragHandler>("LuaDragHandler", "LuaBehaviour");
    r.Register<LuaDropHandler>("LuaDropHandler", "LuaBehaviour");
    r.Register<LuaEventHandler>("LuaEventHandler", "LuaBehaviour");
    r.Register<LuaUpdateHandler>("LuaUpdateHandler", "LuaBehaviour");
    RegisterTableViewDataSource();
}

}  // namespace Tessera

#include "engine/anim/Animator.h"

#include <algorithm>

#include "engine/scene/FieldRegistry.h"

namespace engine {

void Animator::SetTrigger(const std::string& name) {
    m_fired.push_back(name);
    if (auto it = transitions.find(name); it != transitions.end()) state = it->second;
}

void Animator::ResetTrigger(const std::string& name) {
    if (auto it = std::find(m_fired.rbegin(), m_fired.rend(), name); it != m_fired.rend())
        m_fired.erase(std::next(it).base());
}

// std::map<std::string, std::string> authored as a JSON object.
template <>
struct FieldCodec<std::map<std::string, std::string>> {
    static void Load(std::map<std::string, std::string>& v, const Json& j, LoadContext& ctx) {
        if (!j.is_object()) ctx.Fail("expected an object of strings");
        v.clear();
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!it.value().is_string()) ctx.Fail("expected a string for '" + it.key() + "'");
            v[it.key()] = it.value().get<std::string>();
        }
    }
    static Json Save(const std::map<std::string, std::string>& v, SaveContext&) {
        Json o = Json::object();
        for (auto& [k, s] : v) o[k] = s;
        return o;
    }
};

void RegisterAnimComponents() {
    ComponentRegistry::Get()
        .Register<Animator>("Animator")
        .Field("transitions", &Animator::transitions)
        .Field("state", &Animator::state)
        .Field("speed", &Animator::speed);
}

}  // namespace engine

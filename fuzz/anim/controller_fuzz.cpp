// Animator controllers come from game content: any text must give a controller or a reason,
// and a controller that parses must step and apply without faults.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/anim/Animator.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "fuzz/SilentLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::SilenceEngineLog();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto c = engine::AnimatorController::Parse(text, &error);
    if (!c) {
        if (error.empty()) std::abort();
        return 0;
    }
    engine::Player player;
    auto* go = engine::GameObject::Create("A");
    engine::GameObject::Create("B")->transform()->SetParent(go->transform());
    auto* anim = go->AddComponent<engine::Animator>();
    anim->set_controller(c);
    for (const auto& p : c->parameters) anim->SetTrigger(p.name);
    for (int i = 0; i < 8; ++i) anim->Step(0.1f);
    for (const auto& l : c->layers)
        for (const auto& s : l.states) anim->Play(s.name, -1, 0.5f);
    anim->Step(0.1f);
    return 0;
}

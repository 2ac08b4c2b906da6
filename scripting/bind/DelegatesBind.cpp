// Delegate constructors: a script function where a framework member expects a callback. The
// runtime's delegate factory wraps the function whenever a std::function parameter is filled,
// so these entries give scripts the typed constructors (System.Action_string(f), ...).
#include "engine/core/AsyncOperation.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;
using luart::DelegateName;

// Each entry ties a C++ signature to a script name made from a base name and a list of type names.
// Those lists are plain text that the compiler cannot compare with the signature, so the two have
// to be kept in step by hand, in the same order.
void BindDelegates(luart::State& state) {
    // The type list keeps the many forms of Action apart: int stands for the C++ int and long for
    // std::int64_t, so void(int) and void(std::int64_t) are two entries. The form without
    // parameters has the bare name.
    luart::Module(state, "System")
        .Delegate<void()>("Action")
        .Delegate<void(int, std::int64_t, std::int64_t)>(
            DelegateName("Action", {"int", "long", "long"}))
        .Delegate<void(std::int64_t)>(DelegateName("Action", {"long"}))
        .Delegate<void(GameObject*)>(DelegateName("Action", {"Engine.GameObject"}))
        .Delegate<void(AsyncOperation*)>(DelegateName("Action", {"Engine.AsyncOperation"}))
        .Delegate<void(std::string, std::string)>(DelegateName("Action", {"string", "string"}))
        .Delegate<void(Sprite*)>(DelegateName("Action", {"Engine.Sprite"}))
        .Delegate<void(Texture2D*)>(DelegateName("Action", {"Engine.Texture2D"}))
        .Delegate<void(std::string, Sprite*)>(DelegateName("Action", {"string", "Engine.Sprite"}))
        .Delegate<void(std::string)>(DelegateName("Action", {"string"}))
        .Delegate<void(bool, std::string, std::string)>(
            DelegateName("Action", {"bool", "string", "string"}))
        .Delegate<void(int)>(DelegateName("Action", {"int"}))
        .Delegate<void(float)>(DelegateName("Action", {"float"}))
        .Delegate<void(std::string, bool)>(DelegateName("Action", {"string", "bool"}));
    // This module has a void() Action of its own; the module name sets it apart from the one in
    // System. Scenes are passed by value here, where the engine objects above go as pointers.
    luart::Module(state, "Engine.Events")
        .Delegate<void()>("Action")
        .Delegate<void(Scene, LoadSceneMode)>(DelegateName(
            "Action", {"Engine.SceneManagement.Scene", "Engine.SceneManagement.LoadSceneMode"}))
        .Delegate<void(Scene, Scene)>(DelegateName(
            "Action", {"Engine.SceneManagement.Scene", "Engine.SceneManagement.Scene"}))
        .Delegate<void(Scene)>(DelegateName("Action", {"Engine.SceneManagement.Scene"}));
}

}  // namespace Tessera::bind

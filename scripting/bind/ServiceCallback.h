#pragma once
// A script function as a service manager's callback: called only while its VM lives (a handle
// whose VM closed is skipped), script errors logged and going no further. None gives an empty
// callback.
#include <functional>
#include <optional>

#include "scripting/host/LuaManager.h"
#include "scripting/runtime/Luart.h"

namespace Tessera::bind {

template <class... A>
std::function<void(A...)> ServiceCallback(std::optional<luart::FunctionRef> f) {
    if (!f || f->IsNone()) return {};
    return [f = std::move(*f)](A... args) {
        if (f.IsNone()) return;
        try {
            f.Invoke<void>(args...);
        } catch (const luart::ScriptError& e) {
            LuaManager::LogScriptError(e);
        }
    };
}

}  // namespace Tessera::bind

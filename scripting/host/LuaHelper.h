#pragma once
// Entry points scripts use to reach the managers and to receive data through callbacks.
//
// The members that forward to subsystems above this layer (GetSoundManager, GetNetManager,
// LoadSprite, GetSpriteAsynsTexture) are bound straight to them in the binding surface.
#include <cstdint>
#include <string>
#include <vector>

#include "scripting/runtime/Luart.h"

namespace Tessera {

class LuaLoader;
class LuaManager;

class LuaHelper {
public:
    LuaHelper() = delete;

    // The class table of a bound class by its full name ("Tessera.Util", "Engine.GameObject"),
    // or nil when no class of that name is registered.
    static luart::Value GetType(const std::string& classname);
    // The current script file reader (the script host's LuaLoader), or null without a host.
    static LuaLoader* GetFileUtils();
    static LuaManager* GetLuaManager();
    // func(data) when func is set (the script receives the bytes as a string); then the
    // warning "OnCallLuaFunc length:>>" + the buffer's length.
    static void OnCallLuaFunc(const std::vector<std::uint8_t>& data,
                              const luart::FunctionRef& func);
    // The warning "OnJsonCallback data:>>" + data + " lenght:>>" + its length; then func(data)
    // when func is set.
    static void OnJsonCallFunc(const std::string& data, const luart::FunctionRef& func);
    // A short vibration of the device.
    static void PhoneShock();
};

}  // namespace Tessera

// Input (keys, mouse, touches, the frame's text), key codes, touches and the device's vibration.
#include "engine/input/Input.h"
#include "engine/platform/Handheld.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

// Adds the input side to the same "Engine" module name that BindEngineCore uses, so the class and
// enum names in both functions have to stay distinct. The key queries are each bound twice under
// one name, once for a KeyCode and once for a key name, and the argument type picks the engine
// overload. Mouse buttons and touches are asked for by integer.
void BindEngineInput(luart::State& state) {
    // Types are bound before their users: TouchPhase precedes Touch, whose phase field holds one,
    // and Touch precedes Input, whose GetTouch returns one. Touch is marked ByValue, unlike the
    // engine objects that cross as weak handles. The key list comes from KeyCodeMembers, while the
    // touch phases are spelled out here, so a new phase needs its own row. Of the Input
    // properties, multiTouchEnabled is the one with a setter.
    luart::Module(state, "Engine")
        .Enum<KeyCode>("KeyCode", KeyCodeMembers())
        .Enum<TouchPhase>("TouchPhase", {{"Began", TouchPhase::Began},
                                         {"Moved", TouchPhase::Moved},
                                         {"Stationary", TouchPhase::Stationary},
                                         {"Ended", TouchPhase::Ended},
                                         {"Canceled", TouchPhase::Canceled}})
        .Class<Touch>("Touch")
        .ByValue()
        .Field("fingerId", &Touch::fingerId)
        .Field("position", &Touch::position)
        .Field("deltaPosition", &Touch::deltaPosition)
        .Field("deltaTime", &Touch::deltaTime)
        .Field("tapCount", &Touch::tapCount)
        .Field("phase", &Touch::phase)
        .End()
        .Class<Input>("Input")
        .Function("GetKey", [](KeyCode k) { return Input::GetKey(k); })
        .Function("GetKey", [](std::string name) { return Input::GetKey(name); })
        .Function("GetKeyDown", [](KeyCode k) { return Input::GetKeyDown(k); })
        .Function("GetKeyDown", [](std::string name) { return Input::GetKeyDown(name); })
        .Function("GetKeyUp", [](KeyCode k) { return Input::GetKeyUp(k); })
        .Function("GetKeyUp", [](std::string name) { return Input::GetKeyUp(name); })
        .Function("GetMouseButton", [](int b) { return Input::GetMouseButton(b); })
        .Function("GetMouseButtonDown", [](int b) { return Input::GetMouseButtonDown(b); })
        .Function("GetMouseButtonUp", [](int b) { return Input::GetMouseButtonUp(b); })
        .Function("GetTouch", [](int i) { return Input::GetTouch(i); })
        .StaticProperty("mousePosition", [] { return Input::mousePosition(); })
        .StaticProperty("mouseScrollDelta", [] { return Input::mouseScrollDelta(); })
        .StaticProperty("touchCount", [] { return Input::touchCount(); })
        .StaticProperty("anyKey", [] { return Input::anyKey(); })
        .StaticProperty("anyKeyDown", [] { return Input::anyKeyDown(); })
        .StaticProperty("inputString", [] { return Input::inputString(); })
        .StaticProperty(
            "multiTouchEnabled", [] { return Input::multiTouchEnabled(); },
            [](bool on) { Input::setMultiTouchEnabled(on); })
        .End()
        .Class<Handheld>("Handheld")
        .Function("Vibrate", [] { Handheld::Vibrate(); })
        .End();
}

}  // namespace Tessera::bind

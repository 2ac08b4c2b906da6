// The small controls scripts reach: ButtonControl (global namespace).
#include "Tessera/widgets/SmallControls.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

// Registers one control class with the script state under an empty module name. Scripts can enable
// or disable it and read or assign its material as a plain pointer, which the setter wraps in a
// Ref.
void BindSmallControls(luart::State& state) {
    luart::Module(state, "")
        .Class<ButtonControl>("ButtonControl")
        .Base<engine::Behaviour>()
        .Function("SetEnabled", &ButtonControl::SetEnabled)
        .Property("grayMat", [](const ButtonControl& b) { return b.grayMat.get(); },
                  [](ButtonControl& b, engine::Material* m) { b.grayMat = engine::Ref<engine::Material>(m); })
        .End();
}

}  // namespace Tessera::bind

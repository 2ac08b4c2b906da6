// Enumerations offered to the scripts only; no framework code reads them.
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

namespace {
// The numbering is explicit and jumps from 4 to 11, so 5 to 10 have no name. Scripts see these
// numbers through the table in BindEnums, which is written by hand: a new enumerator also needs a
// row there before scripts can use it.
enum class UILayer {
    BackgroundLayer = 0,
    NormalLayer = 1,
    InfoLayer = 2,
    TipLayer = 3,
    TopLayer = 4,
    MachineFooterLayer = 11,
    MachineLowerUILowerLayer = 12,
    MachineLowerUIUpperLayer = 13,
    MachineHeaderLayer = 14,
    MachineUpperUILowerLayer = 15,
    MachineUpperUIUpperLayer = 16,
};
enum class TabEnum { Symbol = 0, Basic = 1, Effect = 2 };
}  // namespace

// Pairs each script-visible name with its enumerator. The strings are separate from the C++
// identifiers, so renaming an enumerator leaves the script name as it was until its string is
// changed too.
void BindEnums(luart::State& state) {
    luart::Module(state, "Tessera")
        .Enum<UILayer>("UILayer", {{"BackgroundLayer", UILayer::BackgroundLayer},
                                   {"NormalLayer", UILayer::NormalLayer},
                                   {"InfoLayer", UILayer::InfoLayer},
                                   {"TipLayer", UILayer::TipLayer},
                                   {"TopLayer", UILayer::TopLayer},
                                   {"MachineFooterLayer", UILayer::MachineFooterLayer},
                                   {"MachineLowerUILowerLayer", UILayer::MachineLowerUILowerLayer},
                                   {"MachineLowerUIUpperLayer", UILayer::MachineLowerUIUpperLayer},
                                   {"MachineHeaderLayer", UILayer::MachineHeaderLayer},
                                   {"MachineUpperUILowerLayer", UILayer::MachineUpperUILowerLayer},
                                   {"MachineUpperUIUpperLayer", UILayer::MachineUpperUIUpperLayer}})
        .Enum<TabEnum>(
            "TabEnum",
            {{"Symbol", TabEnum::Symbol}, {"Basic", TabEnum::Basic}, {"Effect", TabEnum::Effect}});
}

}  // namespace Tessera::bind

// The widgets: number formatting, the formatted counter, object reset, and the transform helpers
// as methods of Transform.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tessera/widgets/NumberUtils.h"
#include "Tessera/widgets/ResetGameObject.h"
#include "Tessera/widgets/UIFormattedInteger.h"
#include "Tessera/widgets/UINumberRoll.h"
#include "Tessera/widgets/UnityExtension.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

namespace {

// Exposes the widgets to scripts in two chains: number formatting, the counter, the roll and the
// reset component go into the Tessera module, then the UnityExtension helpers are attached to
// Transform in the Engine module. The helpers in the unnamed namespace convert between what
// scripts pass and what the widgets hold: an optional string to a nullable pointer, a list of Refs
// to raw pointers and back, and a flag cache to a list of booleans. The lambdas also fill in
// defaults for arguments a script leaves out.
const std::string* PrefixOf(const std::optional<std::string>& prefix) {
    // The pointer refers to the string inside the optional, so it is valid only while the caller's
    // optional lives. An empty but present prefix still gives a non-null pointer; only a missing
    // one gives null.
    return prefix ? &*prefix : nullptr;
}

// A recorded-flag map as the flags in the order they were recorded.
std::vector<bool> Flags(const ResetGameObject::Cache<bool>* cache) {
    std::vector<bool> out;
    // A null cache yields an empty list. Otherwise only the flag of each entry is kept and the key
    // is dropped, so a script can tell flags apart by position alone.
    if (cache)
        for (const auto& entry : *cache) out.push_back(entry.second);
    return out;
}

// Turns stored references into raw pointers for a script. Nothing is filtered: a Ref whose get()
// returns null still takes a slot, so positions match the component's own list.
template <class T>
std::vector<T*> Objects(const std::vector<engine::Ref<T>>& refs) {
    std::vector<T*> out;
    for (const auto& r : refs) out.push_back(r.get());
    // The result is a new list on each read. A script that adds or removes entries changes only
    // its copy, until it assigns the list back through the property's setter.
    return out;
}

// The reverse of Objects: builds one Ref from each pointer, keeping order, length and duplicates.
// The setters assign the result whole, so the earlier list is replaced and not merged.
template <class T>
std::vector<engine::Ref<T>> Refs(const std::vector<T*>& objects) {
    return std::vector<engine::Ref<T>>(objects.begin(), objects.end());
}

}  // namespace

// Each End closes one class and returns to the module, which is what lets the next Class or Enum
// follow in the same chain. An entry placed after End would no longer belong to the class above
// it.
void BindWidgets(luart::State& state) {
    using engine::Transform;
    luart::Module(state, "Tessera")
        .Class<NumberUtils>("NumberUtils")
        .StaticProperty("IntegerFormat", [] { return std::string(NumberUtils::IntegerFormat); })
        .Function("GetFormattedInteger", [](double origin) {
            // Whole numbers keep every digit of a 64-bit amount.
            return NumberUtils::GetFormattedInteger(origin);
        })
        .Function("GetFormattedInteger", [](std::int64_t origin) {
            // The integer overload keeps the value out of a double, which holds whole numbers
            // exactly only up to 2^53. For example, 9007199254740993 would become 9007199254740992
            // if it went through the overload above.
            return NumberUtils::GetFormattedInteger(origin);
        })
        .Function("GetKMBCoins",
                  [](double coins, double limit, std::optional<std::string> prefix) {
                      // The prefix is the lambda's own parameter, so the pointer from PrefixOf
                      // stays valid until the call has returned.
                      return NumberUtils::GetKMBCoins(coins, limit, PrefixOf(prefix));
                  })
        .Function("GetMBCoins",
                  [](double coins, double limit, std::optional<std::string> prefix) {
                      return NumberUtils::GetMBCoins(coins, limit, PrefixOf(prefix));
                  })
        .Function("SetCulture", [](std::string name) { return NumberUtils::SetCulture(name); })
        .End()
        .Enum<UIFormattedIntegerStatus>("UIFormattedIntegerStatus",
                                        {{"Static", UIFormattedIntegerStatus::Static},
                                         {"Changing", UIFormattedIntegerStatus::Changing}})
        .Class<UIFormattedInteger>("UIFormattedInteger")
        .Base<engine::Behaviour>()
        .Method("SetNumber",
                [](UIFormattedInteger& c, std::int64_t number, std::optional<bool> immediately,
                   std::optional<float> duration) {
                    // A script may pass the number alone: SetNumber(500) arrives here as 500,
                    // false and 0.0. A duration can only be given after the immediately argument,
                    // since arguments are positional.
                    c.SetNumber(number, immediately.value_or(false), duration.value_or(0.0f));
                })
        .Function("SetCurrentNumber", &UIFormattedInteger::SetCurrentNumber)
        .Function("SetMaxTimeS", &UIFormattedInteger::SetMaxTimeS)
        .Function("FormatStringWithTextId", &UIFormattedInteger::FormatStringWithTextId)
        .Method("RegisterValueCallback",
                [](UIFormattedInteger& c, std::int64_t realNum,
                   std::optional<luart::FunctionRef> f) {
                    // The script function receives an int followed by two 64-bit integers. The
                    // number it is registered for is passed separately, ahead of the callback.
                    c.RegisterValueCallback(realNum,
                                            Guarded<int, std::int64_t, std::int64_t>(std::move(f)));
                })
        .Function("ClearValueCallback", &UIFormattedInteger::ClearValueCallback)
        .Field("m_CurrentNumberTimes", &UIFormattedInteger::m_CurrentNumberTimes)
        .Field("forceScroll", &UIFormattedInteger::forceScroll)
        .Property(
            "OnRollingFinishedAction",
            [](const UIFormattedInteger& c) { return static_cast<bool>(c.OnRollingFinishedAction); },
            [](UIFormattedInteger& c, std::optional<luart::FunctionRef> f) {
                // Reading and writing are not symmetrical here. A read gives a boolean that says
                // whether a handler is set, while a write takes a function, which is later called
                // with one 64-bit integer. A script therefore can't read the handler, keep it and
                // put it back.
                c.OnRollingFinishedAction = Guarded<std::int64_t>(std::move(f));
            })
        .Property("Number", &UIFormattedInteger::Number)
        .Property("CurrentNumber", &UIFormattedInteger::CurrentNumber)
        .Property("CurrentNumberTimes", &UIFormattedInteger::CurrentNumberTimes)
        .Property("Status", &UIFormattedInteger::Status)
        .Property(
            "FormatString",
            [](const UIFormattedInteger& c) -> std::optional<std::string> {
                // Copies the text out, so the script's value doesn't depend on the component's
                // string. A null pointer becomes an empty optional, which keeps an unset format
                // distinct from an empty one.
                if (const std::string* f = c.FormatString()) return *f;
                return std::nullopt;
            },
            [](UIFormattedInteger& c, std::optional<std::string> f) {
                // The pointer targets the lambda's own parameter, which is gone once the setter
                // returns. A missing value is passed on as null.
                c.SetFormatString(f ? &*f : nullptr);
            })
        .End()
        // The demo's lobby starts its roll from its script.
        .Class<UINumberRoll>("UINumberRoll")
        .Base<engine::Behaviour>()
        .Function("SetEndValue", &UINumberRoll::SetEndValue)
        .Property("isRolling", &UINumberRoll::isRolling)
        .End()
        .Class<ResetGameObject>("ResetGameObject")
        .Base<engine::Behaviour>()
        .Function("Reset", &ResetGameObject::Reset)
        .Property(
            "CanvasGroups", [](const ResetGameObject& r) { return Objects(r.canvasGroups); },
            [](ResetGameObject& r, std::vector<engine::CanvasGroup*> v) { r.canvasGroups = Refs(v); })
        .Property(
            "Graphics", [](const ResetGameObject& r) { return Objects(r.graphics); },
            [](ResetGameObject& r, std::vector<engine::Graphic*> v) { r.graphics = Refs(v); })
        .Property("BehaviourEnableFlagCaches",
                  [](const ResetGameObject& r) { return Flags(r.BehaviourEnableFlagCaches()); })
        .Property("GameObjectActiveFlagCaches",
                  [](const ResetGameObject& r) { return Flags(r.GameObjectActiveFlagCaches()); })
        .Property("SelectableInteractableFlagCaches",
                  [](const ResetGameObject&) { return std::vector<bool>(); })
        .End();

    using X = UnityExtension;
    // These helpers are registered with Method, like the lambdas above that take the object as
    // their first parameter, so a script calls them on the transform itself.
    luart::Module(state, "Engine")
        .Class<Transform>("Transform")
        .Method("SetActive", &X::SetActive)
        .Method("SetLocalPositionX", &X::SetLocalPositionX)
        .Method("SetLocalPositionY", &X::SetLocalPositionY)
        .Method("SetLocalPositionZ", &X::SetLocalPositionZ)
        .Method("GetLocalPositionX", &X::GetLocalPositionX)
        .Method("GetLocalPositionY", &X::GetLocalPositionY)
        .Method("GetLocalPositionZ", &X::GetLocalPositionZ)
        .Method("AddLocalPositionX", &X::AddLocalPositionX)
        .Method("AddLocalPositionY", &X::AddLocalPositionY)
        .Method("AddLocalPositionZ", &X::AddLocalPositionZ)
        .Method("SetLocalPosition", &X::SetLocalPosition)
        .Method("SetLocalPositionXY", &X::SetLocalPositionXY)
        .Method("GetPosition", &X::GetPosition)
        .Method("GetPositionX", &X::GetPositionX)
        .Method("GetPositionY", &X::GetPositionY)
        .Method("GetPositionZ", &X::GetPositionZ)
        .Method("SetPosition", &X::SetPosition)
        .Method("SetPositionX", &X::SetPositionX)
        .Method("SetPositionY", &X::SetPositionY)
        .Method("SetPositionZ", &X::SetPositionZ)
        .Method("SetAnchoredPositionX", &X::SetAnchoredPositionX)
        .Method("SetAnchoredPositionY", &X::SetAnchoredPositionY)
        .Method("GetAnchoredPositionX", &X::GetAnchoredPositionX)
        .Method("GetAnchoredPositionY", &X::GetAnchoredPositionY)
        .Method("AddAnchoredPositionX", &X::AddAnchoredPositionX)
        .Method("AddAnchoredPositionY", &X::AddAnchoredPositionY)
        .Method("SetAnchoredPosition", &X::SetAnchoredPosition)
        .Method("SetAnchorsMinX", &X::SetAnchorsMinX)
        .Method("SetAnchorsMinY", &X::SetAnchorsMinY)
        .Method("GetAnchorsMinX", &X::GetAnchorsMinX)
        .Method("GetAnchorsMinY", &X::GetAnchorsMinY)
        .Method("SetAnchorsMaxX", &X::SetAnchorsMaxX)
        .Method("SetAnchorsMaxY", &X::SetAnchorsMaxY)
        .Method("GetAnchorsMaxX", &X::GetAnchorsMaxX)
        .Method("GetAnchorsMaxY", &X::GetAnchorsMaxY)
        .Method("SetAnchors", &X::SetAnchors)
        .Method("SetPivotX", &X::SetPivotX)
        .Method("SetPivotY", &X::SetPivotY)
        .Method("GetPivotX", &X::GetPivotX)
        .Method("GetPivotY", &X::GetPivotY)
        .Method("SetPivot", &X::SetPivot)
        .Method("GetLocalEulerRotationX", &X::GetLocalEulerRotationX)
        .Method("GetLocalEulerRotationY", &X::GetLocalEulerRotationY)
        .Method("GetLocalEulerRotationZ", &X::GetLocalEulerRotationZ)
        .Method("SetLocalEulerRotationX", &X::SetLocalEulerRotationX)
        .Method("SetLocalEulerRotationY", &X::SetLocalEulerRotationY)
        .Method("SetLocalEulerRotationZ", &X::SetLocalEulerRotationZ)
        .End();
}

}  // namespace Tessera::bind

// The slot machine configuration: every record's fields (read and write), the records scripts
// may create, the dictionaries, the enumerations and the layout operations.
#include <optional>
#include <type_traits>
#include <vector>

#include "Tessera/slots/SlotConfig.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

namespace {

// Describes the slot machine configuration to scripts, mostly by letting each record list its own
// fields. BindSlots opens a class, adds its constructor and methods, then calls Fields, which
// hands the record's static Fields function a FieldBinder. The binder picks a conversion from each
// member's type at compile time: references, lists of references and optional lists cross as
// objects or tables, and the rest is bound directly. The dictionaries share one helper in the same
// way. A field added to a record's own list therefore appears in scripts with no change here,
// unless its type needs a new conversion.
template <class T>
struct IsRef : std::false_type {};
// Target exists in this specialization alone, so it may be named only where the type is known to
// be a Ref.
template <class T>
struct IsRef<engine::Ref<T>> : std::true_type {
    using Target = T;
};

// Keeps length and order: a reference whose get() gives null stays in the list as a null entry, so
// later positions do not shift. Three references with a dead second one give three pointers, the
// middle one null.
template <class R>
std::vector<R*> Resolve(const std::vector<engine::Ref<R>>& refs) {
    std::vector<R*> out;
    // The final size is known, so the one allocation is made up front.
    out.reserve(refs.size());
    for (const auto& r : refs) out.push_back(r.get());
    return out;
}
// The reverse of Resolve: the range constructor builds one Ref from each pointer, in the same
// order and number.
template <class R>
std::vector<engine::Ref<R>> Refs(const std::vector<R*>& objects) {
    return std::vector<engine::Ref<R>>(objects.begin(), objects.end());
}

// One field: engine references cross as the objects themselves (absent when destroyed), lists
// of them as tables of objects, everything else as the field's own value.
template <class C, class Builder>
struct FieldBinder {
    // Held by reference, so registrations land in the caller's builder even though the binder is a
    // temporary with a const call operator.
    Builder& b;
    template <class M>
    void operator()(const char* name, M C::*member) const {
        // With if constexpr the branches not taken are never instantiated, which is what allows
        // each one to name types that would not exist for other members.
        if constexpr (IsRef<M>::value) {
            using X = typename IsRef<M>::Target;
            // The lambdas capture the member pointer by value, since they run long after this call
            // has returned.
            b.Property(
                name, [member](const C& c) { return (c.*member).get(); },
                [member](C& c, X* x) { c.*member = engine::Ref<X>(x); });
        } else if constexpr (std::is_same_v<M, std::vector<engine::Ref<SlotReelConfig>>> ||
                             std::is_same_v<M, std::vector<ObjectRef>>) {
            using X = typename IsRef<typename M::value_type>::Target;
            // The getter builds a new list on each read. Changing that list in a script leaves the
            // record untouched; the script has to assign the whole list back for a change to take
            // effect.
            b.Property(
                name, [member](const C& c) { return Resolve(c.*member); },
                [member](C& c, std::vector<X*> v) { c.*member = Refs(v); });
        } else if constexpr (std::is_same_v<M, std::optional<std::vector<ObjectRef>>> ||
                             std::is_same_v<M, std::optional<std::vector<engine::Ref<HoldReelConfig>>>> ||
                             std::is_same_v<M, std::optional<std::vector<engine::Ref<SlotBoardConfig>>>>) {
            using X = typename IsRef<typename M::value_type::value_type>::Target;
            // The optional lists keep absent apart from empty: an absent list reads as nil, while
            // an empty one reads as a table with no entries.
            b.Property(
                name,
                [member](const C& c) -> std::optional<std::vector<X*>> {
                    // Tested first because dereferencing an empty optional is undefined.
                    if (!(c.*member)) return std::nullopt;
                    return Resolve(*(c.*member));
                },
                [member](C& c, std::optional<std::vector<X*>> v) {
                    // Writing nil clears the optional, whereas an empty table stores a list of
                    // length zero.
                    if (v)
                        c.*member = Refs(*v);
                    else
                        (c.*member).reset();
                });
        } else {
            // Any type not matched above ends here, including a list of references whose element
            // type is not named in the conditions. A new kind of reference list must be added to
            // those conditions to be converted.
            b.Field(name, member);
        }
    }
};

// The caller names C, and Builder is deduced from the argument. Returning the builder lets End()
// be chained straight after.
template <class C, class Builder>
Builder& Fields(Builder& b) {
    // The binder is needed only during this call, so a temporary is enough.
    C::Fields(FieldBinder<C, Builder>{b});
    return b;
}

// Gives a dictionary type its whole script interface. It relies on D having a Value type and the
// named members, so any new dictionary with that shape can use it unchanged.
template <class D, class Builder>
Builder& DictionaryMembers(Builder& b) {
    using V = typename D::Value;
    // The template keyword is required because the type of b depends on a template parameter;
    // without it the angle bracket would be read as less-than.
    b.template Constructor<>().Function("ContainsKey", &D::ContainsKey).Function("Remove", &D::Remove)
        .Function("Keys", &D::Keys).Property("Count", &D::Count).Function("Clear", &D::Clear);
    // Dictionaries of references need their own Get and Set, so that scripts handle the objects
    // and not the Ref wrappers.
    if constexpr (IsRef<V>::value) {
        using X = typename IsRef<V>::Target;
        // Get unwraps what the dictionary returns and Set wraps the incoming object, so both sides
        // of the script interface use the same pointer type.
        b.Method("Get", [](const D& d, std::string key) { return d.Get(key).get(); })
            .Method("Set", [](D& d, std::string key, X* x) { d.Set(key, engine::Ref<X>(x)); });
    } else {
        // Other values go in and out as they are. Set takes its value by copy and moves it on,
        // which saves a second copy for large records.
        b.Function("Get", &D::Get).Method("Set", [](D& d, std::string key, V v) {
            d.Set(key, std::move(v));
        });
    }
    // Returned so that the caller can close the class with End(), as with Fields.
    return b;
}

}  // namespace

// Registers the enumerations first, then one class per block. Every class follows the same order:
// open it, add constructor, bases and methods, add the fields or dictionary members, then End().
void BindSlots(luart::State& state) {
    // Kept in a variable because each block below opens its class from this same module.
    luart::Module m(state, "Tessera");
    // Names and values are paired by hand, so an enumerator added in C++ stays unknown to scripts
    // by name until it is listed here too.
    m.Enum<SymbolType>("SymbolType", {{"Normal", SymbolType::Normal},
                                      {"Wild", SymbolType::Wild},
                                      {"Scatter", SymbolType::Scatter},
                                      {"Bonus", SymbolType::Bonus},
                                      {"Jackpot", SymbolType::Jackpot},
                                      {"Custom1", SymbolType::Custom1}})
        .Enum<JackpotType>("JackpotType", {{"None", JackpotType::None},
                                           {"Normal", JackpotType::Normal},
                                           {"Number", JackpotType::Number},
                                           {"Mini", JackpotType::Mini},
                                           {"Minor", JackpotType::Minor},
                                           {"Major", JackpotType::Major},
                                           {"Grand", JackpotType::Grand},
                                           {"Super", JackpotType::Super}})
        .Enum<SymbolEffectType>("SymbolEffectType",
                                {{"LowAnimation", SymbolEffectType::LowAnimation},
                                 {"HighAnimation", SymbolEffectType::HighAnimation},
                                 {"WinLine", SymbolEffectType::WinLine},
                                 {"BlinkAnimation", SymbolEffectType::BlinkAnimation},
                                 {"FeatureAnimation", SymbolEffectType::FeatureAnimation},
                                 {"TriggerAnimation", SymbolEffectType::TriggerAnimation}})
        .Enum<CelebrationDurationType>("CelebrationDurationType",
                                       {{"Small", CelebrationDurationType::Small},
                                        {"Mid", CelebrationDurationType::Mid},
                                        {"Big", CelebrationDurationType::Big},
                                        {"Grand", CelebrationDurationType::Grand},
                                        {"Super", CelebrationDurationType::Super}})
        .Enum<SlotReelSymbolGenerationStrategy>(
            "SlotReelSymbolGenerationStrategy",
            {{"FromStrips", SlotReelSymbolGenerationStrategy::FromStrips},
             {"RandomSingleStrip", SlotReelSymbolGenerationStrategy::RandomSingleStrip},
             {"RandomSymbols", SlotReelSymbolGenerationStrategy::RandomSymbols}})
        .Enum<EffectType>("EffectType", {{"Spine", EffectType::Spine},
                                         {"Particle", EffectType::Particle},
                                         {"Prefab", EffectType::Prefab},
                                         {"Video", EffectType::Video}})
        .Enum<EffectLayer>(
            "EffectLayer",
            {{"BackgroundLayer", EffectLayer::BackgroundLayer},
             {"NormalLayer", EffectLayer::NormalLayer},
             {"InfoLayer", EffectLayer::InfoLayer},
             {"TipLayer", EffectLayer::TipLayer},
             {"TopLayer", EffectLayer::TopLayer},
             {"ParentLayer", EffectLayer::ParentLayer},
             {"LowerBoardLayer", EffectLayer::LowerBoardLayer},
             {"BoardFirstSiblingLayer", EffectLayer::BoardFirstSiblingLayer},
             {"BoardLastSiblingLayer", EffectLayer::BoardLastSiblingLayer},
             {"UpperBoardLayer", EffectLayer::UpperBoardLayer},
             {"ParentLayerFirstSibling", EffectLayer::ParentLayerFirstSibling},
             {"MachineFooterLayer", EffectLayer::MachineFooterLayer},
             {"MachineLowerUILowerLayer", EffectLayer::MachineLowerUILowerLayer},
             {"MachineLowerUIUpperLayer", EffectLayer::MachineLowerUIUpperLayer},
             {"MachineHeaderLayer", EffectLayer::MachineHeaderLayer},
             {"MachineUpperUILowerLayer", EffectLayer::MachineUpperUILowerLayer},
             {"MachineUpperUIUpperLayer", EffectLayer::MachineUpperUIUpperLayer},
             {"AboveAllBoardLayer", EffectLayer::AboveAllBoardLayer}})
        .Enum<PopUpUIType>("PopUpUIType", {{"Confirm", PopUpUIType::Confirm},
                                           {"Tip", PopUpUIType::Tip},
                                           {"SkipRoll", PopUpUIType::SkipRoll}});

    {
        // The builder has a name because Fields takes it by non-const reference, which a temporary
        // could not bind to. The braces limit that name to one class, so each block can use b
        // again.
        auto b = m.Class<AdditionalEffectConfig>("AdditionalEffectConfig");
        b.Constructor<>().Function("Copy", &AdditionalEffectConfig::Copy);
        // The record type is given explicitly, as it cannot be deduced from the builder argument.
        Fields<AdditionalEffectConfig>(b).End();
    }
    {
        auto b = m.Class<EffectConfig>("EffectConfig");
        b.Constructor<>()
            .Function("Copy", &EffectConfig::Copy)
            .Function("ShowAdditionalEffect", &EffectConfig::ShowAdditionalEffect);
        Fields<EffectConfig>(b).End();
    }
    {
        // A constructor is registered for this and the other plain records, so scripts can create
        // them and fill in the fields afterwards.
        auto b = m.Class<Symbol>("Symbol");
        b.Constructor<>();
        Fields<Symbol>(b).End();
    }
    {
        auto b = m.Class<SlotSprite>("SlotSprite");
        b.Constructor<>();
        Fields<SlotSprite>(b).End();
    }
    {
        auto b = m.Class<BigWildEffectConfig>("BigWildEffectConfig");
        b.Constructor<>();
        Fields<BigWildEffectConfig>(b).End();
    }
    {
        auto b = m.Class<SuperStackEffectConfig>("SuperStackEffectConfig");
        b.Constructor<>().Function("Copy", &SuperStackEffectConfig::Copy);
        Fields<SuperStackEffectConfig>(b).End();
    }
    {
        auto b = m.Class<PreloadObjConfig>("PreloadObjConfig");
        b.Constructor<>();
        Fields<PreloadObjConfig>(b).End();
    }
    {
        auto b = m.Class<PopUpUIConfig>("PopUpUIConfig");
        b.Constructor<>();
        Fields<PopUpUIConfig>(b).End();
    }
    {
        // AddReelConfig is bound alongside the fields, so a script can add a reel without reading
        // and reassigning a whole list.
        auto b = m.Class<SlotReelGroupConfig>("SlotReelGroupConfig");
        b.Constructor<>().Function("AddReelConfig", &SlotReelGroupConfig::AddReelConfig);
        Fields<SlotReelGroupConfig>(b).End();
    }
    {
        // The dictionary classes take their constructor from DictionaryMembers, so none is added
        // here.
        auto b = m.Class<SlotBoardConfigDictionary>("SlotBoardConfigDictionary");
        DictionaryMembers<SlotBoardConfigDictionary>(b).End();
    }
    {
        auto b = m.Class<MachineEffectsDictionary>("MachineEffectsDictionary");
        DictionaryMembers<MachineEffectsDictionary>(b).End();
    }
    {
        auto b = m.Class<PopUpUIConfigsDictionary>("PopUpUIConfigsDictionary");
        DictionaryMembers<PopUpUIConfigsDictionary>(b).End();
    }
    {
        auto b = m.Class<PreloadObjConfigsDictionary>("PreloadObjConfigsDictionary");
        DictionaryMembers<PreloadObjConfigsDictionary>(b).End();
    }
    {
        // No constructor is registered for this class or the three after it. They are components,
        // so a script works with objects it is handed and does not create them through this
        // binding.
        auto b = m.Class<SlotReelConfig>("SlotReelConfig");
        b.Base<engine::Component>()
            .Base<engine::Object>()
            .Function("Init", &SlotReelConfig::Init)
            .Function("IsNormal", &SlotReelConfig::IsNormal);
        Fields<SlotReelConfig>(b).End();
    }
    {
        // Its objects also appear in optional lists, which FieldBinder converts by naming this
        // type in its conditions.
        auto b = m.Class<HoldReelConfig>("HoldReelConfig");
        b.Base<engine::Component>().Base<engine::Object>().Function("Init", &HoldReelConfig::Init);
        Fields<HoldReelConfig>(b).End();
    }
    {
        auto b = m.Class<SlotBoardConfig>("SlotBoardConfig");
        b.Base<engine::Component>()
            .Base<engine::Object>()
            .Function("ShowHoldSymbol", &SlotBoardConfig::ShowHoldSymbol);
        Fields<SlotBoardConfig>(b).End();
    }
    {
        // The machine has no methods of its own here; beyond its bases, scripts work with it
        // entirely through its fields.
        auto b = m.Class<SlotMachineConfig>("SlotMachineConfig");
        b.Base<engine::Component>().Base<engine::Object>();
        Fields<SlotMachineConfig>(b).End();
    }
}

}  // namespace Tessera::bind

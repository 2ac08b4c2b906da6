/*
 * Holds a slot machine's settings as plain data with defaults, and gives each record a static
 * field list so that generic code can read and write it. A SlotMachineConfig leads to its boards,
 * effects and pop-ups through string-keyed dictionaries; a board in turn holds symbols, reels,
 * hold reels and reel groups, and can refer to child boards. A visitor handed to Fields receives
 * each authored name with a member pointer and applies that pointer to an object of its own, so
 * one list serves both directions. The Init methods fill a reel's lists from its child objects.
 * The Show methods only report the switches and types stored beside the data, so a true answer
 * says nothing about whether that data is filled in.
 */
#pragma once
// The authored configuration of a slot machine: boards, reels, hold reels, symbols, effects,
// pop-ups and preloads. Scripts read and write every field; apart from the reel layout, the
// hold-reel fill and the effect copies nothing here interprets them.
//
// Plain records are shared objects (scripts hold them and write through); the four machine
// components are engine components on the machine's template. Lists the editor creates on
// authoring start absent (std::optional); nested records that may be missing are null.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/math/Math.h"
#include "engine/render/Sprite.h"

namespace Tessera {

// Symbol::ShowJackpotType and ShowJackpotMultiple compare against Jackpot; the other values have
// no effect on the code in this header. The numbers are written out so that inserting a value does
// not silently renumber those after it.
enum class SymbolType : int { Normal = 0, Wild = 1, Scatter = 2, Bonus = 3, Jackpot = 4, Custom1 = 5 };
// Number is the one value that makes Symbol::ShowJackpotMultiple true, and only on a symbol whose
// type is Jackpot.
enum class JackpotType : int {
    None = 0, Normal = 1, Number = 2, Mini = 3, Minor = 4, Major = 5, Grand = 6, Super = 7
};
// The values run from 0 to 5, which is where the 6 reserved by the Symbol constructor comes from.
// A value added here should be matched there; forgetting it costs a reallocation, not correctness.
enum class SymbolEffectType : int {
    LowAnimation = 0, HighAnimation = 1, WinLine = 2, BlinkAnimation = 3, FeatureAnimation = 4,
    TriggerAnimation = 5
};
enum class CelebrationDurationType : int { Small = 0, Mid = 1, Big = 2, Grand = 3, Super = 4 };
enum class SlotReelSymbolGenerationStrategy : int { FromStrips = 0, RandomSingleStrip = 1, RandomSymbols = 2 };
// Video is the value EffectConfig::ShowVideoClip tests for; the records below start as Spine.
enum class EffectType : int { Spine = 0, Particle = 1, Prefab = 2, Video = 3 };
// The numbers are identifiers without gaps from 0 to 17. SlotUILayer repeats some of them under
// the same names, so renumbering a shared layer here has to be done there too, or a cast between
// the two enums would land on a different layer.
enum class EffectLayer : int {
    BackgroundLayer = 0, NormalLayer = 1, InfoLayer = 2, TipLayer = 3, TopLayer = 4,
    ParentLayer = 5, LowerBoardLayer = 6, BoardFirstSiblingLayer = 7, BoardLastSiblingLayer = 8,
    UpperBoardLayer = 9, ParentLayerFirstSibling = 10, MachineFooterLayer = 11,
    MachineLowerUILowerLayer = 12, MachineLowerUIUpperLayer = 13, MachineHeaderLayer = 14,
    MachineUpperUILowerLayer = 15, MachineUpperUIUpperLayer = 16, AboveAllBoardLayer = 17
};
// Shares the numbers of the layers it has in common with EffectLayer; 5 to 10 are not used.
enum class SlotUILayer : int {
    BackgroundLayer = 0, NormalLayer = 1, InfoLayer = 2, TipLayer = 3, TopLayer = 4,
    MachineFooterLayer = 11, MachineLowerUILowerLayer = 12, MachineLowerUIUpperLayer = 13,
    MachineHeaderLayer = 14, MachineUpperUILowerLayer = 15, MachineUpperUIUpperLayer = 16
};
enum class PopUpUIType : int { Confirm = 0, Tip = 1, SkipRoll = 2 };

using ObjectRef = engine::Ref<engine::GameObject>;
using SpriteRef = engine::Ref<engine::Sprite>;
// The engine has no video type of its own: a clip is whatever asset the bundle holds.
using VideoClipRef = engine::Ref<engine::Object>;

// Each record lists its authored fields once, as (name, member pointer) pairs, for the template
// codec and the bindings alike.
struct AdditionalEffectConfig {
    ObjectRef Prefab;
    // Absent and empty are different states here: an optional without a value has no string at
    // all, so test it before dereferencing.
    std::optional<std::string> PrefabPath;
    EffectType Type = EffectType::Spine;
    EffectLayer Layer = EffectLayer::BackgroundLayer;
    float Duration = 0.0f;
    int InstanceCount = 0;
    bool AutoDestroy = true;

    // Hands back a separate record instead of filling one passed in, and as a const method it
    // leaves this record's own fields as they were.
    std::shared_ptr<AdditionalEffectConfig> Copy() const;

    // Calls the visitor once per field with a name and a pointer to member, for example "Duration"
    // with a float AdditionalEffectConfig::*. No object is involved, so the visitor supplies one
    // and reads or writes obj.*pointer. It must accept each member type in the list, usually
    // through a templated call operator. The codec and the bindings know a field only by its line
    // here, so a new member needs one too, and changing a string changes the name that authored
    // data and scripts have to use.
    template <class V>
    static void Fields(V&& v) {
        using R = AdditionalEffectConfig;
        v("Prefab", &R::Prefab);
        v("PrefabPath", &R::PrefabPath);
        v("Type", &R::Type);
        v("Layer", &R::Layer);
        v("Duration", &R::Duration);
        v("InstanceCount", &R::InstanceCount);
        v("AutoDestroy", &R::AutoDestroy);
    }
};

struct EffectConfig {
    ObjectRef Prefab;
    VideoClipRef VideoClip;
    std::optional<std::string> PrefabPath;
    std::optional<std::string> VideoClipPath;
    std::uint32_t ClipWidth = 0;
    std::uint32_t ClipHeight = 0;
    EffectType Type = EffectType::Spine;
    EffectLayer Layer = EffectLayer::BackgroundLayer;
    // An effect starts with two seconds and two instances, whereas AdditionalEffectConfig starts
    // both at 0, so a fresh record of one kind cannot stand in for the other.
    float Duration = 2.0f;
    int InstanceCount = 2;
    bool AutoDestroy = true;
    bool HideSymbol = true;
    bool HideSubText1 = false;
    bool HideSubImage1 = false;
    // Null until one is authored, and independent of EnableAdditionalEffect: the switch can be on
    // while this is null, and a filled record can be switched off.
    std::shared_ptr<AdditionalEffectConfig> AdditionalEffect;
    bool EnableAdditionalEffect = false;
    bool IsSeparate = false;

    // Reports the switch alone, so check AdditionalEffect for null as well before following it.
    bool ShowAdditionalEffect() const { return EnableAdditionalEffect; }
    // Depends on Type only; it can be true while both VideoClip and VideoClipPath are unset.
    bool ShowVideoClip() const { return Type == EffectType::Video; }
    std::shared_ptr<EffectConfig> Copy() const;

    // AdditionalEffect reaches the visitor as a pointer to a shared_ptr member, so a visitor that
    // wants the nested values has to handle null and then go through
    // AdditionalEffectConfig::Fields itself.
    template <class V>
    static void Fields(V&& v) {
        using R = EffectConfig;
        v("Prefab", &R::Prefab);
        v("VideoClip", &R::VideoClip);
        v("PrefabPath", &R::PrefabPath);
        v("VideoClipPath", &R::VideoClipPath);
        v("ClipWidth", &R::ClipWidth);
        v("ClipHeight", &R::ClipHeight);
        v("Type", &R::Type);
        v("Layer", &R::Layer);
        v("Duration", &R::Duration);
        v("InstanceCount", &R::InstanceCount);
        v("AutoDestroy", &R::AutoDestroy);
        v("HideSymbol", &R::HideSymbol);
        v("HideSubText1", &R::HideSubText1);
        v("HideSubImage1", &R::HideSubImage1);
        v("AdditionalEffect", &R::AdditionalEffect);
        v("EnableAdditionalEffect", &R::EnableAdditionalEffect);
        v("IsSeparate", &R::IsSeparate);
    }
};

struct Symbol {
    int symbolID = 0;
    int priority = 0;
    ObjectRef prefab;
    SpriteRef imageSprite;
    engine::Vector2 imageSizeDelta{0, 0};
    SpriteRef subImage1Sprite;
    engine::Vector2 subImage1SizeDelta{0, 0};
    SymbolType type = SymbolType::Normal;
    JackpotType jackpotType = JackpotType::None;
    float jackpotMultiple = 0.0f;
    // The constructor reserves capacity but adds no elements, so the size starts at 0 and
    // symbolEffects[0] is out of range until an effect has been added. Entries may also be null,
    // being shared pointers.
    std::vector<std::shared_ptr<EffectConfig>> symbolEffects;
    bool maskEnabled = false;
    bool subImage1Enabled = false;
    // Set on its own: width and height do not change it, and a new symbol has height 4 while
    // isLong is false.
    bool isLong = false;
    int width = 1;
    int height = 4;
    std::string freeFallWinAudioId;
    int freeFallWinAudioPriority = 1;
    std::string freeFallExplodeAudioId;
    int freeFallExplodeAudioPriority = 1;

    // Room for one effect per SymbolEffectType value.
    Symbol() { symbolEffects.reserve(6); }
    bool ShowJackpotType() const { return type == SymbolType::Jackpot; }
    // Both conditions are needed because jackpotType keeps its value when type changes. A symbol
    // switched from Jackpot to Wild with jackpotType still Number gives false here, even though
    // jackpotMultiple may hold an old figure.
    bool ShowJackpotMultiple() const {
        return type == SymbolType::Jackpot && jackpotType == JackpotType::Number;
    }
    // Returns the authored flag and does not work anything out from height.
    bool IsLongSymbol() const { return isLong; }

    // The enum members are passed with their enum types, not as int, so a visitor has to convert
    // them itself if its storage knows only numbers.
    template <class V>
    static void Fields(V&& v) {
        using R = Symbol;
        v("symbolID", &R::symbolID);
        v("priority", &R::priority);
        v("prefab", &R::prefab);
        v("imageSprite", &R::imageSprite);
        v("imageSizeDelta", &R::imageSizeDelta);
        v("subImage1Sprite", &R::subImage1Sprite);
        v("subImage1SizeDelta", &R::subImage1SizeDelta);
        v("type", &R::type);
        v("jackpotType", &R::jackpotType);
        v("jackpotMultiple", &R::jackpotMultiple);
        v("symbolEffects", &R::symbolEffects);
        v("maskEnabled", &R::maskEnabled);
        v("subImage1Enabled", &R::subImage1Enabled);
        v("isLong", &R::isLong);
        v("width", &R::width);
        v("height", &R::height);
        v("freeFallWinAudioId", &R::freeFallWinAudioId);
        v("freeFallWinAudioPriority", &R::freeFallWinAudioPriority);
        v("freeFallExplodeAudioId", &R::freeFallExplodeAudioId);
        v("freeFallExplodeAudioPriority", &R::freeFallExplodeAudioPriority);
    }
};

struct SlotSprite {
    SpriteRef sprite;
    engine::Vector2 sizeDelta{0, 0};
    template <class V>
    static void Fields(V&& v) {
        v("sprite", &SlotSprite::sprite);
        v("sizeDelta", &SlotSprite::sizeDelta);
    }
};

struct BigWildEffectConfig {
    int symbolID = 0;
    int width = 0;
    int height = 0;
    // A list of shared records, each pairing a sprite with its own size; the list and its entries
    // are independent of width and height, and nothing here makes the number of entries agree with
    // those two.
    std::vector<std::shared_ptr<SlotSprite>> replaceSprites;
    std::shared_ptr<EffectConfig> transitionEffect;
    std::shared_ptr<EffectConfig> wildEffect;
    template <class V>
    static void Fields(V&& v) {
        using R = BigWildEffectConfig;
        v("symbolID", &R::symbolID);
        v("width", &R::width);
        v("height", &R::height);
        v("replaceSprites", &R::replaceSprites);
        v("transitionEffect", &R::transitionEffect);
        v("wildEffect", &R::wildEffect);
    }
};

struct SuperStackEffectConfig {
    int symbolID = 0;
    int width = 0;
    int height = 0;
    // The three effects are separate shared records and each starts null, so a stack may have some
    // of them and not others; test each one before use.
    std::shared_ptr<EffectConfig> transitionEffect;
    std::shared_ptr<EffectConfig> mainEffect;
    std::shared_ptr<EffectConfig> staticEffect;
    bool playMainEffectWithTransition = false;

    std::shared_ptr<SuperStackEffectConfig> Copy() const;
    // How long the skeletal graphic on `effect` (or else on one of its children) plays its
    // starting animation at its time scale (a scale of 0.0001 or less counts as 1); 0 without
    // an object, a graphic, data or that animation.
    static float getSkeletonDuration(engine::GameObject* effect);

    template <class V>
    static void Fields(V&& v) {
        using R = SuperStackEffectConfig;
        v("symbolID", &R::symbolID);
        v("width", &R::width);
        v("height", &R::height);
        v("transitionEffect", &R::transitionEffect);
        v("mainEffect", &R::mainEffect);
        v("staticEffect", &R::staticEffect);
        v("playMainEffectWithTransition", &R::playMainEffectWithTransition);
    }
};

struct PreloadObjConfig {
    ObjectRef PreloadPrefab;
    int InstanceCount = 0;
    std::optional<std::string> PrefabPath;
    template <class V>
    static void Fields(V&& v) {
        v("PreloadPrefab", &PreloadObjConfig::PreloadPrefab);
        v("InstanceCount", &PreloadObjConfig::InstanceCount);
        v("PrefabPath", &PreloadObjConfig::PrefabPath);
    }
};

struct PopUpUIConfig {
    ObjectRef Prefab;
    std::optional<std::string> PrefabPath;
    PopUpUIType Type = PopUpUIType::Confirm;
    // The default is layer 13, a number that EffectLayer gives to the layer of the same name.
    SlotUILayer Layer = SlotUILayer::MachineLowerUIUpperLayer;
    float Duration = 1.0f;
    template <class V>
    static void Fields(V&& v) {
        using R = PopUpUIConfig;
        v("Prefab", &R::Prefab);
        v("PrefabPath", &R::PrefabPath);
        v("Type", &R::Type);
        v("Layer", &R::Layer);
        v("Duration", &R::Duration);
    }
};

// A string-keyed dictionary kept in authored order: lookup, membership and the keys.
template <class V>
class SerializableDictionary {
public:
    using Value = V;
    // Tells a missing key from one stored with an empty value, which Get cannot do. With "a"
    // stored as a null pointer and "b" never set, Get returns null for both, but ContainsKey is
    // true for "a" and false for "b".
    bool ContainsKey(const std::string& key) const { return Find(key) != nullptr; }
    // The value, or an empty one when the key is missing.
    V Get(const std::string& key) const {
        // Find returns a pointer into the entry list, and the value is copied out before anything
        // can move that list. For the dictionaries of shared records the copy is another pointer
        // to the same record, so changes made through it are seen by other holders, while putting
        // in a different record takes Set.
        const V* v = Find(key);
        return v ? *v : V{};
    }
    // Replacing a value keeps the key's place in the order, and a new key goes to the end.
    // Starting from a, b, setting a leaves a, b, and then setting c gives a, b, c.
    void Set(const std::string& key, V value) {
        // A linear scan over exact, case-sensitive keys. Set and At both search before they
        // append, which is what keeps each key unique; another way of adding entries would have to
        // do the same.
        for (auto& e : m_entries)
            if (e.first == key) {
                e.second = std::move(value);
                // Leaving at once matters: value has been moved from, and falling through would
                // append a second entry for the same key with what is left of it.
                return;
            }
        m_entries.emplace_back(key, std::move(value));
    }
    // Returns true if an entry was removed and false if the key was missing, in which case nothing
    // changes.
    bool Remove(const std::string& key) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->first == key) {
                // Erasing invalidates the iterator, so the loop must not go on to its increment.
                // Returning after one match is enough because keys are unique, and the remaining
                // entries keep their relative order.
                m_entries.erase(it);
                return true;
            }
        return false;
    }
    // Builds a new list of key copies in authored order. A caller can therefore remove or add
    // entries while walking the result, which it could not do while walking entries().
    std::vector<std::string> Keys() const {
        std::vector<std::string> k;
        for (auto& e : m_entries) k.push_back(e.first);
        return k;
    }
    int Count() const { return static_cast<int>(m_entries.size()); }
    // Drops the entries but not the capacity of the vector; references obtained from At are no
    // longer valid afterwards.
    void Clear() { m_entries.clear(); }
    // The stored value of key, added empty when missing (the template reader fills it in place).
    V& At(const std::string& key) {
        // The returned reference points into the vector. Adding another key through Set or At may
        // reallocate it and leave the reference dangling, and Remove shifts the entries behind the
        // erased one, so finish with one reference before changing the set of keys.
        for (auto& e : m_entries)
            if (e.first == key) return e.second;
        // V{} is a null pointer for the dictionaries of shared records, so a caller that wants to
        // fill in a new record has to create it and assign it through this reference.
        return m_entries.emplace_back(key, V{}).second;
    }
    // Makes room without adding keys, so Count is unchanged. Up to n entries in total can then be
    // added without the vector moving, which keeps references from At valid during that time.
    void Reserve(std::size_t n) { m_entries.reserve(n); }
    // Keys and stored pointers cannot be replaced through this view, but the records behind shared
    // pointers can still be modified. The reference follows later changes to the dictionary.
    const std::vector<std::pair<std::string, V>>& entries() const { return m_entries; }

private:
    // Null stands for a missing key, not for an empty value; a stored null pointer still yields a
    // non-null address here.
    const V* Find(const std::string& key) const {
        for (auto& e : m_entries)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    // A vector of pairs, because std::map would sort the keys and lose the authored order. The
    // price is that each lookup takes time proportional to the number of entries.
    std::vector<std::pair<std::string, V>> m_entries;
};

// Needed ahead of the definition because SlotBoardConfigDictionary names this class as its value
// type.
class SlotBoardConfig;
class SlotReelConfig;

// Derived structs give each dictionary a type of its own with the inherited operations and no
// extra state. This one holds references to board components, while the three below hold shared
// records.
struct SlotBoardConfigDictionary : SerializableDictionary<engine::Ref<SlotBoardConfig>> {};
struct MachineEffectsDictionary : SerializableDictionary<std::shared_ptr<EffectConfig>> {};
struct PopUpUIConfigsDictionary : SerializableDictionary<std::shared_ptr<PopUpUIConfig>> {};
struct PreloadObjConfigsDictionary : SerializableDictionary<std::shared_ptr<PreloadObjConfig>> {};

class SlotReelConfig : public engine::Component {
public:
    const char* TypeName() const override { return "SlotReelConfig"; }

    bool FreeFallMode = false;
    bool JustFallingNotBouncing = false;
    bool NoMaskFreeFall = false;
    bool TwoTimesFreeFall = false;
    float ExtraHeight = 0.0f;
    bool EnableFreeFallEndPositions = false;
    bool MixMode = false;
    bool ReverseEnabled = false;
    bool ConcelNormalBounc = false;
    int ID = 0;
    int RowIndex = 0;
    int ColumnIndex = 0;
    int GroupID = 0;
    int ReelSize = 0;
    int ReelTopExtendingSize = 2;
    int ReelBottomExtendingSize = 1;
    int StripIndexStart = -1;
    // Without a value until something creates it, which differs from a present but empty list.
    // Dereferencing an absent optional is undefined behaviour, so test it first; the other
    // optional lists of this class need the same test.
    std::optional<std::vector<ObjectRef>> Symbols;
    std::optional<std::vector<engine::Vector3>> SymbolLocalPositions;
    std::optional<std::vector<engine::Vector3>> SymbolLocalPositionsReverse;
    float RotateTimeWhenStoppingNormal = 0.0f;
    float StoppingNextReelDelayNormal = 0.0f;
    float StoppingNextReelDelayMix = 0.0f;
    float StoppingNextReelDelayPredict = 0.0f;
    int StopOffset = -2;
    float SymbolSizePlusMargin = 0.0f;
    float FreeFallSpacing = 30.0f;
    // Several settings come as a pair, a plain figure and one ending in Units, and the defaults of
    // a pair are not conversions of each other: 0.9 times the default UnitSize of 186 is 167.4,
    // not 30. Changing one member leaves its partner as it was.
    float FreeFallSpacingUnits = 0.9f;
    float FreeFallAcceleration = 500.0f;
    float FreeFallAccelerationUnits = 2.0f;
    float FreeFallBouncingSpeed = 100.0f;
    float FreeFallBouncingSpeedUnits = 2.0f;
    float FreeFallBouncingHeight = 20.0f;
    float FreeFallBouncingHeightUnits = 0.1f;
    float UnitSize = 186.0f;
    float FreeFallBouncingHoldTime = 0.016666669f;  // 1/60 as authored, one step above 1.0f / 60
    std::optional<std::vector<engine::Vector3>> FreeFallLocalPositions;
    // A different switch from EnableFreeFallEndPositions above, with its own name in the field
    // list; setting one does not set the other.
    bool EnableFreeFallEndLocalPositions = false;
    std::optional<std::vector<engine::Vector3>> FreeFallEndLocalPositions;
    float FreeFallFixedDistanceToReelBottomUnits = 5.0f;
    float FreeFallFixedDistanceToReelBottom = 0.0f;
    float EndFallSymbolSpanTime = 0.0f;
    float FreeFallSymbolSpanTime = 0.0f;
    float StoppingNextReelDelayEnd = 0.0f;

    // Records the reel's layout from its first symbolsCount children. Every slot the layout
    // reads is checked first: a configuration that would read past the children logs one error
    // and returns false, leaving the reel as it was.
    bool Init(int id, int symbolsCount);
    // Looks at FreeFallMode alone, so a reel with MixMode on still counts as normal while
    // FreeFallMode is off.
    bool IsNormal() const { return !FreeFallMode; }

    // The optional lists are passed as optionals, so a visitor can keep an absent list apart from
    // an empty one. The results of Init are listed along with the hand-set values, so they can be
    // stored and read back like any other field.
    template <class V>
    static void Fields(V&& v) {
        using R = SlotReelConfig;
        v("FreeFallMode", &R::FreeFallMode);
        v("JustFallingNotBouncing", &R::JustFallingNotBouncing);
        v("NoMaskFreeFall", &R::NoMaskFreeFall);
        v("TwoTimesFreeFall", &R::TwoTimesFreeFall);
        v("ExtraHeight", &R::ExtraHeight);
        v("EnableFreeFallEndPositions", &R::EnableFreeFallEndPositions);
        v("MixMode", &R::MixMode);
        v("ReverseEnabled", &R::ReverseEnabled);
        v("ConcelNormalBounc", &R::ConcelNormalBounc);
        v("ID", &R::ID);
        v("RowIndex", &R::RowIndex);
        v("ColumnIndex", &R::ColumnIndex);
        v("GroupID", &R::GroupID);
        v("ReelSize", &R::ReelSize);
        v("ReelTopExtendingSize", &R::ReelTopExtendingSize);
        v("ReelBottomExtendingSize", &R::ReelBottomExtendingSize);
        v("StripIndexStart", &R::StripIndexStart);
        v("Symbols", &R::Symbols);
        v("SymbolLocalPositions", &R::SymbolLocalPositions);
        v("SymbolLocalPositionsReverse", &R::SymbolLocalPositionsReverse);
        v("RotateTimeWhenStoppingNormal", &R::RotateTimeWhenStoppingNormal);
        v("StoppingNextReelDelayNormal", &R::StoppingNextReelDelayNormal);
        v("StoppingNextReelDelayMix", &R::StoppingNextReelDelayMix);
        v("StoppingNextReelDelayPredict", &R::StoppingNextReelDelayPredict);
        v("StopOffset", &R::StopOffset);
        v("SymbolSizePlusMargin", &R::SymbolSizePlusMargin);
        v("FreeFallSpacing", &R::FreeFallSpacing);
        v("FreeFallSpacingUnits", &R::FreeFallSpacingUnits);
        v("FreeFallAcceleration", &R::FreeFallAcceleration);
        v("FreeFallAccelerationUnits", &R::FreeFallAccelerationUnits);
        v("FreeFallBouncingSpeed", &R::FreeFallBouncingSpeed);
        v("FreeFallBouncingSpeedUnits", &R::FreeFallBouncingSpeedUnits);
        v("FreeFallBouncingHeight", &R::FreeFallBouncingHeight);
        v("FreeFallBouncingHeightUnits", &R::FreeFallBouncingHeightUnits);
        v("UnitSize", &R::UnitSize);
        v("FreeFallBouncingHoldTime", &R::FreeFallBouncingHoldTime);
        v("FreeFallLocalPositions", &R::FreeFallLocalPositions);
        v("EnableFreeFallEndLocalPositions", &R::EnableFreeFallEndLocalPositions);
        v("FreeFallEndLocalPositions", &R::FreeFallEndLocalPositions);
        v("FreeFallFixedDistanceToReelBottomUnits", &R::FreeFallFixedDistanceToReelBottomUnits);
        v("FreeFallFixedDistanceToReelBottom", &R::FreeFallFixedDistanceToReelBottom);
        v("EndFallSymbolSpanTime", &R::EndFallSymbolSpanTime);
        v("FreeFallSymbolSpanTime", &R::FreeFallSymbolSpanTime);
        v("StoppingNextReelDelayEnd", &R::StoppingNextReelDelayEnd);
    }
};

class HoldReelConfig : public engine::Component {
public:
    const char* TypeName() const override { return "HoldReelConfig"; }
    int ID = 0;
    int RowIndex = 0;
    int ColumnIndex = 0;
    // Absent, not empty, on a new component; test it before reading the list.
    std::optional<std::vector<ObjectRef>> Symbols;
    // Read by Init when it builds Symbols, so it has to be set beforehand; changing it later does
    // not reorder a list already built.
    bool bReverse = false;

    // Lists the first symbolsCount children (last to first when bReverse); false with a log line
    // when the object has fewer children.
    bool Init(int id, int symbolsCount);

    template <class V>
    static void Fields(V&& v) {
        using R = HoldReelConfig;
        v("ID", &R::ID);
        v("RowIndex", &R::RowIndex);
        v("ColumnIndex", &R::ColumnIndex);
        v("Symbols", &R::Symbols);
        v("bReverse", &R::bReverse);
    }
};

struct SlotReelGroupConfig {
    std::vector<engine::Ref<SlotReelConfig>> ReelConfigs;
    float StoppingNextReelGroupDelay = 0.0f;
    float RotateTimeWhenStopping = 0.0f;
    // Appends in call order without looking for duplicates, so a reel added twice is listed twice.
    // The Ref is constructed in place from the raw pointer.
    void AddReelConfig(SlotReelConfig* reelConfig) { ReelConfigs.emplace_back(reelConfig); }
    template <class V>
    static void Fields(V&& v) {
        using R = SlotReelGroupConfig;
        v("ReelConfigs", &R::ReelConfigs);
        v("StoppingNextReelGroupDelay", &R::StoppingNextReelGroupDelay);
        v("RotateTimeWhenStopping", &R::RotateTimeWhenStopping);
    }
};

class SlotBoardConfig : public engine::Component {
public:
    const char* TypeName() const override { return "SlotBoardConfig"; }

    std::vector<std::shared_ptr<Symbol>> Symbols;
    std::vector<SymbolType> SymbolTypeDisplayPriorities;
    // Separate from the priorities list: the list can be filled while the switch is off, and
    // switching it off does not clear the list.
    bool EnableSortingSymbols = false;
    std::vector<SymbolType> HoldingSymbolTypes;
    bool EnableHoldingReels = false;
    engine::Color MaskColor{0, 0, 0, 0};
    ObjectRef Parent;
    float WinLineDuration = 2.0f;
    float AutoSpinDefaultDelay = 0.7f;
    bool EnableHoldSymbol = false;
    engine::Ref<engine::Transform> HoldSymbolParent;
    std::optional<std::vector<engine::Ref<HoldReelConfig>>> HoldReelConfigs;
    std::string PayLine;
    // A plain list of floats with no keys, and absent until created, so both its presence and its
    // length have to be checked before indexing.
    std::optional<std::vector<float>> CelebrationDurationMap;
    // A board refers to further boards of its own class, so boards can nest, and the type sets no
    // limit on the depth.
    std::optional<std::vector<engine::Ref<SlotBoardConfig>>> ChildBoardConfigList;
    std::vector<engine::Ref<SlotReelConfig>> ReelConfigs;
    int RowCount = 0;
    int ColumnCount = 0;
    engine::Ref<engine::Transform> RuntimeSymbolsParent;
    bool EnableRuntimeReparent = false;
    std::vector<std::shared_ptr<SlotReelGroupConfig>> ReelGroupConfigs;
    // Stopping times exist here as lists and also as single values inside each
    // SlotReelGroupConfig. They are stored separately, so editing one side does not update the
    // other.
    std::vector<float> RotateTimeWhenStoppingList;
    std::vector<float> StoppingNextReelGroupDelayList;
    int GroupSize = 0;
    bool ReelGroupsEnabled = false;
    float StoppingFirstActiveReelDelayNormal = 0.0f;
    float StoppingFirstActiveReelDelayPredict = 0.68f;
    SlotReelSymbolGenerationStrategy SymbolGenerationStrategy =
        SlotReelSymbolGenerationStrategy::FromStrips;
    bool FreeFallMode = false;
    bool DelayFirstFreeFall = false;
    bool EnableFreeFallEndPositions = false;
    float StoppingNextReelDelayFirstFall = 0.0f;
    float StoppingNextReelDelaySecondFall = 0.0f;
    bool MixMode = false;
    float MinimumSpinDuration = 0.0f;
    float DampingHeight = 0.0f;
    float DampingHeightUnits = 0.0f;
    float DampingSpeed = 500.0f;
    // The Units members of the motion settings start at 0 even where the plain partner does not,
    // as with 500 for DampingSpeed. A zero here is therefore just the default and does not mean
    // that the plain value is zero.
    float DampingSpeedUnits = 0.0f;
    float BouncingSpeed = 500.0f;
    float BouncingSpeedUnits = 0.0f;
    float AccelerationSpeed = 1.0f;
    float DampingHeightFast = 0.0f;
    float DampingHeightFastUnits = 0.0f;
    float DampingSpeedFast = 500.0f;
    float DampingSpeedFastUnits = 0.0f;
    float BouncingSpeedFast = 500.0f;
    float BouncingSpeedFastUnits = 0.0f;
    float Acceleration = 3000.0f;
    float AccelerationUnits = 0.0f;
    float SpeedMax = 2000.0f;
    float SpeedMaxUnits = 0.0f;
    float SpeedBegin = 2000.0f;
    float SpeedBeginUnits = 0.0f;
    float MixSpeedBegin = 2000.0f;
    float MixSpeedBeginUnits = 0.0f;
    // Computed, and so one float step below the literal used for
    // SlotReelConfig::FreeFallBouncingHoldTime; comparing the two defaults with == gives false.
    float BottomHoldTime = 1.0f / 60.0f;
    float BeforeFreeFall1WaitTime = 0.0f;
    float BeforeFreeFall2WaitTime = 0.0f;
    float EndFallSpeedUnits = 0.0f;
    float EndFallSpeed = 0.0f;
    // Starts at -1, while the member of the same name on SlotReelConfig starts at 186, so the two
    // defaults are not interchangeable.
    float UnitSize = -1.0f;
    std::vector<std::shared_ptr<BigWildEffectConfig>> BigWildEffectConfigs;
    bool EnableBigWild = false;
    std::vector<std::shared_ptr<SuperStackEffectConfig>> SuperStackEffectConfigs;
    bool EnableSuperStack = false;
    // These five objects correspond by name to the board-related values of EffectLayer, such as
    // LowerBoardLayer, but no code in this header links an object to its enum value.
    ObjectRef LowerBoardLayerObj;
    ObjectRef BoardFirstSiblingLayerObj;
    ObjectRef BoardLastSiblingLayerObj;
    ObjectRef UpperBoardLayerObj;
    ObjectRef AboveAllBoardLayerObj;
    bool BoardFadeIn = false;
    bool BoardFadeOut = false;
    float PreshowThreshold = 3.0f;
    bool EnablePreshow = false;
    bool EnableWinLineRewardTogether = false;
    // The only switch on the board that starts on; the others start off.
    bool PauseMusicWhenPlayWinSound = true;

    // This and the following methods each return one switch unchanged. With EnableBigWild on and
    // no entries in BigWildEffectConfigs, for example, ShowBigWildEffectConfigs is still true.
    bool ShowDisplayPriorityList() const { return EnableSortingSymbols; }
    bool ShowHoldingSymbolTypes() const { return EnableHoldingReels; }
    bool ShowHoldSymbol() const { return EnableHoldSymbol; }
    bool ShowRuntimeSymbolsParent() const { return EnableRuntimeReparent; }
    bool ShowReelGroups() const { return ReelGroupsEnabled; }
    bool ShowBigWildEffectConfigs() const { return EnableBigWild; }
    bool ShowSuperStackConfigs() const { return EnableSuperStack; }
    bool IsPreshowEnabled() const { return EnablePreshow; }

    // The editor's per-reel fills (also used by tests and tools).
    bool FillSymbolsForReel(SlotReelConfig* reelConfig, int id);
    bool FillSymbolsForHoldReel(HoldReelConfig* reelConfig, int id);

    // Only declared here; the body follows further down and has to stay in a header, since code
    // that passes its own visitor type needs it to instantiate the template.
    template <class V>
    static void Fields(V&& v);
};

class SlotMachineConfig : public engine::Component {
public:
    const char* TypeName() const override { return "SlotMachineConfig"; }
    // The three dictionaries are created with the component, so a new machine has empty ones, not
    // null. The pointers themselves are authored fields and can be replaced through Fields, so
    // that holds only until something assigns another.
    std::shared_ptr<SlotBoardConfigDictionary> SlotBoardConfigMap =
        std::make_shared<SlotBoardConfigDictionary>();
    std::shared_ptr<MachineEffectsDictionary> MachineEffectConfigsMap =
        std::make_shared<MachineEffectsDictionary>();
    std::shared_ptr<PopUpUIConfigsDictionary> PupUpUIConfigsMap =
        std::make_shared<PopUpUIConfigsDictionary>();
    bool DebugMode = false;
    // On by default even though DebugMode is off; the two are stored independently and neither
    // changes the other.
    bool UseDebugStrip = true;

    template <class V>
    static void Fields(V&& v) {
        using R = SlotMachineConfig;
        v("SlotBoardConfigMap", &R::SlotBoardConfigMap);
        v("MachineEffectConfigsMap", &R::MachineEffectConfigsMap);
        v("PupUpUIConfigsMap", &R::PupUpUIConfigsMap);
        v("DebugMode", &R::DebugMode);
        v("UseDebugStrip", &R::UseDebugStrip);
    }
};

// The reel, hold-reel and child-board lists pass on references to components, whereas symbols,
// reel groups and effect configurations are shared records. A visitor has to treat the two kinds
// differently, for instance by following a record into its own Fields while keeping a component as
// a reference.
template <class V>
void SlotBoardConfig::Fields(V&& v) {
    using R = SlotBoardConfig;
    v("Symbols", &R::Symbols);
    v("SymbolTypeDisplayPriorities", &R::SymbolTypeDisplayPriorities);
    v("EnableSortingSymbols", &R::EnableSortingSymbols);
    v("HoldingSymbolTypes", &R::HoldingSymbolTypes);
    v("EnableHoldingReels", &R::EnableHoldingReels);
    v("MaskColor", &R::MaskColor);
    v("Parent", &R::Parent);
    v("WinLineDuration", &R::WinLineDuration);
    v("AutoSpinDefaultDelay", &R::AutoSpinDefaultDelay);
    v("EnableHoldSymbol", &R::EnableHoldSymbol);
    v("HoldSymbolParent", &R::HoldSymbolParent);
    v("HoldReelConfigs", &R::HoldReelConfigs);
    v("PayLine", &R::PayLine);
    v("CelebrationDurationMap", &R::CelebrationDurationMap);
    v("ChildBoardConfigList", &R::ChildBoardConfigList);
    v("ReelConfigs", &R::ReelConfigs);
    v("RowCount", &R::RowCount);
    v("ColumnCount", &R::ColumnCount);
    v("RuntimeSymbolsParent", &R::RuntimeSymbolsParent);
    v("EnableRuntimeReparent", &R::EnableRuntimeReparent);
    v("ReelGroupConfigs", &R::ReelGroupConfigs);
    v("RotateTimeWhenStoppingList", &R::RotateTimeWhenStoppingList);
    v("StoppingNextReelGroupDelayList", &R::StoppingNextReelGroupDelayList);
    v("GroupSize", &R::GroupSize);
    v("ReelGroupsEnabled", &R::ReelGroupsEnabled);
    v("StoppingFirstActiveReelDelayNormal", &R::StoppingFirstActiveReelDelayNormal);
    v("StoppingFirstActiveReelDelayPredict", &R::StoppingFirstActiveReelDelayPredict);
    v("SymbolGenerationStrategy", &R::SymbolGenerationStrategy);
    v("FreeFallMode", &R::FreeFallMode);
    v("DelayFirstFreeFall", &R::DelayFirstFreeFall);
    v("EnableFreeFallEndPositions", &R::EnableFreeFallEndPositions);
    v("StoppingNextReelDelayFirstFall", &R::StoppingNextReelDelayFirstFall);
    v("StoppingNextReelDelaySecondFall", &R::StoppingNextReelDelaySecondFall);
    v("MixMode", &R::MixMode);
    v("MinimumSpinDuration", &R::MinimumSpinDuration);
    v("DampingHeight", &R::DampingHeight);
    v("DampingHeightUnits", &R::DampingHeightUnits);
    v("DampingSpeed", &R::DampingSpeed);
    v("DampingSpeedUnits", &R::DampingSpeedUnits);
    v("BouncingSpeed", &R::BouncingSpeed);
    v("BouncingSpeedUnits", &R::BouncingSpeedUnits);
    v("AccelerationSpeed", &R::AccelerationSpeed);
    v("DampingHeightFast", &R::DampingHeightFast);
    v("DampingHeightFastUnits", &R::DampingHeightFastUnits);
    v("DampingSpeedFast", &R::DampingSpeedFast);
    v("DampingSpeedFastUnits", &R::DampingSpeedFastUnits);
    v("BouncingSpeedFast", &R::BouncingSpeedFast);
    v("BouncingSpeedFastUnits", &R::BouncingSpeedFastUnits);
    v("Acceleration", &R::Acceleration);
    v("AccelerationUnits", &R::AccelerationUnits);
    v("SpeedMax", &R::SpeedMax);
    v("SpeedMaxUnits", &R::SpeedMaxUnits);
    v("SpeedBegin", &R::SpeedBegin);
    v("SpeedBeginUnits", &R::SpeedBeginUnits);
    v("MixSpeedBegin", &R::MixSpeedBegin);
    v("MixSpeedBeginUnits", &R::MixSpeedBeginUnits);
    v("BottomHoldTime", &R::BottomHoldTime);
    v("BeforeFreeFall1WaitTime", &R::BeforeFreeFall1WaitTime);
    v("BeforeFreeFall2WaitTime", &R::BeforeFreeFall2WaitTime);
    v("EndFallSpeedUnits", &R::EndFallSpeedUnits);
    v("EndFallSpeed", &R::EndFallSpeed);
    v("UnitSize", &R::UnitSize);
    v("BigWildEffectConfigs", &R::BigWildEffectConfigs);
    v("EnableBigWild", &R::EnableBigWild);
    v("SuperStackEffectConfigs", &R::SuperStackEffectConfigs);
    v("EnableSuperStack", &R::EnableSuperStack);
    v("LowerBoardLayerObj", &R::LowerBoardLayerObj);
    v("BoardFirstSiblingLayerObj", &R::BoardFirstSiblingLayerObj);
    v("BoardLastSiblingLayerObj", &R::BoardLastSiblingLayerObj);
    v("UpperBoardLayerObj", &R::UpperBoardLayerObj);
    v("AboveAllBoardLayerObj", &R::AboveAllBoardLayerObj);
    v("BoardFadeIn", &R::BoardFadeIn);
    v("BoardFadeOut", &R::BoardFadeOut);
    v("PreshowThreshold", &R::PreshowThreshold);
    v("EnablePreshow", &R::EnablePreshow);
    v("EnableWinLineRewardTogether", &R::EnableWinLineRewardTogether);
    v("PauseMusicWhenPlayWinSound", &R::PauseMusicWhenPlayWinSound);
}

// Registers the four components with their authored fields.
void RegisterSlots();

}  // namespace Tessera

/*
 * Works out the layout of slot reels from their child objects and registers the slot components.
 * SlotBoardConfig counts a reel's children and passes the count to Init, which checks it, collects
 * the symbols and, for a SlotReelConfig, precomputes local positions for normal, reversed and
 * free-fall movement. The Copy methods duplicate effect records together with the records nested
 * in them.
 */
#include "Tessera/slots/SlotConfig.h"

#include <string>

#include "Tessera/slots/SlotCodecs.h"
#include "engine/anim/SkeletonGraphic.h"
#include "engine/core/Debug.h"
#include "engine/scene/FieldRegistry.h"

namespace Tessera {

// Gives the playing time of the starting animation, preferring the object's own SkeletonGraphic to
// one in its children. A duration of 2 at time scale 0.5 gives 4. A scale of 0.0001 or less,
// negative ones included, counts as 1, which keeps the division away from zero. Anything missing
// on the way gives 0.
float SuperStackEffectConfig::getSkeletonDuration(engine::GameObject* effect) {
    if (!effect) return 0;
    auto* graphic = effect->GetComponent<engine::SkeletonGraphic>();
    if (!graphic) graphic = effect->GetComponentInChildren<engine::SkeletonGraphic>();
    if (!graphic || !graphic->rig.skeletonData()) return 0;
    const engine::skeletal::Animation* animation =
        graphic->rig.skeletonData()->FindAnimation(graphic->rig.startingAnimation);
    if (!animation) return 0;
    const float scale = graphic->rig.timeScale <= 0.0001f ? 1.0f : graphic->rig.timeScale;
    return animation->duration / scale;
}

namespace {

void LayoutError(const engine::Component* reel, const std::string& what) {
    engine::Debug::LogFormat(engine::LogType::Error, "Reel {0}: {1}",
                             {reel->gameObject() ? reel->gameObject()->name() : std::string(), what});
}

}  // namespace

// Uses the first symbolsCount children as slots. The checks come before the first write, so a
// false result leaves the fields as they were on entry.
bool SlotReelConfig::Init(int id, int symbolsCount) {
    engine::Transform* reel = transform();
    const int n = symbolsCount;
    const int children = reel ? reel->childCount() : 0;
    // Every slot the layout reads must exist before anything changes.
    if (n < 2 || n > children) {
        LayoutError(this, "needs at least two symbol slots and at most its " +
                              std::to_string(children) + " children, was given " +
                              std::to_string(n) + ".");
        return false;
    }
    // With ReelSize 3 and ReelBottomExtendingSize 1 this is slot 3 + 2 - 1 = 4, the last of five
    // when one slot extends the top. When the count is the sum of the three sizes, the check below
    // passes only if the bottom extends by no more slots than the top.
    const int reverseRef = ReelSize + 2 * ReelBottomExtendingSize - 1;
    if (ReverseEnabled && (reverseRef < 0 || reverseRef >= n)) {
        LayoutError(this, "the reversed positions start at slot " + std::to_string(reverseRef) +
                              " of " + std::to_string(n) + ".");
        return false;
    }
    // Five slots with one extending at each end give slot 3, which equals ReelSize when the count
    // comes from FillSymbolsForReel. With no extending slots this would be n itself, one past the
    // end, and a mixed reel is refused.
    const int mixRef = n - ReelTopExtendingSize - ReelBottomExtendingSize;
    if (!FreeFallMode && MixMode && (mixRef < 0 || mixRef >= n)) {
        LayoutError(this, "the mixed fall starts at slot " + std::to_string(mixRef) + " of " +
                              std::to_string(n) + ".");
        return false;
    }

    ID = id;
    std::vector<ObjectRef> symbols(n);
    std::vector<engine::Vector3> p(n);
    for (int i = 0; i < n; ++i) {
        engine::Transform* child = reel->GetChild(i);
        symbols[i] = ObjectRef(child->gameObject());
        p[i] = child->localPosition();
    }
    Symbols = std::move(symbols);
    // A slot without a rectangle has no height.
    auto* second = dynamic_cast<engine::RectTransform*>(reel->GetChild(1));
    // The second slot's height serves as the step for all computed positions, so the slots are
    // taken to be equally high.
    const float h = second ? second->rect().height : 0.0f;
    SymbolSizePlusMargin = h;

    if (ReverseEnabled) {
        // Reversed slot i lies i heights below the reference slot: with h 100 and b.y -200, the
        // first three get -200, -300 and -400.
        const engine::Vector3 b = p[reverseRef];
        std::vector<engine::Vector3> rev(n);
        for (int i = 0; i < n; ++i) rev[i] = {b.x, b.y - static_cast<float>(i) * h, b.z};
        SymbolLocalPositionsReverse = std::move(rev);
    } else {
        SymbolLocalPositionsReverse.reset();
    }

    auto convertUnits = [this] {
        FreeFallSpacing = FreeFallSpacingUnits * UnitSize;
        FreeFallAcceleration = UnitSize * FreeFallAccelerationUnits;
        FreeFallBouncingSpeed = FreeFallBouncingSpeedUnits * UnitSize;
        FreeFallBouncingHeight = UnitSize * FreeFallBouncingHeightUnits;
    };
    // Stacks start positions upwards: slot i sits i + 1 heights and i gaps above ref. With h 100,
    // spacing 20, ref.y 0 and no extra, the first three get 100, 220 and 340. It reads
    // FreeFallSpacing, so convertUnits has to run first.
    auto stackUp = [&](const engine::Vector3& ref, float extra) {
        const float s = FreeFallSpacing;
        std::vector<engine::Vector3> out(n);
        for (int i = 0; i < n; ++i)
            out[i] = {ref.x,
                      ref.y + static_cast<float>(i + 1) * h + static_cast<float>(i) * s + extra,
                      ref.z};
        return out;
    };
    // FreeFallMode wins when MixMode is set as well, which is why the mixRef check above is
    // skipped for it.
    if (FreeFallMode) {
        convertUnits();
        FreeFallLocalPositions = stackUp(p[n - 1], NoMaskFreeFall ? ExtraHeight : 0.0f);
        if (EnableFreeFallEndLocalPositions) {
            FreeFallFixedDistanceToReelBottom = UnitSize * FreeFallFixedDistanceToReelBottomUnits;
            const engine::Vector3 f = p[0];
            std::vector<engine::Vector3> end(n);
            for (int i = 0; i < n; ++i)
                end[i] = {f.x,
                          (f.y - FreeFallFixedDistanceToReelBottom) -
                              static_cast<float>(i) * FreeFallSpacing,
                          f.z};
            FreeFallEndLocalPositions = std::move(end);
        }
    } else if (MixMode) {
        convertUnits();
        FreeFallLocalPositions = stackUp(p[mixRef], 0.0f);
    }
    // Moved out last, because the branches above still read p.
    SymbolLocalPositions = std::move(p);
    return true;
}

// Unlike a SlotReelConfig, a hold reel may have no symbols at all. With bReverse and three
// symbols, slots 0, 1 and 2 take children 2, 1 and 0.
bool HoldReelConfig::Init(int id, int symbolsCount) {
    engine::Transform* reel = transform();
    const int children = reel ? reel->childCount() : 0;
    if (symbolsCount < 0 || symbolsCount > children) {
        LayoutError(this, "hold reel has " + std::to_string(children) + " children, was given " +
                              std::to_string(symbolsCount) + ".");
        return false;
    }
    ID = id;
    std::vector<ObjectRef> symbols(symbolsCount);
    for (int i = 0; i < symbolsCount; ++i)
        symbols[i] = ObjectRef(reel->GetChild(bReverse ? symbolsCount - 1 - i : i)->gameObject());
    Symbols = std::move(symbols);
    return true;
}

bool SlotBoardConfig::FillSymbolsForReel(SlotReelConfig* reelConfig, int id) {
    if (!reelConfig) return false;
    const int c = reelConfig->transform() ? reelConfig->transform()->childCount() : 0;
    const int e = reelConfig->ReelSize + reelConfig->ReelTopExtendingSize +
                  reelConfig->ReelBottomExtendingSize;
    // Cleared before the count check, so a refused reel is left without symbols rather than with
    // those of an earlier call.
    reelConfig->Symbols.reset();
    // Free-fall reels are held to the same count: their layout reads the same slots.
    if (c != e) {
        engine::Debug::LogFormat(engine::LogType::Error,
                                 "Symbols count is {0}, expecting count is {1}.",
                                 {std::to_string(c), std::to_string(e)});
        return false;
    }
    return reelConfig->Init(id, c);
}

bool SlotBoardConfig::FillSymbolsForHoldReel(HoldReelConfig* reelConfig, int id) {
    if (!reelConfig) return false;
    const int c = reelConfig->transform() ? reelConfig->transform()->childCount() : 0;
    return reelConfig->Init(id, c);
}

std::shared_ptr<AdditionalEffectConfig> AdditionalEffectConfig::Copy() const {
    return std::make_shared<AdditionalEffectConfig>(*this);
}

// Fields are copied one by one, so a new field must be added here too, or copies will hold its
// default. The nested record gets its own copy, so changing it does not reach the source.
std::shared_ptr<EffectConfig> EffectConfig::Copy() const {
    auto c = std::make_shared<EffectConfig>();
    c->Prefab = Prefab;
    c->PrefabPath = PrefabPath;
    c->Type = Type;
    c->Layer = Layer;
    c->Duration = Duration;
    c->InstanceCount = InstanceCount;
    c->AutoDestroy = AutoDestroy;
    c->HideSymbol = HideSymbol;
    c->HideSubText1 = HideSubText1;
    c->HideSubImage1 = HideSubImage1;
    c->EnableAdditionalEffect = EnableAdditionalEffect;
    c->AdditionalEffect = AdditionalEffect ? AdditionalEffect->Copy() : nullptr;
    return c;
}

std::shared_ptr<SuperStackEffectConfig> SuperStackEffectConfig::Copy() const {
    auto c = std::make_shared<SuperStackEffectConfig>();
    c->symbolID = symbolID;
    c->width = width;
    c->height = height;
    c->playMainEffectWithTransition = playMainEffectWithTransition;
    c->transitionEffect = transitionEffect ? transitionEffect->Copy() : nullptr;
    c->mainEffect = mainEffect ? mainEffect->Copy() : nullptr;
    c->staticEffect = staticEffect ? staticEffect->Copy() : nullptr;
    return c;
}

namespace {
template <class T>
void RegisterComponent(const char* name) {
    auto builder = engine::ComponentRegistry::Get().Register<T>(name);
    // The component's own Fields list supplies names and members, so a field missing there is not
    // registered.
    T::Fields([&](const char* field, auto member) { builder.Field(field, member); });
}
}  // namespace

void RegisterSlots() {
    RegisterComponent<SlotMachineConfig>("SlotMachineConfig");
    RegisterComponent<SlotBoardConfig>("SlotBoardConfig");
    RegisterComponent<SlotReelConfig>("SlotReelConfig");
    RegisterComponent<HoldReelConfig>("HoldReelConfig");
}

}  // namespace Tessera

// The slot configuration: defaults, authored values from a template document, the reel layout
// with its checks, the hold-reel fill, the effect copies, and scripts reading all of it.
#include <gtest/gtest.h>

#include <cmath>

#include "Tessera/slots/SlotCodecs.h"
#include "Tessera/slots/SlotConfig.h"
#include "engine/anim/SkeletonGraphic.h"
#include "engine/scene/SceneLoader.h"
#include "tests/scripting/Fixture.h"

namespace {

using namespace Tessera;
using scripting_test::ScriptHost;

// Fixture for the slot configuration tests, built on the script host so that C++ and Lua checks
// run against the same objects. Each test calls Boot() before it creates an object or evaluates a
// script. Tests then either build single components by hand with MakeReel, or parse a whole
// machine with BuildMachine, and compare fields directly or as text returned by Eval.
class Slots : public ScriptHost {
protected:
    // A reel object with `children` rect slots 100 high, slot i at (10, 100 * i, 1).
    SlotReelConfig* MakeReel(int children, int size = 3, int top = 2, int bottom = 1) {
        // The true flag asks for a rect transform, which the cast below relies on when it sets the
        // slot size. The default sizes 3 + 2 + 1 add up to 6, so MakeReel(6) gives a reel whose
        // child count matches its own configuration, and other child counts give a mismatch on
        // purpose.
        auto* go = engine::GameObject::Create("Reel", true);
        for (int i = 0; i < children; ++i) {
            auto* slot = engine::GameObject::Create("Slot" + std::to_string(i), true);
            slot->transform()->SetParent(go->transform());
            // The even step of 100 is what the layout tests later read back as the pitch. The x of
            // 10 and z of 1 are nonzero so that a layout which dropped either coordinate would
            // show up in the Vector3 comparisons.
            slot->transform()->SetLocalPosition({10.0f, 100.0f * static_cast<float>(i), 1.0f});
            static_cast<engine::RectTransform*>(slot->transform())->SetSizeDelta({120, 100});
        }
        // The component is added after the children exist, and nothing is laid out here: Symbols
        // and the position lists stay unset until a test calls Init or a board's fill method.
        auto* reel = go->AddComponent<SlotReelConfig>();
        reel->ReelSize = size;
        reel->ReelTopExtendingSize = top;
        reel->ReelBottomExtendingSize = bottom;
        return reel;
    }
    // This is a running total of logged errors, not a count per step. Tests that loop over cases
    // therefore take the value before the call and expect it to grow by exactly one.
    int Errors() const { return log->Count(engine::LogType::Error); }
};

TEST_F(Slots, RecordsStartWithTheirDefaults) {
    Boot();
    // Through the scripts: what a record made at run time holds.
    struct Case {
        // Results are compared as text, so an unset value and an empty one differ: a missing
        // prefab path reads "nil", while freeFallWinAudioId is an empty string and reads "".
        const char* expr;
        const char* value;
    } cases[] = {
        {"Tessera.Symbol.New().height", "4"},
        {"Tessera.Symbol.New().width", "1"},
        {"Tessera.Symbol.New().freeFallWinAudioPriority", "1"},
        {"Tessera.Symbol.New().freeFallWinAudioId", ""},
        {"#Tessera.Symbol.New().symbolEffects", "0"},
        {"Tessera.EffectConfig.New().Duration", "2"},
        {"Tessera.EffectConfig.New().InstanceCount", "2"},
        {"Tessera.EffectConfig.New().HideSymbol", "true"},
        {"Tessera.EffectConfig.New().PrefabPath", "nil"},
        {"Tessera.EffectConfig.New().AdditionalEffect", "nil"},
        {"Tessera.AdditionalEffectConfig.New().AutoDestroy", "true"},
        {"Tessera.AdditionalEffectConfig.New().InstanceCount", "0"},
        {"Tessera.PopUpUIConfig.New().Layer", "13"},
        {"Tessera.PopUpUIConfig.New().Duration", "1"},
        {"Tessera.SuperStackEffectConfig.New().mainEffect", "nil"},
        {"Tessera.SlotReelGroupConfig.New().StoppingNextReelGroupDelay", "0"},
        {"Tessera.MachineEffectsDictionary.New().Count", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("return ") + c.expr), c.value) << c.expr;

    // Components cannot be made with New() as the records above are, so their defaults are read
    // from C++ after adding them to an object. All three sit on one object here because only their
    // initial field values matter.
    auto* go = engine::GameObject::Create("Board");
    auto* board = go->AddComponent<SlotBoardConfig>();
    auto* reel = go->AddComponent<SlotReelConfig>();
    auto* machine = go->AddComponent<SlotMachineConfig>();
    EXPECT_FLOAT_EQ(board->UnitSize, -1.0f);
    EXPECT_FLOAT_EQ(board->StoppingFirstActiveReelDelayPredict, 0.68f);
    EXPECT_FLOAT_EQ(board->BottomHoldTime, 1.0f / 60.0f);
    EXPECT_TRUE(board->PauseMusicWhenPlayWinSound);
    // These two lists are optional: unset is a different state from present but empty. Code
    // reading them has to test for a value first, as the template test does before it dereferences
    // them.
    EXPECT_FALSE(board->HoldReelConfigs.has_value());
    EXPECT_FALSE(board->CelebrationDurationMap.has_value());
    EXPECT_EQ(reel->StopOffset, -2);
    EXPECT_EQ(reel->StripIndexStart, -1);
    EXPECT_EQ(reel->ReelTopExtendingSize, 2);
    EXPECT_FLOAT_EQ(reel->FreeFallSpacing, 30.0f);
    EXPECT_FALSE(reel->Symbols.has_value());
    EXPECT_TRUE(machine->UseDebugStrip);
    // The map exists from the start with no entries, unlike the optional lists on the board, so
    // boards can be looked up or added without creating the map first.
    ASSERT_TRUE(machine->SlotBoardConfigMap);
    EXPECT_EQ(machine->SlotBoardConfigMap->Count(), 0);
}

// One machine: a board with two reels and a hold reel, symbols and two effects.
const char* kMachine = R"({"name": "Machine", "objects": [{"name": "Machine", "id": 1,
  "components": [{"type": "SlotMachineConfig", "UseDebugStrip": false,
    "SlotBoardConfigMap": {"main": {"ref": 2}},
    "MachineEffectConfigsMap": {
      "bigwin": {"PrefabPath": "effects/bigwin", "Type": 3, "VideoClipPath": "v/bigwin",
                 "ClipWidth": 640, "IsSeparate": true, "EnableAdditionalEffect": true,
                 "AdditionalEffect": {"PrefabPath": "effects/glow", "Duration": 1.5,
                                      "Layer": 17}},
      "coins": {"PrefabPath": "effects/coins", "Type": 1, "Duration": 3}},
    "PupUpUIConfigsMap": {"confirm": {"PrefabPath": "ui/confirm", "Type": 2, "Layer": 16}}}],
  "children": [{"name": "Board", "id": 2, "rect": true,
    "components": [{"type": "SlotBoardConfig", "RowCount": 3, "ColumnCount": 2,
      "UnitSize": 186, "PayLine": "0,1,2", "EnableHoldSymbol": true, "MaskColor": [0, 0, 0, 0.5],
      "HoldingSymbolTypes": [1, 2], "CelebrationDurationMap": [1, 2.5],
      "ReelConfigs": [{"ref": 3}, {"ref": 4}], "HoldReelConfigs": [{"ref": 5}],
      "HoldSymbolParent": {"ref": 5, "component": "RectTransform"},
      "LowerBoardLayerObj": {"ref": 3},
      "Symbols": [{"symbolID": 7, "type": 1, "symbolEffects": [{"PrefabPath": "fx/wild",
                    "Layer": 6}]},
                  {"symbolID": 9, "type": 4, "jackpotType": 2, "jackpotMultiple": 5,
                   "imageSizeDelta": [100, 80]}],
      "ReelGroupConfigs": [{"ReelConfigs": [{"ref": 3}], "RotateTimeWhenStopping": 0.5}],
      "SuperStackEffectConfigs": [{"symbolID": 3, "mainEffect": {"Duration": 4}}]}],
    "children": [
      {"name": "Reel0", "id": 3, "rect": true,
       "components": [{"type": "SlotReelConfig", "ReelSize": 3, "ColumnIndex": 0}]},
      {"name": "Reel1", "id": 4, "rect": true,
       "components": [{"type": "SlotReelConfig", "ReelSize": 3, "ColumnIndex": 1,
                       "FreeFallMode": true, "UnitSize": 100}]},
      {"name": "Hold", "id": 5, "rect": true,
       "components": [{"type": "HoldReelConfig", "bReverse": true, "RowIndex": 2}]}]}]}]})";

// Parses the text and returns the first root object. Bad input surfaces as a SceneFormatError
// thrown out of this function, which the broken-template test depends on. The name "machine.json"
// is only a label passed along; no such file is opened here. The caller gets a plain pointer to a
// live object and looks up components on it.
engine::GameObject* BuildMachine(const std::string& text = kMachine) {
    engine::Json doc = engine::SceneLoader::Parse(text, "machine.json");
    return engine::SceneLoader::Build(doc, nullptr, "machine.json").at(0);
}

TEST_F(Slots, AuthoredValuesComeFromTheTemplate) {
    Boot();
    engine::GameObject* root = BuildMachine();
    auto* machine = root->GetComponent<SlotMachineConfig>();
    ASSERT_TRUE(machine);
    EXPECT_FALSE(machine->UseDebugStrip);
    // The map entry was written as {"ref": 2}, an id that belongs to a child appearing later in
    // the document. References may therefore point forward, and the name check below confirms that
    // id 2 led to the Board object's component.
    EXPECT_EQ(machine->SlotBoardConfigMap->Keys(), std::vector<std::string>{"main"});
    SlotBoardConfig* board = machine->SlotBoardConfigMap->Get("main").get();
    ASSERT_TRUE(board);
    EXPECT_EQ(board->gameObject()->name(), "Board");
    EXPECT_EQ(board->RowCount, 3);
    EXPECT_EQ(board->PayLine, "0,1,2");
    EXPECT_FLOAT_EQ(board->MaskColor.a, 0.5f);
    // Enum fields are authored as plain numbers, so [1, 2] has to come back as Wild and Scatter.
    // Renumbering the enum would silently change the meaning of existing templates, and this
    // comparison would catch it.
    EXPECT_EQ(board->HoldingSymbolTypes,
              (std::vector<SymbolType>{SymbolType::Wild, SymbolType::Scatter}));
    ASSERT_TRUE(board->CelebrationDurationMap);
    EXPECT_EQ(*board->CelebrationDurationMap, (std::vector<float>{1.0f, 2.5f}));
    ASSERT_EQ(board->ReelConfigs.size(), 2u);
    EXPECT_EQ(board->ReelConfigs[1]->ColumnIndex, 1);
    // The size is tested in the same expression as the optional, because the element access on the
    // next lines would be undefined on an unset or empty list.
    ASSERT_TRUE(board->HoldReelConfigs && board->HoldReelConfigs->size() == 1);
    EXPECT_TRUE((*board->HoldReelConfigs)[0]->bReverse);
    // The same id 5 is used in two ways. With "component": "RectTransform" it resolves to the
    // transform, and in HoldReelConfigs it resolves to the hold reel component, so the type of the
    // field and the named component decide what a reference yields.
    EXPECT_EQ(board->HoldSymbolParent.get(), (*board->HoldReelConfigs)[0]->transform());
    // Without a component name, a reference held by an object field resolves to the game object
    // itself, here the one that carries the first reel.
    EXPECT_EQ(board->LowerBoardLayerObj.get(), board->ReelConfigs[0]->gameObject());
    ASSERT_EQ(board->Symbols.size(), 2u);
    EXPECT_EQ(board->Symbols[0]->type, SymbolType::Wild);
    ASSERT_EQ(board->Symbols[0]->symbolEffects.size(), 1u);
    EXPECT_EQ(board->Symbols[0]->symbolEffects[0]->Layer, EffectLayer::LowerBoardLayer);
    EXPECT_FLOAT_EQ(board->Symbols[0]->symbolEffects[0]->Duration, 2.0f);  // not authored
    EXPECT_TRUE(board->Symbols[1]->ShowJackpotMultiple());
    // The second symbol gives no height, so the record's default of 4 must survive loading: fields
    // that the template leaves out are not reset to zero.
    EXPECT_EQ(board->Symbols[1]->height, 4);
    EXPECT_FLOAT_EQ(board->Symbols[1]->imageSizeDelta.y, 80.0f);
    ASSERT_EQ(board->ReelGroupConfigs.size(), 1u);
    // Both lists name id 3, and the pointers must be equal: the group refers to the board's own
    // reel and does not get a separate instance.
    EXPECT_EQ(board->ReelGroupConfigs[0]->ReelConfigs[0].get(), board->ReelConfigs[0].get());
    ASSERT_EQ(board->SuperStackEffectConfigs.size(), 1u);
    // Only mainEffect was authored in this record. The other effects stay null, so readers have to
    // check each one before using it.
    EXPECT_FALSE(board->SuperStackEffectConfigs[0]->transitionEffect);
    EXPECT_FLOAT_EQ(board->SuperStackEffectConfigs[0]->mainEffect->Duration, 4.0f);

    auto bigwin = machine->MachineEffectConfigsMap->Get("bigwin");
    ASSERT_TRUE(bigwin);
    EXPECT_TRUE(bigwin->ShowVideoClip());
    EXPECT_EQ(bigwin->ClipWidth, 640u);
    ASSERT_TRUE(bigwin->AdditionalEffect);
    EXPECT_EQ(bigwin->AdditionalEffect->Layer, EffectLayer::AboveAllBoardLayer);
    EXPECT_EQ(*bigwin->AdditionalEffect->PrefabPath, "effects/glow");
    EXPECT_FALSE(machine->MachineEffectConfigsMap->ContainsKey("missing"));
    auto confirm = machine->PupUpUIConfigsMap->Get("confirm");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->Type, PopUpUIType::SkipRoll);
    EXPECT_EQ(confirm->Layer, SlotUILayer::MachineUpperUIUpperLayer);

    // A copy of the live machine keeps every authored value, its references inside the copy.
    engine::GameObject* copy = engine::Instantiate(root);
    auto* copied = copy->GetComponent<SlotMachineConfig>();
    SlotBoardConfig* copiedBoard = copied->SlotBoardConfigMap->Get("main").get();
    ASSERT_TRUE(copiedBoard);
    // Different pointers prove that the copied map leads to the copied board. If the reference
    // still led to the original, changes made through the copy would alter the source machine.
    EXPECT_NE(copiedBoard, board);
    // The reel is reached through the copy's list and its parent is the copied board, so
    // references nested inside lists are redirected too, not just those held in maps.
    EXPECT_EQ(copiedBoard->ReelConfigs[1]->gameObject()->transform()->parent(),
              copiedBoard->transform());
    EXPECT_EQ(copied->MachineEffectConfigsMap->Keys(),
              (std::vector<std::string>{"bigwin", "coins"}));
    EXPECT_FLOAT_EQ(copied->MachineEffectConfigsMap->Get("bigwin")->AdditionalEffect->Duration,
                    1.5f);
}

TEST_F(Slots, BrokenTemplatesAreRefusedWithTheirPlace) {
    Boot();
    struct Case {
        const char* components;
        const char* where;
    } cases[] = {
        {R"([{"type": "SlotBoardConfig", "Symbols": [{"symbolId": 1}]}])", "unknown field"},
        {R"([{"type": "SlotBoardConfig", "Symbols": [{"width": "wide"}]}])", "Symbols/0/width"},
        {R"([{"type": "SlotMachineConfig", "MachineEffectConfigsMap": [1]}])", "object of keys"},
        {R"([{"type": "SlotMachineConfig", "SlotBoardConfigMap": {"a": {"ref": 99}}}])",
         "unknown object id 99"},
    };
    // Each fragment is wrapped in the smallest valid document, so the component list is the only
    // thing that can be wrong. The first case differs from a valid field just in letter case,
    // symbolId against symbolID, and must be rejected instead of being ignored.
    for (const Case& c : cases) {
        std::string doc = std::string(R"({"name": "M", "objects": [{"name": "M", "components": )") +
                          c.components + "}]}";
        try {
            BuildMachine(doc);
            // Reached only when no exception was thrown. Without it, a loader that quietly
            // accepted the bad fragment would let the test pass.
            ADD_FAILURE() << "accepted " << c.components;
        } catch (const engine::SceneFormatError& e) {
            // The message has to help the author find the mistake. For the second case it contains
            // the path Symbols/0/width, where 0 is the zero-based position in the list.
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
        }
    }
}

TEST_F(Slots, FillChecksTheSlotCountInEveryMode) {
    Boot();
    SlotBoardConfig* board = engine::GameObject::Create("Board")->AddComponent<SlotBoardConfig>();
    struct Case {
        int children;
        bool freeFall;
        bool ok;
    } cases[] = {{6, false, true}, {5, false, false}, {5, true, false}, {6, true, true},
                 {7, false, false}};
    // The required count is ReelSize plus both extending sizes, 3 + 2 + 1 = 6. Five is too few and
    // seven too many, so the match must be exact, and free-fall mode gets no exemption.
    for (const Case& c : cases) {
        SlotReelConfig* reel = MakeReel(c.children);
        reel->FreeFallMode = c.freeFall;
        const int before = Errors();
        EXPECT_EQ(board->FillSymbolsForReel(reel, 4), c.ok) << c.children << " " << c.freeFall;
        if (c.ok) {
            EXPECT_EQ(reel->ID, 4);
            ASSERT_TRUE(reel->Symbols);
            EXPECT_EQ(static_cast<int>(reel->Symbols->size()), c.children);
        } else {
            // A refused fill leaves the list unset, so a caller that overlooks the false result
            // does not find a partly filled list.
            EXPECT_FALSE(reel->Symbols);
            EXPECT_EQ(Errors(), before + 1);
            EXPECT_TRUE(log->Contains("Symbols count is " + std::to_string(c.children) +
                                      ", expecting count is 6."));
        }
    }
}

TEST_F(Slots, InitRecordsTheLayout) {
    Boot();
    SlotReelConfig* reel = MakeReel(6);
    ASSERT_TRUE(reel->Init(2, 6));
    EXPECT_EQ(reel->ID, 2);
    // The pitch is measured from the spacing of the slots, 100 here, and not taken from a
    // configured unit size.
    EXPECT_FLOAT_EQ(reel->SymbolSizePlusMargin, 100.0f);
    ASSERT_TRUE(reel->SymbolLocalPositions);
    EXPECT_EQ((*reel->SymbolLocalPositions)[5], engine::Vector3(10, 500, 1));
    EXPECT_EQ((*reel->Symbols)[3].get()->name(), "Slot3");
    // The reversed and free-fall lists are filled only in their own modes, so an unset list tells
    // readers that the mode was off.
    EXPECT_FALSE(reel->SymbolLocalPositionsReverse);
    EXPECT_FALSE(reel->FreeFallLocalPositions);
    EXPECT_FLOAT_EQ(reel->FreeFallSpacing, 30.0f);  // normal mode leaves the free-fall values

    // Reversed: from child 4 (3 + 2 * 1 - 1) downwards one pitch apart.
    reel = MakeReel(6);
    reel->ReverseEnabled = true;
    ASSERT_TRUE(reel->Init(0, 6));
    ASSERT_TRUE(reel->SymbolLocalPositionsReverse);
    EXPECT_EQ((*reel->SymbolLocalPositionsReverse)[0], engine::Vector3(10, 400, 1));
    EXPECT_EQ((*reel->SymbolLocalPositionsReverse)[5], engine::Vector3(10, -100, 1));

    // Free fall with the defaults: spacing 0.9 * 186 in single precision, stacked from the last
    // slot; end positions downwards from the first.
    reel = MakeReel(6);
    reel->FreeFallMode = true;
    reel->NoMaskFreeFall = true;
    reel->ExtraHeight = 7;
    reel->EnableFreeFallEndLocalPositions = true;
    ASSERT_TRUE(reel->Init(0, 6));
    const float s = 0.9f * 186.0f;
    EXPECT_FLOAT_EQ(reel->FreeFallSpacing, s);
    EXPECT_NEAR(reel->FreeFallSpacing, 167.4f, 1e-3);
    // Acceleration and bouncing speed are 2 * 186 = 372 and the bounce height is 18.6. These
    // follow the configured unit size of 186, even though the slots in this reel are only 100
    // apart.
    EXPECT_FLOAT_EQ(reel->FreeFallAcceleration, 372.0f);
    EXPECT_FLOAT_EQ(reel->FreeFallBouncingSpeed, 372.0f);
    EXPECT_FLOAT_EQ(reel->FreeFallBouncingHeight, 186.0f * 0.1f);
    ASSERT_TRUE(reel->FreeFallLocalPositions);
    // Entry i lies at the reference slot's y plus (i + 1) pitches, i spacings and the extra
    // height. Entry 0 is 500 + 100 + 7 = 607, and entry 2 is 500 + 300 + 334.8 + 7 = 1141.8.
    EXPECT_FLOAT_EQ((*reel->FreeFallLocalPositions)[0].y, 500 + 100 + 7);
    EXPECT_FLOAT_EQ((*reel->FreeFallLocalPositions)[2].y, 500 + 3 * 100 + 2 * s + 7);
    EXPECT_FLOAT_EQ(reel->FreeFallFixedDistanceToReelBottom, 186.0f * 5.0f);
    ASSERT_TRUE(reel->FreeFallEndLocalPositions);
    // End positions start 930 below the first slot at y 0 and go down by one spacing per entry, so
    // entry 1 is -930 - 167.4 = -1097.4.
    EXPECT_FLOAT_EQ((*reel->FreeFallEndLocalPositions)[1].y, (0 - 930.0f) - s);

    // Mixed: from slot n - top - bottom = 3, no extra height, no end positions.
    reel = MakeReel(6);
    reel->MixMode = true;
    reel->NoMaskFreeFall = true;
    reel->ExtraHeight = 7;
    reel->EnableFreeFallEndLocalPositions = true;
    ASSERT_TRUE(reel->Init(0, 6));
    // Mixed mode uses the same stacking from slot 3, whose y is 300: entry 1 is 300 + 200 + 167.4
    // = 667.4. ExtraHeight is set to 7 above precisely to show that it is left out.
    EXPECT_FLOAT_EQ((*reel->FreeFallLocalPositions)[1].y, 300 + 2 * 100 + s);
    EXPECT_FALSE(reel->FreeFallEndLocalPositions);
}

TEST_F(Slots, InitRefusesLayoutsThatReadPastTheSlots) {
    Boot();
    // Each row makes one index fall outside the slots. Reversed layout starts at size + 2 * bottom
    // - 1, giving 6 + 2 - 1 = 7 of six slots, or 0 + 0 - 1 = -1. Mixed layout starts at count -
    // top - bottom, giving 4 - 3 - 2 = -1. A single slot has no neighbour to measure the pitch
    // from.
    struct Case {
        const char* what;
        int children, count, size, top, bottom;
        bool reverse, mix;
    } cases[] = {
        {"one slot has no pitch", 1, 1, 0, 0, 0, false, false},
        {"more slots than children", 4, 6, 3, 2, 1, false, false},
        {"reversed reference past the end", 6, 6, 6, 2, 1, true, false},
        {"reversed reference before the start", 6, 6, 0, 2, 0, true, false},
        {"mixed reference before the start", 4, 4, 1, 3, 2, false, true},
        {"negative count", 3, -1, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SlotReelConfig* reel = MakeReel(c.children, c.size, c.top, c.bottom);
        reel->ReverseEnabled = c.reverse;
        reel->MixMode = c.mix;
        // A marker unlike the 5 passed to Init. If it survives, all checks ran before the first
        // write, so a refused reel keeps its earlier state.
        reel->ID = 77;
        const int before = Errors();
        EXPECT_FALSE(reel->Init(5, c.count)) << c.what;
        EXPECT_EQ(Errors(), before + 1) << c.what;
        EXPECT_EQ(reel->ID, 77) << c.what;  // untouched
        EXPECT_FALSE(reel->Symbols) << c.what;
        EXPECT_FALSE(reel->SymbolLocalPositions) << c.what;
    }
}

TEST_F(Slots, HoldReelListsItsChildren) {
    Boot();
    for (bool reverse : {false, true}) {
        auto* go = engine::GameObject::Create("Hold");
        for (int i = 0; i < 3; ++i)
            engine::GameObject::Create("S" + std::to_string(i))->transform()->SetParent(go->transform());
        // The children are attached before the fill, which lists them in child order, or from last
        // to first when bReverse is set.
        auto* hold = go->AddComponent<HoldReelConfig>();
        hold->bReverse = reverse;
        SlotBoardConfig* board = go->AddComponent<SlotBoardConfig>();
        ASSERT_TRUE(board->FillSymbolsForHoldReel(hold, 9));
        EXPECT_EQ(hold->ID, 9);
        ASSERT_TRUE(hold->Symbols && hold->Symbols->size() == 3);
        EXPECT_EQ((*hold->Symbols)[0]->name(), reverse ? "S2" : "S0");
        EXPECT_EQ((*hold->Symbols)[2]->name(), reverse ? "S0" : "S2");
        // Asking for four slots when there are three children fails, and the ID from the earlier
        // successful fill stays at 9.
        EXPECT_FALSE(hold->Init(1, 4));
        EXPECT_EQ(hold->ID, 9);
    }
}

TEST_F(Slots, CopiesTakeTheirFieldsAndOwnTheirEffects) {
    Boot();
    auto* prefab = engine::GameObject::Create("Fx");
    // Where the defaults are known from the first test, the values chosen here differ from them:
    // Duration 5 against 2, InstanceCount 1 against 2, HideSymbol false against true. A field
    // forgotten by Copy would then show its default and fail.
    EffectConfig video;
    video.Prefab = ObjectRef(prefab);
    video.PrefabPath = "fx/a";
    video.VideoClip = VideoClipRef(prefab);
    video.VideoClipPath = "v/a";
    video.ClipWidth = 320;
    video.ClipHeight = 200;
    video.IsSeparate = true;
    video.Type = EffectType::Video;
    video.Layer = EffectLayer::TopLayer;
    video.Duration = 5;
    video.InstanceCount = 1;
    video.AutoDestroy = false;
    video.HideSymbol = false;
    video.HideSubText1 = true;
    video.HideSubImage1 = true;
    video.EnableAdditionalEffect = true;
    video.AdditionalEffect = std::make_shared<AdditionalEffectConfig>();
    video.AdditionalEffect->Duration = 0.25f;
    video.AdditionalEffect->Prefab = ObjectRef(prefab);

    auto copy = video.Copy();
    EXPECT_EQ(copy->Prefab.get(), prefab);  // the template is shared
    EXPECT_EQ(*copy->PrefabPath, "fx/a");
    EXPECT_EQ(copy->Type, EffectType::Video);
    EXPECT_EQ(copy->Layer, EffectLayer::TopLayer);
    EXPECT_FLOAT_EQ(copy->Duration, 5);
    EXPECT_EQ(copy->InstanceCount, 1);
    EXPECT_FALSE(copy->AutoDestroy);
    EXPECT_FALSE(copy->HideSymbol);
    EXPECT_TRUE(copy->HideSubText1 && copy->HideSubImage1 && copy->EnableAdditionalEffect);
    // Not copied: the video fields and IsSeparate keep their defaults.
    EXPECT_EQ(copy->VideoClip.get(), nullptr);
    EXPECT_FALSE(copy->VideoClipPath);
    EXPECT_EQ(copy->ClipWidth, 0u);
    EXPECT_EQ(copy->ClipHeight, 0u);
    EXPECT_FALSE(copy->IsSeparate);
    ASSERT_TRUE(copy->AdditionalEffect);
    // The additional effect must be a new record with equal values. Sharing the pointer would let
    // a change to one effect's extra settings leak into its copy, while the prefab inside it is
    // still shared.
    EXPECT_NE(copy->AdditionalEffect, video.AdditionalEffect);
    EXPECT_FLOAT_EQ(copy->AdditionalEffect->Duration, 0.25f);
    EXPECT_EQ(copy->AdditionalEffect->Prefab.get(), prefab);
    // Copying an effect without an additional one must keep it null, neither dereferencing it nor
    // creating an empty record.
    EXPECT_FALSE(EffectConfig().Copy()->AdditionalEffect);

    SuperStackEffectConfig stack;
    stack.symbolID = 4;
    stack.width = 2;
    stack.height = 3;
    stack.playMainEffectWithTransition = true;
    stack.mainEffect = video.Copy();
    auto stackCopy = stack.Copy();
    EXPECT_EQ(stackCopy->symbolID, 4);
    EXPECT_EQ(stackCopy->width, 2);
    EXPECT_EQ(stackCopy->height, 3);
    EXPECT_TRUE(stackCopy->playMainEffectWithTransition);
    ASSERT_TRUE(stackCopy->mainEffect);
    // The nested effect is duplicated as well, so a super-stack copy can be adjusted on its own.
    // The two effects that were not set stay null in the copy.
    EXPECT_NE(stackCopy->mainEffect, stack.mainEffect);
    EXPECT_FLOAT_EQ(stackCopy->mainEffect->Duration, 5);
    EXPECT_FALSE(stackCopy->transitionEffect);
    EXPECT_FALSE(stackCopy->staticEffect);
}

TEST_F(Slots, ScriptsReadAndWriteTheConfiguration) {
    Boot();
    engine::GameObject* root = BuildMachine();
    ASSERT_TRUE(root);
    // The global stays in the Lua state between the two Eval calls, so the second script finds the
    // same machine again.
    L().SetGlobal("machineObj", luart::Value::Object(root));
    // Lists are one-based in Lua, so Symbols[1] is the record that C++ sees as Symbols[0], with
    // symbolID 7. An unset optional list such as ChildBoardConfigList reads as nil.
    EXPECT_EQ(Eval(R"(
        local m = machineObj:GetComponent("SlotMachineConfig")
        local board = m.SlotBoardConfigMap:Get("main")
        local keys = m.MachineEffectConfigsMap:Keys()
        local fx = m.MachineEffectConfigsMap:Get("bigwin")
        local pop = m.PupUpUIConfigsMap:Get("confirm")
        return table.concat({board.RowCount, board.PayLine, #board.ReelConfigs,
            board.Symbols[1].symbolID, board.Symbols[2].jackpotType == Tessera.JackpotType.Number
            and "number" or "?", keys[1], keys[2], fx.Type == Tessera.EffectType.Video and "video"
            or "?", fx.AdditionalEffect.PrefabPath, tostring(fx:ShowAdditionalEffect()),
            tostring(board:ShowHoldSymbol()), pop.Layer, #board.HoldReelConfigs,
            tostring(board.ChildBoardConfigList), tostring(m.SlotBoardConfigMap:ContainsKey("x"))},
            " ")
    )"),
              "3 0,1,2 2 7 number bigwin coins video effects/glow true true 16 1 nil false");

    // Writes go through to the records and the components.
    EXPECT_EQ(Eval(R"(
        local m = machineObj:GetComponent("SlotMachineConfig")
        local board = m.SlotBoardConfigMap:Get("main")
        board.Symbols[1].symbolID = 70
        board.RowCount = 4
        local s = Tessera.Symbol.New()
        s.type = Tessera.SymbolType.Scatter
        local list = board.Symbols
        list[#list + 1] = s
        board.Symbols = list
        local e = Tessera.EffectConfig.New()
        e.Duration = 9
        e.AdditionalEffect = Tessera.AdditionalEffectConfig.New()
        m.MachineEffectConfigsMap:Set("new", e:Copy())
        return "ok"
    )"),
              "ok");
    // Reading back from C++ shows that the scripts changed the live objects. The third symbol is
    // expected only after the script assigned the extended list back to board.Symbols, and the
    // effect stored under "new" is a copy made in Lua that kept its additional effect.
    auto* machine = root->GetComponent<SlotMachineConfig>();
    SlotBoardConfig* board = machine->SlotBoardConfigMap->Get("main").get();
    EXPECT_EQ(board->Symbols[0]->symbolID, 70);
    EXPECT_EQ(board->RowCount, 4);
    ASSERT_EQ(board->Symbols.size(), 3u);
    EXPECT_EQ(board->Symbols[2]->type, SymbolType::Scatter);
    ASSERT_TRUE(machine->MachineEffectConfigsMap->Get("new"));
    EXPECT_FLOAT_EQ(machine->MachineEffectConfigsMap->Get("new")->Duration, 9);
    EXPECT_TRUE(machine->MachineEffectConfigsMap->Get("new")->AdditionalEffect);
}

TEST_F(Slots, ScriptsRunTheLayout) {
    Boot();
    SlotReelConfig* reel = MakeReel(6);
    L().SetGlobal("reel", luart::Value::Object(reel));
    // The second Init asks for nine slots of six and returns false, yet the values are read
    // afterwards: six symbols and six positions remain from the first run. A failed layout
    // therefore does not discard an earlier good one.
    EXPECT_EQ(Eval(R"(
        reel.FreeFallMode = true
        local ok = reel:Init(3, 6)
        local p = reel.FreeFallLocalPositions
        local bad = reel:Init(3, 9)
        local g = Tessera.SlotReelGroupConfig.New()
        g:AddReelConfig(reel)
        return table.concat({tostring(ok), reel.ID, #reel.Symbols, reel.Symbols[1].name,
            string.format("%.1f", reel.FreeFallSpacing), #p, tostring(reel:IsNormal()),
            tostring(bad), #g.ReelConfigs, Tessera.SymbolEffectType.TriggerAnimation,
            Tessera.EffectLayer.AboveAllBoardLayer}, " ")
    )"),
              "true 3 6 Slot0 167.4 6 false false 1 5 17");
}

}  // namespace

namespace {

// The super-stack effect's skeleton length: the starting animation's duration over the
// graphic's time scale, found on the object or below it.
TEST_F(Slots, SuperStackSkeletonDurationFollowsTheStartingAnimationAndTimeScale) {
    // The only animation has its last key at 2, which makes it 2 seconds long. The expected values
    // below are all based on that length.
    std::string error;
    auto data = engine::skeletal::SkeletonData::Parse(
        R"({"bones": [{"name": "root"}],
            "animations": {"stack": {"bones": {"root": {"rotate": [[0, 0], [2, 90]]}}}}})",
        &error);
    ASSERT_TRUE(data) << error;
    Boot();
    auto* effect = engine::GameObject::Create("Effect", true);
    // A null object, an object with no graphic and a graphic without data all give 0 instead of
    // failing, so callers can ask before the effect is fully set up.
    EXPECT_EQ(SuperStackEffectConfig::getSkeletonDuration(nullptr), 0);
    EXPECT_EQ(SuperStackEffectConfig::getSkeletonDuration(effect), 0);  // no graphic
    auto* child = engine::GameObject::Create("Spine", true);
    child->transform()->SetParent(effect->transform());
    auto* graphic = child->AddComponent<engine::SkeletonGraphic>();
    EXPECT_EQ(SuperStackEffectConfig::getSkeletonDuration(effect), 0);  // no data
    graphic->rig.startingAnimation = "stack";
    graphic->rig.SetSkeletonData(data);
    // The length is divided by the time scale: 2 / 0.5 = 4 and 2 / 2 = 1. Zero, negative and tiny
    // scales fall back to the unscaled 2 seconds; dividing by 0.0001 would otherwise give 20000.
    struct Case {
        float timeScale, seconds;
    } cases[] = {{1, 2}, {0, 2}, {0.0001f, 2}, {-3, 2}, {0.5f, 4}, {2, 1}};
    for (const Case& c : cases) {
        graphic->rig.timeScale = c.timeScale;
        EXPECT_FLOAT_EQ(SuperStackEffectConfig::getSkeletonDuration(effect), c.seconds) << c.timeScale;
    }
    // An animation name that the data does not contain yields 0, even though the graphic and its
    // data are present.
    graphic->rig.startingAnimation = "missing";
    EXPECT_EQ(SuperStackEffectConfig::getSkeletonDuration(effect), 0);
}

}  // namespace

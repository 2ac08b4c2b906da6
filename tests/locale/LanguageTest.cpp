// Localisation: the stored language, lookups and their misses, the change listeners, and the
// language control filling texts and images, from C++ and from the scripts.
#include <gtest/gtest.h>

#include "Tessera/locale/Language.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/render/ImageConversion.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/SceneLoader.h"
#include "engine/ui/UI.h"
#include "scripting/components/LuaComponent.h"
#include "tests/scripting/Fixture.h"

namespace {

using namespace Tessera;
using scripting_test::ScriptHost;

// Each entry serves a case: only_en lacks FR, broken is no table at all, and flag holds image
// paths instead of text. No entry has TK, the language the manager starts with when none is
// stored.
const char* kTable = R"(
LanguageDesc = {
    hello = {EN = "Hello", FR = "Bonjour"},
    only_en = {EN = "English only"},
    flag = {EN = "ui/flag_en.png", FR = "ui/flag_fr.png"},
    broken = "not a table",
}
)";

class Language : public ScriptHost {
protected:
    // Boots a device whose sprites come from the built-in resources, defines the table (unless
    // told not to) and adds the manager as the boot component does after the main script.
    LanguageManager* Start(const char* table = kTable, const char* stored = nullptr) {
        Boot(engine::RuntimePlatform::Android, /*debugMode=*/true);
        scripting_test::fs::create_directories(dir / "data");
        // The preferences, the stored language and the table all have to be in place before the
        // manager is added, because it picks them up as it starts. A null stored leaves the key
        // unset, and a null table leaves LanguageDesc undefined.
        engine::PlayerPrefs::Open((dir / "data" / "prefs.db").string());
        if (stored) engine::PlayerPrefs::SetString(LanguageManager::kSettingKey, stored);
        if (table) L().DoString(table);
        return root->AddComponent<LanguageManager>();
    }
    // Writes an image whose size is its identity: the tests tell sprites apart by texture width,
    // so the pixels do not matter.
    void WritePng(const std::string& rel, int w, int h) {
        engine::Texture2D tex(w, h);
        auto png = engine::ImageConversion::EncodeToPNG(tex);
        scripting_test::WriteFile(dir / "resources" / rel,
                                  std::string(png.begin(), png.end()));
    }
    // Counts the errors logged so far, not those of one call, so a test compares the count before
    // and after.
    int Errors() const { return log->Count(engine::LogType::Error); }
    void TearDown() override {
        // Start opened the store, so close it before the base fixture goes; the next Start opens
        // one in its own directory.
        engine::PlayerPrefs::Close();
        ScriptHost::TearDown();
    }
};

TEST_F(Language, StartsFromTheStoredLanguage) {
    // Nothing stored means TK, and as the table has no TK texts the lookup of hello comes back
    // empty.
    struct Case {
        const char* stored;
        const char* expected;
        const char* hello;
    } cases[] = {{nullptr, "TK", ""}, {"EN", "EN", "Hello"}, {"FR", "FR", "Bonjour"}};
    for (const Case& c : cases) {
        // Each round needs a fresh host, so the fixture is set up and torn down by hand inside the
        // pair gtest runs around the body. Both methods therefore have to bear being called twice
        // in a row.
        SetUp();
        LanguageManager* lm = Start(kTable, c.stored);
        ASSERT_EQ(LanguageManager::Instance(), lm);
        EXPECT_EQ(lm->CurrentLang(), c.expected);
        EXPECT_EQ(lm->GetValue("hello"), c.hello);
        TearDown();
    }
}

TEST_F(Language, MissesGiveEmptyTextAndOneErrorEach) {
    LanguageManager* lm = Start(kTable, "FR");
    // Three ways to miss: a key without the current language, an unknown key, and an entry that is
    // not a table. The first does not fall back to the English text.
    for (const char* key : {"only_en", "nope", "broken"}) {
        const int before = Errors();
        EXPECT_EQ(lm->GetValue(key), "") << key;
        EXPECT_EQ(Errors(), before + 1) << key;
        EXPECT_TRUE(log->Contains(std::string(key) + " not found!")) << key;
    }
    // The same key is found once the language has it, so the earlier miss was not remembered.
    lm->SetLanguage("EN");
    EXPECT_EQ(lm->GetValue("only_en"), "English only");
}

TEST_F(Language, WithoutATableEveryLookupIsEmpty) {
    LanguageManager* lm = Start(nullptr, "EN");
    // Logged while the manager was being added, before any lookup.
    EXPECT_TRUE(log->Contains("_luaData is null."));
    EXPECT_EQ(lm->GetValue("hello"), "");
    EXPECT_TRUE(log->Contains("hello not found!"));
    // A control refreshes to empty texts, without a crash.
    auto* go = engine::GameObject::Create("Label", true);
    auto* text = go->AddComponent<engine::Text>();
    // A text that is not empty beforehand shows that Refresh wrote the empty string.
    text->text = "before";
    auto* control = go->AddComponent<LanguageControl>();
    control->textGroups.push_back({engine::Ref<engine::Text>(text), "hello"});
    control->Refresh();
    EXPECT_EQ(text->text, "");
}

TEST_F(Language, ListenersRunOnChangesOnly) {
    LanguageManager* lm = Start(kTable, "EN");
    int calls = 0;
    auto token = lm->AddChangeListener([&] { ++calls; });
    // Choosing the current language again is no change, so nobody is called.
    lm->SetLanguage("EN");
    EXPECT_EQ(calls, 0);
    lm->SetLanguage("FR");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lm->CurrentLang(), "FR");
    // Not stored: the scripts store the choice.
    EXPECT_EQ(engine::PlayerPrefs::GetString(LanguageManager::kSettingKey), "EN");
    // A listener that throws is logged; the next still runs.
    lm->RemoveChangeListener(token);
    lm->AddChangeListener([] { throw std::runtime_error("listener broke"); });
    // Added after the throwing listener, so it is reached just when the exception is caught per
    // listener. The counting listener from before was removed, hence calls goes from 1 to 2 and
    // not to 3.
    lm->AddChangeListener([&] { ++calls; });
    lm->SetLanguage("EN");
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(log->Contains("listener broke"));
}

TEST_F(Language, ControlFillsTextsAndImagesAndFollowsSwitches) {
    // The widths 4 and 8 tell later which flag is loaded. The files have to exist before the
    // control first refreshes.
    WritePng("ui/flag_en.png", 4, 4);
    WritePng("ui/flag_fr.png", 8, 2);
    Start(kTable, "EN");
    // An authored control: a text and an image of the same template, no script component.
    const char* doc = R"({"name": "Panel", "objects": [{"name": "Panel", "rect": true,
      "components": [{"type": "LanguageControl",
        "textGroups": [{"text": {"ref": 2}, "key": "hello"}, {"text": {"ref": 2}, "key": ""}],
        "imageGroups": [{"image": {"ref": 3}, "key": "flag"}, {"image": null, "key": "flag"}]}],
      "children": [
        {"name": "Label", "id": 2, "rect": true, "components": [{"type": "Text"}]},
        {"name": "Flag", "id": 3, "rect": true, "components": [{"type": "Image"}]}]}]})";
    // Build returns the root objects, here one panel. The document also holds a text group with an
    // empty key and an image group with a null image. Both must be passed over: the empty key
    // points at the same label and would otherwise wipe its "Hello".
    engine::GameObject* panel = engine::SceneLoader::Build(
        engine::SceneLoader::Parse(doc, "panel.json"), nullptr, "panel.json")[0];
    player->Frame();  // Start: the first refresh
    auto* text = panel->transform()->GetChild(0)->gameObject()->GetComponent<engine::Text>();
    auto* image = panel->transform()->GetChild(1)->gameObject()->GetComponent<engine::Image>();
    EXPECT_EQ(text->text, "Hello");
    ASSERT_TRUE(image->sprite());
    EXPECT_EQ(image->sprite()->texture()->width(), 4);

    // Switching from a script, stored by the script: the control follows.
    EXPECT_EQ(Eval(R"(
        local lm = Tessera.LanguageManager.Instance
        local seen = {}
        local token = lm.ChangeEvent:Add(function() seen[#seen + 1] = lm.CurrentLang end)
        lm.CurrentLang = "FR"
        Engine.PlayerPrefs.SetString("game_language", lm.CurrentLang)
        lm:SetLanguage("FR")
        lm.ChangeEvent:Remove(token)
        lm:SetLanguage("EN")
        lm:SetLanguage("FR")
        return table.concat(seen, ",") .. " " .. lm:GetValue("hello") .. " " .. lm.ChangeEvent.Count
    )"),
              "FR Bonjour 1");
    // In the script above, the assignment to CurrentLang fires the event once, and
    // SetLanguage("FR") right after changes nothing. The two later switches come after the
    // listener was removed, so seen holds a single FR. The count of 1 that remains is the
    // control's own listener.
    EXPECT_EQ(text->text, "Bonjour");
    EXPECT_EQ(image->sprite()->texture()->width(), 8);
    EXPECT_EQ(engine::PlayerPrefs::GetString("game_language"), "FR");

    // A destroyed control leaves the listeners.
    engine::Object::DestroyImmediate(panel);
    EXPECT_EQ(Eval("return Tessera.LanguageManager.Instance.ChangeEvent.Count"), "0");
}

TEST_F(Language, ControlCallsItsScriptAfterEveryRefresh) {
    LanguageManager* lm = Start(kTable, "EN");
    // CreateObject turns the component's path and object into a script instance, so it has to be
    // defined before the scene is built. The handler records what it saw before it throws, which
    // is why the failing FR call still leaves an entry.
    L().DoString(R"(
        seen = {}
        local Label = {} Label.__index = Label
        function Label:OnLanguageChange()
            local text = self.go:GetComponent("Text").text
            seen[#seen + 1] = Tessera.LanguageManager.Instance.CurrentLang .. "=" .. text
            if text == "Bonjour" then error("script broke") end
        end
        function CreateObject(path, go) return setmetatable({go = go}, Label) end)");
    const char* doc = R"({"name": "Label", "objects": [{"name": "Label", "id": 1, "rect": true,
      "components": [{"type": "Text"}, {"type": "LuaComponent", "LuaFilePath": "Label"},
        {"type": "LanguageControl", "textGroups": [{"text": {"ref": 1}, "key": "hello"}]}]}]})";
    engine::GameObject* label = engine::SceneLoader::Build(
        engine::SceneLoader::Parse(doc, "label.json"), nullptr, "label.json")[0];
    // The first frame performs the first refresh and so gives the first "EN=Hello".
    player->Frame();
    auto* control = label->GetComponent<LanguageControl>();
    // The document does not link the two components; the control has found the script component on
    // its own object.
    ASSERT_TRUE(control->luaComponent.get());
    ASSERT_TRUE(control->luaComponent->IsBound());
    // The script sees the text already filled; its error is logged and the switch goes on.
    lm->SetLanguage("FR");
    lm->SetLanguage("EN");
    // Three entries: the first frame, the switch to FR and the switch back. The last one shows
    // that the error in the FR call did not cut the script off from later changes.
    EXPECT_EQ(Eval("return table.concat(seen, ',')"), "EN=Hello,FR=Bonjour,EN=Hello");
    EXPECT_TRUE(log->Contains("script broke"));
}

}  // namespace

#pragma once
// The client's texts and language-specific images. The game's scripts define a global table
// "LanguageDesc" (key -> {language code -> string}); LanguageManager keeps the current code and
// looks keys up in it, LanguageControl fills the texts and images of its object and refreshes
// them on every change of language.
#include <functional>
#include <string>
#include <vector>

#include "base/SubscriberList.h"
#include "Tessera/foundation/InstanceSlot.h"
#include "engine/core/Component.h"
#include "engine/ui/UI.h"
#include "scripting/runtime/Luart.h"

namespace Tessera {

class LuaComponent;

class LanguageManager : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LanguageManager"; }
    static LanguageManager* Instance() { return InstanceSlot<LanguageManager>::Get(); }

    // Stored-settings key of the chosen language, and the language without one.
    static inline const std::string kSettingKey = "game_language";
    static inline const std::string kDefaultLanguage = "TK";

    const std::string& CurrentLang() const { return _currentLang; }
    void SetCurrentLang(const std::string& lang) { SetLanguage(lang); }
    // Makes lang current and runs ChangeEvent when it differs; the choice is not stored here.
    void SetLanguage(const std::string& lang);
    // The current language's string for key; "" (and one error line) when there is none.
    std::string GetValue(const std::string& key) const;

    // Parameterless listeners run after each change of language. A listener that throws is
    // logged and the others still run.
    using Listener = std::function<void()>;
    using Token = base::SubscriberList<>::Token;
    Token AddChangeListener(Listener listener);
    void RemoveChangeListener(Token token);
    std::size_t ChangeListenerCount() const { return ChangeEvent.Size(); }

    void Awake() override;
    void OnDestroy() override;

private:
    std::string _currentLang = kDefaultLanguage;
    luart::TableRef _luaData;
    base::SubscriberList<> ChangeEvent;
};

struct TextGroup {
    engine::Ref<engine::Text> text;
    std::string key;
};
struct ImageGroup {
    engine::Ref<engine::Image> image;
    std::string key;
};

class LanguageControl : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LanguageControl"; }

    std::vector<TextGroup> textGroups;
    std::vector<ImageGroup> imageGroups;
    engine::Ref<LuaComponent> luaComponent;

    // Fills every text and image from the current language, then calls the script's
    // "OnLanguageChange" when the object has a LuaComponent.
    void Refresh();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    LanguageManager::Token m_token = 0;
    engine::Ref<LanguageManager> m_manager;
};

// Registers LanguageManager and LanguageControl (with the authored groups).
void RegisterLocale();

}  // namespace Tessera

/*
 * Looks keys up in a script-defined table and writes the resulting strings and sprites into UI
 * components. LanguageManager::Awake takes hold of the table, so the script that defines it has to
 * run before then. LanguageControl::Refresh asks GetValue for each key, once from Start and again
 * whenever SetLanguage raises ChangeEvent. The codecs at the top and RegisterLocale tie the
 * authored field names to the members that Refresh reads.
 */
#include "Tessera/locale/Language.h"

#include "Tessera/assets/TextureManager.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/io/PlayerPrefs.h"
#include "engine/scene/FieldRegistry.h"
#include "scripting/components/LuaComponent.h"
#include "scripting/host/LuaManager.h"

namespace engine {

// Authored groups: {"text": {"ref": id}, "key": "..."} and {"image": {"ref": id}, "key": "..."}.
template <>
struct FieldCodec<Tessera::TextGroup> {
    // Both members are optional: an absent name leaves that member as it was, so a fresh group
    // without "key" keeps an empty key and Refresh skips it.
    static void Load(Tessera::TextGroup& g, const Json& j, LoadContext& ctx) {
        if (!j.is_object()) ctx.Fail("expected a text group object");
        if (j.contains("text")) FieldCodec<Ref<Text>>::Load(g.text, j["text"], ctx);
        if (j.contains("key")) FieldCodec<std::string>::Load(g.key, j["key"], ctx);
    }
    static Json Save(const Tessera::TextGroup& g, SaveContext& ctx) {
        return Json{{"text", FieldCodec<Ref<Text>>::Save(g.text, ctx)}, {"key", g.key}};
    }
};
template <>
struct FieldCodec<Tessera::ImageGroup> {
    // The key is looked up like a text key; the string found is then the sprite name that Refresh
    // gives to TextureManager.
    static void Load(Tessera::ImageGroup& g, const Json& j, LoadContext& ctx) {
        if (!j.is_object()) ctx.Fail("expected an image group object");
        if (j.contains("image")) FieldCodec<Ref<Image>>::Load(g.image, j["image"], ctx);
        if (j.contains("key")) FieldCodec<std::string>::Load(g.key, j["key"], ctx);
    }
    static Json Save(const Tessera::ImageGroup& g, SaveContext& ctx) {
        return Json{{"image", FieldCodec<Ref<Image>>::Save(g.image, ctx)}, {"key", g.key}};
    }
};

}  // namespace engine

namespace Tessera {

void LanguageManager::Awake() {
    _currentLang = engine::PlayerPrefs::GetString(kSettingKey, kDefaultLanguage);
    // The manager or its VM may not exist yet. _luaData then stays empty, and each later GetValue
    // is a miss.
    if (LuaManager* lm = LuaManager::Instance(); lm && lm->GetLuaState()) {
        luart::Value desc = lm->GetLuaState()->GetGlobal("LanguageDesc");
        if (desc.GetType() == luart::Value::Type::Table) _luaData = desc.AsTable();
    }
    if (_luaData.IsNone()) engine::Debug::LogError("_luaData is null.");
    // Only a report: Awake goes on and puts this instance in the slot.
    if (InstanceSlot<LanguageManager>::Get())
        engine::Debug::LogError("LanguageManager is a Singleton Class!");
    InstanceSlot<LanguageManager>::Set(this);
}

void LanguageManager::OnDestroy() {
    ChangeEvent.Clear();
    InstanceSlot<LanguageManager>::Release(this);
}

void LanguageManager::SetLanguage(const std::string& lang) {
    // Setting the current language again raises no event, so nothing is refreshed.
    if (lang == _currentLang) return;
    // Assigned before the event, because the listeners read it through GetValue.
    _currentLang = lang;
    ChangeEvent.Invoke();
}

// With LanguageDesc.title = {TK = "Hi"}, key "title" gives "Hi" while the language is "TK"; under
// "EN" the entry has no string, so the error is logged and "" returned. A value that is not a
// string counts as a miss too.
std::string LanguageManager::GetValue(const std::string& key) const {
    // No table (none was defined, or its VM is gone): every lookup misses.
    if (!_luaData.IsNone()) {
        try {
            luart::Value entry = _luaData.Get(key);
            if (entry.GetType() == luart::Value::Type::Table) {
                luart::Value text = entry.AsTable().Get(_currentLang);
                if (text.GetType() == luart::Value::Type::String) return text.AsString();
            }
        } catch (const luart::ScriptError& e) {
            LuaManager::LogScriptError(e);
        }
    }
    engine::Debug::LogError(key + " not found!");
    return std::string();
}

LanguageManager::Token LanguageManager::AddChangeListener(Listener listener) {
    // An empty listener is accepted: it does nothing but still gets a token and counts in
    // ChangeListenerCount.
    return ChangeEvent.Add([listener = std::move(listener)] {
        try {
            if (listener) listener();
        } catch (const std::exception& e) {
            engine::Debug::LogException(e);
        }
    });
}

void LanguageManager::RemoveChangeListener(Token token) {
    ChangeEvent.Remove(token);
}

void LanguageControl::Awake() {
    // Replaces whatever the registered "luaComponent" field held before.
    luaComponent = engine::Ref<LuaComponent>(gameObject()->GetComponent<LuaComponent>());
}

void LanguageControl::Start() {
    // Runs before subscribing and without needing a manager, so the object gets its first fill
    // either way.
    Refresh();
    if (LanguageManager* lm = LanguageManager::Instance()) {
        m_manager = engine::Ref<LanguageManager>(lm);
        // The listener captures a Ref and checks it on each call, rather than relying on a raw
        // this.
        engine::Ref<LanguageControl> self(this);
        m_token = lm->AddChangeListener([self] {
            if (LanguageControl* c = self.get()) c->Refresh();
        });
    }
}

void LanguageControl::OnDestroy() {
    // Uses the manager that issued the token, not Instance(), which may be another one by now; a
    // token only means something to its own list.
    if (LanguageManager* lm = m_manager.get()) lm->RemoveChangeListener(m_token);
    m_token = 0;
}

void LanguageControl::Refresh() {
    LanguageManager* lm = LanguageManager::Instance();
    auto lookup = [lm](const std::string& key) {
        if (lm) return lm->GetValue(key);
        engine::Debug::LogError(key + " not found!");
        return std::string();
    };
    // A missing component or an empty key leaves the target alone, but a key that is not found
    // blanks the text.
    for (const TextGroup& g : textGroups)
        if (engine::Text* t = g.text.get(); t && !g.key.empty()) t->text = lookup(g.key);
    for (const ImageGroup& g : imageGroups)
        if (engine::Image* img = g.image.get(); img && !g.key.empty())
            img->set_sprite(TextureManager::Instance()->LoadSprite(lookup(g.key)));
    // Called last, so the script sees the new texts and images.
    if (LuaComponent* lc = luaComponent.get()) {
        try {
            lc->CallLuaFunction("OnLanguageChange");
        } catch (const luart::ScriptError&) {
            // Logged by the component; the other listeners still run.
        }
    }
}

void RegisterLocale() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<LanguageManager>("LanguageManager");
    r.Register<LanguageControl>("LanguageControl")
        .Field("textGroups", &LanguageControl::textGroups)
        .Field("imageGroups", &LanguageControl::imageGroups)
        .Field("luaComponent", &LanguageControl::luaComponent);
}

}  // namespace Tessera

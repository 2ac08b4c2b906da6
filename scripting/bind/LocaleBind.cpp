// Localisation: the language manager (current language, lookups, change listeners) and the
// language control's authored groups.
#include "Tessera/locale/Language.h"
#include "scripting/bind/Groups.h"
#include "scripting/components/LuaComponent.h"

namespace Tessera::bind {

namespace {
// The manager's change listeners as scripts reach them: Add returns a token for Remove.
struct LanguageChangeEvent {
    // Get() is tested for null at every use, so a script may hold the event object without needing
    // the manager to be there.
    engine::Ref<LanguageManager> manager;
};
}  // namespace

// LanguageChangeEvent is registered ahead of LanguageManager, whose ChangeEvent property returns
// it. SetLanguage can be reached in two ways: by assigning CurrentLang on an instance or by
// calling the class function.
void BindLocale(luart::State& state) {
    luart::Module(state, "Tessera")
        .Class<LanguageChangeEvent>("LanguageChangeEvent")
        .Method("Add",
                [](LanguageChangeEvent& e, std::optional<luart::FunctionRef> fn) -> double {
                    LanguageManager* lm = e.manager.get();
                    // Guarded gives an empty handler for a missing or None function and otherwise
                    // logs script errors, so a failing listener does not throw a script error into
                    // the manager.
                    auto handler = Guarded<>(std::move(fn));
                    // The 0 tells the script that no listener was added, because there was no
                    // manager or no usable function.
                    if (!lm || !handler) return 0;
                    // The token travels through the script as a double, and Remove casts it back
                    // to the manager's Token type.
                    return static_cast<double>(lm->AddChangeListener(std::move(handler)));
                })
        .Method("Remove",
                [](LanguageChangeEvent& e, double token) {
                    // Once the manager is gone, removing a listener does nothing, so scripts can
                    // call this late during teardown.
                    if (LanguageManager* lm = e.manager.get())
                        lm->RemoveChangeListener(static_cast<LanguageManager::Token>(token));
                })
        .Property("Count",
                  [](const LanguageChangeEvent& e) -> int {
                      LanguageManager* lm = e.manager.get();
                      // A missing manager counts as zero listeners.
                      return lm ? static_cast<int>(lm->ChangeListenerCount()) : 0;
                  })
        .End()
        .Class<LanguageManager>("LanguageManager")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .StaticProperty("Instance", [] { return LanguageManager::Instance(); })
        .Property(
            "CurrentLang", [](const LanguageManager& m) { return m.CurrentLang(); },
            [](LanguageManager& m, std::string lang) { m.SetLanguage(lang); })
        .Property("ChangeEvent",
                  [](const LanguageManager& m) {
                      // Every read builds a new event object, but all of them refer to the same
                      // manager. A token from Add on one can therefore be given to Remove on
                      // another. The const_cast is there because the getter receives a const
                      // manager while the Ref, through which listeners are added, needs a mutable
                      // one.
                      return LanguageChangeEvent{
                          engine::Ref<LanguageManager>(const_cast<LanguageManager*>(&m))};
                  })
        .Function("SetLanguage", &LanguageManager::SetLanguage)
        .Function("GetValue", &LanguageManager::GetValue)
        .End()
        .Class<LanguageControl>("LanguageControl")
        .Base<engine::Behaviour>()
        .Base<engine::Component>()
        .Base<engine::Object>()
        .Function("Refresh", &LanguageControl::Refresh)
        .Property("luaComponent",
                  [](const LanguageControl& c) { return c.luaComponent.get(); })
        .End();
}

}  // namespace Tessera::bind

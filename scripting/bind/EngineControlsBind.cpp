// The UI controls (selectable, button, toggle and group, slider, scrollbar, scroll view, input
// field, drop-down), their events as delegate objects (AddListener / RemoveListener /
// RemoveAllListeners / Invoke), the event system and its pointer data.
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/core/Debug.h"
#include "engine/core/EngineContext.h"
#include "engine/ui/Controls.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/UI.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

namespace {

// The script functions listening to each control event of a player, so that RemoveListener can
// find the subscription of a function. Keyed by the owner's id (unique in the process) and the
// event's place in it.
struct ScriptListeners : EngineContext::Service {
    // One script subscription. The engine's list can only drop a subscriber by token, while
    // scripts name the function, so the two are kept together.
    struct Entry {
        // Compared with == to the function that a script passes to RemoveListener.
        luart::FunctionRef fn;
        // The value that the subscriber list's Add returned for this function; it means something
        // only to that same list.
        std::uint64_t token;
    };
    // The key is the owner's id and the byte offset of the list inside it. Entries stand in the
    // order they were added, and a function added twice has two. Each entry must match a
    // subscription still in the control's list, so change both together.
    std::map<std::pair<ObjectId, std::size_t>, std::vector<Entry>> byEvent;
    // Drops the entries of owners that can no longer be found. Only the id half of the key is
    // tested, so all events of a destroyed control go at once. AddListener is what calls it, so
    // stale entries, and the functions they hold, stay until the next listener is added.
    void Prune() {
        std::erase_if(byEvent, [](auto& kv) { return !Object::Find(kv.first.first); });
    }
};

// A control's event as scripts see it: the owner and where its list sits in it.
template <class Tag, class... A>
struct ControlEvent {
    // An id and not a pointer, because a script may keep the event after its control is gone; List
    // can then notice that.
    ObjectId owner = kNoObject;
    // Distance in bytes from the owner's Object part to the subscriber list, as measured by
    // MakeEvent.
    std::size_t offset = 0;

    // Looks the owner up again on every call and throws when it is gone. The add, remove and
    // invoke methods call it before anything else, so an event of a destroyed control never
    // touches the stored entries. A... must be the argument types of the real list, since the cast
    // cannot check them.
    base::SubscriberList<A...>* List() const {
        Object* o = Object::Find(owner);
        if (!o) throw std::runtime_error("the control of this event was destroyed");
        // The step is made on a char pointer so that the offset counts bytes. It has to start from
        // the Object pointer, the same base that MakeEvent subtracts.
        return reinterpret_cast<base::SubscriberList<A...>*>(reinterpret_cast<char*>(o) + offset);
    }
    // Gives the entries of this one event in the current context, creating an empty vector on
    // first use. The reference stays good while other keys are added, because map nodes do not
    // move.
    std::vector<ScriptListeners::Entry>& Entries() const {
        return EngineContext::Current().Get<ScriptListeners>().byEvent[{owner, offset}];
    }
    // Subscribes a wrapper around the function and records its token. Nothing checks for
    // duplicates: a function added twice runs twice per event, and it takes two RemoveListener
    // calls to silence it.
    void AddListener(luart::FunctionRef fn) const {
        auto* list = List();
        // Cleaning up whenever the map may grow keeps it from filling with dead controls. This
        // event's own entries survive, as List has just found the owner.
        EngineContext::Current().Get<ScriptListeners>().Prune();
        // The function is captured by copy, so the subscription does not depend on the caller's
        // FunctionRef.
        const auto token = list->Add([fn](A... args) {
            try {
                fn(args...);
            } catch (const std::exception& e) {
                // One failing listener does not stop the others.
                Debug::LogException(e);
            }
        });
        // Comes after Add because the token does not exist before. Without this record neither
        // RemoveListener nor RemoveAllListeners could find the subscription.
        Entries().push_back({fn, token});
    }
    // Removes the oldest entry that matches and leaves the rest. If a function was added twice
    // with tokens 5 and 9, the first call removes 5 and the second removes 9. A function that was
    // never added is ignored without an error.
    void RemoveListener(luart::FunctionRef fn) const {
        auto* list = List();
        auto& entries = Entries();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->fn == fn) {
                // Must come before the erase, which destroys the entry that holds the token.
                list->Remove(it->token);
                // Erasing makes the iterator invalid, so the loop has to end here.
                entries.erase(it);
                return;
            }
    }
    // Works from the recorded tokens, so it removes what scripts added through these events and
    // leaves subscribers that engine code put in the same list.
    void RemoveAllListeners() const {
        auto* list = List();
        for (auto& e : Entries()) list->Remove(e.token);
        // Without this the used tokens would remain, and a later RemoveListener would hand one to
        // the list again.
        Entries().clear();
    }
    // Calls the whole list, not just the script functions. A std::exception from a script listener
    // is logged by its wrapper and does not come back to the caller.
    void Invoke(A... args) const { List()->Invoke(args...); }
};

// Builds the event value for one list member of a control. Callers name Owner and Event, and List
// is deduced from the member pointer. Nothing is stored, so each read of a property such as
// onClick makes a new value; two of them carry the same id and offset, and a listener added
// through one can be removed through the other.
template <class Owner, class Event, class List>
Event MakeEvent(Owner& owner, List Owner::*member) {
    Event e;
    e.owner = owner.GetInstanceID();
    // The cast to Object matters because that part need not start at the owner's own address. With
    // the Object part at 1016 and the list at 1240 the offset is 224, and List later adds 224 to
    // 1016 to reach 1240.
    e.offset = static_cast<std::size_t>(reinterpret_cast<char*>(&(owner.*member)) -
                                        reinterpret_cast<char*>(static_cast<Object*>(&owner)));
    return e;
}

// These empty types only fill the Tag parameter of ControlEvent, whose body does not use it. The
// event's real shape comes from the argument types that follow the tag in each alias below.
struct ClickTag {};
struct BoolTag {};
struct FloatTag {};
struct IntTag {};
struct StringTag {};
struct Vector2Tag {};
using ButtonClickedEvent = ControlEvent<ClickTag>;
using ToggleEvent = ControlEvent<BoolTag, bool>;
using SliderEvent = ControlEvent<FloatTag, float>;
using DropdownEvent = ControlEvent<IntTag, int>;
using StringEvent = ControlEvent<StringTag, const std::string&>;
using ScrollRectEvent = ControlEvent<Vector2Tag, Vector2>;

// Registers one event type as a script class held by value, which suits it as it is just an id and
// an offset. The types after E must repeat the arguments in the event's alias, such as bool for
// ToggleEvent, because Invoke converts the script's arguments to them.
template <class E, class... A>
void BindEvent(luart::Module& m, const char* name) {
    m.Class<E>(name)
        .ByValue()
        .Method("AddListener", [](const E& e, luart::FunctionRef f) { e.AddListener(std::move(f)); })
        .Method("RemoveListener", [](const E& e, luart::FunctionRef f) { e.RemoveListener(std::move(f)); })
        .Method("RemoveAllListeners", [](const E& e) { e.RemoveAllListeners(); })
        .Method("Invoke", [](const E& e, A... args) { e.Invoke(args...); })
        .End();
}

// Turns a stored Ref into the plain pointer that the property getters below return to scripts.
template <class T>
T* Get(const Ref<T>& r) {
    return r.get();
}

}  // namespace

// Registers the UI module first and the event system module last. Event classes come before the
// controls whose getters return them, enums before the classes that use them, and Selectable
// before the controls derived from it. Keep that order when adding a control.
void BindEngineControls(luart::State& state) {
    // A named object, unlike the temporary used for the event system below, because BindEvent
    // takes the module by reference and several separate statements add to it.
    luart::Module ui(state, "Engine.UI");
    BindEvent<ButtonClickedEvent>(ui, "ButtonClickedEvent");
    BindEvent<ToggleEvent, bool>(ui, "ToggleEvent");
    BindEvent<SliderEvent, float>(ui, "SliderEvent");
    BindEvent<DropdownEvent, int>(ui, "DropdownEvent");
    // Written out by hand because the event's argument is a const string reference. Invoke takes
    // the script's string by value and lends that copy to the listeners for the length of the
    // call. Both onValueChanged and onEndEdit of InputField return this class.
    ui.Class<StringEvent>("InputFieldEvent")
        .ByValue()
        .Method("AddListener", [](const StringEvent& e, luart::FunctionRef f) { e.AddListener(std::move(f)); })
        .Method("RemoveListener", [](const StringEvent& e, luart::FunctionRef f) { e.RemoveListener(std::move(f)); })
        .Method("RemoveAllListeners", [](const StringEvent& e) { e.RemoveAllListeners(); })
        .Method("Invoke", [](const StringEvent& e, std::string s) { e.Invoke(s); })
        .End();
    BindEvent<ScrollRectEvent, Vector2>(ui, "ScrollRectEvent");

    ui.Enum<Selectable::Transition>("Transition", {{"None", Selectable::Transition::None},
                                                   {"ColorTint", Selectable::Transition::ColorTint},
                                                   {"SpriteSwap", Selectable::Transition::SpriteSwap},
                                                   {"Animation", Selectable::Transition::Animation}});
    ui.Class<ColorBlock>("ColorBlock")
        .ByValue()
        .Constructor<>()
        .Field("normalColor", &ColorBlock::normalColor)
        .Field("highlightedColor", &ColorBlock::highlightedColor)
        .Field("pressedColor", &ColorBlock::pressedColor)
        .Field("selectedColor", &ColorBlock::selectedColor)
        .Field("disabledColor", &ColorBlock::disabledColor)
        .Field("colorMultiplier", &ColorBlock::colorMultiplier)
        .Field("fadeDuration", &ColorBlock::fadeDuration)
        .End();
    // Setting image calls set_targetGraphic, so image and targetGraphic write the same reference
    // and the last write wins. Image only narrows the type a script may assign.
    ui.Class<Selectable>("Selectable")
        .Base<Behaviour>()
        .Property("interactable", &Selectable::interactable, &Selectable::set_interactable)
        .Field("transition", &Selectable::transition)
        .Field("colors", &Selectable::colors)
        .Property("targetGraphic", &Selectable::targetGraphic, &Selectable::set_targetGraphic)
        .Property("image", &Selectable::image, [](Selectable& s, Image* i) { s.set_targetGraphic(i); })
        .Function("IsInteractable", &Selectable::IsInteractable)
        .Function("Select", &Selectable::Select)
        .Function("FindSelectableOnLeft", &Selectable::FindSelectableOnLeft)
        .Function("FindSelectableOnRight", &Selectable::FindSelectableOnRight)
        .Function("FindSelectableOnUp", &Selectable::FindSelectableOnUp)
        .Function("FindSelectableOnDown", &Selectable::FindSelectableOnDown)
        .StaticProperty("allSelectablesArray", [] { return Selectable::allSelectablesArray(); })
        .End();
    // The getter receives a const Button, while MakeEvent takes a plain reference, hence the
    // const_cast. MakeEvent only reads the id and computes an address, so the button is not
    // changed. The other controls use the same pattern.
    ui.Class<Button>("Button")
        .Base<Selectable>()
        .Property("onClick", [](const Button& b) { return MakeEvent<Button, ButtonClickedEvent>(const_cast<Button&>(b), &Button::onClick); })
        .End();
    // For SetAllTogglesOff and NotifyToggleOn a missing send flag counts as true; a script has to
    // pass false explicitly to change that.
    ui.Class<ToggleGroup>("ToggleGroup")
        .Base<Behaviour>()
        .Field("allowSwitchOff", &ToggleGroup::allowSwitchOff)
        .Function("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
        .Function("ActiveToggles", &ToggleGroup::ActiveToggles)
        .Method("SetAllTogglesOff", [](ToggleGroup& g, std::optional<bool> send) { g.SetAllTogglesOff(send.value_or(true)); })
        .Method("NotifyToggleOn", [](ToggleGroup& g, Toggle* t, std::optional<bool> send) { g.NotifyToggleOn(t, send.value_or(true)); })
        .Function("RegisterToggle", &ToggleGroup::RegisterToggle)
        .Function("UnregisterToggle", &ToggleGroup::UnregisterToggle)
        .Function("EnsureValidState", &ToggleGroup::EnsureValidState)
        .End();
    // A listener of onValueChanged receives one bool. The graphic property is a plain assignment
    // through the Ref, with no further call.
    ui.Class<Toggle>("Toggle")
        .Base<Selectable>()
        .Property("isOn", &Toggle::isOn, &Toggle::set_isOn)
        .Function("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
        .Property("group", &Toggle::group, &Toggle::set_group)
        .Property("graphic", [](const Toggle& t) { return Get(t.graphic); }, [](Toggle& t, Graphic* g) { t.graphic = g; })
        .Property("onValueChanged", [](const Toggle& t) { return MakeEvent<Toggle, ToggleEvent>(const_cast<Toggle&>(t), &Toggle::onValueChanged); })
        .End();
    // Scripts see this as SliderDirection directly in the module, not nested in Slider as it is in
    // C++.
    ui.Enum<Slider::Direction>("SliderDirection", {{"LeftToRight", Slider::Direction::LeftToRight},
                                                    {"RightToLeft", Slider::Direction::RightToLeft},
                                                    {"BottomToTop", Slider::Direction::BottomToTop},
                                                    {"TopToBottom", Slider::Direction::TopToBottom}});
    // The direction, fillRect and handleRect members are public data without setters of their own,
    // so their properties use lambdas that assign and then refresh. The value and its limits go
    // through the slider's own setters.
    ui.Class<Slider>("Slider")
        .Base<Selectable>()
        .Property("value", &Slider::value, &Slider::set_value)
        .Function("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
        .Property("normalizedValue", &Slider::normalizedValue, &Slider::set_normalizedValue)
        .Property("minValue", &Slider::minValue, &Slider::set_minValue)
        .Property("maxValue", &Slider::maxValue, &Slider::set_maxValue)
        .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::set_wholeNumbers)
        .Property("direction", [](const Slider& s) { return s.direction; },
                  [](Slider& s, Slider::Direction d) {
                      s.direction = d;
                      // Assigning an enum member triggers nothing by itself, so the redraw is
                      // asked for here, after the new direction is in place.
                      s.UpdateVisuals();
                  })
        .Property("fillRect", [](const Slider& s) { return Get(s.fillRect); },
                  [](Slider& s, RectTransform* r) {
                      s.fillRect = r;
                      // Runs after the assignment so that the update works with the new rectangle
                      // and not the previous one.
                      s.UpdateVisuals();
                  })
        .Property("handleRect", [](const Slider& s) { return Get(s.handleRect); },
                  [](Slider& s, RectTransform* r) {
                      s.handleRect = r;
                      // The handle needs the same order as the fill: store first, then update.
                      s.UpdateVisuals();
                  })
        .Property("onValueChanged", [](const Slider& s) { return MakeEvent<Slider, SliderEvent>(const_cast<Slider&>(s), &Slider::onValueChanged); })
        .End();
    // Its onValueChanged list also passes one float, so it reuses SliderEvent and scripts get the
    // same event class as from a Slider. Writing numberOfSteps is a bare field write with no
    // visual update.
    ui.Class<Scrollbar>("Scrollbar")
        .Base<Selectable>()
        .Property("value", &Scrollbar::value, &Scrollbar::set_value)
        .Function("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify)
        .Property("size", &Scrollbar::size, &Scrollbar::set_size)
        .Field("numberOfSteps", &Scrollbar::numberOfSteps)
        .Property("handleRect", [](const Scrollbar& s) { return Get(s.handleRect); },
                  [](Scrollbar& s, RectTransform* r) {
                      s.handleRect = r;
                      // Applies the new handle at once, as the handleRect property of Slider does.
                      s.UpdateVisuals();
                  })
        .Property("onValueChanged", [](const Scrollbar& s) { return MakeEvent<Scrollbar, SliderEvent>(const_cast<Scrollbar&>(s), &Scrollbar::onValueChanged); })
        .End();
    ui.Enum<ScrollRect::MovementType>("MovementType",
                                      {{"Unrestricted", ScrollRect::MovementType::Unrestricted},
                                       {"Elastic", ScrollRect::MovementType::Elastic},
                                       {"Clamped", ScrollRect::MovementType::Clamped}});
    // The normalized position getters are called through const_cast because a property getter is
    // handed a const object. The content, viewport and scrollbar setters only store the reference,
    // and a listener of onValueChanged receives a Vector2.
    ui.Class<ScrollRect>("ScrollRect")
        .Base<Behaviour>()
        .Property("content", [](const ScrollRect& s) { return Get(s.content); }, [](ScrollRect& s, RectTransform* r) { s.content = r; })
        .Property("viewport", [](const ScrollRect& s) { return Get(s.viewport); }, [](ScrollRect& s, RectTransform* r) { s.viewport = r; })
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("movementType", &ScrollRect::movementType)
        .Field("elasticity", &ScrollRect::elasticity)
        .Field("inertia", &ScrollRect::inertia)
        .Field("decelerationRate", &ScrollRect::decelerationRate)
        .Field("scrollSensitivity", &ScrollRect::scrollSensitivity)
        .Field("velocity", &ScrollRect::velocity)
        .Property("horizontalScrollbar", [](const ScrollRect& s) { return Get(s.horizontalScrollbar); },
                  [](ScrollRect& s, Scrollbar* b) { s.horizontalScrollbar = b; })
        .Property("verticalScrollbar", [](const ScrollRect& s) { return Get(s.verticalScrollbar); },
                  [](ScrollRect& s, Scrollbar* b) { s.verticalScrollbar = b; })
        .Property("normalizedPosition", [](const ScrollRect& s) { return const_cast<ScrollRect&>(s).normalizedPosition(); },
                  [](ScrollRect& s, Vector2 v) { s.set_normalizedPosition(v); })
        .Property("horizontalNormalizedPosition", [](const ScrollRect& s) { return const_cast<ScrollRect&>(s).horizontalNormalizedPosition(); },
                  [](ScrollRect& s, float v) { s.set_horizontalNormalizedPosition(v); })
        .Property("verticalNormalizedPosition", [](const ScrollRect& s) { return const_cast<ScrollRect&>(s).verticalNormalizedPosition(); },
                  [](ScrollRect& s, float v) { s.set_verticalNormalizedPosition(v); })
        .Function("StopMovement", &ScrollRect::StopMovement)
        .Property("onValueChanged", [](const ScrollRect& s) { return MakeEvent<ScrollRect, ScrollRectEvent>(const_cast<ScrollRect&>(s), &ScrollRect::onValueChanged); })
        .End();
    ui.Enum<InputField::ContentType>("ContentType",
                                     {{"Standard", InputField::ContentType::Standard},
                                      {"Autocorrected", InputField::ContentType::Autocorrected},
                                      {"IntegerNumber", InputField::ContentType::IntegerNumber},
                                      {"DecimalNumber", InputField::ContentType::DecimalNumber},
                                      {"Alphanumeric", InputField::ContentType::Alphanumeric},
                                      {"Name", InputField::ContentType::Name},
                                      {"EmailAddress", InputField::ContentType::EmailAddress},
                                      {"Password", InputField::ContentType::Password},
                                      {"Pin", InputField::ContentType::Pin},
                                      {"Custom", InputField::ContentType::Custom}});
    ui.Enum<InputField::LineType>("LineType", {{"SingleLine", InputField::LineType::SingleLine},
                                                          {"MultiLineSubmit", InputField::LineType::MultiLineSubmit},
                                                          {"MultiLineNewline", InputField::LineType::MultiLineNewline}});
    // Replacing the text component or the placeholder is followed by a label update, while fields
    // such as characterLimit and lineType are written directly. Reading onValidateInput gives a
    // bool that tells whether a validator is set, not the function itself.
    ui.Class<InputField>("InputField")
        .Base<Selectable>()
        .Property("text", &InputField::text, &InputField::set_text)
        .Function("SetTextWithoutNotify", &InputField::SetTextWithoutNotify)
        .Field("characterLimit", &InputField::characterLimit)
        .Property("contentType", &InputField::contentType, &InputField::set_contentType)
        .Field("lineType", &InputField::lineType)
        .Field("readOnly", &InputField::readOnly)
        .Property("textComponent", [](const InputField& f) { return Get(f.textComponent); },
                  [](InputField& f, Text* t) {
                      f.textComponent = t;
                      // Makes the newly assigned component show the current content; the
                      // assignment alone would not.
                      f.UpdateLabel();
                  })
        .Property("placeholder", [](const InputField& f) { return Get(f.placeholder); },
                  [](InputField& f, Graphic* g) {
                      f.placeholder = g;
                      // Called for the placeholder too, once the new graphic is stored.
                      f.UpdateLabel();
                  })
        .Property("caretPosition", &InputField::caretPosition, &InputField::set_caretPosition)
        .Property("selectionAnchorPosition", &InputField::selectionAnchorPosition,
                  &InputField::set_selectionAnchorPosition)
        .Property("selectionFocusPosition", &InputField::selectionFocusPosition,
                  &InputField::set_selectionFocusPosition)
        .Field("selectionColor", &InputField::selectionColor)
        .Property("isFocused", &InputField::isFocused)
        .Function("ActivateInputField", &InputField::ActivateInputField)
        .Function("DeactivateInputField", &InputField::DeactivateInputField)
        // The validation delegate: function(text, charIndex, addedChar) returning the character
        // to insert (a code point, or a one-character string; 0 or "" refuses it).
        .Property("onValidateInput", [](const InputField& f) { return static_cast<bool>(f.onValidateInput); },
                  [](InputField& f, std::optional<luart::FunctionRef> fn) {
                      // Both an absent argument and an empty function reference clear the
                      // validator. The optional is tested first because reading through an empty
                      // one is undefined.
                      if (!fn || !*fn) {
                          // After this the getter reports false.
                          f.onValidateInput = nullptr;
                          return;
                      }
                      // Taken out of the optional so that the validator captures a plain function
                      // reference. The copy lives as long as the validator does.
                      luart::FunctionRef call = *fn;
                      // Adapts the script function to the engine's validator, which must return
                      // the code point to insert, or 0 to refuse. There is no try block as in
                      // AddListener, so an exception from the script function reaches whoever
                      // called the validator.
                      f.onValidateInput = [call](const std::string& text, int at, char32_t c) -> char32_t {
                          // The character goes to the script as a number, so 'A' arrives as 65. A
                          // double holds every char32_t value exactly.
                          luart::Values r = call(text, at, static_cast<double>(c));
                          // A function that returns nothing refuses the character.
                          if (r.empty()) return 0;
                          // Further return values are ignored.
                          const luart::Value& v = r[0];
                          // The runtime tells integers from other numbers, so both kinds are
                          // accepted. A fraction is cut off: 65.9 gives 65, the letter 'A'.
                          if (v.GetType() == luart::Value::Type::Number || v.GetType() == luart::Value::Type::Integer)
                              return static_cast<char32_t>(v.AsNumber());
                          if (v.GetType() == luart::Value::Type::String) {
                              const std::string s = v.AsString();
                              // Also guards the read of the first byte below.
                              if (s.empty()) return 0;
                              // The first character of the string (UTF-8).
                              const unsigned char b = static_cast<unsigned char>(s[0]);
                              // Bytes below 0x80 are complete characters in UTF-8, so "A" gives 65
                              // and needs no decoding.
                              if (b < 0x80) return b;
                              // Strips the length marker from the lead byte and keeps its payload:
                              // three bits for a four-byte character, four for three bytes and
                              // five for two. For 0xC3 the result is 3.
                              char32_t cp = b >= 0xF0 ? b & 0x07 : b >= 0xE0 ? b & 0x0F : b & 0x1F;
                              // The character's total length in bytes, lead byte included, which
                              // is why the loop starts at 1.
                              const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                              // Each following byte adds six bits. For C3 A9, cp goes from 3 to (3
                              // << 6) | 0x29, which is 0xE9. The size test stops the loop when the
                              // string ends before the character does.
                              for (std::size_t i = 1; i < n && i < s.size(); ++i)
                                  cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
                              // Anything after the first character is dropped, so returning "abc"
                              // inserts only 'a'.
                              return cp;
                          }
                          // A result of another type, such as nil or a boolean, refuses the
                          // character.
                          return 0;
                      };
                  })
        .Property("onValueChanged", [](const InputField& f) { return MakeEvent<InputField, StringEvent>(const_cast<InputField&>(f), &InputField::onValueChanged); })
        .Property("onEndEdit", [](const InputField& f) { return MakeEvent<InputField, StringEvent>(const_cast<InputField&>(f), &InputField::onEndEdit); })
        .End();
    // Options are exposed through a count and a text lookup, not as a list. Assigning captionText
    // refreshes the shown value, while template and itemText are only stored.
    ui.Class<Dropdown>("Dropdown")
        .Base<Selectable>()
        .Property("value", &Dropdown::value, &Dropdown::set_value)
        .Function("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify)
        .Property("optionCount", [](const Dropdown& d) { return static_cast<int>(d.options.size()); })
        .Method("GetOptionText",
                [](const Dropdown& d, int i) {
                    // Indexes count from 0, so three options allow 0 to 2. The size is cast to int
                    // to keep the comparison signed; otherwise a negative index would turn into a
                    // huge number.
                    if (i < 0 || i >= static_cast<int>(d.options.size()))
                        throw std::out_of_range("option index out of range");
                    // The cast to an unsigned index is fine only after the check above has ruled
                    // out negatives.
                    return d.options[static_cast<std::size_t>(i)].text;
                })
        .Function("AddOptions", &Dropdown::AddOptions)
        .Function("ClearOptions", &Dropdown::ClearOptions)
        .Function("RefreshShownValue", &Dropdown::RefreshShownValue)
        .Function("Show", &Dropdown::Show)
        .Function("Hide", &Dropdown::Hide)
        .Property("template", [](const Dropdown& d) { return Get(d.m_template); }, [](Dropdown& d, RectTransform* r) { d.m_template = r; })
        .Property("captionText", [](const Dropdown& d) { return Get(d.m_captionText); },
                  [](Dropdown& d, Text* t) {
                      d.m_captionText = t;
                      // Writes the current option into the new caption, which would otherwise keep
                      // its old text until the next refresh.
                      d.RefreshShownValue();
                  })
        .Property("itemText", [](const Dropdown& d) { return Get(d.m_itemText); }, [](Dropdown& d, Text* t) { d.m_itemText = t; })
        .Property("onValueChanged", [](const Dropdown& d) { return MakeEvent<Dropdown, DropdownEvent>(const_cast<Dropdown&>(d), &Dropdown::onValueChanged); })
        .End();

    // The enums come first because the event data classes use them, and BaseEventData comes before
    // the two classes derived from it. Properties given only a getter, such as pointerEnter and
    // pointerPress, cannot be set by scripts, while the fields can. IsPointerOverGameObject passes
    // -1 when the script names no pointer.
    luart::Module(state, "Engine.EventSystems")
        .Enum<InputButton>("InputButton", {{"Left", InputButton::Left},
                                           {"Right", InputButton::Right},
                                           {"Middle", InputButton::Middle}})
        .Enum<MoveDirection>("MoveDirection", {{"Left", MoveDirection::Left},
                                               {"Up", MoveDirection::Up},
                                               {"Right", MoveDirection::Right},
                                               {"Down", MoveDirection::Down},
                                               {"None", MoveDirection::None}})
        .Class<EventSystem>("EventSystem")
        .Base<Behaviour>()
        .StaticProperty("current", [] { return EventSystem::current(); }, [](EventSystem* es) { EventSystem::set_current(es); })
        .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
        .Property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
        .Property("firstSelectedGameObject", &EventSystem::firstSelectedGameObject, &EventSystem::set_firstSelectedGameObject)
        .Property("alreadySelecting", &EventSystem::alreadySelecting)
        .Function("SetSelectedGameObject", &EventSystem::SetSelectedGameObject)
        .Method("IsPointerOverGameObject", [](const EventSystem& es, std::optional<int> id) { return es.IsPointerOverGameObject(id.value_or(-1)); })
        .End()
        .Class<BaseEventData>("BaseEventData")
        .Constructor<>()
        .Field("used", &BaseEventData::used)
        .Function("Use", &BaseEventData::Use)
        .Property("selectedObject", &BaseEventData::selectedObject)
        .End()
        .Class<AxisEventData>("AxisEventData")
        .Base<BaseEventData>()
        .Constructor<>()
        .Field("moveVector", &AxisEventData::moveVector)
        .Field("moveDir", &AxisEventData::moveDir)
        .End()
        .Class<PointerEventData>("PointerEventData")
        .Base<BaseEventData>()
        .Constructor<>()
        .Field("position", &PointerEventData::position)
        .Field("delta", &PointerEventData::delta)
        .Field("pressPosition", &PointerEventData::pressPosition)
        .Field("scrollDelta", &PointerEventData::scrollDelta)
        .Field("button", &PointerEventData::button)
        .Field("pointerId", &PointerEventData::pointerId)
        .Field("clickCount", &PointerEventData::clickCount)
        .Field("clickTime", &PointerEventData::clickTime)
        .Field("dragging", &PointerEventData::dragging)
        .Field("eligibleForClick", &PointerEventData::eligibleForClick)
        .Field("useDragThreshold", &PointerEventData::useDragThreshold)
        .Property("pointerEnter", &PointerEventData::pointerEnter)
        .Property("pointerPress", &PointerEventData::pointerPress)
        .Property("rawPointerPress", &PointerEventData::rawPointerPress)
        .Property("pointerDrag", &PointerEventData::pointerDrag)
        .Property("pointerCurrentRaycast", &PointerEventData::pointerCurrentRaycast)
        .Function("IsPointerMoving", &PointerEventData::IsPointerMoving)
        .End();
}

}  // namespace Tessera::bind

#pragma once
// The UI controls: selectables (button, toggle, slider, scrollbar, input field) and the scroll
// view. These declarations are the public face other code builds on (value, events, the
// rectangles a control drives); the pointer and key behaviour lives with the event system.
//
// Events are subscriber lists: handlers run in subscription order, may add or remove handlers
// and may destroy the control that calls them.
#include <string>

#include "base/SubscriberList.h"
#include "engine/core/Component.h"
#include "engine/core/Transform.h"
#include "engine/math/Math.h"
#include "engine/render/Sprite.h"
#include "engine/ui/UI.h"

namespace engine {

// How a selectable shows its state (normal, highlighted, pressed, selected, disabled).
struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.9608f, 0.9608f, 0.9608f, 1};
    Color pressedColor{0.7843f, 0.7843f, 0.7843f, 1};
    Color selectedColor{0.9608f, 0.9608f, 0.9608f, 1};
    Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.502f};
    float colorMultiplier = 1;
    float fadeDuration = 0.1f;
};

struct SpriteState {
    Ref<Sprite> highlightedSprite;
    Ref<Sprite> pressedSprite;
    Ref<Sprite> selectedSprite;
    Ref<Sprite> disabledSprite;
};

class Selectable : public Behaviour {
public:
    enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };
    const char* TypeName() const override { return "Selectable"; }

    bool interactable() const { return m_interactable; }
    void set_interactable(bool on);
    // Interactable and not blocked by a CanvasGroup above it.
    bool IsInteractable() const;

    Transition transition = Transition::ColorTint;
    ColorBlock colors;
    SpriteState spriteState;
    Graphic* targetGraphic() const { return m_targetGraphic.get(); }
    void set_targetGraphic(Graphic* g);
    Ref<Graphic> m_targetGraphic;

protected:
    bool m_interactable = true;
};

class Button : public Selectable {
public:
    const char* TypeName() const override { return "Button"; }
    base::SubscriberList<> onClick;
};

class ToggleGroup;

class Toggle : public Selectable {
public:
    const char* TypeName() const override { return "Toggle"; }
    bool isOn() const { return m_isOn; }
    // Sets the state and calls onValueChanged when it changed; a group switches the others off.
    void set_isOn(bool on);
    void SetIsOnWithoutNotify(bool on);
    ToggleGroup* group() const { return m_group.get(); }
    void set_group(ToggleGroup* group);
    // The check mark shown while on.
    Ref<Graphic> graphic;
    base::SubscriberList<bool> onValueChanged;

    Ref<ToggleGroup> m_group;

protected:
    bool m_isOn = false;
};

class ToggleGroup : public Behaviour {
public:
    const char* TypeName() const override { return "ToggleGroup"; }
    bool allowSwitchOff = false;
    bool AnyTogglesOn() const;
    void SetAllTogglesOff(bool sendCallback = true);
};

class Slider : public Selectable {
public:
    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };
    const char* TypeName() const override { return "Slider"; }
    float value() const { return m_value; }
    // Clamped to [minValue, maxValue] (rounded when wholeNumbers); onValueChanged when changed.
    void set_value(float v);
    void SetValueWithoutNotify(float v);
    float normalizedValue() const;
    void set_normalizedValue(float v);
    float minValue() const { return m_minValue; }
    float maxValue() const { return m_maxValue; }
    void set_minValue(float v);
    void set_maxValue(float v);
    bool wholeNumbers() const { return m_wholeNumbers; }
    void set_wholeNumbers(bool on);
    Direction direction = Direction::LeftToRight;
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    base::SubscriberList<float> onValueChanged;

protected:
    float Clamp(float v) const;
    float m_value = 0, m_minValue = 0, m_maxValue = 1;
    bool m_wholeNumbers = false;
};

class Scrollbar : public Selectable {
public:
    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };
    const char* TypeName() const override { return "Scrollbar"; }
    float value() const { return m_value; }
    void set_value(float v);  // clamped to [0, 1], stepped by numberOfSteps when > 1
    void SetValueWithoutNotify(float v);
    float size = 0.2f;        // the handle's share of the bar, [0, 1]
    int numberOfSteps = 0;
    Direction direction = Direction::LeftToRight;
    Ref<RectTransform> handleRect;
    base::SubscriberList<float> onValueChanged;

protected:
    float m_value = 0;
};

class ScrollRect : public Behaviour {
public:
    enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
    const char* TypeName() const override { return "ScrollRect"; }
    Ref<RectTransform> content;
    Ref<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    float scrollSensitivity = 1;
    Ref<Scrollbar> horizontalScrollbar;
    Ref<Scrollbar> verticalScrollbar;
    Vector2 velocity;
    // 0..1 along each axis (0: left / bottom).
    Vector2 normalizedPosition() const;
    void set_normalizedPosition(Vector2 p);
    float horizontalNormalizedPosition() const;
    void set_horizontalNormalizedPosition(float v);
    float verticalNormalizedPosition() const;
    void set_verticalNormalizedPosition(float v);
    void StopMovement() { velocity = {}; }
    base::SubscriberList<Vector2> onValueChanged;
};

class InputField : public Selectable {
public:
    enum class ContentType {
        Standard = 0, Autocorrected = 1, IntegerNumber = 2, DecimalNumber = 3, Alphanumeric = 4,
        Name = 5, EmailAddress = 6, Password = 7, Pin = 8, Custom = 9
    };
    enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };
    const char* TypeName() const override { return "InputField"; }
    const std::string& text() const { return m_text; }
    // Filtered by the content type and cut at characterLimit; onValueChanged when changed.
    void set_text(const std::string& t);
    void SetTextWithoutNotify(const std::string& t);
    int characterLimit = 0;  // 0: none (counted in characters, not bytes)
    ContentType contentType = ContentType::Standard;
    LineType lineType = LineType::SingleLine;
    Ref<Text> textComponent;
    Ref<Graphic> placeholder;
    int caretPosition = 0;
    bool isFocused() const { return m_focused; }
    void ActivateInputField();
    void DeactivateInputField();
    base::SubscriberList<const std::string&> onValueChanged;
    base::SubscriberList<const std::string&> onEndEdit;

protected:
    std::string m_text;
    bool m_focused = false;
};

}  // namespace engine

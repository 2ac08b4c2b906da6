#pragma once
// The UI controls: selectables (button, toggle, slider, scrollbar, input field, drop-down) and
// the scroll view. They take the event system's pointer and key events (EventSystem.h) and
// show their state through their target graphic (colour tint or sprite swap).
//
// Events are subscriber lists: handlers run in subscription order, may add or remove handlers
// and may destroy the control that calls them.
#include <functional>
#include <string>
#include <vector>

#include "base/SubscriberList.h"
#include "engine/core/Component.h"
#include "engine/core/Transform.h"
#include "engine/math/Math.h"
#include "engine/render/Sprite.h"
#include "engine/ui/EventData.h"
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

class Selectable;

// Where the arrow keys go from a selectable.
struct Navigation {
    enum class Mode { None = 0, Horizontal = 1, Vertical = 2, Automatic = 3, Explicit = 4 };
    Mode mode = Mode::Automatic;
    Ref<Selectable> selectOnUp, selectOnDown, selectOnLeft, selectOnRight;
};

// Something on a control's object that takes named triggers (the animator, from the motion
// layer above this one): the Animation transition sets the trigger of each state.
struct ITriggerTarget {
    virtual ~ITriggerTarget() = default;
    virtual void SetTrigger(const std::string& name) = 0;
    virtual void ResetTrigger(const std::string& name) = 0;
};

struct AnimationTriggers {
    std::string normalTrigger = "Normal";
    std::string highlightedTrigger = "Highlighted";
    std::string pressedTrigger = "Pressed";
    std::string selectedTrigger = "Selected";
    std::string disabledTrigger = "Disabled";
};

class Selectable : public Behaviour,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IMoveHandler {
public:
    enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };
    enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };
    const char* TypeName() const override { return "Selectable"; }

    bool interactable() const { return m_interactable; }
    void set_interactable(bool on);
    // Interactable and not blocked by a CanvasGroup above it.
    bool IsInteractable() const;

    Transition transition = Transition::ColorTint;
    ColorBlock colors;
    SpriteState spriteState;
    AnimationTriggers animationTriggers;
    Navigation navigation;
    Graphic* targetGraphic() const { return m_targetGraphic.get(); }
    void set_targetGraphic(Graphic* g);
    Image* image() const { return dynamic_cast<Image*>(targetGraphic()); }
    Ref<Graphic> m_targetGraphic;

    SelectionState currentSelectionState() const;
    bool IsPressed() const { return isActiveAndEnabled() && m_pointerDown; }
    bool IsHighlighted() const { return isActiveAndEnabled() && m_pointerInside && !m_pointerDown; }
    // Makes this the event system's selected object.
    void Select();

    // The selectable the arrow keys reach from here (null: none).
    Selectable* FindSelectable(Vector2 dir);
    Selectable* FindSelectableOnLeft();
    Selectable* FindSelectableOnRight();
    Selectable* FindSelectableOnUp();
    Selectable* FindSelectableOnDown();
    // The next (or previous) interactable selectable in reading order (top to bottom, left to
    // right), wrapping around; from null: the first.
    static Selectable* FindInTabOrder(Selectable* from, bool backwards);
    // The active selectables of the running player.
    static std::vector<Selectable*> allSelectablesArray();
    // The centre of this control on the screen (false: not laid out).
    bool ScreenCentre(Vector2& out) const;

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerUp(PointerEventData& eventData) override;
    void OnPointerEnter(PointerEventData& eventData) override;
    void OnPointerExit(PointerEventData& eventData) override;
    void OnSelect(BaseEventData& eventData) override;
    void OnDeselect(BaseEventData& eventData) override;
    void OnMove(AxisEventData& eventData) override;

protected:
    void EvaluateAndTransition(bool instant = false);
    virtual void DoStateTransition(SelectionState state, bool instant);
    void Navigate(AxisEventData& eventData, Selectable* to);
    bool m_interactable = true;
    bool m_pointerInside = false, m_pointerDown = false, m_hasSelection = false;
    bool m_lastInteractable = true;
    SelectionState m_shownState = SelectionState::Normal;
    // The target graphic's fade.
    Color m_fadeFrom, m_fadeTo;
    double m_fadeStart = 0;
    float m_fadeDuration = 0;
    bool m_fading = false;
};

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    const char* TypeName() const override { return "Button"; }
    base::SubscriberList<> onClick;
    void OnPointerClick(PointerEventData& eventData) override;
    void OnSubmit(BaseEventData& eventData) override;
};

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    enum class ToggleTransition { None = 0, Fade = 1 };
    const char* TypeName() const override { return "Toggle"; }
    bool isOn() const { return m_isOn; }
    // Sets the state and calls onValueChanged when it changed; in a group, switching on turns
    // the others off, and the last one on stays on unless the group allows switching off.
    void set_isOn(bool on);
    void SetIsOnWithoutNotify(bool on);
    ToggleGroup* group() const { return m_group.get(); }
    void set_group(ToggleGroup* group);
    ToggleTransition toggleTransition = ToggleTransition::Fade;
    // The check mark shown while on.
    Ref<Graphic> graphic;
    base::SubscriberList<bool> onValueChanged;

    Ref<ToggleGroup> m_group;

    void OnEnable() override;
    void OnDisable() override;
    void OnPointerClick(PointerEventData& eventData) override;
    void OnSubmit(BaseEventData& eventData) override;

protected:
    void Set(bool on, bool notify);
    void PlayEffect();
    bool m_isOn = false;
    ObjectId m_registeredIn = kNoObject;
};

class ToggleGroup : public Behaviour {
public:
    const char* TypeName() const override { return "ToggleGroup"; }
    bool allowSwitchOff = false;
    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    void SetAllTogglesOff(bool sendCallback = true);
    void NotifyToggleOn(Toggle* toggle, bool sendCallback = true);
    void RegisterToggle(Toggle* toggle);
    void UnregisterToggle(Toggle* toggle);
    // Without switching off, one toggle is on once the group starts.
    void EnsureValidState();
    void Start() override { EnsureValidState(); }

private:
    std::vector<Ref<Toggle>> m_toggles;
};

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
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
    // Places the fill and the handle for the value (anchors along the slider's axis).
    void UpdateVisuals();

    void OnEnable() override;
    void OnPointerDown(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnMove(AxisEventData& eventData) override;

protected:
    float Clamp(float v) const;
    void Set(float v, bool notify);
    void UpdateDrag(const PointerEventData& eventData);
    bool Reversed() const { return direction == Direction::RightToLeft || direction == Direction::TopToBottom; }
    int Axis() const { return direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1; }
    float m_value = 0, m_minValue = 0, m_maxValue = 1;
    bool m_wholeNumbers = false;
    float m_offset = 0;  // where on the handle the drag took it, along the axis (screen pixels)
};

class Scrollbar : public Selectable,
                  public IBeginDragHandler,
                  public IDragHandler,
                  public IInitializePotentialDragHandler {
public:
    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };
    const char* TypeName() const override { return "Scrollbar"; }
    float value() const { return m_value; }
    void set_value(float v);  // clamped to [0, 1], stepped by numberOfSteps when > 1
    void SetValueWithoutNotify(float v);
    float size() const { return m_size; }
    void set_size(float s);  // the handle's share of the bar, [0, 1]
    int numberOfSteps = 0;
    Direction direction = Direction::LeftToRight;
    Ref<RectTransform> handleRect;
    base::SubscriberList<float> onValueChanged;
    void UpdateVisuals();

    void OnEnable() override;
    void OnPointerDown(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnMove(AxisEventData& eventData) override;

protected:
    bool Reversed() const { return direction == Direction::RightToLeft || direction == Direction::TopToBottom; }
    int Axis() const { return direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1; }
    void UpdateDrag(const PointerEventData& eventData);
    float m_value = 0;
    float m_size = 0.2f;
    float m_offset = 0;
    bool m_dragOnHandle = false;
};

class ScrollRect : public Behaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
    const char* TypeName() const override { return "ScrollRect"; }
    Ref<RectTransform> content;
    // Null: the scroll view's own rectangle.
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
    // Content units per second.
    Vector2 velocity;
    // 0..1 along each axis (0: left / bottom).
    Vector2 normalizedPosition();
    void set_normalizedPosition(Vector2 p);
    float horizontalNormalizedPosition();
    void set_horizontalNormalizedPosition(float v);
    float verticalNormalizedPosition();
    void set_verticalNormalizedPosition(float v);
    void StopMovement() { velocity = {}; }
    bool dragging() const { return m_dragging; }
    base::SubscriberList<Vector2> onValueChanged;

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;
    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;
    void OnScroll(PointerEventData& eventData) override;

private:
    struct Bounds {
        Vector2 min, max;
        Vector2 size() const { return {max.x - min.x, max.y - min.y}; }
        bool operator==(const Bounds&) const = default;
    };
    // Screen pixels per content unit (the content's parent's scale on the screen).
    bool UpdateBounds();
    Vector2 CalculateOffset(Vector2 delta) const;
    void SetContentPosition(Vector2 p);
    void SetNormalized(float v, int axis);
    float Normalized(int axis);
    void UpdateScrollbars(Vector2 offset);
    void HookScrollbars();
    GameObject* ParentHandlerObject() const;
    Bounds m_view{}, m_content{};
    Bounds m_prevView{}, m_prevContent{};
    Vector2 m_prevPosition;
    bool m_havePrev = false;
    Vector2 m_scale{1, 1};
    Vector2 m_pointerStart, m_contentStart;
    bool m_dragging = false, m_scrolling = false;
    // A drag along an axis this view does not scroll goes to the scroll view above.
    bool m_routeToParent = false;
    Ref<GameObject> m_parentTarget;
    ObjectId m_hookedH = kNoObject, m_hookedV = kNoObject;
    base::SubscriberList<float>::Token m_tokenH = 0, m_tokenV = 0;
};

class InputField : public Selectable,
                   public IUpdateSelectedHandler,
                   public IPointerClickHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public ISubmitHandler {
public:
    enum class ContentType {
        Standard = 0, Autocorrected = 1, IntegerNumber = 2, DecimalNumber = 3, Alphanumeric = 4,
        Name = 5, EmailAddress = 6, Password = 7, Pin = 8, Custom = 9
    };
    enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };
    enum class CharacterValidation { None = 0, Integer = 1, Decimal = 2, Alphanumeric = 3, Name = 4, EmailAddress = 5 };
    enum class InputType { Standard = 0, AutoCorrect = 1, Password = 2 };
    const char* TypeName() const override { return "InputField"; }
    const std::string& text() const { return m_text; }
    // Filtered by the content type and cut at characterLimit; onValueChanged when changed.
    void set_text(const std::string& t);
    void SetTextWithoutNotify(const std::string& t);
    int characterLimit = 0;  // 0: none (counted in characters, not bytes)
    ContentType contentType() const { return m_contentType; }
    void set_contentType(ContentType t);
    CharacterValidation characterValidation = CharacterValidation::None;
    InputType inputType = InputType::Standard;
    LineType lineType = LineType::SingleLine;
    char32_t asteriskChar = U'*';
    bool readOnly = false;
    Ref<Text> textComponent;
    Ref<Graphic> placeholder;
    // In characters, 0..length. The caret is the selection's focus; setting it moves the
    // anchor too (no selection).
    int caretPosition() const { return m_caret; }
    void set_caretPosition(int p);
    // The selection runs from its anchor (where it began) to its focus (the caret); equal: none.
    int selectionAnchorPosition() const { return m_anchor; }
    void set_selectionAnchorPosition(int p);
    int selectionFocusPosition() const { return m_caret; }
    void set_selectionFocusPosition(int p);
    bool HasSelection() const { return m_anchor != m_caret; }
    std::string SelectedText() const;
    // Drawn behind the selected glyphs while editing.
    Color selectionColor{168 / 255.0f, 206 / 255.0f, 1.0f, 192 / 255.0f};
    Image* selectionHighlight() const { return m_highlight.get(); }
    bool isFocused() const { return m_focused; }
    void ActivateInputField();
    void DeactivateInputField();
    // Called for each typed character with the text, the insert position and the character;
    // it returns the character to insert (0: refuse it).
    std::function<char32_t(const std::string& text, int charIndex, char32_t addedChar)> onValidateInput;
    base::SubscriberList<const std::string&> onValueChanged;
    base::SubscriberList<const std::string&> onEndEdit;
    // Shows the text (or its asterisks) in textComponent and the placeholder while empty.
    void UpdateLabel();
    // The caret: a thin bar in the text's colour at the caret position while editing, blinking
    // caretBlinkRate times a second (0: steady); a child image of the text made when first
    // needed.
    float caretBlinkRate = 0.85f;
    int caretWidth = 2;
    Image* caret() const { return m_caret_.get(); }

    void OnEnable() override;
    void OnSelect(BaseEventData& eventData) override;
    void OnDeselect(BaseEventData& eventData) override;
    void OnUpdateSelected(BaseEventData& eventData) override;
    void OnPointerDown(PointerEventData& eventData) override;
    void OnPointerClick(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;
    void OnSubmit(BaseEventData& eventData) override;
    void OnMove(AxisEventData& eventData) override;
    void OnDisable() override;

protected:
    // The character to insert for `c` at `pos` (0: refused).
    char32_t Validate(const std::u32string& text, int pos, char32_t c) const;
    bool Insert(char32_t c);  // false: refused
    void SetText(const std::string& t, bool notify);
    void Changed();
    void UpdateCaret();
    // The label's box in canvas units and the x (from its centre) where its shown text starts.
    bool LabelBox(Text*& label, float& width, float& height, float& start, float& scale) const;
    float ShownWidth(Text* label, std::size_t chars) const;  // of the first `chars` shown
    // The caret position nearest a screen point; `glyph`: the character under it (-1: none).
    int CharacterAt(Vector2 screenPoint, int* glyph = nullptr) const;
    bool DeleteSelection();  // false: nothing selected (or read-only)
    bool InsertText(const std::string& text);  // each character as typed; true: one went in
    void UpdateHighlight(Text* label, float width, float height, float start);
    Ref<Image> m_caret_;
    Ref<Image> m_highlight;
    int m_anchor = 0;
    bool m_dragging = false;
    double m_blinkStart = 0;
    std::u32string m_chars;
    std::string m_text, m_original;
    ContentType m_contentType = ContentType::Standard;
    int m_caret = 0;
    bool m_focused = false;
};

// A drop-down list: its options, the chosen one and, while open, a list of items made from
// its template (one item per option, below the control) that a click on an item closes.
class Dropdown : public Selectable, public IPointerClickHandler, public ISubmitHandler, public ICancelHandler {
public:
    struct OptionData {
        std::string text;
        Ref<Sprite> image;
    };
    const char* TypeName() const override { return "Dropdown"; }
    std::vector<OptionData> options;
    int value() const { return m_value; }
    // Clamped to the options; onValueChanged and the caption when changed.
    void set_value(int v);
    void SetValueWithoutNotify(int v);
    void AddOptions(const std::vector<std::string>& texts);
    void ClearOptions();
    void RefreshShownValue();
    // The list shown on click: the template (inactive) with an item child holding a Toggle
    // and a Text ("Item Label"), copied once per option.
    Ref<RectTransform> m_template;
    Ref<Text> m_captionText;
    Ref<Image> m_captionImage;
    Ref<Text> m_itemText;
    Ref<Image> m_itemImage;
    base::SubscriberList<int> onValueChanged;
    bool IsExpanded() const { return static_cast<bool>(m_list); }
    void Show();
    void Hide();

    void OnPointerClick(PointerEventData& eventData) override;
    void OnSubmit(BaseEventData& eventData) override;
    void OnCancel(BaseEventData& eventData) override;
    void OnDisable() override;

protected:
    void Set(int v, bool notify);
    int m_value = 0;
    Ref<GameObject> m_list;
    // Covers the screen under the shown list: a press beside the list closes it.
    Ref<GameObject> m_blocker;
    std::vector<Ref<GameObject>> m_items;
};

// The drop-down's blocker: a click on it hides its drop-down's list.
class DropdownBlocker : public Behaviour, public IPointerClickHandler {
public:
    const char* TypeName() const override { return "DropdownBlocker"; }
    Ref<Dropdown> owner;
    void OnPointerClick(PointerEventData&) override {
        if (Dropdown* d = owner.get()) d->Hide();
    }
};

void RegisterControlComponents();

}  // namespace engine

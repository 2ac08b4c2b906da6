#include "engine/ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"

namespace engine {

namespace {

float Finite01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

}  // namespace

void Selectable::set_interactable(bool on) { m_interactable = on; }

bool Selectable::IsInteractable() const {
    if (!m_interactable) return false;
    // A CanvasGroup that is not interactable blocks every control below it, up to one that
    // ignores its parents.
    for (Transform* t = transform(); t; t = t->parent()) {
        for (auto* cg : t->gameObject()->GetComponents<CanvasGroup>())
            if (cg->enabled() && !cg->interactable) return false;
    }
    return true;
}

void Selectable::set_targetGraphic(Graphic* g) { m_targetGraphic = Ref<Graphic>(g); }

void Toggle::SetIsOnWithoutNotify(bool on) { m_isOn = on; }

void Toggle::set_isOn(bool on) {
    if (on == m_isOn) return;
    m_isOn = on;
    onValueChanged.Invoke(on);
}

void Toggle::set_group(ToggleGroup* group) { m_group = Ref<ToggleGroup>(group); }

float Slider::Clamp(float v) const {
    if (!std::isfinite(v)) v = m_minValue;
    const float lo = std::min(m_minValue, m_maxValue), hi = std::max(m_minValue, m_maxValue);
    v = std::clamp(v, lo, hi);
    return m_wholeNumbers ? std::round(v) : v;
}

void Slider::SetValueWithoutNotify(float v) { m_value = Clamp(v); }

void Slider::set_value(float v) {
    const float next = Clamp(v);
    if (next == m_value) return;
    m_value = next;
    onValueChanged.Invoke(next);
}

float Slider::normalizedValue() const {
    if (m_maxValue == m_minValue) return 0;
    return Finite01((m_value - m_minValue) / (m_maxValue - m_minValue));
}

void Slider::set_normalizedValue(float v) {
    set_value(m_minValue + (m_maxValue - m_minValue) * Finite01(v));
}

void Slider::set_minValue(float v) {
    if (!std::isfinite(v)) return;
    m_minValue = v;
    set_value(m_value);
}

void Slider::set_maxValue(float v) {
    if (!std::isfinite(v)) return;
    m_maxValue = v;
    set_value(m_value);
}

void Slider::set_wholeNumbers(bool on) {
    m_wholeNumbers = on;
    set_value(m_value);
}

void Scrollbar::SetValueWithoutNotify(float v) {
    v = Finite01(v);
    if (numberOfSteps > 1) v = std::round(v * (numberOfSteps - 1)) / (numberOfSteps - 1);
    m_value = v;
}

void Scrollbar::set_value(float v) {
    const float before = m_value;
    SetValueWithoutNotify(v);
    if (m_value != before) onValueChanged.Invoke(m_value);
}

void InputField::SetTextWithoutNotify(const std::string& t) { m_text = t; }

void InputField::set_text(const std::string& t) {
    if (t == m_text) return;
    m_text = t;
    onValueChanged.Invoke(m_text);
}

void InputField::ActivateInputField() { m_focused = true; }

void InputField::DeactivateInputField() {
    if (!m_focused) return;
    m_focused = false;
    onEndEdit.Invoke(m_text);
}

}  // namespace engine

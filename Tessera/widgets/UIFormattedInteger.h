#pragma once
// A UI text showing one integer, formatted like NumberUtils, that can run towards a new value
// over a set time, with callbacks as it passes registered values and when it arrives.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/UI.h"

namespace Tessera {

enum class UIFormattedIntegerStatus { Static = 0, Changing = 1 };

class UIFormattedInteger : public engine::Behaviour {
public:
    using FinishedAction = std::function<void(std::int64_t)>;
    using ValueCallback = std::function<void(int index, std::int64_t trigger, std::int64_t shown)>;

    struct RecordWrap {
        RecordWrap(std::int64_t inValue, ValueCallback inCallback)
            : TriggerValue(inValue), Callback(std::move(inCallback)) {}
        std::int64_t TriggerValue;
        ValueCallback Callback;
    };

    const char* TypeName() const override { return "UIFormattedInteger"; }

    void SetNumber(std::int64_t number, bool immediately = false, float duration = 0);
    void SetCurrentNumber(std::int64_t value, bool forceRefreshText);
    void SetMaxTimeS(float durationS) { m_MaxTime = durationS; }
    void RegisterValueCallback(std::int64_t realNum, ValueCallback callback);
    void ClearValueCallback();
    void FormatStringWithTextId(int /*textId*/) {}

    const std::string* FormatString() const { return m_hasFormat ? &m_FormatString : nullptr; }
    // nullptr clears the outer format; the text follows at once.
    void SetFormatString(const std::string* format);
    std::int64_t Number() const { return m_Number; }
    std::int64_t CurrentNumber() const { return m_CurrentNumber; }
    std::int64_t CurrentNumberTimes() const { return m_CurrentNumberTimes; }
    UIFormattedIntegerStatus Status() const { return m_Status; }
    // The value on screen: fine units over units per whole (at least 1).
    std::int64_t ShownValue() const { return m_CurrentNumber / Times(); }

    // Authored settings.
    engine::Ref<engine::Text> m_Text;
    float m_MaxTime = 1.0f;
    float m_TextRefreshInterval = 0.05f;
    int scrollTextType = 1;
    bool disableFormat = false;

    std::int64_t m_CurrentNumberTimes = 10;
    bool forceScroll = false;
    FinishedAction OnRollingFinishedAction;

    // For the component registry (authored number and outer format).
    std::int64_t m_Number = 0;
    std::string m_FormatString;
    bool m_hasFormat = false;

    void Awake() override;
    void Update() override;
    void OnDisable() override;

private:
    std::int64_t Times() const { return m_CurrentNumberTimes > 0 ? m_CurrentNumberTimes : 1; }
    std::int64_t Target() const;  // the target in fine units, saturated
    engine::Text* TextComponent();
    void SetCurrentNumberToText(bool force);
    void SetText(const std::string& body);  // through the outer format
    void StartRun();
    void Finish();
    void ScrollDigits();

    std::int64_t m_CurrentNumber = 0;
    float m_TextRefreshTimer = 0;
    int m_NumberLen = 0;
    std::string m_NumberStr;
    std::vector<int> m_NumberTempList;
    int m_Frames = 0;
    std::string stringBuilder;
    std::unique_ptr<std::list<RecordWrap>> m_registerRecordListRuntime;
    std::unique_ptr<std::list<RecordWrap>> m_registerRecordListBuffer;
    std::list<RecordWrap>::iterator m_currNode;
    bool m_hasCurrNode = false;
    int m_triggerIndex = 0;
    float m_Speed = 0;
    UIFormattedIntegerStatus m_Status = UIFormattedIntegerStatus::Static;
};

}  // namespace Tessera

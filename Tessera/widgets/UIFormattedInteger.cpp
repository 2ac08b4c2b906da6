/*
 * Shows an integer as text and can run it to a new value over time. The current value is held in
 * fine units, the number times Times(), so that slow runs can move by fractions of a whole.
 * SetNumber either jumps to the target or calls StartRun, which enables the component; Update then
 * moves the value, or spins digits when scrollTextType is not 1, until Finish sets the target,
 * disables the component and calls the finished action. Registered callbacks are walked in list
 * order during a run.
 */
#include "Tessera/widgets/UIFormattedInteger.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Tessera/widgets/NumberUtils.h"
#include "base/CompositeFormat.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"

namespace Tessera {

namespace {

// An empty string counts as blank too. SetText then shows the bare number, since a blank format
// would hide it.
bool BlankOrEmpty(const std::string& s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
    return true;
}

// A sum can overflow only when both operands have the same sign, so the sign of b tells which
// limit was passed.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::string Plain(std::int64_t v) {
    // The longest value, the int64 minimum, takes 20 characters, so the conversion cannot run out
    // of room.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

}  // namespace

// With 10 units per whole, 250 becomes 2500. Near the int64 limits the product saturates, and
// ShownValue() of the target is then nearer to zero than m_Number.
std::int64_t UIFormattedInteger::Target() const {
    return NumberUtils::SaturatingMul(m_Number, Times());
}

engine::Text* UIFormattedInteger::TextComponent() {
    if (engine::Text* t = m_Text.get()) return t;
    if (engine::Text* own = GetComponent<engine::Text>()) {
        m_Text = own;
        return own;
    }
    return nullptr;
}

void UIFormattedInteger::SetFormatString(const std::string* format) {
    m_hasFormat = format != nullptr;
    m_FormatString = format ? *format : std::string();
    SetCurrentNumberToText(true);
}

void UIFormattedInteger::SetText(const std::string& body) {
    engine::Text* text = TextComponent();
    if (!text) return;
    if (disableFormat || !m_hasFormat || BlankOrEmpty(m_FormatString)) {
        text->text = body;
        return;
    }
    try {
        base::FormatArg arg(body);
        text->text = base::CompositeFormat(m_FormatString, std::span<const base::FormatArg>(&arg, 1));
    } catch (const base::FormatError& e) {
        // A broken outer format shows the number alone.
        engine::Debug::LogError(std::string("UIFormattedInteger format '") + m_FormatString +
                                "': " + e.what());
        text->text = body;
    }
}

// Unforced calls are held back until the interval has passed: at 0.05 s and frames of 0.016 s the
// text changes on the fourth frame. Only Update advances the timer.
void UIFormattedInteger::SetCurrentNumberToText(bool force) {
    if (!force && m_TextRefreshTimer < m_TextRefreshInterval) return;
    m_TextRefreshTimer = 0;
    std::int64_t n = ShownValue();
    if (disableFormat) {
        SetText(Plain(n));
        return;
    }
    stringBuilder.clear();
    NumberUtils::AppendGrouped(stringBuilder, n, NumberUtils::Culture());
    SetText(stringBuilder);
}

// The value is in fine units: 2500 shows as 250 at 10 units per whole. The target m_Number is not
// touched.
void UIFormattedInteger::SetCurrentNumber(std::int64_t value, bool forceRefreshText) {
    if (value == m_CurrentNumber && !forceRefreshText) return;
    m_CurrentNumber = value;
    SetCurrentNumberToText(forceRefreshText);
}

void UIFormattedInteger::Awake() {
    m_CurrentNumber = Target();
    SetCurrentNumberToText(true);
}

void UIFormattedInteger::SetNumber(std::int64_t number, bool immediately, float duration) {
    // A duration of 0 keeps the earlier time; another value stays in force for later calls as
    // well.
    if (duration != 0) m_MaxTime = duration;
    m_Number = number;
    m_NumberStr = Plain(number);
    m_NumberLen = static_cast<int>(m_NumberStr.size());
    m_NumberTempList.resize(static_cast<std::size_t>(m_NumberLen));
    // Gives each position a different starting digit for ScrollDigits, which brings indexes above
    // 9 back into range with its modulo.
    for (int i = 0; i < m_NumberLen; ++i) m_NumberTempList[static_cast<std::size_t>(i)] = i;

    bool differs = ShownValue() != number;
    bool maxTimeSet = std::fabs(m_MaxTime) > 1e-6f;
    // A time of 0 or less has nothing to run over, and counting to the value already shown
    // has nowhere to go: both end at once.
    bool nothingToRun = !(m_MaxTime > 0) || (!differs && scrollTextType == 1);
    // forceScroll overrides both `immediately` and an unchanged value, but not nothingToRun. With
    // the digit scroll it can thus run towards the number already on screen.
    if (((differs && !immediately && maxTimeSet) || forceScroll) && !nothingToRun) {
        StartRun();
        return;
    }
    m_Status = UIFormattedIntegerStatus::Static;
    m_CurrentNumber = Target();
    SetCurrentNumberToText(true);
    // Called last, with status and text already final, so the handler may start another run from
    // here.
    if (OnRollingFinishedAction) OnRollingFinishedAction(ShownValue());
}

void UIFormattedInteger::StartRun() {
    set_enabled(true);
    m_Status = UIFormattedIntegerStatus::Changing;
    // Speed is in whole units per second: from 100 to 350 in 2 s gives 125. SetNumber has made
    // sure that the time is above 0.
    double distance = std::fabs(static_cast<double>(m_Number) - static_cast<double>(ShownValue()));
    m_Speed = static_cast<float>(distance / static_cast<double>(m_MaxTime));
    // The digits settle over the run's own time.
    if (scrollTextType != 1) m_TextRefreshTimer = 0;
    // Waiting registrations go live only when the runtime list is empty; a filled list is walked
    // again from its start. The iterator is taken after the swap so that it points into the live
    // list.
    if (m_registerRecordListRuntime && m_registerRecordListRuntime->empty())
        std::swap(m_registerRecordListRuntime, m_registerRecordListBuffer);
    m_hasCurrNode = m_registerRecordListRuntime && !m_registerRecordListRuntime->empty();
    if (m_hasCurrNode) m_currNode = m_registerRecordListRuntime->begin();
    m_triggerIndex = 0;
}

void UIFormattedInteger::RegisterValueCallback(std::int64_t realNum, ValueCallback callback) {
    if (!m_registerRecordListRuntime) m_registerRecordListRuntime = std::make_unique<std::list<RecordWrap>>();
    if (!m_registerRecordListBuffer) m_registerRecordListBuffer = std::make_unique<std::list<RecordWrap>>();
    // Goes to the waiting list, so a run in progress does not see it. Update tests one record at a
    // time, so register values in the order the run will pass them: on a rising run, 20 registered
    // after 50 waits for 50.
    m_registerRecordListBuffer->emplace_back(realNum, std::move(callback));
}

void UIFormattedInteger::ClearValueCallback() {
    if (m_registerRecordListRuntime) m_registerRecordListRuntime->clear();
    if (m_registerRecordListBuffer) m_registerRecordListBuffer->clear();
    // Clearing the list invalidates m_currNode, and this flag keeps Update from using it.
    m_hasCurrNode = false;
    m_triggerIndex = 0;
}

void UIFormattedInteger::Finish() {
    m_CurrentNumber = Target();
    SetCurrentNumberToText(true);
    m_Status = UIFormattedIntegerStatus::Static;
    set_enabled(false);
    // Comes after the disabling, so a run started by the handler stays enabled.
    if (OnRollingFinishedAction) OnRollingFinishedAction(ShownValue());
}

void UIFormattedInteger::Update() {
    if (m_Status != UIFormattedIntegerStatus::Changing) return;
    float dt = engine::Time::unscaledDeltaTime();
    ++m_Frames;
    // Serves two purposes: the time since the last text refresh when counting, and the time since
    // the start of the run in the digit scroll.
    m_TextRefreshTimer += dt;

    std::int64_t shown = ShownValue();
    double distance = std::fabs(static_cast<double>(m_Number) - static_cast<double>(shown));
    double reach = static_cast<double>(m_Speed) * static_cast<double>(dt);
    // Saturated targets are reached in fine units; the digit scroll ends once all have settled.
    bool arrived = scrollTextType == 1
                       ? distance < reach || distance == 0 || m_CurrentNumber == Target()
                       : m_TextRefreshTimer >= m_MaxTime;
    if (arrived) {
        Finish();
        return;
    }
    std::int64_t s = m_Number >= shown ? 1 : -1;
    // At 125 per second, 0.016 s and 10 units per whole, the step is 20. At 3 per second it
    // truncates to 0, and the line below moves one unit instead so that the run cannot stall.
    std::int64_t step = NumberUtils::TruncToInt64(static_cast<double>(s) * reach *
                                                  static_cast<double>(Times()));
    if (step == 0) step = s;
    if (scrollTextType == 1) {
        m_CurrentNumber = SaturatingAdd(m_CurrentNumber, step);
        SetCurrentNumberToText(false);
    } else {
        ScrollDigits();
    }

    if (!m_hasCurrNode) return;
    shown = ShownValue();
    std::int64_t v = m_currNode->TriggerValue;
    if ((s > 0 && shown >= v) || (s <= 0 && shown <= v)) {
        // The callback is copied and the iterator moved on before the call, because the callback
        // may clear the list or start a new run. At most one record fires per frame.
        ValueCallback callback = m_currNode->Callback;
        int index = m_triggerIndex;
        ++m_currNode;
        m_hasCurrNode = m_currNode != m_registerRecordListRuntime->end();
        ++m_triggerIndex;
        if (callback) callback(index, v, shown);
    }
}

void UIFormattedInteger::ScrollDigits() {
    if (m_Frames % 2 == 1 || !(m_MaxTime > 0)) return;
    int len = m_NumberLen;
    // Positions settle from the right as time passes: with 1234 halfway through its time, settled
    // is 2 and k is 2, so the first two digits spin and 34 stands. Digits change on even frames
    // only.
    double settled = std::floor(static_cast<double>(m_TextRefreshTimer) * len / m_MaxTime);
    double kd = len - std::fabs(settled);
    int k = kd < 0 ? 0 : static_cast<int>(std::fmin(kd, len));
    stringBuilder.clear();
    for (int i = 0; i < len; ++i) {
        auto idx = static_cast<std::size_t>(i);
        if (i < k) {
            m_NumberTempList[idx] = (m_NumberTempList[idx] + 1) % 10;
            stringBuilder.push_back(static_cast<char>('0' + m_NumberTempList[idx]));
        } else {
            stringBuilder.push_back(m_NumberStr[idx]);
        }
    }
    // Written directly, because SetCurrentNumberToText would reset the timer that measures the
    // run.
    SetText(stringBuilder);
}

// Disabling in mid-run jumps to the target without calling the finished action. After Finish the
// values already agree, and the text is left alone.
void UIFormattedInteger::OnDisable() {
    m_Status = UIFormattedIntegerStatus::Static;
    std::int64_t target = Target();
    if (m_CurrentNumber != target) {
        m_CurrentNumber = target;
        SetCurrentNumberToText(true);
    }
}

}  // namespace Tessera

/*
 * Shows loading progress with sliders and moving icons. In LoadBar, SetSlider turns a fraction
 * into a count of icon widths, Check chooses the speeds, Send launches a flight and times the
 * next, and Fly moves an icon whose Arrival raises the slider. Update drives the timers and, once
 * the bar is full, a short wait that ends in LoadingFinish. Start must have counted the icons
 * before OnReset or SetSlider is used, and OnReset is needed before another run. ProgressBar moves
 * a slider towards a stored fraction, and ProgressThumb places a marker along a fill image.
 */
#include "Tessera/widgets/LoadBar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "engine/anim/SkeletonGraphic.h"
#include "engine/anim/Tween.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/scene/SceneLoader.h"

namespace Tessera {

namespace {

// NaN is handled apart because std::clamp would hand it back unchanged.
float Clamp01(float v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// The local position is the plain difference from the parent's position; the parent's rotation and
// scale take no part.
void SetWorldPosition(engine::Transform* t, engine::Vector3 p) {
    engine::Transform* parent = t->parent();
    engine::Vector3 origin = parent ? parent->position() : engine::Vector3{};
    t->SetLocalPosition(engine::Vector3{p.x - origin.x, p.y - origin.y, p.z - origin.z});
}

}  // namespace

// --- LoadBar --------------------------------------------------------------------------------

void LoadBar::Awake() {
    // A factor set before Awake is kept. Otherwise copies of the function share one generator, and
    // the factor from 0.8 to 1.2 turns an interval of 0.1 s into 0.08 to 0.12 s.
    if (!randomFactor) {
        auto rng = std::make_shared<std::mt19937>(std::random_device{}());
        randomFactor = [rng] { return std::uniform_real_distribution<float>(0.8f, 1.2f)(*rng); };
    }
}

void LoadBar::OnEnable() {
    // A bar made without an authored slider (scripts, templates) uses the one on its object.
    if (!slider.get()) {
        engine::Slider* own = gameObject()->GetComponent<engine::Slider>();
        slider =
            engine::Ref<engine::Slider>(own ? own : gameObject()->AddComponent<engine::Slider>());
    }
    // Rebuilt on every enable. Icons cloned by Fly are children of `coins` too, so they are found
    // again here.
    iconList.clear();
    if (engine::Transform* parent = coins.get())
        for (int i = 0; i < parent->childCount(); ++i)
            iconList.emplace_back(parent->GetChild(i)->gameObject());
    actionList.clear();
    SetSliderValue(0);
}

void LoadBar::Start() {
    float width = 0;
    if (engine::Slider* s = slider.get())
        if (auto* rt = dynamic_cast<engine::RectTransform*>(s->transform()))
            width = rt->rect().width;
    // A bar of no width, or icons of no width, is one icon long: its one arrival fills it.
    m_degenerate = !(width > 0 && iconWidth > 0 && std::isfinite(width / iconWidth));
    // Rounds up so that the icons cover the whole bar: 1000 / 120 = 8.33 gives 9. At least 1,
    // because Arrival divides by this count.
    iconMaxCount = m_degenerate ? 1 : std::max(1, static_cast<int>(std::ceil(width / iconWidth)));
}

// The first function runs from LoadingFinish after each full bar; the second runs once, from
// Arrival, when the slider stands at kFirstShowing.
void LoadBar::SetLoadCallBack(std::function<void()> loadingFunc, std::function<void()> loadFunc) {
    OnLoadFinishCallback = std::move(loadingFunc);
    OnLoadFinish = std::move(loadFunc);
}

// Clears the flags that make Send and Arrival return early. Both counters get the same value, so
// nothing flies until SetSlider asks for more.
void LoadBar::OnReset() {
    if (firstOpen) {
        iconAmout = moveIndex =
            static_cast<int>(std::floor(static_cast<float>(iconMaxCount) * kFirstShowing));
        SetSliderValue(kFirstShowing);
    } else {
        iconAmout = moveIndex = 0;
        SetSliderValue(0);
    }
    isSliderFull = false;
    isLoadingFinished = false;
    isMoveing = false;
}

void LoadBar::SetSlider(float val, std::function<void()> action) {
    if (action) m_action = std::move(action);
    // Rounds down: with 9 icons, 0.5 gives 4 and 0.99 gives 8, so the full count waits for 1.
    const int n = static_cast<int>(std::floor(static_cast<float>(iconMaxCount) * Clamp01(val)));
    // Progress only rises within a run; a lower or equal target is ignored until the counters are
    // reset.
    if (n > iconAmout) {
        iconAmout = n;
        Check();
    }
}

void LoadBar::Check() {
    // The last target uses its own interval and speed. A factor of 0 means no interval instead of
    // a division by 0.
    if (iconAmout == iconMaxCount) {
        realIntervalTime = intervalFactor != 0 ? intervalTime / intervalFactor : 0.0f;
        realFlySpeed = flySpeed * speedupFactor;
    } else {
        realIntervalTime = intervalTime;
        realFlySpeed = flySpeed;
    }
    // While a chain of flights is running, its pending timer picks up the new target and speeds;
    // starting a second chain here would double the flights.
    if (!isMoveing) Send();
}

void LoadBar::Send() {
    // A delay of 0 sends the next flight at once (the loop ends when no target is left).
    for (;;) {
        if (isLoadingFinished) {
            isMoveing = false;
            return;
        }
        // The chain ends here, and clearing the flag lets the next Check start a new one.
        if (moveIndex >= iconAmout) {
            isMoveing = false;
            return;
        }
        // Set before Fly, which can arrive at once and run a callback; a SetSlider from that
        // callback then raises the target without entering Send again.
        isMoveing = true;
        moveIndex = iconAmout;  // the bar jumps to the latest target
        Fly();
        const float factor = randomFactor ? randomFactor() : 1.0f;
        const float t = realIntervalTime * factor;
        if (t > 0 && std::isfinite(t)) {
            // The timer calls Send again after the delay. It holds a Ref instead of `this`, so a
            // call after the bar is gone does nothing.
            auto timer = std::make_shared<Timer>(
                [self = engine::Ref<LoadBar>(this)] {
                    if (LoadBar* bar = self.get()) bar->Send();
                },
                1, t);
            timer->Start();
            timerList.push_back(std::move(timer));
            return;
        }
    }
}

// actionList holds the icons that were launched and have not been released by Arrival.
bool LoadBar::InFlight(engine::GameObject* icon) const {
    return std::any_of(actionList.begin(), actionList.end(),
                       [icon](const auto& r) { return r.get() == icon; });
}

void LoadBar::Fly() {
    engine::GameObject* icon = nullptr;
    for (const auto& r : iconList)
        if (engine::GameObject* go = r.get(); go && !InFlight(go)) {
            icon = go;
            break;
        }
    // With every icon in the air the first one is cloned, and the clone joins iconList for later
    // flights.
    if (!icon) {
        engine::GameObject* first = iconList.empty() ? nullptr : iconList.front().get();
        engine::Transform* parent = coins.get();
        if (!first || !parent) {
            engine::Debug::LogError("LoadBar " + gameObject()->name() + ": no coin icon to fly");
            return;
        }
        icon = engine::Instantiate(first, parent);
        if (!icon) return;
        icon->transform()->SetLocalScale(engine::Vector3::one());
        iconList.emplace_back(icon);
    }
    engine::Transform* t = icon->transform();
    // The flight ends kFlightOffset short of this point. With icons 120 wide, index 4 gives 480.
    const float targetX = iconWidth * static_cast<float>(moveIndex);
    const float x0 = t->localPosition().x;
    const float d = std::fabs(targetX - kFlightOffset - x0);
    icon->SetActive(true);
    // Entered before the flight starts, so that the next Fly passes over this icon.
    actionList.emplace_back(icon);
    // A distance of 600 at a speed of 1200 takes 0.5 s. Check has to set the speed first.
    const float duration = realFlySpeed != 0 ? std::fabs(d / realFlySpeed) : 0.0f;
    if (auto* g = icon->GetComponent<engine::SkeletonGraphic>()) {
        g->rig.SetSkeletonData(g->rig.skeletonData());  // back to its starting animation
        if (d > 0) g->rig.timeScale = (x0 + kFlightOffset) * (realFlySpeed * 7.5f / 10000.0f) / d;
        // The index serves as the track number, capped at the last track so that long bars stay in
        // range.
        if (auto* state = g->rig.state())
            state->SetAnimation(
                std::min(moveIndex, engine::skeletal::AnimationState::kMaxTracks - 1),
                kIconAnimation, false);
    }
    // No distance, no speed, or a bar or icon slot of no width: the icon is there at once.
    if (m_degenerate || d <= 0 || !(duration > 0) || !std::isfinite(duration)) {
        // Arrival runs inside this call, before Send looks at its delay.
        t->SetLocalPosition({targetX - kFlightOffset, t->localPosition().y, t->localPosition().z});
        Arrival(icon, targetX);
        return;
    }
    // The tween can outlast the bar or the icon, so both are held as Refs and tested on
    // completion.
    engine::Ref<LoadBar> self(this);
    engine::Ref<engine::GameObject> flying(icon);
    engine::Tweens::DOLocalMoveX(t, targetX - kFlightOffset, duration)
        .SetEase(engine::Ease::InSine)
        .OnComplete([self, flying, targetX] {
            LoadBar* bar = self.get();
            engine::GameObject* go = flying.get();
            if (bar && go) bar->Arrival(go, targetX);
        });
}

void LoadBar::Arrival(engine::GameObject* icon, float targetX) {
    // Late arrivals after the bar is full change nothing.
    if (isLoadingFinished || isSliderFull) return;
    // Uses the current moveIndex, not the target this icon was launched for, so the first arrival
    // already shows the latest progress: 4 of 9 gives 0.454. At 9 of 9 the sum is 1.01, and the
    // slider's own limit has to bring it to 1, because the test for full below is exact.
    SetSliderValue(static_cast<float>(moveIndex) / static_cast<float>(iconMaxCount) + 0.01f);
    // True unless moveIndex has dropped since the launch. It hides the icons still in flight as
    // well; Fly shows an icon again when it is next used.
    if (targetX <= iconWidth * static_cast<float>(moveIndex))
        for (const auto& r : iconList)
            if (engine::GameObject* go = r.get()) go->SetActive(false);
    ToMoveStart(icon);
    // Makes the icon free for the next Fly.
    actionList.erase(std::remove_if(actionList.begin(), actionList.end(),
                                    [icon](const auto& r) { return r.get() == icon; }),
                     actionList.end());
    const float value = SliderValue();
    if (value == kFirstShowing && OnLoadFinish) {
        // Moved out and cleared before the call, so it reports once and a new callback set from
        // inside it is not lost.
        auto report = std::move(OnLoadFinish);
        OnLoadFinish = nullptr;
        report();
        return;
    }
    if (value == 1.0f) {
        // Starts the wait that Update counts: 1 s for the first fill, 0.45 s later. With firstOpen
        // cleared, the next OnReset begins at 0.
        isSliderFull = true;
        WaitTimeEnd = firstOpen ? 1.0f : 0.45f;
        firstOpen = false;
        LoadingFinishWaitForSeconds = true;
    }
}

void LoadBar::ToMoveStart(engine::GameObject* icon) const {
    if (engine::GameObject* start = moveStart.get())
        SetWorldPosition(icon->transform(), start->transform()->position());
}

void LoadBar::Update() {
    const float dt = engine::Time::deltaTime();
    for (std::size_t i = 0; i < timerList.size();) {
        // Tick can run Send, which appends to timerList and may move its storage. The index and
        // the copied pointer stay valid through that, where an iterator or reference would not.
        std::shared_ptr<Timer> timer = timerList[i];
        if (timer && !timer->BFinished()) {
            timer->Tick(dt);
            ++i;
        } else {
            // A finished timer is removed on the following pass; the index stays, since the next
            // timer has moved into its place.
            timerList.erase(timerList.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (LoadingFinishWaitForSeconds) {
        WaitTime += dt;
        if (WaitTime >= WaitTimeEnd) {
            // Cleared before LoadingFinish, so that its callback can begin another run.
            WaitTime = WaitTimeEnd = 0;
            LoadingFinishWaitForSeconds = false;
            LoadingFinish();
        }
    }
}

void LoadBar::LoadingFinish() {
    for (const auto& r : iconList)
        if (engine::GameObject* go = r.get()) ToMoveStart(go);
    // Blocks further flights until OnReset. The state is settled before the callback, which may
    // call OnReset itself.
    isLoadingFinished = true;
    isMoveing = false;
    iconAmout = moveIndex = 0;
    if (OnLoadFinishCallback) {
        // Called through a copy: the callback stays for later runs, and replacing it from inside
        // does not destroy the function being executed.
        auto callback = OnLoadFinishCallback;
        callback();
    }
}

void LoadBar::SetSliderValue(float v) {
    if (engine::Slider* s = slider.get()) s->set_value(v);
}

float LoadBar::SliderValue() const {
    engine::Slider* s = slider.get();
    return s ? s->value() : 0.0f;
}

// --- ProgressBar ----------------------------------------------------------------------------

bool ProgressBar::Approximately(float a, float b) {
    // The tolerance is a millionth of the larger value: 0.5 and 0.5000002 match. The tiny floor
    // lets 0 equal 0 under the strict comparison, so a range counts as 0 only when it practically
    // is.
    return std::fabs(a - b) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)),
                                       8.0f * std::numeric_limits<float>::denorm_min());
}

// Stores the goal; the slider follows in Update.
void ProgressBar::SetProgress(float p) {
    m_Progress = Clamp01(p);
}

// Found on first use and kept; while the object has no slider, each call looks again.
engine::Slider* ProgressBar::Slider() {
    if (!m_Slider.get())
        m_Slider = engine::Ref<engine::Slider>(gameObject()->GetComponent<engine::Slider>());
    return m_Slider.get();
}

// The slider's place within its limits: 15 between 10 and 30 gives 0.25.
float ProgressBar::DisplayProgress() {
    engine::Slider* s = Slider();
    if (!s) return 0;
    const float range = s->maxValue() - s->minValue();
    if (Approximately(range, 0)) return 0;
    return (s->value() - s->minValue()) / range;
}

void ProgressBar::Update() {
    engine::Slider* s = Slider();
    if (!s) return;
    const float min = s->minValue(), range = s->maxValue() - min;
    m_Progress = Clamp01(m_Progress);  // authored or written out of range
    // Returns once the goal is shown, so the report below comes on the frame of arrival and does
    // not repeat.
    if (Approximately(range, 0) || Approximately(DisplayProgress(), m_Progress)) return;
    // Without a positive speed the slider jumps, and OnFinishFunc is not called.
    if (m_Speed <= 0) {
        s->set_value(min + range * m_Progress);
        return;
    }
    const float target = min + range * m_Progress;
    // Unscaled time keeps the bar moving while the game's time is slowed or stopped.
    const float step = m_Speed * engine::Time::unscaledDeltaTime();
    if (step > std::fabs(m_Progress - DisplayProgress()))
        s->set_value(target);
    else
        s->set_value(s->value() + (target > s->value() ? step : -step));
    if (Approximately(DisplayProgress(), m_Progress) && OnFinishFunc) {
        auto report = OnFinishFunc;
        report(m_Progress);
    }
}

// Skips the gradual movement. It reports on every call, even when the value is unchanged or there
// is no slider.
void ProgressBar::ForceSetProgress(float progress) {
    SetProgress(progress);
    if (engine::Slider* s = Slider()) {
        const float range = s->maxValue() - s->minValue();
        if (!Approximately(range, 0)) s->set_value(s->minValue() + range * m_Progress);
    }
    if (OnFinishFunc) {
        auto report = OnFinishFunc;
        report(m_Progress);
    }
}

// --- ProgressThumb --------------------------------------------------------------------------

void ProgressThumb::Awake() {
    if (!m_RectTransform.get())
        m_RectTransform =
            engine::Ref<engine::RectTransform>(dynamic_cast<engine::RectTransform*>(transform()));
}

// Runs after the Update calls of the frame, so it sees a fill changed there.
void ProgressThumb::LateUpdate() {
    engine::Image* fill = m_FillImage.get();
    engine::RectTransform* rt = m_RectTransform.get();
    if (!fill || !rt) return;
    // Between -100 and 100, a fill of 0.25 gives -50. Fill methods other than horizontal and
    // vertical leave the thumb in place.
    const float c = m_PositionMin + (m_PositionMax - m_PositionMin) * fill->fillAmount;
    if (fill->fillMethod == engine::Image::FillMethod::Horizontal)
        rt->SetAnchoredPosition(0, c);
    else if (fill->fillMethod == engine::Image::FillMethod::Vertical)
        rt->SetAnchoredPosition(1, c);
}

// firstOpen is authored too, so a bar can be set to begin at 0 from its first run.
void RegisterBars() {
    auto& r = engine::ComponentRegistry::Get();
    r.Register<LoadBar>("LoadBar")
        .Field("coins", &LoadBar::coins)
        .Field("slider", &LoadBar::slider)
        .Field("moveStart", &LoadBar::moveStart)
        .Field("iconWidth", &LoadBar::iconWidth)
        .Field("flySpeed", &LoadBar::flySpeed)
        .Field("intervalTime", &LoadBar::intervalTime)
        .Field("speedupFactor", &LoadBar::speedupFactor)
        .Field("intervalFactor", &LoadBar::intervalFactor)
        .Field("firstOpen", &LoadBar::firstOpen);
    r.Register<ProgressBar>("ProgressBar")
        .Field("m_Slider", &ProgressBar::m_Slider)
        .Field("m_Progress", &ProgressBar::m_Progress)
        .Field("m_Speed", &ProgressBar::m_Speed);
    r.Register<ProgressThumb>("ProgressThumb")
        .Field("m_FillImage", &ProgressThumb::m_FillImage)
        .Field("m_RectTransform", &ProgressThumb::m_RectTransform)
        .Field("m_PositionMin", &ProgressThumb::m_PositionMin)
        .Field("m_PositionMax", &ProgressThumb::m_PositionMax);
}

}  // namespace Tessera

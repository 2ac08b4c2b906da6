#pragma once
// Progress shown by bars. LoadBar: the loading screens' bar, where coin icons fly one after
// another from a start point to the bar's growing end, each arrival advancing a slider; once
// full it waits a moment and reports the end of loading. ProgressBar: a slider that glides
// toward a target fraction at a set speed and reports its arrival. ProgressThumb: keeps a marker
// at the end of a filled image.
//
// Degenerate input finishes instead of hanging: a delay of 0 between flights, a flight of no
// distance, a fly speed of 0, an icon width of 0 or a bar of no width all arrive at once, and
// fractions outside [0, 1] are clamped.
//
// Threads: main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tessera/foundation/TimerManager.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Controls.h"
#include "engine/ui/UI.h"

namespace Tessera {

class LoadBar : public engine::Behaviour {
public:
    const char* TypeName() const override { return "LoadBar"; }
    // Where every flight ends: 800 units left of the icon's slot on the bar.
    static constexpr float kFlightOffset = 800.0f;
    // The fraction a first showing starts at (and reports through OnLoadFinish).
    static constexpr float kFirstShowing = 0.71f;
    static inline const std::string kIconAnimation = "animation";

    // Authored (without a slider, the bar takes the one on its object, adding it when missing).
    engine::Ref<engine::Transform> coins;
    engine::Ref<engine::Slider> slider;
    engine::Ref<engine::GameObject> moveStart;
    float iconWidth = 14;
    float flySpeed = 0;
    float intervalTime = 0;
    float speedupFactor = 1.5f;
    float intervalFactor = 3;
    bool firstOpen = true;

    // Run state.
    int iconMaxCount = 0;
    int iconAmout = 0;
    int moveIndex = 0;
    float realFlySpeed = 0;
    float realIntervalTime = 0;
    bool isMoveing = false;
    bool isSliderFull = false;
    bool isLoadingFinished = false;
    bool LoadingFinishWaitForSeconds = false;
    float WaitTime = 0;
    float WaitTimeEnd = 0;
    std::vector<engine::Ref<engine::GameObject>> iconList;
    std::vector<engine::Ref<engine::GameObject>> actionList;
    std::vector<std::shared_ptr<Timer>> timerList;
    std::function<void()> OnLoadFinishCallback;
    std::function<void()> OnLoadFinish;
    // The factor in [0.8, 1.2] each delay between flights is multiplied by (tests fix it).
    std::function<float()> randomFactor;

    void SetLoadCallBack(std::function<void()> loadingFunc, std::function<void()> loadFunc);
    // Prepares a new run: a first showing starts at 0.71, later ones at 0.
    void OnReset();
    // Asks the bar to reach fraction val (clamped to [0, 1]); `action` is kept, never called.
    void SetSlider(float val, std::function<void()> action = {});
    void LoadingFinish();
    bool IsLoadingFinished() const { return isLoadingFinished; }

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void Update() override;

private:
    void Check();
    void Send();
    void Fly();
    void Arrival(engine::GameObject* icon, float targetX);
    void ToMoveStart(engine::GameObject* icon) const;
    void SetSliderValue(float v);
    float SliderValue() const;
    bool InFlight(engine::GameObject* icon) const;
    std::function<void()> m_action;
    bool m_degenerate = false;  // no bar width or no icon width: one slot, arrivals at once
};

class ProgressBar : public engine::Behaviour {
public:
    const char* TypeName() const override { return "ProgressBar"; }

    engine::Ref<engine::Slider> m_Slider;
    float m_Progress = 0;
    float m_Speed = 0;
    std::function<void(float)> OnFinishFunc;

    float Progress() const { return m_Progress; }
    // Clamped to [0, 1].
    void SetProgress(float p);
    float Speed() const { return m_Speed; }
    void SetSpeed(float s) { m_Speed = s; }
    // The slider on the same object, found on first use.
    engine::Slider* Slider();
    // The slider's fraction of its range (0 when the range is about 0).
    float DisplayProgress();
    // Jumps there at once and always reports.
    void ForceSetProgress(float progress);
    void SetLuaFun(std::function<void(float)> handle) { OnFinishFunc = std::move(handle); }

    void Update() override;

    // The engine's float comparison.
    static bool Approximately(float a, float b);
};

class ProgressThumb : public engine::Behaviour {
public:
    const char* TypeName() const override { return "ProgressThumb"; }
    engine::Ref<engine::Image> m_FillImage;
    engine::Ref<engine::RectTransform> m_RectTransform;
    float m_PositionMin = 0;
    float m_PositionMax = 1;

    void Awake() override;
    void LateUpdate() override;
};

// The bars' types for scenes and templates.
void RegisterBars();

}  // namespace Tessera

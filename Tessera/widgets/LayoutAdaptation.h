#pragma once
// Components that fit authored UI to screens of different shapes: UIScaler (scale, insets,
// width and layout padding from curves over the aspect ratio; native-size children),
// UITextShrinker (a text never wider than a limit), AdaptControl (scaled down to fit a
// reference rectangle), AutoCenter (a scrollbar snapped to the nearest quarter).
#include <vector>

#include "engine/anim/AnimationCurve.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/ui/Controls.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"

namespace Tessera {

class UIScaler : public engine::Behaviour {
public:
    const char* TypeName() const override { return "UIScaler"; }
    void Awake() override;
    void OnEnable() override;
    void Start() override;
    // Re-reads the own rectangle and refreshes.
    void Excute();
    // The own rectangle's scale (x, y).
    engine::Vector2 GetCurrentScale() const;

    engine::AnimationCurve CurveRectTransformScale;
    bool AdaptRectTransfromScaleEnabled = false;
    engine::AnimationCurve CurveRectTransformLeft;
    bool AdaptRectTransformLeftEnabled = false;
    engine::AnimationCurve CurveRectTransformTop;
    bool AdaptRectTransformTopEnabled = false;
    engine::AnimationCurve CurveRectTransformWidth;
    bool AdaptRectTransformWidthEnabled = false;
    engine::AnimationCurve CurveHorizontalLayoutLeft;
    bool AdaptHorizontalLayoutLeftEnabled = false;
    engine::AnimationCurve curveTransformAnchorsY;
    engine::Ref<engine::RectTransform> promptTrans;
    bool openLongScreenAdapt = false;
    float longScreenAdapteX = 40;
    std::vector<engine::Ref<engine::RectTransform>> KeepNoramlSizeTrans;

private:
    void Refresh();
    engine::RectTransform* rectTransform = nullptr;
    engine::HorizontalLayoutGroup* horizontalLayout = nullptr;
    engine::CanvasScaler* canvasScale = nullptr;
};

class UITextShrinker : public engine::Behaviour {
public:
    const char* TypeName() const override { return "UITextShrinker"; }
    void Awake() override;
    void Refresh();

    engine::Ref<engine::RectTransform> m_ScaleParent;
    float maxWidth = 800;
    bool isOnlyScaleWidth = false;
    bool isUserAutoFitter = false;
    float defaultWidth() const { return m_DefaultWidth; }

private:
    engine::Text* m_Text = nullptr;
    engine::RectTransform* m_RectTransform = nullptr;
    float m_DefaultWidth = 800;
};

class AdaptControl : public engine::Behaviour {
public:
    const char* TypeName() const override { return "AdaptControl"; }
    void Awake() override;
    void OnEnable() override;

    engine::Ref<engine::RectTransform> relativeTransform;
    float orginalRatio = 1;

private:
    engine::RectTransform* rectTransform = nullptr;
};

// PosChange runs when a drag on this object ends (the scroll view it sits on) and when scripts
// call it.
class AutoCenter : public engine::Behaviour, public engine::IEndDragHandler {
public:
    const char* TypeName() const override { return "AutoCenter"; }
    void PosChange();
    void Update() override;
    void OnEndDrag(engine::PointerEventData& eventData) override;

    engine::Ref<engine::Scrollbar> m_Scrollbar;
    float targetValue() const { return mTargetValue; }
    bool moving() const { return mNeedMove; }

private:
    float mTargetValue = 0;
    bool mNeedMove = false;
    float mMoveSpeed = 0;
};

// Unity's critically damped spring towards `target` (velocity kept by the caller).
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime);

void RegisterLayoutAdaptation();

}  // namespace Tessera

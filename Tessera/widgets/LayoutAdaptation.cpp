/*
 * Fits UI objects to the screen by setting their scale, offsets and size from measured widths and
 * authored curves. UIScaler evaluates its curves at the screen's aspect ratio on enable, on start
 * and on request. UITextShrinker and AdaptControl compare a measured width with a limit and shrink
 * a rectangle by the quotient. AutoCenter picks a target when a drag ends, then Update moves the
 * scrollbar there over several frames through SmoothDamp. The scaling components look up their own
 * rectangle in Awake, so their other methods rely on it having run. The curve codec and
 * RegisterLayoutAdaptation connect authored data to the fields.
 */
#include "Tessera/widgets/LayoutAdaptation.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/platform/Screen.h"
#include "engine/scene/FieldRegistry.h"

namespace engine {

// Curves are authored as a list of keys: [time, value] or [time, value, inTangent, outTangent].
template <>
struct FieldCodec<AnimationCurve> {
    // `v` is replaced once, after the last key has been read; an empty list gives a curve without
    // keys.
    static void Load(AnimationCurve& v, const Json& j, LoadContext& ctx) {
        if (!j.is_array()) ctx.Fail("a curve is a list of [time, value] keys");
        std::vector<Keyframe> keys;
        for (const Json& k : j) {
            if (!k.is_array() || (k.size() != 2 && k.size() != 4))
                ctx.Fail("a curve key is [time, value] or [time, value, in, out]");
            // A key of two numbers keeps the tangents the Keyframe constructor gives it.
            Keyframe f(detail::Num(k[0], ctx), detail::Num(k[1], ctx));
            if (k.size() == 4) {
                f.inTangent = detail::Num(k[2], ctx);
                f.outTangent = detail::Num(k[3], ctx);
            }
            keys.push_back(f);
        }
        v = AnimationCurve(std::move(keys));
    }
    // Writes four numbers per key even where two were authored, so the tangents survive a round
    // trip through Load.
    static Json Save(const AnimationCurve& v, SaveContext&) {
        Json out = Json::array();
        for (const Keyframe& k : v.keys())
            out.push_back(Json::array({k.time, k.value, k.inTangent, k.outTangent}));
        return out;
    }
};

}  // namespace engine

namespace Tessera {

using namespace engine;

namespace {

// Floats in log lines as the game prints them (up to 7 significant digits).
std::string Num(double v) {
    std::ostringstream os;
    os.precision(7);
    os << v;
    return os.str();
}

// Null when the object has a plain transform instead of a rectangle; callers test for that.
RectTransform* OwnRect(Component* c) {
    return dynamic_cast<RectTransform*>(c->transform());
}

// Uses sizeDelta when RectSizeOf returns false; a null rectangle counts as 0 x 0.
Vector2 SizeOf(RectTransform* rt) {
    Vector2 s{0, 0};
    if (rt && !RectSizeOf(rt, s)) s = rt->sizeDelta();
    return s;
}

Vector2 ParentSize(RectTransform* rt) {
    auto* p = rt ? dynamic_cast<RectTransform*>(rt->parent()) : nullptr;
    return p ? SizeOf(p) : Vector2{0, 0};
}

// The search begins at `t` itself and the nearest match wins, so callers pass their parent to
// leave their own object out.
template <class T>
T* InParents(Transform* t) {
    for (; t; t = t->parent())
        if (auto* c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
}

}  // namespace

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime) {
    // The floor keeps the division below finite for a smoothTime of 0.
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * exp;
    float output = target + (change + temp) * exp;
    // Never past the target.
    if ((target - current > 0) == (output > target)) {
        output = target;
        // Reaching the target also stops the spring: output equals target here, so the velocity
        // becomes 0. The test on deltaTime avoids 0 / 0.
        velocity = deltaTime > 0 ? (output - target) / deltaTime : 0;
    }
    return output;
}

// ---- UIScaler -------------------------------------------------------------------------------

void UIScaler::Awake() {
    rectTransform = OwnRect(this);
    horizontalLayout = gameObject()->GetComponent<HorizontalLayoutGroup>();
}

void UIScaler::OnEnable() {
    Refresh();
}

void UIScaler::Start() {
    Refresh();
}

void UIScaler::Excute() {
    rectTransform = OwnRect(this);
    Refresh();
}

// Reports a scale of 1 when the object has no rectangle.
Vector2 UIScaler::GetCurrentScale() const {
    if (!rectTransform) return {1, 1};
    return {rectTransform->localScale().x, rectTransform->localScale().y};
}

void UIScaler::Refresh() {
    RectTransform* rt = rectTransform;
    if (!rt) return;
    const float sw = static_cast<float>(Screen::width());
    const float sh = static_cast<float>(Screen::height());
    // Leaves the layout as it is while the screen has no size; the ratio below would divide by 0.
    if (!(sw > 0) || !(sh > 0)) return;
    float r = sw / sh;
    Debug::Log(Num(r));
    // Portrait and landscape share one curve range: 1080 x 1920 gives 0.5625, which becomes 1.78,
    // the same as 1920 x 1080.
    if (r < 1) r = 1 / r;
    if (AdaptRectTransfromScaleEnabled) {
        const float s = CurveRectTransformScale.Evaluate(r);
        rt->SetLocalScale({s, s, s});
    }
    if (AdaptRectTransformLeftEnabled) {
        Vector2 m = OffsetMin(*rt);
        SetOffsetMin(*rt, {CurveRectTransformLeft.Evaluate(r), m.y});
    }
    // The curve holds an inset measured downwards, hence the minus: a value of 50 puts the top
    // edge 50 below its anchor.
    if (AdaptRectTransformTopEnabled) {
        Vector2 m = OffsetMax(*rt);
        SetOffsetMax(*rt, {m.x, -CurveRectTransformTop.Evaluate(r)});
    }
    if (AdaptRectTransformWidthEnabled)
        SetSizeWithCurrentAnchors(*rt, 0, CurveRectTransformWidth.Evaluate(r), ParentSize(rt));
    if (AdaptHorizontalLayoutLeftEnabled && horizontalLayout) {
        // Converting NaN or a float beyond the int range is undefined, so the value is tested and
        // clamped before the cast.
        const float v = CurveHorizontalLayoutLeft.Evaluate(r);
        horizontalLayout->padding.left =
            std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e6f, 1e6f)) : 0;
    }
    if (promptTrans) rt->SetAnchoredPosition(1, curveTransformAnchorsY.Evaluate(r));
    // Tests the unfolded ratio, so it applies to landscape screens wider than 2:1. It comes after
    // the curves because it overrides the left offset they set.
    if (openLongScreenAdapt && sw / sh > 2) {
        const float adaptX = sw - Screen::safeArea().width;
        Debug::Log("Screen: width:" + Num(sw) + "  height:" + Num(sh) + "  adaptX :" + Num(adaptX));
        // adaptX is the width lost to the safe area on both sides together, and serves as the
        // trigger alone; the inset is the fixed longScreenAdapteX. With 2400 pixels, a safe width
        // of 2280 and the default 40, adaptX is 120 and both sides move in by 40.
        if (adaptX > longScreenAdapteX) {
            SetOffsetMin(*rt, {longScreenAdapteX, OffsetMin(*rt).y});
            SetOffsetMax(*rt, {-longScreenAdapteX, OffsetMax(*rt).y});
        }
    }
    if (KeepNoramlSizeTrans.empty()) return;
    // Children kept at their native size, against a 1920 x 1080 reference.
    const float a = AdaptRectTransfromScaleEnabled ? CurveRectTransformScale.Evaluate(sw / sh) : 1;
    canvasScale = InParents<CanvasScaler>(rt->parent());
    if (!canvasScale) return;
    // A match of exactly 1 follows the height; any other value is treated as following the width.
    const bool widthBased = canvasScale->matchWidthOrHeight != 1;
    float b, c;
    // b x c is the screen in reference units. A 2400 x 1080 screen gives 1920 x 864 when based on
    // width and 2400 x 1080 when based on height.
    if (widthBased) {
        b = 1920;
        c = sh / (sw / 1920);
    } else {
        c = 1080;
        b = sw / (sh / 1080);
    }
    for (auto& ref : KeepNoramlSizeTrans) {
        RectTransform* t = ref.get();
        if (!t) continue;
        // The inverse cancels the scale of this object for the child: 0.8 is answered with 1.25.
        // Setting it afresh keeps the factor k below from piling up over repeated refreshes.
        const float inv = a != 0 && std::isfinite(a) ? 1 / a : 1;
        t->SetLocalScale({inv, inv, inv});
        // Must come before the size is read, since the comparison below is about the native size.
        if (auto* img = t->gameObject()->GetComponent<Image>()) img->SetNativeSize();
        const Vector2 size = SizeOf(t);
        if (size.x >= b && size.y >= c) continue;
        // Matches the child to c in height or b in width. Based on width, a child 432 high with c
        // = 864 gets k = 2; a child without extent on that axis keeps its scale.
        const float k = widthBased ? (size.y > 0 ? c / size.y : 1) : (size.x > 0 ? b / size.x : 1);
        t->SetLocalScale(t->localScale() * k);
    }
}

// ---- UITextShrinker -------------------------------------------------------------------------

void UITextShrinker::Awake() {
    m_Text = gameObject()->GetComponent<Text>();
    m_RectTransform = OwnRect(this);
    if (!m_ScaleParent) m_ScaleParent = Ref<RectTransform>(m_RectTransform);
    // The limit is taken once, here, and has to be set before Refresh compares against it.
    m_DefaultWidth = isUserAutoFitter ? maxWidth : SizeOf(m_RectTransform).x;
    Refresh();
}

// Awake calls this once; after a later change of the text it has to be called again.
void UITextShrinker::Refresh() {
    if (!m_Text) return;
    // Set before measuring, so that the text may run past its box instead of wrapping.
    m_Text->horizontalOverflow = HorizontalWrapMode::Overflow;
    const float w = m_Text->preferredWidth();
    RectTransform* target = m_ScaleParent.get();
    if (!target) return;
    // A text that fits goes back to full scale, which undoes an earlier shrink. Written as a
    // negation so that NaN ends here too.
    if (!(w > m_DefaultWidth)) {
        target->SetLocalScale({1, 1, 1});
        return;
    }
    // A limit of 800 and a text 1000 wide give 0.8.
    const float k = m_DefaultWidth / w;
    target->SetLocalScale(isOnlyScaleWidth ? Vector3{k, 1, 1} : Vector3{k, k, k});
}

// ---- AdaptControl ---------------------------------------------------------------------------

void AdaptControl::Awake() {
    rectTransform = OwnRect(this);
    // Without an authored reference the nearest canvas above this object is used.
    if (!relativeTransform && rectTransform)
        if (auto* cv = InParents<Canvas>(rectTransform->parent()))
            relativeTransform = Ref<RectTransform>(dynamic_cast<RectTransform*>(cv->transform()));
}

void AdaptControl::OnEnable() {
    if (!rectTransform || !relativeTransform) return;
    const float own = SizeOf(rectTransform).x;
    const float ref = SizeOf(relativeTransform.get()).x;
    // Shrinks but never enlarges: a reference of 1600 with ratio 0.5 allows 800, so a width of
    // 1000 gives 0.8 and one of 600 stays at 1.
    float m = own > 0 ? std::min(1.0f, ref * orginalRatio / own) : 1.0f;
    if (!std::isfinite(m)) m = 1;
    rectTransform->SetLocalScale({m, m, 1});
}

// ---- AutoCenter -----------------------------------------------------------------------------

void AutoCenter::PosChange() {
    Scrollbar* bar = m_Scrollbar.get();
    if (!bar) return;
    // The limits lie halfway between the quarters, and a value on a limit goes down: 0.3 snaps to
    // 0.25, 0.125 to 0.
    const float v = bar->value();
    float target = 1;
    if (v <= 0.125f)
        target = 0;
    else if (v <= 0.375f)
        target = 0.25f;
    else if (v <= 0.625f)
        target = 0.5f;
    else if (v <= 0.875f)
        target = 0.75f;
    mTargetValue = target;
    Debug::Log(Num(target));
    mNeedMove = true;
}

void AutoCenter::OnEndDrag(PointerEventData&) {
    PosChange();
}

void AutoCenter::Update() {
    if (!mNeedMove) return;
    Scrollbar* bar = m_Scrollbar.get();
    if (!bar) {
        mNeedMove = false;
        return;
    }
    const float v = bar->value();
    // The spring approaches its target ever more slowly, so the last hundredth is closed in one
    // step.
    if (std::fabs(v - mTargetValue) < 0.01f) {
        bar->set_value(mTargetValue);
        mNeedMove = false;
        // Cleared so that the next move starts from rest.
        mMoveSpeed = 0;
        return;
    }
    // mMoveSpeed carries the spring's velocity from frame to frame.
    bar->set_value(SmoothDamp(v, mTargetValue, mMoveSpeed, 0.2f, Time::deltaTime()));
}

// The strings are the keys authored data uses, so their spelling has to stay in step with that
// data.
void RegisterLayoutAdaptation() {
    auto& r = ComponentRegistry::Get();
    r.Register<UIScaler>("UIScaler")
        .Field("CurveRectTransformScale", &UIScaler::CurveRectTransformScale)
        .Field("AdaptRectTransfromScaleEnabled", &UIScaler::AdaptRectTransfromScaleEnabled)
        .Field("CurveRectTransformLeft", &UIScaler::CurveRectTransformLeft)
        .Field("AdaptRectTransformLeftEnabled", &UIScaler::AdaptRectTransformLeftEnabled)
        .Field("CurveRectTransformTop", &UIScaler::CurveRectTransformTop)
        .Field("AdaptRectTransformTopEnabled", &UIScaler::AdaptRectTransformTopEnabled)
        .Field("CurveRectTransformWidth", &UIScaler::CurveRectTransformWidth)
        .Field("AdaptRectTransformWidthEnabled", &UIScaler::AdaptRectTransformWidthEnabled)
        .Field("CurveHorizontalLayoutLeft", &UIScaler::CurveHorizontalLayoutLeft)
        .Field("AdaptHorizontalLayoutLeftEnabled", &UIScaler::AdaptHorizontalLayoutLeftEnabled)
        .Field("curveTransformAnchorsY", &UIScaler::curveTransformAnchorsY)
        .Field("promptTrans", &UIScaler::promptTrans)
        .Field("openLongScreenAdapt", &UIScaler::openLongScreenAdapt)
        .Field("longScreenAdapteX", &UIScaler::longScreenAdapteX)
        .Field("KeepNoramlSizeTrans", &UIScaler::KeepNoramlSizeTrans);
    r.Register<UITextShrinker>("UITextShrinker")
        .Field("m_ScaleParent", &UITextShrinker::m_ScaleParent)
        .Field("maxWidth", &UITextShrinker::maxWidth)
        .Field("isOnlyScaleWidth", &UITextShrinker::isOnlyScaleWidth)
        .Field("isUserAutoFitter", &UITextShrinker::isUserAutoFitter);
    r.Register<AdaptControl>("AdaptControl")
        .Field("relativeTransform", &AdaptControl::relativeTransform)
        .Field("orginalRatio", &AdaptControl::orginalRatio);
    r.Register<AutoCenter>("AutoCenter").Field("m_Scrollbar", &AutoCenter::m_Scrollbar);
}

}  // namespace Tessera

#include "engine/ui/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Transform.h"
#include "engine/scene/FieldRegistry.h"

namespace engine {

float CanvasScaler::ScaleFor(float width, float height, float dpi) const {
    float s = 1.0f;
    switch (uiScaleMode) {
        case ScaleMode::ConstantPixelSize:
            s = scaleFactor;
            break;
        case ScaleMode::ScaleWithScreenSize: {
            if (!(referenceResolution.x > 0) || !(referenceResolution.y > 0)) break;
            const float lw = std::log2(width / referenceResolution.x);
            const float lh = std::log2(height / referenceResolution.y);
            switch (screenMatchMode) {
                case ScreenMatchMode::MatchWidthOrHeight: {
                    const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
                    s = std::exp2(lw + (lh - lw) * m);
                    break;
                }
                case ScreenMatchMode::Expand:
                    s = std::min(width / referenceResolution.x, height / referenceResolution.y);
                    break;
                case ScreenMatchMode::Shrink:
                    s = std::max(width / referenceResolution.x, height / referenceResolution.y);
                    break;
            }
            break;
        }
        case ScaleMode::ConstantPhysicalSize: {
            const float d = dpi > 0 ? dpi : fallbackScreenDPI;
            float target = 72.0f;
            switch (physicalUnit) {
                case Unit::Centimeters: target = 2.54f; break;
                case Unit::Millimeters: target = 25.4f; break;
                case Unit::Inches: target = 1.0f; break;
                case Unit::Points: target = 72.0f; break;
                case Unit::Picas: target = 6.0f; break;
            }
            s = d / target;
            break;
        }
    }
    return std::isfinite(s) && s > 0 ? s : 1.0f;
}

void Image::SetNativeSize() {
    Sprite* s = sprite();
    auto* rt = dynamic_cast<RectTransform*>(transform());
    if (!s || !rt) return;
    const float k = 100.0f / (s->pixelsPerUnit() * std::max(pixelsPerUnitMultiplier, 1e-3f));
    rt->anchorMax = rt->anchorMin;
    rt->sizeDelta = {s->rect().width * k, s->rect().height * k};
}

void RegisterUIComponents() {
    auto& r = ComponentRegistry::Get();
    r.Register<Canvas>("Canvas")
        .Field("renderMode", &Canvas::renderMode)
        .Field("overrideSorting", &Canvas::overrideSorting)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("sortingLayerName", &Canvas::sortingLayerName);
    r.Register<CanvasScaler>("CanvasScaler")
        .Field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .Field("physicalUnit", &CanvasScaler::physicalUnit)
        .Field("fallbackScreenDPI", &CanvasScaler::fallbackScreenDPI)
        .Field("defaultSpriteDPI", &CanvasScaler::defaultSpriteDPI)
        .Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit);
    r.Register<RectMask2D>("RectMask2D");
    r.Register<Mask>("Mask").Field("showMaskGraphic", &Mask::showMaskGraphic);
    r.Register<Graphic>("Graphic")
        .Field("color", &Graphic::color)
        .Field("raycastTarget", &Graphic::raycastTarget);
    r.Register<Image>("Image", "Graphic")
        .Field("sprite", &Image::m_sprite)
        .Field("type", &Image::type)
        .Field("fillMethod", &Image::fillMethod)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("fillAmount", &Image::fillAmount)
        .Field("fillCenter", &Image::fillCenter)
        .Field("preserveAspect", &Image::preserveAspect)
        .Field("pixelsPerUnitMultiplier", &Image::pixelsPerUnitMultiplier);
    r.Register<RawImage>("RawImage", "Graphic")
        .Field("texture", &RawImage::m_texture)
        .Field("uvRect", &RawImage::uvRect);
    r.Register<Text>("Text", "Graphic")
        .Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize);
    r.Register<Dropdown>("Dropdown").Field("value", &Dropdown::value);
    r.Register<EventSystem>("EventSystem")
        .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold);
    r.Register<CanvasGroup>("CanvasGroup")
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
}

}  // namespace engine

/*
 * Holds the working code behind the UI components: the canvas scale arithmetic, font creation, the
 * translation of Text's fields into text engine settings, native image sizing and the registration
 * of components and their fields by name. Measuring and drawing text share Text::Settings, so a
 * field added there reaches both; measuring passes scale 1 while the renderer passes the on-screen
 * scale. The preferred sizes borrow the current UIRenderer's text engine, and the height also
 * needs its layout boxes. RegisterUIComponents is the entry point that also brings in the
 * controls, the table view and the font loader.
 */
#include "engine/ui/UI.h"

#include "engine/core/EngineContext.h"
#include <algorithm>
#include <cmath>

#include "engine/core/Transform.h"
#include "engine/assets/AssetLoaders.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/ui/TableView.h"
#include "engine/ui/UIRenderer.h"

namespace engine {

// Each mode computes a raw scale and the return line filters it, so the cases need no checks of
// their own for zero, negative or non-finite results.
float CanvasScaler::ScaleFor(float width, float height, float dpi) const {
    float s = 1.0f;
    switch (uiScaleMode) {
        case ScaleMode::ConstantPixelSize:
            s = scaleFactor;
            break;
        case ScaleMode::ScaleWithScreenSize: {
            // The negated comparisons also catch NaN; a resolution that is not positive leaves the
            // scale at 1 instead of dividing by it.
            if (!(referenceResolution.x > 0) || !(referenceResolution.y > 0)) break;
            // Blending the logarithms makes a geometric mean. With reference 800 x 600, screen
            // 1600 x 600 and match 0.5, lw is 1 and lh is 0, so the scale is 2^0.5, about 1.41; a
            // linear blend would give 1.5.
            const float lw = std::log2(width / referenceResolution.x);
            const float lh = std::log2(height / referenceResolution.y);
            switch (screenMatchMode) {
                case ScreenMatchMode::MatchWidthOrHeight: {
                    const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
                    s = std::exp2(lw + (lh - lw) * m);
                    break;
                }
                case ScreenMatchMode::Expand:
                    // The smaller ratio keeps the whole reference area on screen: 1600 x 600
                    // against 800 x 600 gives min(2, 1) = 1.
                    s = std::min(width / referenceResolution.x, height / referenceResolution.y);
                    break;
                case ScreenMatchMode::Shrink:
                    // The larger ratio never leaves the canvas bigger than the reference: the same
                    // screen gives 2, a canvas of 800 x 300 units.
                    s = std::max(width / referenceResolution.x, height / referenceResolution.y);
                    break;
            }
            break;
        }
        case ScaleMode::ConstantPhysicalSize: {
            const float d = dpi > 0 ? dpi : fallbackScreenDPI;
            // Units per inch, so that dpi / target is pixels per unit: 96 dpi in points gives 96 /
            // 72, about 1.33.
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

// The face is built before any Font exists, so refused bytes leave no object behind. Object::Own
// takes the new Font and the caller gets a plain pointer.
Font* Font::FromBytes(const std::string& name, std::vector<std::uint8_t> bytes) {
    std::string err;
    text::FontPtr face = text::FontFace::FromBytes(std::move(bytes), &err);
    if (!face) {
        Debug::LogError("Font '" + name + "': " + err);
        return nullptr;
    }
    return Object::Own(std::make_unique<Font>(name, std::move(face)));
}

// Width and height must be in the units that scale produces: the renderer passes the rectangle
// times scale, the preferred sizes pass canvas units with scale 1. fontSize goes in unscaled.
text::TextSettings Text::Settings(double width, double height, double scale) const {
    text::TextSettings s;
    Font* f = font();
    if (f) s.font = f->face();
    s.fontSize = fontSize;
    // Converted by number, so the two enums have to keep the same values.
    s.style = static_cast<text::FontStyle>(fontStyle);
    s.lineSpacing = lineSpacing;
    s.alignment = alignment;
    s.wrap = horizontalOverflow == HorizontalWrapMode::Wrap;
    s.truncate = verticalOverflow == VerticalWrapMode::Truncate;
    s.bestFit = resizeTextForBestFit;
    s.minSize = resizeTextMinSize;
    s.maxSize = resizeTextMaxSize;
    s.richText = supportRichText;
    s.color = {color.r, color.g, color.b, color.a};
    s.width = width;
    s.height = height;
    s.scale = scale;
    return s;
}

float Text::preferredWidth() const {
    return static_cast<float>(UIRenderer::Current().textEngine().PreferredWidth(Settings(0, 0, 1), text));
}

// Takes the wrap width from the element's laid-out box. Without a RectTransform or a canvas above
// it, the width stays 0.
float Text::preferredHeight() const {
    float w = 0;
    if (auto* rt = dynamic_cast<RectTransform*>(transform())) {
        Vector2 c[4];
        if (UIRenderer::Current().ScreenCorners(rt, c)) {
            float scale = 1;
            // The loop runs to the top without stopping, so the outermost canvas decides. Bottom
            // corners 300 pixels apart at scale 2 give a width of 150 units.
            for (Transform* t = rt; t; t = t->parent())
                if (auto* cv = t->gameObject()->GetComponent<Canvas>()) scale = cv->scaleFactor;
            w = std::hypot(c[3].x - c[0].x, c[3].y - c[0].y) / scale;
        }
    }
    return static_cast<float>(UIRenderer::Current().textEngine().PreferredHeight(Settings(w, 0, 1), text));
}

// Does nothing without a sprite or a RectTransform. A sprite 200 pixels wide at 100 pixels per
// unit becomes 200 units, or 100 with a multiplier of 2; the floor on the multiplier keeps a zero
// from dividing.
void Image::SetNativeSize() {
    Sprite* s = sprite();
    auto* rt = dynamic_cast<RectTransform*>(transform());
    if (!s || !rt) return;
    const float k = 100.0f / (s->pixelsPerUnit() * std::max(pixelsPerUnitMultiplier, 1e-3f));
    // With both anchors together the size delta is the size itself, not an addition to the
    // parent's span.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta({s->rect().width * k, s->rect().height * k});
}

// The strings are the keys used in scene documents, so renaming one breaks documents that hold it.
// Graphic and Shadow are registered ahead of the types that name them as a base.
void RegisterUIComponents() {
    auto& r = ComponentRegistry::Get();
    r.Register<Camera>("Camera")
        .Field("targetTexture", &Camera::m_targetTexture)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("depth", &Camera::depth);
    // scaleFactor and referencePixelsPerUnit have no field because the renderer overwrites them on
    // root canvases.
    r.Register<Canvas>("Canvas")
        .Field("worldCamera", &Canvas::m_worldCamera)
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
        .Field("raycastTarget", &Graphic::raycastTarget)
        .Field("material", &Graphic::m_material);
    r.Register<Image>("Image", "Graphic")
        .Field("sprite", &Image::m_sprite)
        // "type" names the component in scene documents, so the image type is "imageType".
        .Field("imageType", &Image::type)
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
        .Field("font", &Text::m_font)
        .Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("fontStyle", &Text::fontStyle)
        .Field("lineSpacing", &Text::lineSpacing)
        .Field("alignment", &Text::alignment)
        .Field("horizontalOverflow", &Text::horizontalOverflow)
        .Field("verticalOverflow", &Text::verticalOverflow)
        .Field("resizeTextForBestFit", &Text::resizeTextForBestFit)
        .Field("resizeTextMinSize", &Text::resizeTextMinSize)
        .Field("resizeTextMaxSize", &Text::resizeTextMaxSize)
        .Field("supportRichText", &Text::supportRichText);
    r.Register<Shadow>("Shadow")
        .Field("effectColor", &Shadow::effectColor)
        .Field("effectDistance", &Shadow::effectDistance)
        .Field("useGraphicAlpha", &Shadow::useGraphicAlpha);
    r.Register<Outline>("Outline", "Shadow");
    // The engine's font loader (the framework may put its own in place).
    if (!AssetLoaders::Has(Font::kTypeName))
        AssetLoaders::Register(Font::kTypeName, [](const std::string& name, std::vector<std::uint8_t> bytes) -> Object* {
            // A null from refused bytes is passed on to whoever asked for the asset.
            return Font::FromBytes(name, std::move(bytes));
        });
    // The controls first: the table view registers a scroll view only when none is.
    RegisterControlComponents();
    RegisterTableViewComponents();
    r.Register<CanvasGroup>("CanvasGroup")
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
}

}  // namespace engine

#include "Tessera/widgets/Widgets.h"

#include "Tessera/widgets/CameraCapture.h"
#include "Tessera/widgets/LayoutAdaptation.h"
#include "Tessera/widgets/ResetGameObject.h"
#include "Tessera/widgets/SkinnedMeshCombinerRT.h"
#include "Tessera/widgets/SmallControls.h"
#include "Tessera/widgets/UIEraserTexture.h"
#include "Tessera/widgets/UIFormattedInteger.h"
#include "Tessera/widgets/UINumberRoll.h"
#include "Tessera/widgets/VisualEffects.h"
#include "engine/scene/FieldRegistry.h"

// Authored forms of the effects' values: a 32-bit colour as [r, g, b, a] bytes; a material
// property as {"k", "isColor", "x", "c"} (missing keys keep their defaults).
namespace engine {
template <>
struct FieldCodec<Color32> {
    static void Load(Color32& v, const Json& j, LoadContext& ctx) {
        detail::CheckArray(j, 4, ctx);
        auto byte = [&](const Json& e) {
            const float f = detail::Num(e, ctx);
            if (!(f >= 0 && f <= 255)) ctx.Fail("expected a byte 0..255");
            return static_cast<std::uint8_t>(f);
        };
        v = {byte(j[0]), byte(j[1]), byte(j[2]), byte(j[3])};
    }
    static Json Save(const Color32& v, SaveContext&) { return Json::array({v.r, v.g, v.b, v.a}); }
};
template <>
struct FieldCodec<Tessera::MaterialModify::property> {
    using P = Tessera::MaterialModify::property;
    static void Load(P& v, const Json& j, LoadContext& ctx) {
        if (!j.is_object()) ctx.Fail("expected an object, got " + std::string(j.type_name()));
        v = P{};
        if (j.contains("k")) FieldCodec<std::string>::Load(v.k, j["k"], ctx);
        if (j.contains("isColor")) FieldCodec<bool>::Load(v.isColor, j["isColor"], ctx);
        if (j.contains("x")) FieldCodec<float>::Load(v.x, j["x"], ctx);
        if (j.contains("c")) FieldCodec<Color>::Load(v.c, j["c"], ctx);
    }
    static Json Save(const P& v, SaveContext& ctx) {
        return Json{{"k", v.k},
                    {"isColor", v.isColor},
                    {"x", v.x},
                    {"c", FieldCodec<Color>::Save(v.c, ctx)}};
    }
};
}  // namespace engine

namespace Tessera {

void RegisterWidgets() {
    RegisterLayoutAdaptation();
    RegisterSmallControls();
    auto& r = engine::ComponentRegistry::Get();
    r.Register<UIFormattedInteger>("UIFormattedInteger")
        .Field("m_Text", &UIFormattedInteger::m_Text)
        .Field("m_MaxTime", &UIFormattedInteger::m_MaxTime)
        .Field("m_Number", &UIFormattedInteger::m_Number)
        .Field("m_CurrentNumberTimes", &UIFormattedInteger::m_CurrentNumberTimes)
        .Field("m_TextRefreshInterval", &UIFormattedInteger::m_TextRefreshInterval)
        .Field("scrollTextType", &UIFormattedInteger::scrollTextType)
        .Field("disableFormat", &UIFormattedInteger::disableFormat)
        .Field("forceScroll", &UIFormattedInteger::forceScroll);
    r.Register<UINumberRoll>("UINumberRoll")
        .Field("text", &UINumberRoll::text)
        .Field("interval", &UINumberRoll::interval);
    r.Register<ResetGameObject>("ResetGameObject")
        .Field("canvasGroups", &ResetGameObject::canvasGroups)
        .Field("transforms", &ResetGameObject::transforms)
        .Field("graphics", &ResetGameObject::graphics)
        .Field("behaviours", &ResetGameObject::behaviours)
        .Field("gameObjects", &ResetGameObject::gameObjects);
    r.Register<CameraCapture>("CameraCapture")
        .Field("camera", &CameraCapture::camera)
        .Field("width", &CameraCapture::width)
        .Field("height", &CameraCapture::height);
    r.Register<ScreenshotHandler>("ScreenshotHandler");
    r.Register<ColorGradient>("ColorGradient")
        .Field("leftColor", &ColorGradient::leftColor)
        .Field("rightColor", &ColorGradient::rightColor)
        .Field("topColor", &ColorGradient::topColor)
        .Field("bottomColor", &ColorGradient::bottomColor)
        .Field("isHorizon", &ColorGradient::isHorizon)
        .Field("isVertical", &ColorGradient::isVertical);
    r.Register<MaterialModify>("MaterialModify").Field("properties", &MaterialModify::properties);
    r.Register<SkinnedMeshCombinerRT>("SkinnedMeshCombinerRT")
        .Field("orgMash", &SkinnedMeshCombinerRT::orgMash)
        .Field("bip", &SkinnedMeshCombinerRT::bip);
    r.Register<UIEraserTexture>("UIEraserTexture")
        .Field("image", &UIEraserTexture::image)
        .Field("brush", &UIEraserTexture::brush)
        .Field("brushScale", &UIEraserTexture::brushScale)
        .Field("DraggingFrameRate", &UIEraserTexture::DraggingFrameRate)
        .Field("NormalFrameRate", &UIEraserTexture::NormalFrameRate);
}

}  // namespace Tessera

// The UI components and the event system's data.
#include "engine/ui/UI.h"
#include "scripting/bind/EngineRenderBind.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

// Registers the UI classes from base to derived: Graphic goes in before Image, RawImage and Text,
// which name it as their Base. Canvas, CanvasScaler, Image and Text are kept in local builders
// because an Add...Members function is handed each one afterwards. Their chains therefore stop
// without End(), while Graphic, RawImage and CanvasGroup are finished with End() on the spot.
void BindEngineUI(luart::State& state) {
    luart::Module ui(state, "Engine.UI");
    ui.Enum<RenderMode>("RenderMode", {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                                         {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
                                         {"WorldSpace", RenderMode::WorldSpace}});
    auto canvas = ui.Class<Canvas>("Canvas");
    canvas.Base<Behaviour>()
        .Field("renderMode", &Canvas::renderMode)
        .Field("overrideSorting", &Canvas::overrideSorting)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("sortingLayerName", &Canvas::sortingLayerName)
        .Field("scaleFactor", &Canvas::scaleFactor);
    // Takes the builder while the class is still open, so it has to follow the Base and Field
    // calls above.
    AddCanvasDrawingMembers(canvas);
    auto scaler = ui.Class<CanvasScaler>("CanvasScaler");
    scaler.Base<Behaviour>()
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    AddCanvasScalerMembers(scaler);
    // Here color and raycastTarget are bound as data members, but material goes through its getter
    // and set_material, so a script assignment runs the setter. Sprite on Image and texture on
    // RawImage follow the same split.
    ui.Class<Graphic>("Graphic")
        .Base<Behaviour>()
        .Field("color", &Graphic::color)
        .Field("raycastTarget", &Graphic::raycastTarget)
        .Property("material", &Graphic::material, &Graphic::set_material)
        .End();
    auto image = ui.Class<Image>("Image");
    image.Base<Graphic>()
        .Property("sprite", &Image::sprite, &Image::set_sprite)
        .Field("type", &Image::type)
        .Field("fillAmount", &Image::fillAmount)
        .Field("preserveAspect", &Image::preserveAspect);
    AddImageDrawingMembers(image);
    ui.Class<RawImage>("RawImage")
        .Base<Graphic>()
        .Property("texture", &RawImage::texture, &RawImage::set_texture)
        .Field("uvRect", &RawImage::uvRect)
        .End();
    auto label = ui.Class<Text>("Text");
    label.Base<Graphic>().Field("text", &Text::text).Field("fontSize", &Text::fontSize);
    AddTextDrawingMembers(label);
    ui.Class<CanvasGroup>("CanvasGroup")
        .Base<Behaviour>()
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .End();
    // The controls, the event system and its data: EngineControlsBind.cpp.
}

}  // namespace Tessera::bind

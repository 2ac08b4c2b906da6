// The UI components and the event system's data.
#include "engine/ui/EventData.h"
#include "engine/ui/UI.h"
#include "scripting/bind/EngineRenderBind.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

using namespace engine;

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
    AddCanvasDrawingMembers(canvas);
    auto scaler = ui.Class<CanvasScaler>("CanvasScaler");
    scaler.Base<Behaviour>()
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    AddCanvasScalerMembers(scaler);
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
        .End()
        .Class<Dropdown>("Dropdown")
        .Base<Behaviour>()
        .Field("value", &Dropdown::value)
        .Property("optionCount",
                  [](const Dropdown& d) { return static_cast<int>(d.options.size()); })
        .Method("GetOptionText",
                [](const Dropdown& d, int i) {
                    if (i < 0 || i >= static_cast<int>(d.options.size()))
                        throw std::out_of_range("option index out of range");
                    return d.options[static_cast<std::size_t>(i)].text;
                })
        .Function("AddOptions", &Dropdown::AddOptions)
        .Function("ClearOptions", &Dropdown::ClearOptions)
        .End();
    luart::Module(state, "Engine.EventSystems")
        .Enum<InputButton>("InputButton", {{"Left", InputButton::Left},
                                           {"Right", InputButton::Right},
                                           {"Middle", InputButton::Middle}})
        .Class<EventSystem>("EventSystem")
        .Base<Behaviour>()
        .StaticProperty("current", [] { return EventSystem::current(); })
        .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .End()
        .Class<PointerEventData>("PointerEventData")
        .Constructor<>()
        .Field("position", &PointerEventData::position)
        .Field("delta", &PointerEventData::delta)
        .Field("pressPosition", &PointerEventData::pressPosition)
        .Field("button", &PointerEventData::button)
        .Field("pointerId", &PointerEventData::pointerId)
        .Field("clickCount", &PointerEventData::clickCount)
        .Field("dragging", &PointerEventData::dragging)
        .End();
}

}  // namespace Tessera::bind

#include "engine/ui/UI.h"

#include "engine/core/EngineContext.h"
#include "engine/scene/FieldRegistry.h"

namespace engine {

namespace {
struct CurrentEventSystem : EngineContext::Service {
    Ref<EventSystem> system;
};
Ref<EventSystem>& currentEventSystem() {
    return EngineContext::Current().Get<CurrentEventSystem>().system;
}
}  // namespace

EventSystem* EventSystem::current() {
    return currentEventSystem().get();
}
void EventSystem::OnEnable() {
    if (!currentEventSystem()) currentEventSystem() = Ref<EventSystem>(this);
}
void EventSystem::OnDisable() {
    if (currentEventSystem().get() == this) currentEventSystem().reset();
}

void RegisterUIComponents() {
    auto& r = ComponentRegistry::Get();
    r.Register<Canvas>("Canvas")
        .Field("renderMode", &Canvas::renderMode)
        .Field("overrideSorting", &Canvas::overrideSorting)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("sortingLayerName", &Canvas::sortingLayerName);
    r.Register<CanvasScaler>("CanvasScaler")
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    r.Register<Graphic>("Graphic")
        .Field("color", &Graphic::color)
        .Field("raycastTarget", &Graphic::raycastTarget);
    r.Register<Image>("Image", "Graphic")
        .Field("sprite", &Image::m_sprite)
        .Field("type", &Image::type)
        .Field("fillAmount", &Image::fillAmount)
        .Field("preserveAspect", &Image::preserveAspect);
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

/*
 * Exposes CameraCapture and UIEraserTexture to scripts, each reachable through its Instance
 * getter. Script functions given to either class are wrapped in Guarded before they are passed on,
 * and pointer events reach the eraser as local copies. Its image and brush are held as engine::Ref
 * on the C++ side, so the properties unwrap them on reading and build a new Ref on writing.
 */
#include "scripting/bind/CaptureBind.h"

#include <optional>
#include <string>

#include "Tessera/widgets/CameraCapture.h"
#include "Tessera/widgets/UIEraserTexture.h"
#include "Tessera/widgets/VisualEffects.h"
#include "scripting/bind/Groups.h"

namespace Tessera::bind {

void BindCapture(luart::State& state) {
    using engine::PointerEventData;
    luart::Module(state, "Tessera")
        .Class<CameraCapture>("CameraCapture")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return CameraCapture::Instance(); })
        .Function("CaptureToFile", &CameraCapture::CaptureToFile)
        .Method("CaptureAndShare",
                [](CameraCapture& c, std::optional<luart::FunctionRef> f) {
                    // The script function receives one string.
                    c.CaptureAndShare(Guarded<const std::string&>(std::move(f)));
                })
        .Function("ShareImage", &CameraCapture::ShareImage)
        .End()
        .Class<UIEraserTexture>("UIEraserTexture")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return UIEraserTexture::Instance(); })
        .Method("OnPointerEnter",
                [](UIEraserTexture& c, PointerEventData* e) {
                    // The handler takes a reference, so a missing event is replaced by a default
                    // one and a script can call this without building an event. A given event is
                    // copied, so changes the handler makes to d do not reach the script's object.
                    // The other three pointer entries work the same way.
                    PointerEventData d = e ? *e : PointerEventData{};
                    c.OnPointerEnter(d);
                })
        .Method("OnPointerExit",
                [](UIEraserTexture& c, PointerEventData* e) {
                    PointerEventData d = e ? *e : PointerEventData{};
                    c.OnPointerExit(d);
                })
        .Method("OnPointerDown",
                [](UIEraserTexture& c, PointerEventData* e) {
                    PointerEventData d = e ? *e : PointerEventData{};
                    c.OnPointerDown(d);
                })
        .Method("OnPointerUp",
                [](UIEraserTexture& c, PointerEventData* e) {
                    PointerEventData d = e ? *e : PointerEventData{};
                    c.OnPointerUp(d);
                })
        .Method("CallEndfun",
                [](UIEraserTexture& c, std::optional<luart::FunctionRef> f) {
                    // The script function receives one float.
                    c.CallEndfun(Guarded<float>(std::move(f)));
                })
        .Function("GetDrawScal", &UIEraserTexture::GetDrawScal)
        .Property(
            "image", [](const UIEraserTexture& c) { return c.image.get(); },
            [](UIEraserTexture& c, engine::RawImage* r) { c.image = engine::Ref<engine::RawImage>(r); })
        .Property(
            "brush", [](const UIEraserTexture& c) { return c.brush.get(); },
            [](UIEraserTexture& c, engine::Texture2D* t) { c.brush = engine::Ref<engine::Texture2D>(t); })
        .Field("brushScale", &UIEraserTexture::brushScale)
        .End();
}

}  // namespace Tessera::bind

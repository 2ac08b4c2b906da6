/*
 * Makes the drawing side of the UI scriptable in two ways. Four helpers add drawing members to
 * class descriptions that a caller has already opened, while BindEngineRender describes whole
 * classes and enumerations of its own in Engine.UI, Engine and Engine.ScreenCapture. Most entries
 * bind a member directly; the capture functions hold real logic, as they draw the current frame
 * and then turn it into a texture or a PNG file. Objects created for a script are handed to the
 * engine's ownership first, because Lua holds engine objects only by weak handles.
 */
#include "scripting/bind/EngineRenderBind.h"

#include <filesystem>
#include <stdexcept>

#include "engine/platform/Application.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UIRenderer.h"

namespace Tessera::bind {

using namespace engine;

// Adds to a class description that the caller has open. It does not call End, so the caller can
// add more members afterwards and has to close the class itself; the three helpers below follow
// the same rule.
void AddCanvasDrawingMembers(luart::ClassBuilder<Canvas>& c) {
    // The camera goes through a setter, while referencePixelsPerUnit is written straight into the
    // canvas.
    c.Field("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit)
        .Property("worldCamera", &Canvas::worldCamera, &Canvas::set_worldCamera);
}

// All of these are plain fields, so a script's write only stores the value. uiScaleMode and
// screenMatchMode take values of the ScaleMode and ScreenMatchMode enumerations that
// BindEngineRender registers.
void AddCanvasScalerMembers(luart::ClassBuilder<CanvasScaler>& c) {
    c.Field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .Field("physicalUnit", &CanvasScaler::physicalUnit)
        .Field("fallbackScreenDPI", &CanvasScaler::fallbackScreenDPI)
        .Field("defaultSpriteDPI", &CanvasScaler::defaultSpriteDPI)
        .Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit);
}

// The fill settings are independent fields, with fillMethod taking values of the FillMethod
// enumeration below. SetNativeSize is the only entry here that runs code of the image.
void AddImageDrawingMembers(luart::ClassBuilder<Image>& c) {
    c.Field("fillMethod", &Image::fillMethod)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("fillCenter", &Image::fillCenter)
        .Field("pixelsPerUnitMultiplier", &Image::pixelsPerUnitMultiplier)
        .Function("SetNativeSize", &Image::SetNativeSize);
}

// Three kinds of access meet here: the font is replaced through a setter, the style and wrapping
// options are plain fields, and the two preferred sizes have getters only because they are
// results, not settings.
void AddTextDrawingMembers(luart::ClassBuilder<Text>& c) {
    c.Property("font", &Text::font, &Text::set_font)
        .Field("fontStyle", &Text::fontStyle)
        .Field("lineSpacing", &Text::lineSpacing)
        .Field("alignment", &Text::alignment)
        .Field("horizontalOverflow", &Text::horizontalOverflow)
        .Field("verticalOverflow", &Text::verticalOverflow)
        .Field("resizeTextForBestFit", &Text::resizeTextForBestFit)
        .Field("resizeTextMinSize", &Text::resizeTextMinSize)
        .Field("resizeTextMaxSize", &Text::resizeTextMaxSize)
        .Field("supportRichText", &Text::supportRichText)
        .Property("preferredWidth", &Text::preferredWidth)
        .Property("preferredHeight", &Text::preferredHeight);
}

// Each of the three modules is a temporary that lives for one chain. The enumerations give scripts
// names for the values that the fields bound by the helpers above accept.
void BindEngineRender(luart::State& state) {
    // Enumerations nested in C++ classes become direct members of the module, so Image::Type needs
    // the longer script name ImageType to remain recognizable. Shadow is described before Outline,
    // which derives from it and adds nothing.
    luart::Module(state, "Engine.UI")
        .Enum<Image::Type>("ImageType", {{"Simple", Image::Type::Simple},
                                         {"Sliced", Image::Type::Sliced},
                                         {"Tiled", Image::Type::Tiled},
                                         {"Filled", Image::Type::Filled}})
        .Enum<Image::FillMethod>("FillMethod", {{"Horizontal", Image::FillMethod::Horizontal},
                                                {"Vertical", Image::FillMethod::Vertical},
                                                {"Radial90", Image::FillMethod::Radial90},
                                                {"Radial180", Image::FillMethod::Radial180},
                                                {"Radial360", Image::FillMethod::Radial360}})
        .Enum<CanvasScaler::ScaleMode>(
            "ScaleMode", {{"ConstantPixelSize", CanvasScaler::ScaleMode::ConstantPixelSize},
                          {"ScaleWithScreenSize", CanvasScaler::ScaleMode::ScaleWithScreenSize},
                          {"ConstantPhysicalSize", CanvasScaler::ScaleMode::ConstantPhysicalSize}})
        .Enum<CanvasScaler::ScreenMatchMode>(
            "ScreenMatchMode",
            {{"MatchWidthOrHeight", CanvasScaler::ScreenMatchMode::MatchWidthOrHeight},
             {"Expand", CanvasScaler::ScreenMatchMode::Expand},
             {"Shrink", CanvasScaler::ScreenMatchMode::Shrink}})
        .Enum<HorizontalWrapMode>(
            "HorizontalWrapMode",
            {{"Wrap", HorizontalWrapMode::Wrap}, {"Overflow", HorizontalWrapMode::Overflow}})
        .Enum<VerticalWrapMode>("VerticalWrapMode", {{"Truncate", VerticalWrapMode::Truncate},
                                                     {"Overflow", VerticalWrapMode::Overflow}})
        .Class<Shadow>("Shadow")
        .Base<Behaviour>()
        .Field("effectColor", &Shadow::effectColor)
        .Field("effectDistance", &Shadow::effectDistance)
        .Field("useGraphicAlpha", &Shadow::useGraphicAlpha)
        .End()
        .Class<Outline>("Outline")
        .Base<Shadow>()
        .End()
        .Class<Mask>("Mask")
        .Base<Behaviour>()
        .Field("showMaskGraphic", &Mask::showMaskGraphic)
        .End()
        .Class<RectMask2D>("RectMask2D")
        .Base<Behaviour>()
        .End();
    // Materials and render textures get a New function instead of a registered constructor,
    // because the object must be created on the engine's side. For a render texture, Own takes
    // over the unique_ptr and returns a plain pointer; the Lua value made from it holds only an id
    // and could not keep the object alive. FontStyle and TextAnchor are registered in Engine, not
    // in Engine.UI with the other text enumerations.
    luart::Module(state, "Engine")
        .Class<Material>("Material")
        .Base<Object>()
        .Function("New", [](const std::string& shader) { return Material::Create(shader); })
        .Property("shaderName", [](const Material& m) { return m.shader(); })
        .Function("SetFloat", &Material::SetFloat)
        .Function("GetFloat", &Material::GetFloat)
        .Function("SetColor", &Material::SetColor)
        .Function("GetColor", &Material::GetColor)
        .Function("SetTexture", &Material::SetTexture)
        .Function("GetTexture", &Material::GetTexture)
        .Function("HasProperty", &Material::HasProperty)
        .End()
        .Class<RenderTexture>("RenderTexture")
        .Base<Texture2D>()
        .Function("New",
                  [](int w, int h) { return Object::Own(std::make_unique<RenderTexture>(w, h)); })
        .End()
        .Class<Camera>("Camera")
        .Base<Behaviour>()
        .Property("targetTexture", &Camera::targetTexture, &Camera::set_targetTexture)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("depth", &Camera::depth)
        .End()
        .Enum<FontStyle>("FontStyle", {{"Normal", FontStyle::Normal},
                                       {"Bold", FontStyle::Bold},
                                       {"Italic", FontStyle::Italic},
                                       {"BoldAndItalic", FontStyle::BoldAndItalic}})
        .Enum<TextAnchor>("TextAnchor", {{"UpperLeft", TextAnchor::UpperLeft},
                                         {"UpperCenter", TextAnchor::UpperCenter},
                                         {"UpperRight", TextAnchor::UpperRight},
                                         {"MiddleLeft", TextAnchor::MiddleLeft},
                                         {"MiddleCenter", TextAnchor::MiddleCenter},
                                         {"MiddleRight", TextAnchor::MiddleRight},
                                         {"LowerLeft", TextAnchor::LowerLeft},
                                         {"LowerCenter", TextAnchor::LowerCenter},
                                         {"LowerRight", TextAnchor::LowerRight}})
        .Class<Font>("Font")
        .Base<Object>()
        .Function("HasCharacter", &Font::HasCharacter)
        .End();
    // The current frame as a texture (drawn now), or written as PNG.
    luart::Module(state, "Engine.ScreenCapture")
        .Function("CaptureScreenshotAsTexture",
                  [] {
                      // The size of 1 by 1 is just a starting point, as the frame has not been
                      // drawn yet. The engine owns the texture from here on, so letting go of the
                      // Lua handle does not destroy it.
                      auto* t = Object::Own(
                          std::make_unique<Texture2D>(1, 1, TextureFormat::RGBA32, false));
                      // The order matters: the pixels must be in the texture before Apply, which
                      // would otherwise work on the initial content.
                      FrameToTexture(UIRenderer::Current().DrawNow(), *t);
                      t->Apply();
                      return t;
                  })
        // Like on the phone, the file goes below the data folder: a relative name without "..".
        .Function("CaptureScreenshot", [](const std::string& name) {
            // The name is parsed as a path, so subfolders are allowed and the checks can look at
            // whole components.
            std::filesystem::path p(name);
            // An empty path counts as relative, hence the separate test for an empty name.
            // Absolute paths must be refused because joining one with the data folder would
            // discard the folder. An embedded zero character would end the name early wherever it
            // is used as a C string.
            bool ok = !name.empty() && p.is_relative() && name.find('\0') == std::string::npos;
            // Compares complete components: "a/../b.png" is refused, while "a..b.png" passes
            // because its dots are part of a file name.
            for (const auto& part : p) ok = ok && part != "..";
            // Throws before anything is drawn or written, so a refused name leaves no file behind.
            if (!ok)
                throw std::invalid_argument("CaptureScreenshot: '" + name +
                                            "' is not a file name below the data folder");
            // Joins the name to the data folder, so "shots/a.png" ends up in its shots subfolder.
            // The script receives whatever WriteFramePNG returns.
            return WriteFramePNG(
                UIRenderer::Current().DrawNow(),
                (std::filesystem::path(Application::persistentDataPath()) / p).string());
        });
}

}  // namespace Tessera::bind

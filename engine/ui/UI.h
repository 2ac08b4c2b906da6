#pragma once
// The UI pieces of the engine: canvases, graphics (image, raw image, text), masks and the few
// controls the framework touches. The renderer (UIRenderer.h) lays them out and draws them.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"
#include "engine/render/Material.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/text/TextEngine.h"

namespace engine {

// A font asset (.ttf / .otf from bundles and resources).
class Font : public Object {
public:
    static constexpr const char* kTypeName = "Font";
    const char* TypeName() const override { return kTypeName; }
    // Null (one logged error naming the font) when FreeType refuses the bytes.
    static Font* FromBytes(const std::string& name, std::vector<std::uint8_t> bytes);
    explicit Font(std::string name, text::FontPtr face) : Object(std::move(name)), m_face(std::move(face)) {}
    const text::FontPtr& face() const { return m_face; }
    bool HasCharacter(int c) const { return m_face && c >= 0 && m_face->HasGlyph(static_cast<char32_t>(c)); }

private:
    text::FontPtr m_face;
};

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };
using TextAnchor = text::TextAnchor;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

// A camera: with a target texture, the canvases that name it (camera mode) are drawn into that
// texture instead of the screen, cleared to backgroundColor.
class Camera : public Behaviour {
public:
    const char* TypeName() const override { return "Camera"; }
    RenderTexture* targetTexture() const { return m_targetTexture.get(); }
    void set_targetTexture(RenderTexture* t) { m_targetTexture = Ref<RenderTexture>(t); }
    Ref<RenderTexture> m_targetTexture;
    Color backgroundColor{0, 0, 0, 0};
    float depth = 0;
};

class Canvas : public Behaviour {
public:
    const char* TypeName() const override { return "Canvas"; }
    Camera* worldCamera() const { return m_worldCamera.get(); }
    void set_worldCamera(Camera* c) { m_worldCamera = Ref<Camera>(c); }
    Ref<Camera> m_worldCamera;
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    bool overrideSorting = false;
    int sortingOrder = 0;
    std::string sortingLayerName = "Default";
    // Set by the renderer from the canvas scaler (root canvases); 1 without one.
    float scaleFactor = 1.0f;
    float referencePixelsPerUnit = 100.0f;
};

// Scales a root canvas to the screen.
class CanvasScaler : public Behaviour {
public:
    enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
    enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };
    enum class Unit { Centimeters = 0, Millimeters = 1, Inches = 2, Points = 3, Picas = 4 };
    const char* TypeName() const override { return "CanvasScaler"; }
    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1.0f;  // constant pixel size
    Vector2 referenceResolution{800, 600};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float matchWidthOrHeight = 0.0f;  // 0: width, 1: height
    Unit physicalUnit = Unit::Points;
    float fallbackScreenDPI = 96.0f;
    float defaultSpriteDPI = 96.0f;
    float referencePixelsPerUnit = 100.0f;
    // The canvas scale for a screen of `width` x `height` pixels at `dpi` (0: unknown).
    float ScaleFor(float width, float height, float dpi) const;
};

// A part of a texture (no texture: a box of w x h) placed in a graphic's local units, for
// graphics made of many parts (the skeleton graphic).
struct GraphicQuad {
    Texture2D* texture = nullptr;
    int x = 0, y = 0;  // the part's top left corner in texture pixels
    float w = 0, h = 0;
    // Part pixels (y down) -> local units (y up): (a*u + c*v + tx, b*u + d*v + ty).
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Color color;
};

class Graphic : public Behaviour {
public:
    const char* TypeName() const override { return "Graphic"; }
    // Graphics other than images and text say what they draw here.
    virtual void CollectQuads(std::vector<GraphicQuad>& out) { (void)out; }
    Color color;
    // The colour the controls fade to (their state tint, a toggle's check mark), times color.
    Color canvasRendererColor{1, 1, 1, 1};
    Color drawColor() const {
        return {color.r * canvasRendererColor.r, color.g * canvasRendererColor.g,
                color.b * canvasRendererColor.b, color.a * canvasRendererColor.a};
    }
    bool raycastTarget = true;
    // Null: the default material.
    Material* material() const { return m_material.get(); }
    void set_material(Material* m) { m_material = Ref<Material>(m); }
    Ref<Material> m_material;
};

class Image : public Graphic {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    // fillOrigin per method: Horizontal Left 0 / Right 1; Vertical Bottom 0 / Top 1; Radial90
    // BottomLeft 0 / TopLeft 1 / TopRight 2 / BottomRight 3; Radial180 Bottom 0 / Left 1 / Top 2 /
    // Right 3; Radial360 Bottom 0 / Right 1 / Top 2 / Left 3.
    const char* TypeName() const override { return "Image"; }
    Sprite* sprite() const { return m_sprite.get(); }
    void set_sprite(Sprite* s) { m_sprite = Ref<Sprite>(s); }
    // Shown instead of sprite while set (a control's sprite swap).
    Sprite* overrideSprite() const { return m_overrideSprite.get(); }
    void set_overrideSprite(Sprite* s) { m_overrideSprite = Ref<Sprite>(s); }
    Sprite* activeSprite() const {
        Sprite* o = m_overrideSprite.get();
        return o ? o : m_sprite.get();
    }
    Ref<Sprite> m_overrideSprite;
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    bool fillClockwise = true;
    float fillAmount = 1.0f;
    bool fillCenter = true;
    bool preserveAspect = false;
    float pixelsPerUnitMultiplier = 1.0f;
    // The sprite's size in canvas units (for SetNativeSize).
    void SetNativeSize();
    Ref<Sprite> m_sprite;  // authored as an asset reference
};

class RawImage : public Graphic {
public:
    const char* TypeName() const override { return "RawImage"; }
    Texture2D* texture() const { return m_texture.get(); }
    void set_texture(Texture2D* t) { m_texture = Ref<Texture2D>(t); }
    Rect uvRect{0, 0, 1, 1};
    Ref<Texture2D> m_texture;
};

class Text : public Graphic {
public:
    const char* TypeName() const override { return "Text"; }
    Font* font() const { return m_font.get(); }
    void set_font(Font* f) { m_font = Ref<Font>(f); }
    std::string text;
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    float lineSpacing = 1.0f;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
    int resizeTextMaxSize = 40;
    bool supportRichText = true;
    Ref<Font> m_font;  // authored as an asset reference; absent: the built-in font
    // Size of the text without wrapping (width), and wrapped in the current width (height), in
    // canvas units.
    float preferredWidth() const;
    float preferredHeight() const;
    text::TextSettings Settings(double width, double height, double scale) const;
};

// Draws its graphic again behind it, moved by effectDistance, in effectColor.
class Shadow : public Behaviour {
public:
    const char* TypeName() const override { return "Shadow"; }
    Color effectColor{0, 0, 0, 0.5f};
    Vector2 effectDistance{1, -1};
    bool useGraphicAlpha = true;
};

// Four shadows around the graphic (±x, ±y).
class Outline : public Shadow {
public:
    const char* TypeName() const override { return "Outline"; }
};

// Clips its children to its rectangle (on screen, axis-aligned).
class RectMask2D : public Behaviour {
public:
    const char* TypeName() const override { return "RectMask2D"; }
};

// Shows its children only where its own graphic is drawn (a stencil).
class Mask : public Behaviour {
public:
    const char* TypeName() const override { return "Mask"; }
    bool showMaskGraphic = true;
};

class CanvasGroup : public Behaviour {
public:
    const char* TypeName() const override { return "CanvasGroup"; }
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
};

void RegisterUIComponents();

}  // namespace engine

// The event system and the controls (they build on the pieces above).
#include "engine/ui/Controls.h"
#include "engine/ui/EventSystem.h"

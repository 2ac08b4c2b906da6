#pragma once
// A scratch-card surface: a raw image whose mask material ("UI/Mask") shows its cover only where
// the mask texture ("_RendTex") is opaque. The player rubs the cover away with a brush (its
// blue channel: 0 clears, 1 leaves the mask unchanged); when the finger lifts, the cleared share
// of the mask goes to a script callback as a percentage.
//
// The brush is stamped at a whole-pixel origin, clipped at the mask's edges, and the mask is
// uploaded after every stamp; the measure counts every pixel of the mask. Instance is a weak
// reference to the component that woke last.
//
// Threads: main thread only.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/math/Math.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/EventData.h"
#include "engine/ui/UI.h"

namespace Tessera {

class UIEraserTexture : public engine::Behaviour,
                        public engine::IPointerEnterHandler,
                        public engine::IPointerExitHandler,
                        public engine::IPointerDownHandler,
                        public engine::IPointerUpHandler {
public:
    // Called with the cleared percentage of the mask.
    using EndFunc = std::function<void(float percent)>;
    static constexpr const char* kMaskProperty = "_RendTex";
    static constexpr const char* kMaskShader = "UI/Mask";
    static constexpr const char* kCanvasObject = "LobbyUIRoot";

    const char* TypeName() const override { return "UIEraserTexture"; }
    static UIEraserTexture* Instance();

    // Authored.
    engine::Ref<engine::RawImage> image;
    engine::Ref<engine::Texture2D> brush;
    int brushScale = 1;  // kept for scripts; drawing does not use it
    int DraggingFrameRate = 60;
    int NormalFrameRate = 40;

    EndFunc EndluaFunc;
    bool isMove = false;

    // The mask (made at start, the size of the image's texture); null before that.
    engine::Texture2D* texRender() const { return m_texRender.get(); }
    engine::RectTransform* mRectTransform() const { return m_rectTransform.get(); }
    engine::Canvas* canvas() const { return m_canvas.get(); }

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void OnPointerEnter(engine::PointerEventData& eventData) override;
    void OnPointerExit(engine::PointerEventData& eventData) override;
    void OnPointerDown(engine::PointerEventData& eventData) override;
    void OnPointerUp(engine::PointerEventData& eventData) override;

    // Keeps `handle` for the end of scratching; an empty one leaves the kept one in place.
    void CallEndfun(EndFunc handle);
    // Sets the normal frame rate and reports the cleared percentage to the kept handle.
    void GetDrawScal();
    // The cleared share of the mask in percent (pixels with alpha 0 over all pixels); 0 without
    // a mask.
    float ClearedPercent() const;

    // Every mask pixel covered again (alpha 1, colour kept); uploaded and set on the material.
    void ResetMask();
    // Stamps the brush at a screen position (origin lower left).
    void Draw(engine::Vector2 screenPosition);
    // The screen point in the component's rectangle; (0, 0) when it cannot be converted.
    engine::Vector2 ScreenToLocal(engine::Vector2 screenPosition) const;

private:
    void Upload(int x, int y, int w, int h);
    std::size_t CountCleared() const;
    // The brush's blue channel, kept while the brush and its upload count stay the same.
    const std::vector<std::uint8_t>* BrushBlue(const engine::Texture2D& brush);

    engine::Ref<engine::Texture2D> m_texRender;
    engine::Ref<engine::RectTransform> m_rectTransform;
    engine::Ref<engine::Canvas> m_canvas;
    // Cleared pixels, counted as stamps clear them; valid while the mask's update count is
    // m_countedAt (any other upload means a full count).
    mutable std::size_t m_cleared = 0;
    mutable int m_countedAt = -1;
    std::vector<std::uint8_t> m_brushBlue;
    std::vector<std::pair<int, int>> m_brushSpans;  // per brush row: [first, last) below 255
    engine::ObjectId m_brushId = engine::kNoObject;
    int m_brushUpdate = -1;
};

}  // namespace Tessera

#pragma once
// The UI pieces of the headless engine: canvases, graphics (image, raw image, text) and the few
// controls the framework touches. Nothing is drawn; the state is what scripts and tests read.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"

namespace engine {

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Behaviour {
public:
    const char* TypeName() const override { return "Canvas"; }
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    bool overrideSorting = false;
    int sortingOrder = 0;
    std::string sortingLayerName = "Default";
    float scaleFactor = 1.0f;
};

// Scales a canvas to the screen: the reference resolution and how width and height are matched.
class CanvasScaler : public Behaviour {
public:
    const char* TypeName() const override { return "CanvasScaler"; }
    Vector2 referenceResolution{1280, 720};
    float matchWidthOrHeight = 0.0f;
};

class Graphic : public Behaviour {
public:
    const char* TypeName() const override { return "Graphic"; }
    Color color;
    bool raycastTarget = true;
};

class Image : public Graphic {
public:
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    const char* TypeName() const override { return "Image"; }
    Sprite* sprite() const { return m_sprite.get(); }
    void set_sprite(Sprite* s) { m_sprite = Ref<Sprite>(s); }
    Type type = Type::Simple;
    float fillAmount = 1.0f;
    bool preserveAspect = false;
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
    std::string text;
    int fontSize = 14;
};

class CanvasGroup : public Behaviour {
public:
    const char* TypeName() const override { return "CanvasGroup"; }
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
};

// A drop-down list: its options and the chosen one.
class Dropdown : public Behaviour {
public:
    struct OptionData {
        std::string text;
        Ref<Sprite> image;
    };
    const char* TypeName() const override { return "Dropdown"; }
    std::vector<OptionData> options;
    int value = 0;
    void AddOptions(const std::vector<std::string>& texts) {
        for (auto& t : texts) options.push_back({t, {}});
    }
    void ClearOptions() {
        options.clear();
        value = 0;
    }
};

// The UI event system: one is current per player (its context's); scripts tune its drag
// threshold.
class EventSystem : public Behaviour {
public:
    const char* TypeName() const override { return "EventSystem"; }
    static EventSystem* current();
    int pixelDragThreshold = 10;
    void OnEnable() override;
    void OnDisable() override;
};

void RegisterUIComponents();

}  // namespace engine

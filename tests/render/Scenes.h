#pragma once
// Small UI scenes for the renderer's tests: made in code from generated textures, so every pixel
// they draw is known.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/UI.h"
#include "engine/ui/UIRenderer.h"

namespace render_test {

using namespace engine;

inline RectTransform* RT(GameObject* go) {
    return static_cast<RectTransform*>(go->transform());
}

inline GameObject* Node(const std::string& name, GameObject* parent, Vector2 pos, Vector2 size,
                        Vector2 anchorMin = {0.5f, 0.5f}, Vector2 anchorMax = {0.5f, 0.5f}) {
    GameObject* go = GameObject::Create(name, true);
    if (parent) go->transform()->SetParent(parent->transform());
    RectTransform* rt = RT(go);
    rt->SetAnchorMin(anchorMin);
    rt->SetAnchorMax(anchorMax);
    rt->SetAnchoredPosition(pos);
    rt->SetSizeDelta(size);
    return go;
}

// A node at its parent's top-left corner, pivot top-left.
inline GameObject* TopLeftNode(const std::string& name, GameObject* parent, Vector2 size) {
    GameObject* go = Node(name, parent, {0, 0}, size, {0, 1}, {0, 1});
    RT(go)->SetPivot({0, 1});
    return go;
}

// Where `go` is drawn on a 1920x1080 screen: x, y from the top-left corner, width, height.
inline Rect ScreenBoxOf(GameObject* go) {
    Vector2 c[4];
    EXPECT_TRUE(UIRenderer::Current().ScreenCorners(RT(go), c)) << go->name();
    return {c[1].x, 1080 - c[1].y, c[2].x - c[1].x, c[1].y - c[0].y};
}

// A root canvas scaled to a 1920x1080 reference, matching width and height halfway.
inline GameObject* ScaledCanvas(const std::string& name, int sortingOrder = 0) {
    GameObject* go = GameObject::Create(name, true);
    go->AddComponent<Canvas>()->sortingOrder = sortingOrder;
    auto* cs = go->AddComponent<CanvasScaler>();
    cs->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    cs->referenceResolution = {1920, 1080};
    cs->matchWidthOrHeight = 0.5f;
    return go;
}

// Textures: a checker with a diagonal gradient, a soft disc, a framed panel for slicing.
inline Texture2D* Checker(int w, int h) {
    auto* t = Object::Own(std::make_unique<Texture2D>(w, h, TextureFormat::RGBA32, false));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool on = ((x / 8) + (y / 8)) % 2 == 0;
            auto r = static_cast<std::uint8_t>(255 * x / std::max(1, w - 1));
            auto g = static_cast<std::uint8_t>(255 * y / std::max(1, h - 1));
            t->SetPixel32(x, y, on ? Color32{r, g, 40, 255} : Color32{20, 20, 90, 255});
        }
    t->Apply();
    return t;
}

inline Texture2D* Disc(int size, Color32 c) {
    auto* t = Object::Own(std::make_unique<Texture2D>(size, size, TextureFormat::RGBA32, false));
    const double r = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
            double a = std::clamp(r - d, 0.0, 1.0);
            t->SetPixel32(x, y, {c.r, c.g, c.b, static_cast<std::uint8_t>(std::lround(a * c.a))});
        }
    t->Apply();
    return t;
}

inline Texture2D* Frame(int size, int border) {
    auto* t = Object::Own(std::make_unique<Texture2D>(size, size, TextureFormat::RGBA32, false));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int e = std::min({x, y, size - 1 - x, size - 1 - y});
            Color32 c = e < 2        ? Color32{250, 220, 90, 255}
                        : e < border ? Color32{170, 80, 30, 255}
                                     : Color32{60, 120, 200, 200};
            if (e < border && (x + y) % 6 < 2) c = {120, 50, 20, 255};
            t->SetPixel32(x, y, c);
        }
    t->Apply();
    return t;
}

inline Image* AddImage(GameObject* go, Sprite* s, Image::Type type = Image::Type::Simple,
                       Color color = {}) {
    auto* img = go->AddComponent<Image>();
    img->set_sprite(s);
    img->type = type;
    img->color = color;
    return img;
}

}  // namespace render_test

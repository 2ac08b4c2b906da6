// The desktop window (SDL's dummy video driver) at the display's size shows a frame of the
// resolution the game set scaled to fill it, so what is under the mouse is what the game's
// pointer position hits.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/Window.h"
#include "engine/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Player.h"
#include "engine/core/Transform.h"
#include "engine/platform/Screen.h"
#include "engine/scene/FieldRegistry.h"
#include "engine/ui/UI.h"

using namespace engine;

namespace {

// Adds a coloured rectangle under the canvas. The static_cast is unchecked and relies on Create's
// second argument giving the object a RectTransform, so that argument must stay true.
Image* Box(GameObject* canvas, const char* name, Vector2 pos, Vector2 size, Color c) {
    GameObject* go = GameObject::Create(name, true);
    go->transform()->SetParent(canvas->transform());
    auto* rt = static_cast<RectTransform*>(go->transform());
    rt->SetAnchoredPosition(pos);
    rt->SetSizeDelta(size);
    auto* img = go->AddComponent<Image>();
    img->color = c;
    return img;
}

TEST(WindowPresent, AFrameOfTheGamesResolutionFillsTheWindow) {
    // SDL reads this variable when its video system starts, so it has to be set before the Window
    // is built. The last argument overwrites a value from the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The registry outlives a single test, so the builtin components are registered just when
    // another test has not done it yet.
    if (!ComponentRegistry::Get().Contains("RectTransform")) RegisterBuiltinComponents();
    Screen::ConfigureDisplay(64, 32);
    PlayerConfig pc;
    pc.virtualClock = true;
    auto player = std::make_unique<Player>(pc);
    InstallFrameServices(*player);
    Screen::SetResolution(32, 16, true);
    // The game's 32x16 frame: its left half red, its right half blue.
    GameObject* canvas = GameObject::Create("Canvas", true);
    canvas->AddComponent<Canvas>();
    Box(canvas, "right", {0, 0}, {32, 16}, {0, 0, 1, 1});
    // This box is 16 wide and centred at -8, so it spans -16 to 0, the left half of the canvas. It
    // is created second because the other box covers all 32 units and must lie beneath it.
    Box(canvas, "left", {-8, 0}, {16, 16}, {1, 0, 0, 1});
    {
        // The inner block ends the window's life before that of the player it was given.
        tessera_host::Window window(*player, 64, 32);
        ASSERT_TRUE(window.ok()) << SDL_GetError();
        player->Run(1, -1);
        SDL_Surface* s = SDL_GetWindowSurface(static_cast<SDL_Window*>(window.sdlWindow()));
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->w, 64);
        ASSERT_EQ(s->h, 32);
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        // Assumes four bytes per pixel. Rows are stepped by pitch, which may exceed width times
        // four, and SDL_GetRGB sorts out the channel order of the surface's format.
        auto pixel = [s](int x, int y) {
            Uint32 v = 0;
            std::memcpy(&v, static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4, 4);
            Uint8 r, g, b;
            SDL_GetRGB(v, s->format, &r, &g, &b);
            return std::array<int, 3>{r, g, b};
        };
        // The scale is 64 / 32 = 2, so game columns 15 and 16 land on window columns 30-31 and
        // 32-33. Reading columns 31 and 32 checks that the seam is sharp and in place; rows 0 and
        // 31 check that the picture reaches the top and bottom.
        for (int y : {0, 16, 31}) {
            SCOPED_TRACE(y);
            EXPECT_EQ(pixel(1, y), (std::array<int, 3>{255, 0, 0}));
            EXPECT_EQ(pixel(31, y), (std::array<int, 3>{255, 0, 0})) << "the left half is red";
            EXPECT_EQ(pixel(32, y), (std::array<int, 3>{0, 0, 255}));
            EXPECT_EQ(pixel(63, y), (std::array<int, 3>{0, 0, 255})) << "to the window's edge";
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    }
}

}  // namespace

// A window's SDL events as the engine's input sees them: pointer positions flipped to the
// bottom-left origin, mouse buttons numbered as scripts know them, keys by name, text, wheel,
// and key repeats left out; fed into a player, they are the next frame's input.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/Window.h"
#include "engine/Engine.h"
#include "engine/core/Player.h"
#include "engine/input/Input.h"

using namespace engine;

namespace {

// Builds a mouse button event in SDL's own terms: the origin is the top left and y grows
// downwards. The flip to the bottom-left origin is left to ToInputEvent, which gets the window
// height from the caller.
SDL_Event Button(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Key(Uint32 type, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

TEST(WindowEvents, BecomeTheEnginesInputEvents) {
    using Kind = InputEvent::Kind;
    struct Case {
        const char* name;
        SDL_Event event;
        std::optional<InputEvent> expected;
    };
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // The UTF-8 form is three bytes and a terminator, well inside SDL's fixed 32-byte text buffer.
    // A longer sample must still fit, as strcpy does not check.
    std::strcpy(text.text.text, "é!");
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // The sign passes through unchanged: unlike a pointer's y, a wheel step is not flipped against
    // the window height.
    wheel.wheel.y = -2;
    InputEvent wheelEvent;
    wheelEvent.kind = Kind::Wheel;
    wheelEvent.delta = {0, -2};
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    // With a height of 600, y becomes 600 - y: 100 gives 500, 600 gives 0 and 5 gives 595. SDL
    // numbers left, middle and right 1, 2 and 3, while the expected numbers are 0, 2 and 1, so
    // subtracting one would swap right and middle.
    const std::vector<Case> cases = {
        {"left button down, flipped to the bottom-left origin",
         Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 100),
         InputEvent::Pointer(Kind::Down, PointerKind::Mouse, 0, {10, 500})},
        {"right button up", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 0, 600),
         InputEvent::Pointer(Kind::Up, PointerKind::Mouse, 1, {0, 0})},
        {"middle button", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 5, 5),
         InputEvent::Pointer(Kind::Down, PointerKind::Mouse, 2, {5, 595})},
        {"space down", Key(SDL_KEYDOWN, SDLK_SPACE), InputEvent::Key(Kind::KeyDown, KeyCode::Space)},
        {"left shift up", Key(SDL_KEYUP, SDLK_LSHIFT),
         InputEvent::Key(Kind::KeyUp, KeyCode::LeftShift)},
        {"a key repeat is no new press", Key(SDL_KEYDOWN, SDLK_a, true), std::nullopt},
        {"text", text, InputEvent::Typed("é!")},
        {"wheel", wheel, wheelEvent},
        {"a window event is not input", resized, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tessera_host::ToInputEvent(c.event, 600), c.expected);
    }
}

TEST(WindowEvents, FedEventsAreTheNextFramesInput) {
    PlayerConfig pc;
    pc.virtualClock = true;
    auto player = std::make_unique<Player>(pc);
    InstallFrameServices(*player);
    InputSystem& input = player->context().Get<InputSystem>();
    // Both events convert to a value, so the optional may be dereferenced without a check. A
    // repeat or a window event in this list would give an empty one.
    for (const SDL_Event& e : {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 200),
                               Key(SDL_KEYDOWN, SDLK_ESCAPE)})
        input.Feed(*tessera_host::ToInputEvent(e, 600));
    player->Run(1, -1);
    Player::Scope scope(*player);
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_EQ(Input::mousePosition().x, 30);
    // The press was at y = 200 from the top, so 600 - 200 = 400 from the bottom.
    EXPECT_EQ(Input::mousePosition().y, 400);
    player->Run(1, -1);
    EXPECT_FALSE(Input::GetMouseButtonDown(0)) << "down for one frame";
    // No button-up was fed, so the button still counts as held in the second frame although its
    // press is over.
    EXPECT_TRUE(Input::GetMouseButton(0));
}

}  // namespace

#include "app/Window.h"

#include <SDL.h>

#include <optional>
#include <string>

#include "base/Text.h"
#include "engine/core/Debug.h"
#include "engine/core/Player.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/platform/Clipboard.h"
#include "engine/ui/UIRenderer.h"

namespace tessera_host {

// An SDL event as the engine's input sees it: positions with the origin at the bottom left,
// mouse buttons 0 left, 1 right, 2 middle, keys by the engine's key names.
std::optional<engine::InputEvent> ToInputEvent(const SDL_Event& e, int height) {
    using engine::InputEvent;
    using Kind = InputEvent::Kind;
    auto at = [height](int x, int y) {
        return engine::Vector2{static_cast<float>(x), static_cast<float>(height - y)};
    };
    auto button = [](Uint8 b) { return b == SDL_BUTTON_LEFT ? 0 : b == SDL_BUTTON_RIGHT ? 1 : b == SDL_BUTTON_MIDDLE ? 2 : b - 1; };
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return InputEvent::Pointer(e.type == SDL_MOUSEBUTTONDOWN ? Kind::Down : Kind::Up,
                                       engine::PointerKind::Mouse, button(e.button.button),
                                       at(e.button.x, e.button.y));
        case SDL_MOUSEMOTION:
            return InputEvent::Pointer(Kind::Move, engine::PointerKind::Mouse, 0,
                                       at(e.motion.x, e.motion.y));
        case SDL_MOUSEWHEEL: {
            InputEvent w;
            w.kind = Kind::Wheel;
            w.delta = {static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)};
            return w;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (e.key.repeat) return std::nullopt;
            auto key = engine::KeyCodeFromName(base::AsciiLower(SDL_GetKeyName(e.key.keysym.sym)));
            if (!key) return std::nullopt;
            return InputEvent::Key(e.type == SDL_KEYDOWN ? Kind::KeyDown : Kind::KeyUp, *key);
        }
        case SDL_TEXTINPUT:
            return InputEvent::Typed(e.text.text);
        default:
            return std::nullopt;
    }
}

Window::Window(engine::Player& player, int width, int height) : m_player(player) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        engine::Debug::LogError(std::string("--window: no window can open (") + SDL_GetError() +
                                "); running without one");
        return;
    }
    SDL_Window* w = SDL_CreateWindow("Tessera", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     width, height, SDL_WINDOW_SHOWN);
    if (!w) {
        engine::Debug::LogError(std::string("--window: no window can open (") + SDL_GetError() +
                                "); running without one");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return;
    }
    m_window = w;
    auto& renderer = engine::UIRenderer::Current();
    renderer.SetPresenter([w](const engine::gfx::Bitmap& frame) {
        SDL_Surface* surface = SDL_GetWindowSurface(w);
        if (!surface || frame.empty()) return;
        // The frame is opaque (drawn over an opaque clear colour): premultiplied equals straight.
        if (frame.width() == surface->w && frame.height() == surface->h) {
            if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
            SDL_ConvertPixels(frame.width(), frame.height(), SDL_PIXELFORMAT_ARGB8888, frame.data(),
                              frame.stride(), surface->format->format, surface->pixels,
                              surface->pitch);
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        } else {
            // A resolution the game set fills the window, as on the handset's display; the
            // window's pointer events are mapped back by the input service.
            SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<std::uint8_t*>(frame.data()), frame.width(), frame.height(), 32,
                frame.stride(), SDL_PIXELFORMAT_ARGB8888);
            if (!src) return;
            SDL_BlitScaled(src, nullptr, surface, nullptr);
            SDL_FreeSurface(src);
        }
        SDL_UpdateWindowSurface(w);
    });
    // Copy and paste go through the desktop's clipboard while the window is open.
    player.context().Get<engine::Clipboard>().SetSystem(
        {[] {
             char* text = SDL_GetClipboardText();
             std::string copy = text ? text : "";
             SDL_free(text);
             return copy;
         },
         [](const std::string& text) { SDL_SetClipboardText(text.c_str()); }});
    // Window events once per frame: pointer, wheel, keys and text go to the player's input (they
    // take effect at the next frame's start, like events that arrive between frames); closing
    // the window quits.
    SDL_StartTextInput();
    m_hook = player.AddFrameHook([height] {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                engine::Application::Quit();
                continue;
            }
            if (auto event = ToInputEvent(e, height))
                engine::InputSystem::Current().Feed(*event);
        }
    });
}

Window::~Window() {
    if (!m_window) return;
    m_player.RemoveFrameHook(m_hook);
    m_player.context().Get<engine::Clipboard>().SetSystem({});
    engine::UIRenderer::Current().SetPresenter(nullptr);
    SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace tessera_host

#include "app/Window.h"

#include <SDL.h>

#include <string>

#include "engine/core/Debug.h"
#include "engine/core/Player.h"
#include "engine/platform/Application.h"
#include "engine/ui/UIRenderer.h"

namespace tessera_host {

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
        const int cw = std::min(surface->w, frame.width()),
                  ch = std::min(surface->h, frame.height());
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_ARGB8888, frame.data(), frame.stride(),
                          surface->format->format, surface->pixels, surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(w);
    });
    // Window events once per frame; closing the window quits.
    m_hook = player.AddFrameHook([] {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                engine::Application::Quit();
    });
}

Window::~Window() {
    if (!m_window) return;
    m_player.RemoveFrameHook(m_hook);
    engine::UIRenderer::Current().SetPresenter(nullptr);
    SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace tessera_host

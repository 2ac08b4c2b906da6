#pragma once
// The desktop window (SDL2): the drawn frame is presented through the window surface every
// frame; closing the window ends the run. When no window can open (no display), one error line
// and the run goes on headless.
#include <memory>

namespace engine {
class Player;
}

namespace tessera_host {

class Window {
public:
    // Opens a window of width x height; `ok()` says whether it did.
    Window(engine::Player& player, int width, int height);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    bool ok() const { return m_window != nullptr; }

private:
    void* m_window = nullptr;  // SDL_Window
    engine::Player& m_player;
    int m_hook = 0;
};

}  // namespace tessera_host

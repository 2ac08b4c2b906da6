#pragma once
// The desktop window (SDL2): the drawn frame is presented through the window surface every
// frame; closing the window ends the run. When no window can open (no display), one error line
// and the run goes on headless.
#include <memory>
#include <optional>

#include "engine/input/Input.h"

union SDL_Event;

namespace engine {
class Player;
}

namespace tessera_host {

// What the engine's input takes from one SDL event (nothing for events it has no use for);
// `height` turns SDL's top-left origin into the screen's bottom-left one.
std::optional<engine::InputEvent> ToInputEvent(const SDL_Event& e, int height);

class Window {
public:
    // Opens a window of width x height; `ok()` says whether it did.
    Window(engine::Player& player, int width, int height);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    bool ok() const { return m_window != nullptr; }
    void* sdlWindow() const { return m_window; }  // SDL_Window, for tests that read it back

private:
    void* m_window = nullptr;  // SDL_Window
    engine::Player& m_player;
    int m_hook = 0;
};

}  // namespace tessera_host

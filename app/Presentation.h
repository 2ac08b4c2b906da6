#pragma once
// What the host shows and captures: screenshots of chosen frames, drawing every frame, a window.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class Player;
}

namespace tessera_host {

struct PresentOptions {
    std::vector<std::pair<int, std::string>> screenshots;  // frame (1 = first), PNG path
    bool renderEveryFrame = false;
    bool window = false;  // an SDL2 window of the display's size
    int width = 0, height = 0;
};

class Window;
class WindowAudio;

class Presentation {
public:
    Presentation(engine::Player& player, PresentOptions options);
    ~Presentation();
    // At the end of the run: logs the screenshots whose frame never came.
    void Finish(int lastFrame);

private:
    PresentOptions m_options;
    std::shared_ptr<std::vector<bool>> m_taken;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<WindowAudio> m_audio;
};

}  // namespace tessera_host

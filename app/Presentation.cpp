/*
 * Turns the run's output options into hooks on the renderer: a read callback for each requested
 * screenshot, plus a window with sound when asked. The callbacks mark their frame in a vector of
 * flags shared with this object, and Finish reads those flags to warn about frames that never
 * came. Finish therefore belongs after the last frame.
 */
#include "app/Presentation.h"

#include "app/Window.h"
#include "app/WindowAudio.h"

#include "engine/audio/AudioMixer.h"
#include "engine/core/Debug.h"
#include "engine/core/Player.h"
#include "engine/ui/FrameCapture.h"
#include "engine/ui/UIRenderer.h"

namespace tessera_host {

Presentation::Presentation(engine::Player& player, PresentOptions options)
    : m_options(std::move(options)),
      m_taken(std::make_shared<std::vector<bool>>(m_options.screenshots.size(), false)) {
    auto& renderer = engine::UIRenderer::Current();
    renderer.SetDrawEveryFrame(m_options.renderEveryFrame);
    if (m_options.window) {
        m_window = std::make_unique<Window>(player, m_options.width, m_options.height);
        // The sound is opened whether or not this succeeded, since it does not depend on the
        // window.
        if (!m_window->ok()) m_window.reset();
        // The window's run is heard too (without a device: one error line, no sound).
        m_audio = std::make_unique<WindowAudio>(player.context().Get<engine::AudioMixer>());
        if (!m_audio->ok()) m_audio.reset();
    }
    for (std::size_t i = 0; i < m_options.screenshots.size(); ++i) {
        auto [frame, path] = m_options.screenshots[i];
        // The callback holds its own reference to the flags, so they live as long as it does.
        renderer.ReadFrame(frame, [taken = m_taken, i, path](const engine::gfx::Bitmap& f) {
            (*taken)[i] = true;
            if (engine::WriteFramePNG(f, path)) engine::Debug::Log("screenshot: " + path);
        });
    }
}

Presentation::~Presentation() = default;

void Presentation::Finish(int lastFrame) {
    for (std::size_t i = 0; i < m_options.screenshots.size(); ++i)
        if (!(*m_taken)[i])
            engine::Debug::LogWarning(
                "screenshot: frame " + std::to_string(m_options.screenshots[i].first) +
                " was not reached (the run ended after frame " + std::to_string(lastFrame) + "); " +
                m_options.screenshots[i].second + " not written");
}

}  // namespace tessera_host

/*
 * Passes text to the host's callbacks where they are set, and otherwise to the in-memory string.
 */
#include "engine/platform/Clipboard.h"

namespace engine {

Clipboard& Clipboard::Current() {
    return EngineContext::Current().Get<Clipboard>();
}

std::string Clipboard::GetText() const {
    if (m_system.get) return m_system.get();
    return m_text;
}

void Clipboard::SetText(const std::string& text) {
    // Tested apart from get; m_text keeps its old value here.
    if (m_system.set) {
        m_system.set(text);
        return;
    }
    m_text = text;
}

void Clipboard::SetSystem(System system) {
    m_system = std::move(system);
}

}  // namespace engine

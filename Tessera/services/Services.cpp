/*
 * Keeps one service set per engine context; references from Of point into it, so a later Install
 * changes what they show.
 */
#include "Tessera/services/Services.h"

namespace Tessera::services {

void Services::Install(engine::EngineContext& context, ServiceSet set) {
    Services& s = context.Get<Services>();
    if (s.m_set.shutdown) s.m_set.shutdown();
    s.m_set = std::move(set);
}

const ServiceSet& Services::Of(engine::EngineContext& context) {
    static const ServiceSet kNone;
    Services* s = context.Find<Services>();
    return s ? s->m_set : kNone;
}

const ServiceSet& Services::Of() {
    return Of(engine::EngineContext::Current());
}

void Services::Shutdown() {
    if (m_set.shutdown) m_set.shutdown();
    // Cleared so that a later Install or Shutdown does not run it again.
    m_set.shutdown = nullptr;
}

}  // namespace Tessera::services

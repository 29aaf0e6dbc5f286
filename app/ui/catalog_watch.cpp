/*
 * Turns bursts of catalog notifications into single queued calls on a page's thread, with m_queued
 * marking one already on its way.
 */
#include "ui/catalog_watch.h"

#include "data/catalog_service.h"

namespace lumivo {

CatalogWatch::~CatalogWatch() {
    stop();
}

void CatalogWatch::watch(CatalogService& service, QObject* context,
                         std::function<void()> changed) {
    stop();
    m_service = &service;
    m_context = context;
    m_changed = std::move(changed);
    m_listener = service.addListener([this] {
        if (m_queued || !m_context)
            return;
        m_queued = true;
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                // Cleared before the callback, so a change that arrives while it runs queues
                // another call.
                m_queued = false;
                if (m_changed)
                    m_changed();
            },
            Qt::QueuedConnection);
    });
}

void CatalogWatch::stop() {
    if (m_service && m_listener)
        m_service->removeListener(m_listener);
    m_service = nullptr;
    m_listener = 0;
    // A call already queued then finds nothing to run.
    m_changed = nullptr;
}

} // namespace lumivo

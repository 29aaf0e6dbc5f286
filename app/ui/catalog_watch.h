#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace lumivo {

class CatalogService;

// A page's ear on the catalog service's change notifications. They come from inside the
// service's own work, often several in a row (a refresh's status, then its end); the
// page hears of them once, through the event loop, after the service is done. Stops
// listening when told to or when it goes.
class CatalogWatch {
public:
    CatalogWatch() = default;
    ~CatalogWatch();
    CatalogWatch(const CatalogWatch&) = delete;
    CatalogWatch& operator=(const CatalogWatch&) = delete;

    // `changed` runs on `context`'s thread while `context` lives (the watch is one of its
    // members); a second call replaces the first.
    void watch(CatalogService& service, QObject* context, std::function<void()> changed);
    void stop();

private:
    CatalogService* m_service = nullptr;
    qint64 m_listener = 0;
    QPointer<QObject> m_context;
    std::function<void()> m_changed;
    bool m_queued = false;
};

} // namespace lumivo

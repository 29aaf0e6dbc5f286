/*
 * Runs background passes that refresh stale guides one list after another. start() arms a
 * repeating timer and a single-shot one; both go through runDetached() into tick(), which leaves
 * at once when the settings forbid it, a pass is already running or the quality service is paused.
 * The default settings source looks up the registered pointer at each pass, so settings registered
 * after construction still count.
 */
#include "data/epg_auto_refresh.h"

#include "core/app_logger.h"
#include "data/catalog_service.h"
#include "media/channel_quality_service.h"

#include <QPointer>

namespace lumivo {

namespace {

const QString kEpgChannel = QStringLiteral("Epg");

const EpgRefreshSettings*& loadedSettings() {
    static const EpgRefreshSettings* settings = nullptr;
    return settings;
}

// A fetch time in the future (a clock set back) counts as fresh too.
bool isFresh(const std::optional<QDateTime>& fetchedAt, qint64 nowMs) {
    // A guide never fetched is not fresh, and the limit itself already counts as stale: fetched
    // 21,599,999 ms ago gives true, 21,600,000 ms ago gives false.
    return fetchedAt && nowMs - fetchedAt->toMSecsSinceEpoch() < EpgAutoRefresh::kStaleAfterMs;
}

void logNotRefreshed(const QString& message) {
    AppLogger::warn(QStringLiteral("Guía no actualizada: ") + message, {}, kEpgChannel);
}

void logPassFailed(std::exception_ptr error) {
    LogError text;
    try {
        // Rethrown to recover the type behind the pointer; anything that is not a std::exception
        // gets a fixed text.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = LogError(e);
    } catch (...) {
        text = LogError("error desconocido");
    }
    AppLogger::warn(QStringLiteral("Actualización automática de la guía"), text, kEpgChannel);
}

} // namespace

EpgAutoRefresh::EpgAutoRefresh(EpgAutoRefreshOptions options)
    : m_settings(options.settings
                     ? std::move(options.settings)
                     : std::function<const EpgRefreshSettings*()>([] { return loadedSettings(); }))
    , m_quality(options.quality)
    , m_catalog(options.catalog ? std::move(options.catalog)
                                : std::function<CatalogService&()>([]() -> CatalogService& {
                                      return CatalogService::instance();
                                  }))
    , m_clock(options.clock ? *options.clock : Clock::system())
    , m_timers(options.timers ? *options.timers : TimerSource::system()) {}

EpgAutoRefresh::~EpgAutoRefresh() = default;

EpgAutoRefresh& EpgAutoRefresh::instance() {
    // Lives to the end of the process, past the event loop: never destroyed.
    static auto* refresh = new EpgAutoRefresh();
    return *refresh;
}

void EpgAutoRefresh::setLoadedSettings(const EpgRefreshSettings* settings) {
    loadedSettings() = settings;
}

void EpgAutoRefresh::start() {
    if (m_periodic)
        m_periodic->stop();
    m_periodic = m_timers.create();
    m_periodic->setSingleShot(false);
    m_periodic->setCallback([this] { runDetached(); });
    m_periodic->start(kPeriod);

    // Fired delays of earlier starts are done with; one still pending keeps its pass.
    std::erase_if(m_delays, [](const std::unique_ptr<Timer>& t) { return !t->isActive(); });
    // Each start() adds its own delay, so two calls within 45 s leave two single passes pending.
    std::unique_ptr<Timer> delay = m_timers.create();
    delay->setSingleShot(true);
    delay->setCallback([this] { runDetached(); });
    delay->start(kFirstDelay);
    m_delays.push_back(std::move(delay));
}

void EpgAutoRefresh::runDetached() {
    // tick() catches what its pass throws; nothing may escape the detached task anyway.
    auto pass = [](QPointer<EpgAutoRefresh> self) -> QCoro::Task<> {
        try {
            if (self)
                co_await self->tick();
        } catch (...) {
            logPassFailed(std::current_exception());
        }
    };
    // Handed over as a parameter, which the coroutine frame copies. A capture would live in the
    // lambda object, which is gone once this function returns, while the task may still be
    // waiting.
    QPointer<EpgAutoRefresh> self(this);
    pass(self);
}

int EpgAutoRefresh::pauseDepth() const {
    return m_quality ? m_quality->pauseDepth() : ChannelQualityService::instance().pauseDepth();
}

QCoro::Task<> EpgAutoRefresh::tick(std::function<qint64()> now) {
    const EpgRefreshSettings* settings = m_settings();
    if (!settings || !settings->autoRefreshEpg())
        co_return;
    if (m_running)
        co_return;
    if (pauseDepth() >= 1)
        co_return;
    // Set before the first co_await, so a timer firing while a refresh waits finds it and leaves.
    // The exits above come earlier and have nothing to reset.
    m_running = true;
    QPointer<EpgAutoRefresh> self(this);
    try {
        CatalogService& catalog = m_catalog();
        // One reading serves the whole pass, however long its refreshes take.
        const qint64 nowMs = now ? now() : m_clock.nowMs();
        const QList<Source> lists = catalog.repo().sources();
        for (const Source& list : lists) {
            // The player page may have opened during the pass.
            if (pauseDepth() >= 1)
                break;
            if (isFresh(catalog.repo().epgFetchedAt(list.id), nowMs))
                continue;
            // This object may be destroyed during the wait, so self is checked before any member
            // is touched again.
            const std::optional<QString> message = co_await catalog.refreshEpg(list.id);
            if (!self)
                co_return;
            if (message)
                logNotRefreshed(*message);
        }
    } catch (...) {
        if (self)
            logPassFailed(std::current_exception());
    }
    // Reached after a full pass, a break on pause and a caught error alike, so later ticks can
    // run.
    if (self)
        m_running = false;
}

} // namespace lumivo

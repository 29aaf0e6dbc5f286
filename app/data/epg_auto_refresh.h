#pragma once

#include "core/clock.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace lumivo {

class CatalogService;
class QualityPauseState;

// What the guide auto-refresh reads of the loaded application settings.
class EpgRefreshSettings {
public:
    virtual ~EpgRefreshSettings() = default;
    // The preference "epg_auto_refresh", true when absent.
    [[nodiscard]] virtual bool autoRefreshEpg() const = 0;
};

struct EpgAutoRefreshOptions {
    // The loaded settings, or null while they are not loaded; the ones registered with
    // EpgAutoRefresh::setLoadedSettings when empty.
    std::function<const EpgRefreshSettings*()> settings;
    // The channel quality service when null.
    const QualityPauseState* quality = nullptr;
    // CatalogService::instance when empty.
    std::function<CatalogService&()> catalog;
    const Clock* clock = nullptr;
    TimerSource* timers = nullptr;
};

// Refreshes stale programme guides in the background: every 30 minutes, and once 45 s
// after start, every list whose guide is 6 hours old or was never fetched gets a
// refreshEpg. Nothing runs while the setting is off, the settings are not loaded yet, or
// the player page holds the quality service paused.
class EpgAutoRefresh : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPeriod{1'800'000};
    static constexpr std::chrono::milliseconds kFirstDelay{45'000};
    static constexpr qint64 kStaleAfterMs = 21'600'000;

    explicit EpgAutoRefresh(EpgAutoRefreshOptions options = {});
    ~EpgAutoRefresh() override;

    // The process-wide one.
    static EpgAutoRefresh& instance();
    // The settings object registers itself here once loaded (null: not loaded).
    static void setLoadedSettings(const EpgRefreshSettings* settings);

    // (Re)starts the periodic timer and schedules one pass 45 s from now.
    void start();
    // One pass. `now` gives the current time in milliseconds since the epoch (the clock
    // when empty). Never fails: errors are logged.
    QCoro::Task<> tick(std::function<qint64()> now = {});

    [[nodiscard]] bool isRunning() const { return m_running; }

private:
    void runDetached();
    [[nodiscard]] int pauseDepth() const;

    std::function<const EpgRefreshSettings*()> m_settings;
    const QualityPauseState* m_quality;
    std::function<CatalogService&()> m_catalog;
    const Clock& m_clock;
    TimerSource& m_timers;
    std::unique_ptr<Timer> m_periodic;
    std::vector<std::unique_ptr<Timer>> m_delays;
    bool m_running = false;
};

} // namespace lumivo

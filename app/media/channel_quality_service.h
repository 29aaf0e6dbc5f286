#pragma once

#include "core/clock.h"
#include "media/channel_quality.h"
#include "media/quality_probe.h"
#include "utils/preferences_store.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace lumivo {

// What other services read of the quality probing: while the player page holds it
// paused, background network work waits.
class QualityPauseState {
public:
    virtual ~QualityPauseState() = default;
    [[nodiscard]] virtual int pauseDepth() const = 0;
};

// What the player page saw of a live channel after a stretch of clean playback.
struct PlaybackObservation {
    QString url;
    std::optional<QString> codec; // the engine's video codec name
    std::optional<double> fps;
    bool played = false; // the picture ran on the hardware decoder
    int width = 0;
    int height = 0;
};

// Timings of the service besides those of each probe; tests shorten them.
struct QualityServiceTimings {
    // Pause before the queue is pumped again after a probe.
    std::chrono::milliseconds gap{300};
    std::chrono::milliseconds saveDelay{3000};
    ProbeLimits probe;
};

// Keeps one verdict per live channel: background probes (three at a time, the most
// recent request first, background lists after them) and what the player page observed.
// Records are saved, debounced, to the preferences store. Lives on the UI thread.
class ChannelQualityService : public QObject, public QualityPauseState {
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 3;
    static constexpr qsizetype kMaxForeground = 40;
    static constexpr qsizetype kMaxBackground = 1000;
    static constexpr qsizetype kMaxSaved = 3000;
    static inline const QString kStoreKey = QStringLiteral("channel_quality_v1");

    using Headers = QHash<QString, QString>;
    struct Entry {
        QString url;
        Headers headers;
    };

    explicit ChannelQualityService(PreferencesStore store = {},
                                   const Clock& clock = Clock::system(),
                                   TimerSource& timers = TimerSource::system(),
                                   QualityServiceTimings timings = {});
    ~ChannelQualityService() override;

    // The process-wide service, created on first use.
    static ChannelQualityService& instance();

    // The .ts and .m3u8 addresses of one channel share a key.
    [[nodiscard]] static QString keyFor(const QString& url);

    [[nodiscard]] std::optional<ChannelQuality> of(const QString& url) const;
    // The same by keyFor() of the address, for callers that keep the keys of many rows.
    [[nodiscard]] std::optional<ChannelQuality> ofKey(const QString& key) const;
    [[nodiscard]] int recordCount() const { return int(m_records.size()); }

    // Reads the stored records; only the first call of the object does anything.
    void load();

    void request(const QString& url, const Headers& headers);
    void requestBackground(const QList<Entry>& entries);
    void clearBackground();

    // Nesting: probing restarts once every pause has had its resume. Running probes are
    // cut at once and go back to the front of the queue.
    void pause();
    void resume();
    [[nodiscard]] int pauseDepth() const override { return m_pauseDepth; }

    [[nodiscard]] bool enabled() const { return m_enabled; }
    // Queued probes stay queued while off.
    void setEnabled(bool enabled) { m_enabled = enabled; }

    void recordPlayback(const PlaybackObservation& seen);
    // `denied`: the provider refused access (401/403); otherwise the channel was not found.
    void recordFailure(const QString& url, bool denied, const QString& detail);
    void recordStats(const QString& url, std::chrono::milliseconds stallTime, int stalls,
                     std::chrono::milliseconds watchTime);

    // Queue and run state, for the screens' diagnostics and for tests.
    [[nodiscard]] int activeProbes() const { return m_active; }
    [[nodiscard]] QStringList foregroundKeys() const;
    [[nodiscard]] QStringList backgroundKeys() const;

Q_SIGNALS:
    void changed();

private:
    struct Job {
        QString key;
        QString url;
        Headers headers;
    };

    void pump();
    void start(Job job);
    QCoro::Task<> run(Job job, int generation, std::shared_ptr<ProbeConnection> connection);
    void finish(const QString& key, const std::shared_ptr<ProbeConnection>& connection);
    void storeProbe(const QString& key, const ChannelQuality& result);
    void write(const QString& key, const ChannelQuality& record);
    void scheduleSave();
    void save();
    [[nodiscard]] bool isFresh(const QString& key) const;
    [[nodiscard]] bool isQueued(const QString& key) const;

    PreferencesStore m_store;
    const Clock& m_clock;
    QualityServiceTimings m_timings;
    QHash<QString, ChannelQuality> m_records;
    QList<QString> m_order; // keys in insertion order
    QList<Job> m_foreground;
    QList<Job> m_background;
    QList<Job> m_exclusive; // jobs that run alone; nothing queues one yet
    QSet<QString> m_inFlight;
    QList<std::shared_ptr<ProbeConnection>> m_connections;
    bool m_loaded = false;
    int m_active = 0;
    int m_generation = 0;
    int m_pauseDepth = 0;
    bool m_enabled = true;
    std::unique_ptr<Timer> m_gapTimer;
    std::unique_ptr<Timer> m_saveTimer;
};

} // namespace lumivo

#pragma once

#include "core/clock.h"
#include "playback/adaptive_recovery.h"
#include "playback/buffer_profile.h"
#include "playback/playback_engine.h"
#include "playback/playback_types.h"
#include "playback/retry_policy.h"
#include "playback/retry_wait.h"
#include "playback/session_state.h"
#include "playback/stream_probe.h"

#include <QMetaObject>
#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lumivo {

// What a session takes time, timers and chance from; tests pass their own.
struct SessionEnvironment {
    const Clock* clock = &Clock::system();
    // The 1 s watchdog, and the retry wait unless `wait` is given.
    TimerSource* timers = &TimerSource::system();
    // The jitter of the retry waits.
    RandomSource* random = &RandomSource::system();
    // None: a timer wait on `timers`, cut short when the session moves on.
    SessionWaitFunction wait;
};

// Plays one source at a time on one engine and is what users feel when a channel fails:
// it turns the engine's snapshots into phases, watches for playback that stopped moving,
// and turns every failure (an engine error, an open that throws, a stall, a stream that
// ends early) into a classified PlaybackError, probes the address to refine the diagnosis
// and reopens with growing waits until the retry policy gives up. It never throws to its
// callers: every failure ends up in its state.
//
// Lives on the UI thread. Work that a newer operation supersedes (an open, a retry, the
// return from the background, dispose) carries the generation it started under and gives
// up when that is no longer current.
class PlaybackSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(lumivo::PlaybackEngine* engine READ engine CONSTANT)
public:
    // The buffer profile a source of this kind plays with.
    using ProfileSelector = std::function<BufferProfile(ContentKind)>;
    // Called on every open of a source that is not on demand; its answer changes nothing.
    using LiveOpenPredicate = std::function<bool()>;
    // Diagnoses a failing source; must not throw (a throw counts as "nothing found").
    using SourceProbe = std::function<QCoro::Task<ProbeResult>(PlaybackSource)>;
    using WaitFunction = SessionWaitFunction;

    using Environment = SessionEnvironment;

    static constexpr std::chrono::milliseconds kWatchdogInterval{1000};
    // Extra time, beyond the engine's own network time-out, before the first picture.
    static constexpr std::chrono::milliseconds kOpenGrace{5000};
    // Uninterrupted real playback that forgives the failures before it.
    static constexpr std::chrono::milliseconds kAttemptReset{10000};
    // An on-demand item resumes this much before where it stopped...
    static constexpr std::chrono::milliseconds kResumeRewind{2000};
    // ...once it got further than this.
    static constexpr std::chrono::milliseconds kResumeMinimum{5000};
    // An on-demand item's completion this close to its duration is a proper end.
    static constexpr std::chrono::milliseconds kEndTolerance{5000};
    // Away longer than this, an on-demand item is reopened on return.
    static constexpr std::chrono::milliseconds kReopenAfterAway{600000};
    static constexpr std::chrono::milliseconds kNotifyInterval{250};

    // The session owns `engine` and subscribes to it at once; the watchdog starts too.
    PlaybackSession(std::unique_ptr<PlaybackEngine> engine, SourceProbe probe,
                    ProfileSelector selector, LiveOpenPredicate liveOpen = {},
                    Environment environment = {}, QObject* parent = nullptr);
    ~PlaybackSession() override;

    // A probe function over a StreamProbe, which it keeps alive while a probe runs.
    [[nodiscard]] static SourceProbe probeWith(StreamProbe probe);

    // The screens take the video view, diagnostics, tracks and volume from it directly.
    [[nodiscard]] PlaybackEngine* engine() const { return m_engine.get(); }
    // Built afresh on every call.
    [[nodiscard]] SessionState state() const;
    [[nodiscard]] SessionPhase phase() const { return m_phase; }
    [[nodiscard]] const std::optional<PlaybackSource>& source() const { return m_source; }
    [[nodiscard]] int generation() const { return m_generation; }
    [[nodiscard]] bool isDisposed() const { return m_disposed; }

    // Starts a new source; completes once the engine has been asked to open it (a failed
    // open is handled like any other failure). Does nothing after dispose().
    QCoro::Task<> open(PlaybackSource source);
    // After a failure or the end this reopens (retryNow); otherwise the engine plays.
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void togglePause();
    // Only for on-demand sources; a seek counts as progress for the watchdog.
    void seek(std::chrono::milliseconds position);
    // Starts the source over with a fresh count of failures; the retry button's action.
    Q_INVOKABLE void retryNow();
    // The application goes to the background and comes back.
    Q_INVOKABLE void onAppPaused();
    Q_INVOKABLE void onAppResumed();
    // The watchdog; the session's own timer calls it every second.
    void tick();
    // Once only; afterwards every call does nothing and no listener hears from it again.
    QCoro::Task<> dispose();

    // The optional adaptive recovery: raises the engine's resume cushion when live
    // playback keeps stalling for network reasons. Every open clears it.
    void setRecovery(std::optional<AdaptiveRecovery> recovery);
    [[nodiscard]] const std::optional<AdaptiveRecovery>& recovery() const { return m_recovery; }

Q_SIGNALS:
    // Something the screens show changed; re-read state().
    void changed();

private:
    QCoro::Task<> openEngine(int generation, PlaybackSource source);
    QCoro::Task<> handleFailure(PlaybackError error, int generation);
    QCoro::Task<> handleStall(int generation, quint64 recoveryId, qint64 stalledAt);
    QCoro::Task<> reopenPaused(int generation, PlaybackSource source);
    static QCoro::Task<> stopQuietly(PlaybackEngine* engine);
    void openFailed(const QString& thrown, int generation);
    void endHandling(int generation, quint64 token);
    void raiseFailure(const PlaybackError& error, int generation);
    void onSnapshot(const EngineSnapshot& snapshot);
    void onEngineFailure(const EngineFailure& failure);
    void setPhase(SessionPhase phase);
    // A newer operation takes over: running work of older generations gives up, and the
    // handling of a failure, its error's wait and the wait itself go with it.
    void supersede();
    [[nodiscard]] PlaybackSource resumeSource(const PlaybackSource& source) const;
    [[nodiscard]] bool current(int generation) const {
        return !m_disposed && m_generation == generation;
    }
    [[nodiscard]] qint64 now() const { return m_clock->nowMs(); }

    std::unique_ptr<PlaybackEngine> m_engine;
    SourceProbe m_probe;
    ProfileSelector m_selector;
    LiveOpenPredicate m_liveOpen;
    const Clock* m_clock;
    RetryPolicy m_retry;
    RetryWait m_retryWait;
    std::unique_ptr<Timer> m_watchdog;
    QMetaObject::Connection m_snapshotConnection;
    QMetaObject::Connection m_failureConnection;

    int m_generation = 0;
    SessionPhase m_phase = SessionPhase::idle;
    std::optional<PlaybackSource> m_source;
    std::optional<BufferProfile> m_profile;
    std::optional<PlaybackError> m_error;
    int m_attempt = 0;
    std::optional<std::chrono::milliseconds> m_retryIn;
    bool m_handlingFailure = false;
    // Which handling holds the flag: one that ends clears it only while it is its own.
    quint64 m_failureSerial = 0;
    quint64 m_failureHolder = 0;
    bool m_userPaused = false;
    bool m_disposed = false;
    std::optional<qint64> m_openedAt;
    qint64 m_lastProgressAt = 0;
    std::chrono::milliseconds m_lastPosition{0};
    std::chrono::milliseconds m_resumePoint{0};
    bool m_hasPlayed = false;
    std::optional<qint64> m_playingSince;
    std::optional<qint64> m_stallStartedAt;
    std::optional<qint64> m_pausedAt;
    // A live source stopped because the app went away: it stays paused until reopened.
    bool m_stoppedForBackground = false;
    SessionMetrics m_metrics;
    std::optional<qint64> m_lastNotifyAt;
    std::pair<int, int> m_videoSize;
    std::optional<AdaptiveRecovery> m_recovery;
    quint64 m_recoveryId = 0; // tells a recovery from the one it replaced
    std::optional<DiagnosticsMap> m_lastDiagnostics;
};

} // namespace lumivo

/*
 * Drives one playback engine through opening, playing, stalling and reconnecting. Engine snapshots
 * set the phase and the measurements; engine failures, opens that throw and watchdog time-outs all
 * meet in handleFailure(), which stops the engine, may probe the source, then waits and reopens or
 * gives up. Work that continues after a wait carries the generation it began in, and a new open, a
 * retry or the disposal raises that number so the older work drops out. Listeners hear of changes
 * through changed() and read the whole picture with state(). A recovery has to be set after open()
 * has begun, because open() clears it.
 */
#include "playback/playback_session.h"

#include "core/app_logger.h"
#include "core/redactor.h"
#include "playback/engine_errors.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace lumivo {

using namespace std::chrono_literals;

namespace {

const QString kChannel = QStringLiteral("Playback");

// Texts are built here, outside the coroutines: g++ 12 miscompiles string literals
// made inside coroutine bodies.

PlaybackError stalledError() {
    return PlaybackError{.kind = PlaybackErrorKind::stalled,
                         .message =
                             QStringLiteral("La reproducción se ha detenido por falta de datos."),
                         .owner = FailureOwner::unknown};
}

PlaybackError interruptedError() {
    return PlaybackError{.kind = PlaybackErrorKind::streamInterrupted,
                         .message = QStringLiteral("La emisión se ha interrumpido."),
                         .owner = FailureOwner::unknown};
}

// A live channel that opens but never delivers a picture, failure after failure.
PlaybackError noVideoError(const std::optional<QString>& detail) {
    return PlaybackError{
        .kind = PlaybackErrorKind::notFound,
        .message = QStringLiteral("Este canal no está emitiendo ahora: el proveedor no entrega "
                                  "vídeo. Prueba más tarde u otro canal del mismo partido."),
        .owner = FailureOwner::provider,
        .detail = detail};
}

// An empty `wait` means that the retry policy gave up, and the line then says so in place of a
// delay.
QString failureLine(PlaybackErrorKind kind, int attempt,
                    const std::optional<std::chrono::milliseconds>& wait) {
    const QString retry = wait ? QStringLiteral("reintento en %1 ms").arg(wait->count())
                               : QStringLiteral("sin reintento");
    return QStringLiteral("Fallo de reproducción %1 (intento %2, %3)")
        .arg(playbackErrorKindName(kind))
        .arg(attempt)
        .arg(retry);
}

QString recoveryLine(int level, double cushion, StallCause cause) {
    return QStringLiteral("Recuperación adaptativa: nivel %1, colchón %2 s (%3)")
        .arg(level)
        .arg(QString::number(cushion))
        .arg(stallCauseName(cause));
}

void warn(const QString& message, const LogError& error = {}) {
    AppLogger::warn(message, error, kChannel);
}

QString openFailedLine() {
    return QStringLiteral("open() falló");
}

QString unknownThrow() {
    return QStringLiteral("error desconocido");
}

QString describe(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// The shared pointer is a by-value parameter, so the coroutine's frame keeps the probe alive while
// it is suspended, even if the function that started it is gone.
QCoro::Task<ProbeResult> probeOn(std::shared_ptr<const StreamProbe> probe, PlaybackSource source) {
    ProbeResult result = co_await probe->probe(std::move(source));
    co_return result;
}

} // namespace

// The environment's `random` and `timers` are dereferenced here and must not be null. The session
// owns the engine through its member as well as by parenthood: the member goes first, and a
// QObject leaves its parent's list when it dies, so it is not deleted twice.
PlaybackSession::PlaybackSession(std::unique_ptr<PlaybackEngine> engine, SourceProbe probe,
                                 ProfileSelector selector, LiveOpenPredicate liveOpen,
                                 Environment environment, QObject* parent)
    : QObject(parent)
    , m_engine(std::move(engine))
    , m_probe(std::move(probe))
    , m_selector(std::move(selector))
    , m_liveOpen(std::move(liveOpen))
    , m_clock(environment.clock)
    , m_retry(*environment.random)
    , m_retryWait(*environment.timers, std::move(environment.wait)) {
    Q_ASSERT(m_engine);
    // Parented as well, so the view layer never takes the engine for its own.
    m_engine->setParent(this);
    m_snapshotConnection =
        connect(m_engine.get(), &PlaybackEngine::snapshots, this,
                [this](const EngineSnapshot& snapshot) { onSnapshot(snapshot); });
    m_failureConnection =
        connect(m_engine.get(), &PlaybackEngine::failures, this,
                [this](const EngineFailure& failure) { onEngineFailure(failure); });

    m_watchdog = environment.timers->create();
    // Repeats for the whole life of the session; tick() itself decides whether there is anything
    // to watch.
    m_watchdog->setSingleShot(false);
    m_watchdog->setCallback([this] { tick(); });
    m_watchdog->start(kWatchdogInterval);
}

PlaybackSession::~PlaybackSession() {
    // Whatever still waits inside the session resumes here, sees it gone and gives up.
    m_disposed = true;
    ++m_generation;
    disconnect(m_snapshotConnection);
    disconnect(m_failureConnection);
    if (m_watchdog)
        m_watchdog->stop();
    // Last, because the waiter resumes inside this call. Its QPointer is still set at this point,
    // since QObject's own destructor has not run, so current() has to turn it away.
    m_retryWait.cancel();
}

// The returned function is a plain lambda that hands its shared probe to a coroutine. Were the
// lambda itself the coroutine, its capture would live in the function object and could vanish
// during a wait.
PlaybackSession::SourceProbe PlaybackSession::probeWith(StreamProbe probe) {
    auto shared = std::make_shared<const StreamProbe>(std::move(probe));
    return [shared](PlaybackSource source) { return probeOn(shared, std::move(source)); };
}

SessionState PlaybackSession::state() const {
    SessionState s;
    s.phase = m_phase;
    s.source = m_source;
    // Read from the engine at the time of the call, so it can be newer than the last changed()
    // notice.
    s.snapshot = m_engine->snapshot();
    s.error = m_error;
    s.attempt = m_attempt;
    s.retryIn = m_retryIn;
    s.profile = m_profile;
    s.metrics = m_metrics;
    return s;
}

QCoro::Task<> PlaybackSession::open(PlaybackSource source) {
    if (m_disposed)
        co_return;
    // Ends any retry or failure handling of the previous source before the fields it reads are
    // replaced.
    supersede();
    m_source = source;
    m_attempt = 0;
    m_metrics = SessionMetrics{};
    m_error.reset();
    m_userPaused = false;
    // A failure before the first progress can thus still resume near the requested start.
    m_resumePoint = source.startAt.value_or(0ms);
    m_profile = m_selector ? m_selector(source.kind) : BufferProfile::select(source.kind, false);
    if (isLive(source.kind) && m_liveOpen)
        (void)m_liveOpen();
    m_recovery.reset();
    // A stall whose diagnostics are still being read compares this number and drops its result
    // when the recovery was replaced meanwhile.
    ++m_recoveryId;
    m_lastDiagnostics.reset();
    const int generation = m_generation;
    co_await openEngine(generation, std::move(source));
}

// Used for first opens and reopens alike. It resets what belongs to one opening, but leaves the
// attempt count, metrics, recovery and resume point, which have to survive a reconnect.
QCoro::Task<> PlaybackSession::openEngine(int generation, PlaybackSource source) {
    QPointer<PlaybackSession> self(this);
    m_stoppedForBackground = false;
    setPhase(SessionPhase::opening);
    m_openedAt = now();
    m_lastProgressAt = *m_openedAt;
    m_hasPlayed = false;
    // Starting from the requested position keeps a first snapshot at that same position from
    // counting as progress.
    m_lastPosition = source.startAt.value_or(0ms);
    m_playingSince.reset();
    // A stall still running when the stream is reopened stays in the stall count, but its time is
    // not added to the total.
    m_stallStartedAt.reset();

    // The text is carried out of the handlers so that the check for a newer generation comes
    // first: an open that was superseded may throw, and that must not count against the new
    // source.
    std::optional<QString> thrown;
    try {
        BufferProfile profile = m_profile.value_or(BufferProfile::select(source.kind, false));
        PlaybackSource opened = source;
        co_await m_engine->open(std::move(opened), std::move(profile));
    } catch (const std::exception& e) {
        thrown = describe(e);
    } catch (...) {
        thrown = unknownThrow();
    }
    if (!self || !current(generation))
        co_return;
    if (thrown) {
        openFailed(*thrown, generation);
        co_return;
    }
    // The recovery outlives reconnects, so the cushion that earlier stalls reached is handed to
    // the engine again after each successful open. At level 0 nothing is raised and the profile
    // stands.
    if (m_recovery && m_recovery->level() > 0) {
        try {
            m_engine->setResumeAfter(m_recovery->cushion());
        } catch (const std::exception& e) {
            openFailed(describe(e), generation);
        } catch (...) {
            openFailed(unknownThrow(), generation);
        }
    }
}

void PlaybackSession::openFailed(const QString& thrown, int generation) {
    warn(openFailedLine(), thrown);
    // The thrown text may carry the stream address with its credentials; what is kept of
    // it (the error's detail, shown in diagnostics) must not.
    const EngineFailure failure{.message = Redactor::text(thrown), .logLines = {}};
    raiseFailure(classifyEngineFailure(failure), generation);
}

// On-demand content past the minimum restarts slightly before the last position reached. Live
// sources, and on-demand ones at or below the minimum, are reopened with the start they were
// given.
PlaybackSource PlaybackSession::resumeSource(const PlaybackSource& source) const {
    if (source.kind == ContentKind::vod && m_resumePoint > kResumeMinimum)
        return source.copyWith(m_resumePoint - kResumeRewind);
    return source;
}

void PlaybackSession::onEngineFailure(const EngineFailure& failure) {
    if (m_disposed)
        return;
    raiseFailure(classifyEngineFailure(failure), m_generation);
}

void PlaybackSession::raiseFailure(const PlaybackError& error, int generation) {
    // Runs on by itself; it catches everything it could throw.
    (void)handleFailure(error, generation);
}

// Only the handler that holds the flag may release it. Example: failure A takes token 1 and
// releases it before reopening; the reopening fails and B takes token 2; when A then finishes, 1
// does not match 2 and B stays in charge.
void PlaybackSession::endHandling(int generation, quint64 token) {
    if (current(generation) && m_failureHolder == token) {
        m_handlingFailure = false;
        m_failureHolder = 0;
    }
}

// One failure is handled at a time; others that arrive meanwhile are dropped, as are those in the
// failed or idle phase or after a stop for the background. This matters because the stop below can
// itself provoke reports from the engine.
QCoro::Task<> PlaybackSession::handleFailure(PlaybackError error, int generation) {
    if (!current(generation) || m_handlingFailure || m_phase == SessionPhase::failed ||
        m_phase == SessionPhase::idle || m_stoppedForBackground)
        co_return;
    QPointer<PlaybackSession> self(this);
    m_handlingFailure = true;
    const quint64 token = ++m_failureSerial;
    m_failureHolder = token;
    // Copied, because m_source may be replaced during the waits below.
    const std::optional<PlaybackSource> source = m_source;
    try {
        try {
            co_await m_engine->stop();
        } catch (const std::exception& e) {
            warn(describe(e));
        }
        if (!self || !current(generation))
            co_return;

        // A stall goes straight to the retry decision. For other errors the probe may find a more
        // precise cause; if the probe throws, `found` stays empty and the engine's error is merged
        // with nothing.
        if (error.kind != PlaybackErrorKind::stalled && source && m_probe) {
            std::optional<PlaybackError> found;
            try {
                PlaybackSource probed = *source;
                ProbeResult result = co_await m_probe(std::move(probed));
                found = result.error;
            } catch (const std::exception& e) {
                warn(describe(e));
            } catch (...) {
                warn(unknownThrow());
            }
            if (!self || !current(generation))
                co_return;
            error = mergeDiagnosis(error, found);
        }

        ++m_attempt;
        // Decided before the delay is asked for, so the retry policy sees the replaced error. For
        // a live source that has not played since open(), an unknown error stays unknown at
        // attempt 1 and becomes "not found, provider" at attempt 2.
        if (!m_metrics.startupTime && source && isLive(source->kind) &&
            error.kind == PlaybackErrorKind::unknown && m_attempt >= 2)
            error = noVideoError(error.detail);
        const std::optional<std::chrono::milliseconds> wait = m_retry.delayFor(m_attempt, error);
        m_error = error;
        warn(failureLine(error.kind, m_attempt, wait));

        // Without a delay there is no further attempt: the phase stays failed until play(),
        // retryNow() or a new open starts over.
        if (!wait || !source) {
            m_retryIn.reset();
            setPhase(SessionPhase::failed);
            endHandling(generation, token);
            co_return;
        }
        m_retryIn = *wait;
        // The error and the delay are stored first, because setPhase() emits changed() and
        // listeners read both through state().
        setPhase(SessionPhase::reconnecting);
        const std::chrono::milliseconds delay = *wait;
        co_await m_retryWait.wait(delay);
        // The wait also ends when it is cancelled; the generation tells that apart from a delay
        // that ran out.
        if (!self || !current(generation))
            co_return;
        ++m_metrics.reconnects;
        m_retryIn.reset();
        // Released before the reopening, so that a failure of that opening is handled as the next
        // attempt instead of being dropped.
        endHandling(generation, token);
        PlaybackSource next = resumeSource(*source);
        co_await openEngine(generation, std::move(next));
    } catch (const std::exception& e) {
        if (self)
            warn(describe(e));
    } catch (...) {
        if (self)
            warn(unknownThrow());
    }
    // Needed for the paths that end in a handler above; after a normal run the token has already
    // been given back and this changes nothing.
    if (self)
        endHandling(generation, token);
}

// Makes all work of the current generation stale. Callers read m_generation only afterwards, and
// reset the attempt count and the error themselves where they want a fresh start.
void PlaybackSession::supersede() {
    ++m_generation;
    m_handlingFailure = false;
    m_failureHolder = 0;
    m_retryIn.reset();
    // Last: the waiter resumes right here and must find its generation gone.
    m_retryWait.cancel();
}

void PlaybackSession::onSnapshot(const EngineSnapshot& snapshot) {
    if (m_disposed)
        return;
    const qint64 t = now();

    // Any step forward counts as progress for the watchdog, a step back only beyond one second:
    // from 10 s to 8.5 s is a jump, while from 10 s to 9.5 s is jitter and leaves the progress
    // time alone.
    if (snapshot.position != m_lastPosition) {
        const bool forward = snapshot.position > m_lastPosition;
        const bool jumpBack = snapshot.position < m_lastPosition - 1s;
        if (forward || jumpBack)
            m_lastProgressAt = t;
        m_lastPosition = snapshot.position;
        // Zero is skipped, so an engine that reports 0 after a stop or reopening does not erase
        // the place to resume from.
        if (snapshot.position > 0ms)
            m_resumePoint = snapshot.position;
    }

    // The video's size becoming known is news however soon it follows the last notice:
    // the page stops its spinner for the picture that is now on its way.
    const std::pair<int, int> videoSize{snapshot.tech.width.value_or(0),
                                        snapshot.tech.height.value_or(0)};
    if (videoSize != m_videoSize) {
        m_videoSize = videoSize;
        // Clearing the time lets the next setPhase() through even if the phase is unchanged and
        // the last notice was recent.
        m_lastNotifyAt.reset();
    }

    const bool realPlayback = snapshot.playing && !snapshot.buffering && snapshot.position > 0ms;
    if (realPlayback) {
        m_hasPlayed = true;
        // Set once per open(), since only that resets the metrics, but measured from the latest
        // engine opening: time spent on failed attempts before it is not included.
        if (!m_metrics.startupTime && m_openedAt)
            m_metrics.startupTime = std::chrono::milliseconds(t - *m_openedAt);
    }

    // Buffering before the first picture is start-up, not a stall. Later, the start time makes
    // repeated snapshots count once: buffering at 5000 and 5300 ms and ready at 6200 ms gives one
    // stall of 1200 ms.
    if (snapshot.buffering && m_hasPlayed && !m_stallStartedAt) {
        m_stallStartedAt = t;
        ++m_metrics.stallCount;
        if (m_recovery)
            (void)handleStall(m_generation, m_recoveryId, t);
    } else if (!snapshot.buffering && m_stallStartedAt) {
        m_metrics.stallTotal += std::chrono::milliseconds(t - *m_stallStartedAt);
        m_stallStartedAt.reset();
    }

    // Completion is a real end only for on-demand content that has played and come close to its
    // duration, or whose duration is unknown. A live source that completes, or a film that stops
    // halfway, is treated as interrupted. The resume point is compared, not the snapshot's
    // position, which may already be 0.
    if (snapshot.completed) {
        const bool onDemand = !m_source || m_source->kind == ContentKind::vod;
        const bool atEnd =
            snapshot.duration <= 0ms || m_resumePoint >= snapshot.duration - kEndTolerance;
        if (onDemand && m_resumePoint != 0ms && atEnd)
            setPhase(SessionPhase::ended);
        else
            raiseFailure(interruptedError(), m_generation);
        return;
    }

    // A live source stopped for the background reports its stop like any other: it stays
    // paused until it is reopened, rather than turn into a stall worth reconnecting for.
    if (m_handlingFailure || m_stoppedForBackground || m_phase == SessionPhase::failed ||
        m_phase == SessionPhase::reconnecting) {
        Q_EMIT changed();
        return;
    }

    if (realPlayback) {
        if (!m_playingSince)
            m_playingSince = t;
        // The attempt count is forgotten only after steady playback. A source that plays briefly
        // and fails again keeps counting towards giving up.
        if (m_attempt > 0 && t - *m_playingSince >= kAttemptReset.count())
            m_attempt = 0;
        setPhase(SessionPhase::playing);
    } else if (m_userPaused && !snapshot.playing) {
        setPhase(SessionPhase::paused);
    } else if (!m_hasPlayed) {
        m_playingSince.reset();
        setPhase(SessionPhase::opening);
    } else if (snapshot.buffering || !snapshot.playing) {
        m_playingSince.reset();
        setPhase(SessionPhase::buffering);
    } else {
        // Reached when the engine plays without buffering but reports position 0 after having
        // played. The phase is kept, and the call still gives listeners their throttled notice.
        setPhase(m_phase);
    }
}

// Runs beside playback: it reads diagnostics, classifies the stall against the readings of the
// previous one and may raise the engine's cushion. `stalledAt` is the time of the stall itself,
// not of the later answer.
QCoro::Task<> PlaybackSession::handleStall(int generation, quint64 recoveryId, qint64 stalledAt) {
    QPointer<PlaybackSession> self(this);
    try {
        DiagnosticsMap readings;
        try {
            readings = co_await m_engine->diagnostics();
        } catch (...) {
            // Failed diagnostics do not cancel the recovery; the stall is then classified from
            // empty readings.
            readings = DiagnosticsMap();
        }
        if (!self || !current(generation) || recoveryId != m_recoveryId || !m_recovery)
            co_return;
        const StallCause cause = classifyStall(readings, m_lastDiagnostics);
        m_lastDiagnostics = readings;
        const std::optional<double> cushion = m_recovery->onStall(stalledAt, cause);
        // No value means that the recovery asks for no change after this stall.
        if (!cushion)
            co_return;
        AppLogger::info(recoveryLine(m_recovery->level(), *cushion, cause), kChannel);
        m_engine->setResumeAfter(*cushion);
    } catch (const std::exception& e) {
        if (self)
            warn(describe(e));
    } catch (...) {
        if (self)
            warn(unknownThrow());
    }
}

// A change of phase is always announced, while repeats of the same phase are limited to one notice
// per interval, because snapshots can arrive for every small change. Reaching the playing phase
// clears the last error.
void PlaybackSession::setPhase(SessionPhase phase) {
    if (m_disposed)
        return;
    const bool same = phase == m_phase;
    m_phase = phase;
    if (phase == SessionPhase::playing)
        m_error.reset();
    const qint64 t = now();
    if (same && m_lastNotifyAt && t - *m_lastNotifyAt < kNotifyInterval.count())
        return;
    m_lastNotifyAt = t;
    Q_EMIT changed();
}

// After a failure or the end the media has to be opened again, so play() goes through retryNow()
// there; otherwise it only resumes the engine.
void PlaybackSession::play() {
    if (m_disposed)
        return;
    m_userPaused = false;
    if (m_phase == SessionPhase::failed || m_phase == SessionPhase::ended)
        retryNow();
    else
        m_engine->play();
}

void PlaybackSession::pause() {
    if (m_disposed)
        return;
    // Records the wish only; the phase turns to paused when the engine's snapshot reports that it
    // no longer plays.
    m_userPaused = true;
    m_engine->pause();
}

void PlaybackSession::togglePause() {
    if (m_disposed)
        return;
    if (m_engine->snapshot().playing)
        pause();
    else
        play();
}

void PlaybackSession::seek(std::chrono::milliseconds position) {
    if (m_disposed || !m_source || m_source->kind != ContentKind::vod)
        return;
    // Gives the seek a full time-out of its own, since no position may arrive until the new place
    // has loaded.
    m_lastProgressAt = now();
    m_engine->seek(position);
}

// Starts again at once with a fresh attempt count, cutting short a pending reconnect delay.
// Metrics and resume point are kept, unlike in open().
void PlaybackSession::retryNow() {
    if (m_disposed || !m_source)
        return;
    supersede();
    m_attempt = 0;
    m_error.reset();
    (void)openEngine(m_generation, resumeSource(*m_source));
}

void PlaybackSession::tick() {
    // Away in the background the session does not watch: a paused engine is not a stall.
    if (m_disposed || m_handlingFailure || !m_profile || !m_openedAt || m_pausedAt)
        return;
    const bool watching = m_phase == SessionPhase::opening || m_phase == SessionPhase::buffering ||
                          (m_phase == SessionPhase::playing && !m_userPaused);
    if (!watching)
        return;
    // Before the first picture the longer opening allowance applies: with an openTimeout of 15 s
    // and a grace of 5 s, silence is reported at 20 s. After that the profile's stallTimeout
    // counts from the last progress.
    const std::chrono::milliseconds allowed =
        m_hasPlayed ? m_profile->stallTimeout : m_profile->openTimeout + kOpenGrace;
    if (now() - m_lastProgressAt >= allowed.count())
        raiseFailure(stalledError(), m_generation);
}

void PlaybackSession::onAppPaused() {
    if (m_disposed)
        return;
    // Set before the early returns, so the watchdog rests in the background whatever the phase.
    m_pausedAt = now();
    if (!m_source || m_phase == SessionPhase::idle || m_phase == SessionPhase::failed)
        return;
    // On-demand content keeps its place and is only paused, without marking it as the user's
    // pause. A live source is stopped and opened anew on return.
    if (m_source->kind == ContentKind::vod) {
        m_engine->pause();
        return;
    }
    supersede();
    // Set before the stop, which may report snapshots or failures while it runs; both are then
    // kept from starting a reconnect.
    m_stoppedForBackground = true;
    (void)stopQuietly(m_engine.get());
    if (!m_disposed)
        setPhase(SessionPhase::paused);
}

// Touches no session state after the wait, so it needs no generation check and can be left to run
// by itself.
QCoro::Task<> PlaybackSession::stopQuietly(PlaybackEngine* engine) {
    try {
        co_await engine->stop();
    } catch (const std::exception& e) {
        warn(describe(e));
    } catch (...) {
        warn(unknownThrow());
    }
}

void PlaybackSession::onAppResumed() {
    if (m_disposed)
        return;
    const qint64 away = m_pausedAt ? now() - *m_pausedAt : 0;
    m_pausedAt.reset();
    if (!m_source)
        return;
    if (m_source->kind == ContentKind::vod) {
        // After a long absence the media is opened again near the resume point but left paused;
        // after a short one the engine is still loaded and waits for play().
        if (away > kReopenAfterAway.count()) {
            supersede();
            m_error.reset();
            (void)reopenPaused(m_generation, resumeSource(*m_source));
        } else {
            // The time away was no time without progress.
            m_lastProgressAt = now();
        }
        return;
    }
    // A live session that had already failed before going to the background is not in this phase
    // and stays failed.
    if (m_phase == SessionPhase::paused) {
        supersede();
        m_attempt = 0;
        m_error.reset();
        (void)openEngine(m_generation, *m_source);
    }
}

QCoro::Task<> PlaybackSession::reopenPaused(int generation, PlaybackSource source) {
    QPointer<PlaybackSession> self(this);
    co_await openEngine(generation, std::move(source));
    // If the opening failed, a handler is already at work; pausing here would interfere with its
    // reconnect.
    if (!self || !current(generation) || m_handlingFailure)
        co_return;
    // Paused as if by the user: play() continues, and the watchdog leaves a paused
    // picture alone.
    m_userPaused = true;
    m_engine->pause();
}

void PlaybackSession::setRecovery(std::optional<AdaptiveRecovery> recovery) {
    if (m_disposed)
        return;
    // An empty value switches adaptive recovery off. The new id and the cleared readings keep
    // stalls seen under the old recovery from influencing the new one.
    m_recovery = std::move(recovery);
    ++m_recoveryId;
    m_lastDiagnostics.reset();
}

QCoro::Task<> PlaybackSession::dispose() {
    if (m_disposed)
        co_return;
    QPointer<PlaybackSession> self(this);
    // Flag and generation change before the cancel, which resumes a waiting handler on the spot,
    // and the engine is disconnected before it shuts down so its last reports go nowhere.
    m_disposed = true;
    ++m_generation;
    m_watchdog->stop();
    m_retryWait.cancel();
    disconnect(m_snapshotConnection);
    disconnect(m_failureConnection);
    try {
        co_await m_engine->dispose();
    } catch (const std::exception& e) {
        warn(describe(e));
    } catch (...) {
        warn(unknownThrow());
    }
    // The session may have been deleted while the engine was shutting down; no member may be
    // touched then.
    if (!self)
        co_return;
    disconnect(this, &PlaybackSession::changed, nullptr, nullptr);
}

} // namespace lumivo

/*
 * Keeps one process-wide record of the current item and its playback session, and runs the open
 * and stop coroutines against it. An open writes the item fields, has ensureSession find, join or
 * build a session, and then opens the source on it unless a stop or a later open has moved a
 * counter. A stop empties the record before it waits for the disposal, so an open that arrives in
 * between starts afresh. No lock guards the record: the coroutines share one thread and compare
 * the state again after their waits.
 */
#include "playback/player_manager.h"

#include "playback/mpv_engine.h"
#include "playback/playback_session.h"

#include <QCoreApplication>
#include <QObject>

#include <QCoroSignal>

namespace lumivo {

namespace {

// A session being made: an open that finds one under way waits for it instead of
// making a second session (and a second libmpv player) of its own.
class SessionBuild : public QObject {
    Q_OBJECT
public:
    bool done = false;
    PlayerManager::SessionPtr session; // none when a stop overtook the build

Q_SIGNALS:
    void finished();
};

std::unique_ptr<PlaybackEngine> defaultEngine() {
    return std::make_unique<MpvEngine>(MpvEngineOptions{});
}

StreamProbe defaultProbe() {
    StreamProbe::Options options;
    options.timeout = std::chrono::milliseconds(8000);
    options.maxBytes = 4096;
    options.maxRedirects = 5;
    return StreamProbe(options);
}

QCoro::Task<bool> noLowMemoryTest() {
    co_return false;
}

// The member defaults double as the start-up state: resetForTests() assigns a new ManagerState to
// return to them.
struct ManagerState {
    PlayerManager::EngineFactory engineFactory = defaultEngine;
    PlayerManager::ProbeFactory probeFactory = defaultProbe;
    PlayerManager::LowMemoryDetector lowMemoryDetector = noLowMemoryTest;
    LiveMode liveMode = LiveMode::actual;
    PlayerManager::SessionPtr session;
    // Set from the start of a build until its session is stored or a stop clears it. The builder
    // compares this pointer with its own to learn whether its result still counts.
    std::shared_ptr<SessionBuild> building;
    // Raised by every stop: opens that started before it give up after their waits.
    quint64 stops = 0;
    // Raised by every open: of two overlapping opens only the later one starts its item.
    quint64 opens = 0;

    std::optional<QString> currentUrl;
    std::optional<QString> currentTitle;
    bool currentIsLive = false;
    std::optional<QString> currentStreamId;
    std::optional<QVariantMap> currentCredentials;
    HeaderMap currentHeaders;
    // The profile selector reads this each time it runs, so a session already made picks up the
    // size given by a later open.
    qint64 bufferBytes = 0;
    // Empty until the first detection has ended; after that the answer is reused for later
    // sessions, also across stops.
    std::optional<bool> lowMemory;
};

ManagerState& manager() {
    static ManagerState state;
    return state;
}

// Screens may still hold a stopped session, and the last of them may let go while the
// session emits (a build, while it emits its end); so these are deleted from the event
// loop when there is one.
template <typename T> void releaseLater(T* object) {
    if (QCoreApplication::instance())
        object->deleteLater();
    else
        delete object;
}

// Leaves bufferBytes and the counters alone: the counters must only grow, or an open still waiting
// could mistake a new value for its own.
void clearCurrentItem() {
    ManagerState& s = manager();
    s.currentUrl.reset();
    s.currentTitle.reset();
    s.currentIsLive = false;
    s.currentStreamId.reset();
    s.currentCredentials.reset();
    s.currentHeaders.clear();
}

PlaybackSource sourceFor(const QString& url, const QString& title, bool isLive,
                         const std::optional<QString>& streamId, const HeaderMap& headers,
                         std::optional<std::chrono::milliseconds> startAt) {
    PlaybackSource source;
    source.url = url;
    source.title = title;
    source.kind = isLive ? ContentKind::live : ContentKind::vod;
    source.headers = headers;
    source.startAt = startAt;
    source.streamId = streamId;
    return source;
}

void notifyCurrentChanged() {
    Q_EMIT PlayerManagerNotifier::instance().currentChanged();
}

} // namespace

PlayerManagerNotifier& PlayerManagerNotifier::instance() {
    static PlayerManagerNotifier* notifier =
        new PlayerManagerNotifier(); // lives as long as the process
    return *notifier;
}

// The parameters are taken by value because the coroutine outlives the caller's arguments once it
// suspends. For example, open A takes ticket 1 and waits for the session, then open B takes ticket
// 2: A resumes, finds opens at 2 and returns the shared session untouched, while B opens its own
// source on it.
QCoro::Task<PlayerManager::SessionPtr>
PlayerManager::open(QString url, QString title, bool isLive, std::optional<QString> streamId,
                    std::optional<QVariantMap> credentials, HeaderMap headers, qint64 bufferBytes,
                    std::optional<std::chrono::milliseconds> startAt) {
    ManagerState& s = manager();
    const quint64 stops = s.stops;
    const quint64 ticket = ++s.opens;
    s.currentUrl = url;
    s.currentTitle = title;
    s.currentIsLive = isLive;
    s.currentStreamId = streamId;
    s.currentCredentials = std::move(credentials);
    s.currentHeaders = headers;
    s.bufferBytes = bufferBytes;
    // Built before the wait and kept in the coroutine: a later open overwrites the current fields,
    // so they may describe another item by the time this one resumes.
    const PlaybackSource source = sourceFor(url, title, isLive, streamId, headers, startAt);
    notifyCurrentChanged();

    SessionPtr session = co_await ensureSession();
    // Both tests are needed. The session is null when the stop came during the build; the counter
    // catches a stop that came after the session was made but before this open resumed.
    if (!session || s.stops != stops)
        co_return session; // a stop came first; whatever it left is inert
    // A later open took over while the session was being made: its item is the one to
    // play, whichever of the two resumed first.
    if (s.opens != ticket)
        co_return session;
    co_await session->open(source);
    co_return session;
}

QCoro::Task<> PlayerManager::stop() {
    ManagerState& s = manager();
    ++s.stops;
    // The session leaves the record before anything waits, so an open arriving during dispose()
    // builds a new session instead of joining the one being shut down. The local pointer keeps the
    // old one alive until the disposal ends.
    SessionPtr old = std::move(s.session);
    s.session.reset();
    // A build under way finds itself overtaken and makes nothing.
    s.building.reset();
    clearCurrentItem();
    notifyCurrentChanged();
    if (old)
        co_await old->dispose();
}

// Gives the stored session, the outcome of a build under way, or a session it builds itself, in
// that order. The result is null only when a stop overtook the build.
QCoro::Task<PlayerManager::SessionPtr> PlayerManager::ensureSession() {
    ManagerState& s = manager();
    if (s.session)
        co_return SessionPtr(s.session);
    // This copy keeps the build alive through the wait even when a stop clears s.building.
    if (std::shared_ptr<SessionBuild> build = s.building) {
        if (!build->done)
            co_await qCoro(build.get(), &SessionBuild::finished);
        // The answer comes from the joined build and not from s.session: after a stop and a new
        // open, the latter may belong to a different build.
        co_return SessionPtr(build->session);
    }
    std::shared_ptr<SessionBuild> build(new SessionBuild, releaseLater<SessionBuild>);
    // Stored before the first wait, so that an open arriving during the memory test joins this
    // build.
    s.building = build;
    const bool lowMemory = co_await detectLowMemory();
    SessionPtr made;
    // Compares with this very build and not just with null, because a stop followed by another
    // open leaves a newer build here, which this one must not clear or replace.
    if (s.building == build) {
        s.building.reset();
        made = makeSession(lowMemory);
        s.session = made;
        notifyCurrentChanged();
    }
    // Session and flag are written before the signal, since a waiter may resume inside the emit
    // and reads the session at once. This also runs for an overtaken build, whose waiters would
    // otherwise hang.
    build->session = made;
    build->done = true;
    Q_EMIT build->finished();
    co_return made;
}

QCoro::Task<bool> PlayerManager::detectLowMemory() {
    ManagerState& s = manager();
    if (s.lowMemory)
        co_return bool(*s.lowMemory);
    // A local copy, so that replacing the detector during the wait does not destroy the function
    // that is still running.
    LowMemoryDetector detector = s.lowMemoryDetector;
    bool answer = false;
    if (detector)
        answer = co_await detector();
    // Two detections can overlap when a stop and a new open come during the first. The first
    // answer to arrive is kept, and both callers return that one.
    if (!s.lowMemory)
        s.lowMemory = answer;
    co_return bool(*s.lowMemory);
}

PlayerManager::SessionPtr PlayerManager::makeSession(bool lowMemory) {
    ManagerState& s = manager();
    // An empty factory is allowed and falls back to the default; the probe factory below works the
    // same way.
    std::unique_ptr<PlaybackEngine> engine = s.engineFactory ? s.engineFactory() : defaultEngine();
    StreamProbe probe = s.probeFactory ? s.probeFactory() : defaultProbe();
    auto liveOpen = [] { return false; };
    // The memory answer is fixed when the session is made, but the buffer size and live mode are
    // read at each call. A changed live mode therefore takes effect at the next profile selection,
    // without a new session.
    auto selector = [lowMemory](ContentKind kind) {
        const ManagerState& current = manager();
        BufferProfile profile = BufferProfile::select(kind, lowMemory, current.bufferBytes);
        if (kind != ContentKind::vod)
            profile = profile.withLiveMode(current.liveMode);
        return profile;
    };
    return SessionPtr(new PlaybackSession(std::move(engine),
                                          PlaybackSession::probeWith(std::move(probe)),
                                          std::move(selector), std::move(liveOpen)),
                      releaseLater<PlaybackSession>);
}

void PlayerManager::configureEngine(bool hardwareDecoding, bool television) {
    MpvEngineOptions options;
    options.hardwareAcceleration = hardwareDecoding;
    options.softwareGuard = television;
    options.directVideoOutput = false;
    options.acceleratedHls = false;
    options.streamingHls = false;
    options.autoDirectFallback = false;
    // The options are captured by value because the factory runs after this call has returned.
    // This also replaces any factory given to setEngineFactory() before.
    manager().engineFactory = [options] { return std::make_unique<MpvEngine>(options); };
}

PlayerManager::EngineFactory PlayerManager::engineFactory() {
    return manager().engineFactory;
}

void PlayerManager::setEngineFactory(EngineFactory factory) {
    manager().engineFactory = std::move(factory);
}

PlayerManager::ProbeFactory PlayerManager::probeFactory() {
    return manager().probeFactory;
}

void PlayerManager::setProbeFactory(ProbeFactory factory) {
    manager().probeFactory = std::move(factory);
}

LiveMode PlayerManager::liveMode() {
    return manager().liveMode;
}

void PlayerManager::setLiveMode(LiveMode mode) {
    manager().liveMode = mode;
}

// Has no effect once an answer is stored, because detectLowMemory() returns that first; set it
// before the first open.
void PlayerManager::setLowMemoryDetector(LowMemoryDetector detector) {
    manager().lowMemoryDetector = std::move(detector);
}

PlayerManager::SessionPtr PlayerManager::session() {
    return manager().session;
}

std::optional<QString> PlayerManager::currentUrl() {
    return manager().currentUrl;
}

std::optional<QString> PlayerManager::currentTitle() {
    return manager().currentTitle;
}

bool PlayerManager::currentIsLive() {
    return manager().currentIsLive;
}

std::optional<QString> PlayerManager::currentStreamId() {
    return manager().currentStreamId;
}

std::optional<QVariantMap> PlayerManager::currentCredentials() {
    return manager().currentCredentials;
}

HeaderMap PlayerManager::currentHeaders() {
    return manager().currentHeaders;
}

qint64 PlayerManager::bufferBytes() {
    return manager().bufferBytes;
}

#ifdef LUMIVO_TEST_HOOKS
void PlayerManager::resetForTests() {
    ManagerState& s = manager();
    Q_ASSERT(!s.session);
    // Also drops the stored low-memory answer, so the next open asks its detector again.
    s = ManagerState{};
}
#endif

} // namespace lumivo

#include "player_manager.moc"

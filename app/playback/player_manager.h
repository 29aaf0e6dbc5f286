#pragma once

#include "domain/catalog.h"
#include "playback/buffer_profile.h"
#include "playback/playback_engine.h"
#include "playback/stream_probe.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumivo {

class PlaybackSession;

// Tells the screens that show what plays (the mini player) that the player manager's
// current item or session changed; they read PlayerManager again. Emitted on the UI
// thread by every open and stop, and when an open has made the session.
class PlayerManagerNotifier : public QObject {
    Q_OBJECT
public:
    static PlayerManagerNotifier& instance();

Q_SIGNALS:
    void currentChanged();

private:
    PlayerManagerNotifier() = default;
};

// The process-wide holder of the one playback session and of the item that plays now.
// The player page opens every item and channel through it and stops it when it closes;
// the mini player reads the session and the item. A session, and with it a new engine,
// is made by the first open after start-up or after a stop, so each visit to the player
// page plays on a fresh player. Everything runs on the UI thread.
class PlayerManager {
public:
    using SessionPtr = std::shared_ptr<PlaybackSession>;
    using EngineFactory = std::function<std::unique_ptr<PlaybackEngine>()>;
    using ProbeFactory = std::function<StreamProbe()>;
    // Whether the device is short of memory; asked once per process.
    using LowMemoryDetector = std::function<QCoro::Task<bool>()>;

    PlayerManager() = delete;

    // Makes the item the current one and plays it on the session, which is made first
    // when there is none; completes once the session has started the source. Gives the
    // session it played on, already inert when a stop came meanwhile, or none when the
    // stop came before a session existed. Of two opens that overlap, the later one's
    // item plays; both share one session.
    static QCoro::Task<SessionPtr> open(QString url, QString title, bool isLive,
                                        std::optional<QString> streamId,
                                        std::optional<QVariantMap> credentials, HeaderMap headers,
                                        qint64 bufferBytes,
                                        std::optional<std::chrono::milliseconds> startAt = {});
    // Forgets the session and the current item at once, then disposes the session.
    // Wins over any open still in progress: nothing it would have made stays stored.
    static QCoro::Task<> stop();

    // The engine of every new session: libmpv with the hardware-decoding setting, the
    // television flag as its software guard and both loopback HLS options off. A session
    // that already plays keeps its engine.
    static void configureEngine(bool hardwareDecoding, bool television);

    [[nodiscard]] static EngineFactory engineFactory();
    static void setEngineFactory(EngineFactory factory);
    [[nodiscard]] static ProbeFactory probeFactory();
    static void setProbeFactory(ProbeFactory factory);
    [[nodiscard]] static LiveMode liveMode();
    static void setLiveMode(LiveMode mode);
    // The default answers false: this platform has no low-memory test.
    static void setLowMemoryDetector(LowMemoryDetector detector);

    // None before the first open and after a stop.
    [[nodiscard]] static SessionPtr session();
    [[nodiscard]] static std::optional<QString> currentUrl();
    [[nodiscard]] static std::optional<QString> currentTitle();
    [[nodiscard]] static bool currentIsLive();
    [[nodiscard]] static std::optional<QString> currentStreamId();
    [[nodiscard]] static std::optional<QVariantMap> currentCredentials();
    // The request headers the current item was opened with (its list's User-Agent or
    // Referer), for opening it again.
    [[nodiscard]] static HeaderMap currentHeaders();
    // The forward buffer size of the latest open; kept across a stop.
    [[nodiscard]] static qint64 bufferBytes();

#ifdef LUMIVO_TEST_HOOKS
    // Back to the state of a fresh process; only without a session.
    static void resetForTests();
#endif

private:
    static QCoro::Task<SessionPtr> ensureSession();
    static QCoro::Task<bool> detectLowMemory();
    static SessionPtr makeSession(bool lowMemory);
};

} // namespace lumivo

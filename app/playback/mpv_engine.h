#pragma once

#include "playback/mpv_handle.h"
#include "playback/playback_engine.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>

struct mpv_event;
struct mpv_node;

namespace lumivo {

class DiagnosticsReadDone;
class HlsAccelerator;
class HlsStreamProxy;
class MpvVideoItem;

// How an MpvEngine is built; the engine factory decides.
struct MpvEngineOptions {
    bool withVideo = true;
    bool hardwareAcceleration = true;
    bool directVideoOutput = false; // accepted, no effect
    // Live http(s) HLS playlists through a loopback server of ours instead of libmpv's
    // own HLS reader: the accelerator (parallel whole-segment downloads and a cache) or
    // the stream proxy (one connection, segments relayed while they download). The
    // accelerator wins when both are on. Off: the engine plays the provider's address.
    bool acceleratedHls = false;
    bool streamingHls = false;
    bool autoDirectFallback = false; // accepted, no effect
    bool softwareGuard = false;      // accepted, no effect
    QString logLevel = QStringLiteral("warn");
    QStringList protocolWhitelist{QStringLiteral("udp"),   QStringLiteral("rtp"),
                                  QStringLiteral("tcp"),   QStringLiteral("tls"),
                                  QStringLiteral("data"),  QStringLiteral("http"),
                                  QStringLiteral("https"), QStringLiteral("crypto")};
    // libmpv's audio output; empty leaves its own choice ("null" in tests).
    QString audioOutput;
    // The sound device; empty: the output's default.
    QString audioDevice;
    // How long a decoder complaint waits for playback to prove it wrong.
    std::chrono::milliseconds deferredErrorDelay{5000};
    // How long a file may wait after probing for a shown view's first render context,
    // so that it keeps its video track.
    std::chrono::milliseconds videoOutputWait{2000};
    // Views draw each frame as libmpv hands it over, at its display time, and report
    // the window's swaps back, instead of each render call waiting on the render thread
    // for the frame's display time. Off by default: on a loaded machine playback could
    // stand at its first frames for minutes this way (the video view's test shows it);
    // the channel-change benchmark measures it with --against render.
    bool renderWithoutWaiting = false;
    // Later files ask for the hardware decoder that an earlier file of this process
    // found (HardwareDecoderChoice). Off: every file tries libmpv's whole list.
    bool rememberHardwareDecoder = true;
};

// The PlaybackEngine that plays with libmpv. Everything runs on the thread that owns
// the engine: libmpv's wakeup callback only queues a drain of the event queue there.
class MpvEngine : public PlaybackEngine {
    Q_OBJECT
public:
    static inline const QString kDefaultUserAgent =
        QStringLiteral("VLC/3.0.0-git LibVLC/3.0.0-git");

    // One libmpv setting: a text, a list of texts (QStringList) or a map of texts
    // (QVariantMap).
    using Setting = std::pair<QByteArray, QVariant>;

    explicit MpvEngine(MpvEngineOptions options = {}, QObject* parent = nullptr);
    ~MpvEngine() override;

    QCoro::Task<> open(PlaybackSource source, BufferProfile profile) override;
    void play() override;
    void pause() override;
    QCoro::Task<> stop() override;
    void seek(std::chrono::milliseconds position) override;
    void setVolume(double volume) override;
    void selectAudio(const QString& id) override;
    void selectSubtitle(const std::optional<QString>& id) override;
    void setResumeAfter(double seconds) override;
    QCoro::Task<DiagnosticsMap> diagnostics() override;
    QQuickItem* buildView(VideoFit fit = VideoFit::contain) override;
    QCoro::Task<> dispose() override;

    [[nodiscard]] const MpvEngineOptions& options() const { return m_options; }
    [[nodiscard]] int openCounter() const { return m_openCounter; }
    [[nodiscard]] QStringList logLines() const { return m_logLines; }
    // The player, for views and diagnostics; empty before the first open and after dispose.
    [[nodiscard]] MpvHandlePtr handle() const { return m_player; }

    // The libmpv properties read for diagnostics and the keys they are shown under.
    [[nodiscard]] static const QList<std::pair<QByteArray, QString>>& diagnosticsProperties();
    // Reads `names` from the player with mpv_get_property_string; properties libmpv does
    // not answer are left out. Safe on any thread while the handle is held.
    [[nodiscard]] static QHash<QByteArray, QString> readProperties(const MpvHandlePtr& player,
                                                                   const QList<QByteArray>& names);

    // The options a player starts with, in order, besides its video and audio outputs;
    // "hwdec" is `hardwareDecoder`.
    [[nodiscard]] static QList<Setting> playerOptions(const MpvEngineOptions& options,
                                                      const BufferProfile& profile,
                                                      const QString& hardwareDecoder);
    // The properties set before each file is opened, in order (the video track aside,
    // which depends on the views): the profile's, the request headers, the HLS cushion,
    // the start position; "hwdec" is `hardwareDecoder`.
    [[nodiscard]] static QList<Setting> openProperties(const MpvEngineOptions& options,
                                                       const PlaybackSource& source,
                                                       const BufferProfile& profile,
                                                       const QString& hardwareDecoder);
    // What "hwdec" the next open of a player with `options` asks for.
    [[nodiscard]] static QString hardwareDecoderFor(const MpvEngineOptions& options);

    // Request headers as libmpv gets them: "Name: Value" lines; headers whose name or
    // value could break the request (CR, LF, NUL, a bad name) are dropped.
    [[nodiscard]] static QStringList headerLines(const HeaderMap& headers);
    // "8.0", "5.5": decimal form with at least one decimal.
    [[nodiscard]] static QString decimalText(double value);
    [[nodiscard]] static bool isLiveHls(const PlaybackSource& source);
    // Whether the loopback servers may take the source: live HLS over http(s).
    [[nodiscard]] static bool isLoopbackHls(const PlaybackSource& source);

    // The loopback server of the current open, if any (at most one of them).
    [[nodiscard]] HlsAccelerator* accelerator() const { return m_accelerator.get(); }
    [[nodiscard]] HlsStreamProxy* streamProxy() const { return m_proxy.get(); }

Q_SIGNALS:
    // The player exists now (first open); views start rendering it.
    void playerCreated();

private:
    friend class MpvVideoItem;
    // A view got its render context: video that found no output before gets one now.
    void videoOutputReady();

    // What a reply of libmpv answers; the kind sits in the top bits of its id.
    enum class RequestKind : std::uint64_t { setProperty = 1, command = 2 };
    struct Waiter {
        std::coroutine_handle<> handle;
        int* error = nullptr;
        mpv_node* result = nullptr; // filled for commands that answer a node
        // For a loadfile: the open it belongs to (0 for any other request).
        int loadOf = 0;
    };
    class ReplyAwaiter;
    friend class ReplyAwaiter;

    void createPlayer(const BufferProfile& profile);
    void destroyPlayer();
    void drainEvents();
    void handleEvent(const mpv_event& event, QList<std::pair<Waiter, int>>& replies);
    void handlePropertyChange(std::uint64_t id, const mpv_event& event);
    void handleLog(const mpv_event& event);
    void handleErrorText(const QString& text);
    void emitFailure(const QString& message);
    // libmpv fell back to playing without sound.
    void noteAudioOutput(const QString& output);
    void applyTracks(const mpv_node* tracks);
    void publishSelection();
    void change(const EngineSnapshot::Changes& changes);
    void updatePlaying();

    ReplyAwaiter setPropertyAsync(const char* name, const QString& value);
    ReplyAwaiter commandAsync(const QStringList& args, int loadOf = 0);
    void setPropertyNoWait(const char* name, const QString& value);
    void setNodeNoWait(const char* name, mpv_node* node);
    void resumeAllWaiters();

    void setNoWait(const Setting& setting);
    void learnHardwareDecoder(const QString& decoder);
    // Whether a view of this engine is shown and will make a render context soon.
    [[nodiscard]] bool viewAboutToRender();
    // The address libmpv opens: the source's own, or a loopback server's in front of it.
    QCoro::Task<QString> handOff(const PlaybackSource& source, const HeaderMap& headers,
                                 const BufferProfile& profile);
    QCoro::Task<> closeLoopback();
    void addLoopbackDiagnostics(DiagnosticsMap& map) const;
    [[nodiscard]] bool stale(int openCounter) const {
        return m_disposed || m_openCounter != openCounter;
    }

    MpvEngineOptions m_options;
    MpvHandlePtr m_player;
    bool m_disposed = false;
    std::atomic<bool> m_drainQueued{false}; // set by libmpv's thread
    int m_openCounter = 0;
    std::uint64_t m_nextRequest = 1;
    QHash<std::uint64_t, Waiter> m_waiters;
    QStringList m_logLines;
    QStringList m_pendingErrors; // end-of-entry errors, reported after a drain

    // What the player reported of the current entry.
    std::int64_t m_currentEntry = -1;
    bool m_entryActive = false;
    bool m_paused = false;
    bool m_pausedForCache = false;
    bool m_restarted = false;
    // The current file tries libmpv's list of hardware decoders: what it finds is kept.
    bool m_exploringDecoder = false;
    QVariantList m_tracks; // the player's track list, each a map of libmpv's fields
    QString m_selectedAudio = QStringLiteral("auto");
    QString m_selectedSubtitle = QStringLiteral("auto");

    QList<QPointer<MpvVideoItem>> m_views; // built by buildView

    std::unique_ptr<HlsAccelerator> m_accelerator;
    std::unique_ptr<HlsStreamProxy> m_proxy;

    // Diagnostics: the last answer, whether a read runs, and its completion signal.
    DiagnosticsMap m_lastDiagnostics;
    bool m_diagnosticsBusy = false;
    QPointer<DiagnosticsReadDone> m_diagnosticsDone;
};

} // namespace lumivo

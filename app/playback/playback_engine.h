#pragma once

#include "playback/buffer_profile.h"
#include "playback/playback_types.h"

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QQuickItem;

namespace lumivo {

// The engine the playback session drives (MpvEngine plays with libmpv; tests use a fake).
// The session depends only on this interface; the screens take the video view, the
// diagnostics, track selection and volume from it directly.
//
// Two signals are the engine's event streams: `snapshots` carries a whole new snapshot
// for every change of any of its fields, `failures` every error worth reporting. After
// dispose() both are closed: nothing more is emitted and `streamsClosed` has fired once.
//
// Every operation but open(), diagnostics() and dispose() does nothing while no player
// exists yet (before the first open) and after dispose(). None throws for a missing
// track or a closed engine; open() may throw, and the session turns that into a failure.
class PlaybackEngine : public QObject {
    Q_OBJECT
public:
    // How the video is scaled into its view.
    enum class VideoFit { contain, cover, fill };
    Q_ENUM(VideoFit)

    explicit PlaybackEngine(QObject* parent = nullptr);
    ~PlaybackEngine() override;

    // The latest snapshot, at any time; the initial snapshot before the first open.
    [[nodiscard]] const EngineSnapshot& snapshot() const { return m_snapshot; }
    [[nodiscard]] bool isClosed() const { return m_streamsClosed; }

    // Loads `source` with `profile` and starts playback, replacing whatever was loaded.
    virtual QCoro::Task<> open(PlaybackSource source, BufferProfile profile) = 0;
    Q_INVOKABLE virtual void play() = 0;
    Q_INVOKABLE virtual void pause() = 0;
    // Stops and unloads the media; the engine stays usable for the next open.
    virtual QCoro::Task<> stop() = 0;
    virtual void seek(std::chrono::milliseconds position) = 0;
    Q_INVOKABLE virtual void setVolume(double volume) = 0; // 0 to 100
    // A track id that matches no track changes nothing.
    Q_INVOKABLE virtual void selectAudio(const QString& id) = 0;
    // None switches subtitles off.
    virtual void selectSubtitle(const std::optional<QString>& id) = 0;
    // Seconds of data the engine waits for before it resumes after running dry.
    virtual void setResumeAfter(double seconds) = 0;
    // Technical readings for the diagnostics overlay; never fails.
    virtual QCoro::Task<DiagnosticsMap> diagnostics() = 0;
    // A new video view scaled by `fit`; the caller owns it (parent it, or hand it to QML,
    // which then owns it). An engine without video gives an empty item of zero size.
    Q_INVOKABLE virtual QQuickItem*
    buildView(lumivo::PlaybackEngine::VideoFit fit = VideoFit::contain) = 0;
    // Releases everything; afterwards every operation does nothing. Once only.
    virtual QCoro::Task<> dispose() = 0;

Q_SIGNALS:
    void snapshots(const lumivo::EngineSnapshot& snapshot);
    void failures(const lumivo::EngineFailure& failure);
    void streamsClosed();

protected:
    // The current snapshot becomes `snapshot` and is emitted, unless the streams are closed.
    void publishSnapshot(const EngineSnapshot& snapshot);
    // The current snapshot becomes `snapshot` without an emission (a fresh open).
    void replaceSnapshot(const EngineSnapshot& snapshot);
    // Emitted unless the streams are closed.
    void publishFailure(const EngineFailure& failure);
    // Ends both streams; later publications are dropped. Implementations call it from
    // dispose().
    void closeStreams();

private:
    EngineSnapshot m_snapshot;
    bool m_streamsClosed = false;
};

[[nodiscard]] QString videoFitName(PlaybackEngine::VideoFit fit);

} // namespace lumivo

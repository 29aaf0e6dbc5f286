#pragma once

#include "playback/playback_engine.h"

#include <QPointer>
#include <QStringList>

#include <optional>

namespace lumivo::test {

// A scriptable PlaybackEngine. It records every call in `calls()` (e.g. "open",
// "seek 5000", "selectSubtitle no"), models the engine's rules (nothing happens before
// the first open or after dispose) and lets a test push snapshots and failures, make
// open() throw or hold it until released, and choose what diagnostics() answers.
class FakeEngine : public PlaybackEngine {
    Q_OBJECT
public:
    explicit FakeEngine(QObject* parent = nullptr);

    // --- PlaybackEngine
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

    // --- What the engine was asked
    [[nodiscard]] const QStringList& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    [[nodiscard]] int openCount() const { return m_openCount; }
    [[nodiscard]] const std::optional<PlaybackSource>& lastSource() const { return m_lastSource; }
    [[nodiscard]] const std::optional<BufferProfile>& lastProfile() const { return m_lastProfile; }
    [[nodiscard]] std::optional<double> resumeAfter() const { return m_resumeAfter; }
    [[nodiscard]] bool hasPlayer() const { return m_hasPlayer; }
    [[nodiscard]] bool isDisposed() const { return m_disposed; }

    // --- Scripting
    // The next opens throw std::runtime_error with this text (none: they succeed).
    void setOpenError(std::optional<QString> message) { m_openError = std::move(message); }
    // Opens wait until releaseOpen(), to test what happens while one is in progress.
    void setHoldOpen(bool hold) { m_holdOpen = hold; }
    void releaseOpen();
    [[nodiscard]] bool openHeld() const { return m_heldOpens > 0; }
    // The next stops throw std::runtime_error with this text (none: they succeed).
    void setStopError(std::optional<QString> message) { m_stopError = std::move(message); }
    // Stops wait until releaseStop().
    void setHoldStop(bool hold) { m_holdStop = hold; }
    void releaseStop();
    // What diagnostics() answers; with an error set it throws (a real engine never does,
    // but callers must survive it).
    void setDiagnostics(DiagnosticsMap map) { m_diagnostics = std::move(map); }
    void setDiagnosticsError(std::optional<QString> message) {
        m_diagnosticsError = std::move(message);
    }
    // Applies the changes to the current snapshot and publishes it.
    void pushSnapshot(const EngineSnapshot::Changes& changes);
    void pushFailure(const QString& message, const QStringList& logLines = {});

Q_SIGNALS:
    void openReleased();
    void stopReleased();

private:
    void record(const QString& call) { m_calls.append(call); }
    [[nodiscard]] bool inert() const { return m_disposed || !m_hasPlayer; }

    QStringList m_calls;
    int m_openCount = 0;
    std::optional<PlaybackSource> m_lastSource;
    std::optional<BufferProfile> m_lastProfile;
    std::optional<double> m_resumeAfter;
    std::optional<QString> m_openError;
    std::optional<QString> m_stopError;
    std::optional<QString> m_diagnosticsError;
    DiagnosticsMap m_diagnostics;
    bool m_holdOpen = false;
    bool m_holdStop = false;
    int m_heldOpens = 0;
    bool m_hasPlayer = false;
    bool m_disposed = false;
};

} // namespace lumivo::test

/*
 * Stands in for a playback engine by writing calls to a list and changing only its snapshot.
 * open() sets m_hasPlayer and dispose() clears it; inert() is derived from that, and while it
 * holds, setters are recorded but change nothing. Held opens and stops are coroutines suspended on
 * a signal, which releaseOpen(), releaseStop() or dispose() emits.
 */
#include "fake_engine.h"

#include <QCoroSignal>
#include <QQuickItem>

#include <stdexcept>

namespace lumivo::test {

FakeEngine::FakeEngine(QObject* parent)
    : PlaybackEngine(parent) {}

QCoro::Task<> FakeEngine::open(PlaybackSource source, BufferProfile profile) {
    if (m_disposed)
        co_return;
    record(QStringLiteral("open"));
    ++m_openCount;
    m_hasPlayer = true;
    m_lastSource = source;
    m_lastProfile = profile;
    // A fresh open starts from the initial snapshot; the volume carries over.
    EngineSnapshot fresh;
    fresh.volume = snapshot().volume;
    replaceSnapshot(fresh);
    if (m_holdOpen) {
        // The engine can be deleted while this coroutine is suspended, so the guard is tested
        // before a member is touched again. The count goes up before the suspension, so openHeld()
        // is already true while the open waits. One release signal resumes all the opens held at
        // that moment.
        QPointer<FakeEngine> self(this);
        ++m_heldOpens;
        co_await qCoro(this, &FakeEngine::openReleased);
        if (!self)
            co_return;
        --m_heldOpens;
    }
    // Read after the hold, so a test can choose the failure while the open is waiting. A failed
    // open still counts in openCount() and leaves hasPlayer() true.
    if (m_openError)
        throw std::runtime_error(m_openError->toStdString());
}

void FakeEngine::releaseOpen() {
    Q_EMIT openReleased();
}

void FakeEngine::play() {
    record(QStringLiteral("play"));
}

void FakeEngine::pause() {
    record(QStringLiteral("pause"));
}

// Leaves m_hasPlayer set, so setters still take effect after a stop.
QCoro::Task<> FakeEngine::stop() {
    record(QStringLiteral("stop"));
    if (m_holdStop) {
        QPointer<FakeEngine> self(this);
        co_await qCoro(this, &FakeEngine::stopReleased);
        if (!self)
            co_return;
    }
    if (m_stopError)
        throw std::runtime_error(m_stopError->toStdString());
}

void FakeEngine::releaseStop() {
    Q_EMIT stopReleased();
}

void FakeEngine::seek(std::chrono::milliseconds position) {
    record(QStringLiteral("seek %1").arg(position.count()));
}

void FakeEngine::setVolume(double volume) {
    record(QStringLiteral("setVolume %1").arg(volume));
    // The call is recorded with the value as given, but the snapshot gets the clamped one: 150 is
    // logged as "setVolume 150" and published as 100.
    if (!inert())
        publishSnapshot(snapshot().copyWith({.volume = std::clamp(volume, 0.0, 100.0)}));
}

void FakeEngine::selectAudio(const QString& id) {
    record(QStringLiteral("selectAudio ") + id);
    if (inert())
        return;
    // An id that matches no track in the snapshot is recorded, but the selection stays and nothing
    // is published.
    for (const MediaTrackInfo& t : snapshot().audioTracks) {
        if (t.id == id) {
            publishSnapshot(snapshot().copyWith({.selectedAudioId = id}));
            return;
        }
    }
}

void FakeEngine::selectSubtitle(const std::optional<QString>& id) {
    record(QStringLiteral("selectSubtitle ") + id.value_or(QStringLiteral("no")));
    if (inert())
        return;
    if (!id) {
        publishSnapshot(snapshot().copyWith({.selectedSubtitleId = QStringLiteral("no")}));
        return;
    }
    for (const MediaTrackInfo& t : snapshot().subtitleTracks) {
        if (t.id == *id) {
            publishSnapshot(snapshot().copyWith({.selectedSubtitleId = id}));
            return;
        }
    }
}

void FakeEngine::setResumeAfter(double seconds) {
    record(QStringLiteral("setResumeAfter %1").arg(seconds));
    if (!inert())
        m_resumeAfter = seconds;
}

QCoro::Task<DiagnosticsMap> FakeEngine::diagnostics() {
    record(QStringLiteral("diagnostics"));
    // Tested before inert(), so a scripted error is thrown even before the first open or after
    // dispose().
    if (m_diagnosticsError)
        throw std::runtime_error(m_diagnosticsError->toStdString());
    if (inert())
        co_return DiagnosticsMap();
    co_return DiagnosticsMap(m_diagnostics); // a copy: co_return would move the member
}

QQuickItem* FakeEngine::buildView(VideoFit fit) {
    record(QStringLiteral("buildView ") + videoFitName(fit));
    // Created without a parent, so the caller decides how long the item lives.
    auto* item = new QQuickItem;
    item->setObjectName(QStringLiteral("fakeVideoView"));
    item->setProperty("fit", videoFitName(fit));
    return item;
}

QCoro::Task<> FakeEngine::dispose() {
    if (m_disposed)
        co_return;
    record(QStringLiteral("dispose"));
    // The flags change before the release signals below, so operations that resume find the engine
    // already disposed. A second dispose() returns early and is not recorded.
    m_disposed = true;
    m_hasPlayer = false;
    closeStreams();
    // Held operations end now: a disposed engine has nothing left to wait for.
    Q_EMIT openReleased();
    Q_EMIT stopReleased();
}

void FakeEngine::pushSnapshot(const EngineSnapshot::Changes& changes) {
    // Not gated by inert(), unlike the setters, so a test can shape the snapshot before any open.
    publishSnapshot(snapshot().copyWith(changes));
}

void FakeEngine::pushFailure(const QString& message, const QStringList& logLines) {
    publishFailure(EngineFailure{.message = message, .logLines = logLines});
}

} // namespace lumivo::test

/*
 * Stores the engine's latest snapshot and emits the event signals until one flag closes them; a
 * snapshot published after closing is still stored, only not emitted.
 */
#include "playback/playback_engine.h"

namespace lumivo {

PlaybackEngine::PlaybackEngine(QObject* parent)
    : QObject(parent) {}

PlaybackEngine::~PlaybackEngine() = default;

void PlaybackEngine::publishSnapshot(const EngineSnapshot& snapshot) {
    m_snapshot = snapshot;
    if (m_streamsClosed)
        return;
    // A copy: a receiver may publish again while later receivers still read this one.
    const EngineSnapshot published = m_snapshot;
    Q_EMIT snapshots(published);
}

void PlaybackEngine::replaceSnapshot(const EngineSnapshot& snapshot) {
    m_snapshot = snapshot;
}

void PlaybackEngine::publishFailure(const EngineFailure& failure) {
    if (!m_streamsClosed)
        Q_EMIT failures(failure);
}

void PlaybackEngine::closeStreams() {
    if (m_streamsClosed)
        return;
    // Set before the emission, so a receiver that closes the streams again or publishes from its
    // slot finds them closed.
    m_streamsClosed = true;
    Q_EMIT streamsClosed();
}

QString videoFitName(PlaybackEngine::VideoFit fit) {
    switch (fit) {
    case PlaybackEngine::VideoFit::contain:
        return QStringLiteral("contain");
    case PlaybackEngine::VideoFit::cover:
        return QStringLiteral("cover");
    case PlaybackEngine::VideoFit::fill:
        return QStringLiteral("fill");
    }
    // A value outside the enumerators, such as one cast from an integer, gives a null string.
    return {};
}

} // namespace lumivo

/*
 * Turns what a live session shows into reports for the quality service: how long a channel was
 * watched and stalled, and whether it failed or gave a picture. Both jobs rest on being called
 * again and again, as each call compares the session with what earlier calls remembered. An
 * on-demand or missing session has no address here, which ends the running statistics and reports
 * no quality.
 */
#include "screens/player/player_reports.h"

#include "media/channel_quality_service.h"
#include "playback/playback_session.h"

#include <QPointer>

namespace lumivo {

PlayerReports::PlayerReports(ChannelQualityService& quality, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_quality(quality)
    , m_clock(clock) {}

std::optional<QString> PlayerReports::liveAddress(const PlaybackSession* session) {
    if (!session || !session->source() || !isLive(session->source()->kind))
        return std::nullopt;
    return session->source()->url;
}

QString PlayerReports::failureDetail(std::optional<int> httpStatus) {
    if (httpStatus)
        return QStringLiteral("HTTP %1, al reproducir").arg(*httpStatus);
    return QStringLiteral("al reproducir");
}

void PlayerReports::trackStats(const PlaybackSession* session) {
    const std::optional<QString> address = liveAddress(session);
    if (address != m_tracked) {
        // The flush must come first: it still needs the old address, start time and metrics, which
        // the next lines overwrite.
        flushStats();
        m_tracked = address;
        m_trackedSince = address ? std::optional<qint64>(m_clock.nowMs()) : std::nullopt;
        m_metrics.reset();
    }
    if (address)
        m_metrics = session->state().metrics;
}

void PlayerReports::flushStats() {
    if (!m_tracked || !m_trackedSince || !m_metrics)
        return;
    const std::chrono::milliseconds watched(m_clock.nowMs() - *m_trackedSince);
    m_quality.recordStats(*m_tracked, m_metrics->stallTotal, m_metrics->stallCount, watched);
    // Clearing the address makes a second flush do nothing, and lets the next trackStats() start a
    // new count even for the same channel.
    m_tracked.reset();
}

QCoro::Task<> PlayerReports::recordQuality(std::shared_ptr<PlaybackSession> session) {
    const std::optional<QString> address = liveAddress(session.get());
    if (!address || address == m_lastReported)
        co_return;
    const SessionState state = session->state();
    if (state.phase == SessionPhase::failed && state.error) {
        const PlaybackErrorKind kind = state.error->kind;
        const bool denied =
            kind == PlaybackErrorKind::unauthorized || kind == PlaybackErrorKind::forbidden;
        // Other kinds of failure are not reported and leave the address unmarked, so a later call
        // can still report this channel.
        if (denied || kind == PlaybackErrorKind::notFound) {
            m_lastReported = address;
            m_quality.recordFailure(*address, denied, failureDetail(state.error->httpStatus));
        }
        co_return;
    }
    const MediaTechInfo& tech = state.snapshot.tech;
    const bool picture =
        state.snapshot.playing && tech.width && *tech.width != 0 && tech.height.has_value();
    if (!picture) {
        // A call that finds no picture starts the wait over, so the time has to pass without such
        // a gap.
        m_playingSince.reset();
        co_return;
    }
    // A count started for another channel does not carry over to this one.
    if (!m_playingSince || m_playingAddress != *address) {
        m_playingSince = m_clock.nowMs();
        m_playingAddress = *address;
        co_return;
    }
    if (m_clock.nowMs() - *m_playingSince < kSteadyPicture.count())
        co_return;
    // This object may be destroyed during the wait below, and another call may report the same
    // address meanwhile; both are checked again before any member is changed.
    QPointer<PlayerReports> self(this);
    PlaybackEngine* engine = session->engine();
    if (!engine)
        co_return;
    const DiagnosticsMap diagnostics = co_await engine->diagnostics();
    if (!self || m_lastReported == address)
        co_return;
    const std::optional<QString> decoder = diagnostics.value(QStringLiteral("decoder"));
    // The address stays unmarked without a decoder entry, so the next call asks again.
    if (!decoder)
        co_return;
    m_lastReported = address;
    m_playingSince.reset();
    PlaybackObservation seen;
    seen.url = *address;
    seen.codec = tech.videoCodec;
    seen.fps = tech.fps;
    // An empty decoder or "no" is still reported, as a channel that did not play.
    seen.played = !decoder->isEmpty() && *decoder != QStringLiteral("no");
    seen.width = tech.width.value_or(0);
    seen.height = tech.height.value_or(0);
    m_quality.recordPlayback(seen);
}

} // namespace lumivo

#pragma once

#include "core/clock.h"
#include "playback/session_state.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumivo {

class ChannelQualityService;
class PlaybackSession;

// What the player page tells the quality service about the live channels it plays:
// how long each was watched and how often it stalled, and, once per address, whether it
// played (after 6 s of steady picture, with the engine's decoder) or failed for a reason
// that says something about the channel (refused, or not found).
class PlayerReports : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSteadyPicture{6000};

    PlayerReports(ChannelQualityService& quality, const Clock& clock, QObject* parent = nullptr);

    // The 1 s tick's first step: follows the live address that plays now and hands the
    // previous one's watch figures over when it changes.
    void trackStats(const PlaybackSession* session);
    // Reports the tracked address's figures (the service ignores short visits).
    void flushStats();
    // The tick's second step. Reads the engine's diagnostics when the picture has been
    // steady long enough; a report made meanwhile by an earlier tick is not repeated.
    QCoro::Task<> recordQuality(std::shared_ptr<PlaybackSession> session);

    [[nodiscard]] const std::optional<QString>& trackedAddress() const { return m_tracked; }
    [[nodiscard]] const std::optional<QString>& lastReported() const { return m_lastReported; }

    // "HTTP 403, al reproducir", or "al reproducir" without a status.
    [[nodiscard]] static QString failureDetail(std::optional<int> httpStatus);

private:
    [[nodiscard]] static std::optional<QString> liveAddress(const PlaybackSession* session);

    ChannelQualityService& m_quality;
    const Clock& m_clock;
    std::optional<QString> m_tracked;
    std::optional<qint64> m_trackedSince;
    std::optional<SessionMetrics> m_metrics;
    std::optional<QString> m_lastReported;
    // Since when, and for which address, the picture has been seen playing.
    std::optional<qint64> m_playingSince;
    QString m_playingAddress;
};

} // namespace lumivo

#pragma once

#include "media/video_info.h"

#include <QColor>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumivo {

// Stored by name; the order is part of the stored form's meaning only through the names.
enum class QualityStatus { ok, offline, denied, unreadable };

[[nodiscard]] QString qualityStatusName(QualityStatus status);
[[nodiscard]] std::optional<QualityStatus> qualityStatusFromName(const QString& name);
// "QualityStatus.ok" and so on, for logs and diagnostics.
[[nodiscard]] QString qualityStatusText(QualityStatus status);

// The verdict on one live channel: whether it is on the air, whether access was refused,
// what it carries, how playback went on this device and how fast it downloads. Times are
// milliseconds since the Unix epoch. A value type: change it by copying.
struct ChannelQuality {
    QualityStatus status = QualityStatus::ok;
    qint64 checkedAt = 0;
    std::optional<VideoInfo> video;
    QStringList audio;
    // The hardware decoder the platform declares for the format; empty when it declares
    // none, absent when it was not asked.
    std::optional<QString> hw;
    // Observed: true on the hardware decoder, false in software.
    std::optional<bool> played;
    bool fromPlayback = false;
    std::optional<QString> detail;
    bool viaAlternatePlayer = false;
    std::optional<double> speedRatio;
    std::optional<qint64> kbps;
    std::optional<qint64> speedAt;
    std::optional<int> stalls;
    std::optional<double> stallSecs;
    std::optional<double> watchSecs;
    std::optional<qint64> statsAt;

    // Freshness windows after which a verdict is asked again.
    static constexpr qint64 kOkFreshMs = 1800 * 1000;
    static constexpr qint64 kOfflineFreshMs = 300 * 1000;
    static constexpr qint64 kDeniedFreshMs = 120 * 1000;
    static constexpr qint64 kSpeedFreshMs = 600 * 1000;
    static constexpr qint64 kStatsFreshMs = 10800 * 1000;
    static constexpr double kMinWatchSecs = 30;

    [[nodiscard]] QJsonObject toJson() const;
    // None when "s" is not a status name, "t" is not an integer, or any other key holds
    // a value of the wrong type.
    [[nodiscard]] static std::optional<ChannelQuality> fromJson(const QJsonObject& json);

    // A copy with the facts of the last viewing replaced.
    [[nodiscard]] ChannelQuality copyWith(std::optional<int> stalls, std::optional<qint64> statsAt,
                                          std::optional<double> stallSecs,
                                          std::optional<double> watchSecs) const;

    [[nodiscard]] bool fresh(qint64 nowMs) const;
    [[nodiscard]] bool speedFresh(qint64 nowMs) const;
    [[nodiscard]] bool hasRecentStats(qint64 nowMs) const;
    // Whether the video chip handles the format: observed, declared, or unknown (none).
    [[nodiscard]] std::optional<bool> chipOk() const;
    [[nodiscard]] bool viewable() const;
    // "4K", "FHD", "HD", "SD", "?", "Sin señal" or "Sin acceso".
    [[nodiscard]] QString badge() const;
    [[nodiscard]] std::optional<QString> speedText() const;
    // The tooltip text.
    [[nodiscard]] QString description(qint64 nowMs) const;

    // Ranking scores: resolution class, smoothness and interlacing, lowered by stalls
    // seen while watching; the bound also weighs a fresh download speed.
    [[nodiscard]] std::optional<double> qualityScore(qint64 nowMs) const;
    [[nodiscard]] std::optional<double> scoreUpperBound(qint64 nowMs) const;

    bool operator==(const ChannelQuality&) const = default;
};

// What a channel row shows for one record (or for none): the chip's text and colours,
// the warning mark and the tooltip. The view only draws these.
struct QualityBadge {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
    Q_PROPERTY(bool placeholder MEMBER placeholder CONSTANT)
    Q_PROPERTY(bool warning MEMBER warning CONSTANT)
    Q_PROPERTY(QColor warningColor MEMBER warningColor CONSTANT)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT)

public:
    QString text;
    QColor background;
    QColor foreground;
    // No record: a dim "···" without a chip.
    bool placeholder = false;
    // The chip refuses the format: a warning icon follows the chip.
    bool warning = false;
    QColor warningColor;
    QString tooltip;

    [[nodiscard]] static QualityBadge of(const std::optional<ChannelQuality>& quality,
                                         qint64 nowMs);
};

} // namespace lumivo

Q_DECLARE_METATYPE(lumivo::QualityBadge)

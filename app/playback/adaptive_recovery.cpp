/*
 * Sorts a playback stall by cause from two readings of the engine's diagnostics, and widens the
 * resume cushion when network stalls come close together. The readings hold text, so a missing or
 * malformed drop count is taken as zero and such a speed as unknown. The cause decides whether
 * onStall records the stall at all.
 */
#include "playback/adaptive_recovery.h"

#include <cmath>

namespace lumivo {

namespace {

constexpr qint64 kDecodingDropThreshold = 10;
// Rule 4 as the stall rules stand: a download at or above 50 KiB/s is reported as a
// slow download.
constexpr double kDownloadThresholdBytesPerSec = 51200.0;

qint64 wholeNumber(const std::optional<DiagnosticsMap>& map, const QString& key) {
    if (!map)
        return 0;
    bool ok = false;
    const qint64 n = map->value(key).value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace

QString stallCauseName(StallCause cause) {
    switch (cause) {
    case StallCause::decoding:
        return QStringLiteral("decoding");
    case StallCause::lateSegments:
        return QStringLiteral("lateSegments");
    case StallCause::slowDownload:
        return QStringLiteral("slowDownload");
    case StallCause::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

QString textForm(StallCause cause) {
    return QStringLiteral("StallCause.") + stallCauseName(cause);
}

StallCause classifyStall(const DiagnosticsMap& now, const std::optional<DiagnosticsMap>& previous) {
    if (now.isEmpty())
        return StallCause::unknown;
    const QString drops = QStringLiteral("decoderDrops");
    // The growth since the previous stall counts, not the total: 7 to 17 drops is decoding, 7 to
    // 16 goes on to the network checks. Without a previous reading the whole count is the growth.
    if (wholeNumber(now, drops) - wholeNumber(previous, drops) >= kDecodingDropThreshold)
        return StallCause::decoding;
    bool ok = false;
    const double speed = now.value(QStringLiteral("downloadBytesPerSec"))
                             .value_or(QString())
                             .trimmed()
                             .toDouble(&ok);
    // Parsing accepts the text "nan", which would fail the speed comparison below and leave the
    // segment flags to decide.
    if (!ok || std::isnan(speed))
        return StallCause::unknown;
    if (speed >= kDownloadThresholdBytesPerSec)
        return StallCause::slowDownload;
    const std::optional<QString> inFlight = now.value(QStringLiteral("hlsSegmentInFlight"));
    if (inFlight == u"1")
        return StallCause::slowDownload;
    if (now.value(QStringLiteral("hlsPlaylistStale")) == u"1" && inFlight == u"0")
        return StallCause::lateSegments;
    return StallCause::unknown;
}

AdaptiveRecovery::AdaptiveRecovery(double minCushionSeconds, double maxCushionSeconds, int level)
    : m_minCushion(minCushionSeconds)
    , m_maxCushion(maxCushionSeconds)
    , m_level(std::clamp(level, 0, kMaxLevel)) {}

double AdaptiveRecovery::cushionFor(int level) const {
    if (level <= 0)
        return m_minCushion;
    // With cushions of 5.0 and 8.3, level 1 gives 6.65, cut to 6.6, and level 2 gives 8.3.
    const double raw = m_minCushion + (m_maxCushion - m_minCushion) / 2.0 * level;
    // The small lift keeps a value such as 4.3, stored as 4.2999..., from dropping a tenth.
    return std::floor(raw * 10.0 + 1e-9) / 10.0;
}

std::optional<double> AdaptiveRecovery::onStall(qint64 atMs, StallCause cause) {
    if (cause != StallCause::lateSegments && cause != StallCause::slowDownload)
        return std::nullopt;
    m_recentStalls.append(atMs);
    // A stall exactly 120 000 ms old still counts.
    m_recentStalls.removeIf([atMs](qint64 t) { return atMs - t > kStallWindowMs; });
    if (m_recentStalls.size() >= 2 && m_level < kMaxLevel) {
        ++m_level;
        // The next level needs two fresh stalls: after 0 s and 60 s raise it, one at 90 s does
        // not.
        m_recentStalls.clear();
        return cushion();
    }
    return std::nullopt;
}

} // namespace lumivo

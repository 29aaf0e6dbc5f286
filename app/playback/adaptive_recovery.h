#pragma once

#include "playback/playback_types.h"

#include <QList>

#include <optional>

namespace lumivo {

enum class StallCause { decoding, lateSegments, slowDownload, unknown };

[[nodiscard]] QString stallCauseName(StallCause cause);
[[nodiscard]] QString textForm(StallCause cause);

// The likely cause of a stall, from the engine's diagnostics read now and at the
// previous stall (none for the first one).
[[nodiscard]] StallCause classifyStall(const DiagnosticsMap& now,
                                       const std::optional<DiagnosticsMap>& previous);

// Raises the engine's resume cushion step by step when live playback keeps stalling for
// network reasons: two such stalls within two minutes move one level up.
class AdaptiveRecovery {
public:
    static constexpr int kMaxLevel = 2;
    static constexpr qint64 kStallWindowMs = 120'000;

    // Cushions in seconds; the level starts at `level`, kept within 0..kMaxLevel.
    AdaptiveRecovery(double minCushionSeconds, double maxCushionSeconds, int level = 0);

    [[nodiscard]] double minCushionSeconds() const { return m_minCushion; }
    [[nodiscard]] double maxCushionSeconds() const { return m_maxCushion; }
    [[nodiscard]] int level() const { return m_level; }
    [[nodiscard]] const QList<qint64>& recentStalls() const { return m_recentStalls; }

    // The minimum at level 0; otherwise the way from minimum to maximum in halves,
    // rounded down to a tenth of a second.
    [[nodiscard]] double cushionFor(int level) const;
    [[nodiscard]] double cushion() const { return cushionFor(m_level); }

    // Records a stall at `atMs` (milliseconds since the epoch) and returns the new cushion
    // in seconds when the level rises.
    std::optional<double> onStall(qint64 atMs, StallCause cause);

private:
    double m_minCushion;
    double m_maxCushion;
    int m_level;
    QList<qint64> m_recentStalls;
};

} // namespace lumivo

#pragma once

#include "playback/playback_types.h"
#include "playback/session_state.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lumivo {

// The lines of the technical-information box the player lays over the top right of the
// picture: the buffer profile, picture and sound, buffer ahead, start-up, stalls and
// reconnections, the phase and last error, then the engine's own figures. It has no
// state: the page builds it again with every change of its session, while the engine's
// figures change with the page's once-a-second read of them.
//
// Numbers are written with a decimal point, whatever the system's locale; only
// durations through fmtSecs() take the decimal comma of the box's other texts.
class PlayerDiagnosticsPanel {
public:
    PlayerDiagnosticsPanel() = delete;

    // The engine named after "Motor: " while the page has a session.
    static inline const QString kEngineLabel = QStringLiteral("libmpv");

    // Every line of the box, in order. `refreshRate` is the display's, known only on a
    // television; `diagnostics` is empty until the engine's first read.
    [[nodiscard]] static QStringList lines(const SessionState& state,
                                           std::optional<double> refreshRate,
                                           const DiagnosticsMap& diagnostics,
                                           const std::optional<QString>& engineLabel);
    // The engine's part of the lines; none for an empty map.
    [[nodiscard]] static QStringList diagLines(const DiagnosticsMap& diagnostics);
    // "2,5 s": seconds with one decimal and a decimal comma; a negative time is "0,0 s".
    [[nodiscard]] static QString fmtSecs(std::chrono::milliseconds duration);
};

} // namespace lumivo

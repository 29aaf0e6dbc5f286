/*
 * Gives session phases fixed text names, bare from sessionPhaseName() and with the type name in
 * front from textForm().
 */
#include "playback/session_state.h"

namespace lumivo {

QString sessionPhaseName(SessionPhase phase) {
    switch (phase) {
    case SessionPhase::idle:
        return QStringLiteral("idle");
    case SessionPhase::opening:
        return QStringLiteral("opening");
    case SessionPhase::buffering:
        return QStringLiteral("buffering");
    case SessionPhase::playing:
        return QStringLiteral("playing");
    case SessionPhase::paused:
        return QStringLiteral("paused");
    case SessionPhase::reconnecting:
        return QStringLiteral("reconnecting");
    case SessionPhase::failed:
        return QStringLiteral("failed");
    case SessionPhase::ended:
        return QStringLiteral("ended");
    }
    // Reached only by a value outside the enumerators, such as a cast integer. Without a default
    // case, compilers can warn when a new phase is not handled.
    return {};
}

QString textForm(SessionPhase phase) {
    return QStringLiteral("SessionPhase.") + sessionPhaseName(phase);
}

} // namespace lumivo

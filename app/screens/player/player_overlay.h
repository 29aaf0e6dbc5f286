#pragma once

#include "core/network_failure.h"
#include "playback/session_state.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace lumivo {

// What the player shows over the picture for the session's phase: a box with a symbol or
// a progress indicator, a title, a detail and buttons, or nothing.
struct PlayerOverlay {
    enum class Kind { none, progress, pause, failed, ended };
    // The buttons' actions, in the order shown.
    enum class Action { retryNow, retry, changeChannel, back, playNow };

    Kind kind = Kind::none;
    QString title;
    QString detail;
    QList<Action> buttons;

    // What the overlay is built from besides the session's state.
    struct Context {
        bool controlsVisible = true;
        bool canPick = false;
        // The next episode's label when the item has one.
        std::optional<QString> nextUpLabel;
        // Seconds left before the next episode starts; none before the countdown runs.
        std::optional<int> countdown;
    };

    [[nodiscard]] static PlayerOverlay of(const SessionState& state, const Context& context);
    // The failed state's hint by who has to act on the error.
    [[nodiscard]] static QString hintFor(FailureOwner owner);
    // Whether the failure is about the channel itself, so that another channel is the
    // likelier way out than a retry.
    [[nodiscard]] static bool pointsToAnotherChannel(PlaybackErrorKind kind);
    [[nodiscard]] static QString actionName(Action action);
    [[nodiscard]] static QString actionLabel(Action action);
    [[nodiscard]] static QString kindName(Kind kind);

    // {kind, title, detail, buttons: [{action, label}]} for the page's QML.
    [[nodiscard]] QVariantMap toVariant() const;

    friend bool operator==(const PlayerOverlay&, const PlayerOverlay&) = default;
};

} // namespace lumivo

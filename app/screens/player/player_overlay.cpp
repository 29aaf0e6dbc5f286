/*
 * Describes the player's overlay as plain data, chosen from the session's phase and a few facts
 * about the page. The simple phases are filled in directly, while reconnecting, failed and ended
 * go to helpers that need the attempt, the error or the next episode. The result holds no link to
 * the session, so a new overlay is built whenever the state changes. For QML it is flattened into
 * a map in which each button carries a name to send back and a label to show.
 */
#include "screens/player/player_overlay.h"

#include <QVariantList>

#include <cmath>

namespace lumivo {

using Kind = PlayerOverlay::Kind;
using Action = PlayerOverlay::Action;

namespace {

PlayerOverlay reconnecting(const SessionState& state) {
    PlayerOverlay o;
    o.kind = Kind::progress;
    o.title = QStringLiteral("Reconectando (intento %1)").arg(state.attempt);
    // The division is done in double so that lround sees the fraction: a count of 2600 shows "en 3
    // s", where integer division would give 2. Without a retryIn the title stops after the attempt
    // number.
    if (state.retryIn)
        o.title +=
            QStringLiteral(" en %1 s").arg(std::lround(double(state.retryIn->count()) / 1000));
    if (state.error)
        o.detail = state.error->message;
    o.buttons = {Action::retryNow};
    return o;
}

PlayerOverlay failed(const SessionState& state, const PlayerOverlay::Context& context) {
    PlayerOverlay o;
    o.kind = Kind::failed;
    // A failure that carries no error still gets a title and the same buttons, so the user is not
    // left without a way out.
    if (!state.error) {
        o.title = QStringLiteral("No se pudo reproducir.");
    } else {
        const PlaybackError& e = *state.error;
        o.title = e.message;
        QString code = QStringLiteral("Código: ") + playbackErrorKindName(e.kind);
        // The status is optional and extends the code line, as in "Código: … · HTTP 403". The hint
        // stays on the line above it.
        if (e.httpStatus)
            code += QStringLiteral(" · HTTP %1").arg(*e.httpStatus);
        o.detail = PlayerOverlay::hintFor(e.owner) + u'\n' + code;
    }
    o.buttons = {Action::retry};
    // List order is display order, so this button lands between retry and back.
    if (context.canPick)
        o.buttons.append(Action::changeChannel);
    o.buttons.append(Action::back);
    return o;
}

PlayerOverlay ended(const PlayerOverlay::Context& context) {
    PlayerOverlay o;
    o.kind = Kind::ended;
    // Without a next episode the countdown is ignored and going back is the one choice.
    if (!context.nextUpLabel) {
        o.title = QStringLiteral("Reproducción finalizada");
        o.buttons = {Action::back};
        return o;
    }
    o.title = QStringLiteral("Siguiente episodio: ") + *context.nextUpLabel;
    // An absent countdown or one below 1 leaves the detail empty; a value of 9 gives "Empieza en 9
    // s".
    if (context.countdown && *context.countdown >= 1)
        o.detail = QStringLiteral("Empieza en %1 s").arg(*context.countdown);
    o.buttons = {Action::playNow, Action::back};
    return o;
}

} // namespace

// The switch has no default label, so a compiler that checks enum switches can point out a phase
// added later. The return after it yields an empty overlay of kind none.
PlayerOverlay PlayerOverlay::of(const SessionState& state, const Context& context) {
    PlayerOverlay o;
    switch (state.phase) {
    case SessionPhase::idle:
    case SessionPhase::playing:
        return o;
    case SessionPhase::opening:
        o.kind = Kind::progress;
        o.title = QStringLiteral("Conectando…");
        return o;
    case SessionPhase::buffering:
        o.kind = Kind::progress;
        o.title = QStringLiteral("Cargando…");
        return o;
    case SessionPhase::reconnecting:
        return reconnecting(state);
    case SessionPhase::paused:
        // The pause box stands in for the controls: while they are visible the kind stays none and
        // nothing is drawn over the picture.
        if (!context.controlsVisible)
            o.kind = Kind::pause;
        return o;
    case SessionPhase::failed:
        return failed(state, context);
    case SessionPhase::ended:
        return ended(context);
    }
    return o;
}

QString PlayerOverlay::hintFor(FailureOwner owner) {
    switch (owner) {
    case FailureOwner::user:
        return QStringLiteral("Puedes revisarlo desde Lumivo (servidor, usuario o contraseña).");
    case FailureOwner::provider:
        return QStringLiteral("Si persiste, contacta con tu proveedor IPTV.");
    case FailureOwner::unknown:
        return QStringLiteral("Comprueba tu conexión; si persiste, contacta con tu proveedor.");
    }
    // Reached by an owner without a case above; the text then takes the problem as the
    // application's own.
    return QStringLiteral("Es un problema de Lumivo; inténtalo de nuevo o informa del error.");
}

bool PlayerOverlay::pointsToAnotherChannel(PlaybackErrorKind kind) {
    switch (kind) {
    case PlaybackErrorKind::unauthorized:
    case PlaybackErrorKind::forbidden:
    case PlaybackErrorKind::notFound:
    case PlaybackErrorKind::unsupportedFormat:
    case PlaybackErrorKind::htmlInsteadOfMedia:
    case PlaybackErrorKind::playlistNotStream:
        return true;
    // A kind not listed counts as worth retrying, so a new error kind must be added above to steer
    // the user to another channel.
    default:
        return false;
    }
}

// These names travel to the page and come back as the pressed button.
// PlayerPageState::overlayAction compares them with this function's results, so they must stay
// distinct from one another.
QString PlayerOverlay::actionName(Action action) {
    switch (action) {
    case Action::retryNow:
        return QStringLiteral("retryNow");
    case Action::retry:
        return QStringLiteral("retry");
    case Action::changeChannel:
        return QStringLiteral("changeChannel");
    case Action::back:
        return QStringLiteral("back");
    case Action::playNow:
        return QStringLiteral("playNow");
    }
    return {};
}

// Display text only; presses are recognised by actionName, so a label can be reworded without
// touching the dispatch.
QString PlayerOverlay::actionLabel(Action action) {
    switch (action) {
    case Action::retryNow:
        return QStringLiteral("Reintentar ahora");
    case Action::retry:
        return QStringLiteral("Reintentar");
    case Action::changeChannel:
        return QStringLiteral("Cambiar de canal");
    case Action::back:
        return QStringLiteral("Volver");
    case Action::playNow:
        return QStringLiteral("Reproducir ahora");
    }
    return {};
}

QString PlayerOverlay::kindName(Kind kind) {
    switch (kind) {
    case Kind::none:
        return QStringLiteral("none");
    case Kind::progress:
        return QStringLiteral("progress");
    case Kind::pause:
        return QStringLiteral("pause");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::ended:
        return QStringLiteral("ended");
    }
    return {};
}

QVariantMap PlayerOverlay::toVariant() const {
    QVariantList list;
    // Appending in sequence keeps the order chosen when the overlay was built.
    for (Action action : buttons)
        list.append(QVariantMap{{QStringLiteral("action"), actionName(action)},
                                {QStringLiteral("label"), actionLabel(action)}});
    return {{QStringLiteral("kind"), kindName(kind)},
            {QStringLiteral("title"), title},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("buttons"), list}};
}

} // namespace lumivo

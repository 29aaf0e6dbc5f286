/*
 * Decides what a list received from the web would do to the device's catalog, and words it for the
 * user. changeOf() reduces the operation and the two looked-up lists to one Change;
 * confirmationFor() turns that into a question, and appliedMessage() into the closing message. The
 * remaining functions are independent helpers for the page's texts and for the summary sent to the
 * web. Nothing here touches the catalog: each result depends on the arguments and, for some texts,
 * on the account domain.
 */
#include "screens/linking/link_device_rules.h"

#include "core/account_server.h"

#include <QUrl>

namespace lumivo::link_device {

namespace {

QString quoted(const QString& name) {
    return QStringLiteral("«") + name + QStringLiteral("»");
}

} // namespace

Change changeOf(PairingOp op, const Targets& targets) {
    switch (op) {
    // An update looks only at the operation; a list with the same identity plays no part.
    case PairingOp::update:
        return Change::update;
    case PairingOp::replace:
        if (!targets.same)
            return Change::replaceOther;
        // With target 3, a matching list 3 is replaced in place, while a matching list 7 makes it
        // a duplicate. A match without any target also counts as a duplicate.
        return targets.target && targets.same->id == targets.target->id ? Change::replaceInPlace
                                                                        : Change::duplicate;
    case PairingOp::add:
        break;
    }
    // Reached for an add, where only the matching list counts and a target is ignored.
    return targets.same ? Change::addExisting : Change::addNew;
}

Confirmation confirmationFor(const PairingPayload& payload, const Targets& targets) {
    Confirmation c;
    // The received name comes first, so a list that is being renamed is announced under its new
    // name.
    c.subject = !payload.name.isEmpty() ? payload.name
                : targets.target        ? targets.target->name
                                        : kNoName;
    // A list that was not found gives an empty text. The questions for update and replace name the
    // target, so the caller needs to have found it before asking.
    const QString target = targets.target ? quoted(targets.target->name) : QString();
    const QString same = targets.same ? quoted(targets.same->name) : QString();
    switch (changeOf(payload.op, targets)) {
    case Change::update:
        c.question = QStringLiteral("La web quiere modificar ") + target +
                     QStringLiteral(". Se conservan sus favoritos e historial. ¿Aplicar los "
                                    "cambios? Si no lo has pedido tú, recházalo.");
        c.confirmLabel = QStringLiteral("Aplicar");
        break;
    case Change::replaceInPlace:
        c.question = QStringLiteral("La web quiere sustituir ") + target +
                     QStringLiteral(" por los datos recibidos, que son de la misma cuenta: se "
                                    "actualizará conservando sus favoritos. ¿Sustituir? Si no "
                                    "lo has pedido tú, recházalo.");
        c.confirmLabel = QStringLiteral("Sustituir");
        break;
    case Change::replaceOther:
    case Change::duplicate:
        c.question = QStringLiteral("La web quiere sustituir ") + target +
                     QStringLiteral(" por esta lista. Se borrarán ") + target +
                     QStringLiteral(", su catálogo, sus favoritos y su historial. ¿Sustituir? "
                                    "Si no lo has pedido tú, recházalo.");
        c.confirmLabel = QStringLiteral("Sustituir");
        // Set only in this branch, whose question announces the loss of the catalog, favourites
        // and history; the other branches leave the default of false.
        c.destructive = true;
        break;
    case Change::addExisting:
        c.question = QStringLiteral("Ya tienes esta lista en el dispositivo (") + same +
                     QStringLiteral("). ¿Quieres actualizarla con los datos recibidos? Se "
                                    "conservan tus favoritos. Si no la has enviado tú, "
                                    "recházala.");
        c.confirmLabel = QStringLiteral("Actualizar");
        break;
    case Change::addNew:
        // Names no list, as there is none on the device to point at; the received name is in
        // subject.
        c.question = QStringLiteral(
            "¿Quieres añadirla a este dispositivo? Si no la has enviado tú, recházala.");
        c.confirmLabel = QStringLiteral("Añadir");
        break;
    }
    return c;
}

QString appliedMessage(Change change) {
    switch (change) {
    case Change::update:
        return QStringLiteral("Lista modificada. Se está actualizando el catálogo.");
    case Change::replaceOther:
    case Change::duplicate:
        return QStringLiteral("Lista sustituida. Se está importando el catálogo.");
    case Change::addNew:
        return QStringLiteral("Lista añadida. Se está importando el catálogo.");
    case Change::replaceInPlace:
    case Change::addExisting:
        // Both end with an existing list brought up to date, so they share the message below the
        // switch.
        break;
    }
    return QStringLiteral("Lista actualizada. Se está actualizando el catálogo.");
}

QString remainingText(qint64 remainingMs) {
    // Whole seconds, rounded down: 545999 ms is 545 s and shows "9:05", and the last 999 ms
    // already show "0:00". Negative values count as zero. There is no hours part, so 3600000 ms
    // shows "60:00".
    const qint64 seconds = remainingMs > 0 ? remainingMs / 1000 : 0;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString domain() {
    return webAccountDomain();
}

QString pageTitle() {
    return QStringLiteral("Vincular con ") + domain();
}

QString linkAddress() {
    // A text to read and type, without a scheme, so it is not a complete URL to open.
    return domain() + QStringLiteral("/vincular");
}

QString dialogTitle() {
    return QStringLiteral("Lista recibida desde ") + domain();
}

QString summarySentMessage() {
    return domain() + QStringLiteral(" ya ve el nombre de tus listas (enviado cifrado, sin "
                                     "usuarios ni contraseñas).");
}

QString duplicateReplaceMessage(const QString& name) {
    return QStringLiteral("No se pudo sustituir: ya tienes esa lista (") + quoted(name) +
           QStringLiteral(").");
}

DeviceListSummary summaryOf(const Source& source, const QString& ref) {
    DeviceListSummary summary;
    summary.ref = ref;
    summary.kind = sourceKindName(source.kind);
    summary.name = source.name;
    const QUrl url(source.url);
    // Only the host leaves the device: user info, port, path and query of the URL can carry
    // credentials and stay out. A URL that does not parse gives an empty host.
    summary.host = url.isValid() ? url.host() : QString();
    // An xtream list always counts as having a guide; another kind needs an address that is more
    // than blanks.
    summary.epg =
        source.kind == SourceKind::xtream || (source.epgUrl && !source.epgUrl->trimmed().isEmpty());
    return summary;
}

} // namespace lumivo::link_device

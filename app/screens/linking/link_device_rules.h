#pragma once

#include "domain/catalog.h"
#include "linking/linking_payload.h"

#include <QString>

#include <optional>

namespace lumivo::link_device {

// What a received list would do to the catalog, as the user is asked about it.
enum class Change {
    update,         // the web edits the list it refers to
    replaceInPlace, // a replace whose list is the one it refers to: updated in place
    replaceOther,   // a replace that adds a new list and deletes the one it refers to
    duplicate,      // a replace whose list the device has as another list: refused
    addExisting,    // an add of a list the device has: it is updated
    addNew,         // an add of a list the device does not have
};

// The list the message refers to (replace and update) and the catalog list with the
// same identity as the received one (add and replace).
struct Targets {
    std::optional<Source> target;
    std::optional<Source> same;
};

[[nodiscard]] Change changeOf(PairingOp op, const Targets& targets);

// The confirmation of one received list.
struct Confirmation {
    // The list's name: the payload's, else the target's, else "Sin nombre".
    QString subject;
    QString question;
    QString confirmLabel;
    // Yes deletes a list with its catalog, favourites and history.
    bool destructive = false;
};

[[nodiscard]] Confirmation confirmationFor(const PairingPayload& payload, const Targets& targets);

// The snack message once the change is made.
[[nodiscard]] QString appliedMessage(Change change);

// "9:05" for 9 min 5 s; minutes are not padded; "0:00" once the time has passed.
[[nodiscard]] QString remainingText(qint64 remainingMs);

// The account web site's domain, and the texts that name it.
[[nodiscard]] QString domain();
[[nodiscard]] QString pageTitle();
// Where the user types the code: the domain followed by "/vincular".
[[nodiscard]] QString linkAddress();
[[nodiscard]] QString dialogTitle();
[[nodiscard]] QString summarySentMessage();

// The summary the web sees of one catalog list: never a user name, password or path.
[[nodiscard]] DeviceListSummary summaryOf(const Source& source, const QString& ref);

inline const QString kNoName = QStringLiteral("Sin nombre");
inline const QString kRejectLabel = QStringLiteral("Rechazar");
inline const QString kInvalidContent = QStringLiteral("Se recibió un contenido no válido.");
inline const QString kTargetGone =
    QStringLiteral("La lista que la web quería cambiar ya no está en este dispositivo.");
inline const QString kRejected = QStringLiteral("Configuración rechazada.");
inline const QString kNotApplied = QStringLiteral("No se pudo aplicar: ");

// "No se pudo sustituir: ya tienes esa lista («name»)."
[[nodiscard]] QString duplicateReplaceMessage(const QString& name);

} // namespace lumivo::link_device

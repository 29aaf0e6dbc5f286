/*
 * Turns a caught failure into the text a page shows. The exception_ptr overload rethrows to
 * recover the object and passes a std::exception on to the reference overload, which tests its
 * dynamic type from top to bottom and returns at the first match. Types with a user message return
 * it unchanged, others map to a fixed sentence or go through NetworkFailure, and whatever matches
 * nothing ends at unexpectedText().
 */
#include "ui/error_text.h"

#include "api/xtream_api_exception.h"
#include "core/network_errors.h"
#include "core/network_failure.h"
#include "data/catalog_service.h"
#include "data/db/catalog_db.h"
#include "data/epg/xmltv_parser.h"
#include "data/import/import_worker.h"
#include "data/m3u/m3u_playlist.h"
#include "data/sources/source_credentials.h"
#include "linking/linking_payload.h"
#include "linking/linking_service.h"
#include "update/update_service.h"
#include "utils/preferences_store.h"
#include "utils/secure_storage_service.h"

namespace lumivo {

namespace {

// Failures whose own text is technical get a sentence the user can act on; the detail
// stays in the log line of whoever caught it.
QString catalogText() {
    return QStringLiteral("No se pudo leer o guardar el catálogo. Inténtalo de nuevo.");
}
QString preferencesText() {
    return QStringLiteral("No se pudieron guardar los ajustes.");
}
QString secretFormatText() {
    return QStringLiteral(
        "Los datos guardados de esta lista no se pueden leer. Vuelve a añadirla.");
}
QString linkingContentText() {
    return QStringLiteral("El contenido recibido no es válido.");
}
QString unexpectedText() {
    return QStringLiteral("Ha ocurrido un error inesperado.");
}

} // namespace

QString errorText(const std::exception& failure) {
    // A pointer dynamic_cast gives null on a mismatch instead of throwing, and it matches derived
    // classes too, so a type must be tested before any base of it that is listed here.
    if (auto* e = dynamic_cast<const SourceException*>(&failure))
        return e->message();
    if (auto* e = dynamic_cast<const XtreamApiException*>(&failure))
        return e->message();
    if (auto* e = dynamic_cast<const LinkingException*>(&failure))
        return e->message();
    if (auto* e = dynamic_cast<const UpdateException*>(&failure))
        return e->message();
    if (auto* e = dynamic_cast<const SecureStoreError*>(&failure))
        return e->message();
    if (auto* e = dynamic_cast<const M3uFormatException*>(&failure))
        return e->message();
    if (auto* e = dynamic_cast<const LinkingFormatError*>(&failure))
        return e->message();
    if (dynamic_cast<const LinkingTypeError*>(&failure) ||
        dynamic_cast<const LinkingCryptoError*>(&failure))
        return linkingContentText();
    if (dynamic_cast<const SecretFormatError*>(&failure))
        return secretFormatText();
    if (dynamic_cast<const CatalogDbError*>(&failure))
        return catalogText();
    if (dynamic_cast<const PreferencesError*>(&failure))
        return preferencesText();
    if (dynamic_cast<const XmltvTooLargeException*>(&failure) ||
        dynamic_cast<const ImportFileError*>(&failure))
        return QString::fromUtf8(failure.what());
    // One conversion words all of these; a network type left out of this condition falls through
    // to the generic sentence.
    if (dynamic_cast<const TimeoutError*>(&failure) || dynamic_cast<const TlsError*>(&failure) ||
        dynamic_cast<const SocketError*>(&failure) ||
        dynamic_cast<const HttpClientError*>(&failure) ||
        dynamic_cast<const FormatError*>(&failure) || dynamic_cast<const NetworkFailure*>(&failure))
        return NetworkFailure::fromException(failure).message();
    return unexpectedText();
}

QString errorText(std::exception_ptr failure) {
    // Rethrowing a null exception_ptr is undefined behaviour, so it is answered before the try.
    if (!failure)
        return unexpectedText();
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // Caught by reference, so the dynamic type survives for the casts; a copy would be sliced
        // to std::exception and match none of them.
        return errorText(e);
    } catch (...) {
        // Reached by thrown values that are not a std::exception, such as an int.
        return unexpectedText();
    }
}

} // namespace lumivo

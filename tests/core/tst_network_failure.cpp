/*
 * Checks how errors and HTTP replies are turned into a NetworkFailure with a kind, an owner and a
 * message for the user. fromException sorts a caught error by its type and, for socket errors, by
 * text or system code; fromResponse judges status, content type and the start of the body, and
 * returns nothing when the reply is usable. Most checks are table-driven: a _data function fills
 * the rows, and the test of the same name runs once per row. The remaining tests cover the text
 * forms and the names of kinds and owners.
 */
#include "core/network_errors.h"
#include "core/network_failure.h"
#include "test_main.h"

#include <QJsonDocument>

using namespace lumivo;

// Qt must know the type as a metatype before it can be a column of test data and be read back with
// QFETCH.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// The expected messages are written out here and not taken from the code under test, so a change
// of wording makes a row fail.
const QString kTimeout = QStringLiteral(
    "El servidor tardó demasiado en responder. Revisa tu conexión o inténtalo más tarde.");
const QString kTls = QStringLiteral(
    "No se pudo establecer una conexión segura (certificado/TLS). Comprueba la fecha y hora del "
    "dispositivo; si persiste, contacta con tu proveedor.");
const QString kDns = QStringLiteral(
    "No se encuentra el servidor (DNS). Revisa la dirección del servidor o tu conexión.");
const QString kSocket =
    QStringLiteral("No se pudo conectar con el servidor. Comprueba tu conexión a Internet o si el "
                   "servidor está disponible.");
const QString kClient = QStringLiteral("Error de conexión con el servidor.");
const QString kFormat = QStringLiteral("El servidor devolvió una respuesta no válida.");
const QString kUnknown = QStringLiteral("Error inesperado de red.");
const QString kHtml = QStringLiteral(
    "El servidor devolvió una página web en lugar de datos. Puede ser un bloqueo, un "
    "portal de acceso o una dirección incorrecta.");

// Taking the error by value keeps its concrete type, since make_exception_ptr stores the static
// type it is given. A parameter of a base type would slice the error and lose what fromException
// sorts by.
template <typename E> std::exception_ptr ptr(E e) {
    return std::make_exception_ptr(std::move(e));
}

// A format error as the JSON reader of a client raises it.
std::exception_ptr malformedJson() {
    // The text breaks off after the colon, so the parser reports an error. Its wording comes from
    // Qt and must not reach the user: the row that uses it expects the fixed kFormat.
    QJsonParseError error;
    QJsonDocument::fromJson("{\"a\":", &error);
    return ptr(FormatError(error.errorString()));
}

} // namespace

class TestNetworkFailure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fromException_data();
    void fromException();
    void fromExceptionKeepsFailure();
    void fromResponse_data();
    void fromResponse();
    void stringForms_data();
    void stringForms();
    void namesRoundTrip();
};

// Each row gives an error and the kind, owner and message it must turn into. The socket rows come
// in groups because the same type can mean either a failed name lookup or a failed connection.
void TestNetworkFailure::fromException_data() {
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<FailureOwner>("owner");
    QTest::addColumn<QString>("message");

    QTest::newRow("time-out") << ptr(TimeoutError()) << FailureKind::timeout
                              << FailureOwner::unknown << kTimeout;
    QTest::newRow("tls") << ptr(TlsError("handshake failed")) << FailureKind::tls
                         << FailureOwner::provider << kTls;
    // A failed lookup is recognised by a phrase inside the message, so the host name after it does
    // not matter. The next row shows that case does not matter either.
    QTest::newRow("dns by message") << ptr(SocketError("Failed host lookup: 'x.invalid'"))
                                    << FailureKind::dns << FailureOwner::user << kDns;
    QTest::newRow("dns by message, any case")
        << ptr(SocketError("FAILED HOST LOOKUP")) << FailureKind::dns << FailureOwner::user << kDns;
    // Here the first text says too little, and the system's own message in the second argument
    // decides. The three rows of this group cover different wordings for the same failure.
    QTest::newRow("dns by os message: no address")
        << ptr(SocketError("lookup", "No address associated with hostname")) << FailureKind::dns
        << FailureOwner::user << kDns;
    QTest::newRow("dns by os message: name or service")
        << ptr(SocketError("x", "Name or service not known")) << FailureKind::dns
        << FailureOwner::user << kDns;
    QTest::newRow("dns by os message: nodename")
        << ptr(SocketError("x", "nodename nor servname provided, or not known")) << FailureKind::dns
        << FailureOwner::user << kDns;
    // Neither text hints at a lookup, so the number alone must decide. The refused connection with
    // 10061 has the same shape and shows that not every code counts as DNS.
    QTest::newRow("dns by windows code 11001") << ptr(SocketError("socket error", "", 11001))
                                               << FailureKind::dns << FailureOwner::user << kDns;
    QTest::newRow("dns by windows code 11004") << ptr(SocketError("socket error", "", 11004))
                                               << FailureKind::dns << FailureOwner::user << kDns;
    QTest::newRow("refused 10061") << ptr(SocketError("Connection refused", "", 10061))
                                   << FailureKind::noConnection << FailureOwner::unknown << kSocket;
    QTest::newRow("reset") << ptr(SocketError("Connection reset by peer"))
                           << FailureKind::noConnection << FailureOwner::unknown << kSocket;
    // An error of the HTTP layer shares the kind noConnection with socket errors but has its own
    // message, so kind alone does not determine the text.
    QTest::newRow("http layer") << ptr(HttpClientError("Connection closed while receiving data"))
                                << FailureKind::noConnection << FailureOwner::unknown << kClient;
    QTest::newRow("malformed json")
        << malformedJson() << FailureKind::invalidResponse << FailureOwner::provider << kFormat;
    QTest::newRow("other std exception") << ptr(std::runtime_error("boom")) << FailureKind::unknown
                                         << FailureOwner::unknown << kUnknown;
    // C++ can throw a value of any type, so an int checks that errors outside the std::exception
    // family are caught as well.
    QTest::newRow("not a std exception")
        << ptr(42) << FailureKind::unknown << FailureOwner::unknown << kUnknown;
    // std::rethrow_exception must not be given a null pointer, so the empty case has to be told
    // apart before any rethrow.
    QTest::newRow("no exception at all")
        << std::exception_ptr() << FailureKind::unknown << FailureOwner::unknown << kUnknown;
}

void TestNetworkFailure::fromException() {
    QFETCH(std::exception_ptr, error);
    QFETCH(FailureKind, kind);
    QFETCH(FailureOwner, owner);
    QFETCH(QString, message);
    const NetworkFailure f = NetworkFailure::fromException(error);
    QCOMPARE(f.kind(), kind);
    QCOMPARE(f.owner(), owner);
    QCOMPARE(f.message(), message);
    // None of these errors comes with an HTTP reply, so there is no status to report.
    QCOMPARE(f.status(), std::nullopt);
}

void TestNetworkFailure::fromExceptionKeepsFailure() {
    // An expired account with status 200 is nothing that sorting by exception type would give, so
    // equality below proves that the failure was handed through and not rebuilt.
    const NetworkFailure original(FailureKind::accountExpired, 200, "Cuenta caducada.",
                                  FailureOwner::user);
    QCOMPARE(NetworkFailure::fromException(original), original);
    QCOMPARE(NetworkFailure::fromException(std::make_exception_ptr(original)), original);
    // Also when it was thrown as the std::exception it is.
    try {
        throw original;
    } catch (const std::exception& e) {
        // The reference has the static type std::exception, so the failure can only be recovered
        // from its dynamic type. Treated as a plain exception it would end up as unknown.
        QCOMPARE(NetworkFailure::fromException(e), original);
    }
}

// Two columns are QVariant so that a row can leave them out: an invalid body means that none is
// passed, which differs from an empty one, and an invalid kind means that no failure is expected.
void TestNetworkFailure::fromResponse_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QVariant>("body"); // invalid: no body argument
    QTest::addColumn<QVariant>("kind"); // invalid: the reply is usable
    QTest::addColumn<QString>("message");
    QTest::addColumn<FailureOwner>("owner");

    // The body and kind columns are declared as QVariant, and a row value must have exactly the
    // type of its column, so the enum has to be wrapped.
    const auto k = [](FailureKind kind) { return QVariant::fromValue(kind); };
    QTest::newRow("401") << 401 << "" << QVariant() << k(FailureKind::invalidCredentials)
                         << "Usuario o contraseña no válidos para este servidor."
                         << FailureOwner::user;
    QTest::newRow("403")
        << 403 << "" << QVariant() << k(FailureKind::forbidden)
        << "El servidor ha denegado el acceso (403). Puede deberse a credenciales, "
           "cuenta caducada, límite de conexiones o un bloqueo del proveedor."
        << FailureOwner::provider;
    QTest::newRow("404") << 404 << "" << QVariant() << k(FailureKind::notFound)
                         << "El recurso no existe en el servidor (404)." << FailureOwner::provider;
    QTest::newRow("410") << 410 << "" << QVariant() << k(FailureKind::notFound)
                         << "El recurso no existe en el servidor (410)." << FailureOwner::provider;
    QTest::newRow("429") << 429 << "" << QVariant() << k(FailureKind::rateLimited)
                         << "Demasiadas peticiones al servidor. Espera unos minutos."
                         << FailureOwner::provider;
    QTest::newRow("500") << 500 << "" << QVariant() << k(FailureKind::serverError)
                         << "El servidor del proveedor tiene un problema (500)."
                         << FailureOwner::provider;
    // The status is judged before the content: an HTML page sent with 503 stays a server error and
    // does not become htmlInsteadOfData.
    QTest::newRow("503 with html page")
        << 503 << "text/html" << QVariant("<html>") << k(FailureKind::serverError)
        << "El servidor del proveedor tiene un problema (503)." << FailureOwner::provider;
    QTest::newRow("302") << 302 << "" << QVariant() << k(FailureKind::invalidResponse)
                         << "Respuesta inesperada del servidor (302)." << FailureOwner::provider;
    // 199 lies just below the accepted range and the later row with 299 at its upper end, so the
    // two pin down both edges of 200 to 299.
    QTest::newRow("199") << 199 << "" << QVariant() << k(FailureKind::invalidResponse)
                         << "Respuesta inesperada del servidor (199)." << FailureOwner::provider;
    QTest::newRow("400") << 400 << "" << QVariant() << k(FailureKind::invalidResponse)
                         << "Respuesta inesperada del servidor (400)." << FailureOwner::provider;
    // The content type is enough when there is no body to look at. It must match in any case and
    // with a charset after it.
    QTest::newRow("html type, upper case, charset, no body")
        << 200 << "TEXT/HTML; charset=UTF-8" << QVariant() << k(FailureKind::htmlInsteadOfData)
        << kHtml << FailureOwner::provider;
    // The declared type says JSON, but the body starts with an HTML tag, and the body wins.
    // Leading blanks and upper case must not hide the tag.
    QTest::newRow("html start tag after blanks")
        << 200 << "application/json" << QVariant("  \n\t<HTML><body>")
        << k(FailureKind::htmlInsteadOfData) << kHtml << FailureOwner::provider;
    QTest::newRow("doctype") << 204 << "" << QVariant("<!DOCTYPE html>")
                             << k(FailureKind::htmlInsteadOfData) << kHtml
                             << FailureOwner::provider;
    QTest::newRow("head tag") << 200 << "" << QVariant("<head>")
                              << k(FailureKind::htmlInsteadOfData) << kHtml
                              << FailureOwner::provider;
    // After the three blanks are skipped, the 64 letters take up positions 0 to 63 and the tag
    // starts at 64, just outside the part that is searched. The reply therefore counts as usable.
    QTest::newRow("tag after 64 characters")
        << 200 << "" << QVariant("   " + QString(64, u'x') + "<html>") << QVariant() << ""
        << FailureOwner::unknown;
    // Counted from the raw start the tag would be at position 100 and be missed. It is found
    // because blanks are skipped before the 64 characters are counted.
    QTest::newRow("tag within 64 after blanks")
        << 200 << "" << QVariant(QString(100, u' ') + "<html>") << k(FailureKind::htmlInsteadOfData)
        << kHtml << FailureOwner::provider;
    QTest::newRow("json body") << 200 << "application/json" << QVariant("{\"a\":1}") << QVariant()
                               << "" << FailureOwner::unknown;
    QTest::newRow("no body, other type")
        << 200 << "application/json" << QVariant() << QVariant() << "" << FailureOwner::unknown;
    // The body is present but empty, and that alone is no failure.
    QTest::newRow("299") << 299 << "" << QVariant("") << QVariant() << "" << FailureOwner::unknown;
}

void TestNetworkFailure::fromResponse() {
    QFETCH(int, status);
    QFETCH(QString, contentType);
    QFETCH(QVariant, body);
    QFETCH(QVariant, kind);
    QFETCH(QString, message);
    QFETCH(FailureOwner, owner);

    HttpHead head;
    head.status = status;
    // Rows with an empty type send no header at all, so they also cover replies without a content
    // type.
    if (!contentType.isEmpty())
        head.headers.insert("content-type", contentType);
    // Validity is tested, not emptiness, so that the empty body of the 299 row is passed as a body
    // and not as a missing one.
    const std::optional<QString> bodyArg =
        body.isValid() ? std::optional<QString>(body.toString()) : std::nullopt;
    const std::optional<NetworkFailure> f = NetworkFailure::fromResponse(head, bodyArg);
    // Checked first because a usable reply has no failure to read; such a row ends right below,
    // and its message and owner are only fillers.
    QCOMPARE(f.has_value(), kind.isValid());
    if (!f)
        return;
    QCOMPARE(f->kind(), kind.value<FailureKind>());
    // The status is kept for every kind of failure, including HTML pages that came with 200.
    QCOMPARE(f->status(), std::optional<int>(status));
    QCOMPARE(f->message(), message);
    QCOMPARE(f->owner(), owner);
}

// The rows with and without a status show that the HTTP part appears only when there is one: 403
// gives "forbidden, HTTP 403", while dns stands alone in the brackets.
void TestNetworkFailure::stringForms_data() {
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("dns") << FailureKind::dns << QVariant() << "dns"
                         << "NetworkFailure(dns)";
    QTest::newRow("timeout") << FailureKind::timeout << QVariant() << "timeout"
                             << "NetworkFailure(timeout)";
    QTest::newRow("403") << FailureKind::forbidden << QVariant(403) << "forbidden"
                         << "NetworkFailure(forbidden, HTTP 403)";
    QTest::newRow("too large") << FailureKind::responseTooLarge << QVariant() << "responseTooLarge"
                               << "NetworkFailure(responseTooLarge)";
    QTest::newRow("no connection") << FailureKind::noConnection << QVariant() << "noConnection"
                                   << "NetworkFailure(noConnection)";
}

void TestNetworkFailure::stringForms() {
    QFETCH(FailureKind, kind);
    QFETCH(QVariant, status);
    QFETCH(QString, code);
    QFETCH(QString, text);
    // The message "m" appears in none of the expected texts, so the string forms must be built
    // from kind and status alone.
    const NetworkFailure f(kind,
                           status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt,
                           "m", FailureOwner::unknown);
    QCOMPARE(f.code(), code);
    QCOMPARE(f.toString(), text);
    // what() returns bytes, so it is decoded as UTF-8 before being compared with the same text as
    // toString.
    QCOMPARE(QString::fromUtf8(f.what()), text);
    QCOMPARE(failureKindString(kind), "FailureKind." + code);
}

void TestNetworkFailure::namesRoundTrip() {
    QCOMPARE(failureOwnerString(FailureOwner::provider), "FailureOwner.provider");
    QCOMPARE(failureOwnerString(FailureOwner::user), "FailureOwner.user");
    QCOMPARE(failureOwnerString(FailureOwner::unknown), "FailureOwner.unknown");
    // The names are spelled out and not fetched from failureKindName; otherwise a name changed in
    // both directions at once would go unnoticed.
    const QStringList names{"timeout",
                            "tls",
                            "dns",
                            "noConnection",
                            "invalidResponse",
                            "unknown",
                            "invalidCredentials",
                            "forbidden",
                            "notFound",
                            "rateLimited",
                            "serverError",
                            "htmlInsteadOfData",
                            "accountExpired",
                            "responseTooLarge"};
    for (const QString& name : names) {
        const auto kind = failureKindFromName(name);
        QVERIFY2(kind.has_value(), qPrintable(name));
        // Going from name to kind and back must give the same name, so two names that led to one
        // kind would be caught here.
        QCOMPARE(failureKindName(*kind), name);
    }
    // A name that is not known gives no value. It must not fall back to FailureKind::unknown,
    // which is a kind with its own name in the list above.
    QCOMPARE(failureKindFromName("format"), std::nullopt);
}

LUMIVO_TEST_MAIN(TestNetworkFailure)
#include "tst_network_failure.moc"

/*
 * Covers the path from a playback engine's text to the error shown to the user.
 * engineMessageAction first decides whether a message is ignored, deferred or fatal.
 * classifyEngineFailure joins the message with its log lines, looks for an HTTP code and then for
 * known phrases, and yields kind, owner, status, user text and a shortened detail. mergeDiagnosis
 * combines that error with the result of a separate probe, if there is one. The tables depend on
 * the order in which the rules are tried, so several rows hold texts that match two rules at once.
 */
#include "playback/engine_errors.h"
#include "test_main.h"

using namespace lumivo;

// Needed for the table columns below: Qt Test can store only types registered with the meta-type
// system.
Q_DECLARE_METATYPE(lumivo::PlaybackErrorKind)
Q_DECLARE_METATYPE(lumivo::FailureOwner)
Q_DECLARE_METATYPE(lumivo::EngineMessageAction)
Q_DECLARE_METATYPE(std::optional<int>)

class TestEngineErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void messageAction_data();
    void messageAction();
    void classify_data();
    void classify();
    void classifyUsesLogLines();
    void detailKeepsTheEnd();
    void merge();
};

void TestEngineErrors::messageAction_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<EngineMessageAction>("action");
    using A = EngineMessageAction;
    QTest::newRow("empty") << "" << A::ignore;
    // White space is trimmed before the check, so a message of blanks and line breaks counts as
    // empty.
    QTest::newRow("blank") << "  \t\n" << A::ignore;
    // These two texts remark on seeking and do not report a failed playback, so they must not stop
    // it.
    QTest::newRow("cannot seek") << "Cannot seek in this stream." << A::ignore;
    QTest::newRow("force-seekable") << "You can force it with '--force-seekable=yes'." << A::ignore;
    // Codec and decoder failures are held back instead of ending playback at once. The spaces
    // around the text show that trimming comes before the comparison.
    QTest::newRow("codec") << "  Could not open codec. " << A::deferred;
    QTest::newRow("decoder") << "Failed to initialize a decoder for codec 'hevc'." << A::deferred;
    // Anything that no rule recognises is fatal, so a new engine message stops playback until it
    // is given a rule of its own.
    QTest::newRow("anything else") << "loading failed" << A::fatal;
    QTest::newRow("http error") << "http error 404" << A::fatal;
}

void TestEngineErrors::messageAction() {
    QFETCH(QString, message);
    QFETCH(EngineMessageAction, action);
    QCOMPARE(engineMessageAction(message), action);
}

void TestEngineErrors::classify_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<PlaybackErrorKind>("kind");
    QTest::addColumn<FailureOwner>("owner");
    QTest::addColumn<std::optional<int>>("status");
    // The user texts are compared in full, accents included, so a change of wording in the
    // classifier has to be repeated here.
    QTest::addColumn<QString>("text");
    using K = PlaybackErrorKind;
    using O = FailureOwner;
    // Typed, because a cell must be exactly std::optional<int>; the rows that do have a code wrap
    // it for the same reason.
    const std::optional<int> none;
    const QString forbidden =
        QStringLiteral("Acceso denegado por el servidor (403): credenciales, cuenta caducada, "
                       "límite de conexiones o bloqueo del proveedor.");
    const QString dns = QStringLiteral("No se encuentra el servidor (DNS).");
    const QString tls = QStringLiteral("Fallo de conexión segura (TLS/certificado).");
    const QString timeout = QStringLiteral("El servidor dejó de responder.");
    const QString network = QStringLiteral("Se perdió la conexión con el servidor.");
    const QString format = QStringLiteral(
        "El formato o códec de este contenido no es compatible con este dispositivo.");
    const QString unknown = QStringLiteral("No se pudo reproducir el contenido.");

    // HTTP codes read from the text
    QTest::newRow("http error 404, any case")
        << "HTTP Error 404 Not Found" << K::notFound << O::provider << std::optional(404)
        << "El canal o contenido ya no existe en el servidor (404).";
    QTest::newRow("410") << "http error 410" << K::notFound << O::provider << std::optional(410)
                         << "El canal o contenido ya no existe en el servidor (410).";
    // The second code pattern: three digits after "server returned". The words in brackets have no
    // influence on the result.
    QTest::newRow("server returned 403")
        << "Server returned 403 Forbidden (access denied)" << K::forbidden << O::provider
        << std::optional(403) << forbidden;
    QTest::newRow("401") << "http error 401" << K::unauthorized << O::user << std::optional(401)
                         << "El servidor rechaza las credenciales (401).";
    QTest::newRow("429") << "http error 429" << K::rateLimited << O::provider << std::optional(429)
                         << "El servidor limita las peticiones (429).";
    // A code without a rule of its own still names the provider as owner and is kept as status,
    // unlike an unknown text without a code, whose owner is unknown too.
    QTest::newRow("200") << "http error 200" << K::unknown << O::provider << std::optional(200)
                         << "Respuesta HTTP inesperada (200).";
    QTest::newRow("499") << "server returned 499" << K::unknown << O::provider << std::optional(499)
                         << "Respuesta HTTP inesperada (499).";
    // Codes from 500 share one kind and one text, with the number filled in; 499 above falls
    // outside and stays unknown.
    QTest::newRow("500") << "http error 500" << K::serverError << O::provider << std::optional(500)
                         << "Error del servidor del proveedor (500).";
    QTest::newRow("502") << "http error 502" << K::serverError << O::provider << std::optional(502)
                         << "Error del servidor del proveedor (502).";
    // The pattern decides, not the position: "http error" is searched for first, so 404 wins
    // although 500 stands earlier in the text.
    QTest::newRow("http error before server returned")
        << "server returned 500 then http error 404" << K::notFound << O::provider
        << std::optional(404) << "El canal o contenido ya no existe en el servidor (404).";
    // Codes are looked for before phrases; otherwise the leading "tls:" would hide the provider's
    // 503.
    QTest::newRow("http error wins over tls")
        << "tls: http error 503" << K::serverError << O::provider << std::optional(503)
        << "Error del servidor del proveedor (503).";
    // A code needs three digits. 40 is not taken as one, and no phrase matches either, so both
    // kind and owner stay unknown.
    QTest::newRow("two digits are no code")
        << "http error 40" << K::unknown << O::unknown << none << unknown;
    // Reason phrases without a code pattern
    QTest::newRow("403 forbidden")
        << "403 Forbidden" << K::forbidden << O::provider << std::optional(403) << forbidden;
    // Neither code pattern occurs here. The bare 401 takes precedence over the 403 phrase, which
    // moves the blame from the provider to the user.
    QTest::newRow("403 forbidden, 401 elsewhere")
        << "403 Forbidden (user 401)" << K::unauthorized << O::user << std::optional(401)
        << "El servidor rechaza las credenciales (401).";
    QTest::newRow("404 not found")
        << "404 Not Found" << K::notFound << O::provider << std::optional(404)
        << "El canal o contenido ya no existe en el servidor (404).";
    QTest::newRow("401 unauthorized")
        << "401 Unauthorized" << K::unauthorized << O::user << std::optional(401)
        << "El servidor rechaza las credenciales (401).";
    // Rows without a code
    QTest::newRow("resolve") << "Failed to resolve hostname example.tv" << K::dns << O::user << none
                             << dns;
    // Name lookup failures are assigned to the user, not the provider. The four wordings cover the
    // messages of different systems for the same failure.
    QTest::newRow("getaddrinfo") << "getaddrinfo failed" << K::dns << O::user << none << dns;
    QTest::newRow("name or service")
        << "Name or service not known" << K::dns << O::user << none << dns;
    QTest::newRow("no such host") << "No such host is known" << K::dns << O::user << none << dns;
    QTest::newRow("tls") << "TLS error" << K::tls << O::provider << none << tls;
    QTest::newRow("certificate") << "certificate verify failed" << K::tls << O::provider << none
                                 << tls;
    QTest::newRow("handshake") << "handshake failed" << K::tls << O::provider << none << tls;
    // Both a TLS word and a timeout word occur; the TLS rule is tried first, so changing the order
    // would turn this row into a timeout.
    QTest::newRow("timeout and ssl is tls")
        << "ssl read timeout" << K::tls << O::provider << none << tls;
    QTest::newRow("timed out") << "Operation timed out" << K::timeout << O::unknown << none
                               << timeout;
    QTest::newRow("timeout") << "read timeout" << K::timeout << O::unknown << none << timeout;
    QTest::newRow("refused") << "Connection REFUSED" << K::network << O::unknown << none << network;
    QTest::newRow("reset") << "connection reset by peer" << K::network << O::unknown << none
                           << network;
    QTest::newRow("unreachable") << "Network is unreachable" << K::network << O::unknown << none
                                 << network;
    // Windows socket errors arrive as bare negative numbers without words such as "reset" or
    // "refused", so the numbers themselves have to be recognised.
    QTest::newRow("winsock 10054")
        << "error number -10054 occurred" << K::network << O::unknown << none << network;
    QTest::newRow("winsock 10061")
        << "Error number -10061 occurred" << K::network << O::unknown << none << network;
    QTest::newRow("tcp: at the start")
        << "tcp: connection lost" << K::network << O::unknown << none << network;
    // The same prefix inside the text is no sign of a lost connection, because log lines often
    // name the protocol in passing.
    QTest::newRow("tcp: elsewhere")
        << "lost tcp: connection" << K::unknown << O::unknown << none << unknown;
    // Same kind as the format rows below but with its own text, so comparing the kind alone would
    // not tell the two rules apart. The phrase is matched here without accents.
    QTest::newRow("software decoding")
        << "decodificacion por software no viable" << K::unsupportedFormat << O::provider << none
        << "Este canal usa un formato de vídeo que el chip de tu dispositivo no admite, y el "
           "procesador no puede "
           "reproducirlo con fluidez.";
    QTest::newRow("file format") << "Failed to recognize file format." << K::unsupportedFormat
                                 << O::provider << none << format;
    QTest::newRow("unrecognized") << "unrecognized file format" << K::unsupportedFormat
                                  << O::provider << none << format;
    QTest::newRow("invalid data") << "Invalid data found when processing input"
                                  << K::unsupportedFormat << O::provider << none << format;
    QTest::newRow("no streams") << "No video or audio streams selected." << K::unsupportedFormat
                                << O::provider << none << format;
    QTest::newRow("codec") << "Could not open codec." << K::unsupportedFormat << O::provider << none
                           << format;
    QTest::newRow("decoder") << "Failed to initialize a decoder" << K::unsupportedFormat
                             << O::provider << none << format;
    QTest::newRow("codec not supported")
        << "codec not supported" << K::unsupportedFormat << O::provider << none << format;
    QTest::newRow("unsupported codec")
        << "Unsupported codec id" << K::unsupportedFormat << O::provider << none << format;
    // An address that begins with https must not count as a TLS failure; only the words tested
    // above do.
    QTest::newRow("an https address alone")
        << "loading https://h/x.ts failed" << K::unknown << O::unknown << none << unknown;
    QTest::newRow("empty") << "" << K::unknown << O::unknown << none << unknown;
}

void TestEngineErrors::classify() {
    QFETCH(QString, message);
    QFETCH(PlaybackErrorKind, kind);
    QFETCH(FailureOwner, owner);
    QFETCH(std::optional<int>, status);
    QFETCH(QString, text);
    // No log lines are given, so the joined text is the message alone, and the detail checked
    // below must equal it with its case unchanged.
    const PlaybackError e = classifyEngineFailure(EngineFailure{.message = message});
    QCOMPARE(e.kind, kind);
    QCOMPARE(e.owner, owner);
    QCOMPARE(e.httpStatus, status);
    QCOMPARE(e.message, text);
    // The detail is set even for an empty message: an optional holding an empty string, not an
    // empty optional.
    QCOMPARE(e.detail, std::optional(message));
}

void TestEngineErrors::classifyUsesLogLines() {
    // The code sits in a log line; the message alone would say nothing.
    const EngineFailure f{
        .message = "loading failed",
        .logLines = {"[ffmpeg] tcp: retrying", "[ffmpeg] http: HTTP error 403 Forbidden"}};
    const PlaybackError e = classifyEngineFailure(f);
    QCOMPARE(e.kind, PlaybackErrorKind::forbidden);
    QCOMPARE(e.httpStatus, std::optional(403));
    // The detail starts with the message and then has the log lines in their order, one per line.
    QCOMPARE(e.detail, std::optional<QString>(
                           "loading failed\n[ffmpeg] tcp: retrying\n[ffmpeg] http: HTTP error "
                           "403 Forbidden"));
    // "tcp:" counts only at the very start of the joined text.
    const PlaybackError lost =
        classifyEngineFailure({.message = "stream lost", .logLines = {"tcp: reset"}});
    // "reset" alone is no network sign either; the table row that matches says "connection reset".
    QCOMPARE(lost.kind, PlaybackErrorKind::unknown);
    // Here the message itself begins with the prefix, in capitals, so it is at the start of the
    // joined text and matches regardless of case.
    const PlaybackError first = classifyEngineFailure({.message = "TCP: gone", .logLines = {"x"}});
    QCOMPARE(first.kind, PlaybackErrorKind::network);
}

void TestEngineErrors::detailKeepsTheEnd() {
    const QString head(400, u'a');
    // Only the first 599 characters of this string go into the log line; the final z is passed as
    // a line of its own.
    const QString tail = QString(599, u'b') + u'z';
    const EngineFailure f{.message = head, .logLines = {tail.left(599), QStringLiteral("z")}};
    // 400 + 1 + 599 + 1 + 1 = 1002 characters joined; the last 600 stay.
    const PlaybackError e = classifyEngineFailure(f);
    QVERIFY(e.detail);
    QCOMPARE(e.detail->size(), 600);
    // Counted from the end, the 600 characters are the z, one line break and 598 of the 599 b's,
    // so nothing of the message remains.
    QCOMPARE(*e.detail, (head + u'\n' + tail.left(599) + u'\n' + u'z').right(600));

    // Exactly 600 characters is the longest detail that stays whole. The 1000 below are cut to 600
    // even without log lines, so the limit applies to the message too.
    const QString exact(600, u'c');
    QCOMPARE(classifyEngineFailure({.message = exact}).detail, std::optional(exact));
    QCOMPARE(classifyEngineFailure({.message = QString(1000, u'd')}).detail,
             std::optional(QString(600, u'd')));
}

void TestEngineErrors::merge() {
    const PlaybackError engine = classifyEngineFailure({.message = "Failed to open stream"});
    // Without a probe result the engine's error is returned as it is.
    QCOMPARE(mergeDiagnosis(engine, std::nullopt), engine);
    // A probe that found no kind adds nothing: its text and owner are dropped, even though the
    // owner is set.
    const PlaybackError vague{
        .kind = PlaybackErrorKind::unknown, .message = "?", .owner = FailureOwner::provider};
    QCOMPARE(mergeDiagnosis(engine, vague), engine);

    const PlaybackError probe{.kind = PlaybackErrorKind::notFound,
                              .message = "No existe",
                              .owner = FailureOwner::provider,
                              .httpStatus = 404,
                              .detail = "probe detail"};
    // A probe with a definite kind replaces kind, text, owner and status together, so the user
    // text always fits the kind.
    const PlaybackError merged = mergeDiagnosis(engine, probe);
    QCOMPARE(merged.kind, PlaybackErrorKind::notFound);
    QCOMPARE(merged.message, "No existe");
    QCOMPARE(merged.owner, FailureOwner::provider);
    QCOMPARE(merged.httpStatus, std::optional(404));
    // The detail is the exception: it stays the engine's, and "probe detail" is dropped, so the
    // technical trace of the actual failure is not lost.
    QCOMPARE(merged.detail, engine.detail);

    // A definite kind without an HTTP status: the merged error has none, while the owner still
    // comes from the probe.
    const PlaybackError playlist{.kind = PlaybackErrorKind::playlistNotStream,
                                 .owner = FailureOwner::user};
    QVERIFY(!mergeDiagnosis(engine, playlist).httpStatus);
    QCOMPARE(mergeDiagnosis(engine, playlist).owner, FailureOwner::user);
}

// The test class is declared in a source file, so the moc output has to be included here at the
// end, after the class, for its slots to be found and linked.
LUMIVO_TEST_MAIN(TestEngineErrors)
#include "tst_engine_errors.moc"

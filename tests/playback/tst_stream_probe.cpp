/*
 * Runs StreamProbe against small local HTTP servers and checks how it judges a stream address
 * before playback. A probe asks for the first bytes of the address, follows redirects itself, and
 * reports the last status, the content type, the redirect count, whether the body is HLS, and an
 * error if the address cannot be played. Each server test sets its routes first, probes through
 * runProbe, and then compares both the result and the requests the server recorded. Table-driven
 * tests cover the verdicts by content, by status, by redirect target and by time limit. The others
 * cover request headers, the redirect limit, connection failures and lifetimes.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "media_routes.h"
#include "playback/stream_probe.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

// The data tables store these types in their columns, so the meta-type system has to know them.
// The macro must stand at global scope and before the first addColumn or QFETCH that uses the
// type.
Q_DECLARE_METATYPE(lumivo::PayloadKind)
Q_DECLARE_METATYPE(lumivo::PlaybackErrorKind)
Q_DECLARE_METATYPE(lumivo::FailureOwner)
Q_DECLARE_METATYPE(lumivo::test::FixtureRoute)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<lumivo::PlaybackErrorKind>)

namespace {

using OptKind = std::optional<PlaybackErrorKind>;

// An empty contentType adds no header at all, which is different from an empty header: reply()
// then expects the result to have no content type.
FixtureRoute route(int status, QByteArray body, QByteArray contentType = {}) {
    FixtureRoute r;
    r.status = status;
    r.body = std::move(body);
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", contentType});
    return r;
}

// Keeps the status and Location that redirect() sets and adds a body, which the probe has to deal
// with before it can move on.
FixtureRoute redirectWithBody(const QString& location, QByteArray body) {
    FixtureRoute r = FixtureRoute::redirect(location);
    r.body = std::move(body);
    return r;
}

PlaybackSource source(const QUrl& url, HeaderMap headers = {}) {
    return PlaybackSource{
        .url = url.toString(), .title = "Canal", .kind = ContentKind::live, .headers = headers};
}

// The limit here only keeps a hung probe from blocking the test run. The probe's own limits are in
// its options and should end it earlier.
ProbeResult runProbe(const StreamProbe& probe, const PlaybackSource& s,
                     std::chrono::milliseconds limit = 5s) {
    return await(probe.probe(s), limit);
}

// Caps the probe's time-out at 2000 ms, below the 5 s that runProbe waits, so a silent server
// gives a probe result and not a failed wait. A shorter time-out is kept: 300 ms stays 300 ms. The
// trickle test needs longer ones and builds its probe directly.
StreamProbe quickProbe(StreamProbe::Options options = {}) {
    options.timeout = std::min(options.timeout, std::chrono::milliseconds(2000));
    return StreamProbe(options);
}

// Expected both when there are too many redirects and when a redirect has no Location.
const QString kLoop = QStringLiteral("El servidor redirige de forma incorrecta o en bucle.");
// Expected when a redirect points to something other than HTTP, such as a file or data address.
const QString kUnusable = QStringLiteral("El servidor devolvió una respuesta no válida.");

} // namespace

class TestStreamProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void classifyPayload_data();
    void classifyPayload();
    void nothingToProbe_data();
    void nothingToProbe();
    void reply_data();
    void reply();
    void rangedRequestWithHeaders();
    void headersOnEveryHop();
    void headerWithLineBreakIsLeftOut();
    void redirects_data();
    void redirects();
    void redirectLimitIsAnOption();
    void redirectBodyErrorsAreIgnored();
    void trickle_data();
    void trickle();
    void transportErrors();
    void givenClientIsUsed();
    void probeOutlivesItsOwner();
};

void TestStreamProbe::classifyPayload_data() {
    QTest::addColumn<QString>("head");
    QTest::addColumn<PayloadKind>("kind");
    using P = PayloadKind;
    QTest::newRow("hls") << "#EXTM3U\n#EXT-X-TARGETDURATION:6\n" << P::hlsManifest;
    // Leading blanks are skipped and the #EXTM3U header may be in lower case. The #EXT-X- tags may
    // not, as the upper-case row below shows: without one in capitals the text counts as a channel
    // list.
    QTest::newRow("hls after blanks") << " \r\n\t#extm3u\n#EXT-X-VERSION:3" << P::hlsManifest;
    QTest::newRow("hls starting with extinf")
        << "#EXTINF:-1,\n#EXT-X-DISCONTINUITY" << P::hlsManifest;
    // The tag starts at character 608, after the 8 of the header line and 600 blanks. The search
    // for HLS tags must therefore go past 512 characters, or a manifest with a long preamble would
    // be reported as a channel list.
    QTest::newRow("hls tag beyond 512 characters")
        << "#EXTM3U\n" + QString(600, u' ') + "#EXT-X-ENDLIST" << P::hlsManifest;
    QTest::newRow("hls tags must be upper case") << "#EXTM3U\n#ext-x-version:3" << P::m3uPlaylist;
    QTest::newRow("channel list") << "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\",A\nhttp://h/1.ts"
                                  << P::m3uPlaylist;
    QTest::newRow("doctype") << "<!DOCTYPE html><html>" << P::html;
    QTest::newRow("html") << "\n  <HTML><body>" << P::html;
    QTest::newRow("head") << "<head><title>" << P::html;
    QTest::newRow("dash with xml prolog")
        << "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash\">" << P::dashManifest;
    QTest::newRow("dash") << "<MPD>" << P::dashManifest;
    // An XML prolog alone decides nothing; only an MPD element makes it DASH.
    QTest::newRow("other xml") << "<?xml version=\"1.0\"?><rss>" << P::binary;
    // The prolog has 21 characters, so MPD starts at 621. Unlike the HLS tags, it is looked for
    // only near the start.
    QTest::newRow("mpd past 512 characters")
        << "<?xml version=\"1.0\"?>" + QString(600, u' ') + "<MPD>" << P::binary;
    QTest::newRow("json object") << "  {\"user_info\":{}}" << P::json;
    QTest::newRow("json array") << "[1,2]" << P::json;
    // The length is given because the data contains zero bytes: without it the string would end
    // after the first two characters.
    QTest::newRow("mpeg-ts") << QString::fromLatin1("\x47\x40\x00\x10\x00", 5) << P::binary;
    QTest::newRow("empty") << "" << P::binary;
    QTest::newRow("blank") << "   " << P::binary;
}

void TestStreamProbe::classifyPayload() {
    QFETCH(QString, head);
    QFETCH(PayloadKind, kind);
    // Qualified because the test slot of the same name hides the free function inside this class.
    QCOMPARE(lumivo::classifyPayload(head), kind);
}

void TestStreamProbe::nothingToProbe_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("rtmp") << "rtmp://h/live/1";
    QTest::newRow("udp") << "udp://239.0.0.1:1234";
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("no scheme") << "h/live/1.ts";
    QTest::newRow("empty") << "";
    QTest::newRow("http without host") << "http:///x.ts";
}

// Addresses that cannot be asked over HTTP give an empty result, not an error, so the probe does
// not rule them out. The missing status is what sets this apart from a reply that was checked and
// found good. No server is needed, as no request is made.
void TestStreamProbe::nothingToProbe() {
    QFETCH(QString, url);
    const ProbeResult r = runProbe(StreamProbe(), PlaybackSource{.url = url});
    QVERIFY(!r.error);
    QVERIFY(!r.status);
    QVERIFY(!r.contentType);
    QCOMPARE(r.redirects, 0);
    QVERIFY(!r.isHls);
}

void TestStreamProbe::reply_data() {
    QTest::addColumn<FixtureRoute>("answer");
    QTest::addColumn<OptKind>("kind");
    QTest::addColumn<FailureOwner>("owner");
    QTest::addColumn<std::optional<int>>("errorStatus");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("isHls");
    using K = PlaybackErrorKind;
    using O = FailureOwner;
    // A typed empty value, since std::nullopt would not match the column type. std::optional(401)
    // deduces optional<int> and does match.
    const std::optional<int> none;
    const QByteArray ts = mediaFixture(QStringLiteral("sample.ts"));
    const QByteArray hls = mediaFixture(QStringLiteral("hls/index.m3u8"));
    // Has #EXTINF entries but no #EXT-X- tag, which makes it a list of channels and not an HLS
    // manifest.
    const QByteArray m3u =
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"uno\",Uno\nhttp://h/1.ts\n#EXTINF:-1,Dos\nhttp://h/2.ts\n";
    const QByteArray login = "<!DOCTYPE html><html><body><form>Login</form></body></html>";

    // Playable replies
    QTest::newRow("200 mpeg-ts") << route(200, ts, "video/mp2t") << OptKind() << O::unknown << none
                                 << "" << false;
    QTest::newRow("206 mpeg-ts") << route(206, ts.left(4096), "video/mp2t") << OptKind()
                                 << O::unknown << none << "" << false;
    // An empty success is not held against the stream, although there is no content to judge.
    QTest::newRow("204 empty") << route(204, {}) << OptKind() << O::unknown << none << "" << false;
    QTest::newRow("200 hls") << route(200, hls, "application/vnd.apple.mpegurl") << OptKind()
                             << O::unknown << none << "" << true;
    QTest::newRow("200 dash") << route(200, "<?xml version=\"1.0\"?><MPD/>", "application/dash+xml")
                              << OptKind() << O::unknown << none << "" << false;
    // This status only turns down the byte range that the probe itself asked for. It says nothing
    // against playing the address, so it is no error.
    QTest::newRow("416") << route(416, "") << OptKind() << O::unknown << none << "" << false;
    // What the content says
    QTest::newRow("200 channel list")
        << route(200, m3u, "audio/x-mpegurl") << OptKind(K::playlistNotStream) << O::user << none
        << "La dirección es una lista de canales M3U, no un canal. Añádela como lista en la "
           "Biblioteca."
        << false;
    // The JSON and channel-list errors carry no HTTP status, while the web page errors below carry
    // 200. The result's own status is 200 in all of them.
    QTest::newRow("200 json")
        << route(200, " \n{\"user_info\":{\"auth\":0}}", "application/json")
        << OptKind(K::htmlInsteadOfMedia) << O::provider << none
        << "El servidor respondió con datos (JSON) en lugar de vídeo. Puede indicar un token "
           "caducado o un error del proveedor."
        << false;
    QTest::newRow("200 html login page")
        << route(200, login, "text/html; charset=utf-8") << OptKind(K::htmlInsteadOfMedia)
        << O::provider << std::optional(200)
        << "El servidor devolvió una página web en lugar de datos. Puede ser un "
           "bloqueo, un portal de acceso o una dirección incorrecta."
        << false;
    // Declared as plain bytes, yet still recognised as a page: the body decides, whatever
    // Content-Type claims.
    QTest::newRow("200 html as octet-stream")
        << route(200, "\n" + login, "application/octet-stream") << OptKind(K::htmlInsteadOfMedia)
        << O::provider << std::optional(200)
        << "El servidor devolvió una página web en lugar de datos. Puede ser "
           "un bloqueo, un portal de acceso o una dirección incorrecta."
        << false;
    // What the status says
    QTest::newRow("401") << route(401, "no") << OptKind(K::unauthorized) << O::user
                         << std::optional(401)
                         << "Usuario o contraseña no válidos para este servidor." << false;
    // A WWW-Authenticate header sends Qt's network code through its authentication handling. The
    // outcome must be the same as for a bare 401.
    FixtureRoute challenge = route(401, "no");
    challenge.headers.append(
        std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Basic realm=\"iptv\""));
    QTest::newRow("401 with a challenge")
        << challenge << OptKind(K::unauthorized) << O::user << std::optional(401)
        << "Usuario o contraseña no válidos para este servidor." << false;
    // The body is the same login page that gives htmlInsteadOfMedia with a 200. With an error
    // status, the status is judged first.
    QTest::newRow("403") << route(403, login, "text/html") << OptKind(K::forbidden) << O::provider
                         << std::optional(403)
                         << "El servidor ha denegado el acceso (403). Puede deberse a "
                            "credenciales, cuenta caducada, "
                            "límite de conexiones o un bloqueo del proveedor."
                         << false;
    QTest::newRow("404") << route(404, "") << OptKind(K::notFound) << O::provider
                         << std::optional(404) << "El recurso no existe en el servidor (404)."
                         << false;
    QTest::newRow("410") << route(410, "") << OptKind(K::notFound) << O::provider
                         << std::optional(410) << "El recurso no existe en el servidor (410)."
                         << false;
    QTest::newRow("418") << route(418, "") << OptKind(K::unknown) << O::provider
                         << std::optional(418) << "Respuesta inesperada del servidor (418)."
                         << false;
    QTest::newRow("429") << route(429, "") << OptKind(K::rateLimited) << O::provider
                         << std::optional(429)
                         << "Demasiadas peticiones al servidor. Espera unos minutos." << false;
    QTest::newRow("500") << route(500, "") << OptKind(K::serverError) << O::provider
                         << std::optional(500)
                         << "El servidor del proveedor tiene un problema (500)." << false;
    QTest::newRow("503") << route(503, "busy") << OptKind(K::serverError) << O::provider
                         << std::optional(503)
                         << "El servidor del proveedor tiene un problema (503)." << false;
}

void TestStreamProbe::reply() {
    QFETCH(FixtureRoute, answer);
    QFETCH(OptKind, kind);
    QFETCH(FailureOwner, owner);
    QFETCH(std::optional<int>, errorStatus);
    QFETCH(QString, message);
    QFETCH(bool, isHls);
    FixtureServer server;
    server.route("/stream", answer);
    const ProbeResult r = runProbe(quickProbe(), source(server.url("/stream")));
    // Compared for every row, since the result keeps the server's status even when the error has
    // none.
    QCOMPARE(r.status, std::optional(answer.status));
    QCOMPARE(r.redirects, 0);
    QCOMPARE(r.isHls, isHls);
    const auto type = std::find_if(answer.headers.begin(), answer.headers.end(),
                                   [](const auto& h) { return h.first == "Content-Type"; });
    // The header value is expected whole, including parameters such as the charset of the login
    // page.
    QCOMPARE(r.contentType, type == answer.headers.end()
                                ? std::optional<QString>()
                                : std::optional(QString::fromLatin1(type->second)));
    QCOMPARE(r.error.has_value(), kind.has_value());
    if (!kind)
        return;
    QCOMPARE(r.error->kind, *kind);
    QCOMPARE(r.error->owner, owner);
    QCOMPARE(r.error->httpStatus, errorStatus);
    QCOMPARE(r.error->message, message);
    QVERIFY(!r.error->detail);
}

// The probe's own Range must win over one in the source's headers, whatever its case. Otherwise a
// list that sends "RANGE: bytes=100-" would make the probe skip the opening bytes it needs to
// recognise the content. The other headers go through as given.
void TestStreamProbe::rangedRequestWithHeaders() {
    FixtureServer server;
    server.route("/s", route(206, "G"));
    const ProbeResult r =
        runProbe(quickProbe(), source(server.url("/s"), {{"User-Agent", "Lista/1.0"},
                                                         {"Referer", "http://portal/"},
                                                         {"RANGE", "bytes=100-"}}));
    QVERIFY(!r.error);
    const QList<RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, "GET");
    // Range ends are inclusive, so 0-4095 asks for 4096 bytes, and a maxBytes of 188 below asks
    // for 0-187.
    QCOMPARE(requests[0].headers.value("range"), "bytes=0-4095");
    QCOMPARE(requests[0].headers.value("user-agent"), "Lista/1.0");
    QCOMPARE(requests[0].headers.value("referer"), "http://portal/");

    server.clearRequests();
    StreamProbe::Options small;
    small.maxBytes = 188;
    runProbe(quickProbe(small), source(server.url("/s")));
    // value(0) gives an empty request if none was recorded, so a probe that sent nothing fails the
    // comparison and does not read past the end of the list.
    QCOMPARE(server.requests().value(0).headers.value("range"), "bytes=0-187");
}

// The first redirect leads to another server with an absolute address, the second is relative and
// stays there. Custom headers must survive both, including the change of host and port, because
// each server on the way may demand them.
void TestStreamProbe::headersOnEveryHop() {
    FixtureServer first;
    FixtureServer second;
    second.route("/live/1.ts", route(200, mediaFixture("sample.ts"), "video/mp2t"));
    first.route("/go", FixtureRoute::redirect(second.url("/hop").toString(), 302));
    second.route("/hop", FixtureRoute::redirect("/live/1.ts", 307));
    const ProbeResult r = runProbe(
        quickProbe(), source(first.url("/go"), {{"User-Agent", "Lista/1.0"}, {"X-Token", "abc"}}));
    QVERIFY(!r.error);
    QCOMPARE(r.redirects, 2);
    QCOMPARE(r.status, std::optional(200));
    QList<RecordedRequest> all = first.requests() + second.requests();
    // One request at the first server and two at the second. The count also keeps the loop below
    // from passing on an empty list.
    QCOMPARE(all.size(), 3);
    for (const RecordedRequest& req : all) {
        QCOMPARE(req.headers.value("user-agent"), "Lista/1.0");
        QCOMPARE(req.headers.value("x-token"), "abc");
        QCOMPARE(req.headers.value("range"), "bytes=0-4095");
    }
}

// Headers that cannot be sent as one valid line are dropped whole, neither cut nor repaired, and
// the rest of the request still goes out.
void TestStreamProbe::headerWithLineBreakIsLeftOut() {
    FixtureServer server;
    server.route("/s", route(206, "G"));
    HeaderMap headers;
    headers.append({QStringLiteral("User-Agent"), QStringLiteral("Lista/1.0")});
    // Sent as it stands, this value would end its line and add a second header named Injected.
    headers.append({QStringLiteral("X-A"), QStringLiteral("a\r\nInjected: 1")});
    headers.append({QStringLiteral("Bad\r\nName"), QStringLiteral("v")});
    // A header name may not contain a space. The value of X-Ok shows that spaces, commas and
    // quotes are fine on the other side of the colon.
    headers.append({QStringLiteral("X Space"), QStringLiteral("v")});
    headers.append({QStringLiteral("X-Ok"), QStringLiteral("a, b; c=\"d\"")});
    const ProbeResult r = runProbe(quickProbe(), source(server.url("/s"), headers));
    QVERIFY(!r.error);
    const auto sent = server.requests().value(0).headers;
    QCOMPARE(sent.value("user-agent"), "Lista/1.0");
    QCOMPARE(sent.value("x-ok"), "a, b; c=\"d\"");
    QVERIFY(!sent.contains("x-a"));
    QVERIFY(!sent.contains("injected"));
    QVERIFY(!sent.contains("name"));
    QVERIFY(!sent.contains("x space"));
}

void TestStreamProbe::redirects_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location"); // "@" stands for the server's own address
    QTest::addColumn<bool>("followed");
    QTest::addColumn<QString>("message");
    // Resolved against /dir/start, so it becomes /dir/final.ts, the same target as in the other
    // rows that are followed.
    QTest::newRow("302 relative") << 302 << "final.ts" << true << "";
    QTest::newRow("302 absolute path") << 302 << "/dir/final.ts" << true << "";
    QTest::newRow("301 absolute url") << 301 << "@/dir/final.ts" << true << "";
    QTest::newRow("303") << 303 << "/dir/final.ts" << true << "";
    QTest::newRow("307") << 307 << "/dir/final.ts" << true << "";
    QTest::newRow("308") << 308 << "/dir/final.ts" << true << "";
    QTest::newRow("300 is a redirect too") << 300 << "/dir/final.ts" << true << "";
    QTest::newRow("304 is a redirect too") << 304 << "/dir/final.ts" << true << "";
    // Without a Location there is nowhere to go, which is reported with the same message as a
    // loop.
    QTest::newRow("302 without location") << 302 << "" << false << kLoop;
    QTest::newRow("304 without location") << 304 << "" << false << kLoop;
    QTest::newRow("to a local file") << 302 << "file:///etc/passwd" << false << kUnusable;
    QTest::newRow("to data") << 302 << "data:text/plain,hola" << false << kUnusable;
    QTest::newRow("to ftp") << 301 << "ftp://h/x.ts" << false << kUnusable;
}

void TestStreamProbe::redirects() {
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(bool, followed);
    QFETCH(QString, message);
    FixtureServer server;
    // The server's port is known only at run time, so the placeholder is filled in here:
    // "@/dir/final.ts" becomes an absolute address on this server.
    location.replace(u'@', server.url("").toString());
    FixtureRoute hop;
    hop.status = status;
    if (!location.isEmpty())
        hop.headers.append({"Location", location.toUtf8()});
    hop.body = "moved";
    server.route("/dir/start", hop);
    server.route("/dir/final.ts", route(206, "G@", "video/mp2t"));
    const ProbeResult r = runProbe(quickProbe(), source(server.url("/dir/start")));
    if (followed) {
        QVERIFY(!r.error);
        QCOMPARE(r.redirects, 1);
        QCOMPARE(r.status, std::optional(206));
        QCOMPARE(r.contentType, std::optional<QString>("video/mp2t"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).path, "/dir/final.ts");
        return;
    }
    QVERIFY(r.error);
    QCOMPARE(r.error->kind, PlaybackErrorKind::unknown);
    QCOMPARE(r.error->owner, FailureOwner::provider);
    QCOMPARE(r.error->message, message);
    // The error has no HTTP status, while the result keeps that of the refused redirect. The
    // redirect count stays 0 because only redirects actually followed are counted.
    QVERIFY(!r.error->httpStatus);
    QCOMPARE(r.status, std::optional(status));
    QCOMPARE(r.redirects, 0);
    QVERIFY(!r.contentType);
    QCOMPARE(server.requests().size(), 1);
}

void TestStreamProbe::redirectLimitIsAnOption() {
    FixtureServer server;
    server.route("/loop", FixtureRoute::redirect("/loop", 302));
    // Makes a chain from /c1 to /c6, where /c5 is the last redirect: five in all, exactly the
    // default limit.
    for (int n = 1; n <= 5; ++n)
        server.route(QStringLiteral("/c%1").arg(n),
                     FixtureRoute::redirect(QStringLiteral("/c%1").arg(n + 1), 301));
    server.route("/c6", route(200, "G", "video/mp2t"));

    // A loop: five redirects are followed, the sixth ends the probe.
    ProbeResult r = runProbe(quickProbe(), source(server.url("/loop")));
    QVERIFY(r.error);
    QCOMPARE(r.error->message, kLoop);
    QCOMPARE(r.status, std::optional(302));
    QCOMPARE(r.redirects, 5);
    // The first request plus five followed redirects. The sixth answer is read for its status but
    // not followed.
    QCOMPARE(server.requests().size(), 6);

    // Five redirects in a row still arrive.
    server.clearRequests();
    r = runProbe(quickProbe(), source(server.url("/c1")));
    QVERIFY(!r.error);
    QCOMPARE(r.redirects, 5);
    QCOMPARE(r.status, std::optional(200));

    StreamProbe::Options one;
    // /c1 leads to /c2, which uses up the limit, so the 301 from /c2 ends the probe with one
    // redirect counted.
    one.maxRedirects = 1;
    r = runProbe(quickProbe(one), source(server.url("/c1")));
    QCOMPARE(r.error->message, kLoop);
    QCOMPARE(r.redirects, 1);
    QCOMPARE(r.status, std::optional(301));
}

// By the time the body breaks off, the head has already said where to go, so the failure must not
// stop the probe.
void TestStreamProbe::redirectBodyErrorsAreIgnored() {
    FixtureServer server;
    FixtureRoute cut = redirectWithBody("/final.ts", QByteArray(1000, 'x'));
    cut.closeAfterBytes = 10; // promises 1000 bytes, closes after 10
    server.route("/cut", cut);
    server.route("/final.ts", route(206, "G", "video/mp2t"));
    const ProbeResult r = runProbe(quickProbe(), source(server.url("/cut")));
    QVERIFY(!r.error);
    QCOMPARE(r.redirects, 1);
    QCOMPARE(r.status, std::optional(206));
}

void TestStreamProbe::trickle_data() {
    QTest::addColumn<FixtureRoute>("answer");
    QTest::addColumn<qint64>("timeoutMs");
    QTest::addColumn<qint64>("drainGapMs");
    QTest::addColumn<qint64>("bodyTimeCapMs");
    QTest::addColumn<OptKind>("kind");
    QTest::addColumn<int>("redirects");

    // Larger than both the 64 KiB the probe drains from a redirect and the 4096 bytes it wants
    // from a stream, so the sender never finishes first and one of the limits has to end each
    // read.
    const QByteArray big(256 * 1024, 'x');
    FixtureRoute slowDrain = redirectWithBody("/final.ts", big);
    // One byte every 20 ms, so the whole body would take well over an hour. With the 300 ms cap
    // the read ends after about 15 bytes.
    slowDrain.chunkSize = 1;
    slowDrain.delayBetweenChunksMs = 20;
    // Each byte comes well within the gap: only the limit on the whole body ends the read.
    QTest::newRow("redirect body trickling")
        << slowDrain << 2000LL << 1000LL << 300LL << OptKind() << 1;

    FixtureRoute bigDrain = redirectWithBody("/final.ts", big);
    // The server falls silent only after 128 KiB, twice the byte cap. If that cap did not work,
    // the read would hang on the 20 s limits and the test would fail.
    bigDrain.stallAfterBytes = 128 * 1024;
    // The byte cap ends the read long before the gap or the time cap would.
    QTest::newRow("redirect body past 64 KiB")
        << bigDrain << 2000LL << 20000LL << 20000LL << OptKind() << 1;

    FixtureRoute stalledDrain = redirectWithBody("/final.ts", big);
    // After 10 bytes nothing more comes. The 150 ms gap between bytes is the limit meant to end
    // this read, as the cap on the whole body is 20 s.
    stalledDrain.stallAfterBytes = 10;
    QTest::newRow("redirect body stalls")
        << stalledDrain << 2000LL << 150LL << 20000LL << OptKind() << 1;

    // 4096 bytes at 20 ms each would take about 82 s. The two rows using this route swap the short
    // limit: first the time-out of 300 ms, then the cap on the body time, and both must end as a
    // timeout.
    FixtureRoute slowHead = route(200, big, "video/mp2t");
    slowHead.chunkSize = 1;
    slowHead.delayBetweenChunksMs = 20;
    // Fewer than 4096 bytes arrive within the probe's time-out.
    QTest::newRow("stream trickling")
        << slowHead << 300LL << 2000LL << 20000LL << OptKind(PlaybackErrorKind::timeout) << 0;
    QTest::newRow("stream trickling past the time cap")
        << slowHead << 20000LL << 2000LL << 300LL << OptKind(PlaybackErrorKind::timeout) << 0;

    FixtureRoute stalledHead = route(200, big, "video/mp2t");
    stalledHead.stallAfterBytes = 100;
    QTest::newRow("stream stalls")
        << stalledHead << 200LL << 2000LL << 20000LL << OptKind(PlaybackErrorKind::timeout) << 0;

    FixtureRoute silent;
    silent.neverAnswer = true;
    QTest::newRow("no head") << silent << 200LL << 2000LL << 20000LL
                             << OptKind(PlaybackErrorKind::timeout) << 0;
}

void TestStreamProbe::trickle() {
    QFETCH(FixtureRoute, answer);
    QFETCH(qint64, timeoutMs);
    QFETCH(qint64, drainGapMs);
    QFETCH(qint64, bodyTimeCapMs);
    QFETCH(OptKind, kind);
    QFETCH(int, redirects);
    FixtureServer server;
    server.route("/s", answer);
    server.route("/final.ts", route(206, "G", "video/mp2t"));
    StreamProbe::Options options;
    options.timeout = std::chrono::milliseconds(timeoutMs);
    options.drainGap = std::chrono::milliseconds(drainGapMs);
    options.bodyTimeCap = std::chrono::milliseconds(bodyTimeCapMs);
    // Built without quickProbe, whose 2000 ms cap would cut in before the limit that the row with
    // a 20000 ms time-out is about.
    const StreamProbe probe(options);
    QElapsedTimer clock;
    clock.start();
    // Far below every limit that the case does not mean to reach.
    const ProbeResult r = runProbe(probe, source(server.url("/s")), 4s);
    // Shows that the intended limit ended the probe: falling back on one of the 20000 ms limits
    // would take far longer than 3 s. The elapsed milliseconds are printed on failure.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(r.redirects, redirects);
    // Turns the error into an optional kind, so one comparison checks both whether there is an
    // error and which one.
    QCOMPARE(r.error ? std::optional(r.error->kind) : OptKind(), kind);
    if (kind) {
        QVERIFY(!r.status); // a transport failure leaves no status behind
        QCOMPARE(r.error->owner, FailureOwner::unknown);
    } else {
        // A redirect whose body was abandoned still leads on to the final route, so the probe ends
        // with its 206 and no error.
        QCOMPARE(r.status, std::optional(206));
    }
}

void TestStreamProbe::transportErrors() {
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The listener closes at the end of this block,
        // so a connection to that port is refused at once and does not time out.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    const ProbeResult refused = runProbe(
        quickProbe(), PlaybackSource{.url = QStringLiteral("http://127.0.0.1:%1/x.ts").arg(port)});
    QVERIFY(refused.error);
    QCOMPARE(refused.error->kind, PlaybackErrorKind::network);
    QVERIFY(!refused.status);
    QCOMPARE(refused.redirects, 0);

    // A failure after a redirect keeps the count of redirects followed.
    FixtureServer server;
    server.route("/go",
                 FixtureRoute::redirect(QStringLiteral("http://127.0.0.1:%1/x.ts").arg(port)));
    const ProbeResult later = runProbe(quickProbe(), source(server.url("/go")));
    QCOMPARE(later.error->kind, PlaybackErrorKind::network);
    // The redirect is counted when it is followed, before the connection to its target fails.
    QCOMPARE(later.redirects, 1);
}

// Probes twice through one manager supplied from outside, so the first probe must leave the client
// usable. The manager is declared before the options and the probe, and so outlives both.
void TestStreamProbe::givenClientIsUsed() {
    FixtureServer server;
    // Sent without a Content-Type, so isHls can come only from the body.
    server.route("/s", route(200, mediaFixture("hls/index.m3u8")));
    QNetworkAccessManager manager;
    StreamProbe::Options options;
    options.client = HttpClient(&manager);
    const StreamProbe probe(options);
    for (int i = 0; i < 2; ++i)
        QVERIFY(runProbe(probe, source(server.url("/s"))).isHls);
    // Two requests for two probes: the second answer was fetched again and not taken from a cache.
    QCOMPARE(server.requests().size(), 2);
}

void TestStreamProbe::probeOutlivesItsOwner() {
    FixtureServer server;
    FixtureRoute late = route(206, "G", "video/mp2t");
    // Holds the reply back, so the request is surely still under way when the probe is deleted.
    late.delayBeforeHeadMs = 50;
    server.route("/s", late);
    auto probe = std::make_unique<StreamProbe>();
    // The task starts here and suspends waiting for the reply. The source is a temporary that dies
    // at the end of this line and the probe goes on the next, so the running task must hold its
    // own copies of the source, the options and the client.
    QCoro::Task<ProbeResult> task = probe->probe(source(server.url("/s")));
    probe.reset(); // the session that owned it went away mid-probe
    const ProbeResult r = await(std::move(task), 5s);
    QVERIFY(!r.error);
    QCOMPARE(r.status, std::optional(206));
}

LUMIVO_TEST_MAIN(TestStreamProbe)
#include "tst_stream_probe.moc"

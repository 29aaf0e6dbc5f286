/*
 * Tests the update service below the user interface: verifying a signed notice, asking the server
 * for one, and downloading the installer it names. Helpers build the payload, Signer signs it and
 * wraps it into a notice, and a local HTTPS fixture server delivers it or misbehaves on request.
 * Failures are expected as UpdateException, whose code and Spanish message are both compared. The
 * tests share one server and one cache folder, so a test that downloads successfully deletes its
 * file, or later checks of the folder's contents would fail.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "test_main.h"

#include "update/update_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <sodium.h>

using namespace lumivo;
using namespace lumivo::test;

namespace {

struct Signer {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // The id under which config() registers the public key and which each notice names, so that
    // the service can look the key up.
    QString kid = QStringLiteral("0123456789abcdef");

    Signer() {
        // Zero and 1 both mean that the library is ready; 1 says it had been initialised before.
        if (sodium_init() < 0)
            qFatal("sodium");
        crypto_sign_keypair(pk, sk);
    }
    QString publicKey() const {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64());
    }
    // Returns the raw 64-byte signature; notice() encodes it as base64 for the JSON.
    QByteArray sign(const QByteArray& data) const {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()),
                             quint64(data.size()), sk);
        return sig;
    }
    // A notice whose "datos" is `data` signed as it stands.
    QByteArray notice(const QByteArray& data) const {
        // "datos" holds the payload as text, so the signed bytes come back unchanged from the
        // outer JSON whatever its spacing or key order.
        QJsonObject outer{{"v", 1},
                          {"kid", kid},
                          {"datos", QString::fromUtf8(data)},
                          {"firma", QString::fromLatin1(sign(data).toBase64())}};
        return QJsonDocument(outer).toJson(QJsonDocument::Compact);
    }
};

// The defaults pass every check of the entry: an https address on the given host, a size within
// range and 64 lower-case hex digits. A test overrides just the part it wants to break.
QJsonObject windowsEntry(const QString& host, qint64 size = 1000,
                         const QString& sha = QString(64, u'a')) {
    return QJsonObject{{"url", QStringLiteral("https://%1/descargas/Lumivo-Setup.exe").arg(host)},
                       {"tamano", size},
                       {"sha256", sha}};
}

// Returns the unsigned payload; Signer::notice adds the signature.
QByteArray signedData(const QJsonObject& windows, qint64 build = 40,
                      const QString& version = "1.2.3") {
    QJsonObject d{{"app", "lumivo"},       {"version", version},
                  {"build", build},        {"notas", "Mejoras"},
                  {"fecha", "2026-12-01"}, {"plataformas", QJsonObject{{"windows", windows}}}};
    return QJsonDocument(d).toJson(QJsonDocument::Compact);
}

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A folder that does not exist gives an empty list, so this also works when a download failed
// before creating it.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files);
}

} // namespace

class TestUpdateService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void parseVerified_data();
    void parseVerified();
    void noticeWithoutWindowsOffersNothing();
    void check_data();
    void check();
    void checkUnconfigured();
    void downloadVerified();
    void downloadFailures_data();
    void downloadFailures();
    void concurrentDownloadsShareOne();

private:
    UpdateConfig config() const;
    UpdateService service(qint64 build = 38) const;

    Signer m_signer;
    std::unique_ptr<FixtureServer> m_server;
    QTemporaryDir m_cache;
    QString m_host;
};

// Must finish before anything calls config(), which reads m_host: the port is known only once the
// server exists.
void TestUpdateService::initTestCase() {
    m_server = std::make_unique<FixtureServer>(FixtureServer::Options{true});
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // Makes the fixture's certificate acceptable to https requests throughout this process.
    conf.addCaCertificates(QSslCertificate::fromData(m_server->certificatePem()));
    QSslConfiguration::setDefaultConfiguration(conf);
    m_host = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
}

UpdateConfig TestUpdateService::config() const {
    UpdateConfig c;
    c.siteHost = m_host;
    c.keys.insert(m_signer.kid, m_signer.publicKey());
    c.cacheFolder = m_cache.path();
    return c;
}

// Short limits keep the failure cases quick. The 300 ms gap limit is what ends the "stalled body"
// download, while the 2000 ms limits leave time for ordinary answers.
UpdateService TestUpdateService::service(qint64 build) const {
    UpdateService s(build, config());
    s.headTimeout = std::chrono::milliseconds(2000);
    s.gapTimeout = std::chrono::milliseconds(300);
    s.noticeTimeout = std::chrono::milliseconds(2000);
    return s;
}

void TestUpdateService::parseVerified_data() {
    QTest::addColumn<QByteArray>("notice");
    QTest::addColumn<QString>("detail"); // empty: accepted

    const QString host = QStringLiteral("127.0.0.1:%1").arg(0); // replaced below
    Q_UNUSED(host);
    // Produces a correctly signed notice, so a row built with it can fail only on the payload
    // value it changes.
    const auto ok = [&](const QJsonObject& w, qint64 build = 40, const QString& version = "1.2.3") {
        return m_signer.notice(signedData(w, build, version));
    };
    const QString h = QStringLiteral("update.test");
    QTest::newRow("valid") << ok(windowsEntry(h)) << "";
    // 314572800 is 300 * 1024 * 1024 and is still accepted; the "size too big" row adds one byte
    // and is refused.
    QTest::newRow("largest size") << ok(windowsEntry(h, 314572800)) << "";
    QTest::newRow("not json") << QByteArray("{nope") << "no es JSON";
    // This notice also names an unknown key, yet the answer is "formato": the format version is
    // checked before the key.
    QTest::newRow("version 2") << QByteArray(R"({"v":2,"kid":"a","datos":"{}","firma":"AA=="})")
                               << "formato";
    QTest::newRow("array") << QByteArray("[1]") << "formato";
    // Key "a" is unknown here too, but the missing field is reported first.
    QTest::newRow("missing firma") << QByteArray(R"({"v":1,"kid":"a","datos":"{}"})") << "campos";
    // All fields are present and the signature is useless, so this shows that the key is looked up
    // before the signature is checked.
    QTest::newRow("unknown key")
        << QByteArray(R"({"v":1,"kid":"ffffffffffffffff","datos":"{}","firma":"AA=="})")
        << "clave desconocida";
    {
        // These rows start from a valid notice and change one field, which leaves the signature as
        // the only possible reason for refusal.
        QJsonObject o = QJsonDocument::fromJson(ok(windowsEntry(h))).object();
        o["firma"] = "not base64!";
        QTest::newRow("signature not base64") << QJsonDocument(o).toJson() << "firma";
        // Valid base64, but one byte short of the 64 that an Ed25519 signature needs. It must be
        // refused by length, before verification reads 64 bytes from it.
        o["firma"] = QString::fromLatin1(QByteArray(63, 'x').toBase64());
        QTest::newRow("signature 63 bytes") << QJsonDocument(o).toJson() << "firma incorrecta";
        QJsonObject t = QJsonDocument::fromJson(ok(windowsEntry(h))).object();
        QString datos = t["datos"].toString();
        // The payload stays valid JSON with a plausible version, so only the signature can reveal
        // the change.
        datos.replace("1.2.3", "1.2.4");
        t["datos"] = datos;
        QTest::newRow("data changed after signing")
            << QJsonDocument(t).toJson() << "firma incorrecta";
    }
    // Properly signed, as are the rows after it: the payload is parsed only once its signature has
    // been verified.
    QTest::newRow("datos not json") << m_signer.notice("{oops") << "datos";
    // Everything but the app name is missing, so the name must be checked before the version,
    // build and platforms.
    QTest::newRow("other app") << m_signer.notice(R"({"app":"otra"})") << "aplicación";
    // Two numbers are not enough; a version such as 1.2.3 is expected.
    QTest::newRow("bad version") << ok(windowsEntry(h), 40, "1.2") << "versión";
    QTest::newRow("build 0") << ok(windowsEntry(h), 0) << "compilación";
    QTest::newRow("no platforms") << m_signer.notice(
                                         R"({"app":"lumivo","version":"1.0.0","build":3})")
                                  << "plataformas";
    QTest::newRow("windows not object")
        << m_signer.notice(
               R"({"app":"lumivo","version":"1.0.0","build":3,"plataformas":{"windows":5}})")
        << "plataforma";
    // Even a signed notice may not send the download over plain http or, in the next row, to a
    // host other than siteHost.
    QJsonObject http = windowsEntry(h);
    http["url"] = "http://update.test/descargas/x.exe";
    QTest::newRow("http address") << ok(http) << "dirección de descarga";
    QJsonObject other = windowsEntry(h);
    other["url"] = "https://elsewhere.test/x.exe";
    QTest::newRow("other host") << ok(other) << "dirección de descarga";
    QTest::newRow("size 0") << ok(windowsEntry(h, 0)) << "tamaño";
    QTest::newRow("size too big") << ok(windowsEntry(h, 314572801)) << "tamaño";
    // The right length and valid hex, but only lower-case digits are accepted.
    QTest::newRow("upper-case digest") << ok(windowsEntry(h, 10, QString(64, u'A'))) << "huella";
}

void TestUpdateService::parseVerified() {
    QFETCH(QByteArray, notice);
    QFETCH(QString, detail);
    UpdateConfig c = config();
    // The rows are built for this fixed name rather than for the fixture server. Nothing is
    // requested, so the host need not exist.
    c.siteHost = QStringLiteral("update.test");
    if (detail.isEmpty()) {
        const std::optional<UpdateInfo> info =
            UpdateService::parseVerified(QString::fromUtf8(notice), c);
        QVERIFY(info);
        QCOMPARE(info->version, "1.2.3");
        QCOMPARE(info->build, 40);
        QCOMPARE(info->notes, "Mejoras");
        QCOMPARE(info->asset.url.host(), "update.test");
        return;
    }
    // Every refusal has the code "invalid", so the detail inside the message is what tells the
    // rows apart. For "size 0" the full text is "Aviso de actualización no válido: tamaño."
    try {
        (void)UpdateService::parseVerified(QString::fromUtf8(notice), c);
        QFAIL("accepted");
    } catch (const UpdateException& e) {
        QCOMPARE(e.code(), "invalid");
        QCOMPARE(e.message(), QStringLiteral("Aviso de actualización no válido: %1.").arg(detail));
    }
}

// A platform list without Windows is a valid notice with nothing to offer, so the result is empty.
// A notice without any list is an error, as the "no platforms" row shows.
void TestUpdateService::noticeWithoutWindowsOffersNothing() {
    const QByteArray data =
        R"({"app":"lumivo","version":"1.0.0","build":3,"plataformas":{"linux":{}}})";
    QVERIFY(!UpdateService::parseVerified(QString::fromUtf8(m_signer.notice(data)), config()));
}

void TestUpdateService::check_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("publishedBuild");
    QTest::addColumn<qint64>("runningBuild");
    QTest::addColumn<QString>("expected"); // "update", "none" or the exception's code

    QTest::newRow("newer build") << 200 << qint64(40) << qint64(38) << "update";
    QTest::newRow("same build") << 200 << qint64(38) << qint64(38) << "none";
    // The body still holds a valid notice for a newer build, so "none" can only come from the
    // status. An unpublished notice is not an error.
    QTest::newRow("no notice") << 404 << qint64(40) << qint64(38) << "none";
    QTest::newRow("server error") << 503 << qint64(40) << qint64(38) << "http";
}

void TestUpdateService::check() {
    QFETCH(int, status);
    QFETCH(qint64, publishedBuild);
    QFETCH(qint64, runningBuild);
    QFETCH(QString, expected);
    // The same signed body is sent with every status, so only the status and the two builds decide
    // the outcome.
    FixtureRoute route = FixtureRoute::json(
        m_signer.notice(signedData(windowsEntry(m_host), publishedBuild)), status);
    m_server->route("/descargas/latest.json", route);
    UpdateService s = service(runningBuild);
    try {
        const std::optional<UpdateInfo> info = await(s.check());
        QCOMPARE(info ? QStringLiteral("update") : QStringLiteral("none"), expected);
    } catch (const UpdateException& e) {
        // Reached by the 503 row, where the message must name the status the server sent.
        QCOMPARE(e.code(), expected);
        QCOMPARE(e.message(),
                 QStringLiteral("El servidor de actualizaciones respondió %1.").arg(status));
    }
    // The request is recorded whatever the answer was, so the header is checked for failed checks
    // as well.
    const RecordedRequest last = m_server->requests().last();
    QCOMPARE(last.headers.value("accept"), "application/json");
}

void TestUpdateService::checkUnconfigured() {
    // A default configuration names no site and holds no keys, so check() has to stop with its own
    // code.
    UpdateConfig none;
    UpdateService s(38, none);
    try {
        (void)await(s.check());
        QFAIL("checked without a configured site");
    } catch (const UpdateException& e) {
        QCOMPARE(e.code(), "unconfigured");
    }
    // An oversized or silent notice ends the check as a network failure.
    FixtureRoute big = FixtureRoute::json(QByteArray(70 * 1024, ' '));
    m_server->route("/descargas/latest.json", big);
    UpdateService s2 = service();
    try {
        (void)await(s2.check());
        QFAIL("accepted an oversized notice");
    } catch (const UpdateException& e) {
        QCOMPARE(e.code(), "network");
        QCOMPARE(e.message(), "No se ha podido comprobar si hay actualizaciones.");
    }
}

void TestUpdateService::downloadVerified() {
    const QByteArray installer(150000, 'i');
    FixtureRoute route = FixtureRoute::text(installer, "application/octet-stream");
    // 150000 bytes arrive as three chunks of 40000 and one of 30000, so the file is put together
    // from several reads.
    route.chunkSize = 40000;
    // The same path in its encoded and decoded spelling, so the route is found in either form.
    m_server->route("/descargas/Lumivo%5C..%5CSetup.exe", route);
    m_server->route("/descargas/Lumivo\\..\\Setup.exe", route);
    // The address ends in backslashes and ".." to show that the saved file's name comes from the
    // version and not from the address. arg() replaces only the lowest-numbered marker, %1, so the
    // %5C sequences stay as they are.
    UpdateInfo info{
        "1.2.3", 40, "",
        UpdateAsset{
            QUrl(QStringLiteral("https://%1/descargas/Lumivo%5C..%5CSetup.exe").arg(m_host)),
            installer.size(), sha256Hex(installer)}};
    UpdateService s = service();
    QList<std::pair<qint64, qint64>> progress;
    const QString file = await(s.download(info, [&](qint64 r, qint64 t) {
        progress.append({r, t});
    }));
    QCOMPARE(QFileInfo(file).fileName(), "Lumivo-Setup-1.2.3.exe");
    QCOMPARE(QFileInfo(file).absolutePath(), QDir(m_cache.path()).filePath("updates"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), installer);
    QVERIFY(!progress.isEmpty());
    // The last report must be complete, 150000 of 150000, or a progress display would stop short
    // of the end.
    QCOMPARE(progress.last(), std::make_pair(qint64(installer.size()), qint64(installer.size())));
    // Exactly one file: no partial download may stay beside the finished one.
    QCOMPARE(filesIn(QDir(m_cache.path()).filePath("updates")),
             QStringList{"Lumivo-Setup-1.2.3.exe"});
    QFile::remove(file);
}

void TestUpdateService::downloadFailures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    // Four bytes too many, 50004 instead of 50000, are reported as "size" and not as a digest
    // mismatch.
    QTest::newRow("bigger than announced") << "bigger"
                                           << "size"
                                           << "La descarga es más grande de lo anunciado.";
    // The length is right, so only the digest can reveal the change.
    QTest::newRow("one byte changed")
        << "changed"
        << "integrity"
        << "El archivo descargado no coincide con el publicado; no se instalará.";
    // 49999 bytes are served as a complete answer. Nothing was interrupted, so this is an
    // integrity failure, unlike the lost connection below.
    QTest::newRow("shorter than announced")
        << "shorter"
        << "integrity"
        << "El archivo descargado no coincide con el publicado; no se instalará.";
    QTest::newRow("connection lost") << "dropped"
                                     << "network"
                                     << "La descarga se ha interrumpido.";
    QTest::newRow("stalled body") << "stalled"
                                  << "network"
                                  << "La descarga se ha interrumpido.";
    QTest::newRow("not found") << "404"
                               << "http"
                               << "La descarga respondió 404.";
}

void TestUpdateService::downloadFailures() {
    QFETCH(QString, fault);
    QFETCH(QString, code);
    QFETCH(QString, message);
    // Stays untouched and supplies the announced size and digest; the faults are applied to the
    // route's copy.
    const QByteArray installer(50000, 'x');
    QByteArray served = installer;
    FixtureRoute route = FixtureRoute::text(served, "application/octet-stream");
    // Five chunks of 10000 bytes, so stopping after 20000 cuts the body in the middle, when part
    // of it has already arrived.
    route.chunkSize = 10000;
    if (fault == u"bigger")
        route.body = installer + "more";
    else if (fault == u"changed")
        route.body[100] = 'y';
    else if (fault == u"shorter")
        route.body.chop(1);
    else if (fault == u"dropped")
        route.closeAfterBytes = 20000;
    else if (fault == u"stalled")
        route.stallAfterBytes = 20000;
    else if (fault == u"404")
        route.status = 404;
    m_server->route("/descargas/f.exe", route);
    UpdateInfo info{"2.0.0", 41, "",
                    UpdateAsset{QUrl(QStringLiteral("https://%1/descargas/f.exe").arg(m_host)),
                                installer.size(), sha256Hex(installer)}};
    UpdateService s = service();
    try {
        (void)await(s.download(info));
        QFAIL("download accepted");
    } catch (const UpdateException& e) {
        QCOMPARE(e.code(), code);
        QCOMPARE(e.message(), message);
    }
    // A failed download leaves nothing behind, neither a partial file nor one under the final
    // name.
    QCOMPARE(filesIn(QDir(m_cache.path()).filePath("updates")), QStringList());
}

void TestUpdateService::concurrentDownloadsShareOne() {
    const QByteArray installer(80000, 'c');
    FixtureRoute route = FixtureRoute::text(installer, "application/octet-stream");
    // Four chunks with 20 ms between them keep the first download running while the second service
    // asks for the same file.
    route.chunkSize = 20000;
    route.delayBetweenChunksMs = 20;
    m_server->route("/descargas/c.exe", route);
    m_server->clearRequests();
    UpdateInfo info{"3.0.0", 50, "",
                    UpdateAsset{QUrl(QStringLiteral("https://%1/descargas/c.exe").arg(m_host)),
                                installer.size(), sha256Hex(installer)}};
    // Two separate services with the same cache folder, so sharing has to work across instances
    // and not just within one.
    UpdateService a = service();
    UpdateService b = service();
    QString first, second;
    int finished = 0;
    // The coroutine keeps using this lambda's captures after it suspends, so the lambda is a named
    // local that outlives both tasks.
    const auto fetch = [&](UpdateService& s, QString& out) -> QCoro::Task<> {
        out = co_await s.download(info);
        ++finished;
    };
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        // QCoro tasks start running when called, so both downloads are under way before the first
        // co_await. Awaiting each call directly would run them one after the other and test
        // nothing shared.
        auto t1 = fetch(a, first);
        auto t2 = fetch(b, second);
        co_await std::move(t1);
        co_await std::move(t2);
    }));
    QCOMPARE(finished, 2);
    QCOMPARE(first, second);
    // Both callers received a path, yet the server saw a single request.
    QCOMPARE(m_server->requests().size(), 1);
    QVERIFY(QFile::exists(first));
    // Both paths are equal, so one removal clears the shared cache folder.
    QFile::remove(first);
}

LUMIVO_TEST_MAIN(TestUpdateService)
#include "tst_update_service.moc"

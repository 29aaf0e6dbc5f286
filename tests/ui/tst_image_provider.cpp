/*
 * Follows a picture from its address to the decoded image: the id in the image URL, the download,
 * the decoding at the asked size, the cache and the reply. Most tests make a Wish through an
 * ImageProvider while a local FixtureServer plays the network; the server's recorded requests and
 * the loader's stats show what was really downloaded. Cache and loader are shared by the whole
 * process through ImageCache, so init() resets both before each test. Where the order of events
 * matters, a FixtureFeed keeps a download open until the test lets it go on. The last test runs a
 * loader and a thread of its own, because it stops them.
 */
#include "fixture_server.h"
#include "log_capture.h"
#include "test_main.h"

#include "ui/image_budget.h"
#include "ui/image_provider.h"
#include "ui/image_provider_decode.h"
#include "ui/image_provider_loader.h"

#include <QBuffer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

using namespace lumivo;
using namespace std::chrono_literals;
using test::FixtureFeed;
using test::FixtureRoute;
using test::FixtureServer;

namespace {

// Encodes in memory. The buffer writes into bytes, which is declared first so that it outlives the
// buffer.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// One flat colour compresses very well, so even a picture with many pixels makes a small file. The
// pixel-limit row in failures() needs that to stay under the byte limit.
QByteArray picture(int width, int height, const char* format = "PNG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x8E, 0x44, 0xF5));
    return encoded(image, format);
}

// Says image/png whatever the bytes are: the tests also send JPEG, junk and empty bodies through
// it.
FixtureRoute pictureRoute(const QByteArray& bytes) {
    return FixtureRoute::text(bytes, "image/png");
}

// A route whose body the test hands out: the download stays open until it does.
FixtureRoute heldRoute(const std::shared_ptr<FixtureFeed>& feed) {
    FixtureRoute route;
    // Chunked, because the length of the body is not known when the head is sent.
    route.framing = FixtureRoute::Framing::chunked;
    route.headers = {{"Content-Type", "image/png"}};
    route.feed = feed;
    return route;
}

// The provider id of any address, also of one sourceFor refuses.
QString idOf(const QString& address) {
    // The URL-safe alphabet has no slash, so an id stays one piece of the URL's path; the padding
    // is dropped. For example "http" becomes "aHR0cA".
    return QString::fromLatin1(
        address.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A failed wish has a null image and a filled error, a successful one an empty error.
struct Answer {
    QImage image;
    QString error;
};

// One wish through the provider, as Qt's reader thread makes it.
class Wish {
public:
    // m_response is declared before m_finished, so the response exists when the spy attaches to it
    // and is destroyed after the spy.
    Wish(ImageProvider& provider, const QString& address, QSize size = {})
        : m_response(provider.requestImageResponse(idOf(address), size))
        , m_finished(m_response.get(), &QQuickImageResponse::finished) {}

    // Looks at the count instead of waiting for the next signal, so a wish that has already
    // finished returns at once. The event loop runs meanwhile.
    bool wait(int ms = 5000) {
        return QTest::qWaitFor([&] { return m_finished.count() > 0; }, ms);
    }
    [[nodiscard]] int finishedCount() const { return int(m_finished.count()); }
    // Cancelling does not replace the finished signal: a cancelled wish still has to finish, once,
    // and the tests wait for that.
    void cancel() { m_response->cancel(); }

    // Meant to be called after wait(). The caller owns the texture factory, hence the unique_ptr;
    // with no factory the image stays null.
    Answer answer() {
        Answer a;
        a.error = m_response->errorString();
        if (std::unique_ptr<QQuickTextureFactory> factory{m_response->textureFactory()})
            a.image = factory->image();
        return a;
    }

private:
    std::unique_ptr<QQuickImageResponse> m_response;
    QSignalSpy m_finished;
};

// Runs one wish to its end, so two calls in a row never overlap. Tests that need several wishes
// open at once build Wish objects themselves.
Answer load(ImageProvider& provider, const QString& address, QSize size = {}) {
    Wish wish(provider, address, size);
    if (!wish.wait())
        return {{}, QStringLiteral("no answer")};
    return wish.answer();
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and also around each data row, so
// rows do not see each other's cached pictures or stats.
class TestImageProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void decodedSizes_data();
    void decodedSizes();
    void cacheKeepsTheRecentWithinItsBudget();
    void addresses_data();
    void addresses();

    void decodesAtTheRequestedSize_data();
    void decodesAtTheRequestedSize();
    void otherSchemesAreNeverRequested_data();
    void otherSchemesAreNeverRequested();
    void failures_data();
    void failures();
    void failedImageLogsNoCredentials();
    void badAddressesEndTheirReplyOnce_data();
    void badAddressesEndTheirReplyOnce();
    void answersFromTheCache();
    void budgetEvictsTheOldest();
    void cachedSourceAnswersOnlyFromMemory();

    void sharesOneDownloadPerAddress();
    void limitsDownloadsAtOnce();
    void cancelledBeforeItsTurnIsNeverRequested();
    void cancelledDownloadStopsAtItsNextPiece();
    void wishRightAfterADownloadWasGivenUpGetsItsPicture();
    void stopEndsTheDownloadsUnderWay();

private:
    // Called directly, without a QML engine; only the log test hands a provider to an engine.
    ImageProvider m_provider;
};

void TestImageProvider::init() {
    ImageCache::instance().clear();
    // Default limits undo what an earlier test set, such as a single download at a time.
    ImageCache::instance().loader().setLimits({});
    // Starts the counters at zero, so tests can compare absolute numbers.
    ImageCache::instance().loader().resetStats();
}

void TestImageProvider::cleanup() {
    // Undoes the small budget of budgetEvictsTheOldest() also when that test fails halfway.
    setImageBudgetBytes(kImageBudgetDefault);
}

void TestImageProvider::decodedSizes_data() {
    QTest::addColumn<QSize>("original");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");
    // A side of 0 is left open and follows from the proportions: 150 / 600 is a quarter, and 900 /
    // 4 = 225.
    QTest::newRow("width only") << QSize(600, 900) << QSize(150, 0) << QSize(150, 225);
    QTest::newRow("height only") << QSize(600, 900) << QSize(0, 300) << QSize(200, 300);
    // The tighter side decides: 300 / 900 is a third, 300 / 600 a half, so the third applies and
    // the width becomes 200.
    QTest::newRow("both: fits inside") << QSize(600, 900) << QSize(300, 300) << QSize(200, 300);
    // A default QSize is -1 by -1, which counts as no wish, the same as 0.
    QTest::newRow("nothing asked") << QSize(600, 900) << QSize() << QSize(600, 900);
    QTest::newRow("never enlarged") << QSize(100, 150) << QSize(300, 0) << QSize(100, 150);
    // 333 * 0.15 = 49.95, which must round to 50 and not be cut to 49.
    QTest::newRow("rounded") << QSize(1000, 333) << QSize(150, 0) << QSize(150, 50);
    // 1 * 100 / 2000 rounds to 0, and an image without height would be no image, so the side is
    // held at 1.
    QTest::newRow("thin stays a pixel") << QSize(2000, 1) << QSize(100, 0) << QSize(100, 1);
}

void TestImageProvider::decodedSizes() {
    QFETCH(QSize, original);
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);
    QCOMPARE(decodedSize(original, requested), expected);
}

void TestImageProvider::cacheKeepsTheRecentWithinItsBudget() {
    qint64 budget = 100'000;
    // The cache asks for its budget through this function instead of keeping a number, so the
    // change to the variable further down reaches it.
    PictureCache cache([&] { return budget; });
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied); // 40 000 bytes
    image.fill(Qt::red);
    cache.insert("a", image);
    cache.insert("b", image);
    QCOMPARE(cache.bytes(), 80'000);
    QVERIFY(cache.find("a")); // a is now the most recent
    // Three pictures would take 120 000 bytes of 100 000, so one has to go. That is b, because the
    // find() above moved a ahead of it.
    cache.insert("c", image);
    QCOMPARE(cache.count(), 2);
    QVERIFY(!cache.find("b"));
    QVERIFY(cache.find("a"));
    QVERIFY(cache.find("c"));

    // Stored again under its key, a picture counts once.
    cache.insert("c", image);
    QCOMPARE(cache.bytes(), 80'000);

    // Larger than the whole budget: not kept, and nothing else is lost for it.
    cache.insert("huge", QImage(400, 400, QImage::Format_ARGB32_Premultiplied));
    // 400 * 400 * 4 = 640 000 bytes, over the budget even in an empty cache. Evicting for it would
    // empty the cache for nothing.
    QVERIFY(!cache.find("huge"));
    QCOMPARE(cache.count(), 2);

    // A smaller budget applies at the next store.
    budget = 50'000;
    cache.insert("d", image);
    // Only one picture of 40 000 bytes fits into 50 000, so storing d pushes out both a and c.
    QCOMPARE(cache.count(), 1);
    QVERIFY(cache.find("d"));
    QVERIFY(cache.bytes() <= budget);

    cache.clear();
    QCOMPARE(cache.bytes(), 0);
    QCOMPARE(cache.count(), 0);
}

// Only http and https addresses with a host count as pictures; capitals in the scheme and blanks
// around the address do not matter.
void TestImageProvider::addresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("picture");
    QTest::newRow("http") << "http://cdn.example/p/1.jpg" << true;
    QTest::newRow("https") << "https://cdn.example/p/1.jpg?w=300&h=450" << true;
    QTest::newRow("capitals") << "HTTPS://CDN.example/p.png" << true;
    QTest::newRow("spaces around") << "  https://cdn.example/p.png " << true;
    QTest::newRow("credentials in the path")
        << "http://srv.example:8080/movie/user/secret/12.jpg" << true;
    QTest::newRow("ftp") << "ftp://cdn.example/p.png" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("path") << "/home/user/p.png" << false;
    QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << false;
    QTest::newRow("qrc") << "qrc:/Lumivo/assets/images/logo.png" << false;
    QTest::newRow("no host") << "http:///p.png" << false;
    QTest::newRow("empty") << "" << false;
}

void TestImageProvider::addresses() {
    QFETCH(QString, address);
    QFETCH(bool, picture);
    QCOMPARE(ImageCache::isPictureAddress(address), picture);
    const QUrl source = ImageCache::sourceFor(address);
    // A refused address gives an empty URL, so QML has no source to load.
    QCOMPARE(source.isEmpty(), !picture);
    if (!picture)
        return;
    QCOMPARE(source.scheme(), QStringLiteral("image"));
    QCOMPARE(source.host(), QStringLiteral("lumivo"));
    // Qt hands the provider what follows "image://lumivo/".
    QCOMPARE(ImageCache::addressOf(source.path().mid(1)), address.trimmed());
}

void TestImageProvider::decodesAtTheRequestedSize_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("png at a card's width") << QByteArray("PNG") << QSize(150, 0) << QSize(150, 225);
    QTest::newRow("jpeg at a card's width")
        << QByteArray("JPEG") << QSize(150, 0) << QSize(150, 225);
    QTest::newRow("as it is") << QByteArray("PNG") << QSize() << QSize(600, 900);
    QTest::newRow("not enlarged") << QByteArray("JPEG") << QSize(1200, 0) << QSize(600, 900);
}

void TestImageProvider::decodesAtTheRequestedSize() {
    QFETCH(QByteArray, format);
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);
    FixtureServer server;
    // The JPEG rows are served as image/png too, so the announced type must not decide how the
    // bytes are read.
    server.route("/p", pictureRoute(picture(600, 900, format.constData())));
    const Answer a = load(m_provider, server.url("/p").toString(), requested);
    QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
    QCOMPARE(a.image.size(), expected);
}

void TestImageProvider::otherSchemesAreNeverRequested_data() {
    QTest::addColumn<QString>("scheme");
    QTest::newRow("ftp") << "ftp";
    QTest::newRow("file") << "file";
    QTest::newRow("gopher") << "gopher";
    QTest::newRow("none") << "";
}

void TestImageProvider::otherSchemesAreNeverRequested() {
    QFETCH(QString, scheme);
    FixtureServer server;
    server.route("/p", pictureRoute(picture(10, 10)));
    QString address = server.url("/p").toString();
    // Swaps the leading "http" for the row's scheme and leaves host and port, so a request sent by
    // mistake could still reach the server and be counted.
    address.replace(0, 4, scheme.isEmpty() ? QString() : scheme);
    if (scheme.isEmpty())
        address = address.mid(address.indexOf(u'/') + 2);
    const Answer a = load(m_provider, address, QSize(100, 0));
    QVERIFY(a.image.isNull());
    QVERIFY(!a.error.isEmpty());
    // An address may hold credentials, so the error may not quote it.
    QVERIFY(!a.error.contains(address));
    // Checked at both ends: the server saw no request and the loader did not even start a
    // download.
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(ImageCache::instance().loader().stats().started, 0);
}

// Each row names a path under the secret prefix and a part of the expected error. An empty reason
// marks the one row that must succeed.
void TestImageProvider::failures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not found") << "/missing"
                               << "HTTP 404";
    QTest::newRow("not a picture") << "/html"
                                   << "no es una imagen";
    QTest::newRow("larger than a picture may be") << "/large"
                                                  << "archivo demasiado grande";
    QTest::newRow("declares more than it may") << "/declared"
                                               << "archivo demasiado grande";
    QTest::newRow("too many pixels") << "/pixels"
                                     << "imagen demasiado grande";
    QTest::newRow("silent server") << "/silent"
                                   << "tiempo agotado";
    QTest::newRow("slow body") << "/slow"
                               << "tiempo agotado";
    QTest::newRow("redirect to ftp") << "/to-ftp"
                                     << "error de HTTP";
    QTest::newRow("redirects without end") << "/loop"
                                           << "error de HTTP";
    QTest::newRow("redirect once") << "/moved"
                                   << "";
    QTest::newRow("empty body") << "/empty"
                                << "respuesta vacía";
}

void TestImageProvider::failures() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // Tight limits, so that each failure is reached quickly and with little data.
    PictureLimits limits;
    limits.maxBytes = 64 * 1024;
    limits.timeout = 400ms;
    limits.maxPixels = 1000 * 1000;
    ImageCache::instance().loader().setLimits(limits);

    FixtureServer server;
    // Xtream servers put the account in the path; no failure may repeat it.
    const QString secretPrefix = QStringLiteral("/movie/someone/s3cretpw");
    // Answers every path without a route, which is how "/missing" gets its 404.
    server.fallback(
        [](const test::RecordedRequest&) { return FixtureRoute::text("no", "text/plain", 404); });
    server.route(secretPrefix + "/html", FixtureRoute::text("<html>no</html>", "text/html"));
    // 200 KiB against a limit of 64 KiB. The bytes are no picture either, but the size has to be
    // the reason given.
    server.route(secretPrefix + "/large", pictureRoute(QByteArray(200 * 1024, 'x')));
    FixtureRoute declared = pictureRoute(picture(10, 10));
    // Announces 10 MiB while the real body is tiny, so the announced length alone has to be enough
    // to refuse it.
    declared.declaredLength = 10 * 1024 * 1024;
    server.route(secretPrefix + "/declared", declared);
    // 1200 * 1000 = 1 200 000 pixels, over the limit of 1 000 000, in a file that is within the
    // byte limit.
    server.route(secretPrefix + "/pixels", pictureRoute(picture(1200, 1000)));
    FixtureRoute silent;
    silent.neverAnswer = true;
    server.route(secretPrefix + "/silent", silent);
    FixtureRoute slow = pictureRoute(picture(100, 100));
    // Ten bytes every 100 ms: each gap is shorter than the 400 ms timeout, but only some 40 bytes
    // arrive in that time. The timeout therefore has to cover the whole download, not just the
    // silence between pieces.
    slow.chunkSize = 10;
    slow.delayBetweenChunksMs = 100;
    server.route(secretPrefix + "/slow", slow);
    server.route(secretPrefix + "/to-ftp", FixtureRoute::redirect("ftp://127.0.0.1/p.png"));
    // Redirects to itself, so only a limit on redirects can end it.
    server.route(secretPrefix + "/loop", FixtureRoute::redirect(secretPrefix + "/loop"));
    server.route(secretPrefix + "/empty", pictureRoute(QByteArray()));
    server.route(secretPrefix + "/moved", FixtureRoute::redirect(secretPrefix + "/picture"));
    server.route(secretPrefix + "/picture", pictureRoute(picture(200, 300)));

    const QString address = server.url(secretPrefix + path).toString();
    const Answer a = load(m_provider, address, QSize(100, 0));
    if (reason.isEmpty()) {
        // The picture behind the redirect is 200 by 300; at a width of 100 it becomes 100 by 150.
        QCOMPARE(a.image.size(), QSize(100, 150));
        return;
    }
    QVERIFY(a.image.isNull());
    QVERIFY2(a.error.contains(reason), qPrintable(a.error));
    QVERIFY2(!a.error.contains(QStringLiteral("s3cretpw")), qPrintable(a.error));
    QVERIFY2(!a.error.contains(QStringLiteral("someone")), qPrintable(a.error));
    // The host stays in the error, so a user can still tell which server failed.
    QVERIFY(a.error.contains(QStringLiteral("127.0.0.1")));
    // A failure leaves nothing in the cache.
    QCOMPARE(ImageCache::instance().bytes(), 0);
}

// Goes through a real QML Image, because Qt writes its own warning when an image fails, and that
// line must not show the account either.
void TestImageProvider::failedImageLogsNoCredentials() {
    FixtureServer server;
    const QString address = server.url("/live/someone/s3cretpw/7.png").toString();
    test::LogCapture log;
    QQmlEngine engine;
    // The engine takes ownership of the provider, so it is not deleted here.
    engine.addImageProvider(ImageCache::kProviderName, new ImageProvider);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nImage { asynchronous: true; sourceSize.width: 100 }",
                      QUrl(QStringLiteral("qrc:/test/FailingImage.qml")));
    // Declared after the engine, so the image is destroyed before it.
    std::unique_ptr<QObject> image(component.createWithInitialProperties(
        {{QStringLiteral("source"), ImageCache::sourceFor(address)}}));
    QVERIFY2(image, qPrintable(component.errorString()));
    QTRY_COMPARE(image->property("status").toInt(), 3); // Image.Error
    QCOMPARE(server.requests().size(), 1);
    // The id is only base64, so a log line holding it would give the address away as surely as
    // plain text.
    const QString encodedId = idOf(address);
    for (const QString& line : log.lines()) {
        QVERIFY2(!line.contains(QStringLiteral("s3cretpw")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("someone")), qPrintable(line));
        // 24 characters of base64 stand for the first 18 bytes of the address, enough to catch an
        // id that was logged shortened.
        QVERIFY2(!line.contains(encodedId.left(24)), qPrintable(line));
    }
}

// "%1" stands for the fixture server's port, which is known only once the test runs.
void TestImageProvider::badAddressesEndTheirReplyOnce_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("refused connection") << "http://127.0.0.1:1/p.png";
    QTest::newRow("no host") << "http:///p.png";
    QTest::newRow("blank in the host") << "http://bad host/p.png";
    // The .invalid ending is reserved and resolves to no host.
    QTest::newRow("unknown host") << "http://no-such-host.invalid/p.png";
    QTest::newRow("open bracket") << "http://[::1/p.png";
    QTest::newRow("port out of range") << "http://127.0.0.1:99999/p.png";
    QTest::newRow("tls to a plain server") << "https://127.0.0.1:%1/p.png";
    QTest::newRow("error reply") << "http://127.0.0.1:%1/missing.png";
    QTest::newRow("cut short") << "http://127.0.0.1:%1/cut.png";
    QTest::newRow("redirected to a refused port") << "http://127.0.0.1:%1/to-refused.png";
    QTest::newRow("redirected to another scheme") << "http://127.0.0.1:%1/to-ftp.png";
    // Given up by the card that wanted it before the server's error came.
    QTest::newRow("error given up") << "http://127.0.0.1:%1/late-error.png";
}

void TestImageProvider::badAddressesEndTheirReplyOnce() {
    // Qt says "Internal problem, this method must only be called once." when a reply is
    // ended twice.
    QFETCH(QString, address);
    FixtureServer server;
    FixtureRoute cut = pictureRoute(picture(100, 100));
    // The connection closes after 100 bytes of the picture, before the body is complete.
    cut.closeAfterBytes = 100;
    server.route("/cut.png", cut);
    FixtureRoute lateError = FixtureRoute::text("<html>no</html>", "text/html", 404);
    // Holds the 404 back for 300 ms, which leaves time to cancel the wish first.
    lateError.delayBeforeHeadMs = 300;
    server.route("/late-error.png", lateError);
    server.route("/to-refused.png", FixtureRoute::redirect("http://127.0.0.1:1/p.png"));
    server.route("/to-ftp.png", FixtureRoute::redirect("ftp://127.0.0.1/p.png"));
    // Rows without the placeholder are left alone, since arg() warns when it finds nothing to
    // replace.
    if (address.contains(u"%1"))
        address = address.arg(server.port());
    test::LogCapture log;
    if (address.endsWith(u"/late-error.png")) {
        Wish wish(m_provider, address, QSize(100, 0));
        // Cancels only once the server has the request, so that a download really is under way.
        QTRY_COMPARE(server.requests().size(), 1);
        wish.cancel();
        QVERIFY(wish.wait());
        // The wish ends before its download does. Waiting for the download makes sure that the
        // late 404 has been dealt with before the log is read.
        QTRY_COMPARE(ImageCache::instance().loader().stats().finished, 1);
    } else {
        const Answer a = load(m_provider, address, QSize(100, 0));
        QVERIFY(a.image.isNull());
        QVERIFY(!a.error.isEmpty());
    }
    // A reply that Qt ends by itself a moment later is given the time to say so.
    QTest::qWait(200);
    QCOMPARE(log.linesContaining(QStringLiteral("must only be called once")), QStringList());
}

void TestImageProvider::answersFromTheCache() {
    FixtureServer server;
    server.route("/p", pictureRoute(picture(300, 450)));
    const QString address = server.url("/p").toString();
    QSignalSpy bytesChanged(&ImageCache::instance(), &ImageCache::bytesChanged);
    QVERIFY(!load(m_provider, address, QSize(150, 0)).image.isNull());
    // The signal may come after the answer, so it is waited for.
    QTRY_VERIFY(bytesChanged.count() > 0);
    // The cache counts decoded pixels at four bytes each, here 135 000, not the size of the file.
    QCOMPARE(ImageCache::instance().bytes(), 150 * 225 * 4);

    // Again at the same size: from memory, without a request.
    const Answer again = load(m_provider, address, QSize(150, 0));
    QCOMPARE(again.image.size(), QSize(150, 225));
    QCOMPARE(server.requests().size(), 1);

    // Another size is another picture.
    QCOMPARE(load(m_provider, address, QSize(100, 0)).image.size(), QSize(100, 150));
    // The size is part of the key and the downloaded file is not kept, so a smaller version costs
    // a request of its own.
    QCOMPARE(server.requests().size(), 2);

    bytesChanged.clear();
    ImageCache::instance().clear();
    QCOMPARE(ImageCache::instance().bytes(), 0);
    // Emptying the cache reports one change, however many pictures it held.
    QCOMPARE(bytesChanged.count(), 1);
    QVERIFY(!load(m_provider, address, QSize(150, 0)).image.isNull());
    QCOMPARE(server.requests().size(), 3);
}

void TestImageProvider::budgetEvictsTheOldest() {
    const qint64 one = 150 * 225 * 4;
    // Room for two and a half pictures: two take 270 000 bytes of 337 500, a third would make 405
    // 000.
    setImageBudgetBytes(2 * one + one / 2);
    FixtureServer server;
    for (int i = 0; i < 4; ++i)
        server.route(QStringLiteral("/p%1").arg(i), pictureRoute(picture(300, 450)));
    // Loaded one after the other, so their age in the cache follows their number.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!load(m_provider, server.url(QStringLiteral("/p%1").arg(i)).toString(), {150, 0})
                     .image.isNull());
    QCOMPARE(ImageCache::instance().bytes(), 2 * one);
    QCOMPARE(ImageCache::instance().cache().count(), 2);
    // The two newest stay: asking for them again costs no request; the oldest went.
    const qsizetype before = server.requests().size();
    QVERIFY(!load(m_provider, server.url("/p3").toString(), {150, 0}).image.isNull());
    QVERIFY(!load(m_provider, server.url("/p2").toString(), {150, 0}).image.isNull());
    QCOMPARE(server.requests().size(), before);
    // Pushed out when the third picture came, so it has to be downloaded again.
    QVERIFY(!load(m_provider, server.url("/p0").toString(), {150, 0}).image.isNull());
    QCOMPARE(server.requests().size(), before + 1);
}

void TestImageProvider::cachedSourceAnswersOnlyFromMemory() {
    FixtureServer server;
    server.route("/p", pictureRoute(picture(300, 450)));
    const QString address = server.url("/p").toString();
    // Answers at once from memory. On a miss it returns a null image and starts no download.
    CachedImageProvider cached;
    QVERIFY(ImageCache::instance().cachedSourceFor(address, 150).isEmpty());
    QSize size;
    // Asked by id directly, past cachedSourceFor(), so the provider's own refusal is tested too.
    QVERIFY(cached.requestImage(idOf(address), &size, {150, 0}).isNull());
    QCOMPARE(server.requests().size(), 0);

    QVERIFY(!load(m_provider, address, {150, 0}).image.isNull());
    const QUrl source = ImageCache::instance().cachedSourceFor(address, 150);
    QCOMPARE(source.scheme(), QStringLiteral("image"));
    QCOMPARE(source.host(), QStringLiteral("lumivo-cached"));
    // The path starts with a slash that is not part of the id, so it is cut off.
    const QImage image = cached.requestImage(source.path().mid(1), &size, {150, 0});
    QCOMPARE(image.size(), QSize(150, 225));
    QCOMPARE(size, QSize(150, 225));
    // Another width is not in memory; nor is anything but a network address.
    QVERIFY(ImageCache::instance().cachedSourceFor(address, 100).isEmpty());
    QVERIFY(ImageCache::instance().cachedSourceFor(QStringLiteral("file:///p"), 150).isEmpty());
    QCOMPARE(server.requests().size(), 1);
}

void TestImageProvider::sharesOneDownloadPerAddress() {
    FixtureServer server;
    auto feed = std::make_shared<FixtureFeed>();
    server.route("/p", heldRoute(feed));
    const QString address = server.url("/p").toString();
    // All three wishes are made before any of the body arrives. A later wish for another size
    // would need a new request; these join the download still under way.
    Wish first(m_provider, address, {150, 0});
    Wish second(m_provider, address, {150, 0});
    Wish smaller(m_provider, address, {60, 0});
    QTRY_VERIFY(feed->started());
    feed->push(picture(300, 450));
    feed->end();
    QVERIFY(first.wait());
    QVERIFY(second.wait());
    QVERIFY(smaller.wait());
    QCOMPARE(first.answer().image.size(), QSize(150, 225));
    QCOMPARE(second.answer().image.size(), QSize(150, 225));
    // The same bytes are decoded once more for the other size: 450 * 60 / 300 = 90.
    QCOMPARE(smaller.answer().image.size(), QSize(60, 90));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(ImageCache::instance().loader().stats().started, 1);
}

void TestImageProvider::limitsDownloadsAtOnce() {
    PictureLimits limits;
    limits.maxDownloads = 2;
    ImageCache::instance().loader().setLimits(limits);
    FixtureServer server;
    std::vector<std::shared_ptr<FixtureFeed>> feeds;
    // Held by pointer because a Wish contains a signal spy and cannot be moved when the vector
    // grows.
    std::vector<std::unique_ptr<Wish>> wishes;
    for (int i = 0; i < 5; ++i) {
        feeds.push_back(std::make_shared<FixtureFeed>());
        server.route(QStringLiteral("/p%1").arg(i), heldRoute(feeds.back()));
    }
    for (int i = 0; i < 5; ++i)
        wishes.push_back(std::make_unique<Wish>(
            m_provider, server.url(QStringLiteral("/p%1").arg(i)).toString(), QSize(50, 0)));
    // No body has been sent yet, so both places stay taken and the other three wishes have to
    // wait.
    QTRY_COMPARE(server.requests().size(), 2);
    // Each finished download lets the next waiting one start, in order.
    for (int i = 0; i < 5; ++i) {
        // When download 0 ends, number 2 may start, and so on; a wrong order would leave this
        // waiting for a feed that has not begun.
        QTRY_VERIFY(feeds[i]->started());
        feeds[i]->push(picture(100, 100));
        feeds[i]->end();
        QVERIFY(wishes[i]->wait());
        QCOMPARE(wishes[i]->answer().image.size(), QSize(50, 50));
    }
    QCOMPARE(server.requests().size(), 5);
    // The peak shows that two really ran side by side and that there were never more.
    QCOMPARE(ImageCache::instance().loader().stats().peak, 2);
}

void TestImageProvider::cancelledBeforeItsTurnIsNeverRequested() {
    PictureLimits limits;
    limits.maxDownloads = 1;
    ImageCache::instance().loader().setLimits(limits);
    FixtureServer server;
    auto feed = std::make_shared<FixtureFeed>();
    server.route("/first", heldRoute(feed));
    server.route("/skipped", pictureRoute(picture(100, 100)));
    server.route("/last", pictureRoute(picture(100, 100)));

    Wish first(m_provider, server.url("/first").toString(), {50, 0});
    Wish skipped(m_provider, server.url("/skipped").toString(), {50, 0});
    // The first download now holds the only place, so the second wish is still waiting when it is
    // cancelled.
    QTRY_VERIFY(feed->started());
    skipped.cancel();
    QVERIFY(skipped.wait());
    QCOMPARE(skipped.finishedCount(), 1);
    QVERIFY(skipped.answer().image.isNull());

    feed->push(picture(100, 100));
    feed->end();
    QVERIFY(first.wait());
    // Asked for after the skipped one, so once it is answered the skipped one would have had its
    // turn, and its path would show in the list below.
    QVERIFY(!load(m_provider, server.url("/last").toString(), {50, 0}).image.isNull());
    QStringList paths;
    for (const auto& r : server.requests())
        paths << r.path;
    QCOMPARE(paths, QStringList({"/first", "/last"}));
}

void TestImageProvider::cancelledDownloadStopsAtItsNextPiece() {
    PictureLimits limits;
    limits.maxDownloads = 1;
    ImageCache::instance().loader().setLimits(limits);
    FixtureServer server;
    auto feed = std::make_shared<FixtureFeed>();
    server.route("/held", heldRoute(feed));
    server.route("/next", pictureRoute(picture(100, 100)));

    Wish held(m_provider, server.url("/held").toString(), {50, 0});
    QTRY_VERIFY(feed->started());
    held.cancel();
    // The wish is answered although its download still holds the only place.
    QVERIFY(held.wait());
    // Its body never ends; the piece that arrives next ends the download instead.
    feed->push(QByteArray(100, 'x'));
    // Can only be answered once the held download has given up its place, which proves that it
    // ended.
    const Answer next = load(m_provider, server.url("/next").toString(), {50, 0});
    QCOMPARE(next.image.size(), QSize(50, 50));
    // The end of the download must not finish the cancelled wish a second time.
    QCOMPARE(held.finishedCount(), 1);
}

void TestImageProvider::wishRightAfterADownloadWasGivenUpGetsItsPicture() {
    // A card scrolled away gives its download up; the same picture wished for again at
    // once (the card scrolled back) must not join the download that is stopping: its
    // reply stops at once, but the download ends an event later, and a wish that came in
    // between got that empty end. Where the new wish falls varies from round to round.
    FixtureServer server;
    const QByteArray bytes = picture(100, 100);
    for (int i = 0; i < 20; ++i) {
        const QString path = QStringLiteral("/p%1").arg(i);
        FixtureRoute slowHead = pictureRoute(bytes);
        // The delay runs through 0, 5, 10 and 15 ms, so the head arrives at different moments
        // around the cancel and the new wish.
        slowHead.delayBeforeHeadMs = i % 4 * 5;
        // Each round has a path of its own, so a picture cached in an earlier round cannot answer
        // for it.
        server.route(path, slowHead);
        const qsizetype before = server.requests().size();
        Wish given(m_provider, server.url(path).toString(), {50, 0});
        // The request has to reach the server before the cancel; otherwise the wish would be
        // dropped with no download to stop.
        QTRY_VERIFY(server.requests().size() > before);
        given.cancel();
        // Whether the new wish comes before the old download sees its head and stops,
        // while it stops, or after: it gets the picture.
        const Answer again = load(m_provider, server.url(path).toString(), {50, 0});
        QVERIFY2(again.image.size() == QSize(50, 50), qPrintable(again.error));
    }
}

void TestImageProvider::stopEndsTheDownloadsUnderWay() {
    // The application's end: a download whose server never sends its body must end with
    // its thread, its wish answered, rather than wait on its reply for good (its
    // coroutine was left behind, which the sanitizers' run reported as a leak at exit).
    FixtureServer server;
    auto feed = std::make_shared<FixtureFeed>();
    server.route("/held", heldRoute(feed));
    // A cache, pool and thread of its own, since stopping the shared loader would leave the
    // provider without downloads.
    PictureCache cache([] { return qint64(1) << 24; });
    QThreadPool decoders;
    QThread thread;
    // Created without a parent, as an object with one cannot be moved to another thread. It is
    // deleted by hand at the end.
    auto* loader = new PictureLoader(cache, decoders);
    loader->moveToThread(&thread);
    thread.start();
    QObject receiver;
    QString error;
    bool answered = false;
    auto ticket = std::make_shared<PictureTicket>(
        server.url("/held").toString(), QSize(50, 0), &receiver,
        [&](const QImage&, const QString& e) {
            answered = true;
            error = e;
        });
    loader->load(ticket);
    QTRY_VERIFY(feed->started());
    // Runs stop() in the loader's thread and returns when it is done, so the stats can be compared
    // right after. The loader must live in another thread than the caller, or this call would
    // block for good.
    QMetaObject::invokeMethod(loader, &PictureLoader::stop, Qt::BlockingQueuedConnection);
    QCOMPARE(loader->stats().finished, loader->stats().started);
    QTRY_VERIFY(answered);
    QVERIFY(!error.isEmpty());
    // A wish after the end is never downloaded.
    loader->load(std::make_shared<PictureTicket>(server.url("/held").toString(), QSize(50, 0),
                                                 &receiver, [](const QImage&, const QString&) {}));
    // An empty call queued behind whatever load() posted to that thread; when it returns, the late
    // wish has been looked at and the count below is final.
    QMetaObject::invokeMethod(loader, [] {}, Qt::BlockingQueuedConnection);
    QCOMPARE(loader->stats().started, 1);
    // The thread has to be over before the loader is deleted from here, or its events could still
    // be running on it.
    thread.quit();
    thread.wait();
    delete loader;
}

LUMIVO_TEST_MAIN(TestImageProvider)

#include "tst_image_provider.moc"

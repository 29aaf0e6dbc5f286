/*
 * Checks the address building, failure wrapping, time reading and JSON body helpers that the
 * Xtream client rests on, without any server. Most tests compare one call with a fixed result,
 * often from a data table. The live stream extension is the one piece of shared state: its test
 * changes it and puts it back. The body tests work in place on a byte array, which is padded or
 * repaired before it is checked or parsed.
 */
#include "api/json_body.h"
#include "api/xtream_api_exception.h"
#include "api/xtream_service.h"
#include "api/xtream_urls.h"
#include "test_main.h"

#include <QJsonArray>

using namespace lumivo;

class TestXtreamUrls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalizeBase_data();
    void normalizeBase();
    void playerApiEncodesValues();
    void xmltvAddress();
    void streamAddresses();
    void liveExtensionHook();
    void exceptionKind_data();
    void exceptionKind();
    void timestamps_data();
    void timestamps();
    void wellFormedBodies_data();
    void wellFormedBodies();
    void repairsUtf8();
};

void TestXtreamUrls::normalizeBase_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks and slash") << "  tv.example:8080/ "
                                      << "http://tv.example:8080";
    QTest::newRow("script and slash") << "http://tv.example/player_api.php/"
                                      << "http://tv.example";
    // Only the script and the one slash before it are removed. Slashes are not trimmed a second
    // time, so the other one stays.
    QTest::newRow("slashes before script stay") << "http://tv.example//player_api.php"
                                                << "http://tv.example/";
    QTest::newRow("scheme kept") << "https://tv.example///"
                                 << "https://tv.example";
    QTest::newRow("empty") << "   "
                           << "";
}

void TestXtreamUrls::normalizeBase() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(XtreamUrls::normalizeBase(input), expected);
}

void TestXtreamUrls::playerApiEncodesValues() {
    const QUrl url = XtreamUrls::playerApi("tv.example/", "ana maría", "a&b c+d=é",
                                           "get_live_streams", {{"category_id", "7"}});
    // Query values use form encoding: a blank becomes +, so a real plus sign has to become %2B,
    // and é is sent as its two UTF-8 bytes.
    QCOMPARE(
        url.toEncoded(),
        QByteArray(
            "http://tv.example/player_api.php?username=ana+mar%C3%ADa&password=a%26b+c%2Bd%3D%C3%A9"
            "&action=get_live_streams&category_id=7"));
    // An empty action leaves the parameter out altogether.
    QCOMPARE(XtreamUrls::playerApi("tv.example", "u", "p", "").toEncoded(),
             QByteArray("http://tv.example/player_api.php?username=u&password=p"));
}

void TestXtreamUrls::xmltvAddress() {
    const XtreamService service("http://tv.example:80/player_api.php", "u", "p&q");
    // The script name is cut from the address, but the port stays as written, even though 80 is
    // the default for http.
    QCOMPARE(service.xmltvUri().toEncoded(),
             QByteArray("http://tv.example:80/xmltv.php?username=u&password=p%26q"));
}

void TestXtreamUrls::streamAddresses() {
    // The extension may come with its dot, as here, or without it, as in the last case: the
    // address gets one dot either way. An empty extension adds none.
    QCOMPARE(XtreamUrls::movie("tv.example", "u", "p", "12", ".mkv"),
             "http://tv.example/movie/u/p/12.mkv");
    QCOMPARE(XtreamUrls::series("tv.example", "u", "p", "99", ""),
             "http://tv.example/series/u/p/99");
    // Path parts follow other rules than query values: a blank is %20 and not +, and a slash
    // inside a user name becomes %2F so that it does not start a new path part.
    QCOMPARE(XtreamUrls::movie("tv.example", "a/b", "p w!(x)", "1", "mp4"),
             "http://tv.example/movie/a%2Fb/p%20w!(x)/1.mp4");
}

void TestXtreamUrls::liveExtensionHook() {
    QCOMPARE(XtreamUrls::liveExtension(), "ts");
    QCOMPARE(XtreamUrls::live("tv.example", "u", "p", "5"), "http://tv.example/live/u/p/5.ts");
    XtreamUrls::setLiveExtension("m3u8");
    QCOMPARE(XtreamUrls::live("tv.example", "u", "p", "5"), "http://tv.example/live/u/p/5.m3u8");
    // The setting belongs to the class and not to an object, so it has to go back to "ts" for any
    // later live address in this process.
    XtreamUrls::setLiveExtension("ts");
}

void TestXtreamUrls::exceptionKind_data() {
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("credentials") << FailureKind::invalidCredentials << "auth";
    QTest::newRow("forbidden") << FailureKind::forbidden << "auth";
    QTest::newRow("expired") << FailureKind::accountExpired << "auth";
    QTest::newRow("timeout") << FailureKind::timeout << "network";
    QTest::newRow("too large") << FailureKind::responseTooLarge << "network";
}

void TestXtreamUrls::exceptionKind() {
    QFETCH(FailureKind, kind);
    QFETCH(QString, expected);
    // A failure without a status is enough here: the kind alone decides between "auth" and
    // "network".
    const auto e = XtreamApiException::fromFailure(
        NetworkFailure(kind, std::nullopt, "Mensaje", FailureOwner::user));
    QCOMPARE(e.kind(), expected);
    QCOMPARE(e.message(), "Mensaje");
    QCOMPARE(e.failure().kind(), kind);
    QCOMPARE(e.toString(), "XtreamApiException(" + expected + "): Mensaje");
}

void TestXtreamUrls::timestamps_data() {
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("expected");
    // The value needs more than 32 bits, so it has to come through as a qint64 unchanged.
    QTest::newRow("integer") << QJsonValue(qint64(1700000000123)) << qint64(1700000000123);
    QTest::newRow("fraction truncated") << QJsonValue(7.9) << qint64(7);
    QTest::newRow("text") << QJsonValue(" 42 ") << qint64(42);
    // A text has to be a whole number, so "4.5" counts as 0, while the number 7.9 above is cut to
    // 7.
    QTest::newRow("text with fraction") << QJsonValue("4.5") << qint64(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
    QTest::newRow("null") << QJsonValue() << qint64(0);
}

void TestXtreamUrls::timestamps() {
    QFETCH(QJsonValue, value);
    QFETCH(qint64, expected);
    QCOMPARE(XtreamService::timestampOf(value), expected);
}

void TestXtreamUrls::wellFormedBodies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::newRow("list") << QByteArray(R"( [{"a":[1,2.5e3,"x\n"],"b":null,"c":true}] )") << true;
    QTest::newRow("empty list") << QByteArray("[]") << true;
    // Well formed means legal JSON, not a list, so a lone number passes.
    QTest::newRow("scalar") << QByteArray(" 5 ") << true;
    QTest::newRow("unclosed") << QByteArray(R"([{"a":1},)") << false;
    QTest::newRow("missing value") << QByteArray(R"([{"a":}])") << false;
    QTest::newRow("trailing garbage") << QByteArray("[1]x") << false;
    QTest::newRow("extra bracket") << QByteArray("[1]]") << false;
    QTest::newRow("bad literal") << QByteArray("[tru]") << false;
    QTest::newRow("bad escape") << QByteArray(R"(["\q"])") << false;
    QTest::newRow("bad number") << QByteArray("[1.]") << false;
    // In this row and the next two the fault comes after an empty list, an empty map or a null, so
    // the check must not stop at those.
    QTest::newRow("fault after an empty list") << QByteArray(R"([{"a":[],"b":1},{"c":}])") << false;
    QTest::newRow("fault after an empty map")
        << QByteArray(R"([{"a":{},"b":[{}]},{"c":tru}])") << false;
    QTest::newRow("fault after null") << QByteArray(R"([{"a":null},{"c":1.e}])") << false;
}

void TestXtreamUrls::wellFormedBodies() {
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    // The padding comes first because simdjson may read past the end of the text.
    JsonBody::ensurePadding(body);
    QCOMPARE(JsonBody::isWellFormed(body), valid);
}

void TestXtreamUrls::repairsUtf8() {
    // The literal is split because the "a" after \xff would otherwise be read as another hex
    // digit.
    QByteArray body("[\"Ca\xff"
                    "al\"]");
    JsonBody::repairUtf8(body);
    // The one bad byte becomes the three bytes of U+FFFD, so the body grows from 9 to 11 bytes.
    QCOMPARE(body, QByteArray("[\"Ca\xef\xbf\xbd"
                              "al\"]"));
    simdjson::ondemand::parser parser;
    auto doc = parser.iterate(JsonBody::view(body));
    std::string_view name;
    QCOMPARE(doc.at(0).get_string().get(name), simdjson::SUCCESS);
    // The name is a view into memory held by the parser, so it has to be read while the parser is
    // alive.
    QCOMPARE(QString::fromUtf8(name.data(), qsizetype(name.size())),
             QString::fromUtf8("Ca\uFFFDal"));
}

LUMIVO_TEST_MAIN(TestXtreamUrls)
#include "tst_xtream_urls.moc"

#include "core/redactor.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace lumivo;

class TestRedactor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void text_data();
    void text();
    void json();
    void hostOnly_data();
    void hostOnly();
};

void TestRedactor::text_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("user info") << "http://bob:secret@host.tv:8080/x"
                               << "http://***:***@host.tv:8080/x";
    QTest::newRow("user info without scheme") << "bob:secret@host.tv"
                                              << "bob:secret@host.tv";
    QTest::newRow("query after amp") << "http://h/a?x=1&key=abc&pin=12"
                                     << "http://h/a?x=1&key=***&pin=***";
    QTest::newRow("query after semicolon") << "http://h/a;PIN=12#f"
                                           << "http://h/a;PIN=***#f";
    QTest::newRow("longer name not masked") << "http://h/a?monkey=1"
                                            << "http://h/a?monkey=1";
    QTest::newRow("xtream path with file") << "http://h/live/bob/pw/123.ts"
                                           << "http://h/live/***/***/123.ts";
    QTest::newRow("xtream path ends text") << "http://h/live/bob/pw"
                                           << "http://h/live/***/***";
    QTest::newRow("xtream path before query") << "http://h/movie/bob/pw?x=1"
                                              << "http://h/movie/***/***?x=1";
    QTest::newRow("xtream path before blank") << "GET http://h/series/bob/pw now"
                                              << "GET http://h/series/***/*** now";
    QTest::newRow("xtream path before quote") << "\"http://h/timeshift/bob/pw\""
                                              << "\"http://h/timeshift/***/***\"";
    QTest::newRow("bearer lower case") << "bearer abc.DEF-1~ rest"
                                       << "bearer *** rest";
    QTest::newRow("bearer stops at odd char") << "Bearer abc!def"
                                              << "Bearer ***!def";
    QTest::newRow("json string") << R"({"password": "a\"b", "x": 1})"
                                 << R"({"password": "***", "x": 1})";
    QTest::newRow("json number") << R"({"pin":-12.5})"
                                 << R"({"pin":"***"})";
    QTest::newRow("xtream path before fragment") << "http://h/live/bob/pw#t"
                                                 << "http://h/live/***/***#t";
    QTest::newRow("xtream path before newline") << "x /live/bob/pw\ny"
                                                << "x /live/***/***\ny";
    QTest::newRow("xtream path, upper-case kind") << "/LIVE/bob/pw/1.ts"
                                                  << "/LIVE/***/***/1.ts";
    QTest::newRow("xtream one segment only") << "http://h/live/index.m3u8"
                                             << "http://h/live/index.m3u8";
    QTest::newRow("two addresses in one text")
        << "a http://u:p@h/movie/u/p/1.mkv b http://h/series/x/y"
        << "a http://***:***@h/movie/***/***/1.mkv b http://h/series/***/***";
    QTest::newRow("query names in any case") << "?PassWord=x&Access_Token=y&AUTH=z"
                                             << "?PassWord=***&Access_Token=***&AUTH=***";
    QTest::newRow("query value stops at blank, hash, quote")
        << "?token=a b&pin=1#x \"?key=k\""
        << "?token=*** b&pin=***#x \"?key=***\"";
    QTest::newRow("json key cookie and spacing")
        << "{\"Set-Cookie\" :  \"sid=1\", \"Authorization\":\"Basic x\"}"
        << "{\"Set-Cookie\" :  \"***\", \"Authorization\":\"***\"}";
    QTest::newRow("json longer key not masked") << "{\"passenger\": \"x\", \"my_token\": 1}"
                                                << "{\"passenger\": \"x\", \"my_token\": 1}";
    QTest::newRow("json number without exponent") << "{\"pin\": 12e3}"
                                                  << "{\"pin\": \"***\"e3}";
    QTest::newRow("json bool kept") << R"({"token": true, "pin": null})"
                                    << R"({"token": true, "pin": null})";
}

void TestRedactor::text() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Redactor::text(input), expected);
}

void TestRedactor::json() {
    QJsonObject in{{"Password", "x"},
                   {"TOKEN", true},
                   {"pin", QJsonValue::Null},
                   {"user", ""},
                   {"nested", QJsonArray{QJsonObject{{"apikey", 5}}, "http://a:b@h/"}}};
    const QJsonObject out = Redactor::json(QJsonValue(in)).toObject();
    QCOMPARE(out["Password"].toString(), "***");
    QCOMPARE(out["TOKEN"].toString(), "***");
    QVERIFY(out["pin"].isNull());
    QCOMPARE(out["user"].toString(), "");
    const QJsonArray nested = out["nested"].toArray();
    QCOMPARE(nested[0].toObject()["apikey"].toString(), "***");
    QCOMPARE(nested[1].toString(), "http://***:***@h/");
    QCOMPARE(in["Password"].toString(), "x"); // the input is untouched

    const QVariantMap vin{{"pass", 1234}, {"pin", QVariant()}, {"list", QVariantList{"token=1"}}};
    const QVariantMap vout = Redactor::json(QVariant(vin)).toMap();
    QCOMPARE(vout["pass"].toString(), "***");
    QVERIFY(!vout["pin"].isValid());
    QCOMPARE(vout["list"].toList().value(0).toString(), "token=1"); // no "?", "&" or ";" before it

    // A secret held in a list or a map is masked whole, not passed through.
    const QVariantMap holders{{"token", QVariantMap{{"a", "b"}}},
                              {"password", QStringList{"x"}},
                              {"pin", QVariantList{}},
                              {"user", QVariant::fromValue(nullptr)},
                              {"nested", QVariantHash{{"Cookie", "c"}, {"url", "http://a:b@h/"}}}};
    const QVariantMap hout = Redactor::json(QVariant(holders)).toMap();
    QCOMPARE(hout["token"], QVariant("***"));
    QCOMPARE(hout["password"], QVariant("***"));
    QCOMPARE(hout["pin"], QVariant("***"));
    QCOMPARE(hout["user"].typeId(), int(QMetaType::Nullptr));
    const QVariantHash inner = hout["nested"].toHash();
    QCOMPARE(inner["Cookie"], QVariant("***"));
    QCOMPARE(inner["url"], QVariant("http://***:***@h/"));
}

void TestRedactor::hostOnly_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blank") << "   "
                           << "";
    QTest::newRow("plain word") << "hello"
                                << "hello";
    QTest::newRow("default port") << "https://HOST.Example:443/path?q=1"
                                  << "https://host.example";
    QTest::newRow("other port") << "http://u:p@h.tv:8080/live/u/p/1.ts"
                                << "http://h.tv:8080";
    QTest::newRow("IPv6 with port") << "http://[::1]:9/x"
                                    << "http://[::1]:9";
    QTest::newRow("IPv6 default port") << "https://[2001:DB8::1]:443/live/u/p/1.ts"
                                       << "https://[2001:db8::1]";
}

void TestRedactor::hostOnly() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Redactor::hostOnly(input), expected);
}

LUMIVO_TEST_MAIN(TestRedactor)
#include "tst_redactor.moc"

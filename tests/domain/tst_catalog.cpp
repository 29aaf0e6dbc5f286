/*
 * Checks the plain values of the catalog domain: names of source and item kinds, the request
 * headers a source yields, their JSON form, and how far a programme has run. Nothing is shared
 * between the tests, as each builds its own values and compares results directly. The table-driven
 * ones take their inputs and expected result from rows, and the remaining two assert inline.
 */
#include "domain/catalog.h"
#include "test_main.h"

using namespace lumivo;

// Qt Test runs the private slots and pairs each table with its test by name: progress_data() fills
// the rows, then progress() runs once per row. Renaming one without the other breaks the pair.
class TestCatalogModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kindNames();
    void itemKindFromName_data();
    void itemKindFromName();
    void sourceHeaders_data();
    void sourceHeaders();
    void headersJson();
    void headersFromBadJson_data();
    void headersFromBadJson();
    void progress_data();
    void progress();
};

void TestCatalogModel::kindNames() {
    QCOMPARE(sourceKindName(SourceKind::xtream), "xtream");
    QCOMPARE(sourceKindName(SourceKind::m3u), "m3u");
    QCOMPARE(itemKindName(ItemKind::live), "live");
    QCOMPARE(itemKindName(ItemKind::vod), "vod");
    QCOMPARE(itemKindName(ItemKind::series), "series");
    QCOMPARE(textForm(SourceKind::m3u), "SourceKind.m3u");
    QCOMPARE(textForm(ItemKind::series), "ItemKind.series");
    QCOMPARE(sourceKindFromName("m3u"), SourceKind::m3u);
    QCOMPARE(sourceKindFromName("xtream"), SourceKind::xtream);
    // Matching is case-sensitive, and an unknown source kind gives no value, unlike item kinds,
    // which fall back to live.
    QCOMPARE(sourceKindFromName("Xtream"), std::nullopt);
}

void TestCatalogModel::itemKindFromName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<ItemKind>("expected");
    QTest::newRow("live") << "live" << ItemKind::live;
    QTest::newRow("vod") << "vod" << ItemKind::vod;
    QTest::newRow("series") << "series" << ItemKind::series;
    QTest::newRow("upper case is not a name") << "VOD" << ItemKind::live;
    QTest::newRow("unknown") << "radio" << ItemKind::live;
    QTest::newRow("empty") << "" << ItemKind::live;
}

void TestCatalogModel::itemKindFromName() {
    QFETCH(QString, name);
    QFETCH(ItemKind, expected);
    // The qualification is needed: inside this class the bare name finds the test slot, which
    // takes no arguments.
    QCOMPARE(lumivo::itemKindFromName(name), expected);
}

void TestCatalogModel::sourceHeaders_data() {
    QTest::addColumn<std::optional<QString>>("userAgent");
    QTest::addColumn<std::optional<QString>>("referer");
    QTest::addColumn<HeaderMap>("expected");
    // A row's values must have exactly the column's type, so a bare std::nullopt or string literal
    // would not do here.
    const std::optional<QString> none;
    QTest::newRow("neither") << none << none << HeaderMap{};
    // An empty text counts as unset, so no blank User-Agent is sent.
    QTest::newRow("empty agent, referer set")
        << std::optional<QString>("") << std::optional<QString>("http://r/")
        << HeaderMap{{"Referer", "http://r/"}};
    QTest::newRow("both, agent first")
        << std::optional<QString>("VLC") << std::optional<QString>("http://r/")
        << HeaderMap{{"User-Agent", "VLC"}, {"Referer", "http://r/"}};
    QTest::newRow("empty referer") << std::optional<QString>("VLC") << std::optional<QString>("")
                                   << HeaderMap{{"User-Agent", "VLC"}};
}

void TestCatalogModel::sourceHeaders() {
    QFETCH(std::optional<QString>, userAgent);
    QFETCH(std::optional<QString>, referer);
    QFETCH(HeaderMap, expected);
    Source source;
    source.userAgent = userAgent;
    source.referer = referer;
    QCOMPARE(source.headers(), expected);
}

void TestCatalogModel::headersJson() {
    QCOMPARE(headersToJson({}), std::nullopt);
    QCOMPARE(headersFromJson(std::nullopt), HeaderMap{});

    // The stored order is the given order, not the sorted one, and odd characters
    // survive the round trip.
    const HeaderMap headers{
        {"X-Zeta", "1"}, {"Referer", "http://a/\"q\"\\"}, {"X-Ctl", "a\tb\x01"}, {"X-Ñ", "añ€"}};
    const std::optional<QString> json = headersToJson(headers);
    // Stops the test here if there is no text, before the dereferences below.
    QVERIFY(json);
    // Sorted keys would put Referer ahead of X-Zeta and fail this prefix.
    QVERIFY(json->startsWith(R"({"X-Zeta":"1","Referer":)"));
    QCOMPARE(headersFromJson(json), headers);
}

void TestCatalogModel::headersFromBadJson_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<HeaderMap>("expected");
    QTest::newRow("not json") << "{oops" << HeaderMap{};
    QTest::newRow("array") << R"(["a","b"])" << HeaderMap{};
    QTest::newRow("empty") << "" << HeaderMap{};
    // The number and the null are dropped one by one, and B is still kept.
    QTest::newRow("non-text member skipped")
        << R"({"A":1,"B":"x","C":null})" << HeaderMap{{"B", "x"}};
}

void TestCatalogModel::headersFromBadJson() {
    QFETCH(QString, json);
    QFETCH(HeaderMap, expected);
    QCOMPARE(headersFromJson(json), expected);
}

void TestCatalogModel::progress_data() {
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("stop");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<double>("expected");
    const QDateTime ten = QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate);
    const QDateTime eleven = ten.addSecs(3600);
    QTest::newRow("before start") << ten << eleven << ten.addSecs(-60) << 0.0;
    QTest::newRow("half way") << ten << eleven << ten.addSecs(1800) << 0.5;
    // 3900 s into 3600 s would be about 1.08, so the result is capped at 1.
    QTest::newRow("after stop") << ten << eleven << eleven.addSecs(300) << 1.0;
    // 800 ms is zero whole seconds, which must give 0 and not a division by zero.
    QTest::newRow("shorter than a second") << ten << ten.addMSecs(800) << ten.addMSecs(400) << 0.0;
    // Both differences are -3600 s, so a plain division would wrongly give 1.
    QTest::newRow("stop before start") << eleven << ten << ten << 0.0;
    // Whole seconds on both sides: 1.9 s of a 2.5 s programme is 1 of 2 seconds.
    QTest::newRow("truncated seconds") << ten << ten.addMSecs(2500) << ten.addMSecs(1900) << 0.5;
}

void TestCatalogModel::progress() {
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, stop);
    QFETCH(QDateTime, now);
    QFETCH(double, expected);
    const EpgProgramme programme{"ch", start, stop, "t", std::nullopt};
    QCOMPARE(programme.progress(now), expected);
}

LUMIVO_TEST_MAIN(TestCatalogModel)
#include "tst_catalog.moc"

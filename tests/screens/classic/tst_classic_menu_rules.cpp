/*
 * Checks MainMenuState and ServerSwitcherState as plain functions: values go in, and the returned
 * text, list or colour is compared, with no window or network set up here. Qt Test runs the slot
 * ending in _data first to fill a table, then runs its partner once per row. No state passes
 * between rows or tests, so rows can be added or moved freely. The Spanish texts are compared
 * character by character, accents included.
 */
#include "test_main.h"

#include "screens/classic/main_menu_state.h"
#include "screens/classic/server_switcher_state.h"

#include <QTimeZone>

using namespace lumivo;

// The classic menu's and the server switcher's rules on plain values: which server is
// active, how lists merge and compare, and what the last-sync and latency texts say.
class TestClassicMenuRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initialServer_data();
    void initialServer();
    void reorderWithActive_data();
    void reorderWithActive();
    void mergeServers_data();
    void mergeServers();
    void lastSyncText_data();
    void lastSyncText();
    void normalizeList_data();
    void normalizeList();
    void latencyTextAndColour_data();
    void latencyTextAndColour();
};

void TestClassicMenuRules::initialServer_data() {
    // The << values of a row follow the order of the addColumn calls, and their types have to
    // match the QFETCH types in the partner slot.
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << QVariantMap{} << "";
    QTest::newRow("only server") << QVariantMap{{"server", "http://solo.example"}}
                                 << "http://solo.example";
    // Both keys are set, so this row settles their rank: dns wins over server.
    QTest::newRow("dns before server")
        << QVariantMap{{"dns", "http://a.example"}, {"server", "http://b.example"}}
        << "http://a.example";
    QTest::newRow("the list first")
        << QVariantMap{{"original_dns_list", "http://x.example,http://y.example"},
                       {"server", "http://b.example"}}
        << "http://x.example";
}

void TestClassicMenuRules::initialServer() {
    QFETCH(QVariantMap, map);
    QFETCH(QString, expected);
    QCOMPARE(MainMenuState::initialServer(map), expected);
}

void TestClassicMenuRules::reorderWithActive_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QStringList>("expected");
    const QStringList abc{"http://a", "http://b", "http://c"};
    QTest::newRow("no active") << abc << "" << abc;
    QTest::newRow("third moves first")
        << abc << "http://c" << QStringList{"http://c", "http://a", "http://b"};
    // The result takes the list's spelling with the capital B, not the one passed as active.
    QTest::newRow("letter case and spaces match, the entry's own form stays")
        << QStringList{"http://A.example", "http://B.example"} << "  http://b.EXAMPLE "
        << QStringList{"http://B.example", "http://A.example"};
    QTest::newRow("unknown goes first untrimmed")
        << abc << " http://new " << QStringList{" http://new ", "http://a", "http://b", "http://c"};
}

void TestClassicMenuRules::reorderWithActive() {
    QFETCH(QStringList, list);
    QFETCH(QString, active);
    QFETCH(QStringList, expected);
    QCOMPARE(MainMenuState::reorderWithActive(list, active), expected);
}

void TestClassicMenuRules::mergeServers_data() {
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("union in order")
        << QStringList{"http://a", "http://b"} << QStringList{"http://c", "http://a"}
        << QStringList{"http://a", "http://b", "http://c"};
    // Entries are trimmed first and then compared without regard to case, so the capital A of the
    // first list meets the small a of the second and is the one kept.
    QTest::newRow("trimmed, blanks dropped, first form wins")
        << QStringList{" http://A ", ""} << QStringList{"http://a", "  "}
        << QStringList{"http://A"};
}

void TestClassicMenuRules::mergeServers() {
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QStringList, expected);
    QCOMPARE(MainMenuState::mergeServers(first, second), expected);
}

void TestClassicMenuRules::lastSyncText_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << QVariant() << "Última sincronización: n/d";
    QTest::newRow("empty") << QVariant("") << "Última sincronización: n/d";
    QTest::newRow("not a date") << QVariant("ayer") << "Última sincronización: n/d";
    // The check's clock stands at 12:20 UTC, so this time lies ten minutes ahead; it must read as
    // just now, not as a negative count of minutes.
    QTest::newRow("future") << QVariant("2026-05-01T12:30:00Z")
                            << "Última sincronización: hace instantes";
    QTest::newRow("30 minutes") << QVariant("2026-05-01T11:50:00Z")
                                << "Última sincronización: hace 30 min";
    QTest::newRow("59 minutes") << QVariant("2026-05-01T11:21:00Z")
                                << "Última sincronización: hace 59 min";
    // Sent in UTC, shown in the viewer's zone (two hours ahead here).
    QTest::newRow("90 minutes, local time") << QVariant("2026-05-01T10:50:00Z")
                                            << "Última sincronización: 01/05 12:50";
    // 22:05 UTC on 30 April is 00:05 on 1 May two hours ahead, so day and month have to be taken
    // after the zone change. The fraction .250 must not stop the parse.
    QTest::newRow("with milliseconds") << QVariant("2026-04-30T22:05:00.250Z")
                                       << "Última sincronización: 01/05 00:05";
}

void TestClassicMenuRules::lastSyncText() {
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    // The fixed offset of 7200 seconds keeps the result independent of the machine's own clock and
    // zone: 14:20 here is 12:20 UTC, from which the ages in the table are counted.
    const QDateTime now(QDate(2026, 5, 1), QTime(14, 20), QTimeZone(2 * 3600));
    QCOMPARE(MainMenuState::lastSyncText(value, now), expected);
}

void TestClassicMenuRules::normalizeList_data() {
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QStringList>("expected");
    // The first spelling is kept: it loses its outer spaces but not its trailing slash, which is
    // ignored in the comparison alone.
    QTest::newRow("case, trailing slash and scheme make one row")
        << QStringList{"  http://Srv.example:8080/ ", "HTTPS://srv.example:8080",
                       "srv.example:8080"}
        << QStringList{"http://Srv.example:8080/"};
    // A lone slash counts as blank, since nothing is left without the trailing slash.
    QTest::newRow("blanks and repeats only") << QStringList{" ", "", "/"} << QStringList{};
    QTest::newRow("order kept") << QStringList{"http://b", "http://a", "http://b/"}
                                << QStringList{"http://b", "http://a"};
}

void TestClassicMenuRules::normalizeList() {
    QFETCH(QStringList, servers);
    QFETCH(QStringList, expected);
    QCOMPARE(ServerSwitcherState::normalizeList(servers), expected);
}

void TestClassicMenuRules::latencyTextAndColour_data() {
    QTest::addColumn<int>("latency"); // -1: not measured
    QTest::addColumn<bool>("pinging");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    QTest::newRow("not measured") << -1 << false << "Midiendo..." << ServerSwitcherState::kGrey;
    QTest::newRow("measuring") << -1 << true << "Calculando latencia..."
                               << ServerSwitcherState::kGrey;
    // The colour limits are inclusive: green up to 80, amber from 81 to 150, red from 151.
    // Neighbours such as 80 and 81 catch a limit moved by one.
    QTest::newRow("42") << 42 << false << "42 ms" << ServerSwitcherState::kGreen;
    QTest::newRow("80") << 80 << false << "80 ms" << ServerSwitcherState::kGreen;
    QTest::newRow("81") << 81 << false << "81 ms" << ServerSwitcherState::kAmber;
    QTest::newRow("150") << 150 << false << "150 ms" << ServerSwitcherState::kAmber;
    QTest::newRow("151") << 151 << false << "151 ms" << ServerSwitcherState::kRed;
    // 9999 marks a failed measurement, so it shows Error and not a number of milliseconds.
    QTest::newRow("failed") << 9999 << false << "Error" << ServerSwitcherState::kRed;
}

void TestClassicMenuRules::latencyTextAndColour() {
    QFETCH(int, latency);
    QFETCH(bool, pinging);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    // The int column cannot hold an empty optional, so -1 stands for it and becomes nullopt here,
    // before either function sees it.
    const std::optional<int> value = latency < 0 ? std::nullopt : std::optional<int>(latency);
    QCOMPARE(ServerSwitcherState::pingText(value, pinging), text);
    QCOMPARE(ServerSwitcherState::pingColor(value), colour);
}

// The class is declared in a .cpp file, so its moc output has to be included below; without it the
// Q_OBJECT members do not link.
LUMIVO_TEST_MAIN(TestClassicMenuRules)
#include "tst_classic_menu_rules.moc"

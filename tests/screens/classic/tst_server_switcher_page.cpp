/*
 * Exercises the server switcher: how it orders and merges addresses, measures each server, colours
 * the result and answers the chosen one through its finished signal. use() installs a clock and a
 * time limit as services, open() then pushes the page, and the page starts measuring without being
 * asked, so both must be set and the servers routed before open(). Loopback fixture servers stand
 * for quick, slow, failing and silent ones, while names under .invalid never resolve. Tests wait
 * for pinging() to turn false before reading the rows, except where the running state is itself
 * the subject.
 */
#include "fixture_server.h"
#include "page_harness.h"
#include "test_main.h"

#include "screens/classic/classic_services.h"
#include "screens/classic/server_switcher_state.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>

#include <deque>
#include <mutex>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// A clock whose readings are given in advance: a measurement reads it before and after.
class ScriptedClock : public Clock {
public:
    // Hands out the scripted readings one by one and then repeats the last. With {1000, 1080} the
    // reads give 1000, 1080, 1080, and so on, so an extra read never moves time on.
    qint64 nowMs() const override {
        std::lock_guard lock(m_mutex);
        if (m_readings.empty())
            return m_last;
        m_last = m_readings.front();
        m_readings.pop_front();
        return m_last;
    }
    // Replaces whatever readings were left; the last one handed out is kept.
    void script(std::initializer_list<qint64> readings) {
        std::lock_guard lock(m_mutex);
        m_readings.assign(readings);
    }

private:
    // Reading the clock is const for its callers but uses up a reading, hence the mutable members.
    // The lock allows reads from another thread than the one that scripts.
    mutable std::mutex m_mutex;
    mutable std::deque<qint64> m_readings;
    mutable qint64 m_last = 0;
};

// A port on which nothing listens.
quint16 closedPort() {
    // Without a port number, listen() lets the system choose a free one. The probe closes on
    // return, so a connection to that port is then refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Each row is a map inside a QVariant. An unknown field gives an empty string, and the row must
// exist.
QString rowText(ServerSwitcherState* s, int row, const char* field) {
    return s->rows().at(row).toMap().value(QString::fromLatin1(field)).toString();
}

} // namespace

// The server switcher in a real window against loopback servers.
class TestServerSwitcherPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void activeServerFirstAndMarked();
    void noServers();
    void measuresEveryServer();
    void latencyColoursOnAnInjectedClock_data();
    void latencyColoursOnAnInjectedClock();
    void newerRunWinsOverAnOlderOne();
    void rowAnswersItsServer();
    void backAnswersNothing();
    void longPressOpensTheActions();
    void screenshots_data();
    void screenshots();

private:
    ServerSwitcherState* open(PageHarness& h, const QStringList& servers, const QString& active);
    void use(const Clock* clock, std::chrono::milliseconds limit);
};

// The ordinary setup. A test that needs another clock or limit calls use() again before it opens
// the page.
void TestServerSwitcherPage::init() {
    use(&Clock::system(), std::chrono::milliseconds(1500));
}

void TestServerSwitcherPage::cleanup() {
    ClassicServices::useForTests(std::nullopt);
}

// Builds on the standard services each time, so nothing from an earlier call remains. The clock is
// kept as a pointer and has to outlive the page.
void TestServerSwitcherPage::use(const Clock* clock, std::chrono::milliseconds limit) {
    ClassicServices services = ClassicServices::standard();
    services.clock = clock;
    services.latencyLimit = limit;
    ClassicServices::useForTests(services);
}

// Returns null when the page could not be pushed, so callers verify the result before using it.
ServerSwitcherState* TestServerSwitcherPage::open(PageHarness& h, const QStringList& servers,
                                                  const QString& active) {
    if (!h.push("ServerSwitcherScreen", {{"servers", servers}, {"activeServer", active}}))
        return nullptr;
    return h.state<ServerSwitcherState>();
}

void TestServerSwitcherPage::activeServerFirstAndMarked() {
    PageHarness h;
    ServerSwitcherState* s =
        open(h, {"http://a.invalid", "http://B.invalid/", "http://c.invalid", "b.invalid"},
             "HTTP://c.invalid/");
    QVERIFY(s);
    QCOMPARE(s->servers(),
             (QStringList{"http://c.invalid", "http://a.invalid", "http://B.invalid/"}));
    QVERIFY(s->isActive(0));
    QVERIFY(!s->isActive(1));
    QVERIFY(h.waitFor([&] { return h.focusedName() == "serverRow0"; }));

    // An active server that is not listed marks nothing; neither does an empty one.
    PageHarness other;
    ServerSwitcherState* none = open(other, {"http://a.invalid"}, "http://z.invalid");
    QVERIFY(none);
    QVERIFY(!none->isActive(0));
}

// Blank entries are no servers, so two of them leave an empty page: nothing to measure, a message
// in place of rows, and the focus on the back button.
void TestServerSwitcherPage::noServers() {
    PageHarness h;
    ServerSwitcherState* s = open(h, {" ", ""}, "");
    QVERIFY(s);
    QVERIFY(s->rows().isEmpty());
    QVERIFY(!s->pinging());
    QVERIFY(h.find("switcherEmpty")->isVisible());
    QVERIFY(h.waitFor([&] { return h.focusedName() == "switcherBack"; }));
}

// One server for each way a measurement can end. Rows keep the order of the list, since the active
// server is already first: 0 quick, 1 HTTP error, 2 silent, 3 refused, 4 without a scheme, 5 slow.
void TestServerSwitcherPage::measuresEveryServer() {
    FixtureServer fast;
    fast.route("/player_api.php", FixtureRoute::json(R"({"user_info":{}})"));
    FixtureServer slow;
    FixtureRoute late = FixtureRoute::json(R"({"user_info":{}})");
    // Half the 400 ms limit set below: late enough to be red, early enough to count as an answer.
    late.delayBeforeHeadMs = 200;
    slow.route("/player_api.php", late);
    FixtureServer failing;
    failing.route("/player_api.php", FixtureRoute::text("caído", "text/plain", 503));
    FixtureServer silent;
    FixtureRoute never;
    never.neverAnswer = true;
    silent.route("/player_api.php", never);
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    const QString noScheme = QStringLiteral("sin-esquema.invalid:8080");

    // The limit must stay above the slow server's 200 ms; it is also what ends the wait for the
    // silent one.
    use(&Clock::system(), std::chrono::milliseconds(400));
    PageHarness h;
    const QStringList servers{fast.url("/").toString(QUrl::StripTrailingSlash),
                              failing.url("/").toString(QUrl::StripTrailingSlash),
                              silent.url("/").toString(QUrl::StripTrailingSlash), refused,
                              noScheme, slow.url("/").toString(QUrl::StripTrailingSlash)};
    ServerSwitcherState* s = open(h, servers, servers.first());
    QVERIFY(s);
    // No test code asked for it: opening the page starts the first run.
    QVERIFY(s->pinging());
    QVERIFY(h.waitFor([&] { return !s->pinging(); }, 10000));
    QVERIFY(rowText(s, 0, "latencyText").endsWith(" ms"));
    // An HTTP error is an answer too.
    QVERIFY(rowText(s, 1, "latencyText").endsWith(" ms"));
    // Running out of time, a refused connection and an unusable address all read the same; no
    // cause is shown.
    QCOMPARE(rowText(s, 2, "latencyText"), QStringLiteral("Error"));
    QCOMPARE(rowText(s, 3, "latencyText"), QStringLiteral("Error"));
    QCOMPARE(rowText(s, 4, "latencyText"), QStringLiteral("Error"));
    QCOMPARE(rowText(s, 4, "latencyColor"), ServerSwitcherState::kRed);
    // A slow answer within the limit is its time, in red past 150 ms.
    QVERIFY(s->latencyOf(servers.at(5)).value_or(0) >= 200);
    QVERIFY(rowText(s, 5, "latencyText").endsWith(" ms"));
    QCOMPARE(rowText(s, 5, "latencyColor"), ServerSwitcherState::kRed);
    // Only the address itself, without a query or credentials.
    QCOMPARE(fast.requests().first().target, QByteArray("/player_api.php"));
}

// Both limits are inclusive: up to 80 ms is green, 81 to 150 amber, and from 151 on red. The rows
// sit on each side of the two edges.
void TestServerSwitcherPage::latencyColoursOnAnInjectedClock_data() {
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<QString>("colour");
    QTest::newRow("80") << 80 << ServerSwitcherState::kGreen;
    QTest::newRow("81") << 81 << ServerSwitcherState::kAmber;
    QTest::newRow("150") << 150 << ServerSwitcherState::kAmber;
    QTest::newRow("151") << 151 << ServerSwitcherState::kRed;
}

void TestServerSwitcherPage::latencyColoursOnAnInjectedClock() {
    QFETCH(int, elapsed);
    QFETCH(QString, colour);
    FixtureServer server;
    server.route("/player_api.php", FixtureRoute::json("{}"));
    ScriptedClock clock;
    // A measurement is the second reading minus the first, 1081 - 1000 = 81 for the second row,
    // whatever the real exchange takes.
    clock.script({1000, 1000 + elapsed});
    use(&clock, std::chrono::milliseconds(1500));
    PageHarness h;
    const QString address = server.url("/").toString(QUrl::StripTrailingSlash);
    ServerSwitcherState* s = open(h, {address}, address);
    QVERIFY(s);
    QVERIFY(h.waitFor([&] { return !s->pinging(); }));
    QCOMPARE(rowText(s, 0, "latencyText"), QStringLiteral("%1 ms").arg(elapsed));
    QCOMPARE(rowText(s, 0, "latencyColor"), colour);
}

// Two runs overlap on one address. The semaphore holds each reply back until the test releases it,
// so the old answer surely arrives while the new run is still waiting.
void TestServerSwitcherPage::newerRunWinsOverAnOlderOne() {
    // The server answers one request each time the test lets it.
    QSemaphore go;
    FixtureServer server;
    server.handle("/player_api.php", [&go](const RecordedRequest&) {
        go.acquire();
        return FixtureRoute::json("{}");
    });
    PageHarness h;
    const QString address = server.url("/").toString(QUrl::StripTrailingSlash);
    ServerSwitcherState* s = open(h, {address}, address);
    QVERIFY(s);
    // The first request must have reached the server before the second run starts, or there would
    // be no older answer to ignore.
    QVERIFY(h.waitFor([&] { return server.requests().size() == 1; }));
    s->pingAll(); // "Probar servidor" while the first run still waits
    // One permit lets out one reply, the first run's.
    go.release();
    // The first run's answer belongs to nobody: the newer run still measures.
    QVERIFY(h.waitFor([&] { return server.requests().size() == 2; }));
    // Gives the outdated answer time to reach the page; without the pause the next two checks
    // could pass before it came.
    h.settle(100);
    QVERIFY(s->pinging());
    QVERIFY(!s->latencyOf(address));
    go.release();
    QVERIFY(h.waitFor([&] { return !s->pinging(); }));
    QVERIFY(s->latencyOf(address));
}

void TestServerSwitcherPage::rowAnswersItsServer() {
    PageHarness h;
    // A page underneath, so that leaving the switcher can be seen as the depth going from 2 to 1.
    QVERIFY(h.push("LPage"));
    ServerSwitcherState* s = open(h, {"http://a.invalid", "http://b.invalid"}, "");
    QVERIFY(s);
    QSignalSpy answered(s, &ServerSwitcherState::finished);
    QVERIFY(h.waitFor([&] { return h.focusedName() == "serverRow0"; }));
    h.press(Qt::Key_Down);
    QCOMPARE(h.focusedName(), QStringLiteral("serverRow1"));
    // The measurements coming back leave the focus where it is.
    QVERIFY(h.waitFor([&] { return !s->pinging(); }));
    QCOMPARE(h.focusedName(), QStringLiteral("serverRow1"));
    h.keyDown(Qt::Key_Return);
    // Checked before the key is released: the row answers on the press itself.
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.first().first().toString(), QStringLiteral("http://b.invalid"));
    h.keyUp(Qt::Key_Return);
    QVERIFY(h.waitFor([&] { return Navigator::instance().depth() == 1; }));
}

// Leaving with Escape closes the page without emitting finished, so the caller gets no server at
// all, not even the active one.
void TestServerSwitcherPage::backAnswersNothing() {
    PageHarness h;
    QVERIFY(h.push("LPage"));
    ServerSwitcherState* s = open(h, {"http://a.invalid"}, "http://a.invalid");
    QVERIFY(s);
    QSignalSpy answered(s, &ServerSwitcherState::finished);
    h.press(Qt::Key_Escape);
    QVERIFY(h.waitFor([&] { return Navigator::instance().depth() == 1; }));
    QCOMPARE(answered.count(), 0);
}

void TestServerSwitcherPage::longPressOpensTheActions() {
    PageHarness h;
    QVERIFY(h.push("LPage"));
    ServerSwitcherState* s = open(h, {"http://a.invalid", "http://b.invalid"}, "http://a.invalid");
    QVERIFY(s);
    QVERIFY(h.waitFor([&] { return h.focusedName() == "serverRow0"; }));
    QQuickItem* row = h.find("serverRow0");
    QVERIFY(row);
    // The mouse events take window coordinates, so the row's centre is mapped out of the row's
    // own.
    const QPoint centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    // The button stays down during the wait: the sheet opens while it is held, not on release.
    QTest::mousePress(h.window(), Qt::LeftButton, {}, centre);
    QVERIFY(h.waitFor([&] { return h.find("serverActionsSheet") != nullptr; }, 3000));
    QTest::mouseRelease(h.window(), Qt::LeftButton, {}, centre);
    // Counts from here on, to show that closing the sheet answers nothing.
    QSignalSpy answered(s, &ServerSwitcherState::finished);
    // The active server's sheet cannot make it principal again.
    QQuickItem* principal = h.find("actionPrincipal");
    QVERIFY(principal);
    QVERIFY(!principal->isEnabled());
    QVERIFY(h.waitFor([&] { return h.focusedName() == "actionTest"; }));
    h.press(Qt::Key_Escape);
    QVERIFY(h.waitFor([&] { return h.find("serverActionsSheet") == nullptr; }));
    QCOMPARE(answered.count(), 0);
    // Escape closed the sheet alone; the switcher is still on top.
    QCOMPARE(Navigator::instance().depth(), 2);
    // Keys act on the row at once: no sheet.
    h.keyDown(Qt::Key_Return);
    QCOMPARE(answered.count(), 1);
    h.keyUp(Qt::Key_Return);
}

void TestServerSwitcherPage::screenshots_data() {
    // Also has to declare the language and size columns that the row below fills.
    PageHarness::addPictureRows();
    // A window whose shorter side makes the compact layout.
    QTest::newRow("es_compact") << QStringLiteral("es") << QSize(900, 560);
}

void TestServerSwitcherPage::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    FixtureServer fast;
    fast.route("/player_api.php", FixtureRoute::json("{}"));
    use(&Clock::system(), std::chrono::milliseconds(300));
    Texts::instance().setLanguage(language);
    PageHarness h(size.width(), size.height());
    const QString address = fast.url("/").toString(QUrl::StripTrailingSlash);
    // The active server is listed second, so the pictures show it moved to the front, with a time,
    // above two names that cannot resolve.
    ServerSwitcherState* s =
        open(h, {"http://respaldo.invalid:8080", address, "http://otro.invalid"}, address);
    QVERIFY(s);
    QVERIFY(h.waitFor([&] { return !s->pinging(); }));
    h.settle(300);
    QVERIFY(!h.screenshot(QStringLiteral("classic_switcher_%1_%2x%3")
                              .arg(language)
                              .arg(size.width())
                              .arg(size.height()))
                 .isEmpty());
    // The language is shared by the process; Spanish is what the other tests start from.
    Texts::instance().setLanguage(QStringLiteral("es"));
}

LUMIVO_TEST_MAIN(TestServerSwitcherPage)
#include "tst_server_switcher_page.moc"

/*
 * Drives the network status pill through its two checks, a timed host lookup and an HTTP request
 * that looks for Cloudflare's marks, and reads back the texts and tones it shows. A rig puts fake
 * services in place, then opens a page with the pill on it, which starts the first round at once;
 * later rounds come when a test moves the manual timers by 10 s. Lookup times are made up on the
 * manual clock, while the HTTP answers come from local servers through the event loop and have to
 * be waited for. Tests therefore set the resolver after building the rig, and their values count
 * from the second round on.
 */
#include "component_scene.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "page_harness.h"
#include "test_main.h"

#include "core/host_resolver.h"
#include "ui/l10n/texts.h"
#include "widgets/network_status.h"

#include <QCoroSignal>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

const QString kResolverName = QStringLiteral("resolver.example");

// Lets held lookups go.
class Release : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Reaches only lookups already waiting; one that starts to wait later needs another emission.
    void go();
};

// A resolver whose answers take as long as the test says, on the test's clock. A
// lookup may also be held until the test lets it go.
class FakeResolver : public HostResolver {
public:
    explicit FakeResolver(ManualClock& clock)
        : m_clock(clock) {}

    // The name comes by value, so the coroutine keeps its own copy while it is suspended.
    QCoro::Task<HostLookup> lookup(QString name, std::chrono::milliseconds limit) override {
        // Noted before any wait, so a test can count a lookup that is still held.
        names.append(name);
        lastLimit = limit;
        // Read once as the lookup starts: clearing hold later does not free one that already
        // waits, only the signal does.
        if (hold) {
            auto waiting = qCoro(&release, &Release::go);
            co_await std::move(waiting);
        }
        // The time passes on the manual clock alone, so a caller that reads it before and after
        // sees exactly takesMs, with no real delay.
        m_clock.advance(takesMs);
        // Taken after the wait, so an answer changed while the lookup was held is the one
        // returned.
        const HostLookup result = answer;
        co_return result;
    }

    qint64 takesMs = 20;
    // Whether the lookup failed, then how many addresses it found. With the 20 ms above, an
    // untouched fake makes the pill read "Tu Red: Buena".
    HostLookup answer{false, 1};
    bool hold = false;
    Release release;
    QStringList names;
    std::chrono::milliseconds lastLimit{0};

private:
    // Borrowed: the clock must outlive the resolver.
    ManualClock& m_clock;
};

// The pill on a page of the harness, over a fake resolver, a fixture server as the
// trace endpoint and timers the test moves.
class PillRig {
public:
    // An empty serverUrl sends the Cloudflare check to the trace endpoint; switching off withTrace
    // or withResolver leaves that endpoint empty, which is how the pill comes to be not
    // configured.
    explicit PillRig(const QString& serverUrl = {}, bool withTrace = true,
                     bool withResolver = true)
        : resolver(clock) {
        // The services point at the rig's own members, and they must be in place before the page
        // is built, because the pill starts its first round as soon as it shows.
        NetworkStatusServices services;
        services.resolver = &resolver;
        services.clock = &clock;
        services.timers = &timers;
        services.dnsEndpoint = withResolver ? kResolverName : QString();
        services.traceEndpoint = withTrace ? server.url(QStringLiteral("/cdn-cgi/trace")).toString()
                                           : QString();
        NetworkStatusServices::useForTests(services);
        // The "colo=" line is the mark that makes this endpoint count as Cloudflare. The route is
        // set before the page exists, so the first request finds it.
        server.route(QStringLiteral("/cdn-cgi/trace"),
                     FixtureRoute::text("fl=1\nh=example\ncolo=MAD\n"));
        harness = std::make_unique<PageHarness>(1280, 720);
        scene = showOnPage(*harness, R"(
            Item {
                property alias pill: pill
                property string serverUrl: ""
                NetworkStatusWidget { id: pill; x: 40; y: 40; serverUrl: parent.serverUrl }
            })",
                           {{QStringLiteral("serverUrl"), serverUrl}});
        // Stays null when the QML fails to load; state() is then null too, which is why tests
        // verify it before reading texts.
        pill = scene ? scene->property("pill").value<QQuickItem*>() : nullptr;
    }
    // The page goes first, while the resolver, clock and timers its pill uses still exist; only
    // then are the test services withdrawn.
    ~PillRig() {
        harness.reset();
        NetworkStatusServices::useForTests(std::nullopt);
    }

    [[nodiscard]] NetworkStatusState* state() const {
        return pill ? pill->findChild<NetworkStatusState*>() : nullptr;
    }
    // Needs a pill that loaded: the state is used without a null check.
    [[nodiscard]] QString network() const { return state()->networkText(); }
    [[nodiscard]] QString cloudflare() const { return state()->cloudflareText(); }
    // The Cloudflare check of the current round has answered.
    bool cloudflareSettles(const QString& expected) {
        // Waits for the text itself, since a request seen by the server says nothing yet about its
        // answer having reached the pill.
        return harness->waitFor([&] { return cloudflare() == expected; });
    }

    // Declared first, because the timers and the resolver are built on it: members are made in
    // this order and destroyed in reverse.
    ManualClock clock;
    ManualTimerSource timers{clock};
    FakeResolver resolver;
    FixtureServer server;
    std::unique_ptr<PageHarness> harness;
    QQuickItem* scene = nullptr;
    QQuickItem* pill = nullptr;
};

using Tone = NetworkStatusState::Tone;

} // namespace

// The network status pill: the timed lookup on an injected clock, the Cloudflare check
// against fixture servers, the 10 s round while shown, and what it does with late,
// stale and oversized answers.
class TestNetworkStatus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void startsAnalysing();
    void lookupTimes_data();
    void lookupTimes();
    void lookupWithoutAddressKeepsTheText();
    void cdnAnswers_data();
    void cdnAnswers();
    void cdnWithoutAnswerWithinFourSeconds();
    void roundEveryTenSecondsWhileShown();
    void answerForAnEarlierServerIsDropped();
    void bodyReadUpTo64KiB();
    void notConfigured();
    void screenshots_data();
    void screenshots();
};

// Runs before every test and data row. The expected texts are Spanish, so this also puts the
// language back after a screenshots row that ended early.
void TestNetworkStatus::init() {
    Texts::instance().setLanguage(QStringLiteral("es"));
}

// A state without a page or a round behind it, so these are the texts shown before any answer.
void TestNetworkStatus::startsAnalysing() {
    NetworkStatusState state(NetworkStatusServices{});
    QCOMPARE(state.networkText(), QStringLiteral("Analizando..."));
    QCOMPARE(state.networkTone(), Tone::Neutral);
    QCOMPARE(state.cloudflareText(), QStringLiteral("Cloudflare: analizando"));
    QCOMPARE(state.cloudflareTone(), Tone::Neutral);
}

// The rows sit on both sides of each limit: below 100 ms is good, 100 to 299 ms middling, from 300
// ms slow.
void TestNetworkStatus::lookupTimes_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tone>("tone");
    QTest::newRow("99 ms") << qint64(99) << false << "Tu Red: Buena" << Tone::Good;
    QTest::newRow("100 ms") << qint64(100) << false << "Tu Red: Media" << Tone::Warning;
    QTest::newRow("299 ms") << qint64(299) << false << "Tu Red: Media" << Tone::Warning;
    QTest::newRow("300 ms") << qint64(300) << false << "Tu Red: Lenta" << Tone::Bad;
    // A failure outweighs the time: 5 ms alone would have read as good.
    QTest::newRow("failed") << qint64(5) << true << "Sin Internet" << Tone::Bad;
}

void TestNetworkStatus::lookupTimes() {
    QFETCH(qint64, ms);
    QFETCH(bool, failed);
    QFETCH(QString, text);
    QFETCH(Tone, tone);
    PillRig rig;
    QVERIFY(rig.state());
    // Building the rig has already run one round with the fake's defaults, so these values are for
    // the second.
    rig.resolver.takesMs = ms;
    rig.resolver.answer = HostLookup{failed, failed ? 0 : 2};
    // The next round, on the pill's own timer.
    rig.timers.advance(10000);
    QVERIFY(rig.harness->waitFor([&] { return rig.network() == text; }));
    QCOMPARE(rig.state()->networkTone(), tone);
    QCOMPARE(rig.resolver.names.last(), kResolverName);
    QCOMPARE(rig.resolver.lastLimit, NetworkStatusState::kLimit);
    // Each round asks again: nothing is kept from the lookup before.
    QCOMPARE(rig.resolver.names.size(), 2);
}

// A lookup that succeeds with no address says nothing about the network. The text is first brought
// to "Lenta" with 350 ms, so that a change would show.
void TestNetworkStatus::lookupWithoutAddressKeepsTheText() {
    PillRig rig;
    rig.resolver.takesMs = 350;
    rig.timers.advance(10000);
    QVERIFY(rig.harness->waitFor([&] { return rig.network() == "Tu Red: Lenta"; }));
    // With an address, 10 ms would turn the text to "Buena".
    rig.resolver.takesMs = 10;
    rig.resolver.answer = HostLookup{false, 0};
    rig.timers.advance(10000);
    // Proves the third lookup did run, so the unchanged text below is not just a round that never
    // came.
    QCOMPARE(rig.resolver.names.size(), 3);
    rig.harness->settle();
    QCOMPARE(rig.network(), QStringLiteral("Tu Red: Lenta"));
}

// A mark may be a header, in upper or lower case, or a piece of the body. The header's value is
// the same in each row that sends one, so its name decides.
void TestNetworkStatus::cdnAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tone>("tone");
    QTest::newRow("CF-Ray") << 200 << QByteArray("CF-Ray") << QByteArray("{}")
                            << "Cloudflare: activo" << Tone::Good;
    QTest::newRow("cf-ray") << 200 << QByteArray("cf-ray") << QByteArray("{}")
                            << "Cloudflare: activo" << Tone::Good;
    QTest::newRow("CF-CACHE-STATUS") << 200 << QByteArray("CF-CACHE-STATUS") << QByteArray("{}")
                                     << "Cloudflare: activo" << Tone::Good;
    QTest::newRow("X-Cloudflare-Edge") << 200 << QByteArray("X-Cloudflare-Edge")
                                       << QByteArray("{}") << "Cloudflare: activo" << Tone::Good;
    QTest::newRow("body colo=") << 200 << QByteArray() << QByteArray("fl=1\ncolo=AMS\n")
                                << "Cloudflare: activo" << Tone::Good;
    // A 404 still counts as active when its body carries a mark.
    QTest::newRow("body cf-ray") << 404 << QByteArray() << QByteArray("cf-ray: 1234-MAD")
                                 << "Cloudflare: activo" << Tone::Good;
    // The mark is there, but the 503 is reported in its place.
    QTest::newRow("503") << 503 << QByteArray("CF-Ray") << QByteArray("down")
                         << "Cloudflare: error 503" << Tone::Bad;
    // An extra header that is no mark, and a body without one.
    QTest::newRow("none") << 200 << QByteArray("X-Served-By") << QByteArray("{\"ok\":true}")
                          << "Cloudflare: no detectado" << Tone::Warning;
}

void TestNetworkStatus::cdnAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(Tone, tone);
    FixtureServer xtream;
    FixtureRoute route = FixtureRoute::text(body, "application/json", status);
    if (!header.isEmpty())
        route.headers.append({header, QByteArray("8f1e2d3c4b5a6978-MAD")});
    xtream.route(QStringLiteral("/"), route);
    PillRig rig(xtream.url().toString());
    QVERIFY(rig.state());
    QVERIFY2(rig.cloudflareSettles(text), qPrintable(rig.cloudflare()));
    QCOMPARE(rig.state()->cloudflareTone(), tone);
    // The screen's server, not the trace endpoint.
    QCOMPARE(xtream.requests().size(), 1);
    // The pill's own request carries no such header, so a mark found in the answer is the
    // server's.
    QVERIFY(xtream.requests().first().headers.value("cf-ray").isEmpty());
    QVERIFY(rig.server.requests().isEmpty());
}

void TestNetworkStatus::cdnWithoutAnswerWithinFourSeconds() {
    FixtureServer silent;
    FixtureRoute never;
    never.neverAnswer = true;
    silent.route(QStringLiteral("/"), never);
    PillRig rig(silent.url().toString());
    // The request must be under way before the manual time moves, or the four seconds could pass
    // before the server was even asked.
    QVERIFY(rig.harness->waitFor([&] { return !silent.requests().isEmpty(); }));
    // 3999 ms is one short of the limit; the single millisecond further down completes the 4000.
    rig.timers.advance(3999);
    rig.harness->settle();
    QVERIFY(rig.cloudflare() != QStringLiteral("Cloudflare: sin respuesta"));
    rig.timers.advance(1);
    QVERIFY(rig.cloudflareSettles(QStringLiteral("Cloudflare: sin respuesta")));
    QCOMPARE(rig.state()->cloudflareTone(), Tone::Bad);
}

void TestNetworkStatus::roundEveryTenSecondsWhileShown() {
    PillRig rig;
    QVERIFY(rig.state());
    // Both checks at once when it shows: the trace endpoint answers with its mark.
    QVERIFY(rig.cloudflareSettles(QStringLiteral("Cloudflare: activo")));
    QCOMPARE(rig.network(), QStringLiteral("Tu Red: Buena"));
    // One lookup and one request: the first round needs no timer.
    QCOMPARE(rig.resolver.names.size(), 1);
    QCOMPARE(rig.server.requests().size(), 1);
    // 9999 ms brings no second round; the next millisecond does.
    rig.timers.advance(9999);
    QCOMPARE(rig.resolver.names.size(), 1);
    rig.timers.advance(1);
    QCOMPARE(rig.resolver.names.size(), 2);
    QVERIFY(rig.harness->waitFor([&] { return rig.server.requests().size() == 2; }));

    // Hidden: no rounds, and what was under way is not shown.
    rig.resolver.hold = true;
    // Had this lookup been shown, 500 ms would have read "Lenta". The text staying "Buena" is the
    // proof that it was dropped.
    rig.resolver.takesMs = 500;
    rig.timers.advance(10000);
    QCOMPARE(rig.resolver.names.size(), 3);
    // Hidden while the third lookup is still held, and only then let go, so its answer reaches a
    // hidden pill.
    rig.pill->setVisible(false);
    Q_EMIT rig.resolver.release.go();
    rig.harness->settle();
    QCOMPARE(rig.network(), QStringLiteral("Tu Red: Buena"));
    // Time for three more rounds, had the timer kept running.
    rig.timers.advance(30000);
    QCOMPARE(rig.resolver.names.size(), 3);

    // Shown again: a round at once, then every 10 s.
    rig.resolver.hold = false;
    rig.pill->setVisible(true);
    // Counted without waiting: the lookup starts within the call that shows the pill. It still
    // takes 500 ms, hence "Lenta" below.
    QCOMPARE(rig.resolver.names.size(), 4);
    QVERIFY(rig.harness->waitFor([&] { return rig.network() == "Tu Red: Lenta"; }));

    // Gone: the timer goes with it, and no round comes after.
    QVERIFY(rig.harness->waitFor([&] { return rig.server.requests().size() == 4; }));
    QVERIFY(rig.cloudflareSettles(QStringLiteral("Cloudflare: activo")));
    // Takes the pill along, so both pointers are cleared and state() returns null from here on.
    delete rig.scene;
    rig.scene = nullptr;
    rig.pill = nullptr;
    // Objects handed to deleteLater() would otherwise wait for the event loop; this deletes them
    // now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(rig.harness->waitFor([&] { return rig.timers.activeCount() == 0; }));
    rig.timers.advance(30000);
    QCOMPARE(rig.resolver.names.size(), 4);
}

// Two servers, one slow and without a mark, one quick with it. The page changes from the first to
// the second while the first still owes its answer.
void TestNetworkStatus::answerForAnEarlierServerIsDropped() {
    FixtureServer slow;
    FixtureRoute late = FixtureRoute::text("{}", "application/json");
    late.delayBeforeHeadMs = 600;
    slow.route(QStringLiteral("/"), late);
    FixtureServer edge;
    FixtureRoute marked = FixtureRoute::text("{}", "application/json");
    marked.headers.append({QByteArray("CF-Ray"), QByteArray("abc-MAD")});
    edge.route(QStringLiteral("/"), marked);

    PillRig rig(slow.url().toString());
    // Makes sure the old request really is out before the server changes; otherwise there would be
    // no late answer to drop.
    QVERIFY(rig.harness->waitFor([&] { return !slow.requests().isEmpty(); }));
    // The new server is asked at once: no timer is moved in this test.
    rig.pill->setProperty("serverUrl", edge.url().toString());
    QVERIFY(rig.cloudflareSettles(QStringLiteral("Cloudflare: activo")));
    // The slow server's plain answer comes last and is not the one shown.
    QTest::qWait(900);
    // The 900 ms wait outlasts the slow server's 600 ms. Its answer has no mark, so taking it
    // would have turned the text to "Cloudflare: no detectado".
    QCOMPARE(rig.cloudflare(), QStringLiteral("Cloudflare: activo"));
}

void TestNetworkStatus::bodyReadUpTo64KiB() {
    // The mark lies past the first 64 KiB, and the rest of the body never comes: the
    // check ends on what it read instead of waiting out its time.
    FixtureServer big;
    // The mark starts at byte 70 * 1024 = 71680, past the limit of 65536.
    FixtureRoute route = FixtureRoute::text(QByteArray(70 * 1024, 'a') + "colo=MAD",
                                            "text/plain");
    // Promises 10 MiB but goes silent after the 71688 bytes it has, so the check can't end by
    // reaching the end of the body.
    route.declaredLength = qint64(10) * 1024 * 1024;
    route.stallAfterBytes = route.body.size();
    big.route(QStringLiteral("/"), route);
    PillRig rig(big.url().toString());
    // The manual timers never move here, so the four second limit can't be what ended the check.
    // The text also shows that the mark past the limit was not counted.
    QVERIFY(rig.cloudflareSettles(QStringLiteral("Cloudflare: no detectado")));
}

// No server, no trace endpoint and no resolver name: both halves say so in a neutral tone, and
// neither the resolver nor the server is asked.
void TestNetworkStatus::notConfigured() {
    PillRig rig({}, false, false);
    QVERIFY(rig.state());
    // Gives a lookup or request that should not happen the time to show up before the counts are
    // read.
    rig.harness->settle();
    QCOMPARE(rig.network(), QStringLiteral("Tu Red: sin configurar"));
    QCOMPARE(rig.state()->networkTone(), Tone::Neutral);
    QCOMPARE(rig.cloudflare(), QStringLiteral("Cloudflare: sin configurar"));
    QCOMPARE(rig.state()->cloudflareTone(), Tone::Neutral);
    QVERIFY(rig.resolver.names.isEmpty());
    QVERIFY(rig.server.requests().isEmpty());
}

void TestNetworkStatus::screenshots_data() {
    PageHarness::addPictureRows();
}

// The pill good, middling with a failing server, and without deployment values.
void TestNetworkStatus::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    FixtureServer down;
    down.route(QStringLiteral("/"), FixtureRoute::text("down", "text/plain", 503));
    Texts::instance().setLanguage(language);
    const QString tag = QStringLiteral("%1-%2").arg(language).arg(size.width());
    {
        // Each rig has its own block because the test services are shared by the whole program:
        // the first must withdraw its own before the second sets others.
        PillRig rig;
        rig.harness->resize(size.width(), size.height());
        QVERIFY(rig.cloudflareSettles(QStringLiteral("Cloudflare: activo")));
        rig.harness->screenshot(QStringLiteral("network-status-good-%1").arg(tag));
        // Falls in the 100 to 299 ms band, so the round started by the 10 s step below brings "Tu
        // Red: Media".
        rig.resolver.takesMs = 150;
        rig.pill->setProperty("serverUrl", down.url().toString());
        QVERIFY(rig.cloudflareSettles(QStringLiteral("Cloudflare: error 503")));
        rig.timers.advance(10000);
        QVERIFY(rig.harness->waitFor([&] { return rig.network() == "Tu Red: Media"; }));
        rig.harness->screenshot(QStringLiteral("network-status-medium-%1").arg(tag));
    }
    {
        PillRig rig({}, false, false);
        rig.harness->resize(size.width(), size.height());
        QVERIFY(rig.cloudflareSettles(QStringLiteral("Cloudflare: sin configurar")));
        rig.harness->screenshot(QStringLiteral("network-status-not-configured-%1").arg(tag));
    }
    Texts::instance().setLanguage(QStringLiteral("es"));
}

LUMIVO_TEST_MAIN(TestNetworkStatus)
#include "tst_network_status.moc"

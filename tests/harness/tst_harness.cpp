/*
 * Checks the doubles and helpers that other tests build on: hand-driven timers, a predictable
 * random source, private folders, a coroutine runner, a local HTTP server, the media files and the
 * page harness. Each test makes the objects it needs, so none depends on what another left behind.
 * In the timer tests time moves only through advance(), while the coroutine and HTTP tests wait on
 * a real event loop. The media tests read files from disk and then serve them over HTTP.
 */
#include "async_test.h"
#include "core/http_client.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "page_harness.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <QCoroTimer>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

// The test harness itself: if these pieces lie, every other test does too.
class TestHarness : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void manualTimers_data();
    void manualTimers();
    void timersFireInDeadlineOrder();
    void timerCallbacksMayChangeTimers();
    void fixedRandom();
    void privateFolders();
    void runAsyncWaitsForTheEventLoop();
    void fixtureRoutesAndRequestLog();
    void mediaFixtures_data();
    void mediaFixtures();
    void hlsPlaylist();
    void pageHarnessViewKnowsItsFrame();
};

// Each row lists the advances to make and the offsets, counted from the start of the timer, at
// which the callback must have run.
void TestHarness::manualTimers_data() {
    QTest::addColumn<bool>("singleShot");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QList<int>>("steps");      // advances in ms
    QTest::addColumn<QList<qint64>>("firedAt"); // clock offsets seen by the callback
    QTest::newRow("single shot fires once at its deadline")
        << true << 100 << QList<int>{99, 1, 500} << QList<qint64>{100};
    // The advance of 250 passes the deadlines at 100 and 200, and the one of 50 ends exactly on
    // 300, so a deadline equal to the new time counts as reached. The callback must see its own
    // deadline on the clock, not the 250 where the advance ends.
    QTest::newRow("repeating fires every interval, also within one advance")
        << false << 100 << QList<int>{250, 50} << QList<qint64>{100, 200, 300};
    QTest::newRow("nothing before the deadline")
        << true << 1000 << QList<int>{999} << QList<qint64>{};
    // An advance of 0 ms is enough for a timer that is already due, but start() alone must not
    // fire it: the test expects it to be still active right after starting.
    QTest::newRow("zero interval fires on the next advance")
        << true << 0 << QList<int>{0} << QList<qint64>{0};
}

void TestHarness::manualTimers() {
    QFETCH(bool, singleShot);
    QFETCH(int, interval);
    QFETCH(QList<int>, steps);
    QFETCH(QList<qint64>, firedAt);
    // Starting at 1000 rather than 0 shows that deadlines are counted from the clock's current
    // time; the callback subtracts it again to get offsets.
    ManualClock clock(1000);
    ManualTimerSource timers(clock);
    std::unique_ptr<Timer> timer = timers.create();
    QList<qint64> seen;
    timer->setSingleShot(singleShot);
    timer->setCallback([&] { seen << clock.nowMs() - 1000; });
    // A timer that was created but not started does not count as active.
    QCOMPARE(timers.activeCount(), 0);
    timer->start(std::chrono::milliseconds(interval));
    QVERIFY(timer->isActive());
    qint64 total = 0;
    for (int step : steps) {
        timers.advance(step);
        total += step;
        QCOMPARE(clock.nowMs(), 1000 + total); // the clock ends where asked, fired or not
    }
    QCOMPARE(seen, firedAt);
    // A repeating timer stays active after firing. A single shot stays active only while it has
    // not fired, as in the row that stops at 999 of 1000.
    QCOMPARE(timer->isActive(), !singleShot || firedAt.isEmpty());
    timer->stop();
    QCOMPARE(timers.activeCount(), 0);
    // With an interval of 100 this advances 1010 ms, enough for ten more firings had stop() not
    // worked. The + 1 keeps the advance above zero for the row whose interval is 0.
    timers.advance(10 * (interval + 1));
    QCOMPARE(seen, firedAt);
}

void TestHarness::timersFireInDeadlineOrder() {
    ManualClock clock;
    ManualTimerSource timers(clock);
    QStringList order;
    auto a = timers.create();
    auto b = timers.create();
    auto c = timers.create();
    a->setSingleShot(true);
    b->setSingleShot(true);
    c->setSingleShot(false);
    a->setCallback([&] { order << "a"; });
    b->setCallback([&] { order << "b"; });
    c->setCallback([&] { order << "c"; });
    a->start(300ms);
    b->start(100ms);
    c->start(150ms);
    QCOMPARE(timers.activeCount(), 3);
    timers.advance(310);
    // b is due at 100 and c at 150; at 300 both a and c are due, and a has to go first.
    QCOMPARE(order, (QStringList{"b", "c", "a", "c"}));
    // Restarting moves the deadline from now.
    order.clear();
    // The clock stands at 310, so b is first due at 410; the restart at 360 moves that to 460. The
    // advance to 420 would fire b if the old deadline had survived.
    b->start(100ms);
    timers.advance(50);
    b->start(100ms);
    timers.advance(60);
    QCOMPARE(order, QStringList{}); // c is due at 450, b at 460
    timers.advance(40);
    QCOMPARE(order, (QStringList{"c", "b"}));
}

void TestHarness::timerCallbacksMayChangeTimers() {
    ManualClock clock;
    ManualTimerSource timers(clock);
    std::unique_ptr<Timer> self = timers.create();
    std::unique_ptr<Timer> next = timers.create();
    int nextFired = 0;
    self->setSingleShot(true);
    next->setSingleShot(true);
    next->setCallback([&] { ++nextFired; });
    // A callback that starts another timer and destroys its own.
    self->setCallback([&] {
        // The callback runs with the clock at 5, so next is due at 15, still inside the same
        // advance to 100. The advance has to notice timers started while it is under way.
        next->start(10ms);
        // This destroys the timer whose callback is running, so it comes last: nothing captured by
        // the callback is used after it.
        self.reset();
    });
    self->start(5ms);
    timers.advance(100);
    QVERIFY(!self);
    QCOMPARE(nextFired, 1);
    QCOMPARE(timers.activeCount(), 0);
}

void TestHarness::fixedRandom() {
    FixedRandom random(0.25);
    QCOMPARE(random.nextDouble(), 0.25);
    random.setValue(0.75);
    QCOMPARE(random.nextDouble(), 0.75);
    unsigned char first[4], second[3];
    // The bytes come from a counter that carries on between calls: 0 to 3 here, then 4 to 6 in the
    // second buffer. Changing the value for nextDouble() does not disturb it.
    random.fill(first, sizeof first);
    random.fill(second, sizeof second);
    // The length is given because the expected data begins with a zero byte, which would otherwise
    // end the string.
    QCOMPARE(QByteArray(reinterpret_cast<char*>(first), 4), QByteArray("\x00\x01\x02\x03", 4));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(second), 3), QByteArray("\x04\x05\x06", 3));

    // The system sources are real: no two fills alike.
    QByteArray x(16, 0), y(16, 0);
    // Both buffers start as zeros, so a fill that wrote nothing would show up as equal too. Two
    // random 16-byte fills agree by chance once in 2^128.
    RandomSource::system().fill(x.data(), size_t(x.size()));
    RandomSource::system().fill(y.data(), size_t(y.size()));
    QVERIFY(x != y);
    const double d = RandomSource::system().nextDouble();
    QVERIFY(d >= 0.0 && d < 1.0);
}

// QDir, the XDG variable and QStandardPaths must all lead into the private home. If one did not, a
// test could read or overwrite the real files of whoever runs it.
void TestHarness::privateFolders() {
    const QString home = TestEnvironment::home();
    QVERIFY(!home.isEmpty());
    QCOMPARE(QDir::homePath(), home);
    QCOMPARE(qEnvironmentVariable("XDG_CONFIG_HOME"), home + "/config");
    QVERIFY(QStandardPaths::isTestModeEnabled());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY2(data.startsWith(home), qPrintable(data));
    QVERIFY(QDir(TestEnvironment::sourceDir()).exists("CMakeLists.txt"));
}

void TestHarness::runAsyncWaitsForTheEventLoop() {
    ManualClock clock;
    int steps = 0;
    // Both awaits suspend the coroutine, so a runner that returned at the first suspension would
    // leave steps at 0. The lambda captures locals by reference, which also relies on runAsync()
    // waiting for the end.
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        QTimer timer;
        timer.start(20ms);
        co_await timer; // a real event-loop round trip
        ++steps;
        // QVERIFY and QCOMPARE leave with a plain return, which a coroutine does not allow; hence
        // the CO_ forms.
        CO_VERIFY(steps == 1);
        co_await QCoro::sleepFor(5ms);
        ++steps;
        CO_COMPARE(steps, 2);
    }));
    QCOMPARE(steps, 2);
    // await() hands back results and exceptions.
    const int v = await([]() -> QCoro::Task<int> { co_return 7; }());
    QCOMPARE(v, 7);
    bool threw = false;
    try {
        await([]() -> QCoro::Task<> {
            // The co_return below is never reached, but it makes the lambda a coroutine, so the
            // exception travels through the task and not straight out of the call.
            throw std::runtime_error("boom");
            co_return;
        }());
    } catch (const std::runtime_error&) {
        threw = true;
    }
    QVERIFY(threw);
}

void TestHarness::fixtureRoutesAndRequestLog() {
    FixtureServer server;
    QCOMPARE(server.url("/a?b=1").host(), "127.0.0.1");
    QVERIFY(server.port() > 0);
    // Two routes share a path: a query of exact=1 must pick the more specific one, while other=2
    // falls back to the path alone.
    server.route("/p", FixtureRoute::text("path"));
    server.route("/p?exact=1", FixtureRoute::text("exact"));
    // Recorded header names are looked up in lower case, although the client sends X-Probe.
    server.handle("/echo", [](const RecordedRequest& r) {
        return FixtureRoute::text(r.headers.value("x-probe") + " " + r.method);
    });
    HttpClient client;
    QByteArray path, exact, echo, missing;
    int missingStatus = 0;
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        path = (co_await client.get(QNetworkRequest(server.url("/p?other=2")))).body;
        exact = (co_await client.get(QNetworkRequest(server.url("/p?exact=1")))).body;
        QNetworkRequest r(server.url("/echo"));
        r.setRawHeader("X-Probe", "hello");
        echo = (co_await client.get(r)).body;
        // A path without a route yields an ordinary response with status 404, not an exception.
        const HttpResponse m = co_await client.get(QNetworkRequest(server.url("/nothing")));
        missing = m.body;
        missingStatus = m.head.status;
    }));
    QCOMPARE(path, QByteArray("path"));
    QCOMPARE(exact, QByteArray("exact"));
    QCOMPARE(echo, QByteArray("hello GET"));
    QCOMPARE(missingStatus, 404);
    // Each reply is awaited before the next request goes out, so the log order is fixed and index
    // 2 is /echo. The unrouted request is logged as well, which makes four.
    const QList<RecordedRequest> log = server.requests();
    QCOMPARE(log.size(), 4);
    QCOMPARE(log[0].target, QByteArray("/p?other=2"));
    QCOMPARE(log[0].path, "/p");
    QCOMPARE(log[2].headers.value("x-probe"), QByteArray("hello"));
    server.clearRequests();
    QVERIFY(server.requests().isEmpty());
}

void TestHarness::mediaFixtures_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("sample.ts") << "sample.ts";
    QTest::newRow("first hls segment") << "hls/seg000.ts";
}

void TestHarness::mediaFixtures() {
    QFETCH(QString, file);
    QFile f(TestEnvironment::mediaFixtures() + "/" + file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const QByteArray data = f.readAll();
    // MPEG-TS: whole 188-byte packets, each starting with the sync byte.
    QVERIFY(data.size() > 188 * 10);
    QCOMPARE(data.size() % 188, 0);
    for (qsizetype i = 0; i < data.size(); i += 188)
        QCOMPARE(quint8(data.at(i)), quint8(0x47));
    if (file == "sample.ts")
        QVERIFY(data.size() > 100 * 1024); // five seconds of 640x360 video and sound

    FixtureServer server;
    FixtureRoute route = FixtureRoute::text(data, "video/mp2t");
    // sample.ts is over 100 KB, so it needs at least two pieces of this size and the client has to
    // join them again.
    route.chunkSize = 64 * 1024;
    server.route("/" + file, route);
    HttpLimits limits;
    // The limit equals the body's size, so a body that just reaches maxBytes must still be
    // accepted.
    limits.maxBytes = data.size();
    const HttpResponse r = await(HttpClient().get(QNetworkRequest(server.url("/" + file)), limits));
    QCOMPARE(r.head.status, 200);
    QCOMPARE(r.head.header("content-type"), "video/mp2t");
    QCOMPARE(r.body, data);
}

void TestHarness::hlsPlaylist() {
    const QString folder = TestEnvironment::mediaFixtures() + "/hls";
    QFile f(folder + "/index.m3u8");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray playlist = f.readAll();
    QVERIFY(playlist.startsWith("#EXTM3U"));
    QVERIFY(playlist.contains("#EXT-X-PLAYLIST-TYPE:VOD"));
    QVERIFY(playlist.contains("#EXT-X-ENDLIST"));
    QStringList segments;
    double seconds = 0;
    for (const QByteArray& line : playlist.split('\n')) {
        if (line.startsWith("#EXTINF:")) {
            // The tag takes 8 characters and the duration ends at the comma: in "#EXTINF:1.0," the
            // comma is at 11, so mid(8, 3) gives "1.0". Text that is no number becomes 0 and fails
            // the next check.
            const double d = line.mid(8, line.indexOf(',') - 8).toDouble();
            QVERIFY2(d > 0.5 && d <= 1.1, line.constData());
            seconds += d;
        } else if (!line.isEmpty() && !line.startsWith('#')) {
            // trimmed() drops a carriage return that splitting at the newline would leave on the
            // name.
            segments << QString::fromUtf8(line.trimmed());
        }
    }
    QVERIFY(segments.size() >= 4);
    QVERIFY(qAbs(seconds - 5.0) < 0.2);

    // Served as a player would fetch it: the playlist, then each segment by its name.
    FixtureServer server;
    server.route("/hls/index.m3u8", FixtureRoute::text(playlist, "application/vnd.apple.mpegurl"));
    // The file name is what follows the last slash, so /hls/seg000.ts opens seg000.ts in the
    // folder. A name that cannot be opened answers 404, which the status check in the loop
    // reports.
    server.fallback([folder](const RecordedRequest& r) {
        QFile segment(folder + "/" + r.path.section('/', -1));
        if (!r.path.startsWith("/hls/") || !segment.open(QIODevice::ReadOnly))
            return FixtureRoute::text("missing", "text/plain", 404);
        return FixtureRoute::text(segment.readAll(), "video/mp2t");
    });
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        HttpClient client;
        const HttpResponse list =
            co_await client.get(QNetworkRequest(server.url("/hls/index.m3u8")));
        CO_COMPARE(list.body, playlist);
        for (const QString& name : segments) {
            // Names in a playlist are relative to its own address: seg000.ts resolves to
            // /hls/seg000.ts.
            const HttpResponse seg = co_await client.get(
                QNetworkRequest(server.url("/hls/index.m3u8").resolved(QUrl(name))));
            CO_COMPARE(seg.head.status, 200);
            CO_VERIFY(seg.body.size() > 0 && quint8(seg.body.at(0)) == 0x47);
        }
    }));
    // One request for the playlist and one per segment; a repeated fetch would raise the count.
    QCOMPARE(server.requests().size(), segments.size() + 1);
}

// The page harness's view answers for the frame it shows (its component outlives the
// harness's constructor).
void TestHarness::pageHarnessViewKnowsItsFrame() {
    PageHarness harness;
    QCOMPARE(harness.view().status(), QQuickView::Ready);
    QVERIFY(harness.view().errors().isEmpty());
    QVERIFY(harness.frame());
}

LUMIVO_TEST_MAIN(TestHarness)
#include "tst_harness.moc"

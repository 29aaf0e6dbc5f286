/*
 * Runs the guide auto-refresh against a catalog whose import runner, settings, pause state, clock
 * and timers are under the test's control. Each test builds a Rig, adds lists, then awaits tick()
 * for a single pass or calls start() and advances the fake timers. The jobs recorded by the runner
 * are the main evidence: their source ids show which guides were tried and in what order. A
 * successful import stores a fetch time, which makes the next pass skip that list, while a failed
 * one leaves the list due.
 */
#include "async_test.h"
#include "catalog_service_fixture.h"
#include "log_capture.h"
#include "test_main.h"

#include "data/catalog_service.h"
#include "data/epg_auto_refresh.h"
#include "media/channel_quality_service.h"

using namespace lumivo;
using namespace lumivo::test;

namespace {

constexpr qint64 kHour = 3'600'000;
constexpr qint64 kMinute = 60'000;

class FakeSettings : public EpgRefreshSettings {
public:
    bool on = true;
    bool autoRefreshEpg() const override { return on; }
};

class FakePause : public QualityPauseState {
public:
    int depth = 0;
    int pauseDepth() const override { return depth; }
};

// A catalog with guide-bearing lists and an auto-refresh over it.
struct Rig {
    // Declared before fx, which is given its address, so the runner outlives the fixture.
    FakeImportRunner runner;
    std::unique_ptr<CatalogServiceFixture> fx;
    FakeSettings settings;
    bool loaded = true;
    FakePause pause;
    // Declared last so that it is destroyed first: it was built with pointers to pause and to the
    // fixture's clock and timers, and with callbacks that read settings and fx.
    std::unique_ptr<EpgAutoRefresh> refresh;

    Rig() {
        // By default an import succeeds at once and reports no counts. Tests replace this to make
        // imports fail or stay open.
        runner.answer = [](const ImportJob&) {
            return std::optional<ImportOutcome>(ImportOutcome::success({}));
        };
        fx = std::make_unique<CatalogServiceFixture>(&runner);
        EpgAutoRefreshOptions options;
        // The null result stands for settings that are not loaded yet, which must block a pass
        // just as a switched-off setting does.
        options.settings = [this]() -> const EpgRefreshSettings* {
            return loaded ? &settings : nullptr;
        };
        options.quality = &pause;
        options.catalog = [this]() -> CatalogService& { return fx->service(); };
        options.clock = &fx->clock;
        options.timers = &fx->timers;
        refresh = std::make_unique<EpgAutoRefresh>(std::move(options));
    }

    // The new list has a guide address but no recorded fetch, so it is due on the first pass.
    qint64 addList(const QString& name) {
        NewSourceOptions options;
        options.epgUrl = "http://g/" + name + ".xml";
        return fx->service().repo().addSource(std::nullopt, SourceKind::m3u, name,
                                              "http://a/" + name, options);
    }

    // Records a fetch without an error at the given time, so only its age decides whether the list
    // is due.
    void fetchedAt(qint64 id, qint64 ms) {
        fx->service().repo().recordEpgRefresh(id, 0, std::nullopt,
                                              QDateTime::fromMSecsSinceEpoch(ms));
    }

    // The lists whose guides were imported, in order.
    QList<qint64> refreshed() const {
        QList<qint64> ids;
        for (const ImportJob& job : runner.jobs)
            ids << job.sourceId;
        return ids;
    }
};

// Gives queued events several rounds to run, since handling one may post another. Needed before
// checking that nothing happened, where a QTRY macro would succeed at once.
void drain() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestEpgAutoRefresh : public QObject {
    Q_OBJECT

private slots:
    void nothingWhenNotLoadedOffOrPaused_data();
    void nothingWhenNotLoadedOffOrPaused();
    void staleness_data();
    void staleness();
    void everyListInIdOrder();
    void pauseHalfwayStopsBeforeNextList();
    void passesDoNotOverlap();
    void failedGuideIsLoggedAndPassGoesOn();
    void errorEndsPassAndClearsFlag();
    void timers();
};

void TestEpgAutoRefresh::nothingWhenNotLoadedOffOrPaused_data() {
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("depth");
    // Each row breaks one condition and leaves the other two favourable, so a blocked pass can
    // have only that cause.
    QTest::newRow("settings not loaded") << false << true << 0;
    QTest::newRow("setting off") << true << false << 0;
    QTest::newRow("player page open") << true << true << 1;
}

void TestEpgAutoRefresh::nothingWhenNotLoadedOffOrPaused() {
    QFETCH(bool, loaded);
    QFETCH(bool, on);
    QFETCH(int, depth);
    Rig rig;
    rig.addList("a");
    rig.loaded = loaded;
    rig.settings.on = on;
    rig.pause.depth = depth;
    await(rig.refresh->tick());
    QVERIFY(rig.runner.jobs.isEmpty());
    QVERIFY(!rig.refresh->isRunning());

    // Turning the setting back on (or closing the player) lets the next tick run.
    rig.loaded = true;
    // The same rig is reused to show that a blocked pass leaves nothing behind that would stop a
    // later one.
    rig.settings.on = true;
    rig.pause.depth = 0;
    await(rig.refresh->tick());
    QCOMPARE(rig.runner.jobs.size(), 1);
}

void TestEpgAutoRefresh::staleness_data() {
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("refreshed");
    QTest::newRow("5 h 59 min") << 5 * kHour + 59 * kMinute << false;
    // The limit of six hours is inclusive: an age of 21,599,999 ms is still fresh, 21,600,000 ms
    // is due.
    QTest::newRow("6 h less 1 ms") << 6 * kHour - 1 << false;
    QTest::newRow("6 h") << 6 * kHour << true;
    QTest::newRow("a day") << 24 * kHour << true;
    // A fetch time one hour ahead gives an age of -3,600,000 ms, which is below the limit, so the
    // list is left alone.
    QTest::newRow("in the future") << -kHour << false;
}

void TestEpgAutoRefresh::staleness() {
    QFETCH(qint64, age);
    QFETCH(bool, refreshed);
    Rig rig;
    const qint64 id = rig.addList("a");
    const qint64 now = 1'760'000'000'000;
    rig.fetchedAt(id, now - age);
    await(rig.refresh->tick([now] { return now; }));
    QCOMPARE(rig.runner.jobs.size(), refreshed ? 1 : 0);
}

void TestEpgAutoRefresh::everyListInIdOrder() {
    Rig rig;
    const qint64 a = rig.addList("a");
    const qint64 fresh = rig.addList("fresh");
    const qint64 c = rig.addList("c");
    // Never fetched, yet without a guide address, so it must not appear among the jobs.
    const qint64 noGuide =
        rig.fx->service().repo().addSource(std::nullopt, SourceKind::m3u, "n", "http://a/n");
    rig.fetchedAt(fresh, rig.fx->clock.nowMs() - kHour);
    // An empty row (fetch time 0) counts as never fetched.
    rig.fx->service().repo().recordEpgRefresh(c, 0, std::nullopt);
    await(rig.refresh->tick());
    QCOMPARE(rig.refreshed(), QList<qint64>({a, c}));
    QVERIFY(!rig.refresh->isRunning());
    // Both are fresh now.
    rig.runner.jobs.clear();
    await(rig.refresh->tick());
    QCOMPARE(rig.refreshed(), QList<qint64>());
    Q_UNUSED(noGuide);
}

void TestEpgAutoRefresh::pauseHalfwayStopsBeforeNextList() {
    Rig rig;
    const qint64 a = rig.addList("a");
    rig.addList("b");
    // The pause begins while the import of a is starting. That import still counts, but b must not
    // follow.
    rig.runner.onStart = [&](const ImportJob&) { rig.pause.depth = 1; };
    await(rig.refresh->tick());
    QCOMPARE(rig.refreshed(), QList<qint64>({a}));
}

void TestEpgAutoRefresh::passesDoNotOverlap() {
    Rig rig;
    // With no answer set, the import stays open until finish() is called, which holds the first
    // pass in progress.
    rig.runner.answer = {};
    const qint64 a = rig.addList("a");
    auto first = rig.refresh->tick();
    QTRY_COMPARE(rig.runner.jobs.size(), 1);
    QVERIFY(rig.refresh->isRunning());
    await(rig.refresh->tick()); // ends at once
    QCOMPARE(rig.runner.jobs.size(), 1);
    // Must come before awaiting the first pass, which cannot end while its import is open.
    rig.runner.last()->finish(ImportOutcome::success({}));
    await(std::move(first));
    QVERIFY(!rig.refresh->isRunning());
    QCOMPARE(rig.refreshed(), QList<qint64>({a}));
}

void TestEpgAutoRefresh::failedGuideIsLoggedAndPassGoesOn() {
    Rig rig;
    const qint64 a = rig.addList("a");
    const qint64 b = rig.addList("b");
    rig.runner.answer = [&](const ImportJob& job) {
        return std::optional<ImportOutcome>(job.sourceId == a
                                                ? ImportOutcome::failure("mal", "format")
                                                : ImportOutcome::success({}));
    };
    LogCapture log;
    await(rig.refresh->tick());
    QCOMPARE(rig.refreshed(), QList<qint64>({a, b}));
    // The text before the colon is the log's own prefix; the rest is the start of the message that
    // the refresh returned.
    const QStringList lines =
        log.linesContaining("Guía no actualizada: Guía no actualizada (guía: mal)");
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].startsWith("lumivo.Epg "));
}

void TestEpgAutoRefresh::errorEndsPassAndClearsFlag() {
    Rig rig;
    rig.addList("a");
    rig.addList("b");
    // Without this table the pass fails before any import. One log line for two lists shows that
    // the error ends the whole pass.
    rig.fx->service().db().connection().exec("DROP TABLE epg_meta");
    LogCapture log;
    await(rig.refresh->tick());
    QVERIFY(rig.runner.jobs.isEmpty());
    QCOMPARE(log.linesContaining("Actualización automática de la guía").size(), 1);
    QVERIFY(!rig.refresh->isRunning());
}

void TestEpgAutoRefresh::timers() {
    Rig rig;
    // A guide that never succeeds is tried on every pass.
    rig.runner.answer = [](const ImportJob&) {
        // A failure stores no fetch time, so the list stays due and the job count equals the
        // number of passes.
        return std::optional<ImportOutcome>(ImportOutcome::failure("mal", "format"));
    };
    rig.addList("a");
    rig.refresh->start();
    // The first pass comes 45,000 ms after start(), so one millisecond earlier there must be no
    // job.
    rig.fx->timers.advance(44'999);
    QVERIFY(rig.runner.jobs.isEmpty());
    rig.fx->timers.advance(1);
    QTRY_COMPARE(rig.runner.jobs.size(), 1);
    // A tick that arrives during a pass ends at once, so the pass must finish before time moves
    // on.
    QTRY_VERIFY(!rig.refresh->isRunning());
    // Brings the total to 1,799,999 ms since start(): the period is counted from start(), not from
    // the first pass.
    rig.fx->timers.advance(1'800'000 - 45'000 - 1);
    QCOMPARE(rig.runner.jobs.size(), 1);
    rig.fx->timers.advance(1);
    QTRY_COMPARE(rig.runner.jobs.size(), 2);
    QTRY_VERIFY(!rig.refresh->isRunning());
    rig.fx->timers.advance(1'800'000);
    QTRY_COMPARE(rig.runner.jobs.size(), 3);
    QTRY_VERIFY(!rig.refresh->isRunning());

    // A second start replaces the periodic timer: the old one's next expiry passes quietly.
    rig.fx->timers.advance(1'000);
    // This happens 3,601,000 ms after the first start(), so the old periodic timer would next
    // expire at 5,400,000 and the new one at 5,401,000.
    rig.refresh->start();
    rig.fx->timers.advance(45'000);
    QTRY_COMPARE(rig.runner.jobs.size(), 4);
    QTRY_VERIFY(!rig.refresh->isRunning());
    // Advances 1,754,000 ms, to exactly the old timer's expiry, where no fifth job may appear.
    rig.fx->timers.advance(1'800'000 - 45'000 - 1'000);
    drain();
    QCOMPARE(rig.runner.jobs.size(), 4);
    rig.fx->timers.advance(1'000);
    QTRY_COMPARE(rig.runner.jobs.size(), 5);
    QTRY_VERIFY(!rig.refresh->isRunning());
}

LUMIVO_TEST_MAIN(TestEpgAutoRefresh)
#include "tst_epg_auto_refresh.moc"

/*
 * Checks how the quality service queues probes, merges their results with playback reports, and
 * keeps the records in a preferences store. Requests enter a foreground or a background queue, up
 * to three probes run against a local server, and each finished one leaves a record under a key
 * made from the address. Playback reports, viewing statistics and failures write to those same
 * records directly. Time inside the service moves when a test advances the manual clock (age of
 * records) or the manual timers (gap between probes, delayed save), while network traffic runs in
 * real time and is awaited with QTRY macros. Tests that look at the queues pause the service
 * first, since a request otherwise starts at once.
 */
#include "fixture_server.h"
#include "manual_clock.h"
#include "test_environment.h"
#include "test_main.h"

#include "media/channel_quality_service.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

// The slots that need a service build a Rig of their own, so no records or queues pass from one
// test to the next.
class TestChannelQualityService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keys_data();
    void keys();
    void foregroundAndBackgroundQueues();
    void freshRecordsAreNotProbedAgain();
    void disabledServiceQueuesNothing();
    void pauseCutsRunningProbesAndResumeRestartsThem();
    void queueDrainsThreeAtATimeWithGaps();
    void probeAfterPlaybackKeepsViewing();
    void playbackReports();
    void statsNeedThirtySeconds();
    void failureReplacesRecord();
    void loadReadsStoredRecordsOnce();
    void saveIsDebouncedAndKeepsNewest();
};

namespace {

// A service over a private store, a manual clock and manual timers.
struct Rig {
    // The order of these members matters. timers is built from clock and must follow it, and
    // service comes last so that it is destroyed first, while the directory, clock and timers
    // still exist.
    QTemporaryDir dir;
    ManualClock clock;
    ManualTimerSource timers{clock};
    std::unique_ptr<ChannelQualityService> service;

    explicit Rig(QualityServiceTimings timings = shortTimings()) {
        service = std::make_unique<ChannelQualityService>(store(), clock, timers, timings);
    }
    // Gives a new store object over the same file each time. Tests use it to plant records before
    // load() and to read back what the service has saved.
    [[nodiscard]] PreferencesStore store() const {
        return PreferencesStore(dir.filePath("prefs.ini"));
    }

    // Shortens just the probe limits. The gap and the save delay keep their defaults, and the
    // tests below count on these being 300 ms and 3000 ms.
    static QualityServiceTimings shortTimings() {
        QualityServiceTimings t;
        t.probe.headTimeout = 5s;
        t.probe.total = 5s;
        return t;
    }
};

QByteArray tsClip() {
    QFile f(TestEnvironment::mediaFixtures() + "/ts/h264_720p50.ts");
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return f.readAll();
}

// Fills the optional fields too, with values such as interlaced, 10 bit and 4:2:2 that a bare
// playback report does not supply. A test can then tell a kept field from one that was reset.
ChannelQuality h264Record(qint64 at) {
    VideoInfo v;
    v.codec = "h264";
    v.width = 1920;
    v.height = 1080;
    v.profile = "High";
    v.profileIdc = 100;
    v.level = "4";
    v.levelIdc = 40;
    v.interlaced = true;
    v.bitDepth = 10;
    v.chroma = "4:2:2";
    v.fps = 25;
    ChannelQuality q;
    q.status = QualityStatus::ok;
    q.checkedAt = at;
    q.video = v;
    q.audio = {"AAC"};
    q.hw = "";
    return q;
}

// setString needs a non-const store, so the parameter is copied, which also lets callers pass the
// temporary from Rig::store(). The copy still writes to the same file, and the write replaces the
// whole set of records instead of adding to it.
void storeRecords(const PreferencesStore& constStore, const QJsonObject& records) {
    PreferencesStore store = constStore;
    store.setString(ChannelQualityService::kStoreKey,
                    QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)));
}

} // namespace

// Two addresses belong to the same channel when they differ just in a trailing .ts or .m3u8, in
// any letter case, or in the query. The last row keeps the rule to the end of the path: ".ts" in
// the middle is part of the name.
void TestChannelQualityService::keys_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("ts and m3u8 with query") << "http://p.tv/live/u/p/1.ts"
                                            << "http://p.tv/live/u/p/1.M3U8?token=9" << true;
    QTest::newRow("bare and ts") << "http://p.tv/live/u/p/1"
                                 << "http://p.tv/live/u/p/1.ts" << true;
    QTest::newRow("other channel") << "http://p.tv/live/u/p/1.ts"
                                   << "http://p.tv/live/u/p/2.ts" << false;
    QTest::newRow("suffix not at the end") << "http://p.tv/a.ts/x"
                                           << "http://p.tv/a/x" << false;
}

void TestChannelQualityService::keys() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    const QString key = ChannelQualityService::keyFor(a);
    // 20 hex digits are the first 10 bytes of the 20-byte SHA-1.
    QCOMPARE(key.size(), 20);
    QVERIFY(QRegularExpression("^[0-9a-f]{20}$").match(key).hasMatch());
    QCOMPARE(key == ChannelQualityService::keyFor(b), same);
    // SHA-1 of "abc" begins with a9993e364706816aba3e.
    QCOMPARE(ChannelQualityService::keyFor("abc.ts"), QString("a9993e364706816aba3e"));
}

void TestChannelQualityService::foregroundAndBackgroundQueues() {
    Rig rig;
    ChannelQualityService& s = *rig.service;
    s.pause(); // nothing starts: the queues can be looked at
    const auto url = [](int i) { return QStringLiteral("http://p.tv/live/%1.ts").arg(i); };
    const auto key = [&](int i) { return ChannelQualityService::keyFor(url(i)); };

    // The background keeps the order given, while each foreground request goes to the front. After
    // 4 and then 2 the foreground reads 2, 4 and the background has lost 2, leaving 1, 3.
    s.requestBackground({{url(1), {}}, {url(2), {}}, {url(3), {}}});
    s.request(url(4), {});
    s.request(url(2), {}); // moves from the background to the front
    QCOMPARE(s.foregroundKeys(), (QStringList{key(2), key(4)}));
    QCOMPARE(s.backgroundKeys(), (QStringList{key(1), key(3)}));

    // 4 waits in the foreground and 1 in the background, so 5 alone is added, at the end.
    s.requestBackground({{url(4), {}}, {url(5), {}}, {url(1), {}}}); // queued ones are skipped
    QCOMPARE(s.backgroundKeys(), (QStringList{key(1), key(3), key(5)}));

    // Forty new requests fill the foreground to its limit of 40. The newest, 139, stands first and
    // 100 last, which pushes out 2 and 4.
    for (int i = 100; i < 140; ++i)
        s.request(url(i), {});
    QCOMPARE(s.foregroundKeys().size(), 40);
    QCOMPARE(s.foregroundKeys().first(), key(139));
    QVERIFY(!s.foregroundKeys().contains(key(4))); // the oldest ones fell off
    QVERIFY(!s.foregroundKeys().contains(key(2)));

    s.clearBackground();
    QVERIFY(s.backgroundKeys().isEmpty());
    // The service is still paused, so none of the requests above has started.
    QCOMPARE(s.activeProbes(), 0);
}

// How long a record stays fresh depends on its status: 120 s for a denied channel, 1800 s for a
// good one. Both limits are tested at the exact millisecond.
void TestChannelQualityService::freshRecordsAreNotProbedAgain() {
    Rig rig;
    ChannelQualityService& s = *rig.service;
    s.pause();
    const QString denied = "http://p.tv/live/1.ts";
    const QString ok = "http://p.tv/live/2.ts";
    s.recordFailure(denied, true, "HTTP 403, al reproducir");
    s.recordPlayback(
        {.url = ok, .codec = "h264", .fps = 25, .played = false, .width = 1280, .height = 720});

    // At 119,999 ms both records are fresh, and neither queue accepts them.
    rig.clock.advance(119'999);
    s.request(denied, {});
    s.request(ok, {});
    s.requestBackground({{denied, {}}, {ok, {}}});
    QVERIFY(s.foregroundKeys().isEmpty() && s.backgroundKeys().isEmpty());

    // At exactly 120,000 ms the denied record is stale and gets queued, while the good one stays
    // out.
    rig.clock.advance(1);
    s.request(denied, {});
    s.request(ok, {});
    QCOMPARE(s.foregroundKeys(), QStringList{ChannelQualityService::keyFor(denied)});

    // Adds 1,680,000 ms to the 120,000 already passed, which makes 1,800,000. The denied channel
    // is still waiting from before, hence two keys.
    rig.clock.advance(1800'000 - 120'000);
    s.request(ok, {});
    QCOMPARE(s.foregroundKeys().size(), 2);
}

// The service is paused at first so that the first request stays visible in the queue. After
// resume() the pause no longer holds anything back, so the zero active probes are due to the
// switch alone.
void TestChannelQualityService::disabledServiceQueuesNothing() {
    Rig rig;
    ChannelQualityService& s = *rig.service;
    s.pause();
    s.request("http://p.tv/1.ts", {});
    s.setEnabled(false);
    s.request("http://p.tv/2.ts", {});
    s.requestBackground({{"http://p.tv/3.ts", {}}});
    QCOMPARE(s.foregroundKeys().size(), 1); // what was queued stays queued
    QVERIFY(s.backgroundKeys().isEmpty());
    s.resume();
    QCOMPARE(s.activeProbes(), 0); // off: nothing starts
}

void TestChannelQualityService::pauseCutsRunningProbesAndResumeRestartsThem() {
    FixtureServer server;
    // The fallback reads this for each request, so setting it later turns the same addresses from
    // hanging into answering.
    std::atomic<bool> answer{false};
    const QByteArray clip = tsClip();
    server.fallback([&](const RecordedRequest&) {
        if (answer)
            return FixtureRoute::text(clip, "video/mp2t");
        FixtureRoute hold = FixtureRoute::text(QByteArray(100000, 'x'), "video/mp2t");
        hold.stallAfterBytes = 0; // the head, then nothing: a probe that keeps reading
        return hold;
    });
    Rig rig;
    ChannelQualityService& s = *rig.service;
    QStringList keys;
    for (int i = 0; i < 4; ++i) {
        const QString url = server.url(QStringLiteral("/live/%1.ts").arg(i)).toString();
        keys.append(ChannelQualityService::keyFor(url));
        s.request(url, {{"User-Agent", "Probe"}});
    }
    // Three probes may run at once, so the fourth request stays queued.
    QCOMPARE(s.activeProbes(), 3);
    // Waits until the three probes have really reached the server. Pausing earlier would cut
    // probes that had not yet connected, and the check that their connections close would prove
    // little.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 3, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 3, 5000);

    // Pauses are counted: two calls need two resumes, as the steps below show.
    s.pause();
    s.pause();
    QCOMPARE(s.pauseDepth(), 2);
    // Cutting a probe takes a turn of the event loop, so both the probes and their sockets are
    // awaited and not checked at once.
    QTRY_COMPARE_WITH_TIMEOUT(s.activeProbes(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
    QCOMPARE(s.recordCount(), 0); // the cut probes store nothing
    // Each request started at once until three ran; the cut jobs are back ahead of the
    // one that waited.
    const QStringList queued = s.foregroundKeys();
    QCOMPARE(queued.size(), 4);
    QCOMPARE(queued.last(), keys[3]);
    // Compared as sets because the order in which the three cut probes return to the queue is not
    // fixed. The one place that matters is the last, held by the job that never started.
    QCOMPARE(QSet<QString>(queued.begin(), queued.begin() + 3),
             QSet<QString>(keys.begin(), keys.begin() + 3));
    rig.timers.advance(300); // the gap passes while paused: still nothing starts
    QCOMPARE(s.activeProbes(), 0);

    answer = true;
    // The depth falls from 2 to 1, which is still paused. The second resume brings it to 0 and
    // starts three probes at once.
    s.resume();
    QCOMPARE(s.activeProbes(), 0);
    s.resume();
    QCOMPARE(s.pauseDepth(), 0);
    QCOMPARE(s.activeProbes(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(s.recordCount(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(s.activeProbes(), 0, 5000);
    // The fourth job waits for the gap, and that timer moves only by hand. Without this step the
    // count would stay at 3.
    rig.timers.advance(300);
    QTRY_COMPARE_WITH_TIMEOUT(s.recordCount(), 4, 10000);
    for (const QString& key : keys) {
        // keys was filled in the order of the addresses, so the position of a key is the number in
        // its address.
        const auto q =
            s.of(server.url(QStringLiteral("/live/%1.ts").arg(keys.indexOf(key))).toString());
        QVERIFY(q && q->status == QualityStatus::ok);
        QCOMPARE(q->video->height, 720);
    }
    s.resume(); // an extra resume stays at 0
    QCOMPARE(s.pauseDepth(), 0);
}

// Seven entries run as 3, 3 and 1, with a gap of 300 ms on the manual timers between the groups.
void TestChannelQualityService::queueDrainsThreeAtATimeWithGaps() {
    FixtureServer server;
    FixtureRoute slow = FixtureRoute::text(tsClip(), "video/mp2t");
    server.fallback([slow](const RecordedRequest&) { return slow; });
    Rig rig;
    ChannelQualityService& s = *rig.service;
    QList<ChannelQualityService::Entry> entries;
    for (int i = 0; i < 7; ++i)
        entries.append({server.url(QStringLiteral("/c/%1.ts").arg(i)).toString(), {}});
    s.requestBackground(entries);
    QCOMPARE(s.activeProbes(), 3);
    QCOMPARE(s.backgroundKeys().size(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(s.recordCount(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(s.activeProbes(), 0, 5000);
    // Nothing starts before the gap has passed.
    rig.timers.advance(299);
    QCOMPARE(s.activeProbes(), 0);
    rig.timers.advance(1);
    QCOMPARE(s.activeProbes(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(s.recordCount(), 6, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(s.activeProbes(), 0, 5000);
    rig.timers.advance(300);
    QTRY_COMPARE_WITH_TIMEOUT(s.recordCount(), 7, 10000);
    // One request per entry: no channel was fetched twice or left out.
    QCOMPARE(server.requests().size(), 7);
}

void TestChannelQualityService::probeAfterPlaybackKeepsViewing() {
    FixtureServer server;
    FixtureRoute delayed = FixtureRoute::text(tsClip(), "video/mp2t");
    // Holds back the head for 300 ms of real time, so that the playback report below arrives while
    // the probe is still running.
    delayed.delayBeforeHeadMs = 300;
    server.route("/live/1.ts", delayed);
    Rig rig;
    ChannelQualityService& s = *rig.service;
    const QString url = server.url("/live/1.ts").toString();

    // A playback report while the probe runs wins over the probe.
    s.request(url, {});
    s.recordPlayback(
        {.url = url, .codec = "hevc", .fps = 50, .played = true, .width = 3840, .height = 2160});
    QTRY_COMPARE_WITH_TIMEOUT(s.activeProbes(), 0, 5000);
    // The clip is 1280 wide and the report says 3840, so the width shows whose result was kept.
    QVERIFY(s.of(url)->fromPlayback);
    QCOMPARE(s.of(url)->video->width, 3840);

    // Stale, the playback record is replaced, but the viewing facts stay while recent.
    s.recordStats(url, 2500ms, 2, 1200s);
    // 1800 s makes the good record stale, so the request is accepted. The timers are moved as
    // well, because the gap after the first probe has to pass before another can start.
    rig.clock.advance(1800'000);
    rig.timers.advance(300);
    s.request(url, {});
    QTRY_COMPARE_WITH_TIMEOUT(s.activeProbes(), 0, 5000);
    const ChannelQuality q = *s.of(url);
    QVERIFY(!q.fromPlayback);
    QCOMPARE(q.video->width, 1280);
    QCOMPARE(q.checkedAt, rig.clock.nowMs());
    // The new record takes its video and time from the probe but carries over the viewing facts
    // from the old one. The stall time given as 2500 ms is stored as 2.5 seconds.
    QCOMPARE(q.played, std::optional<bool>(true));
    QCOMPARE(q.stalls, std::optional<int>(2));
    QCOMPARE(q.stallSecs, std::optional<double>(2.5));
    QCOMPARE(q.watchSecs, std::optional<double>(1200));
}

void TestChannelQualityService::playbackReports() {
    Rig rig;
    // The record is planted before load() and under the .ts address, while the reports use .m3u8.
    // They meet because both addresses give the same key.
    storeRecords(rig.store(), {{ChannelQualityService::keyFor("http://p.tv/1.ts"),
                                h264Record(rig.clock.nowMs() - 5000).toJson()}});
    ChannelQualityService& s = *rig.service;
    s.load();
    const QString url = "http://p.tv/1.m3u8";

    // "AVC1" is stored as "h264", the codec already on record. As the codec has not changed, the
    // profile and level remain valid and are kept, along with the audio and hw that the report
    // does not mention.
    s.recordPlayback({.url = url,
                      .codec = "AVC1",
                      .fps = std::nullopt,
                      .played = true,
                      .width = 1920,
                      .height = 1080});
    ChannelQuality q = *s.of(url);
    QCOMPARE(q.status, QualityStatus::ok);
    QCOMPARE(q.checkedAt, rig.clock.nowMs());
    QVERIFY(q.fromPlayback);
    QCOMPARE(q.played, std::optional<bool>(true));
    QCOMPARE(q.audio, QStringList{"AAC"});
    QCOMPARE(q.hw, std::optional<QString>(""));
    QCOMPARE(q.video->codec, QString("h264"));
    QCOMPARE(q.video->profile, std::optional<QString>("High"));
    QCOMPARE(q.video->levelIdc, std::optional<int>(40));
    QCOMPARE(q.video->fps, std::optional<double>(25)); // kept when the engine gives none

    // A new codec clears the profile and level, which describe the old one. Interlacing, bit depth
    // and chroma are not tied to a codec name and stay, though the report does not give them.
    s.recordPlayback(
        {.url = url, .codec = "hevc", .fps = 50, .played = false, .width = 1280, .height = 720});
    q = *s.of(url);
    QCOMPARE(q.video->codec, QString("hevc"));
    QCOMPARE(q.video->width, 1280);
    QCOMPARE(q.video->height, 720);
    QVERIFY(!q.video->profile && !q.video->profileIdc && !q.video->level && !q.video->levelIdc);
    QVERIFY(q.video->interlaced);
    QCOMPARE(q.video->bitDepth, 10);
    QCOMPARE(q.video->chroma, QString("4:2:2"));
    QCOMPARE(q.played, std::optional<bool>(false));

    // An unknown name keeps the stored codec; without a record it is kept as given.
    s.recordPlayback({.url = url, .codec = "vp9x", .width = 640, .height = 480});
    QCOMPARE(s.of(url)->video->codec, QString("hevc"));
    // With no codec reported and no record to fall back on, the name stays empty and the chroma
    // starts at 4:2:0.
    s.recordPlayback(
        {.url = "http://p.tv/2.ts", .codec = std::nullopt, .width = 640, .height = 480});
    QCOMPARE(s.of("http://p.tv/2.ts")->video->codec, QString());
    QCOMPARE(s.of("http://p.tv/2.ts")->video->chroma, QString("4:2:0"));
}

void TestChannelQualityService::statsNeedThirtySeconds() {
    Rig rig;
    ChannelQualityService& s = *rig.service;
    const QString url = "http://p.tv/1.ts";
    s.recordStats(url, 0ms, 0, 60s); // no record: nothing
    QCOMPARE(s.recordCount(), 0);
    s.recordPlayback({.url = url, .codec = "h264", .width = 1280, .height = 720});
    const ChannelQuality before = *s.of(url);
    // Created after the playback report, so the spy counts just the signals caused by statistics.
    QSignalSpy changed(&s, &ChannelQualityService::changed);
    // Moves the clock so that statsAt and checkedAt differ and can be told apart below.
    rig.clock.advance(1000);
    // One millisecond short of 30 s the report is dropped entirely: the record stays equal in each
    // field and no signal is sent.
    s.recordStats(url, 1500ms, 1, 29'999ms);
    QCOMPARE(*s.of(url), before);
    QCOMPARE(changed.size(), 0);
    s.recordStats(url, 1500ms, 1, 30s);
    const ChannelQuality after = *s.of(url);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(after.stalls, std::optional<int>(1));
    QCOMPARE(after.stallSecs, std::optional<double>(1.5));
    QCOMPARE(after.watchSecs, std::optional<double>(30));
    QCOMPARE(after.statsAt, std::optional<qint64>(rig.clock.nowMs()));
    // Statistics carry their own time. They must not renew checkedAt, or watching a channel would
    // keep an old verdict fresh.
    QCOMPARE(after.checkedAt, before.checkedAt);
}

// A failure does not merge with what was there. Comparing the whole record shows that the video
// and the statistics are gone, not just that the status changed. The flag picks the status: false
// gives offline, true gives denied.
void TestChannelQualityService::failureReplacesRecord() {
    Rig rig;
    ChannelQualityService& s = *rig.service;
    const QString url = "http://p.tv/1.ts";
    s.recordPlayback({.url = url, .codec = "h264", .width = 1280, .height = 720});
    s.recordStats(url, 0ms, 0, 60s);
    s.recordFailure(url, false, "HTTP 404, al reproducir");
    ChannelQuality expected;
    expected.status = QualityStatus::offline;
    expected.checkedAt = rig.clock.nowMs();
    expected.detail = "HTTP 404, al reproducir";
    QCOMPARE(*s.of(url), expected);
    s.recordFailure(url, true, "al reproducir");
    QCOMPARE(s.of(url)->status, QualityStatus::denied);
}

void TestChannelQualityService::loadReadsStoredRecordsOnce() {
    Rig rig;
    const qint64 now = rig.clock.nowMs();
    ChannelQualityService& s = *rig.service;
    const QString kept = ChannelQualityService::keyFor("http://p.tv/1.ts");
    // This record is 1000 ms newer than the stored one and still gives way to it: load() does not
    // compare times.
    s.recordFailure("http://p.tv/1.ts", true, "x"); // replaced by the stored one
    // Of the four entries two survive. "damaged" has an unknown status and "notanobject" is a
    // number, and both are skipped without spoiling the rest; "minimal" shows that status and time
    // are enough.
    QJsonObject stored{{kept, h264Record(now - 1000).toJson()},
                       {"damaged", QJsonObject{{"s", "broken"}, {"t", 1}}},
                       {"notanobject", 3},
                       {"minimal", QJsonObject{{"s", "offline"}, {"t", now}}}};
    storeRecords(rig.store(), stored);
    QSignalSpy changed(&s, &ChannelQualityService::changed);
    s.load();
    // One signal covers the whole load, not one for each record.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(s.recordCount(), 2);
    QCOMPARE(*s.of("http://p.tv/1.m3u8"), h264Record(now - 1000));

    // Empties the store on disk. A second load() that read it again would show up as a changed
    // count or another signal.
    storeRecords(rig.store(), {});
    s.load(); // once per service
    QCOMPARE(s.recordCount(), 2);
    QCOMPARE(changed.size(), 1);

    // A store that does not hold a JSON object is ignored.
    Rig other;
    PreferencesStore(other.store()).setString(ChannelQualityService::kStoreKey, "not json");
    other.service->load();
    QCOMPARE(other.service->recordCount(), 0);
}

void TestChannelQualityService::saveIsDebouncedAndKeepsNewest() {
    Rig rig;
    ChannelQualityService& s = *rig.service;
    // Reads the file through a new store each time, so it sees what was saved and not what the
    // service holds in memory. A missing value gives an empty object.
    const auto saved = [&] {
        const auto text = rig.store().string(ChannelQualityService::kStoreKey);
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
    };
    s.recordFailure("http://p.tv/1.ts", false, "x");
    // The first record alone would be saved at 3000 ms. The second arrives at 2000 and moves the
    // save to 5000, so at 4999 the store is still empty and one millisecond later it holds both.
    rig.timers.advance(2000);
    s.recordFailure("http://p.tv/2.ts", false, "y"); // postpones the save
    rig.timers.advance(2999);
    QVERIFY(saved().isEmpty());
    rig.timers.advance(1);
    QCOMPARE(saved().size(), 2);
    QCOMPARE(ChannelQuality::fromJson(
                 saved().value(ChannelQualityService::keyFor("http://p.tv/2.ts")).toObject())
                 ->detail,
             std::optional<QString>("y"));

    for (int i = 0; i < 3500; ++i) {
        // One millisecond between records gives each its own time, so which ones are newest is
        // never a tie.
        rig.clock.advance(1);
        s.recordFailure(QStringLiteral("http://p.tv/many/%1.ts").arg(i), false, "z");
    }
    rig.timers.advance(3000);
    const QJsonObject all = saved();
    // The save keeps the 3000 newest of 3502 records. These are numbers 500 to 3499, so 499 is the
    // newest one dropped, and the two from the start of the test are dropped with it.
    QCOMPARE(all.size(), 3000);
    QVERIFY(all.contains(ChannelQualityService::keyFor("http://p.tv/many/3499.ts")));
    QVERIFY(all.contains(ChannelQualityService::keyFor("http://p.tv/many/500.ts")));
    QVERIFY(!all.contains(ChannelQualityService::keyFor("http://p.tv/many/499.ts")));
    QVERIFY(!all.contains(ChannelQualityService::keyFor("http://p.tv/1.ts")));
    QCOMPARE(s.recordCount(), 3502); // memory keeps them all
}

LUMIVO_TEST_MAIN(TestChannelQualityService)
#include "tst_quality_service.moc"

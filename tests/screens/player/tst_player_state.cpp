/*
 * Runs the player page against a fake engine, a manual clock and manual timers: snapshots play the
 * part of the engine's reports, advance() the part of time, and the tests read back engine calls,
 * page state, stored progress and quality records. Opening a channel and writing progress finish
 * later than the call that starts them, so tests wait, or drain the writes, before they compare.
 * Pages share one PlayerManager session, one snackbar and one pause count. Several tests therefore
 * open two pages, or close one while a step is held back, and check which page still owns the
 * playback.
 */
#include "fixture_server.h"
#include "player_rig.h"
#include "test_main.h"

#include "api/xtream_urls.h"
#include "data/catalog_service.h"
#include "screens/player/player_progress.h"
#include "screens/player/player_reports.h"
#include "ui/snackbar.h"

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// The addresses in liveRequest() spell out these same values, and a zap to an entry without an
// address of its own builds one from this map. The two must agree.
const QVariantMap kAccount{{"dns", "http://tv.example"}, {"username", "ana"}, {"password", "pw"}};

// The index counts from 0 and the ids from 1, so index 0 is channel "1" with "1.ts". The count has
// to be greater than the index.
PlayerRequest liveRequest(int index = 0, int count = 3) {
    QList<ChannelEntry> channels;
    for (int i = 1; i <= count; ++i)
        channels.append(channel(QString::number(i)));
    return PlayerRequest{.url =
                             QStringLiteral("http://tv.example/live/ana/pw/%1.ts").arg(index + 1),
                         .title = QStringLiteral("Canal %1").arg(index + 1),
                         .streamId = QString::number(index + 1),
                         .isLive = true,
                         .channels = channels,
                         .index = index,
                         .credentials = kAccount,
                         .headers = {{"User-Agent", "UA"}}};
}

// The key decides where the position is kept: in these tests "cat:" keys go to the catalog,
// "movie:" and "episode:" keys to the preferences.
PlayerRequest movieRequest(const QString& key, const QString& url = "http://tv.example/m/1.mp4") {
    return PlayerRequest{.url = url, .title = QStringLiteral("Película"), .progressKey = key};
}

// Reads the store directly and not through the page, so a test has to drain the page's pending
// writes first.
std::optional<ProgressRecord> catalogProgress(const QString& key) {
    return CatalogService::instance().repo().progress(key);
}

void storeCatalogProgress(const QString& key, milliseconds position, milliseconds duration) {
    CatalogService::instance().repo().saveProgress(key, position, duration);
}

} // namespace

// The player page's life and its rules on the fake engine and the manual clock: opening
// and resuming, progress saving, zapping, the reports to the quality service and the
// close, including a page that replaces itself.
class TestPlayerPageState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this before each data row too, so each row starts with its own clock, timers and
    // engine.
    void init() { m_rig = std::make_unique<PlayerRig>(); }
    void cleanup() { m_rig.reset(); }

    void resumesByTheCatalogRules_data();
    void resumesByTheCatalogRules();
    void preferencesPositionsResumeUnchanged();
    void livePagesNeverResumeOrSave();
    void savesEveryFifteenSecondsAndOnClose();
    void unknownDurationSavesNothing();
    void preferencesKeysSaveThroughThePreferences();
    void zapsWithinTheListWithoutWrap();
    void zapEntriesTakeTheirOwnAddressAndHeaders();
    void previousChannelTogglesBetweenTwo();
    void picksAcrossGroups();
    void reportsPlayableAfterSixSteadySeconds();
    void pictureComingHoldsTheSpinner();
    void reportsARefusedChannelOnce();
    void reportsWatchTimeWhenTheChannelChanges();
    void pauseCountFollowsThePages();
    void closeStopsEverything();
    void replacingPageKeepsTheNewerPlayback();
    void closedWhileAZapWaitsLeavesNothingPlaying();
    void closedWhileStartingLeavesNothingPlaying();
    void heldZapsOpenOnlyTheLastChannel();
    void resumeMessageGoesWithItsPage();
    void appPauseSavesAndHandsOverToTheSession();
    void formatsTimes_data();
    void formatsTimes();

private:
    std::unique_ptr<PlayerRig> m_rig;
};

void TestPlayerPageState::resumesByTheCatalogRules_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<qint64>("startAt"); // -1: from the beginning
    // A position counts from 30 s up to, but not including, one minute before the end. For 600 s
    // that is 30,000 to 539,999 ms, and the rows stand on both sides of each limit.
    QTest::newRow("29 s starts over") << 29'000LL << 600'000LL << -1LL;
    QTest::newRow("30 s resumes") << 30'000LL << 600'000LL << 30'000LL;
    QTest::newRow("just before the last minute resumes") << 539'999LL << 600'000LL << 539'999LL;
    QTest::newRow("in the last minute starts over") << 540'000LL << 600'000LL << -1LL;
    // A duration of 0 means that it is not known, so there is no last minute to keep out of and
    // only the lower limit applies.
    QTest::newRow("unknown duration resumes") << 30'000LL << 0LL << 30'000LL;
    QTest::newRow("nothing stored") << -1LL << 0LL << -1LL;
}

void TestPlayerPageState::resumesByTheCatalogRules() {
    QFETCH(qint64, position);
    QFETCH(qint64, duration);
    QFETCH(qint64, startAt);
    // The row's name is part of the key, so no row finds a position stored by another.
    const QString key = QStringLiteral("cat:1:vod:%1").arg(QTest::currentDataTag());
    if (position >= 0)
        storeCatalogProgress(key, milliseconds(position), milliseconds(duration));
    auto page = m_rig->open(movieRequest(key));
    QVERIFY(page->hasSession());
    const PlaybackSource sent = *m_rig->engine()->lastSource();
    QCOMPARE(sent.kind, ContentKind::vod);
    // Starting over means that the engine gets no position at all, not a position of zero, and
    // that no message offers the way back to the beginning.
    if (startAt < 0) {
        QCOMPARE(sent.startAt, std::optional<milliseconds>());
        QCOMPARE(page->message(), QString());
    } else {
        QCOMPARE(sent.startAt, std::optional<milliseconds>(startAt));
        QCOMPARE(page->message(),
                 "Reanudando desde " + PlayerPageState::formatTime(milliseconds(startAt)));
        QCOMPARE(page->messageAction(), QStringLiteral("Desde el principio"));
    }
}

void TestPlayerPageState::preferencesPositionsResumeUnchanged() {
    // Stored without a length, and still resumed: the page hands the position of the preferences
    // to the engine as it is.
    PreferencesService().saveProgress(QStringLiteral("movie:7"), 45s, 0s);
    auto page = m_rig->open(movieRequest(QStringLiteral("movie:7")));
    QCOMPARE(m_rig->engine()->lastSource()->startAt, std::optional<milliseconds>(45s));
    QCOMPARE(page->message(), QStringLiteral("Reanudando desde 00:45"));
}

void TestPlayerPageState::livePagesNeverResumeOrSave() {
    const QString key = QStringLiteral("cat:1:vod:live");
    // 100 s of 600 s would be resumed for a film, so it is the live flag alone that keeps the page
    // from using it.
    storeCatalogProgress(key, 100s, 600s);
    PlayerRequest request = liveRequest();
    request.progressKey = key;
    auto page = m_rig->open(request);
    QCOMPARE(m_rig->engine()->lastSource()->startAt, std::optional<milliseconds>());
    m_rig->engine()->pushSnapshot({.playing = true, .position = 200s, .duration = 600s});
    // Long enough for two saves at fifteen seconds each, and the close adds a third chance. The
    // stored 100 s must outlive them, although the engine stands at 200 s.
    m_rig->advance(31'000);
    page->close();
    m_rig->drainWrites();
    QCOMPARE(catalogProgress(key)->position, milliseconds(100s));
}

void TestPlayerPageState::savesEveryFifteenSecondsAndOnClose() {
    const QString key = QStringLiteral("cat:1:vod:save");
    auto page = m_rig->open(movieRequest(key));
    FakeEngine* engine = m_rig->engine();
    engine->pushSnapshot({.playing = true, .position = 50s, .duration = 600s});
    // One second short of the first save; the next second completes the fifteen.
    m_rig->advance(14'000);
    m_rig->drainWrites();
    QCOMPARE(catalogProgress(key), std::optional<ProgressRecord>());
    m_rig->advance(1'000);
    m_rig->drainWrites();
    // The record holds the duration first and the position second: 50 s of 600 s.
    QCOMPARE(catalogProgress(key), std::optional<ProgressRecord>(ProgressRecord{600s, 50s}));

    // What shows when the page closes is stored, though the session stops in the same step.
    engine->pushSnapshot({.position = 73s});
    page->close();
    QVERIFY(!PlayerManager::session());
    m_rig->drainWrites();
    QCOMPARE(catalogProgress(key), std::optional<ProgressRecord>(ProgressRecord{600s, 73s}));
}

void TestPlayerPageState::unknownDurationSavesNothing() {
    const QString key = QStringLiteral("cat:1:vod:nolength");
    auto page = m_rig->open(movieRequest(key));
    m_rig->engine()->pushSnapshot({.playing = true, .position = 80s, .duration = 0s});
    // Covers two periodic saves, and the close follows. With a duration of zero none of them may
    // write a record.
    m_rig->advance(30'000);
    page->close();
    m_rig->drainWrites();
    QCOMPARE(catalogProgress(key), std::optional<ProgressRecord>());
}

void TestPlayerPageState::preferencesKeysSaveThroughThePreferences() {
    auto page = m_rig->open(movieRequest(QStringLiteral("episode:3")));
    m_rig->engine()->pushSnapshot({.playing = true, .position = 100s, .duration = 1000s});
    // The clock has not moved since the page opened, so the position can only come from the save
    // on close.
    page->close();
    m_rig->drainWrites();
    QCOMPARE(PreferencesService().getProgress(QStringLiteral("episode:3")),
             std::optional<ResumePosition>(ResumePosition{1000s, 100s}));
    // The same key must not turn up in the catalog as well, or two stores would hold positions for
    // one item.
    QCOMPARE(catalogProgress(QStringLiteral("episode:3")), std::optional<ProgressRecord>());

    // The preferences drop a position that is not worth resuming from.
    auto again = m_rig->open(movieRequest(QStringLiteral("episode:3")));
    // 10 s of 1000 s lies below the 30 s from which resuming is worth it. The earlier record of
    // 100 s has to go, instead of staying behind as an outdated position.
    m_rig->engine()->pushSnapshot({.playing = true, .position = 10s, .duration = 1000s});
    again->close();
    m_rig->drainWrites();
    QCOMPARE(PreferencesService().getProgress(QStringLiteral("episode:3")),
             std::optional<ResumePosition>());
}

void TestPlayerPageState::zapsWithinTheListWithoutWrap() {
    QStringList heard;
    PlayerRequest request = liveRequest(0);
    request.onChannelChanged = [&heard](const QString& id) { heard << id; };
    auto page = m_rig->open(request);
    // The callback is told about the first channel too, at the opening, and not only about
    // changes.
    QCOMPARE(heard, QStringList{"1"});
    FakeEngine* engine = m_rig->engine();
    QCOMPARE(engine->openCount(), 1);
    QVERIFY(page->canZap());

    page->changeChannel(-1); // nothing above the first
    QTRY_COMPARE(engine->openCount(), 1);
    QCOMPARE(page->currentIndex(), std::optional<int>(0));
    for (int expected : {1, 2}) {
        page->changeChannel(+1);
        // The first opening counts as one, so arriving at index 1 makes two and at index 2 makes
        // three.
        QTRY_COMPARE(engine->openCount(), expected + 1);
        QCOMPARE(page->currentIndex(), std::optional<int>(expected));
    }
    page->changeChannel(+1); // nothing below the last
    QCoreApplication::processEvents();
    QCOMPARE(engine->openCount(), 3);
    QCOMPARE(page->streamId(), QStringLiteral("3"));
    QCOMPARE(page->title(), QStringLiteral("Canal 3"));
    // The two steps past the ends of the list were not announced either: there is one entry for
    // each channel opened.
    QCOMPARE(heard, (QStringList{"1", "2", "3"}));
    // One session, one engine: the same player restarts on each address.
    QCOMPARE(m_rig->engineCount(), 1);
    QCOMPARE(PlayerManager::currentStreamId(), std::optional<QString>("3"));
}

void TestPlayerPageState::zapEntriesTakeTheirOwnAddressAndHeaders() {
    PlayerRequest request = liveRequest(0);
    // Three kinds of entry: one whose address is built from the account, one with its own address
    // and headers but no name, and one without a stream id.
    request.channels = {channel("1"),
                        ChannelEntry{.streamId = "2",
                                     .url = QStringLiteral("http://other.example/2.m3u8"),
                                     .headers = HeaderMap{{"Referer", "r"}}},
                        ChannelEntry{.name = QStringLiteral("Sin id")}};
    auto page = m_rig->open(request);
    page->changeChannel(+1);
    QTRY_COMPARE(m_rig->engine()->openCount(), 2);
    const PlaybackSource second = *m_rig->engine()->lastSource();
    QCOMPARE(second.url, QStringLiteral("http://other.example/2.m3u8"));
    // The entry's headers replace those of the page instead of being added to them: the User-Agent
    // is gone.
    QCOMPARE(second.headers, (HeaderMap{{"Referer", "r"}}));
    QCOMPARE(page->title(), QStringLiteral("Canal")); // no name of its own

    // An entry without a stream id is never played.
    page->changeChannel(+1);
    QCoreApplication::processEvents();
    // The step is refused as a whole: the index stays at 1 as well, so page and engine go on
    // agreeing about the channel.
    QCOMPARE(page->currentIndex(), std::optional<int>(1));
    QCOMPARE(m_rig->engine()->openCount(), 2);

    // Back to the first, built from the account with the page's own headers.
    page->changeChannel(-1);
    QTRY_COMPARE(m_rig->engine()->openCount(), 3);
    const PlaybackSource first = *m_rig->engine()->lastSource();
    // The request's address was for this same channel, but a zap builds it again from the account,
    // since the entry has none.
    QCOMPARE(first.url, XtreamUrls::live("http://tv.example", "ana", "pw", "1"));
    QCOMPARE(first.headers, (HeaderMap{{"User-Agent", "UA"}}));
    QCOMPARE(first.kind, ContentKind::live);
}

void TestPlayerPageState::previousChannelTogglesBetweenTwo() {
    auto page = m_rig->open(liveRequest(0, 5));
    // Without a channel to go back to the call does nothing, so the count of openings stays at
    // one.
    page->previousChannel(); // none known yet
    QCoreApplication::processEvents();
    QCOMPARE(m_rig->engine()->openCount(), 1);
    await(page->zapTo(3));
    QCOMPARE(page->previousIndex(), std::optional<int>(0));
    page->previousChannel();
    QTRY_COMPARE(page->currentIndex(), std::optional<int>(0));
    // Each return swaps the two: from 3 with 0 remembered to 0 with 3 remembered, and back again.
    page->previousChannel();
    QTRY_COMPARE(page->currentIndex(), std::optional<int>(3));
    QCOMPARE(page->previousIndex(), std::optional<int>(0));
    // The first opening, the zap to index 3 and the two returns make four.
    QTRY_COMPARE(m_rig->engine()->openCount(), 4);
}

void TestPlayerPageState::picksAcrossGroups() {
    auto page = m_rig->open(liveRequest(0, 4));
    // The first group repeats the page's own list under the id "categoria". Channel "2" is in both
    // groups, at index 1 here and at index 2 in the favourites, which the last pick relies on.
    const ChannelGroup context{
        .id = "categoria", .label = "Esta categoría", .channels = page->zapList()};
    const ChannelGroup favourites{.id = "favoritos",
                                  .label = "Favoritos",
                                  .channels = {channel("9"), channel("8"), channel("2")}};
    page->setPanelGroups({context, favourites});
    await(page->zapTo(2));
    QCOMPARE(page->previousIndex(), std::optional<int>(0));

    // Inside the active group the previous channel stays.
    await(page->pickChannel(0, 1));
    QCOMPARE(page->currentIndex(), std::optional<int>(1));
    // The page was at index 2 before the pick, so that is now the one to return to.
    QCOMPARE(page->previousIndex(), std::optional<int>(2));

    // Another group replaces the zap list and leaves no channel to go back to.
    await(page->pickChannel(1, 0));
    QCOMPARE(page->activeGroupId(), QStringLiteral("favoritos"));
    QCOMPARE(page->zapList(), favourites.channels);
    QCOMPARE(page->currentIndex(), std::optional<int>(0));
    // The previous channel is kept as a position in the zap list. Index 1 of the old list would
    // mean another channel in the new one, so it is dropped with the change of group.
    QCOMPARE(page->previousIndex(), std::optional<int>());
    QCOMPARE(page->streamId(), QStringLiteral("9"));
    // The first opening, the zap and the two picks.
    QCOMPARE(m_rig->engine()->openCount(), 4);

    // A pick inside it keeps its previous channel again.
    await(page->pickChannel(1, 1));
    QCOMPARE(page->previousIndex(), std::optional<int>(0));
    await(page->pickChannel(0, 1));
    QCOMPARE(page->activeGroupId(), QStringLiteral("categoria"));
    QCOMPARE(page->zapList(), context.channels);
    QCOMPARE(page->streamId(), QStringLiteral("2"));
    // Two more since the last count: index 1 of the favourites, then channel "2" in the first
    // group.
    QCOMPARE(m_rig->engine()->openCount(), 6);

    // The channel that plays already, picked in another group: only the list and the
    // index change.
    await(page->pickChannel(1, 2));
    // Still six: channel "2" is playing already, and opening it again would interrupt the picture
    // for nothing.
    QCOMPARE(m_rig->engine()->openCount(), 6);
    QCOMPARE(page->activeGroupId(), QStringLiteral("favoritos"));
    QCOMPARE(page->zapList(), favourites.channels);
    QCOMPARE(page->currentIndex(), std::optional<int>(2));

    // Out of range: ignored.
    await(page->pickChannel(1, 3));
    await(page->pickChannel(5, 0));
    // Index 3 is one past the end of the three favourites, and there is no group 5. Neither may
    // change the group.
    QCOMPARE(page->activeGroupId(), QStringLiteral("favoritos"));
}

void TestPlayerPageState::reportsPlayableAfterSixSteadySeconds() {
    auto page = m_rig->open(liveRequest(0));
    FakeEngine* engine = m_rig->engine();
    engine->setDiagnostics(DiagnosticsMap{{"decoder", "no"}});
    const QString url = page->session()->source()->url;
    const MediaTechInfo tech{.width = 1280, .height = 720, .videoCodec = "h264", .fps = 25.0};
    engine->pushSnapshot({.playing = true, .position = 1s, .tech = tech});
    // Five seconds, a pause and six more seconds bring no report; the seventh second after the
    // pause does. If the pause did not reset the count, the eleven playing seconds would already
    // have been enough.
    m_rig->advance(5'000);
    // One tick in a pause starts the count again.
    engine->pushSnapshot({.playing = false});
    m_rig->advance(1'000);
    engine->pushSnapshot({.playing = true, .position = 7s});
    m_rig->advance(6'000);
    QCOMPARE(m_rig->quality->of(url), std::optional<ChannelQuality>());
    m_rig->advance(1'000);
    QTRY_VERIFY(m_rig->quality->of(url).has_value());
    const ChannelQuality seen = *m_rig->quality->of(url);
    QVERIFY(seen.fromPlayback);
    QCOMPARE(seen.played, std::optional<bool>(false));
    QCOMPARE(seen.video->width, 1280);
    QCOMPARE(seen.video->codec, std::optional<QString>("h264"));
    // Once per address.
    const qint64 checked = seen.checkedAt;
    m_rig->advance(10'000);
    QCOMPARE(m_rig->quality->of(url)->checkedAt, checked);
}

// From the moment a new item's video size is known until it plays, at most a second,
// and never for a stall after it played.
void TestPlayerPageState::pictureComingHoldsTheSpinner() {
    auto page = m_rig->open(liveRequest(0));
    FakeEngine* engine = m_rig->engine();
    const MediaTechInfo tech{.width = 1280, .height = 720, .videoCodec = "h264"};
    QVERIFY(!page->pictureComing()); // opening, nothing known yet
    engine->pushSnapshot({.buffering = true});
    QVERIFY(!page->pictureComing());
    // The size arrives while the engine still buffers, and that is the moment the wait for the
    // picture begins.
    engine->pushSnapshot({.tech = tech});
    QVERIFY(page->pictureComing());
    // Playing ends the wait at once, without using up the rest of the second.
    engine->pushSnapshot({.playing = true, .buffering = false, .position = 1s});
    QVERIFY(!page->pictureComing());
    // A stall later on: the picture is there already.
    engine->pushSnapshot({.playing = false, .buffering = true});
    QCOMPARE(page->phase(), SessionPhase::buffering);
    QVERIFY(!page->pictureComing());

    // The next channel, whose picture takes longer than the spinner may stand still.
    page->changeChannel(+1);
    QTRY_COMPARE(engine->openCount(), 2);
    // What the first channel played does not count for this one: the known size starts a new wait.
    engine->pushSnapshot({.buffering = true, .tech = tech});
    QVERIFY(page->pictureComing());
    m_rig->advance(999);
    // A further snapshot within the second must not start it again: after 999 ms and 1 ms more the
    // wait is over.
    engine->pushSnapshot({.position = 0s});
    QVERIFY(page->pictureComing());
    m_rig->advance(1);
    QVERIFY(!page->pictureComing());
    // Nor may a later snapshot bring it back once the second is over, though the item still does
    // not play.
    engine->pushSnapshot({.buffered = 2s});
    QVERIFY(!page->pictureComing());

    // Without the choice the spinner always turns.
    page.reset();
    PlayerPageState::environment().stillWhilePictureComes = false;
    auto turning = m_rig->open(liveRequest(1));
    // The same snapshot made pictureComing() true for the channel before, so the difference comes
    // from the setting.
    m_rig->engine()->pushSnapshot({.buffering = true, .tech = tech});
    QVERIFY(!turning->pictureComing());
}

void TestPlayerPageState::reportsARefusedChannelOnce() {
    FixtureServer provider;
    // The address leads to a local server that answers 403 as well, so the engine's error text and
    // a request to the address tell the same story.
    provider.route("/live/ana/pw/1.ts", FixtureRoute::text("no", "text/plain", 403));
    PlayerRequest request = liveRequest(0);
    request.url = provider.url("/live/ana/pw/1.ts").toString();
    auto page = m_rig->open(request);
    m_rig->engine()->pushFailure(QStringLiteral("HTTP error 403 Forbidden"));
    QTRY_COMPARE_WITH_TIMEOUT(page->phase(), SessionPhase::failed, 20000);
    QCOMPARE(page->sessionState().error->kind, PlaybackErrorKind::forbidden);
    // The failure is reported on a tick of the page's timer and not at the moment it happens.
    m_rig->advance(1'000);
    QTRY_VERIFY(m_rig->quality->of(request.url).has_value());
    const ChannelQuality refused = *m_rig->quality->of(request.url);
    QCOMPARE(refused.status, QualityStatus::denied);
    QCOMPARE(refused.detail, std::optional<QString>("HTTP 403, al reproducir"));
    // The same address failing again is not reported again.
    m_rig->clock.advance(60'000);
    // The retry gives the session a new failure to report, at the same address as before.
    page->session()->retryNow();
    m_rig->engine()->pushFailure(QStringLiteral("HTTP error 403 Forbidden"));
    QTRY_COMPARE_WITH_TIMEOUT(page->phase(), SessionPhase::failed, 20000);
    m_rig->advance(2'000);
    QCOMPARE(m_rig->quality->of(request.url)->checkedAt, refused.checkedAt);
    // Without an error there is no code to name, so what is left of "HTTP 403, al reproducir" is
    // the part after the comma.
    QCOMPARE(PlayerReports::failureDetail(std::nullopt), QStringLiteral("al reproducir"));
}

void TestPlayerPageState::reportsWatchTimeWhenTheChannelChanges() {
    auto page = m_rig->open(liveRequest(0));
    const QString first = page->session()->source()->url;
    m_rig->quality->recordFailure(first, false, "x"); // a record to add the figures to
    m_rig->advance(1'000);
    // After a second nothing has been written: the watch time is collected while the channel stays
    // and handed over when it changes.
    QCOMPARE(m_rig->quality->of(first)->watchSecs, std::optional<double>());
    m_rig->advance(40'000);
    page->changeChannel(+1);
    QTRY_COMPARE(m_rig->engine()->openCount(), 2);
    // The tick after the change writes the figures of the channel that was left.
    m_rig->advance(1'000);
    const ChannelQuality seen = *m_rig->quality->of(first);
    QVERIFY(seen.watchSecs.has_value());
    // 1 s and 40 s before the change; the second that follows it belongs to the next channel.
    QCOMPARE(*seen.watchSecs, 41.0);
    QCOMPARE(seen.stalls, std::optional<int>(0));
}

void TestPlayerPageState::pauseCountFollowsThePages() {
    QCOMPARE(m_rig->quality->pauseDepth(), 0);
    auto first = m_rig->open(movieRequest("movie:1"));
    QCOMPARE(m_rig->quality->pauseDepth(), 1);
    auto second = m_rig->open(movieRequest("movie:2"));
    QCOMPARE(m_rig->quality->pauseDepth(), 2);
    first->close();
    // The second close must change nothing. If it counted, the depth would drop to 0 while the
    // other page is still open.
    first->close();
    QCOMPARE(m_rig->quality->pauseDepth(), 1);
    // The page gives its share of the count back in its destructor too, or the count would stay
    // above zero for good.
    second.reset(); // destroyed without leaving through the navigator
    QCOMPARE(m_rig->quality->pauseDepth(), 0);
}

void TestPlayerPageState::closeStopsEverything() {
    auto page = m_rig->open(liveRequest(0));
    // A guarded pointer, since the engine is not the test's to keep and may go away with its
    // session.
    QPointer<FakeEngine> engine = m_rig->engine();
    // Held here so that the session can still be asked whether it was disposed after the page and
    // the manager have let it go.
    PlayerManager::SessionPtr session = page->session();
    page->showControls();
    // Makes sure that timers were running, otherwise the zero after the close would prove nothing.
    QVERIFY(m_rig->timers.activeCount() > 0);
    page->close();
    QCOMPARE(m_rig->timers.activeCount(), 0);
    QVERIFY(!PlayerManager::session());
    QCOMPARE(PlayerManager::currentUrl(), std::optional<QString>());
    // The page and the manager let go at once, but the disposal itself may finish later, so this
    // waits.
    QTRY_VERIFY(session->isDisposed());
    QVERIFY(!page->hasSession());
    // The life cycle no longer reaches it.
    engine->clearCalls();
    m_rig->lifecycle.setPaused(true);
    QVERIFY(engine->calls().isEmpty());
    QCOMPARE(m_rig->quality->pauseDepth(), 0);
}

void TestPlayerPageState::replacingPageKeepsTheNewerPlayback() {
    const QString firstKey = QStringLiteral("cat:1:ep:10");
    const QString nextKey = QStringLiteral("cat:1:ep:11");
    auto first = m_rig->open(movieRequest(firstKey, "http://tv.example/series/10.mp4"));
    m_rig->engine()->pushSnapshot({.playing = true, .position = 100s, .duration = 1200s});

    // The next page opens first, then the replaced one runs its close steps.
    auto next = m_rig->open(movieRequest(nextKey, "http://tv.example/series/11.mp4"));
    // The newer page has taken over the engine of the first, so from here on the snapshots belong
    // to the newer page's film.
    QCOMPARE(m_rig->engineCount(), 1);
    // Different figures on purpose: if the first page read the engine again when closing, it would
    // store 20 s of 1300 s under its own key instead of 100 s of 1200 s.
    m_rig->engine()->pushSnapshot({.position = 20s, .duration = 1300s});
    first->close();
    m_rig->drainWrites();
    // The late close of the first page must end neither the session nor the manager's current
    // address, both of which belong to the newer page.
    QVERIFY(next->ownsPlayback());
    QCOMPARE(PlayerManager::session(), next->session());
    QVERIFY(!next->session()->isDisposed());
    QCOMPARE(PlayerManager::currentUrl(),
             std::optional<QString>("http://tv.example/series/11.mp4"));
    QCOMPARE(catalogProgress(firstKey), std::optional<ProgressRecord>(ProgressRecord{1200s, 100s}));
    // No record yet: the newer page has neither been closed nor been open for fifteen seconds of
    // the clock.
    QCOMPARE(catalogProgress(nextKey), std::optional<ProgressRecord>());

    m_rig->engine()->pushSnapshot({.position = 40s});
    next->close();
    m_rig->drainWrites();
    QVERIFY(!PlayerManager::session());
    QCOMPARE(catalogProgress(firstKey), std::optional<ProgressRecord>(ProgressRecord{1200s, 100s}));
    QCOMPARE(catalogProgress(nextKey), std::optional<ProgressRecord>(ProgressRecord{1300s, 40s}));
}

void TestPlayerPageState::closedWhileAZapWaitsLeavesNothingPlaying() {
    auto page = m_rig->open(liveRequest(0));
    FakeEngine* engine = m_rig->engine();
    // Keeps the zap waiting before it reaches the engine, so that the page can be closed in
    // between.
    m_rig->buffer.hold();
    page->changeChannel(+1);
    // The page shows the new channel at once, before anything is opened for it.
    QCOMPARE(page->streamId(), QStringLiteral("2"));
    page->close();
    // Released after the close, so the waiting step wakes up with its page gone and has to give
    // up. The one opening counted below is that of the first channel.
    m_rig->buffer.release();
    m_rig->drainWrites();
    QCoreApplication::processEvents();
    QVERIFY(!PlayerManager::session());
    QCOMPARE(engine->openCount(), 1);
    QCOMPARE(m_rig->engineCount(), 1);
    QCOMPARE(PlayerManager::currentUrl(), std::optional<QString>());
}

void TestPlayerPageState::closedWhileStartingLeavesNothingPlaying() {
    // Held before the page opens, so the close comes while there is neither a session nor an
    // engine yet.
    m_rig->buffer.hold();
    auto page = m_rig->open(movieRequest("movie:5"));
    QVERIFY(!page->hasSession());
    page->close();
    m_rig->buffer.release();
    m_rig->drainWrites();
    QCoreApplication::processEvents();
    QVERIFY(!PlayerManager::session());
    // No engine was ever made: the start has to stop before that, not make one and throw it away.
    QCOMPARE(m_rig->engineCount(), 0);
}

void TestPlayerPageState::heldZapsOpenOnlyTheLastChannel() {
    auto page = m_rig->open(liveRequest(0, 10));
    FakeEngine* engine = m_rig->engine();
    m_rig->buffer.hold();
    // The page moves with each press, from index 0 to 6, while the openings are held back.
    for (int i = 0; i < 6; ++i)
        page->changeChannel(+1);
    QCOMPARE(page->currentIndex(), std::optional<int>(6));
    m_rig->buffer.release();
    QTRY_COMPARE(engine->openCount(), 2);
    // Runs what is still queued before counting again, so that a late opening of a channel passed
    // over would be noticed.
    QCoreApplication::processEvents();
    QCOMPARE(engine->openCount(), 2);
    // Index 6 is stream "7". The engine never hears of channels 2 to 6.
    QCOMPARE(engine->lastSource()->streamId, std::optional<QString>("7"));
}

void TestPlayerPageState::resumeMessageGoesWithItsPage() {
    storeCatalogProgress("cat:1:vod:r1", 120s, 3600s);
    storeCatalogProgress("cat:1:vod:r2", 300s, 3600s);
    // Acting on it seeks this page's item to the beginning.
    auto page = m_rig->open(movieRequest("cat:1:vod:r1"));
    // Cleared after the opening, so the seek is the only call left to find.
    m_rig->engine()->clearCalls();
    page->activateMessage();
    QCOMPARE(m_rig->engine()->calls(), QStringList{"seek 0"});
    QCOMPARE(page->message(), QString());
    page->close();

    // A page that lost its playback to a newer one no longer acts on it.
    auto first = m_rig->open(movieRequest("cat:1:vod:r1"));
    auto second = m_rig->open(movieRequest("cat:1:vod:r2"));
    // The first page still has its message after losing the playback, so there is something to
    // press.
    QVERIFY(!first->message().isEmpty());
    m_rig->engine()->clearCalls();
    // The engine now plays the second page's item, and a seek from here would send that one back
    // to the beginning.
    first->activateMessage();
    QVERIFY(m_rig->engine()->calls().isEmpty());

    // Closing takes the message along; another snack message replaces it too.
    second->close();
    QCOMPARE(second->message(), QString());
    auto third = m_rig->open(movieRequest("cat:1:vod:r2"));
    QVERIFY(!third->message().isEmpty());
    // The page's message lives in the shared snackbar, so when another text takes its place the
    // page must no longer report its own.
    Snackbar::instance().show(QStringLiteral("Añadido a favoritos"));
    QCOMPARE(third->message(), QString());
    Snackbar::instance().dismiss();
}

void TestPlayerPageState::appPauseSavesAndHandsOverToTheSession() {
    const QString key = QStringLiteral("cat:1:vod:bg");
    auto page = m_rig->open(movieRequest(key));
    FakeEngine* engine = m_rig->engine();
    engine->pushSnapshot({.playing = true, .position = 90s, .duration = 900s});
    engine->clearCalls();
    m_rig->lifecycle.setPaused(true);
    QCOMPARE(engine->calls(), QStringList{"pause"});
    m_rig->drainWrites();
    // The clock has not moved, so this record comes from the pause itself and not from a periodic
    // save.
    QCOMPARE(catalogProgress(key), std::optional<ProgressRecord>(ProgressRecord{900s, 90s}));
    // Drops the "pause", so that the list shows only what the return to the foreground brings.
    engine->clearCalls();
    m_rig->lifecycle.setPaused(false);
    // Back within ten minutes, an on-demand item stays as it was.
    QVERIFY(!engine->calls().contains("open"));
    QVERIFY(!page->session()->isDisposed());
}

void TestPlayerPageState::formatsTimes_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0LL << "00:00";
    // Parts of a second are cut and not rounded: 9,999 ms is still 9 s.
    QTest::newRow("seconds") << 9'999LL << "00:09";
    // 754 s are 12 minutes, which is 720 s, and 34 s.
    QTest::newRow("minutes") << 754'000LL << "12:34";
    QTest::newRow("just under an hour") << 3'599'000LL << "59:59";
    // The hours appear from 3,600 s on and, unlike minutes and seconds, without a leading zero.
    QTest::newRow("an hour") << 3'600'000LL << "1:00:00";
    // 36,005 s are ten hours and 5 s; the minutes stay as "00" between them.
    QTest::newRow("many hours") << 36'005'000LL << "10:00:05";
}

void TestPlayerPageState::formatsTimes() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(PlayerPageState::formatTime(milliseconds(ms)), text);
}

LUMIVO_TEST_MAIN(TestPlayerPageState)
#include "tst_player_state.moc"

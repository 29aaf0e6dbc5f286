/*
 * Checks the user's lists, simple settings and playback progress as kept in the preferences store.
 * Tests either go through the service and read back, or write raw texts into the store first to
 * see how old, odd or damaged data is handled. Time comes from a manual clock shared by the
 * fixture and the service, which makes the added and updated times exact. Toggling, ordering and
 * trimming are judged by the names or keys that remain, and some tests also look at the raw stored
 * value.
 */
#include "manual_clock.h"
#include "secure_store_fixture.h"
#include "test_main.h"

#include "utils/preferences_service.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// An invalid id leaves stream_id out of the record. The id keeps the type it was given, which lets
// tests mix numbers and texts for the same channel.
QVariantMap channel(const QVariant& id, const QString& name) {
    QVariantMap m{{u"name"_qs, name}};
    if (id.isValid())
        m.insert(u"stream_id"_qs, id);
    return m;
}

// Keeps the order of the records, so one comparison checks both content and order.
QStringList namesOf(const QList<QVariantMap>& records) {
    QStringList names;
    for (const QVariantMap& r : records)
        names.append(r.value(u"name"_qs).toString());
    return names;
}

} // namespace

class TestPreferencesService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void favouriteToggleAndOrder();
    void favouritesSkipUndecodableEntries();
    void recordsWithoutIdChangeNothing_data();
    void recordsWithoutIdChangeNothing();
    void watchLaterNewestFirst();
    void watchLaterSeriesTakesEitherId();
    void continueWatchingOrder();
    void hiddenChannels();
    void simpleSettingsDefaults();
    void saveProgress_data();
    void saveProgress();
    void progressKeepsNewest300();
    void progressFromDamagedText();
    void getProgressOfZeroPosition();

private:
    // The service follows m_clock after it is built: a test can advance the clock and the same
    // object stamps later entries with the new time.
    [[nodiscard]] PreferencesService service() {
        return PreferencesService(m_prefs->store(), m_clock);
    }
    // Dereferences the stored text unchecked, so call it only once something has been written
    // under the progress key. Text that isn't a JSON object gives an empty map.
    [[nodiscard]] QVariantMap storedProgress() const {
        return QJsonDocument::fromJson(
                   m_prefs->store().string(PreferencesService::kProgressKey)->toUtf8())
            .object()
            .toVariantMap();
    }

    std::unique_ptr<PreferencesFixture> m_prefs;
    ManualClock m_clock;
};

void TestPreferencesService::init() {
    m_prefs = std::make_unique<PreferencesFixture>();
    // The clock belongs to the test object and outlives a single test, so it is set back here.
    // Otherwise an advance in one test would carry over into the next.
    m_clock.set(1'700'000'000'000);
}

void TestPreferencesService::cleanup() {
    m_prefs.reset();
}

void TestPreferencesService::favouriteToggleAndOrder() {
    auto prefs = service();
    prefs.toggleFavoriteChannel(channel(101, u"La 1"_qs));
    prefs.toggleFavoriteChannel(channel(u"202"_qs, u"La 2"_qs));
    prefs.toggleFavoriteChannel(channel(303, u"Antena 3"_qs));
    QCOMPARE(namesOf(prefs.getFavoriteChannels()),
             (QStringList{u"La 1"_qs, u"La 2"_qs, u"Antena 3"_qs}));

    // The id matches as text, whether stored as a number or a text.
    prefs.toggleFavoriteChannel(channel(u"101"_qs, u"La 1"_qs));
    prefs.toggleFavoriteChannel(channel(202, u"La 2"_qs));
    QCOMPARE(namesOf(prefs.getFavoriteChannels()), (QStringList{u"Antena 3"_qs}));
    // Adding a removed channel again puts it at the end and not back in its old place.
    prefs.toggleFavoriteChannel(channel(101, u"La 1"_qs));
    QCOMPARE(namesOf(prefs.getFavoriteChannels()), (QStringList{u"Antena 3"_qs, u"La 1"_qs}));

    // The given list replaces the stored order, so the two channels swap places.
    prefs.saveReorderedList({channel(101, u"La 1"_qs), channel(303, u"Antena 3"_qs)});
    QCOMPARE(namesOf(prefs.getFavoriteChannels()), (QStringList{u"La 1"_qs, u"Antena 3"_qs}));
    // The whole record comes back unchanged.
    QCOMPARE(prefs.getFavoriteChannels().first(), channel(101, u"La 1"_qs));
}

void TestPreferencesService::favouritesSkipUndecodableEntries() {
    // The first entry isn't JSON. The second is valid JSON but an array, so it is no record
    // either.
    m_prefs->store().setStringList(
        PreferencesService::kFavoriteChannelsKey,
        {u"not json"_qs, u"[1]"_qs, u"{\"stream_id\":5,\"name\":\"Cinco\"}"_qs});
    auto prefs = service();
    QCOMPARE(namesOf(prefs.getFavoriteChannels()), QStringList{u"Cinco"_qs});
    // Channel 5 is already stored, so this toggle removes it and rewrites the list around the
    // undecodable entries.
    prefs.toggleFavoriteChannel(channel(5, u"Cinco"_qs));
    // The bad entries stay where they were.
    QCOMPARE(m_prefs->store().stringList(PreferencesService::kFavoriteChannelsKey),
             std::optional<QStringList>(QStringList{u"not json"_qs, u"[1]"_qs}));
}

void TestPreferencesService::recordsWithoutIdChangeNothing_data() {
    QTest::addColumn<QVariantMap>("record");
    QTest::newRow("no id") << QVariantMap{{u"name"_qs, u"x"_qs}};
    // A null QVariant is present in the map and valid, so testing for the key alone would not
    // catch it.
    QTest::newRow("null id") << QVariantMap{{u"name"_qs, u"x"_qs},
                                            {u"stream_id"_qs, QVariant::fromValue(nullptr)}};
    QTest::newRow("empty id") << QVariantMap{{u"name"_qs, u"x"_qs}, {u"stream_id"_qs, u""_qs}};
}

void TestPreferencesService::recordsWithoutIdChangeNothing() {
    QFETCH(QVariantMap, record);
    auto prefs = service();
    prefs.toggleFavoriteChannel(record);
    prefs.toggleWatchLater(record);
    prefs.toggleWatchLaterSeries(record);
    // The keys must not exist at all; an empty list written by the toggles would fail here too.
    QVERIFY(!m_prefs->store().contains(PreferencesService::kFavoriteChannelsKey));
    QVERIFY(!m_prefs->store().contains(PreferencesService::kWatchLaterKey));
    QVERIFY(!m_prefs->store().contains(PreferencesService::kWatchLaterSeriesKey));
}

void TestPreferencesService::watchLaterNewestFirst() {
    auto prefs = service();
    prefs.toggleWatchLater(channel(1, u"Old"_qs));
    // Gives the two entries different times, so their order doesn't depend on how ties are sorted.
    m_clock.advance(1000);
    prefs.toggleWatchLater(channel(2, u"New"_qs));
    const auto list = prefs.getWatchLater();
    QCOMPARE(namesOf(list), (QStringList{u"New"_qs, u"Old"_qs}));
    // The clock hasn't moved since the second toggle, so the stamp can be compared exactly.
    QCOMPARE(list.first().value(u"added_at"_qs).toLongLong(), m_clock.nowMs());

    // Entries without a time, or with one as text, sort by their number.
    m_prefs->store().setStringList(PreferencesService::kWatchLaterKey,
                                   {u"{\"stream_id\":3,\"name\":\"NoTime\"}"_qs,
                                    u"{\"stream_id\":4,\"name\":\"Text\",\"added_at\":\"5000\"}"_qs,
                                    u"{\"stream_id\":5,\"name\":\"Num\",\"added_at\":9000.7}"_qs});
    // The times compare as 9000.7, then 5000 read from text, and the entry without a time goes
    // last.
    QCOMPARE(namesOf(prefs.getWatchLater()), (QStringList{u"Num"_qs, u"Text"_qs, u"NoTime"_qs}));
    prefs.toggleWatchLater(channel(4, u"Text"_qs));
    QCOMPARE(namesOf(prefs.getWatchLater()), (QStringList{u"Num"_qs, u"NoTime"_qs}));
}

void TestPreferencesService::watchLaterSeriesTakesEitherId() {
    auto prefs = service();
    // The id comes in as seriesId and is stored under series_id, so later lookups need only one
    // name. The second toggle gives it as text under the other name and still finds the entry.
    prefs.toggleWatchLaterSeries({{u"seriesId"_qs, 77}, {u"name"_qs, u"Serie"_qs}});
    const auto list = prefs.getWatchLaterSeries();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().value(u"series_id"_qs).toString(), u"77"_qs);
    QCOMPARE(list.first().value(u"added_at"_qs).toLongLong(), m_clock.nowMs());
    prefs.toggleWatchLaterSeries({{u"series_id"_qs, u"77"_qs}});
    QCOMPARE(prefs.getWatchLaterSeries().size(), 0);
}

void TestPreferencesService::continueWatchingOrder() {
    m_prefs->store().setStringList(PreferencesService::kContinueMoviesKey,
                                   {u"{\"name\":\"A\",\"updated_at\":1}"_qs,
                                    u"{\"name\":\"B\",\"updated_at\":3}"_qs, u"{\"name\":\"C\"}"_qs,
                                    u"garbage"_qs});
    // Newest first by updated_at: B with 3, then A with 1. C has no time and sorts last, and the
    // undecodable entry is left out.
    QCOMPARE(namesOf(service().getContinueWatchingMovies()),
             (QStringList{u"B"_qs, u"A"_qs, u"C"_qs}));
}

void TestPreferencesService::hiddenChannels() {
    auto prefs = service();
    QCOMPARE(prefs.getHidden(), QStringList{});
    prefs.hideChannel(u"7"_qs);
    prefs.hideChannel(u"9"_qs);
    // Hiding 7 again neither adds a second entry nor moves the first one.
    prefs.hideChannel(u"7"_qs);
    QCOMPARE(prefs.getHidden(), (QStringList{u"7"_qs, u"9"_qs}));
    prefs.restoreAllChannels();
    QCOMPARE(prefs.getHidden(), QStringList{});
    // Restoring deletes the key instead of storing an empty list, which reads back the same.
    QVERIFY(!m_prefs->store().contains(PreferencesService::kHiddenChannelsKey));
}

void TestPreferencesService::simpleSettingsDefaults() {
    auto prefs = service();
    QCOMPARE(prefs.getSectionOrder(), (QStringList{u"live"_qs, u"vod"_qs, u"series"_qs}));
    QCOMPARE(prefs.getLastMovieFormat(), u"m3u8"_qs);
    QCOMPARE(prefs.getBufferSizeMB(), 32);
    // The size in bytes is the megabyte value times 1048576, so 32 gives 33554432.
    QCOMPARE(prefs.getBufferSize(), 33554432);

    prefs.setLastMovieFormat(u"mkv"_qs);
    prefs.setBufferSize(64);
    m_prefs->store().setStringList(PreferencesService::kSectionOrderKey,
                                   {u"series"_qs, u"live"_qs});
    QCOMPARE(prefs.getLastMovieFormat(), u"mkv"_qs);
    QCOMPARE(prefs.getBufferSizeMB(), 64);
    QCOMPARE(prefs.getBufferSize(), 64 * 1048576);
    QCOMPARE(prefs.getSectionOrder(), (QStringList{u"series"_qs, u"live"_qs}));
    // The settings page may have written it as text.
    m_prefs->store().setString(PreferencesService::kBufferSizeKey, u"48"_qs);
    QCOMPARE(prefs.getBufferSizeMB(), 48);
}

void TestPreferencesService::saveProgress_data() {
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<bool>("kept");
    QTest::newRow("under 30 s") << qint64(29'000) << qint64(3'600'000) << false;
    QTest::newRow("exactly 30 s") << qint64(30'000) << qint64(3'600'000) << true;
    // Only 10 s remain of 100 s, which counts as finished even though the position is past the 30
    // s minimum.
    QTest::newRow("within the last minute") << qint64(90'000) << qint64(100'000) << false;
    QTest::newRow("5 min of 60 min") << qint64(300'000) << qint64(3'600'000) << true;
    // With a zero duration the end is unknown, so the last-minute rule can't apply and the
    // position alone decides.
    QTest::newRow("no duration") << qint64(45'000) << qint64(0) << true;
    // 3,600,000 less 3,539,000 leaves 61 s, just enough to be kept.
    QTest::newRow("one second before the last minute")
        << qint64(3'539'000) << qint64(3'600'000) << true;
}

void TestPreferencesService::saveProgress() {
    QFETCH(qint64, positionMs);
    QFETCH(qint64, durationMs);
    QFETCH(bool, kept);
    auto prefs = service();
    // Stores a valid entry first, so a rejected save has to delete it. Without this line, a save
    // that merely ignored the new position would pass as well.
    prefs.saveProgress(u"movie:1"_qs, 600s, 3600s);
    prefs.saveProgress(u"movie:1"_qs, std::chrono::milliseconds(positionMs),
                       std::chrono::milliseconds(durationMs));
    QCOMPARE(storedProgress().contains(u"movie:1"_qs), kept);
    if (kept) {
        const QVariantMap entry = storedProgress().value(u"movie:1"_qs).toMap();
        QCOMPARE(entry.value(u"p"_qs).toLongLong(), positionMs);
        QCOMPARE(entry.value(u"d"_qs).toLongLong(), durationMs);
        QCOMPARE(entry.value(u"u"_qs).toLongLong(), m_clock.nowMs());
        // ResumePosition takes the duration first and the position second, the reverse of the
        // order in saveProgress.
        QCOMPARE(prefs.getProgress(u"movie:1"_qs), std::optional<ResumePosition>(ResumePosition{
                                                       std::chrono::milliseconds(durationMs),
                                                       std::chrono::milliseconds(positionMs)}));
    } else {
        QCOMPARE(prefs.getProgress(u"movie:1"_qs), std::optional<ResumePosition>());
    }
}

void TestPreferencesService::progressKeepsNewest300() {
    QVariantMap progress;
    // The u values run from 1000 to 1299, so episode:0 is the oldest real record.
    for (int i = 0; i < 300; ++i)
        progress.insert(u"episode:%1"_qs.arg(i),
                        QVariantMap{{u"p"_qs, 60000}, {u"d"_qs, 0}, {u"u"_qs, 1000 + i}});
    // Not a record, so it counts as the oldest.
    progress.insert(u"episode:broken"_qs, u"x"_qs);
    m_prefs->store().setString(
        PreferencesService::kProgressKey,
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(progress)).toJson()));
    auto prefs = service();
    // This makes 302 entries for 300 places. The broken one goes first and episode:0 second, while
    // the new entry carries the clock's time and is the newest.
    prefs.saveProgress(u"movie:new"_qs, 60s, 0s);
    const QVariantMap stored = storedProgress();
    QCOMPARE(stored.size(), 300);
    QVERIFY(stored.contains(u"movie:new"_qs));
    QVERIFY(!stored.contains(u"episode:broken"_qs));
    QVERIFY(!stored.contains(u"episode:0"_qs));
    QVERIFY(stored.contains(u"episode:1"_qs));
}

void TestPreferencesService::progressFromDamagedText() {
    m_prefs->store().setString(PreferencesService::kProgressKey, u"{broken"_qs);
    auto prefs = service();
    QCOMPARE(prefs.getProgress(u"movie:1"_qs), std::optional<ResumePosition>());
    // 10 s is under the 30 s minimum, so the save keeps no entry but still rewrites the stored
    // text.
    prefs.saveProgress(u"movie:2"_qs, 10s, 100s);
    // Replaced with a valid object even though nothing was kept.
    QCOMPARE(m_prefs->store().string(PreferencesService::kProgressKey),
             std::optional<QString>(u"{}"_qs));
}

void TestPreferencesService::getProgressOfZeroPosition() {
    // Three shapes in one object: a record at position zero, one with its numbers as text and no
    // u, and an array where a record should be.
    m_prefs->store().setString(
        PreferencesService::kProgressKey,
        u"{\"a\":{\"p\":0,\"d\":5000,\"u\":1},\"b\":{\"p\":\"45000\",\"d\":\"90000\"},\"c\":[1]}"_qs);
    auto prefs = service();
    // Position zero leaves nothing to resume, so it reads the same as no entry.
    QCOMPARE(prefs.getProgress(u"a"_qs), std::optional<ResumePosition>());
    // The texts "45000" and "90000" are read as milliseconds, and the missing u doesn't matter for
    // reading.
    QCOMPARE(prefs.getProgress(u"b"_qs), std::optional<ResumePosition>(ResumePosition{90s, 45s}));
    QCOMPARE(prefs.getProgress(u"c"_qs), std::optional<ResumePosition>());
}

LUMIVO_TEST_MAIN(TestPreferencesService)
#include "tst_preferences_service.moc"

/*
 * Drives the live TV page's state without a window, over a seeded catalog with hand-moved time,
 * and checks its models, signals, probe queues and SQL statements. A typical test seeds a
 * `LiveTvScenario`, makes the page with `world.page()`, calls `spin()` so that queued work and
 * background reads finish, acts on the state and spins again before comparing. Spies and statement
 * logs are created just before the step they watch, because what happened earlier would spoil
 * their counts. Checks placed between an action and the next `spin()` are deliberate: they look at
 * the state while a read is still pending.
 */
#include "livetv_scenario.h"
#include "manual_clock.h"
#include "test_main.h"

#include "data/catalog_playback.h"
#include "ui/snackbar.h"

#include <QScopeGuard>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// Queued refreshes (catalog and quality notifications), finished futures and the reads
// on the catalog's background connection (lists, categories, pages of channels, the
// views, the guide's refresh); opening a list takes several reads one after the other.
void spin() {
    // Draining comes before the events in each round: a finished read is delivered by the event
    // loop, and its handler may start the next read, which the following round drains. Twelve
    // rounds bound the length of such a chain; if the page comes to need a longer one, checks
    // after `spin()` would look too early.
    for (int i = 0; i < 12; ++i) {
        CatalogAsync::instance().drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Quality notifications reach the rows after a short gathering time.
void settleQuality(LiveTvScenario& world) {
    // The scenario's timers move only when advanced, so the gathering delay passes here without
    // real waiting. The spin has to follow, since the refresh that the timer starts still has
    // queued work to deliver.
    world.timers.advance(LiveTvState::kQualityRefreshDelay.count());
    spin();
}

// One M3U list of 450 channels: 250 in category "a", exactly 200 in "b".
void seedTwoCategories(LiveTvScenario& world) {
    // The sizes are chosen around the page size of 200. All 450 channels load as 200, 200 and 50,
    // "a" as 200 and 50, and "b" fills exactly one page. "a" is imported first, so the first page
    // of all channels also begins with "a 0", and "b 0" is the 251st channel.
    const qint64 list = world.addM3u(QStringLiteral("Lista"));
    world.seed.import(
        list,
        LiveTvScenario::channels(QStringLiteral("a"), 250, QStringLiteral("a"), true) +
            LiveTvScenario::channels(QStringLiteral("b"), 200, QStringLiteral("b"), true),
        {{ItemKind::live, QStringLiteral("a"), QStringLiteral("Cine")},
         {ItemKind::live, QStringLiteral("b"), QStringLiteral("Noticias")}});
}

// Reads through `data()` with a role, as a view would, so the tests that use it check the text the
// model hands out and not the fields behind it.
QString rowText(LiveTvState& state, int row, int role) {
    return state.channels()->data(state.channels()->index(row), role).toString();
}

// The names come in the order of the rows, so comparing the result checks both which channels are
// shown and how they are sorted.
QStringList names(LiveTvState& state) {
    QStringList out;
    for (const LiveChannel& c : state.channels()->channels())
        out << c.item.name;
    return out;
}

// The keys keep the order of the entries, fixed ones included, so a comparison also checks where
// the best-now entry stands.
QStringList categoryKeys(LiveTvState& state) {
    QStringList out;
    for (const LiveCategoryEntry& e : state.categories()->entries())
        out << e.key;
    return out;
}

// Guide lines show local time. Building the expected text with the same conversion from UTC lets
// the tests pass in whatever time zone the machine has.
QString localClock(qint64 utcMs) {
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC)
        .toLocalTime()
        .toString(QStringLiteral("HH:mm"));
}

} // namespace

// The live TV page's state over a seeded catalog: paging, categories, favourites, the
// guide lines and their minute refresh, quality badges and best marks, the best-now
// view, keys, playing and what happens when reads fail or answers come late.
class TestLiveTvState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and each of its data rows. The snackbar is one
    // instance for the whole process, so a message left by an earlier test could otherwise satisfy
    // a later comparison of its text.
    void init() { Snackbar::instance().dismiss(); }

    // Qt Test pairs the slots by name: `paging_data()` fills a table and `paging()` runs once for
    // each row of it. A renamed test needs its `_data` slot renamed with it, or `QFETCH` finds no
    // data.
    void paging_data();
    void paging();
    void categoryEntries_data();
    void categoryEntries();
    void favouritesOfTheSelectedList();
    void guideLines();
    void bestMarksFollowQuality();
    void bestNowView();
    void sortKey_data();
    void sortKey();
    void probesForBuiltRows();
    void m3uChannelsWithCredentials();
    void listSwitchKeepsTheNewerList();
    void leavingWhileTheSecretIsRead();
    void unreadableSecret();
    void followsCatalogChanges();
    void deletedListGivesWayToTheNext();
    void failedReadCanLoadAgain_data();
    void failedReadCanLoadAgain();
    void newerCategoryLoadsDuringAnOlderOne();
    void viewAskingForMoreDuringACategoryChange();
    void lateAnswersOfAnEarlierChoice_data();
    void lateAnswersOfAnEarlierChoice();
    void keys_data();
    void keys();
    void favouriteToggle();
    void playHandsTheZapList();
    void playWithoutCredentials();
    void closingStopsBackgroundWork();
    void choicesLeaveTheUiConnectionAlone_data();
    void choicesLeaveTheUiConnectionAlone();
};

void TestLiveTvState::paging_data() {
    QTest::addColumn<QString>("category");
    // The first entry belongs to the choice of the category and each later one to a `loadMore()`.
    // `hasMore` must be as long as `counts`, because the test reads both with the same index.
    QTest::addColumn<QList<int>>("counts"); // rows after the first load and each loadMore
    QTest::addColumn<QList<bool>>("hasMore");
    QTest::addColumn<int>("pageReads");
    // The third page brings 50 rows, fewer than 200, and so closes paging. The fourth step asks
    // again and must read nothing: four entries in `counts`, but three page reads.
    QTest::newRow("450 channels come as 200, 200 and 50")
        << LiveCategoryModel::kAll << QList<int>{200, 400, 450, 450}
        << QList<bool>{true, true, false, false} << 3;
    // Exactly 200: paging stays open after the first page; one more read returns
    // nothing and closes it without changing the list.
    QTest::newRow("a category of exactly 200")
        << QStringLiteral("b") << QList<int>{200, 200, 200} << QList<bool>{true, false, false} << 2;
    // The second page has 50 rows, which already shows the end. Unlike the category of exactly
    // 200, no empty read is needed: two reads, and the third step changes nothing.
    QTest::newRow("a category of 250")
        << QStringLiteral("a") << QList<int>{200, 250, 250} << QList<bool>{true, false, false} << 2;
}

// Walks one category to its end and checks after each step the row count, whether more can be
// asked for and that loading has ended. The number of page queries at the end shows that the
// surplus `loadMore()` calls made on the way caused no reads.
void TestLiveTvState::paging() {
    QFETCH(QString, category);
    QFETCH(QList<int>, counts);
    QFETCH(QList<bool>, hasMore);
    QFETCH(int, pageReads);
    LiveTvScenario world;
    seedTwoCategories(world);
    auto state = world.page();
    spin();
    QCOMPARE(state->phase(), LiveTvState::Phase::Ready);
    QCOMPARE(state->category(), LiveCategoryModel::kAll);

    // The log starts after the page has opened, so the opening's own first page is not counted.
    // Choosing "all channels" again while it is shown does read again, which is why the first data
    // row expects three reads and not two.
    BackgroundStatements log;
    QSignalSpy resets(state->channels(), &QAbstractItemModel::modelReset);
    state->selectCategory(category);
    for (qsizetype i = 0; i < counts.size(); ++i) {
        // The first round has its read already, started by `selectCategory()`. From the second
        // round on this call starts one, unless paging is closed, and the check below accepts both
        // cases.
        if (i > 0)
            state->loadMore();
        // While the page is read, paging asks nothing more.
        QVERIFY(state->loading() || !state->hasMore());
        // This second request arrives while a page is on its way, or after the end of the list. If
        // it were obeyed, the row count would run ahead of `counts` and the query count would
        // exceed `pageReads`.
        state->loadMore();
        spin();
        QCOMPARE(state->channels()->count(), counts[i]);
        QCOMPARE(state->hasMore(), hasMore[i]);
        QVERIFY(!state->loading());
    }
    // Page queries are recognised by this piece of their SQL. A change in the wording of the query
    // has to be repeated here, or the count drops to zero.
    QCOMPARE(log.matching(QStringLiteral("ORDER BY sort LIMIT")).size(), pageReads);
    // Rows have to come and go by insertion and removal. A model reset makes an attached view drop
    // what it knows about its rows, the current one included.
    QCOMPARE(resets.size(), 0);
    // Rows stay in the list's order across pages.
    const QList<LiveChannel>& rows = state->channels()->channels();
    // Neighbours are compared because a page that began on the last row of the page before it
    // would put the same id at, for example, rows 199 and 200.
    for (qsizetype i = 1; i < rows.size(); ++i)
        QVERIFY(rows[i - 1].item.id != rows[i].item.id);
}

// Both tables begin with the two fixed entries, and the catalog's categories follow as "c0" and
// "c1", the keys the test gives them by position.
void TestLiveTvState::categoryEntries_data() {
    QTest::addColumn<QStringList>("categoryNames");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("no football: no best-now entry")
        << QStringList{QStringLiteral("Cine"), QStringLiteral("Noticias")}
        << QStringList{LiveCategoryModel::kAll, LiveCategoryModel::kFavorites, QStringLiteral("c0"),
                       QStringLiteral("c1")};
    // The category name is in capitals, has an accent and carries further words, and it still has
    // to count as football. The best-now entry then goes in at index 2 and moves "c0" to index 3.
    QTest::newRow("one football category: best-now third")
        << QStringList{QStringLiteral("Cine"), QStringLiteral("FÚTBOL en directo")}
        << QStringList{LiveCategoryModel::kAll, LiveCategoryModel::kFavorites,
                       LiveCategoryModel::kBest, QStringLiteral("c0"), QStringLiteral("c1")};
}

// Builds one category per name, opens the page and checks the entries' order, labels and counts,
// then that the selected mark follows the choice and that an unknown key is replaced.
void TestLiveTvState::categoryEntries() {
    QFETCH(QStringList, categoryNames);
    QFETCH(QStringList, keys);
    LiveTvScenario world;
    const qint64 list = world.addM3u(QStringLiteral("Lista"));
    QList<SeededCatalog::CategorySeed> seeds;
    QList<ImportRow> rows;
    for (int i = 0; i < categoryNames.size(); ++i) {
        const QString key = QStringLiteral("c") + QString::number(i);
        seeds.append({ItemKind::live, key, categoryNames[i]});
        // Each category gets a different number of channels, three for "c0" and four for "c1", so
        // a count shown on the wrong entry would be noticed.
        rows += LiveTvScenario::channels(key + u'-', 3 + i, key, true);
    }
    world.seed.import(list, rows, seeds);
    auto state = world.page();
    spin();
    QCOMPARE(categoryKeys(*state), keys);
    const QList<LiveCategoryEntry>& entries = state->categories()->entries();
    QCOMPARE(entries[0].label, QStringLiteral("Todos los canales"));
    QCOMPARE(entries[1].label, QStringLiteral("★ Favoritos"));
    // The two fixed entries carry no count at all, which is different from a count of zero.
    QVERIFY(!entries[0].count && !entries[1].count);
    if (keys.contains(LiveCategoryModel::kBest))
        QCOMPARE(entries[2].label, QStringLiteral("★ Mejor ahora · Fútbol"));
    QCOMPARE(entries.last().label, categoryNames.last());
    // The last category has index `size - 1` and so 3 + `size - 1` channels, which is 2 + `size`.
    // With two names that is 4, the same number the rows show once "c1" is chosen.
    QCOMPARE(entries.last().count, std::optional<qint64>(2 + categoryNames.size()));
    // The selected entry follows the choice.
    LiveCategoryModel* model = state->categories();
    QVERIFY(model->data(model->index(0), LiveCategoryModel::SelectedRole).toBool());
    state->selectCategory(QStringLiteral("c1"));
    spin();
    QVERIFY(!model->data(model->index(0), LiveCategoryModel::SelectedRole).toBool());
    // "c1" is the last entry in both data rows, at index 3 without the best-now entry and at index
    // 4 with it, so its position is taken from the length of the expected keys.
    QVERIFY(
        model->data(model->index(int(keys.size()) - 1), LiveCategoryModel::SelectedRole).toBool());
    QCOMPARE(state->channels()->count(), 4);
    // A key the list does not have falls back to all channels.
    state->selectCategory(QStringLiteral("gone"));
    // There is no spin before this check: the fallback has to be in place as soon as
    // `selectCategory()` returns.
    QCOMPARE(state->category(), LiveCategoryModel::kAll);
}

// Two lists have favourites of their own, marked in turns. The favourites view must keep to the
// selected list and show its channels in the order they were marked, so "a 5" comes before "a 2"
// although it stands later in the list.
void TestLiveTvState::favouritesOfTheSelectedList() {
    LiveTvScenario world;
    const qint64 a = world.addM3u(QStringLiteral("A"));
    const qint64 b = world.addM3u(QStringLiteral("B"));
    world.seed.import(a, LiveTvScenario::channels(QStringLiteral("a"), 6, {}, true));
    world.seed.import(b, LiveTvScenario::channels(QStringLiteral("b"), 6, {}, true));
    CatalogRepository& repo = world.service->repo();
    repo.toggleFavorite(b, ItemKind::live, QStringLiteral("b3"));
    repo.toggleFavorite(a, ItemKind::live, QStringLiteral("a5"));
    repo.toggleFavorite(b, ItemKind::live, QStringLiteral("b1"));
    repo.toggleFavorite(a, ItemKind::live, QStringLiteral("a2"));
    auto state = world.page();
    spin();
    // With no earlier choice, the page opens on the first of the two lists.
    QCOMPARE(state->sourceId(), a);
    QCOMPARE(state->sourceCount(), 2);
    // Stars in the ordinary view.
    QVERIFY(state->channels()->at(2).favorite);
    QVERIFY(state->channels()->at(5).favorite);
    QVERIFY(!state->channels()->at(3).favorite);

    state->selectCategory(LiveCategoryModel::kFavorites);
    spin();
    QCOMPARE(names(*state), (QStringList{QStringLiteral("a 5"), QStringLiteral("a 2")}));
    QVERIFY(!state->hasMore());

    // Changing the list also leaves the favourites view. The category has to be chosen again
    // before the favourites of "B" can be compared.
    state->selectSource(b);
    spin();
    QCOMPARE(state->category(), LiveCategoryModel::kAll);
    state->selectCategory(LiveCategoryModel::kFavorites);
    spin();
    QCOMPARE(names(*state), (QStringList{QStringLiteral("b 3"), QStringLiteral("b 1")}));
}

// Covers the forms a guide line can take: a programme on now, only a later one, no guide id, and
// an id without programmes. It then follows the lines through one minute's refresh and through a
// reload. The guide ids are the channel ids with a "g" in front.
void TestLiveTvState::guideLines() {
    LiveTvScenario world;
    const qint64 now = LiveTvScenario::kNow;
    const qint64 list = world.addM3u(QStringLiteral("Lista"));
    QList<ImportRow> rows = LiveTvScenario::channels(QStringLiteral("c"), 5, {}, true);
    // Channel c2 loses its guide id while c3 keeps one that has no programmes. The two cases
    // differ in the data but must give the same text.
    rows[2].epgChannelId.reset();
    world.seed.import(list, rows);
    // c0: on now, and the next programme starts within the first minute.
    world.seed.addProgramme(list, QStringLiteral("gc0"), now - 600'000, now + 30'000,
                            QStringLiteral("Noticias"));
    world.seed.addProgramme(list, QStringLiteral("gc0"), now + 30'000, now + 3'600'000,
                            QStringLiteral("Deportes"));
    // c1: nothing on now, a film at 21:00 (local time) later on.
    QDateTime nine(QDateTime::fromMSecsSinceEpoch(now).toLocalTime().date(), QTime(21, 0));
    // The film has to lie in the future for the line to be of the "next" kind. Where the fixed
    // test time is already past 21:00 in the local zone, the film moves to the next day, and the
    // expected text "A las 21:00" stays the same.
    if (nine.toMSecsSinceEpoch() <= now)
        nine = nine.addDays(1);
    world.seed.addProgramme(list, QStringLiteral("gc1"), nine.toMSecsSinceEpoch(),
                            nine.toMSecsSinceEpoch() + 7'200'000, QStringLiteral("Cine"));
    // c3 has a guide id without programmes; c4's only programme ends in 30 s.
    world.seed.addProgramme(list, QStringLiteral("gc4"), now - 60'000, now + 30'000,
                            QStringLiteral("Avance"));
    auto state = world.page();
    spin();
    const int text = LiveChannelModel::GuideTextRole;
    const int kind = LiveChannelModel::GuideKindRole;
    QCOMPARE(rowText(*state, 0, text), localClock(now - 600'000) + QStringLiteral("  Noticias"));
    QCOMPARE(rowText(*state, 0, kind), QStringLiteral("now"));
    const double progress =
        state->channels()
            ->data(state->channels()->index(0), LiveChannelModel::GuideProgressRole)
            .toDouble();
    // The programme began 600 s ago and ends in 30 s, so 600 of its 630 s have passed, about
    // 0.952. The tolerance leaves room for rounding on the way.
    QVERIFY2(qAbs(progress - 600.0 / 630.0) < 0.01, qPrintable(QString::number(progress)));
    QCOMPARE(rowText(*state, 1, text), QStringLiteral("A las 21:00: Cine"));
    QCOMPARE(rowText(*state, 1, kind), QStringLiteral("next"));
    QCOMPARE(rowText(*state, 2, text), QStringLiteral("Sin información de guía"));
    QCOMPARE(rowText(*state, 3, text), QStringLiteral("Sin información de guía"));
    QCOMPARE(rowText(*state, 4, text), localClock(now - 60'000) + QStringLiteral("  Avance"));

    // The minute's refresh: c0 changes programme in place; c4 is no longer answered and
    // keeps the line it had.
    QSignalSpy changed(state->channels(), &QAbstractItemModel::dataChanged);
    QSignalSpy removed(state->channels(), &QAbstractItemModel::rowsRemoved);
    // c0's programme ended at 30 s, yet at 59 s the line is still the old one: lines change with
    // the minute's refresh and not at a programme's end. The last second brings that refresh,
    // which finds "Deportes" on since 30 s.
    world.timers.advance(59'000);
    spin();
    QCOMPARE(rowText(*state, 0, text), localClock(now - 600'000) + QStringLiteral("  Noticias"));
    world.timers.advance(1'000);
    spin();
    QCOMPARE(rowText(*state, 0, text), localClock(now + 30'000) + QStringLiteral("  Deportes"));
    QCOMPARE(rowText(*state, 4, text), localClock(now - 60'000) + QStringLiteral("  Avance"));
    QVERIFY(changed.size() >= 1);
    // The new lines must reach a view as changed data on existing rows. Removing and inserting
    // rows would disturb the focus and the scroll position.
    QCOMPARE(removed.size(), 0);
    // A new category starts with an empty guide.
    state->selectCategory(LiveCategoryModel::kAll);
    // Choosing the same category again still starts afresh. c4's only programme ended 30 s ago, so
    // the line that the refresh had kept is gone after the reload.
    spin();
    QCOMPARE(rowText(*state, 4, text), QStringLiteral("Sin información de guía"));
}

// Rows 0, 2 and 3 are one channel under three names, while rows 1 and 4 stand alone. The group
// gets its best mark only when each of its members has a record, and the update must touch no
// other row.
void TestLiveTvState::bestMarksFollowQuality() {
    LiveTvScenario world;
    const qint64 now = LiveTvScenario::kNow;
    const qint64 list = world.addM3u(QStringLiteral("Lista"));
    QList<ImportRow> rows = LiveTvScenario::channels(QStringLiteral("c"), 5, {}, true);
    const QStringList channelNames{QStringLiteral("La 1 HD"), QStringLiteral("Antena 3"),
                                   QStringLiteral("La 1 FHD"), QStringLiteral("La 1 (backup)"),
                                   QStringLiteral("Cuatro")};
    for (int i = 0; i < rows.size(); ++i)
        rows[i].name = channelNames[i];
    world.seed.import(list, rows);
    const auto url = [&](int i) { return *rows[i].streamUrl; };
    // Two of the three duplicates have a record, at 720 and 1080 lines. Row 3 has none, which
    // keeps the group open, and row 1 has none either, so its badge is the placeholder.
    world.makeQuality({{url(0), probed(now, 720)}, {url(2), probed(now, 1080)}});
    auto state = world.page();
    spin();
    // "La 1 (backup)" has no record yet: the group is undecided, no row is marked.
    for (const LiveChannel& c : state->channels()->channels())
        QVERIFY(!c.best);
    QVERIFY(state->channels()
                ->data(state->channels()->index(0), LiveChannelModel::BadgeRole)
                .toMap()
                .value(QStringLiteral("text"))
                .toString()
                .startsWith(QStringLiteral("HD")));
    QVERIFY(state->channels()
                ->data(state->channels()->index(1), LiveChannelModel::BadgeRole)
                .toMap()
                .value(QStringLiteral("placeholder"))
                .toBool());

    // A focus is set on a row outside the group, so that the last check can show that badges and
    // marks arriving later do not move it.
    state->setFocusedIndex(1);
    QSignalSpy resets(state->channels(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(state->channels(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(state->channels(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(state->channels(), &QAbstractItemModel::dataChanged);
    // The backup probes offline: the FHD one wins and carries the mark.
    world.quality->recordFailure(url(3), false, QStringLiteral("404"));
    // This spin delivers the notification but does not move the timers. Only `settleQuality()`
    // lets the gathering time pass, so the mark must still be absent here.
    spin();
    QVERIFY(!state->channels()->at(2).best); // not before the gathering time
    settleQuality(world);
    QVERIFY(state->channels()->at(2).best);
    QVERIFY(!state->channels()->at(0).best);
    QVERIFY(
        state->channels()->data(state->channels()->index(2), LiveChannelModel::BestRole).toBool());
    QCOMPARE(state->channels()
                 ->data(state->channels()->index(3), LiveChannelModel::BadgeRole)
                 .toMap()
                 .value(QStringLiteral("text")),
             QVariant(QStringLiteral("Sin señal")));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(removed.size(), 0);
    QVERIFY(changed.size() >= 2); // the badge of row 3, the mark of row 2
    // The first argument of `dataChanged` is the top-left index. Each signal has to begin at row 2
    // or 3, so announcing the whole list because of one probe would fail here.
    for (const QList<QVariant>& signal : changed) {
        const QModelIndex first = signal[0].toModelIndex();
        QVERIFY(first.row() == 2 || first.row() == 3);
    }
    QCOMPARE(state->focusedIndex(), 1);
}

// Follows the best-now view from a single known address to a complete result. A group of
// duplicates yields its winner once all its members have a record, and a failed probe counts as
// one, so the rows grow from one to four while the number of checked channels goes from 2 to 6.
void TestLiveTvState::bestNowView() {
    LiveTvScenario world;
    const qint64 now = LiveTvScenario::kNow;
    const qint64 list = world.addM3u(QStringLiteral("Lista"));
    // The address is given apart from the id, so that two channels can share a stream. "f1-10" and
    // "f2-10" both use "d10" and therefore share one quality record.
    const auto channel = [](const QString& id, const QString& name, const QString& category,
                            const QString& stream) {
        ImportRow r = SeededCatalog::row(ItemKind::live, id, name, category);
        r.streamUrl = QStringLiteral("http://cdn.example/") + stream + QStringLiteral(".ts");
        return r;
    };
    world.seed.import(
        list,
        {channel("f1-2hd", "DAZN 2 HD", "f1", "d2hd"),
         channel("f1-2fhd", "DAZN 2 FHD", "f1", "d2fhd"), channel("f1-10", "DAZN 10", "f1", "d10"),
         channel("f1-n", "Ñ Sport", "f1", "nsport"), channel("n-1", "Noticias 24", "n", "n24"),
         channel("f2-ole", "Olé TV", "f2", "ole"),
         // The same channel in a second football category.
         channel("f2-10", "DAZN 10", "f2", "d10")},
        {{ItemKind::live, "f1", "Fútbol"},
         {ItemKind::live, "n", "Noticias"},
         {ItemKind::live, "f2", "Soccer extra"}});
    const auto url = [](const QString& stream) {
        return QStringLiteral("http://cdn.example/") + stream + QStringLiteral(".ts");
    };
    world.makeQuality({{url("d10"), probed(now, 1080)}});
    auto state = world.page();
    spin();
    QCOMPARE(categoryKeys(*state)[2], LiveCategoryModel::kBest);
    // The queue is emptied here so that the keys compared below come from choosing the view and
    // from nothing before it.
    world.quality->clearBackground();

    QSignalSpy resets(state->channels(), &QAbstractItemModel::modelReset);
    state->selectCategory(LiveCategoryModel::kBest);
    spin();
    // The pool: both football categories in order, the repeated channel twice.
    QStringList pool;
    for (const LiveChannel& row : state->bestPool())
        pool << row.item.extId;
    QCOMPARE(pool, (QStringList{"f1-2hd", "f1-2fhd", "f1-10", "f1-n", "f2-ole", "f2-10"}));
    QVERIFY(!state->hasMore());
    // Every pool address without a fresh record is queued for a background probe.
    QCOMPARE(world.quality->backgroundKeys(),
             (QStringList{ChannelQualityService::keyFor(url("d2hd")),
                          ChannelQualityService::keyFor(url("d2fhd")),
                          ChannelQualityService::keyFor(url("nsport")),
                          ChannelQualityService::keyFor(url("ole"))}));
    // Only the channel with a record is decided so far.
    QCOMPARE(names(*state), QStringList{"DAZN 10"});
    // One record decides both rows with the "d10" address. That makes 2 of 6 checked, while the
    // repeated channel is shown only once.
    QCOMPARE(state->bestChecked(), 2);
    QCOMPARE(state->explanation(),
             QStringLiteral("El mejor canal de cada partido o emisión de fútbol, según su imagen "
                            "real y cómo descarga ahora. Revisados 2 de 6…"));

    // Probes complete one by one; winners come in, sorted by name with digits as numbers
    // and Ñ as n.
    PlaybackObservation seen;
    // One observation is filled in and used for three channels, with only the address changed in
    // between. A channel that played at 1920 by 1080 gets its record this way without a probe.
    seen.codec = QStringLiteral("h264");
    seen.width = 1920;
    seen.height = 1080;
    seen.played = true;
    seen.url = url("ole");
    world.quality->recordPlayback(seen);
    settleQuality(world);
    QCOMPARE(names(*state), (QStringList{"DAZN 10", "Olé TV"}));
    // Two records arrive before the gathering time passes, so one refresh has to take in both. "Ñ
    // Sport" stands alone and appears at once, while the other belongs to a pair that is still
    // open.
    seen.url = url("nsport");
    world.quality->recordPlayback(seen);
    seen.url = url("d2fhd");
    world.quality->recordPlayback(seen);
    settleQuality(world);
    // DAZN 2's HD twin has no record yet: that group waits.
    QCOMPARE(names(*state), (QStringList{"DAZN 10", "Ñ Sport", "Olé TV"}));
    // The failure gives the pair its second record. The group is now decided, the FHD channel
    // wins, and all six pool rows count as checked.
    world.quality->recordFailure(url("d2hd"), false, QStringLiteral("sin señal"));
    settleQuality(world);
    // Sorting uses the folded keys: "dazn 000002 fhd" comes before "dazn 000010", and "n sport"
    // before "ole tv". Plain text order would put "DAZN 10" ahead of "DAZN 2 FHD".
    QCOMPARE(names(*state), (QStringList{"DAZN 2 FHD", "DAZN 10", "Ñ Sport", "Olé TV"}));
    QCOMPARE(state->bestChecked(), 6);
    QCOMPARE(state->explanation(),
             QStringLiteral("El mejor canal de cada partido o emisión de fútbol, según su imagen "
                            "real y cómo descarga ahora (6 canales revisados)."));
    for (int i = 0; i < state->channels()->count(); ++i)
        QVERIFY(state->channels()
                    ->data(state->channels()->index(i), LiveChannelModel::BestRole)
                    .toBool());
    QCOMPARE(resets.size(), 0);

    // The other views carry marks only on decided duplicates.
    state->selectCategory(QStringLiteral("n"));
    // "Noticias 24" has no duplicate, so there is nothing to be best of and its row stays
    // unmarked. The explanation belongs to the best-now view and has to go when that view is left.
    spin();
    QVERIFY(!state->channels()->at(0).best);
    QVERIFY(state->explanation().isEmpty());
}

// Each row gives a channel name and the key it must sort by: lower case, without accents, and with
// runs of digits filled with zeros to six places.
void TestLiveTvState::sortKey_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("digits become six places") << "Canal 2"
                                              << "canal 000002";
    // Compared as text, "canal 10" would come before "canal 2". With the zeros, "000002" comes
    // before "000010".
    QTest::newRow("ten after two") << "Canal 10"
                                   << "canal 000010";
    // A run of seven digits is already wider than six places and must come through whole, without
    // being cut or filled.
    QTest::newRow("longer runs stay") << "Ñoño 1234567"
                                      << "nono 1234567";
    QTest::newRow("accents folded") << "ÁÉÍÓÚ Çà"
                                    << "aeiou ca";
    // The filling applies to each run and not just the first: "1" becomes "000001" and "22"
    // becomes "000022".
    QTest::newRow("every run") << "a1b22"
                               << "a000001b000022";
    QTest::newRow("no digits") << "TV3"
                               << "tv000003";
}

void TestLiveTvState::sortKey() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QCOMPARE(liveSortKey(name), key);
}

// Probes follow the rows a view reports as built, and a channel without an address must not be
// queued. The list with a secret is added first, so the page opens on it.
void TestLiveTvState::probesForBuiltRows() {
    LiveTvScenario world;
    const qint64 withSecret = world.addXtream(QStringLiteral("Con clave"));
    const qint64 without = world.addXtream(QStringLiteral("Sin clave"), false);
    world.seed.import(withSecret, LiveTvScenario::channels(QStringLiteral("x"), 10));
    world.seed.import(without, LiveTvScenario::channels(QStringLiteral("y"), 10));
    auto state = world.page();
    spin();
    QVERIFY(world.quality->foregroundKeys().isEmpty());
    state->rowBuilt(3);
    state->rowBuilt(5);
    // The address is optional and is read here without a check, so this helper is only for rows
    // that have one, as those of the list with a secret do.
    const auto keyOf = [&](int row) {
        return ChannelQualityService::keyFor(*state->channels()->at(row).url);
    };
    // The latest row first.
    QCOMPARE(world.quality->foregroundKeys(), (QStringList{keyOf(5), keyOf(3)}));
    QVERIFY(world.quality->backgroundKeys().isEmpty());
    // An index beyond the ten rows has to be ignored, leaving the queue at its two keys.
    state->rowBuilt(99); // not a row
    QCOMPARE(world.quality->foregroundKeys().size(), 2);

    // Without a secret the Xtream channels have no address: shown, never probed.
    state->selectSource(without);
    spin();
    QCOMPARE(state->channels()->count(), 10);
    QVERIFY(!state->channels()
                 ->data(state->channels()->index(0), LiveChannelModel::PlayableRole)
                 .toBool());
    state->rowBuilt(0);
    // The two keys queued from the first list are still there after the switch, so an unchanged
    // size of 2 shows that row 0 of the new list added nothing.
    QCOMPARE(world.quality->foregroundKeys().size(), 2);
}

void TestLiveTvState::m3uChannelsWithCredentials() {
    // Channels stored without the account of the list's address are shown, probed and
    // played with it, from the list's secret.
    LiveTvScenario world;
    // The source and its secret are tied together by this key, so both calls must use the same
    // one. The list's stored address has its account masked, and the complete address is found
    // only in the secret.
    const QString key = QStringLiteral("lumivo_src_m3u");
    const qint64 id = world.service->repo().addSource(
        key, SourceKind::m3u, QStringLiteral("Cuenta"),
        QStringLiteral("http://lists.example/get.php?username=***&password=***"));
    // The secret has to be written before the page is made, because the page reads it while
    // opening the list and fills the channel addresses from it.
    await(world.service->secrets().write(
        key, SourceSecret::m3u("http://lists.example/get.php?username=ana&password=s3cr3t")));
    QList<ImportRow> rows = LiveTvScenario::channels(QStringLiteral("m"), 3);
    // The stored channel addresses hold two markers where the account belongs. The page must
    // replace both, and the row's address below is compared with the finished form.
    for (ImportRow& row : rows)
        row.streamUrl = QStringLiteral("http://cdn.example/live/{lumivo:q:username}/"
                                       "{lumivo:q:password}/") +
                        row.extId + QStringLiteral(".ts");
    world.seed.import(id, rows);
    auto state = world.page();
    spin();
    QCOMPARE(state->channels()->count(), 3);
    const QString real = QStringLiteral("http://cdn.example/live/ana/s3cr3t/m1.ts");
    QCOMPARE(state->channels()->at(1).url, std::optional<QString>(real));
    state->rowBuilt(1);
    // The probe key is built from the filled-in address. A key made from the stored form with its
    // markers would not match.
    QCOMPARE(world.quality->foregroundKeys(), QStringList{ChannelQualityService::keyFor(real)});
}

// Switches lists while the first one's secret is still being read. The late answer for the older
// choice must not bring that list up. The lists have three and four channels, so the count alone
// tells which one is shown.
void TestLiveTvState::listSwitchKeepsTheNewerList() {
    LiveTvScenario world;
    const qint64 slow = world.addXtream(QStringLiteral("Lenta"));
    const qint64 quick = world.addXtream(QStringLiteral("Rápida"));
    world.seed.import(slow, LiveTvScenario::channels(QStringLiteral("s"), 3));
    world.seed.import(quick, LiveTvScenario::channels(QStringLiteral("q"), 4));
    world.secrets->hold(*world.keyOf(slow));
    auto state = world.page();
    spin();
    // The first list's secret has not come: nothing is selected yet.
    QCOMPARE(state->phase(), LiveTvState::Phase::Loading);
    QCOMPARE(state->sourceId(), -1);
    // The user picks the other list; the secure store answers in order, so the slow
    // list's secret comes first, after the switch, and is dropped.
    state->selectSource(quick);
    spin();
    // The second secret is not held, but the store answers in order and so it waits behind the
    // first. Until the release below, neither list is selected.
    QCOMPARE(state->sourceId(), -1);
    world.secrets->release(*world.keyOf(slow));
    QTRY_COMPARE(state->sourceId(), quick);
    spin();
    QCOMPARE(state->sourceId(), quick);
    QCOMPARE(state->channels()->count(), 4);
    QCOMPARE(names(*state).first(), QStringLiteral("q 0"));
    QVERIFY(state->secret().has_value());
}

// Closes the page while it waits for a secret and only then lets the secret arrive. The late
// answer must not select the list or start reading its channels.
void TestLiveTvState::leavingWhileTheSecretIsRead() {
    LiveTvScenario world;
    const qint64 list = world.addXtream(QStringLiteral("Lista"));
    world.seed.import(list, LiveTvScenario::channels(QStringLiteral("x"), 3));
    world.secrets->hold(*world.keyOf(list));
    auto state = world.page();
    spin();
    // Both connections are watched, because a read of the channels on either would show that the
    // closed page went on working. The logs start after the spin and so leave out what the opening
    // itself ran.
    StatementLog log(world.service->db().connection());
    BackgroundStatements background;
    state->close();
    world.secrets->release(*world.keyOf(list));
    spin();
    QCOMPARE(state->sourceId(), -1);
    QCOMPARE(state->channels()->count(), 0);
    QVERIFY(log.matching(QStringLiteral("items")).isEmpty());
    QVERIFY(background.matching(QStringLiteral("items")).isEmpty());
}

// An Xtream channel's address needs the secret, but its name and row come from the catalog. A
// failing store therefore costs the addresses and not the list.
void TestLiveTvState::unreadableSecret() {
    LiveTvScenario world;
    const qint64 list = world.addXtream(QStringLiteral("Lista"));
    world.seed.import(list, LiveTvScenario::channels(QStringLiteral("x"), 3));
    world.secrets->fail(*world.keyOf(list));
    auto state = world.page();
    spin();
    // The channels show without addresses, and the store's failure is said once.
    QCOMPARE(state->channels()->count(), 3);
    QVERIFY(!state->secret());
    QVERIFY(!state->channels()->at(0).url);
    QCOMPARE(Snackbar::instance().text(), QStringLiteral("El almacén seguro no responde."));
}

// Takes an open page from no lists to an empty list and then to one with channels. A page that
// shows nothing reads again when the catalog changes, while a page with rows on screen is left
// alone.
void TestLiveTvState::followsCatalogChanges() {
    LiveTvScenario world;
    auto state = world.page();
    spin();
    QCOMPARE(state->phase(), LiveTvState::Phase::NoLists);
    QCOMPARE(state->sourceCount(), 0);

    // A list arrives while the page is open (the account import, or the list manager).
    const qint64 list =
        await(world.service->addM3u(std::nullopt, QStringLiteral("Mi cuenta Lumivo"), std::nullopt,
                                    QStringLiteral("http://lists.example/mine.m3u"), std::nullopt));
    spin();
    QTRY_COMPARE(state->phase(), LiveTvState::Phase::Ready);
    QCOMPARE(state->sourceId(), list);
    QCOMPARE(state->sourceCount(), 1);
    QCOMPARE(state->channels()->count(), 0);

    // Its import lands: the page that showed nothing reads it again.
    world.imports.onStart = [&](const ImportJob&) {
        world.seed.import(
            list, LiveTvScenario::channels(QStringLiteral("m"), 3, QStringLiteral("m"), true),
            {{ItemKind::live, QStringLiteral("m"), QStringLiteral("Mías")}});
    };
    world.imports.answer = [](const ImportJob&) {
        return std::optional(ImportOutcome::success({}));
    };
    await(world.service->refresh(list));
    spin();
    QTRY_COMPARE(state->channels()->count(), 3);
    QVERIFY(categoryKeys(*state).contains(QStringLiteral("m")));

    // With channels on screen a change leaves the page as it is.
    QSignalSpy resets(state->channels(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(state->channels(), &QAbstractItemModel::rowsRemoved);
    await(world.service->refresh(list));
    spin();
    QCOMPARE(removed.size(), 0);
    QCOMPARE(resets.size(), 0);
}

// Deletes the selected list twice. The first time the page moves on to the remaining list, and the
// second time none is left, so the id returns to -1 and the rows go. The lists differ in size, so
// rows left over from "A" would show in the count.
void TestLiveTvState::deletedListGivesWayToTheNext() {
    LiveTvScenario world;
    const qint64 a = world.addM3u(QStringLiteral("A"));
    const qint64 b = world.addM3u(QStringLiteral("B"));
    world.seed.import(a, LiveTvScenario::channels(QStringLiteral("a"), 2, {}, true));
    world.seed.import(b, LiveTvScenario::channels(QStringLiteral("b"), 3, {}, true));
    auto state = world.page();
    spin();
    QCOMPARE(state->sourceId(), a);
    await(world.service->deleteSource(a));
    spin();
    QTRY_COMPARE(state->sourceId(), b);
    QCOMPARE(state->channels()->count(), 3);
    await(world.service->deleteSource(b));
    spin();
    QTRY_COMPARE(state->phase(), LiveTvState::Phase::NoLists);
    QCOMPARE(state->sourceId(), -1);
    QCOMPARE(state->channels()->count(), 0);
}

// The rows name the point at which reading breaks: on opening the catalog, on the first page, on a
// later page, or on the first page after a new choice.
void TestLiveTvState::failedReadCanLoadAgain_data() {
    QTest::addColumn<QString>("breaks");
    QTest::newRow("the catalog cannot be opened") << QStringLiteral("open");
    QTest::newRow("the first page") << QStringLiteral("first");
    QTest::newRow("a later page") << QStringLiteral("later");
    QTest::newRow("the first page of another category") << QStringLiteral("switch");
}

// Each case breaks one read, checks that the error is shown and that paging stays quiet, and then
// mends the catalog and retries. The retry has to take up the read that failed and not always
// start from the beginning.
void TestLiveTvState::failedReadCanLoadAgain() {
    QFETCH(QString, breaks);
    LiveTvScenario world;
    const qint64 list = world.addM3u(QStringLiteral("Lista"));
    world.seed.import(list, LiveTvScenario::channels(QStringLiteral("c"), 450, {}, true));
    SQLite::Database& db = world.seed.connection();
    // Renaming the table makes each query on it fail while its data stays whole. Renaming it back
    // is therefore enough for the retry to find all 450 channels.
    const auto breakItems = [&] { db.exec("ALTER TABLE items RENAME TO items_away"); };
    const auto mendItems = [&] { db.exec("ALTER TABLE items_away RENAME TO items"); };
    // The failure has to be in place before `world.page()`, because the page starts reading as
    // soon as it is made. One counted failure is enough, and the retry afterwards opens the
    // catalog normally.
    if (breaks == u"open")
        world.catalogFailures = 1;
    if (breaks == u"first")
        breakItems();
    auto state = world.page();
    spin();
    if (breaks == u"later") {
        QCOMPARE(state->channels()->count(), 200);
        breakItems();
        state->loadMore();
        spin();
    }
    if (breaks == u"switch") {
        QCOMPARE(state->channels()->count(), 200);
        breakItems();
        state->selectCategory(LiveCategoryModel::kAll);
        spin();
        // The earlier rows go: the failure shows on the empty list.
        QCOMPARE(state->channels()->count(), 0);
    }
    QVERIFY(!state->loadError().isEmpty());
    QVERIFY(!state->loading());
    if (breaks == u"open")
        QCOMPARE(state->phase(), LiveTvState::Phase::Failed);
    // Scrolling on does not hammer a broken catalog.
    StatementLog log(world.service->db().connection());
    // Both logs start after the failure. The `loadMore()` below must not reach the channels on
    // either connection: only `retry()` may try again.
    BackgroundStatements background;
    state->loadMore();
    spin();
    QVERIFY(log.matching(QStringLiteral("items")).isEmpty());
    QVERIFY(background.matching(QStringLiteral("items")).isEmpty());

    // The "open" case used up its single failure and never renamed the table, so there is nothing
    // to rename back.
    if (breaks != u"open")
        mendItems();
    state->retry();
    spin();
    QCOMPARE(state->phase(), LiveTvState::Phase::Ready);
    QVERIFY(state->loadError().isEmpty());
    // After a failed later page the 200 rows were kept and the retry adds the next 200. In the
    // other cases it loads a first page. Either way some of the 450 channels remain, so more can
    // be asked for.
    QCOMPARE(state->channels()->count(), breaks == u"later" ? 400 : 200);
    QVERIFY(state->hasMore());
}

// Changes the category from inside the model's own insertion signal, while the answer for "a" is
// still being handled. Whatever the state does after that insertion must not overwrite the choice
// of "b", its cursor or its loading flag.
void TestLiveTvState::newerCategoryLoadsDuringAnOlderOne() {
    LiveTvScenario world;
    seedTwoCategories(world);
    auto state = world.page();
    spin();
    // A view that answers the first rows of "a" by choosing "b" (as a click handled
    // while the rows come in would).
    bool switched = false;
    // The category test keeps other insertions from triggering the switch, and the flag limits it
    // to one. The flag also proves below that the switch really happened.
    connect(state->channels(), &QAbstractItemModel::rowsInserted, state.get(), [&] {
        if (!switched && state->category() == u"a") {
            switched = true;
            state->selectCategory(QStringLiteral("b"));
        }
    });
    state->selectCategory(QStringLiteral("a"));
    spin();
    QVERIFY(switched);
    QCOMPARE(state->category(), QStringLiteral("b"));
    QCOMPARE(state->channels()->count(), 200);
    QCOMPARE(names(*state).first(), QStringLiteral("b 0"));
    QVERIFY(state->hasMore());
    QVERIFY(!state->loading());
    // Paging goes on in "b" from its own cursor.
    state->loadMore();
    spin();
    // "b" has exactly 200 channels, so its second page is empty and closes paging. A cursor left
    // over from "a" could give a different count or leave paging open.
    QCOMPARE(state->channels()->count(), 200);
    QVERIFY(!state->hasMore());
}

// The view's request comes at the worst moment, while the old rows are being removed and the new
// ones are not in yet. It must neither use the old cursor nor start a second page.
void TestLiveTvState::viewAskingForMoreDuringACategoryChange() {
    LiveTvScenario world;
    seedTwoCategories(world);
    auto state = world.page();
    spin();
    // With 400 rows loaded, the list ends at "b 149", since 250 of them are from "a". A page of
    // "b" read from that cursor would begin near "b 150", which the check for "b 0" below would
    // catch.
    state->loadMore(); // "all channels" is two pages in: its cursor is deep in the list
    spin();
    QCOMPARE(state->channels()->count(), 400);
    // A list view scrolled near its end asks for more while the old rows go.
    int asked = 0;
    connect(state->channels(), &QAbstractItemModel::rowsRemoved, state.get(), [&] {
        ++asked;
        state->loadMore();
    });
    state->selectCategory(QStringLiteral("b"));
    spin();
    // The old rows have to go in one removal. A count of 1 also shows that the request inside the
    // handler was really made.
    QCOMPARE(asked, 1);
    // One first page of "b", from its first channel.
    QCOMPARE(state->channels()->count(), 200);
    QCOMPARE(names(*state).first(), QStringLiteral("b 0"));
    QCOMPARE(names(*state).last(), QStringLiteral("b 199"));
    QVERIFY(state->hasMore());
}

// Each row names a read that is started but not finished when "b" is chosen. The guide refresh
// differs from the other two in that it does not count as loading.
void TestLiveTvState::lateAnswersOfAnEarlierChoice_data() {
    QTest::addColumn<QString>("pending"); // what is still being read at the change
    QTest::newRow("the first page of the earlier category") << QStringLiteral("first page");
    QTest::newRow("a later page of the earlier category") << QStringLiteral("later page");
    QTest::newRow("the minute's guide refresh") << QStringLiteral("guide");
}

// The pages and the guide are read in the background: what was asked for a category that
// is no longer shown never reaches the rows of the one that is.
void TestLiveTvState::lateAnswersOfAnEarlierChoice() {
    QFETCH(QString, pending);
    LiveTvScenario world;
    seedTwoCategories(world);
    // The programme is on from one minute before the test time until ten minutes after it, so the
    // minute's refresh would find it too. Without it, a late guide answer would have nothing to
    // deliver and the last check would prove little.
    world.seed.addProgramme(world.service->repo().sources().first().id, QStringLiteral("ga0"),
                            LiveTvScenario::kNow - 60'000, LiveTvScenario::kNow + 600'000,
                            QStringLiteral("Noticias"));
    auto state = world.page();
    spin();
    if (pending == u"first page") {
        // No spin follows in any of the three branches, so the last read started is still pending
        // when "b" is chosen.
        state->selectCategory(QStringLiteral("a"));
    } else if (pending == u"later page") {
        state->selectCategory(QStringLiteral("a"));
        spin();
        state->loadMore();
    } else {
        world.timers.advance(LiveTvState::kGuideRefresh.count());
    }
    QVERIFY(pending == u"guide" || state->loading());
    QSignalSpy removed(state->channels(), &QAbstractItemModel::rowsRemoved);
    state->selectCategory(QStringLiteral("b"));
    // The rows on screen stay until the new page is in: the list never shows empty.
    QCOMPARE(names(*state).first(), QStringLiteral("a 0"));
    QCOMPARE(removed.size(), 0);
    QVERIFY(state->loading());
    spin();
    QCOMPARE(removed.size(), 1);
    QCOMPARE(state->channels()->count(), 200);
    QCOMPARE(names(*state).first(), QStringLiteral("b 0"));
    QCOMPARE(names(*state).last(), QStringLiteral("b 199"));
    QVERIFY(state->hasMore());
    QVERIFY(!state->loading());
    // "ga0" belongs to a channel of "a". Finding it in the guide would mean that an answer for the
    // earlier category had been let in.
    QVERIFY(!state->channels()->guideOf(QStringLiteral("ga0")));
    // Paging in "b" goes on from its own cursor.
    state->loadMore();
    spin();
    QCOMPARE(state->channels()->count(), 200);
    QVERIFY(!state->hasMore());
}

void TestLiveTvState::keys_data() {
    // Each step: "down", "repeat" or "up", the key, and the row it reaches.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("handled");
    QTest::addColumn<QList<int>>("plays");
    QTest::addColumn<bool>("favourite"); // row 3's state afterwards
    const QString ret = QString::number(Qt::Key_Return);
    const QString enter = QString::number(Qt::Key_Enter);
    const QString select = QString::number(Qt::Key_Select);
    const QString f = QString::number(Qt::Key_F);
    const QString menu = QString::number(Qt::Key_Menu);
    const QString downArrow = QString::number(Qt::Key_Down);
    QTest::newRow("a short OK plays on release")
        << QStringList{"down " + ret + " 3", "up " + ret + " 3"} << QList<bool>{true, true}
        << QList<int>{3} << false;
    QTest::newRow("keypad Enter") << QStringList{"down " + enter + " 3", "up " + enter + " 3"}
                                  << QList<bool>{true, true} << QList<int>{3} << false;
    QTest::newRow("Select") << QStringList{"down " + select + " 3", "up " + select + " 3"}
                            << QList<bool>{true, true} << QList<int>{3} << false;
    // The release at the end has to know that the press became a hold. It is reported as handled,
    // so nothing else acts on it, but it opens no channel.
    QTest::newRow("a held OK toggles once and plays nothing")
        << QStringList{"down " + ret + " 3", "repeat " + ret + " 3", "repeat " + ret + " 3",
                       "repeat " + ret + " 3", "up " + ret + " 3"}
        << QList<bool>{true, true, true, true, true} << QList<int>{} << true;
    // OK plays only if it is released on the row where it was pressed. Here the focus moved from
    // row 2 to row 3 in between, so neither row plays, though both events are still taken.
    QTest::newRow("a press that went down on another row plays nothing")
        << QStringList{"down " + ret + " 2", "up " + ret + " 3"} << QList<bool>{true, true}
        << QList<int>{} << false;
    // Unlike OK, F acts when it goes down and has no long press. Its repeats must be left alone,
    // or holding the key would switch the favourite back and forth.
    QTest::newRow("F toggles at key-down, its repeat and release are left")
        << QStringList{"down " + f + " 3", "repeat " + f + " 3", "up " + f + " 3"}
        << QList<bool>{true, false, false} << QList<int>{} << true;
    QTest::newRow("the context-menu key toggles")
        << QStringList{"down " + menu + " 3", "up " + menu + " 3"} << QList<bool>{true, false}
        << QList<int>{} << true;
    QTest::newRow("arrows are left to the focus")
        << QStringList{"down " + downArrow + " 3", "up " + downArrow + " 3"}
        << QList<bool>{false, false} << QList<int>{} << false;
}

// Feeds the steps to the state one by one and then compares what it took, what it played and
// whether row 3 is a favourite.
void TestLiveTvState::keys() {
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, handled);
    QFETCH(QList<int>, plays);
    QFETCH(bool, favourite);
    LiveTvScenario world;
    const qint64 list = world.addM3u(QStringLiteral("Lista"));
    world.seed.import(list, LiveTvScenario::channels(QStringLiteral("c"), 6, {}, true));
    auto state = world.page();
    spin();
    QList<bool> took;
    for (const QString& step : steps) {
        const QStringList parts = step.split(u' ');
        const int key = parts[1].toInt();
        const int row = parts[2].toInt();
        if (parts[0] == u"down") {
            took << state->keyPressed(row, key, false);
        } else if (parts[0] == u"up") {
            took << state->keyReleased(row, key, false);
        } else {
            // A held key repeats as a release and a press, both flagged.
            const bool up = state->keyReleased(row, key, true);
            const bool down = state->keyPressed(row, key, true);
            QCOMPARE(up, down);
            took << down;
        }
        spin();
    }
    QCOMPARE(took, handled);
    QList<int> played;
    for (const LiveTvScenario::Opened& opened : world.played)
        played << opened.item.extId.mid(1).toInt(); // "c3" is row 3
    QCOMPARE(played, plays);
    CatalogAsync::instance().drain();
    // The favourite is checked in the catalog first and on the row afterwards. Both checks wait,
    // because the toggle is finished in the background and the row follows it.
    QTRY_COMPARE(world.service->repo().isFavorite(list, ItemKind::live, QStringLiteral("c3")),
                 favourite);
    QTRY_COMPARE(state->channels()->at(3).favorite, favourite);
    // After the last step no press may be remembered. One left behind could make a later,
    // unrelated release play a channel.
    QVERIFY(!state->okArmedIndex());
    // Lets a player opened by the steps finish before the scenario and the state are destroyed. It
    // also runs in the cases that played nothing.
    world.closePlayer();
    spin();
}

void TestLiveTvState::favouriteToggle() {
    // The snackbar gets a clock of its own, so its one second can be measured without moving the
    // page's timers.
    ManualClock snackClock;
    ManualTimerSource snackTimers(snackClock);
    Snackbar::useTimersForTests(snackTimers);
    // The snackbar outlives this test, while the manual timers are locals. The guard puts the
    // system timers back even when a failed check returns early, and because it is declared after
    // the manual timers it runs before they are destroyed.
    const auto restore = qScopeGuard([] { Snackbar::useTimersForTests(TimerSource::system()); });
    LiveTvScenario world;
    const qint64 list = world.addM3u(QStringLiteral("Lista"));
    world.seed.import(list, LiveTvScenario::channels(QStringLiteral("c"), 4, {}, true));
    auto state = world.page();
    spin();
    QSignalSpy resets(state->channels(), &QAbstractItemModel::modelReset);
    state->toggleFavorite(1);
    QTRY_VERIFY(state->channels()->at(1).favorite);
    QCOMPARE(Snackbar::instance().text(), LiveTvState::kAddedText);
    // The confirmation stays for one second.
    QVERIFY(Snackbar::instance().visible());
    // After 999 ms the message must still show, and one more millisecond completes the second and
    // hides it. The two steps fix the duration from both sides.
    snackTimers.advance(999);
    QVERIFY(Snackbar::instance().visible());
    snackTimers.advance(1);
    QVERIFY(!Snackbar::instance().visible());
    QVERIFY(state->channels()
                ->data(state->channels()->index(1), LiveChannelModel::FavoriteRole)
                .toBool());
    QCOMPARE(resets.size(), 0);

    // In the favourites view the list reloads at once without the removed channel.
    state->selectCategory(LiveCategoryModel::kFavorites);
    spin();
    QCOMPARE(names(*state), QStringList{QStringLiteral("c 1")});
    // The index refers to the rows on screen: "c 1" was row 1 among all channels and is row 0
    // here.
    state->toggleFavorite(0);
    QTRY_COMPARE(state->channels()->count(), 0);
    QCOMPARE(Snackbar::instance().text(), LiveTvState::kRemovedText);
    QCOMPARE(state->emptyText(),
             QStringLiteral("Aún no tienes favoritos. Mantén pulsado un canal o usa la estrella."));
    QVERIFY(!world.service->repo().isFavorite(list, ItemKind::live, QStringLiteral("c1")));
}

// Playing hands the player the channels loaded so far, 200 of the 450, and not the whole category.
// The row index and the index in the zap list agree, as the check at 53 shows.
void TestLiveTvState::playHandsTheZapList() {
    LiveTvScenario world;
    const qint64 list = world.addXtream(QStringLiteral("Lista"));
    world.seed.import(list, LiveTvScenario::channels(QStringLiteral("x"), 450));
    auto state = world.page();
    spin();
    QCOMPARE(state->channels()->count(), 200);
    QSignalSpy focus(state.get(), &LiveTvState::focusRowRequested);
    state->play(50);
    // The channel opens with the page's loaded channels around it, in display order.
    QCOMPARE(world.played.size(), 1);
    const LiveTvScenario::Opened& opened = world.played.first();
    QCOMPARE(opened.item.extId, QStringLiteral("x50"));
    QCOMPARE(opened.context.channelContext.size(), 200);
    QCOMPARE(opened.context.channelContext[53].extId, QStringLiteral("x53"));
    QVERIFY(!opened.context.contextId);
    QCOMPARE(state->lastPlayedId(), std::optional<QString>("x50"));
    // The request for focus belongs to the return from the player. While the player is open, the
    // signal must not have been sent.
    QCOMPARE(focus.size(), 0);

    // Back from the player: the focus goes to the channel played.
    world.closePlayer();
    QTRY_COMPARE(focus.size(), 1);
    QCOMPARE(focus.first().first().toInt(), 50);
}

// Without a secret the channels have no address, so `play()` stops before the player is opened.
// The last played id stays empty too, since nothing was played.
void TestLiveTvState::playWithoutCredentials() {
    LiveTvScenario world;
    const qint64 list = world.addXtream(QStringLiteral("Lista"), false);
    world.seed.import(list, LiveTvScenario::channels(QStringLiteral("x"), 3));
    auto state = world.page();
    spin();
    state->play(1);
    QVERIFY(world.played.isEmpty());
    QCOMPARE(Snackbar::instance().text(), LiveTvState::kNoCredentialsText);
    QVERIFY(!state->lastPlayedId());
}

// Closing must empty the queue of background probes at once and stop both periodic and triggered
// refreshes. The English name "Football" brings up the best-now view just as "Fútbol" does, and
// its five channels fill the queue.
void TestLiveTvState::closingStopsBackgroundWork() {
    LiveTvScenario world;
    const qint64 list = world.addM3u(QStringLiteral("Lista"));
    world.seed.import(list,
                      LiveTvScenario::channels(QStringLiteral("f"), 5, QStringLiteral("f"), true),
                      {{ItemKind::live, QStringLiteral("f"), QStringLiteral("Football")}});
    auto state = world.page();
    spin();
    state->selectCategory(LiveCategoryModel::kBest);
    spin();
    QCOMPARE(world.quality->backgroundKeys().size(), 5);
    state->close();
    QVERIFY(world.quality->backgroundKeys().isEmpty());
    // No guide refresh and no quality refresh after the page has gone.
    StatementLog log(world.service->db().connection());
    BackgroundStatements background;
    // Two minutes cover two guide refreshes, and the failure recorded next would start a quality
    // refresh on a live page. Neither connection may run a single statement for them.
    world.timers.advance(120'000);
    world.quality->recordFailure(QStringLiteral("http://cdn.example/f0.ts"), false, {});
    settleQuality(world);
    QVERIFY(log.statements().isEmpty());
    QVERIFY(background.statements().isEmpty());
}

void TestLiveTvState::choicesLeaveTheUiConnectionAlone_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("shown"); // the first rows afterwards
    QTest::newRow("opening the page") << QStringLiteral("open")
                                      << QStringList{QStringLiteral("f 0"), QStringLiteral("f 1")};
    QTest::newRow("the favourites") << LiveCategoryModel::kFavorites
                                    << QStringList{QStringLiteral("f 3")};
    // No channel has a quality record, so no first rows can be named. The test looks at the queued
    // probes instead to see that the view was really read.
    QTest::newRow("best now") << LiveCategoryModel::kBest << QStringList{};
    QTest::newRow("another list") << QStringLiteral("list")
                                  << QStringList{QStringLiteral("o 0"), QStringLiteral("o 1")};
}

// What the user chooses is read on the catalog's background connection: the UI thread's
// own connection runs no statement for it.
void TestLiveTvState::choicesLeaveTheUiConnectionAlone() {
    QFETCH(QString, choice);
    QFETCH(QStringList, shown);
    LiveTvScenario world;
    const qint64 list = world.addM3u(QStringLiteral("Lista"));
    const qint64 other = world.addM3u(QStringLiteral("Otra"));
    world.seed.import(list,
                      LiveTvScenario::channels(QStringLiteral("f"), 5, QStringLiteral("f"), true),
                      {{ItemKind::live, QStringLiteral("f"), QStringLiteral("Fútbol")}});
    world.seed.import(other, LiveTvScenario::channels(QStringLiteral("o"), 2, {}, true));
    world.service->repo().toggleFavorite(list, ItemKind::live, QStringLiteral("f3"));
    // The log is created late because its start decides what it covers. For "open" it must exist
    // before the page, and for the other choices only after the opening, so that just the choice
    // is measured. The toggle above runs before either.
    std::optional<StatementLog> log;
    if (choice == u"open")
        log.emplace(world.service->db().connection());
    auto state = world.page();
    spin();
    QCOMPARE(state->sourceId(), list);
    if (choice != u"open") {
        log.emplace(world.service->db().connection());
        if (choice == u"list")
            state->selectSource(other);
        else
            state->selectCategory(choice);
        spin();
    }
    // Only as many rows as `shown` has are compared, which is enough to see that the choice took
    // effect. Without this, an empty log could also mean that nothing was read at all.
    QCOMPARE(names(*state).mid(0, shown.size()), shown);
    if (choice == LiveCategoryModel::kBest)
        QCOMPARE(world.quality->backgroundKeys().size(), 5);
    // The whole list is compared and not its size, so a failure prints statements that ran on the
    // UI connection.
    QCOMPARE(log->statements(), QStringList{});
}

// The test class has `Q_OBJECT` and is declared in a .cpp, so the code that moc generates for it
// has to be included here, after the class is complete. Without that include the program does not
// link.
LUMIVO_TEST_MAIN(TestLiveTvState)
#include "tst_livetv_state.moc"

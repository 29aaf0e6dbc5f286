/*
 * Starts catalog actions from a calling page against a seeded catalog service, then checks the
 * request that reaches the player, the page that opens or the message that appears. An action that
 * opens a page stays unfinished while that page is up, so these tests run it in the background,
 * look at the page, pop it and wait for the end. Actions that open nothing are mostly awaited
 * directly. Navigator and Snackbar are process-wide, so init and cleanup build and take down the
 * surroundings for each test in a fixed order.
 */
#include "../player/player_rig.h"
#include "catalog_rig.h"
#include "page_harness.h"
#include "test_main.h"

#include "api/xtream_urls.h"
#include "screens/catalog/catalog_actions.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// The same address that addXtream uses by default, so tests that pass none can still compare with
// it.
const QString kServer = QStringLiteral("http://provider.example");

// Reduces groups to their ids in order, so one comparison checks both which groups there are and
// how they are sorted; streamIdsOf does the same for channels.
QStringList idsOf(const QList<ChannelGroup>& groups) {
    QStringList ids;
    for (const ChannelGroup& group : groups)
        ids.append(group.id);
    return ids;
}

QStringList streamIdsOf(const QList<ChannelEntry>& entries) {
    QStringList ids;
    for (const ChannelEntry& entry : entries)
        ids.append(entry.streamId);
    return ids;
}

// The name follows from the id, "Canal 5" for 5, and channelEntriesCarryAddressAndHeaders relies
// on that. A nullopt category leaves the channel outside all categories.
ImportRow liveRow(const QString& extId, const std::optional<QString>& category) {
    return SeededCatalog::row(ItemKind::live, extId, QStringLiteral("Canal ") + extId, category);
}

// The season is fixed at 1 and the title follows the number, so number 2 shows up in labels as "T1
// · E2 · Capítulo 2".
Episode episode(qint64 sourceId, const QString& id, qint64 number,
                const std::optional<QString>& extension = QStringLiteral("mkv")) {
    return Episode{.sourceId = sourceId,
                   .seriesExtId = QStringLiteral("s1"),
                   .extId = id,
                   .season = 1,
                   .episodeNum = number,
                   .title = QStringLiteral("Capítulo ") + QString::number(number),
                   .containerExt = extension};
}

// Runs an action to its end in the background and says when it has ended.
class Running {
public:
    // The callback is bound to m_context, a member, so it is not run once this object is gone.
    // That matters when a check fails and the test returns while its action is still going: the
    // callback would write to a dead m_done.
    explicit Running(QCoro::Task<> task) {
        QCoro::connect(std::move(task), &m_context, [this] { m_done = true; });
    }
    [[nodiscard]] bool done() const { return m_done; }

private:
    QObject m_context;
    bool m_done = false;
};

} // namespace

// The catalog actions over a seeded catalog: the zap lists, labels and picker groups of
// live channels opened from each context, the movie's resume key, the episodes' offers,
// and what happens without credentials, without the list, with a broken secure store
// or a page that closed while the secret was read. Players open in the real frame on
// the fake engine.
class TestCatalogActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void pickerGroupsByContext_data();
    void pickerGroupsByContext();
    void pickerGroupsKeepOnlyThisList();
    void categoryIsCappedInListOrder();
    void channelEntriesCarryAddressAndHeaders();
    void playsLiveWithItsZapList_data();
    void playsLiveWithItsZapList();
    void liveHistoryFollowsTheChannels();
    void m3uChannelPlaysItsOwnAddress();
    void playsMovieWithItsKey();
    void playsMovieFromTheStart();
    void missingCredentialsAreSaid_data();
    void missingCredentialsAreSaid();
    void deletedListShowsNothing();
    void closedPageGetsNothing();
    void brokenStoreSaysSo();
    void opensDetailPages();
    void episodePlayer_data();
    void episodePlayer();
    void nextEpisodeBuildsItsOwnOffer();

private:
    // Live channels of list A: "dep" (Deportes) holds 1, 2, 3; "news" holds 4; 7 has
    // no category. Favourite 2, watched 3; list B has favourite and watched 9.
    void seedChannels();
    // Null as long as the page on top is not a player, which makes it the condition to wait for
    // after starting an action.
    [[nodiscard]] PlayerPageState* player() const {
        return qobject_cast<PlayerPageState*>(
            Navigator::stateOf(Navigator::instance().currentPage()));
    }
    // Leaves the player and waits for the action to end.
    void leavePlayer(const Running& running) {
        // The pop has to come first, since the action does not end while its page is open. QVERIFY
        // returns from this helper alone: after a failure here the calling test still runs its
        // next line.
        Navigator::instance().pop();
        QVERIFY(m_harness->waitFor([&running] { return running.done(); }));
    }

    std::unique_ptr<CatalogRig> m_catalog;
    std::unique_ptr<PlayerRig> m_player;
    std::unique_ptr<PageHarness> m_harness;
    // The page that the actions are started for; closedPageGetsNothing closes it in the middle of
    // one.
    std::unique_ptr<PageState> m_caller;
    // Ids of list A and list B. The test object lives on between tests, so a test must set m_list,
    // itself or through seedChannels, before using it; m_other is valid just where seedChannels
    // has run.
    qint64 m_list = 0;
    qint64 m_other = 0;
};

// The catalog comes first because its constructor installs the service that the actions and the
// player look up.
void TestCatalogActions::init() {
    m_catalog = std::make_unique<CatalogRig>();
    m_player = std::make_unique<PlayerRig>();
    m_harness = std::make_unique<PageHarness>();
    m_caller = std::make_unique<PageState>();
    // A message left by an earlier test would upset the checks on whether one is visible.
    Snackbar::instance().dismiss();
}

// The reverse of init: the page and the player go while the catalog service is still installed,
// and the catalog rig takes the service away last.
void TestCatalogActions::cleanup() {
    m_caller.reset();
    m_harness.reset();
    m_player.reset();
    m_catalog.reset();
}

void TestCatalogActions::seedChannels() {
    NewSourceOptions options;
    // Comes back as the "User-Agent" header of the player request in playsLiveWithItsZapList.
    options.userAgent = QStringLiteral("LumivoTV");
    m_list = m_catalog->addXtream(kServer, SourceSecret::xtream("ana", "pw"), options);
    m_other = m_catalog->addXtream(QStringLiteral("http://other.example"));
    m_catalog->import(m_list,
                      {liveRow("1", "dep"), liveRow("2", "dep"), liveRow("3", "dep"),
                       liveRow("4", "news"), liveRow("7", std::nullopt)},
                      {{ItemKind::live, "dep", "Deportes"}, {ItemKind::live, "news", "Noticias"}});
    // List B uses the same category id, "dep", so a lookup by category id without the list would
    // mix channel 9 into Deportes.
    m_catalog->import(m_other, {liveRow("9", "dep")}, {{ItemKind::live, "dep", "Deportes B"}});
    CatalogRepository& repo = m_catalog->service->repo();
    // Both lists get a favourite and a watched channel, so a group that ignored the list would
    // show 9 beside 2 or 3.
    repo.toggleFavorite(m_list, ItemKind::live, QStringLiteral("2"));
    repo.toggleFavorite(m_other, ItemKind::live, QStringLiteral("9"));
    m_catalog->service->viewing().markWatched(m_list, QStringLiteral("3"));
    m_catalog->service->viewing().markWatched(m_other, QStringLiteral("9"));
}

// The groups keep the order categoria, favoritos, recientes. The category group needs an item that
// has a category, and the group named as exception drops out: for channel 2 opened from
// favourites, categoria and recientes remain.
void TestCatalogActions::pickerGroupsByContext_data() {
    QTest::addColumn<QString>("categoryFor"); // "": none
    QTest::addColumn<QString>("exceptId");    // "": none
    QTest::addColumn<QStringList>("groups");
    QTest::newRow("live browser") << ""
                                  << "" << QStringList{"favoritos", "recientes"};
    QTest::newRow("from favourites") << "2"
                                     << "favoritos" << QStringList{"categoria", "recientes"};
    QTest::newRow("from recents") << "2"
                                  << "recientes" << QStringList{"categoria", "favoritos"};
    // Naming the category as exception removes nothing. A context passed without an id goes under
    // that same id, although its channels need not be the category, so the real category is still
    // worth offering.
    QTest::newRow("context without id")
        << "2"
        << "categoria" << QStringList{"categoria", "favoritos", "recientes"};
    QTest::newRow("item without category") << "7"
                                           << "favoritos" << QStringList{"recientes"};
}

void TestCatalogActions::pickerGroupsByContext() {
    QFETCH(QString, categoryFor);
    QFETCH(QString, exceptId);
    QFETCH(QStringList, groups);
    seedChannels();
    const Source source = *m_catalog->service->repo().source(m_list);
    // The table holds plain strings, so an empty one is turned into a missing argument here
    // instead of being passed on as an empty id.
    std::optional<CatalogItem> around;
    if (!categoryFor.isEmpty())
        around = m_catalog->item(m_list, ItemKind::live, categoryFor);
    std::optional<QString> except;
    if (!exceptId.isEmpty())
        except = exceptId;
    const QList<ChannelGroup> made = CatalogActions::pickerGroups(
        *m_catalog->service, source, SourceSecret::xtream("ana", "pw"), around, except);
    QCOMPARE(idsOf(made), groups);
    // Looks into the category group where the row has one; the comparison of ids above has already
    // settled whether it should be there.
    for (const ChannelGroup& group : made) {
        if (group.id == CatalogActions::kCategoryId) {
            QCOMPARE(group.label, QStringLiteral("Deportes"));
            // The whole category in list order, with channel 2 itself among its neighbours.
            QCOMPARE(streamIdsOf(group.channels), QStringList({"1", "2", "3"}));
            // The group is made from a channel that has this category, so it carries no text for
            // being empty.
            QCOMPARE(group.emptyText, std::optional<QString>());
        }
    }
}

void TestCatalogActions::pickerGroupsKeepOnlyThisList() {
    seedChannels();
    const Source source = *m_catalog->service->repo().source(m_list);
    const QList<ChannelGroup> groups = CatalogActions::pickerGroups(
        *m_catalog->service, source, SourceSecret::xtream("ana", "pw"));
    // Must stay ahead of the indexing below: on a mismatch QCOMPARE leaves the test before a
    // missing element is touched.
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].label, QStringLiteral("Favoritos"));
    QCOMPARE(streamIdsOf(groups[0].channels), QStringList{"2"});
    QCOMPARE(groups[0].emptyText, CatalogActions::kNoFavoritesText);
    QCOMPARE(groups[1].label, QStringLiteral("Recientes"));
    QCOMPARE(streamIdsOf(groups[1].channels), QStringList{"3"});
    QCOMPARE(groups[1].emptyText, CatalogActions::kNoRecentsText);
    // The entry's address is built from the credentials passed in, so the picker can start a
    // channel from it.
    QCOMPARE(groups[0].channels[0].url,
             std::optional<QString>(XtreamUrls::live(kServer, "ana", "pw", "2")));

    // A list without favourites or history still offers both, empty, with their texts.
    const qint64 empty = m_catalog->addXtream(QStringLiteral("http://empty.example"));
    // No secret is passed: offering the groups does not depend on credentials.
    const QList<ChannelGroup> none = CatalogActions::pickerGroups(
        *m_catalog->service, *m_catalog->service->repo().source(empty), std::nullopt);
    QCOMPARE(idsOf(none), QStringList({"favoritos", "recientes"}));
    QVERIFY(none[0].channels.isEmpty());
    QVERIFY(none[1].channels.isEmpty());
}

void TestCatalogActions::categoryIsCappedInListOrder() {
    m_list = m_catalog->addXtream();
    QList<ImportRow> rows;
    // One channel more than the limit. With ids 1 to 2001 and a limit of 2000, exactly the last
    // one falls outside.
    for (int i = 1; i <= CatalogActions::kCategoryLimit + 1; ++i)
        rows.append(liveRow(QString::number(i), QStringLiteral("big")));
    rows.append(liveRow(QStringLiteral("x"), std::nullopt));
    m_catalog->import(m_list, rows, {{ItemKind::live, "big", "Todos"}});
    CatalogService& service = *m_catalog->service;

    const CatalogItem last = m_catalog->item(m_list, ItemKind::live,
                                             QString::number(CatalogActions::kCategoryLimit + 1));
    const QList<CatalogItem> category = CatalogActions::categoryOf(service, last);
    QCOMPARE(category.size(), CatalogActions::kCategoryLimit);
    QCOMPARE(category.first().extId, QStringLiteral("1"));
    // The cut takes the first channels in list order and does not shift to include the one asked
    // about, which is 2001 here.
    QCOMPARE(category.last().extId, QString::number(CatalogActions::kCategoryLimit));
    QCOMPARE(CatalogActions::categoryName(service, last), QStringLiteral("Todos"));

    const CatalogItem loose = m_catalog->item(m_list, ItemKind::live, QStringLiteral("x"));
    QVERIFY(CatalogActions::categoryOf(service, loose).isEmpty());
    // Without a category there is no name to show, so a general wording takes its place; contexts
    // that come without an id get the same one.
    QCOMPARE(CatalogActions::categoryName(service, loose), QStringLiteral("Esta categoría"));

    // The channel beyond the first 2000 plays with those 2000 and the first one current.
    Running running(CatalogActions::open(m_caller.get(), last));
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    QCOMPARE(player()->request().channels.size(), CatalogActions::kCategoryLimit);
    // The opened channel is not in the capped list, so the index falls back to 0 instead of being
    // left unset.
    QCOMPARE(player()->request().index, std::optional<int>(0));
    leavePlayer(running);
}

void TestCatalogActions::channelEntriesCarryAddressAndHeaders() {
    NewSourceOptions options;
    options.userAgent = QStringLiteral("LumivoTV");
    options.referer = QStringLiteral("http://ref.example/");
    m_list = m_catalog->addXtream(kServer, SourceSecret::xtream("ana", "pw"), options);
    ImportRow row = liveRow(QStringLiteral("5"), std::nullopt);
    // The channel's own user agent wins over the list's although the two names differ in case, and
    // the result holds a single one. The list's referer is added because the channel brings none.
    row.headers = HeaderMap{{"user-agent", "Own/1"}, {"X-Token", "t"}};
    m_catalog->import(m_list, {row});
    const Source source = *m_catalog->service->repo().source(m_list);
    const CatalogItem item = m_catalog->item(m_list, ItemKind::live, QStringLiteral("5"));

    const ChannelEntry entry =
        CatalogActions::channelEntry(source, item, SourceSecret::xtream("ana", "pw"));
    QCOMPARE(entry.streamId, QStringLiteral("5"));
    QCOMPARE(entry.name, std::optional<QString>(QStringLiteral("Canal 5")));
    QCOMPARE(entry.url, std::optional<QString>(XtreamUrls::live(kServer, "ana", "pw", "5")));
    const HeaderMap expected{
        {"user-agent", "Own/1"}, {"Referer", "http://ref.example/"}, {"X-Token", "t"}};
    QCOMPARE(entry.headers, std::optional<HeaderMap>(expected));
    // Without the password no address is made; the player builds it from its account.
    QCOMPARE(CatalogActions::channelEntry(source, item, SourceSecret{std::nullopt, "ana", {}}).url,
             std::optional<QString>());
}

// The zap list is the given context once channels of other lists are dropped, provided at least
// two remain; otherwise it is the opened channel's category, or the channel alone when it has
// none. Label and group id go with the list that was chosen. With zapListAsGiven the context is
// taken whatever its length, and the picker leaves out the category group.
void TestCatalogActions::playsLiveWithItsZapList_data() {
    QTest::addColumn<QString>("opened");
    // Items by provider id, of list A unless marked "@B" (list B's channel 9).
    QTest::addColumn<QStringList>("context");
    QTest::addColumn<QString>("contextId");   // "": none passed
    QTest::addColumn<QStringList>("zap");
    // Position of the opened channel in the expected zap list, or 0 when it is not in there.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QStringList>("pickerGroups");
    QTest::addColumn<bool>("asGiven"); // the caller's own zap list
    // With no context the category serves: channel 2 stands at index 1 of 1, 2, 3, and the picker
    // leaves out the category that is already the zap list.
    QTest::newRow("its category") << "2" << QStringList() << "" << QStringList{"1", "2", "3"} << 1
                                  << "Deportes"
                                  << "categoria" << QStringList{"favoritos", "recientes"} << false;
    // A single item leaves nothing to zap to. The category replaces it, and the given "favoritos"
    // is dropped along with the list it named.
    QTest::newRow("a context of one item is ignored")
        << "2" << QStringList{"2"} << "favoritos" << QStringList{"1", "2", "3"} << 1 << "Deportes"
        << "categoria" << QStringList{"favoritos", "recientes"} << false;
    // The context keeps its own order, 4 before 2, and may cross categories, since 4 belongs to
    // "news".
    QTest::newRow("from favourites")
        << "2" << QStringList{"4", "2"} << "favoritos" << QStringList{"4", "2"} << 1 << "Favoritos"
        << "favoritos" << QStringList{"categoria", "recientes"} << false;
    // Channel 4 is alone in its category, yet the context wins, so zapping leads to 3.
    QTest::newRow("from recents") << "4" << QStringList{"3", "4"} << "recientes"
                                  << QStringList{"3", "4"} << 1 << "Recientes"
                                  << "recientes" << QStringList{"categoria", "favoritos"} << false;
    // Channels 2 and 4 belong to different categories, so the label stays general and the picker
    // still offers the true category.
    QTest::newRow("a context without id")
        << "2" << QStringList{"2", "4"} << "" << QStringList{"2", "4"} << 0 << "Esta categoría"
        << "categoria" << QStringList{"categoria", "favoritos", "recientes"} << false;
    QTest::newRow("without a category")
        << "7" << QStringList() << "" << QStringList{"7"} << 0 << "Esta categoría"
        << "categoria" << QStringList{"favoritos", "recientes"} << false;
    // Home's rows mix lists: list B's channel would play on list A's server.
    QTest::newRow("favourites of two lists")
        << "2" << QStringList{"4", "9@B", "2"} << "favoritos" << QStringList{"4", "2"} << 1
        << "Favoritos"
        << "favoritos" << QStringList{"categoria", "recientes"} << false;
    // Dropping 9 leaves channel 3 alone, which is too short for a context, so the category is used
    // and 3 stands at index 2 of 1, 2, 3.
    QTest::newRow("one of its list among others")
        << "3" << QStringList{"9@B", "3"} << "recientes" << QStringList{"1", "2", "3"} << 2
        << "Deportes"
        << "categoria" << QStringList{"favoritos", "recientes"} << false;
    // Channel 1 is not among 3 and 4. The list stays as given with index 0, while the request's
    // address is still that of channel 1.
    QTest::newRow("not in its context")
        << "1" << QStringList{"3", "4"} << "" << QStringList{"3", "4"} << 0 << "Esta categoría"
        << "categoria" << QStringList{"categoria", "favoritos", "recientes"} << false;
    // The live TV page's loaded channels: its zap list whatever their number, and no
    // category group beside them (nothing to read and drop at every opening).
    QTest::newRow("the page's own list of one")
        << "2" << QStringList{"2"} << "" << QStringList{"2"} << 0 << "Esta categoría"
        << "categoria" << QStringList{"favoritos", "recientes"} << true;
    QTest::newRow("the page's own list")
        << "4" << QStringList{"2", "4"} << "" << QStringList{"2", "4"} << 1 << "Esta categoría"
        << "categoria" << QStringList{"favoritos", "recientes"} << true;
}

void TestCatalogActions::playsLiveWithItsZapList() {
    QFETCH(QString, opened);
    QFETCH(QStringList, context);
    QFETCH(QString, contextId);
    QFETCH(QStringList, zap);
    QFETCH(int, index);
    QFETCH(QString, label);
    QFETCH(QString, groupId);
    QFETCH(QStringList, pickerGroups);
    QFETCH(bool, asGiven);
    seedChannels();
    const CatalogItem item = m_catalog->item(m_list, ItemKind::live, opened);
    OpenContext from;
    for (const QString& id : context) {
        // "9@B" loses its last two characters and is looked up as channel 9 of list B.
        const bool other = id.endsWith(u"@B");
        from.channelContext.append(m_catalog->item(other ? m_other : m_list, ItemKind::live,
                                                   other ? id.chopped(2) : id));
    }
    if (!contextId.isEmpty())
        from.contextId = contextId;
    from.zapListAsGiven = asGiven;

    Running running(CatalogActions::open(m_caller.get(), item, from));
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    // A copy, so the checks do not depend on the page, which leavePlayer takes away.
    const PlayerRequest request = player()->request();
    QCOMPARE(request.url, XtreamUrls::live(kServer, "ana", "pw", opened));
    QCOMPARE(request.title, item.name);
    QCOMPARE(request.streamId, std::optional<QString>(opened));
    QVERIFY(request.isLive);
    QCOMPARE(streamIdsOf(request.channels), zap);
    // List B's channels would carry the address of another server, so this catches one that
    // slipped into the zap list.
    for (const ChannelEntry& entry : request.channels)
        QVERIFY(entry.url && entry.url->startsWith(kServer + u'/'));
    QCOMPARE(request.index, std::optional<int>(index));
    QCOMPARE(request.contextLabel, label);
    QCOMPARE(request.contextId, groupId);
    // A live channel has no position to resume and nothing that follows it, so both stay unset.
    QCOMPARE(request.progressKey, std::optional<QString>());
    QVERIFY(!request.nextUp);
    QCOMPARE(request.headers, HeaderMap({{"User-Agent", "LumivoTV"}}));
    QVERIFY(request.credentials);
    QCOMPARE(request.credentials->value("dns").toString(), kServer);
    QCOMPARE(request.credentials->value("user").toString(), QStringLiteral("ana"));
    QCOMPARE(request.credentials->value("pass").toString(), QStringLiteral("pw"));
    QVERIFY(request.groupLoader);
    // The picker's groups are made on demand through this loader, here while the player is still
    // open.
    const QList<ChannelGroup> groups = await(request.groupLoader());
    QCOMPARE(idsOf(groups), pickerGroups);
    leavePlayer(running);
    // Opening and leaving a channel in the normal way must not leave a message behind.
    QVERIFY(!Snackbar::instance().visible());
}

void TestCatalogActions::liveHistoryFollowsTheChannels() {
    seedChannels();
    const CatalogItem item = m_catalog->item(m_list, ItemKind::live, QStringLiteral("1"));
    Running running(CatalogActions::open(m_caller.get(), item));
    // Waits for the session as well as the page, so the first channel is under way before the zap.
    QVERIFY(m_harness->waitFor([this] { return player() && player()->hasSession(); }));
    // The player tells of each channel it starts; zapping on marks the next one.
    player()->changeChannel(+1);
    m_player->drainWrites();
    // Reads the history anew at each call, as waitFor needs, and keeps list A's channels because
    // seedChannels has also marked 9 of list B.
    const auto watched = [this] {
        QStringList ids;
        for (const CatalogItem& seen : m_catalog->service->viewing().recentlyWatched()) {
            if (seen.sourceId == m_list)
                ids.append(seen.extId);
        }
        return ids;
    };
    // The history has the latest channel first, and 3 is in it from seedChannels, so 2 has to come
    // in ahead of it. value(0) gives an empty string for an empty list, which lets the wait go on.
    QVERIFY(m_harness->waitFor([&] { return watched().value(0) == QStringLiteral("2"); }));
    QVERIFY(watched().contains(QStringLiteral("1")));
    leavePlayer(running);
}

void TestCatalogActions::m3uChannelPlaysItsOwnAddress() {
    m_list = m_catalog->addM3u();
    ImportRow row = liveRow(QStringLiteral("m1"), std::nullopt);
    // The row brings its own address, so none is built from an account and the request carries no
    // credentials.
    row.streamUrl = QStringLiteral("http://cdn.example/m1.m3u8");
    m_catalog->import(m_list, {row});
    Running running(
        CatalogActions::open(m_caller.get(), m_catalog->item(m_list, ItemKind::live, "m1")));
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    QCOMPARE(player()->request().url, QStringLiteral("http://cdn.example/m1.m3u8"));
    QVERIFY(!player()->request().credentials);
    leavePlayer(running);
}

void TestCatalogActions::playsMovieWithItsKey() {
    m_list = m_catalog->addXtream();
    ImportRow row = movieRow(QStringLiteral("m7"), QStringLiteral("Película"));
    // Ends up as the address's extension; playsMovieFromTheStart leaves it out and gets "mp4".
    row.containerExt = QStringLiteral("mkv");
    m_catalog->import(m_list, {row});
    const CatalogItem movie = m_catalog->item(m_list, ItemKind::vod, QStringLiteral("m7"));
    // Five minutes into a film of ten, a position that playing must leave alone.
    m_catalog->storeProgress(movie, 300'000, 600'000);

    Running running(CatalogActions::playMovie(m_caller.get(), movie));
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    const PlayerRequest request = player()->request();
    QCOMPARE(request.url, XtreamUrls::movie(kServer, "ana", "pw", "m7", "mkv"));
    QCOMPARE(request.title, QStringLiteral("Película"));
    QVERIFY(!request.isLive);
    // Spelt out instead of taken from vodKey, so a change of the key's form shows here: in list 1
    // it reads "cat:1:vod:m7".
    QCOMPARE(request.progressKey,
             std::optional<QString>(QStringLiteral("cat:%1:vod:m7").arg(m_list)));
    QCOMPARE(request.streamId, std::optional<QString>());
    QVERIFY(request.channels.isEmpty());
    // Credentials, picker groups and the channel callback belong to zapping, which a movie does
    // not have.
    QVERIFY(!request.credentials && !request.groupLoader && !request.onChannelChanged);
    QCOMPARE(request.contextLabel, QStringLiteral("Esta categoría"));
    QCOMPARE(request.contextId, QStringLiteral("categoria"));
    // Played as it was: the stored position stays for the player to resume from.
    QCOMPARE(m_catalog->progressOf(movie)->position, 300'000ms);
    leavePlayer(running);
}

void TestCatalogActions::playsMovieFromTheStart() {
    m_list = m_catalog->addXtream();
    m_catalog->import(m_list, {movieRow(QStringLiteral("m7"), QStringLiteral("Película"))});
    const CatalogItem movie = m_catalog->item(m_list, ItemKind::vod, QStringLiteral("m7"));
    m_catalog->storeProgress(movie, 300'000, 600'000);

    // The last argument asks for the beginning. The stored position is replaced by an empty record
    // and not removed, so progressOf still returns a value.
    Running running(CatalogActions::playMovie(m_caller.get(), movie, true));
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    // Stored before the player was pushed.
    QCOMPARE(m_catalog->progressOf(movie), std::optional<ProgressRecord>(ProgressRecord{}));
    QCOMPARE(player()->request().url, XtreamUrls::movie(kServer, "ana", "pw", "m7", "mp4"));
    leavePlayer(running);
}

void TestCatalogActions::missingCredentialsAreSaid_data() {
    // The kind travels through the table as an int and is cast back in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("withSecret");
    QTest::addColumn<QString>("message");
    QTest::newRow("live without secret")
        << int(ItemKind::live) << false << CatalogActions::kNoLiveCredentials;
    QTest::newRow("live without password")
        << int(ItemKind::live) << true << CatalogActions::kNoLiveCredentials;
    QTest::newRow("movie without secret")
        << int(ItemKind::vod) << false << CatalogActions::kNoMovieCredentials;
    QTest::newRow("movie without password")
        << int(ItemKind::vod) << true << CatalogActions::kNoMovieCredentials;
}

void TestCatalogActions::missingCredentialsAreSaid() {
    QFETCH(int, kind);
    QFETCH(bool, withSecret);
    QFETCH(QString, message);
    std::optional<SourceSecret> secret;
    // Two cases that must end alike: nothing stored for the list at all, and an entry with a user
    // name but no password.
    if (withSecret)
        secret = SourceSecret{std::nullopt, QStringLiteral("ana"), std::nullopt};
    m_list = m_catalog->addXtream(kServer, secret);
    const auto itemKind = ItemKind(kind);
    m_catalog->import(m_list, {SeededCatalog::row(itemKind, QStringLiteral("1"), "Uno")});
    const CatalogItem item = m_catalog->item(m_list, itemKind, QStringLiteral("1"));
    QCoro::Task<> action = itemKind == ItemKind::live
                               ? CatalogActions::open(m_caller.get(), item)
                               : CatalogActions::playMovie(m_caller.get(), item);
    // Can be awaited directly, since no page opens that would keep the action going.
    await(std::move(action));
    QCOMPARE(Navigator::instance().depth(), 0);
    QVERIFY(Snackbar::instance().visible());
    QCOMPARE(Snackbar::instance().text(), message);
}

void TestCatalogActions::deletedListShowsNothing() {
    m_list = m_catalog->addXtream();
    m_catalog->import(m_list, {liveRow("1", std::nullopt), movieRow("m1", "Uno")});
    // Both items are fetched while the list still exists, as a page would hold them when the list
    // is deleted elsewhere.
    const CatalogItem channel = m_catalog->item(m_list, ItemKind::live, QStringLiteral("1"));
    const CatalogItem movie = m_catalog->item(m_list, ItemKind::vod, QStringLiteral("m1"));
    m_catalog->service->repo().deleteSource(m_list);
    await(CatalogActions::open(m_caller.get(), channel));
    await(CatalogActions::playMovie(m_caller.get(), movie));
    QCOMPARE(Navigator::instance().depth(), 0);
    // A deleted list ends the action in silence, unlike missing credentials, which are told to the
    // user.
    QVERIFY(!Snackbar::instance().visible());
}

void TestCatalogActions::closedPageGetsNothing() {
    m_list = m_catalog->addXtream();
    m_catalog->import(m_list, {liveRow("1", std::nullopt), movieRow("m1", "Uno")});
    const CatalogItem channel = m_catalog->item(m_list, ItemKind::live, QStringLiteral("1"));
    const CatalogItem movie = m_catalog->item(m_list, ItemKind::vod, QStringLiteral("m1"));
    // Must be set before the actions start, or their reads would finish before the page could be
    // closed. The count taken next lets the wait below recognise a new read.
    m_catalog->secrets->hold();
    const int reads = m_catalog->secrets->reads;
    Running live(CatalogActions::open(m_caller.get(), channel));
    Running playing(CatalogActions::playMovie(m_caller.get(), movie));
    // The store takes one read at a time: the first one is held, the second waits behind it.
    QVERIFY(m_harness->waitFor([&] { return m_catalog->secrets->reads > reads; }));
    // Closed while a secret is still being read, then released: both actions go on with a page
    // that is gone and have to end without opening or saying anything.
    m_caller->close();
    m_catalog->secrets->release();
    QVERIFY(m_harness->waitFor([&] { return live.done() && playing.done(); }));
    QCOMPARE(Navigator::instance().depth(), 0);
    QVERIFY(!Snackbar::instance().visible());
    // A page already closed starts nothing at all.
    await(CatalogActions::open(m_caller.get(), movie));
    QCOMPARE(Navigator::instance().depth(), 0);
}

void TestCatalogActions::brokenStoreSaysSo() {
    m_list = m_catalog->addXtream();
    m_catalog->import(m_list, {movieRow("m1", "Uno")});
    // The backend throws this at the next read. The second argument is the text expected on
    // screen; the third, "locked", must not appear there.
    m_catalog->secrets->failure = SecureStoreError(
        SecureStoreFailure::denied, QStringLiteral("El almacén seguro ha denegado el acceso."),
        QStringLiteral("locked"));
    m_caller->launch(
        CatalogActions::playMovie(m_caller.get(), m_catalog->item(m_list, ItemKind::vod, "m1")),
        QStringLiteral("Reproducir"));
    QVERIFY(m_harness->waitFor([] { return Snackbar::instance().visible(); }));
    QCOMPARE(Snackbar::instance().text(),
             QStringLiteral("El almacén seguro ha denegado el acceso."));
    QCOMPARE(Navigator::instance().depth(), 0);
}

void TestCatalogActions::opensDetailPages() {
    m_list = m_catalog->addXtream();
    m_catalog->import(m_list,
                      {movieRow("m1", "Uno"),
                       SeededCatalog::row(ItemKind::series, QStringLiteral("s1"), "Serie")});
    const CatalogItem movie = m_catalog->item(m_list, ItemKind::vod, QStringLiteral("m1"));
    Running opening(CatalogActions::open(m_caller.get(), movie));
    // Checked without waiting: the action pushes the detail page before it first suspends.
    QCOMPARE(Navigator::instance().depth(), 1);
    QQuickItem* page = Navigator::instance().currentPage();
    QCOMPARE(page->objectName(), QStringLiteral("movieDetailPage"));
    QCOMPARE(page->property("item").value<CatalogItem>(), movie);
    // The action lasts as long as the page it opened; the pop below is what lets it finish.
    QVERIFY(!opening.done());
    Navigator::instance().pop();
    QVERIFY(m_harness->waitFor([&] { return opening.done(); }));

    // A series opens the series page, with the item.
    const CatalogItem series = m_catalog->item(m_list, ItemKind::series, QStringLiteral("s1"));
    Running showing(CatalogActions::open(m_caller.get(), series));
    // One page again and not two, so the movie's page has really left the stack.
    QCOMPARE(Navigator::instance().depth(), 1);
    page = Navigator::instance().currentPage();
    QCOMPARE(page->objectName(), QStringLiteral("seriesDetailPage"));
    QCOMPARE(page->property("item").value<CatalogItem>(), series);
    QVERIFY(!showing.done());
    Navigator::instance().pop();
    QVERIFY(m_harness->waitFor([&] { return showing.done(); }));
}

void TestCatalogActions::episodePlayer_data() {
    QTest::addColumn<QString>("episodeId");
    QTest::addColumn<QString>("extension"); // "": none
    // The last part of the address; the test puts the server and the account before it.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("nextLabel"); // "": no offer
    QTest::newRow("first") << "e1"
                           << "mkv"
                           << "e1.mkv"
                           << "T1 · E2 · Capítulo 2";
    // An episode without an extension is asked for as mp4.
    QTest::newRow("without extension") << "e1"
                                       << ""
                                       << "e1.mp4"
                                       << "T1 · E2 · Capítulo 2";
    // Nothing follows e3, so the request carries no offer.
    QTest::newRow("last") << "e3"
                          << "mkv"
                          << "e3.mkv"
                          << "";
    // e9 is not among e1 to e3. It still plays, but without a place in the list no next episode
    // can be found.
    QTest::newRow("not in the list") << "e9"
                                     << "mkv"
                                     << "e9.mkv"
                                     << "";
}

void TestCatalogActions::episodePlayer() {
    QFETCH(QString, episodeId);
    QFETCH(QString, extension);
    QFETCH(QString, url);
    QFETCH(QString, nextLabel);
    NewSourceOptions options;
    options.referer = QStringLiteral("http://ref.example/");
    m_list = m_catalog->addXtream(kServer, SourceSecret::xtream("ana", "pw"), options);
    const Source source = *m_catalog->service->repo().source(m_list);
    const CatalogItem series{
        .sourceId = m_list, .kind = ItemKind::series, .extId = "s1", .name = "Serie"};
    SeriesInfo info;
    for (int i = 1; i <= 3; ++i)
        info.episodes.append(episode(m_list, QStringLiteral("e%1").arg(i), i));
    // The number is taken from the id, "e9" giving 9, so title and key can be checked from the row
    // alone.
    Episode playing =
        episode(m_list, episodeId, episodeId.mid(1).toInt(),
                extension.isEmpty() ? std::nullopt : std::optional<QString>(extension));

    const std::optional<PlayerRequest> request = CatalogActions::episodePlayer(
        *m_catalog->service, source, SourceSecret::xtream("ana", "pw"), series, info, playing);
    QVERIFY(request);
    QCOMPARE(request->url, kServer + QStringLiteral("/series/ana/pw/") + url);
    // arg fills both %1 at once: e1 gives "Serie · T1 · E1 · Capítulo 1".
    QCOMPARE(request->title,
             QStringLiteral("Serie · T1 · E%1 · Capítulo %1").arg(playing.episodeNum));
    QVERIFY(!request->isLive);
    // Episodes have their own kind of key: e1 of list 1 is "cat:1:ep:e1".
    QCOMPARE(request->progressKey,
             std::optional<QString>(QStringLiteral("cat:%1:ep:%2").arg(m_list).arg(episodeId)));
    QCOMPARE(request->headers, HeaderMap({{"Referer", "http://ref.example/"}}));
    QCOMPARE(request->contextId, QStringLiteral("categoria"));
    QCOMPARE(request->nextUp.has_value(), !nextLabel.isEmpty());
    // The row without an offer has no label to compare, and reading it through an empty optional
    // would be undefined.
    if (request->nextUp)
        QCOMPARE(request->nextUp->label, nextLabel);

    // Without the user name or the password there is nothing to play.
    QVERIFY(!CatalogActions::episodePlayer(*m_catalog->service, source, std::nullopt, series, info,
                                           playing));
    QVERIFY(!CatalogActions::episodePlayer(*m_catalog->service, source,
                                           SourceSecret{std::nullopt, "ana", std::nullopt}, series,
                                           info, playing));
}

void TestCatalogActions::nextEpisodeBuildsItsOwnOffer() {
    m_list = m_catalog->addXtream();
    const Source source = *m_catalog->service->repo().source(m_list);
    const CatalogItem series{
        .sourceId = m_list, .kind = ItemKind::series, .extId = "s1", .name = "Serie"};
    SeriesInfo info;
    for (int i = 1; i <= 3; ++i)
        info.episodes.append(episode(m_list, QStringLiteral("e%1").arg(i), i));
    std::optional<PlayerRequest> request = CatalogActions::episodePlayer(
        *m_catalog->service, source, SourceSecret::xtream("ana", "pw"), series, info,
        info.episodes[0]);
    QStringList titles;
    // Follows the offers as a player would at the end of each episode. The titles show that every
    // offer starts from its own episode and not from the first, and the loop ends at e3, which has
    // none.
    while (request) {
        titles.append(request->title);
        // The builder belongs to the request that is being replaced. The right side is finished
        // before the assignment, so the builder is still alive while it runs.
        request = request->nextUp ? request->nextUp->builder() : std::nullopt;
    }
    QCOMPARE(titles, QStringList({"Serie · T1 · E1 · Capítulo 1", "Serie · T1 · E2 · Capítulo 2",
                                  "Serie · T1 · E3 · Capítulo 3"}));
}

// The test class is declared in this .cpp file, which is why its moc output is included below.
LUMIVO_TEST_MAIN(TestCatalogActions)

#include "tst_catalog_actions.moc"

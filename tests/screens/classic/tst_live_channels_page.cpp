/*
 * Checks the live channel grid at three levels: the filter and the tile reading as plain
 * functions, the page's state against a provider process, and the page itself through keys,
 * pointer and touch. One provider with 200 channels serves the whole run, while the store, the
 * player rig and the window are new for each test. A test usually opens a category, acts on it,
 * and compares the model, the focus and the stored preferences. Faults are switched on in the
 * shared provider by a control request, so init() clears them before anything else. Some tests
 * start a larger provider of their own and point the account's "dns" at it.
 */
#include "../player/player_rig.h"
#include "page_harness.h"
#include "secure_store_fixture.h"
#include "test_main.h"
#include "tool_process.h"

#include "api/xtream_urls.h"
#include "screens/classic/account_map.h"
#include "screens/classic/classic_services.h"
#include "screens/classic/live_channels_state.h"
#include "ui/focus/focus_motion.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "utils/preferences_service.h"

#include <QAbstractItemModelTester>
#include <QPointer>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// The provider is started with these and account() sends the same pair, so they have to agree;
// refusedCredentials changes only the password.
const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("clave-1");

ChannelTile tile(const QVariantMap& map) {
    return ChannelTile::fromMap(map);
}

QStringList idsOf(const QList<ChannelTile>& tiles) {
    QStringList ids;
    for (const ChannelTile& t : tiles)
        ids << t.id;
    return ids;
}

QStringList namesOf(const QList<ChannelTile>& tiles) {
    QStringList names;
    for (const ChannelTile& t : tiles)
        names << t.name;
    return names;
}

// The fake provider puts channel n in category 1 + (n - 1) % 20.
QStringList categoryIds(int category, int live = 200) {
    // Follows the provider's numbering: category 3 of 200 gives 3, 23, 43 and so on up to 183, ten
    // ids. The count has to match the --live value of the provider in use, or the list expected is
    // too short or too long.
    QStringList ids;
    for (int id = category; id <= live; id += 20)
        ids << QString::number(id);
    return ids;
}

} // namespace

// The classic live grid: the filter as a table, then the page in a real window against
// the fake provider, with the user preferences in a store of the test's own and the
// player on the fake engine.
class TestLiveChannelsPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void filter_data();
    void filter();
    void tileReadsTheProviderMap_data();
    void tileReadsTheProviderMap();

    void hiddenChannelsStayOutAfterAReload();
    void longCategoryKeepsItsOrderWithoutItsHiddenChannels();
    void restoreBringsBackEveryCategory();
    void heartByKeysStoresTheWholeMap();
    void buttonsShowTheirTipUnderThePointer();
    void buttonsAreMadeWhileTheCellIsInUse();
    void heldDownWalksTheColumnToTheLastRow_data();
    void heldDownWalksTheColumnToTheLastRow();
    void typingTwelveFindsNumberAndName();
    void filteredGridIsTheZapList();
    void emptyCategoryHasNoCountLine();
    void sharedAccountMapIsReadAtEveryLoad();
    void refusedCredentials();
    void unreachableServer();
    void malformedReply();
    void failingPreferenceWrite();
    void screenshots_data();
    void screenshots();

private:
    LiveChannelsState* open(const QString& category, QVariantMap account = {});
    [[nodiscard]] QVariantMap account() const;
    // Built anew over the test's store at each call, so a test sees what is stored and not what
    // the page remembers.
    [[nodiscard]] PreferencesService prefs() const { return PreferencesService(m_prefs->store()); }
    [[nodiscard]] bool shown(const QString& name) const {
        QQuickItem* item = m_harness->find(name);
        return item && item->isVisible();
    }
    // The names on the tiles of the first `count` channels, as far as the grid made them.
    [[nodiscard]] QStringList shownNames(int count) const {
        // A tile that the grid has not made is skipped, so the list can be shorter than asked for;
        // a comparison with all the names then fails instead of passing by chance.
        QStringList names;
        for (int i = 0; i < count; ++i) {
            QQuickItem* tile = m_harness->find("channelTile_" + QString::number(i));
            if (QQuickItem* name = tile ? PageHarness::findIn(tile, "tileName") : nullptr)
                names << name->property("text").toString();
        }
        return names;
    }
    // Null while the current page is not a player, which lets a test wait for the player to open
    // by polling this.
    [[nodiscard]] PlayerPageState* player() const {
        return qobject_cast<PlayerPageState*>(
            Navigator::stateOf(Navigator::instance().currentPage()));
    }
    // The fault stays on in the provider until another request changes it. The "ok" shows that it
    // was taken before the page asks for anything.
    void setFault(const QString& query) {
        QCOMPARE(m_provider->get("/control?" + query), QByteArray("ok"));
    }
    // The preference writes a page queued have reached the store.
    void drain(LiveChannelsState* live) {
        m_harness->settle(50);
        QVERIFY(m_harness->waitFor([&] { return !live->loading(); }));
    }

    // Lives for the whole run, unlike the store, player rig and window below, which init() makes
    // and cleanup() drops.
    std::unique_ptr<ToolProcess> m_provider;
    std::unique_ptr<PreferencesFixture> m_prefs;
    std::unique_ptr<PlayerRig> m_player;
    std::unique_ptr<PageHarness> m_harness;
    // Made at the first touch, as long as the test's windows may know it.
    std::unique_ptr<QPointingDevice> m_touch;
};

// Started once for all tests. Its 200 channels fall into 20 categories of ten, the count many
// tests below expect.
void TestLiveChannelsPage::initTestCase() {
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider", QStringList{"--user", kUser, "--pass", kPass, "--live", "200", "--logos"});
    QVERIFY(m_provider->isRunning());
}

// Runs after the last cleanup(), when no window is left that could still refer to the touch
// device.
void TestLiveChannelsPage::cleanupTestCase() {
    m_touch.reset();
}

// Clears the provider's fault first, as a test that failed halfway may have left one on. The store
// is handed to the services and the player rig is set up before the window exists, so that a page
// finds both in place.
void TestLiveChannelsPage::init() {
    setFault("fault=none");
    m_prefs = std::make_unique<PreferencesFixture>();
    ClassicServices services = ClassicServices::standard();
    services.preferences = m_prefs->store();
    ClassicServices::useForTests(services);
    m_player = std::make_unique<PlayerRig>();
    m_harness = std::make_unique<PageHarness>();
    Snackbar::instance().dismiss();
    Texts::instance().setLanguage(QStringLiteral("es"));
}

// Undoes init() backwards: the pages go first, while the player, the services and the store they
// use are still there.
void TestLiveChannelsPage::cleanup() {
    m_harness.reset();
    m_player.reset();
    ClassicServices::useForTests(std::nullopt);
    m_prefs.reset();
}

QVariantMap TestLiveChannelsPage::account() const {
    return {{"dns", m_provider->base()}, {"username", kUser}, {"password", kPass}};
}

// Opens a category with the given account, or with the test's own when the map is empty, and
// returns the state after the first load. Loading also ends when the request fails, so the error
// tests get a page back as well; null means that the page did not open or the load did not end in
// time.
LiveChannelsState* TestLiveChannelsPage::open(const QString& category, QVariantMap data) {
    if (data.isEmpty())
        data = account();
    if (!m_harness->push("LiveChannelsScreen", {{"accountData", data},
                                                {"categoryId", category},
                                                {"categoryName", "Canales " + category}}))
        return nullptr;
    auto* live = m_harness->state<LiveChannelsState>();
    // The reply comes from another process, hence a longer limit than the default.
    if (live && !m_harness->waitFor([&] { return !live->loading(); }, 15000))
        return nullptr;
    // Time for the window to make its tiles and give one the focus, which many tests read as their
    // first check.
    m_harness->settle(100);
    return live;
}

void TestLiveChannelsPage::filter_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty shows all") << "" << QStringList{"1", "2", "3", "4", "5"};
    // Channel 1 matches by its number 12, channel 2 by its name and channel 4 by its number 120:
    // the query may stand anywhere in the number, not just be equal to it.
    QTest::newRow("number or name") << "12" << QStringList{"1", "2", "4"};
    QTest::newRow("letter case of the name") << "NOTICIAS" << QStringList{"3"};
    // Channel 5 sends its number as 7.0 and has a null name; it has to be found by "7" all the
    // same.
    QTest::newRow("number as text") << "7" << QStringList{"5"};
    QTest::newRow("nothing") << "zz" << QStringList{};
}

void TestLiveChannelsPage::filter() {
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    const QList<ChannelTile> channels{
        tile({{"stream_id", 1}, {"num", 12}, {"name", "Uno"}}),
        tile({{"stream_id", 2}, {"num", 3}, {"name", "Canal 12 HD"}}),
        tile({{"stream_id", 3}, {"num", "4"}, {"name", "ES: Noticias"}}),
        // Numbers sent as texts and in names alike.
        tile({{"stream_id", "4"}, {"num", "120"}}),
        tile({{"stream_id", 5}, {"num", 7.0}, {"name", QVariant()}}),
    };
    // The ids are compared as a list, so the filter also has to keep the channels in the order
    // they came.
    QCOMPARE(idsOf(LiveChannelsState::filter(channels, query)), expected);
}

void TestLiveChannelsPage::tileReadsTheProviderMap_data() {
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("logo");
    QTest::newRow("numbers") << QVariantMap{{"stream_id", 7}, {"name", "Siete"},
                                            {"stream_icon", "http://img.example/7.png"}}
                             << "7" << "Siete" << "http://img.example/7.png";
    // A missing name becomes "Canal", whereas in the row below a name that is present but empty
    // stays empty.
    QTest::newRow("id as text, no name") << QVariantMap{{"stream_id", "50"}} << "50" << "Canal"
                                         << "";
    QTest::newRow("empty logo") << QVariantMap{{"stream_id", 8}, {"name", ""}, {"stream_icon", ""}}
                                << "8" << "" << "";
    // A logo that is not a text counts as none: the number 3 must not turn into the address "3".
    QTest::newRow("logo of another type")
        << QVariantMap{{"stream_id", 9}, {"name", "Nueve"}, {"stream_icon", 3}} << "9" << "Nueve"
        << "";
}

void TestLiveChannelsPage::tileReadsTheProviderMap() {
    QFETCH(QVariantMap, map);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, logo);
    const ChannelTile t = tile(map);
    QCOMPARE(t.id, id);
    QCOMPARE(t.name, name);
    QCOMPARE(t.logo, logo);
    // The tile keeps the provider's map unchanged, because this is what the heart later stores as
    // the favourite.
    QCOMPARE(t.map, map);
}

void TestLiveChannelsPage::hiddenChannelsStayOutAfterAReload() {
    // One hidden before the page opens, one hidden on it by keys: tile, heart, menu.
    prefs().hideChannel("23");
    LiveChannelsState* live = open("3");
    QVERIFY(live);
    // Checks the model's signals while the row is hidden further down, and goes with the page's
    // state, its parent.
    new QAbstractItemModelTester(live->channels(), QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 live);
    // Category 3 has ten channels; without 23 nine are left, and channel 43 moves up to row 1.
    QStringList expected = categoryIds(3);
    expected.removeAll("23");
    QCOMPARE(idsOf(live->channels()->rows()), expected);
    QCOMPARE(live->countText(), QStringLiteral("9 Canales"));
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelTile_0"));

    // Each cell takes two steps to the right, tile and heart, so two presses lead from tile 0 to
    // tile 1. The third reaches the heart, and Down goes from there to the menu button.
    m_harness->press(Qt::Key_Right);
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelTile_1"));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelHeart_1"));
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelMenu_1"));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return shown("menuHide"); }));
    QCOMPARE(m_harness->focusedName(), QStringLiteral("menuHide"));
    m_harness->press(Qt::Key_Return);
    // Row 1 held channel 43, so that is the one hidden. The count drops without a new load, from
    // nine to eight.
    QVERIFY(m_harness->waitFor([&] { return live->channels()->count() == 8; }));
    QCOMPARE(Snackbar::instance().text(), LiveChannelsState::kHiddenText);
    // The list holds the ids in the order they were hidden, the one from before the page first.
    QCOMPARE(prefs().getHidden(), (QStringList{"23", "43"}));
    // The channel after it took its place, and the focus.
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == "channelTile_1"; }));
    QCOMPARE(live->channels()->rows().at(1).id, QStringLiteral("63"));

    // A new page asks the provider again and gets all ten channels, so both can be missing only
    // because the stored list is applied at each load. The old state pointer is replaced as its
    // page is gone.
    Navigator::instance().pop();
    live = open("3");
    QVERIFY(live);
    expected.removeAll("43");
    QCOMPARE(idsOf(live->channels()->rows()), expected);
    QCOMPARE(live->hiddenIds(), (QStringList{"23", "43"}));
}

void TestLiveChannelsPage::longCategoryKeepsItsOrderWithoutItsHiddenChannels() {
    // 2,500 channels, decoded in parts: the grid has them in the reply's order, without
    // the hidden ones of either part.
    ToolProcess big("fake_provider", {"--user", kUser, "--pass", kPass, "--live", "50000"});
    // This provider knows the same user and password, so only the server address in the account
    // has to change.
    QVERIFY(big.isRunning());
    prefs().hideChannel("21");
    prefs().hideChannel("49981");
    QVariantMap data = account();
    data.insert("dns", big.base());
    LiveChannelsState* live = open("1", data);
    QVERIFY(live);
    QStringList expected = categoryIds(1, 50000);
    // Guards the helper before its list is used: ids 1, 21, 41 up to 49981 make 2,500. The two
    // hidden ones are the second and the last, one near each end, which leaves 2,498.
    QCOMPARE(expected.size(), 2500);
    expected.removeAll("21");
    expected.removeAll("49981");
    QCOMPARE(idsOf(live->channels()->rows()), expected);
    QCOMPARE(live->countText(), QStringLiteral("2498 Canales"));
}

void TestLiveChannelsPage::restoreBringsBackEveryCategory() {
    // The hidden list is one for every category.
    prefs().hideChannel("5");
    // Only 23 belongs to category 3, so the page opens with nine channels; channel 5 is there to
    // show that the restore reaches a category that is not open.
    prefs().hideChannel("23");
    LiveChannelsState* live = open("3");
    QVERIFY(live);
    QCOMPARE(live->channels()->count(), 9);
    // The page menu by keys: up to the bar, right to its last button.
    m_harness->press(Qt::Key_Up);
    // Walks right at most four times and stops at the menu button. If the button is never reached
    // the loop still ends, and the comparison after it reports where the focus was.
    for (int i = 0; i < 4 && m_harness->focusedName() != "liveMenu"; ++i)
        m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("liveMenu"));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == "menuRestore"; }));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor(
        [&] { return Snackbar::instance().text() == LiveChannelsState::kRestoredText; }));
    // The restore loads the category again, so the count is read only once the load is over.
    QVERIFY(m_harness->waitFor([&] { return !live->loading() && live->channels()->count() == 10; }));
    QCOMPARE(idsOf(live->channels()->rows()), categoryIds(3));
    QVERIFY(prefs().getHidden().isEmpty());
    Navigator::instance().pop();
    // Channel 5 is back in its own category, though the restore was asked for on the page of
    // category 3.
    live = open("5");
    QVERIFY(live);
    QCOMPARE(idsOf(live->channels()->rows()), categoryIds(5));
}

void TestLiveChannelsPage::heartByKeysStoresTheWholeMap() {
    LiveChannelsState* live = open("2");
    QVERIFY(live);
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelHeart_0"));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return live->favoriteIds().contains("2"); }));
    // The mark is checked in three places that could drift apart: the set of ids, the model's role
    // and the border drawn on the tile.
    const QModelIndex first = live->channels()->index(0);
    QCOMPARE(first.data(ChannelTileModel::FavoriteRole).toBool(), true);
    QCOMPARE(m_harness->find("channelTile_0")->property("borderWidth").toReal(), 1.5);
    // The provider's map, whole: the keys the page never reads are kept too.
    const QList<QVariantMap> stored = prefs().getFavoriteChannels();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first(), live->channels()->rows().at(0).map);
    QCOMPARE(stored.first().value("epg_channel_id").toString(), QStringLiteral("canal2.es"));
    // The focus has to stay on the heart after the change, since the next Enter is meant for the
    // same button.
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelHeart_0"));

    // Twice: a favourite no more.
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return !live->favoriteIds().contains("2"); }));
    QVERIFY(prefs().getFavoriteChannels().isEmpty());
    QCOMPARE(m_harness->find("channelTile_0")->property("borderWidth").toReal(), 1.0);
}

// The pointer resting on a tile's heart or menu makes the button and brings up its tip,
// drawn above the tiles around (made inside the button's round face, it had never
// shown). None while an arrow is held.
void TestLiveChannelsPage::buttonsShowTheirTipUnderThePointer() {
    LiveChannelsState* live = open("2");
    QVERIFY(live);
    // Both buttons belong to the same cell, so the second round starts with the pointer on a cell
    // that was just in use.
    const QList<std::pair<QString, QString>> buttons{{"channelHeart_1", "heartFace"},
                                                     {"channelMenu_1", "menuFace"}};
    for (const auto& [name, faceName] : buttons) {
        // Takes the pointer to the corner, off the tiles, and waits until the button is gone;
        // otherwise the second round would find the one made by the first.
        QTest::mouseMove(m_harness->window(), QPoint(2, 2));
        QVERIFY(m_harness->waitFor([&] { return !m_harness->find(name); }));
        // The face is looked up from the tile's parent because it lies beside the tile in the cell
        // and not inside it.
        QQuickItem* face = PageHarness::findIn(m_harness->find("channelTile_1")->parentItem(),
                                               faceName);
        QVERIFY(face);
        const QPoint middle =
            face->mapToScene(QPointF(face->width() / 2, face->height() / 2)).toPoint();
        QTest::mouseMove(m_harness->window(), middle);
        QVERIFY(m_harness->waitFor([&] { return m_harness->find(name) != nullptr; }));
        // A QPointer turns null when the button is destroyed, which is how the wait further down
        // notices that the cell is at rest again.
        QPointer<QQuickItem> button = m_harness->find(name);
        // The button stands in for its face: only one of the two is visible at a time.
        QVERIFY(!face->isVisible());
        QQuickItem* tip = PageHarness::findIn(button, QStringLiteral("pointerTip"));
        QVERIFY(tip);
        // The tip's item is read only once the tip is active, as it may not exist before then.
        QVERIFY(m_harness->waitFor([&] { return tip->property("active").toBool(); }));
        auto* shown = tip->property("item").value<QObject*>();
        QVERIFY(shown);
        QCOMPARE(shown->property("text").toString(), button->property("tip").toString());
        QVERIFY(!shown->property("text").toString().isEmpty());
        // While an arrow is held the grid moves under the pointer: no hover, so the cell
        // is at rest again; the next move after the release brings the button back.
        FocusMotion::instance().setKeyHeld(true);
        QVERIFY(m_harness->waitFor([&] { return button.isNull(); }));
        QVERIFY(face->isVisible());
        FocusMotion::instance().setKeyHeld(false);
        // One pixel aside, so that the pointer really moves; a move to the same point might not
        // count as one.
        QTest::mouseMove(m_harness->window(), middle + QPoint(1, 1));
        QVERIFY(m_harness->waitFor([&] {
            QQuickItem* again = m_harness->find(name);
            QQuickItem* tipAgain = again ? PageHarness::findIn(again, "pointerTip") : nullptr;
            return tipAgain && tipAgain->property("active").toBool();
        }));
    }
}

// A cell's heart and menu are buttons only while the cell is in use (the focus in it, but
// not a tile passed by a held arrow; the pointer on it); at rest they are their faces,
// which show the favourite mark and take a touch as the buttons would.
void TestLiveChannelsPage::buttonsAreMadeWhileTheCellIsInUse() {
    // The pointer waits in the corner so that it rests on no cell, and the focus alone decides
    // which one has its buttons.
    QTest::mouseMove(m_harness->window(), QPoint(2, 2));
    LiveChannelsState* live = open("2");
    QVERIFY(live);
    // Null when the grid has not made that tile. The face is searched from the tile's parent, the
    // cell that holds them both.
    auto face = [&](int channel, const char* name) {
        QQuickItem* tile = m_harness->find("channelTile_" + QString::number(channel));
        return tile ? PageHarness::findIn(tile->parentItem(), name) : nullptr;
    };
    // True only when both buttons are there, so a negated check passes as soon as one of them is
    // missing.
    auto made = [&](int channel) {
        return m_harness->find("channelHeart_" + QString::number(channel)) != nullptr &&
               m_harness->find("channelMenu_" + QString::number(channel)) != nullptr;
    };
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelTile_0"));
    QVERIFY(made(0));
    QVERIFY(!face(0, "heartFace")->isVisible());
    // The other nine channels of the category are at rest and show faces with the outline heart,
    // as none is a favourite yet.
    for (int channel = 1; channel < 10; ++channel) {
        QVERIFY(!made(channel));
        QVERIFY(face(channel, "heartFace")->isVisible());
        QCOMPARE(face(channel, "heartFace")->property("name").toString(),
                 QStringLiteral("favorite_outline"));
    }

    // The focus moves on: the buttons go with it, from the heart on as well.
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelHeart_0"));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelTile_1"));
    // Leaving the cell takes its buttons away a little later, so this waits, whereas the cell that
    // has just got the focus must have them at once.
    QVERIFY(m_harness->waitFor([&] { return !made(0); }));
    QVERIFY(made(1));
    QVERIFY(face(0, "heartFace")->isVisible());

    // A held arrow passes through the tiles: none of them makes its buttons, and the
    // focused one makes them once the key is let go.
    FocusMotion::instance().setKeyHeld(true);
    QVERIFY(m_harness->waitFor([&] { return !made(1); }));
    FocusMotion::instance().setKeyHeld(false);
    QVERIFY(m_harness->waitFor([&] { return made(1); }));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelHeart_1"));

    // A touch on a face at rest acts as the button: a favourite, no channel played.
    if (!m_touch)
        m_touch.reset(QTest::createTouchDevice());
    QPointingDevice* touch = m_touch.get();
    QQuickItem* heart = face(3, "heartFace");
    const QPoint at = heart->mapToScene(QPointF(heart->width() / 2, heart->height() / 2)).toPoint();
    QTest::touchEvent(m_harness->window(), touch).press(0, at);
    QTest::touchEvent(m_harness->window(), touch).release(0, at);
    // Row 3 of category 2 is channel 62: 2, 22, 42, 62.
    QVERIFY(m_harness->waitFor([&] { return live->favoriteIds().contains("62"); }));
    QCOMPARE(prefs().getFavoriteChannels().size(), 1);
    QVERIFY(m_harness->waitFor(
        [&] { return face(3, "heartFace")->property("name").toString() == "favorite"; }));
    // Gives a player opened by mistake the time to appear, so that the check of the current page
    // means something.
    m_harness->settle(100);
    QCOMPARE(Navigator::instance().currentPage()->objectName(), QStringLiteral("liveChannelsScreen"));
    // And the menu's face opens the channel's menu.
    QQuickItem* menu = face(4, "menuFace");
    const QPoint menuAt = menu->mapToScene(QPointF(menu->width() / 2, menu->height() / 2)).toPoint();
    QTest::touchEvent(m_harness->window(), touch).press(0, menuAt);
    QTest::touchEvent(m_harness->window(), touch).release(0, menuAt);
    QVERIFY(m_harness->waitFor([&] { return shown("menuHide"); }));
}

// The width decides how many tiles fit across. The columns are the two edges and one inside, and
// the last row is full at both widths: 200 is 20 rows of 10 or 25 rows of 8.
void TestLiveChannelsPage::heldDownWalksTheColumnToTheLastRow_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("column");
    QTest::newRow("first column, 10 across") << 1280 << 0;
    QTest::newRow("last column, 10 across") << 1280 << 9;
    QTest::newRow("middle column, 8 across") << 1100 << 3;
}

void TestLiveChannelsPage::heldDownWalksTheColumnToTheLastRow() {
    // The down arrow held faster than the grid scrolls: the focus reaches rows the grid
    // has not made yet, and each step still goes to the tile below, down to the last row.
    QFETCH(int, width);
    QFETCH(int, column);
    m_harness->resize(width, 720);
    ToolProcess big("fake_provider",
                    {"--user", kUser, "--pass", kPass, "--live", "4000", "--logos"});
    QVERIFY(big.isRunning());
    QVariantMap data = account();
    data.insert("dns", big.base());
    LiveChannelsState* live = open("1", data);
    QVERIFY(live);
    const int count = live->channels()->count();
    // Category 1 gets every twentieth of the 4,000 channels, which makes 200, many more rows than
    // the window shows.
    QCOMPARE(count, 200);
    // focusTile is a function of the QML page, called by name with its argument as a QVariant,
    // since QML functions take untyped parameters.
    QMetaObject::invokeMethod(Navigator::instance().currentPage(), "focusTile",
                              Q_ARG(QVariant, column));
    QCOMPARE(m_harness->focusedName(), "channelTile_" + QString::number(column));
    QQuickItem* grid = m_harness->find("liveGrid");
    QVERIFY(grid);
    // Measured on the grid instead of written into the table, so the expected walk follows the
    // real layout. Rounding takes care of a cell width that is not a whole number.
    const int columns =
        qRound(grid->width() / grid->property("cellWidth").toReal());
    QVERIFY(columns > column);

    QStringList walked;
    // The press itself is the first step, from row 0 to row 1, which is why the repeats below
    // start counting at row 2.
    m_harness->keyDown(Qt::Key_Down);
    walked << m_harness->focusedName();
    // One repeat for each further row: with 10 across, rows 2 to 19 make 18 repeats, 19 steps with
    // the press. The focus is read right after each one with no wait in between, which is what
    // lets it run ahead of the grid.
    for (int row = 2; row * columns < count; ++row) {
        m_harness->keyRepeat(Qt::Key_Down);
        walked << m_harness->focusedName();
    }
    m_harness->keyUp(Qt::Key_Down);
    QStringList expected;
    // Starts one row below the first tile. For column 3 with 8 across that is 11, 19, 27 and so on
    // to 195, 24 tiles.
    for (int tile = column + columns; tile < count; tile += columns)
        expected << "channelTile_" + QString::number(tile);
    QCOMPARE(walked, expected);
}

void TestLiveChannelsPage::typingTwelveFindsNumberAndName() {
    LiveChannelsState* live = open("12");
    QVERIFY(live);
    QCOMPARE(live->channels()->count(), 10);
    m_harness->press(Qt::Key_Up);
    // At most four steps to the right; the comparison after the loop fails if the search button
    // was not among them.
    for (int i = 0; i < 4 && m_harness->focusedName() != "liveSearchToggle"; ++i)
        m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("liveSearchToggle"));
    m_harness->press(Qt::Key_Return);
    QVERIFY(live->searching());
    QCOMPARE(m_harness->focusedName(), QStringLiteral("liveSearch"));
    m_harness->typeText("12");
    // "Canal 12 HD" (number 12) and "Canal 112 HD" (number 112).
    QCOMPARE(idsOf(live->channels()->rows()), (QStringList{"12", "112"}));
    QCOMPARE(live->countText(), QStringLiteral("2 Canales"));
    // The tiles on screen show the channels found, each its own.
    m_harness->settle();
    // A tile that is used again for another channel has to take on its name too, so the texts on
    // screen are compared with the model and not just the count.
    QCOMPARE(shownNames(live->channels()->count()), namesOf(live->channels()->rows()));
    // The field now holds "12x", which matches nothing. The model is empty at once, while the page
    // shows its empty text a little later.
    m_harness->typeText("x");
    QCOMPARE(live->channels()->count(), 0);
    // The grid takes its new count at its next layout.
    QVERIFY(m_harness->waitFor([&] { return shown("liveEmpty"); }));
    QVERIFY(!shown("liveCount"));
    // Backspace edits the field; it does not leave the page.
    m_harness->press(Qt::Key_Backspace);
    QCOMPARE(live->channels()->count(), 2);
    m_harness->settle();
    QCOMPARE(shownNames(live->channels()->count()), namesOf(live->channels()->rows()));
    QCOMPARE(Navigator::instance().currentPage()->objectName(), QStringLiteral("liveChannelsScreen"));

    // Closing the search shows every channel and empties the field.
    live->toggleSearch();
    QVERIFY(!live->searching());
    QCOMPARE(live->searchText(), QString());
    QCOMPARE(live->channels()->count(), 10);
}

void TestLiveChannelsPage::filteredGridIsTheZapList() {
    LiveChannelsState* live = open("4");
    QVERIFY(live);
    live->toggleSearch();
    m_harness->settle();
    // Channels 4, 24, 44, … are all "Canal N HD"; "4" in their numbers: 4, 24, 44, 64, 84,
    // 104, 124, 144, 164, 184; "44" narrows it to two.
    m_harness->typeText("44");
    QCOMPARE(idsOf(live->channels()->rows()), (QStringList{"44", "144"}));
    // Enter in the field leaves the text as it is and takes the focus to the first channel found.
    m_harness->press(Qt::Key_Return);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelTile_0"));
    m_harness->press(Qt::Key_Right);
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelTile_1"));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return player() != nullptr; }));
    const PlayerRequest request = player()->request();
    QCOMPARE(request.url, XtreamUrls::live(m_provider->base(), kUser, kPass, "144"));
    QCOMPARE(request.title, QStringLiteral("Canal 144 HD"));
    QCOMPARE(request.streamId, std::optional<QString>("144"));
    QVERIFY(request.isLive);
    // The index counts within the filtered list: 144 is second of two here, though it stands at
    // index 7 in the whole category. An index from the unfiltered grid would point past the end of
    // the list handed over.
    QCOMPARE(request.index, std::optional<int>(1));
    QCOMPARE(request.channels.size(), 2);
    QCOMPARE(request.channels.at(0).streamId, QStringLiteral("44"));
    QCOMPARE(request.channels.at(1).streamId, QStringLiteral("144"));
    // No address of their own: the player builds them from the credentials.
    QVERIFY(!request.channels.at(0).address());
    QCOMPARE(request.credentials->value("dns").toString(), m_provider->base());
    QVERIFY(request.headers.isEmpty());
    QCOMPARE(request.contextLabel, QStringLiteral("Esta categoría"));
    QCOMPARE(request.contextId, QStringLiteral("categoria"));
    QVERIFY(!request.progressKey);
    // The grid stayed on the stack under the player, so the same state pointer is still good here,
    // unlike after the grid itself is popped.
    Navigator::instance().pop();
    m_harness->settle(100);
    // The grid is as it was left, with its focus.
    QCOMPARE(live->channels()->count(), 2);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("channelTile_1"));
}

// The provider's categories end at 20, so 999 gets an empty reply. That is no error: the page
// shows its empty text without a count or a grid, and with no tile to take it the focus goes to
// the back button.
void TestLiveChannelsPage::emptyCategoryHasNoCountLine() {
    LiveChannelsState* live = open("999");
    QVERIFY(live);
    QCOMPARE(live->channels()->count(), 0);
    QVERIFY(live->errorText().isEmpty());
    QVERIFY(shown("liveEmpty"));
    QVERIFY(!shown("liveCount"));
    QVERIFY(!shown("liveGrid"));
    QCOMPARE(m_harness->focusedName(), QStringLiteral("liveBack"));
}

void TestLiveChannelsPage::sharedAccountMapIsReadAtEveryLoad() {
    // The opener's own AccountMap: a server it picks later is the one the next load asks.
    AccountMap map(QVariantMap{{"dns", "http://127.0.0.1:9"}, {"user", kUser}, {"pass", kPass}});
    // The page gets a pointer to the map and not a copy, which is why the later insert reaches it.
    // The credentials here are under "user" and "pass" and not the longer keys account() uses; the
    // second load shows that these work too.
    QVERIFY(m_harness->push("LiveChannelsScreen", {{"account", QVariant::fromValue(&map)},
                                                   {"categoryId", "6"},
                                                   {"categoryName", "Canales 6"}}));
    auto* live = m_harness->state<LiveChannelsState>();
    QVERIFY(live);
    QVERIFY(m_harness->waitFor([&] { return !live->loading(); }, 15000));
    QCOMPARE(live->errorText(), LiveChannelsState::kNetworkText);
    map.insert("dns", m_provider->base());
    // Used here as a way to load again: nothing is hidden, but a restore always asks the provider
    // anew, now at the address just inserted.
    live->restoreChannels();
    QVERIFY(m_harness->waitFor([&] { return !live->loading() && live->channels()->count() == 10; }));
    QCOMPARE(live->server(), m_provider->base());
    QVERIFY(live->errorText().isEmpty());
}

void TestLiveChannelsPage::refusedCredentials() {
    QVariantMap wrong = account();
    wrong.insert("password", "otra");
    LiveChannelsState* live = open("3", wrong);
    QVERIFY(live);
    QCOMPARE(live->errorText(), LiveChannelsState::authText());
    // Only the beginning and the end of the sentence are fixed here; what stands between them
    // comes from authText().
    QVERIFY(live->errorText().startsWith(
        "Tu usuario o contraseña de IPTV no son válidos en este servidor. Revisa las credenciales en "));
    QVERIFY(live->errorText().endsWith(" y vuelve a sincronizar."));
    QCOMPARE(Snackbar::instance().text(), live->errorText());
    // The three texts and placeholders share the page, so the error must not appear together with
    // the empty text or the loading skeleton.
    QVERIFY(shown("liveError"));
    QVERIFY(!shown("liveEmpty"));
    QVERIFY(!shown("liveSkeleton"));
}

void TestLiveChannelsPage::unreachableServer() {
    // The fault applies only to the request for the channel list. A 503 is an answer, yet the page
    // reports it with the same text as a server that cannot be reached.
    setFault("fault=status&code=503&action=get_live_streams");
    LiveChannelsState* live = open("3");
    QVERIFY(live);
    QCOMPARE(live->errorText(), LiveChannelsState::kNetworkText);
    QCOMPARE(Snackbar::instance().text(), LiveChannelsState::kNetworkText);
    QVERIFY(shown("liveError"));
    // The server is back: the page stays on its text until a restore loads it again.
    setFault("fault=none");
    live->restoreChannels();
    QVERIFY(m_harness->waitFor([&] { return !live->loading() && live->channels()->count() == 10; }));
    QVERIFY(!shown("liveError"));
}

void TestLiveChannelsPage::malformedReply() {
    setFault("fault=bad_json&action=get_live_streams");
    LiveChannelsState* live = open("3");
    QVERIFY(live);
    // A reply that cannot be decoded has to end the loading as well, or the page would stay on its
    // skeleton. The test leaves open which text is shown, as long as the page and the snackbar
    // agree.
    QVERIFY(!live->loading());
    QVERIFY(!live->errorText().isEmpty());
    QCOMPARE(Snackbar::instance().text(), live->errorText());
    QVERIFY(shown("liveError"));
    QCOMPARE(live->channels()->count(), 0);
}

void TestLiveChannelsPage::failingPreferenceWrite() {
    const UnwritablePreferences unwritable;
    ClassicServices services = ClassicServices::standard();
    services.preferences = unwritable.store();
    // Set before the page opens, so it also loads its preferences from this store. Reading from it
    // gives no favourites and nothing hidden, and all ten channels appear.
    ClassicServices::useForTests(services);
    LiveChannelsState* live = open("3");
    QVERIFY(live);
    QCOMPARE(live->channels()->count(), 10);
    Snackbar::instance().dismiss();
    live->toggleFavorite(0);
    QVERIFY(m_harness->waitFor([] { return !Snackbar::instance().text().isEmpty(); }));
    QVERIFY(live->favoriteIds().isEmpty());
    // Without this the next wait would be met at once by the message of the failed favourite.
    Snackbar::instance().dismiss();
    live->hideChannel(0);
    QVERIFY(m_harness->waitFor([] { return !Snackbar::instance().text().isEmpty(); }));
    // The failure has a message of its own; the text that confirms a hidden channel must not
    // appear when nothing was stored. The row stays in the grid for the same reason.
    QVERIFY(Snackbar::instance().text() != LiveChannelsState::kHiddenText);
    QCOMPARE(live->channels()->count(), 10);
    QVERIFY(live->hiddenIds().isEmpty());
}

void TestLiveChannelsPage::screenshots_data() {
    PageHarness::addPictureRows();
}

void TestLiveChannelsPage::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    Texts::instance().setLanguage(language);
    m_harness->resize(size.width(), size.height());
    // Written to the store before the page opens, so the pictures show one favourite among plain
    // tiles: channel 21, the second of category 1.
    prefs().toggleFavoriteChannel({{"stream_id", 21}, {"name", "ES: Noticias 21"}});
    LiveChannelsState* live = open("1");
    QVERIFY(live);
    // Something plays, so the mini player shows over the grid.
    QVERIFY(await(PlayerManager::open(XtreamUrls::live(m_provider->base(), kUser, kPass, "1"),
                                      "ES: Noticias 1", true, QStringLiteral("1"), account(), {},
                                      32 * 1048576)));
    m_harness->settle(300);
    QVERIFY(shown("miniPlayerBox"));
    const QString name =
        QStringLiteral("classic_live_%1_%2").arg(language).arg(size.width());
    QVERIFY(!m_harness->screenshot(name).isEmpty());
    // The second picture is taken on the same page with the search open and a query typed, and
    // gets its own name so that it does not replace the first.
    live->toggleSearch();
    m_harness->typeText("noticias");
    m_harness->settle(200);
    QVERIFY(!m_harness->screenshot(name + "_search").isEmpty());
}

// As the class with Q_OBJECT is defined in this .cpp, its moc output has to be included below it.
LUMIVO_TEST_MAIN(TestLiveChannelsPage)
#include "tst_live_channels_page.moc"

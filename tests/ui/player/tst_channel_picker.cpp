/*
 * Checks the channel picker at two levels. The first tests build a ChannelPickerState directly
 * from hand-made groups and compare its selection, scroll offset, models and signals. The later
 * ones open a player page through PlayerRig and drive the picker from there, with a coroutine as
 * group loader where the test needs more than the page's own channels. Opening may finish after
 * openPicker() returns, so these tests wait with QTRY_VERIFY before they touch picker().
 */
#include "../../screens/player/player_rig.h"
#include "test_main.h"

#include "ui/player/channel_picker_state.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Numbers run on from `from`: channels(50, 2) gives "50" and "51". With a start of 1, channel "n"
// sits in row n - 1, which the expected rows below rely on.
QList<ChannelEntry> channels(int from, int count) {
    QList<ChannelEntry> list;
    for (int i = from; i < from + count; ++i)
        list.append(channel(QString::number(i)));
    return list;
}

// The id doubles as the label, so chip texts show it. Leaving out emptyText makes the picker fall
// back to its general message.
ChannelGroup group(const QString& id, QList<ChannelEntry> list,
                   std::optional<QString> emptyText = std::nullopt) {
    return ChannelGroup{.id = id, .label = id, .channels = std::move(list), .emptyText = emptyText};
}

// `index` counts from 0 and the channels from 1, so index 1 plays stream "2". The stream id, the
// address and the channel at `index` must keep naming the same channel, or the picker would mark
// another row as current.
PlayerRequest liveRequest(int count, int index) {
    return PlayerRequest{.url = QStringLiteral("http://tv.example/live/a/b/%1.ts").arg(index + 1),
                         .title = QStringLiteral("Canal"),
                         .streamId = QString::number(index + 1),
                         .isLive = true,
                         .channels = channels(1, count),
                         .index = index,
                         .contextLabel = QStringLiteral("Deportes")};
}

} // namespace

// The channel picker: the group and row it opens on, where its list starts, its chips
// and rows, and how the player page builds its groups, opens and closes it.
class TestChannelPicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs slots by name: the one ending in _data fills a table, and the test then runs
    // once for each of its rows.
    void initialGroup_data();
    void initialGroup();
    void opensWithTheCurrentChannelThird_data();
    void opensWithTheCurrentChannelThird();
    void chipsAndRows();
    void emptyGroupsShowTheirText();
    void pageBuildsTheGroupsAtEveryOpening();
    void failedLoaderLeavesThePickerClosed();
    void pickFromRecentsReopensThere();
    void escapeAndBackClose();
};

void TestChannelPicker::initialGroup_data() {
    QTest::addColumn<QList<ChannelGroup>>("groups");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("expected");
    const ChannelGroup context = group("categoria", channels(1, 5));
    const ChannelGroup favourites = group("favoritos", {channel("3"), channel("9")});
    const ChannelGroup recents = group("recientes", {channel("9"), channel("3")});
    const ChannelGroup none = group("favoritos", {});
    // Channel "3" is in all three groups, so a plain search from the start would give 0. The
    // active group is asked first, which gives 2.
    QTest::newRow("active group holding it") << QList{context, favourites, recents} << "recientes"
                                             << "3" << 2;
    // "favoritos" holds only "3" and "9", so the search for "2" goes through the groups in order
    // and stops at the first, whose channels are 1 to 5.
    QTest::newRow("active group without it: the first holding it")
        << QList{context, favourites, recents} << "favoritos"
        << "2" << 0;
    QTest::newRow("nobody holds it: the first with channels") << QList{none, context} << "categoria"
                                                              << "77" << 1;
    // With nothing to show the answer is still 0, not -1, and the same goes for a list without
    // groups in the next row.
    QTest::newRow("all empty: the first") << QList{none, group("recientes", {})} << "x"
                                          << "1" << 0;
    QTest::newRow("no groups") << QList<ChannelGroup>{} << "x"
                               << "1" << 0;
}

void TestChannelPicker::initialGroup() {
    QFETCH(QList<ChannelGroup>, groups);
    QFETCH(QString, active);
    QFETCH(QString, current);
    QFETCH(int, expected);
    QCOMPARE(ChannelPickerState::initialGroup(groups, active, current), expected);
    // The constructor has to choose the same group as the static function.
    ChannelPickerState picker(groups, active, current);
    QCOMPARE(picker.selectedGroup(), expected);
    // The selected group reads 0 even when there is no group at all, so empty() and a current
    // index of -1 are what tell this case.
    if (groups.isEmpty()) {
        QCOMPARE(picker.currentIndex(), -1);
        QVERIFY(picker.empty());
        QCOMPARE(picker.emptyText(), QStringLiteral("No hay canales en esta lista."));
    }
}

void TestChannelPicker::opensWithTheCurrentChannelThird_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("row");
    QTest::addColumn<double>("scroll");
    // 30 rows of 56 px in a list 500 px high: 1180 px of scroll.
    QTest::newRow("row 10") << "11" << 10 << 448.0;
    // Two rows stay visible above the current one: row 10 scrolls to (10 - 2) * 56 = 448. For row
    // 1 the same sum gives -56, which is held at 0.
    QTest::newRow("row 1") << "2" << 1 << 0.0;
    QTest::newRow("row 0") << "1" << 0 << 0.0;
    // (29 - 2) * 56 = 1512 would run past the end, so the offset stops at the greatest scroll,
    // 1180.
    QTest::newRow("last row: as far as the list goes") << "30" << 29 << 1180.0;
    QTest::newRow("not in the group: first row, top") << "99" << 0 << 0.0;
}

void TestChannelPicker::opensWithTheCurrentChannelThird() {
    QFETCH(QString, current);
    QFETCH(int, row);
    QFETCH(double, scroll);
    ChannelPickerState picker({group("categoria", channels(1, 30))}, "categoria", current);
    QCOMPARE(picker.initialRow(), row);
    // The argument is the greatest possible scroll, content height less list height: 1680 - 500 =
    // 1180.
    QCOMPARE(picker.initialScroll(30 * 56 - 500), scroll);
}

void TestChannelPicker::chipsAndRows() {
    ChannelPickerState picker(
        {group("categoria", channels(1, 3)), group("favoritos", {channel("9")})}, "categoria",
        QStringLiteral("2"));
    // The testers are attached before the group changes, so they also watch the signals the models
    // send while their contents are replaced.
    QAbstractItemModelTester chipTester(picker.chips());
    QAbstractItemModelTester rowTester(picker.rows());
    QAbstractListModel* chips = picker.chips();
    QCOMPARE(chips->rowCount(), 2);
    QCOMPARE(chips->data(chips->index(0), ChannelGroupChips::LabelRole).toString(),
             QStringLiteral("categoria (3)"));
    QVERIFY(chips->data(chips->index(0), ChannelGroupChips::SelectedRole).toBool());
    QAbstractListModel* rows = picker.rows();
    QCOMPARE(rows->rowCount(), 3);
    QCOMPARE(rows->data(rows->index(1), ChannelRows::NameRole).toString(),
             QStringLiteral("Canal 2"));
    QVERIFY(rows->data(rows->index(1), ChannelRows::CurrentRole).toBool());
    QVERIFY(!rows->data(rows->index(0), ChannelRows::CurrentRole).toBool());

    QSignalSpy changed(&picker, &ChannelPickerState::selectedGroupChanged);
    picker.selectGroup(0); // already selected: nothing
    QCOMPARE(changed.count(), 0);
    picker.selectGroup(1);
    QCOMPARE(changed.count(), 1);
    // `rows` is the same model object as before, now filled with the other group. A view can keep
    // its pointer across a change of group.
    QCOMPARE(rows->rowCount(), 1);
    QVERIFY(chips->data(chips->index(1), ChannelGroupChips::SelectedRole).toBool());
    QVERIFY(!chips->data(chips->index(0), ChannelGroupChips::SelectedRole).toBool());
    // Channel "2" is playing but is not in "favoritos", so no row there is the current one.
    QCOMPARE(picker.currentIndex(), -1);

    QSignalSpy picked(&picker, &ChannelPickerState::picked);
    picker.pick(0);
    // The signal carries the group first, then the row inside it.
    QCOMPARE(picked.takeFirst(), (QVariantList{1, 0}));
}

void TestChannelPicker::emptyGroupsShowTheirText() {
    // The active id matches neither group and both are empty, so the picker starts on the first,
    // which brings its own text.
    ChannelPickerState picker({group("favoritos", {}, QStringLiteral("Aún no tienes favoritos.")),
                               group("recientes", {})},
                              "categoria", QStringLiteral("1"));
    QVERIFY(picker.empty());
    QCOMPARE(picker.emptyText(), QStringLiteral("Aún no tienes favoritos."));
    picker.selectGroup(1);
    QCOMPARE(picker.emptyText(), QStringLiteral("No hay canales en esta lista."));
}

void TestChannelPicker::pageBuildsTheGroupsAtEveryOpening() {
    PlayerRig rig;
    int loads = 0;
    PlayerRequest request = liveRequest(4, 1);
    // Two of the four loaded groups clash on purpose: "categoria" has the id of the page's own
    // group, and "favoritos" comes twice.
    request.groupLoader = [&loads]() -> QCoro::Task<QList<ChannelGroup>> {
        ++loads;
        QList<ChannelGroup> loaded{
            ChannelGroup{.id = "categoria", .label = "Otra", .channels = channels(50, 2)},
            ChannelGroup{.id = "favoritos", .label = "Favoritos", .channels = {channel("7")}},
            ChannelGroup{.id = "favoritos", .label = "Repetido", .channels = {}},
            ChannelGroup{.id = "recientes", .label = "Recientes", .channels = {channel("2")}}};
        co_return loaded;
    };
    auto page = rig.open(request);
    QVERIFY(page->canPick());
    QSignalSpy opening(page.get(), &PlayerPageState::pickerOpening);
    page->openPicker();
    QTRY_VERIFY(page->pickerOpen());
    QCOMPARE(opening.count(), 1);
    QCOMPARE(loads, 1);
    const QList<ChannelGroup>& groups = page->picker()->groups();
    // The page's own group plus four loaded ones, less the two with an id already taken, makes
    // three. The earlier group wins: "categoria" keeps the label "Deportes" and channels 1 to 4,
    // not "Otra" with 50 and 51.
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[0].id, QStringLiteral("categoria"));
    QCOMPARE(groups[0].label, QStringLiteral("Deportes"));
    QCOMPARE(groups[0].channels, request.channels);
    QCOMPARE(groups[1].label, QStringLiteral("Favoritos"));
    QCOMPARE(groups[2].id, QStringLiteral("recientes"));
    // The current channel "2" is in the active context group.
    QCOMPARE(page->picker()->selectedGroup(), 0);
    QCOMPARE(page->picker()->currentIndex(), 1);
    // Keys belong to the picker while it is open; a second opening does nothing.
    QVERIFY(!page->handleKey(Qt::Key_Space, false));
    page->openPicker();
    QCOMPARE(loads, 1);
    page->closePicker();
    QVERIFY(!page->pickerOpen());
    page->openPicker();
    QTRY_VERIFY(page->pickerOpen());
    // The groups are not kept from one opening to the next; the loader runs again.
    QCOMPARE(loads, 2);

    // A page without a loader shows its own group alone; a page without channels has no
    // picker.
    PlayerRequest bare = liveRequest(3, 0);
    auto plain = rig.open(bare);
    plain->openPicker();
    QTRY_VERIFY(plain->pickerOpen());
    QCOMPARE(plain->picker()->groups().size(), 1);
    bare.channels.clear();
    auto none = rig.open(bare);
    QVERIFY(!none->canPick());
    none->openPicker();
    // An opening under way gets a chance to finish here. Without this turn of the event loop the
    // check below could pass merely for being early.
    QCoreApplication::processEvents();
    QVERIFY(!none->pickerOpen());
}

void TestChannelPicker::failedLoaderLeavesThePickerClosed() {
    PlayerRig rig;
    PlayerRequest request = liveRequest(3, 0);
    request.groupLoader = []() -> QCoro::Task<QList<ChannelGroup>> {
        throw std::runtime_error("catálogo no disponible");
        // Never reached, but co_return is what makes the lambda a coroutine. The exception is
        // therefore stored in the task and appears when it is awaited, instead of leaving the call
        // itself.
        co_return QList<ChannelGroup>{};
    };
    auto page = rig.open(request);
    page->openPicker();
    QCoreApplication::processEvents();
    QVERIFY(!page->pickerOpen());
    // It can be tried again.
    request.groupLoader = {};
    // This is a second page without a loader, so it opens on its own channels alone.
    auto retry = rig.open(request);
    retry->openPicker();
    QTRY_VERIFY(retry->pickerOpen());
}

void TestChannelPicker::pickFromRecentsReopensThere() {
    PlayerRig rig;
    PlayerRequest request = liveRequest(5, 0);
    request.groupLoader = []() -> QCoro::Task<QList<ChannelGroup>> {
        QList<ChannelGroup> loaded{ChannelGroup{
            .id = "recientes", .label = "Recientes", .channels = {channel("4"), channel("9")}}};
        co_return loaded;
    };
    auto page = rig.open(request);
    page->openPicker();
    QTRY_VERIFY(page->pickerOpen());
    QSignalSpy focus(page.get(), &PlayerPageState::focusRequested);
    // The page's own group is 0 and the loaded "recientes" is 1; its row 0 is channel "4".
    page->picker()->selectGroup(1);
    page->picker()->pick(0);
    // The first open came from rig.open(), the second from the pick.
    QTRY_COMPARE(rig.engine()->openCount(), 2);
    QVERIFY(!page->pickerOpen());
    QCOMPARE(focus.last().at(0).toString(), QStringLiteral("player"));
    QCOMPARE(page->activeGroupId(), QStringLiteral("recientes"));
    QCOMPARE(page->streamId(), QStringLiteral("4"));
    // Channel 4 is in the first group too, yet the picker opens on the recent ones.
    page->openPicker();
    QTRY_VERIFY(page->pickerOpen());
    // By channel alone, "4" would be found in group 0, row 3. The page remembers the group of the
    // pick as the active one, and that decides.
    QCOMPARE(page->picker()->selectedGroup(), 1);
    QCOMPARE(page->picker()->currentIndex(), 0);
}

void TestChannelPicker::escapeAndBackClose() {
    PlayerRig rig;
    auto page = rig.open(liveRequest(3, 0));
    QSignalSpy closed(page.get(), &PlayerPageState::pickerClosed);
    page->openPicker();
    QTRY_VERIFY(page->pickerOpen());
    page->picker()->close(); // Escape in the panel
    QVERIFY(!page->pickerOpen());
    QCOMPARE(closed.count(), 1);
    page->openPicker();
    QTRY_VERIFY(page->pickerOpen());
    // The true result says the page used up the back request on closing the picker.
    QVERIFY(page->handleBack()); // a back request closes it first
    QVERIFY(!page->pickerOpen());
    QCOMPARE(closed.count(), 2);
}

// The class with Q_OBJECT is declared in a .cpp, so the .moc file has to be included at the end.
LUMIVO_TEST_MAIN(TestChannelPicker)
#include "tst_channel_picker.moc"

/*
 * Sends arrow and Tab keys to real windows and checks which element has the focus afterwards,
 * whether the key was taken, and where the views have scrolled. Tests use either the shared
 * fixture page or a small scene written inline; each builds its own window, so no focus memory
 * passes from one to the next. They share FocusMotion, which is one object for the whole process:
 * its factor is 0 during the run, so positions can be read right after a key. A test that sets the
 * factor to 1 has to put it back to 0.
 */
#include "quick_view.h"
#include "test_main.h"
#include "ui/focus/focus_group.h"
#include "ui/focus/focus_motion.h"
#include "ui/focus/focus_navigator.h"

#include <QPropertyAnimation>
#include <QRegularExpression>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// An absolute path under the source folder given by the build, so the page is found from whatever
// folder the test is started in.
const QString kPage = QStringLiteral(LUMIVO_SOURCE_DIR "/tests/ui/fixtures/FocusPage.qml");

int keyOf(const QString& name) {
    static const QHash<QString, int> keys{{"Left", Qt::Key_Left},
                                          {"Right", Qt::Key_Right},
                                          {"Up", Qt::Key_Up},
                                          {"Down", Qt::Key_Down}};
    // A name that is not in the table gives 0, which is none of the arrow keys; a misspelt step
    // therefore moves nothing.
    return keys.value(name);
}

// Presses each arrow (a name, or "Name*n" for n presses) and tells, for the last one,
// whether anything took it.
bool arrows(QuickView& view, const QStringList& keys) {
    // With an empty list nothing is pressed and the answer stays false.
    bool taken = false;
    for (const QString& step : keys) {
        // "Right*4" splits into "Right" and "4" and is pressed four times; "Down" has no second
        // part and is pressed once.
        const QStringList parts = step.split(u'*');
        const int times = parts.size() > 1 ? parts[1].toInt() : 1;
        for (int i = 0; i < times; ++i) {
            // Overwritten at each press: when "Right*4" moves three times and then meets an end,
            // the answer is false. The release that follows makes the next press a new one and not
            // a held key.
            taken = view.press(keyOf(parts[0]));
            view.release(keyOf(parts[0]));
        }
    }
    return taken;
}

// A missing item gives NaN, which equals none of the positions expected here, so the comparison
// fails where a 0 could pass for a view at its start. A property the item does not have still
// reads as 0.
qreal prop(QQuickItem* item, const char* name) {
    return item ? item->property(name).toReal() : qQNaN();
}

} // namespace

// Directional focus in a real window: a rail beside rows of cards, grids, chip bars,
// dialogs and scrolled pages; every move by the window's own arrow keys.
class TestFocusNavigation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With the factor at 0 a view is at its final position when the key event returns, and the
    // tests need not wait for a glide.
    void initTestCase() { FocusMotion::instance().setFactor(0); }
    void cleanupTestCase() { FocusMotion::instance().setFactor(1); }

    void pageMoves_data();
    void pageMoves();
    void railAndPageComeBackToTheirLastElement();
    void rowsOfUnbuiltCards();
    void centresTheFocusedCard_data();
    void centresTheFocusedCard();
    void enteringAScrolledRowCentresTheCardInRowAndPage();
    void centringGlidesFromWhereTheRowIs();
    void heldArrowGlidesEvenlyAndShowsTheFocusAtOnce();
    void hiddenAndDisabledElementsArePassedOver();
    void nothingFocusedFocusesTheFirstElement();
    void viewsLeaveArrowsAtTheirEnds_data();
    void viewsLeaveArrowsAtTheirEnds();
    void gridMoves_data();
    void gridMoves();
    void chipBarAboveARow();
    void modalGroupKeepsTheFocus();
    void elementsBesideTheRootMoveToo();
    void scrolledAwayContentIsReached();
    void programmaticMoves();
};

void TestFocusNavigation::pageMoves_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("taken"); // the last arrow moved the focus

    QTest::newRow("right along a row") << "card0_0" << QStringList{"Right"} << "card0_1" << true;
    QTest::newRow("left along a row") << "card0_3" << QStringList{"Left"} << "card0_2" << true;
    QTest::newRow("down to the card below")
        << "card0_2" << QStringList{"Down"} << "card1_2" << true;
    QTest::newRow("up to the card above") << "card1_2" << QStringList{"Up"} << "card0_2" << true;
    // An arrow that finds nothing keeps the focus where it is and is left untaken, so rows of this
    // kind name the same element twice and end in false.
    QTest::newRow("up from the first row stays")
        << "card0_2" << QStringList{"Up"} << "card0_2" << false;
    QTest::newRow("left from a row's first card enters the rail at its level")
        << "card0_0" << QStringList{"Left"} << "rail1" << true;
    QTest::newRow("left from the second row's first card")
        << "card1_0" << QStringList{"Left"} << "rail5" << true;
    QTest::newRow("down the rail") << "rail0" << QStringList{"Down*3"} << "rail3" << true;
    QTest::newRow("down from the rail's end leaves it for the nearest card below")
        << "rail6" << QStringList{"Down"} << "card2_0" << true;
    QTest::newRow("the rail's top stays") << "rail0" << QStringList{"Up"} << "rail0" << false;
    QTest::newRow("left of the rail stays") << "rail2" << QStringList{"Left"} << "rail2" << false;
    QTest::newRow("right from the rail enters the page beside it")
        << "rail0" << QStringList{"Right"} << "card0_0" << true;
    // Right*4 reaches card0_4 and scrolls its row by 4 * 136 + 60 - 550 = 54; going down, card 4
    // of the next two rows does the same. Left lands on card2_3, whose row returns to 0, so the
    // card spans 408..528. Row 1 is still scrolled by 54, with card 3 at 354..474 and card 4 at
    // 490..610, and Up takes card 3, which overlaps more.
    QTest::newRow("a round trip") << "card0_0"
                                  << QStringList{"Right*4", "Down", "Down", "Left", "Up"}
                                  << "card1_3" << true;
}

void TestFocusNavigation::pageMoves() {
    QFETCH(QString, start);
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    QFETCH(bool, taken);
    const auto view = QuickView::fromFile(kPage);
    QVERIFY(view->show());
    // Only elements that are built can be found, so a starting card has to be among those the page
    // shows at its start.
    QQuickItem* first = view->find(start);
    QVERIFY(first);
    first->forceActiveFocus();
    QCOMPARE(arrows(*view, keys), taken);
    QCOMPARE(view->focusedName(), expected);
}

// Leaving the page for the rail and coming back returns to the same card, and the rail
// to its own last item, rather than to what lies beside.
void TestFocusNavigation::railAndPageComeBackToTheirLastElement() {
    const auto view = QuickView::fromFile(kPage);
    QVERIFY(view->show());
    view->find(QStringLiteral("card0_0"))->forceActiveFocus();
    // Down reaches card1_0 and three steps right card1_3. Three of the four steps left return to
    // card1_0, and the fourth enters the rail at rail5, the item at that row's level.
    arrows(*view, {"Down", "Right*3", "Left*4"});
    QCOMPARE(view->focusedName(), QStringLiteral("rail5"));
    arrows(*view, {"Down"});
    QCOMPARE(view->focusedName(), QStringLiteral("rail6"));
    arrows(*view, {"Right"});
    QCOMPARE(view->focusedName(), QStringLiteral("card1_0"));
    // By position card1_0 leads to rail5, as above; rail6 shows that the rail's own memory
    // decides.
    arrows(*view, {"Left"});
    QCOMPARE(view->focusedName(), QStringLiteral("rail6"));
    // An element named from outside (a page that switched the rail's selection) is where
    // entering lands next.
    arrows(*view, {"Right"});
    // This changes only the rail's memory, while the focus stays on the card until the next arrow.
    FocusGroup::of(view->find(QStringLiteral("rail")))
        ->setLastFocused(view->find(QStringLiteral("rail2")));
    arrows(*view, {"Left"});
    QCOMPARE(view->focusedName(), QStringLiteral("rail2"));
}

// Rows and cards beyond the screen do not exist until a move reaches them; the views'
// current index follows the focus.
void TestFocusNavigation::rowsOfUnbuiltCards() {
    const auto view = QuickView::fromFile(kPage);
    QVERIFY(view->show());
    QQuickItem* rows = view->find(QStringLiteral("rows"));
    view->find(QStringLiteral("card0_0"))->forceActiveFocus();
    // find() walks the items that exist, so null means that the card has not been built yet.
    QVERIFY(!view->find(QStringLiteral("card0_40")));
    QVERIFY(arrows(*view, {"Right*59"}));
    QCOMPARE(view->focusedName(), QStringLiteral("card0_59"));
    QCOMPARE(view->find(QStringLiteral("cards0"))->property("currentIndex").toInt(), 59);
    // The row's end: the arrow leaves the row for the nearest element to the right, the
    // partly shown last card of the row below (scene x 1268..1388).
    QVERIFY(arrows(*view, {"Right"}));
    QCOMPARE(view->focusedName(), QStringLiteral("card1_8"));
    // Back up: the card of the first row above where that card now sits, centred.
    QVERIFY(arrows(*view, {"Up"}));
    // Centring card1_8 scrolled its row to 8 * 136 + 60 - 550 = 598 and put the card at 490..610
    // in the viewport. Row 0 is at its end, 7044, so that span is 7534..7654 in its content: card
    // 55 (7480..7600) covers 66 pixels of it, card 56 (7616..7736) only 38.
    QCOMPARE(view->focusedName(), QStringLiteral("card0_55"));

    QVERIFY(!view->find(QStringLiteral("row11")));
    QVERIFY(arrows(*view, {"Down*11"}));
    // Only the part before the underscore is compared, since the column depends on how far each
    // row on the way was scrolled.
    QCOMPARE(view->focusedName().section(u'_', 0, 0), QStringLiteral("card11"));
    QCOMPARE(rows->property("currentIndex").toInt(), 11);
    QVERIFY(!arrows(*view, {"Down"}));
    QVERIFY(arrows(*view, {"Up*11"}));
    QCOMPARE(view->focusedName().section(u'_', 0, 0), QStringLiteral("card0"));
    QCOMPARE(rows->property("currentIndex").toInt(), 0);
}

void TestFocusNavigation::centresTheFocusedCard_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("row");
    QTest::addColumn<qreal>("rowX");  // the row's content position
    QTest::addColumn<qreal>("pageY"); // the page's content position
    // Cards are 120 wide, 16 apart; the row's viewport is 1100 wide, the page's 720 high
    // with rows of 240 whose cards' centres lie 128 down.
    QTest::newRow("the first card stays at the start") << QStringList{} << "cards0" << 0.0 << 0.0;
    // Card 10 starts at 1360 and has its centre at 1420; less half the viewport that is 870. The
    // ".0" keeps the sum a double, the type the qreal columns need.
    QTest::newRow("card 10 in the middle")
        << QStringList{"Right*10"} << "cards0" << 10 * 136 + 60 - 550.0 << 0.0;
    // Centring card 59 would ask for 59 * 136 + 60 - 550 = 7534, but the content of 8144 ends at a
    // position of 7044, so the view stops there.
    QTest::newRow("the last card at the end")
        << QStringList{"Right*59"} << "cards0" << 60 * 136 - 16 - 1100.0 << 0.0;
    // Centring card 0 would ask for 60 - 550 = -490; a view does not go before 0.
    QTest::newRow("back to the start")
        << QStringList{"Right*20", "Left*20"} << "cards0" << 0.0 << 0.0;
    QTest::newRow("row 2 in the middle of the page")
        << QStringList{"Down*2"} << "cards2" << 0.0 << 2 * 240 + 128 - 360.0;
    // Centring row 11 would ask for 2408, beyond the last position, 2880 - 720 = 2160.
    QTest::newRow("the last row at the page's end")
        << QStringList{"Down*11"} << "cards11" << 0.0 << 12 * 240 - 720.0;
}

void TestFocusNavigation::centresTheFocusedCard() {
    QFETCH(QStringList, keys);
    QFETCH(QString, row);
    QFETCH(qreal, rowX);
    QFETCH(qreal, pageY);
    const auto view = QuickView::fromFile(kPage);
    QVERIFY(view->show());
    view->find(QStringLiteral("card0_0"))->forceActiveFocus();
    arrows(*view, keys);
    QCOMPARE(prop(view->find(row), "contentX"), rowX);
    QCOMPARE(prop(view->find(QStringLiteral("rows")), "contentY"), pageY);
}

void TestFocusNavigation::enteringAScrolledRowCentresTheCardInRowAndPage() {
    const auto view = QuickView::fromFile(kPage);
    QVERIFY(view->show());
    view->find(QStringLiteral("card0_2"))->forceActiveFocus();
    QQuickItem* row1 = view->find(QStringLiteral("cards1"));
    // Scrolled from outside, without the focus: the move has to go by where the cards are now, not
    // by the row's current index, which would still point near its start.
    row1->setProperty("contentX", 3000);
    // The card of row 1 under card 2 of row 0 (scene x 452..572) is card 24 (444..564).
    QVERIFY(arrows(*view, {"Down"}));
    QCOMPARE(view->focusedName(), QStringLiteral("card1_24"));
    // The target is 2774, so the row moves back by 226 from where it was put; the page moves by 8
    // for row 1.
    QCOMPARE(prop(row1, "contentX"), 24 * 136 + 60 - 550.0);
    QCOMPARE(prop(view->find(QStringLiteral("rows")), "contentY"), 240 + 128 - 360.0);
}

// With the animations on: the row does not jump to the card first (as the view would, to
// show its new current item), it glides from where it is to the card's centring place.
void TestFocusNavigation::centringGlidesFromWhereTheRowIs() {
    const auto view = QuickView::fromFile(kPage);
    QVERIFY(view->show());
    view->find(QStringLiteral("card0_0"))->forceActiveFocus();
    arrows(*view, {"Right*10"});
    QQuickItem* row = view->find(QStringLiteral("cards0"));
    QCOMPARE(prop(row, "contentX"), 870.0);
    // Card 9 (1224..1344) now shows only its last 74 pixels.
    row->setProperty("contentX", 1270);
    // A ListView builds the cards of a new position at its next layout. Forcing it here makes sure
    // that card 9 exists before the arrow looks for it.
    QVERIFY(QMetaObject::invokeMethod(row, "forceLayout"));
    QVERIFY(view->find(QStringLiteral("card0_9")));

    FocusMotion::instance().setFactor(1);
    // The result is kept and checked only after the factor is 0 again: a failing QVERIFY leaves
    // the function at once and would leave the animations on for the following tests.
    const bool moved = arrows(*view, {"Left"});
    FocusMotion::instance().setFactor(0);
    QVERIFY(moved);
    QCOMPARE(view->focusedName(), QStringLiteral("card0_9"));
    QCOMPARE(row->property("currentIndex").toInt(), 9);
    // No event loop has run since the key, so the glide has not advanced yet. Any other value here
    // would be a jump made by the view itself.
    QCOMPARE(prop(row, "contentX"), 1270.0);
    // The animation is a child of the view, found by its object name, which ends in the property
    // it moves.
    auto* glide = row->findChild<QPropertyAnimation*>(QStringLiteral("lumivoCentring.contentX"));
    QVERIFY(glide);
    QCOMPARE(glide->state(), QAbstractAnimation::Running);
    QCOMPARE(glide->duration(), 200);
    QCOMPARE(glide->easingCurve().type(), QEasingCurve::OutCubic);
    // Card 9 starts at 1224, so the glide ends at 1224 + 60 - 550 = 734.
    QCOMPARE(glide->endValue().toReal(), 9 * 136 + 60 - 550.0);
}

// An arrow held down (its repeats): the page glides evenly in a few frames at each step,
// the focus marks (FocusMotion's factor) change at once; the key's release brings both
// back, as does a new press.
void TestFocusNavigation::heldArrowGlidesEvenlyAndShowsTheFocusAtOnce() {
    const auto view = QuickView::fromFile(kPage);
    QVERIFY(view->show());
    view->find(QStringLiteral("card0_0"))->forceActiveFocus();
    QQuickItem* rows = view->find(QStringLiteral("rows"));
    FocusMotion& motion = FocusMotion::instance();
    motion.setFactor(1);
    // Looked up again at each use, because there may be no animation before the first press and a
    // later step may have put another in its place.
    auto glide = [&] {
        return rows->findChild<QPropertyAnimation*>(QStringLiteral("lumivoCentring.contentY"));
    };
    struct Step {
        const char* what;
        bool repeat;
        int duration;
        QEasingCurve::Type easing;
    };
    const Step steps[] = {
        {"pressed", false, 200, QEasingCurve::OutCubic},
        {"first repeat", true, 50, QEasingCurve::Linear},
        {"second repeat", true, 50, QEasingCurve::Linear},
        {"pressed again", false, 200, QEasingCurve::OutCubic},
    };
    for (const Step& step : steps) {
        // A held key arrives as pairs of release and press, both marked as autorepeat. Such a
        // release must not count as letting go of the key.
        if (step.repeat)
            view->release(Qt::Key_Down, true);
        // The loop is not a data-driven test, so the step's name goes into the message to tell
        // which one failed.
        QVERIFY2(view->press(Qt::Key_Down, step.repeat), step.what);
        QVERIFY2(glide(), step.what);
        QCOMPARE(glide()->duration(), step.duration);
        QCOMPARE(glide()->easingCurve().type(), step.easing);
        QCOMPARE(motion.keyHeld(), step.repeat);
        // The factor was set to 1 above and reads 0 only while the key is held. The last step, a
        // new press without a real release before it, also has to bring it back to 1.
        QCOMPARE(motion.factor(), step.repeat ? 0.0 : 1.0);
    }
    // Holds the key once more, so that the real release after it has something to end.
    view->press(Qt::Key_Down, true);
    QVERIFY(motion.keyHeld());
    view->release(Qt::Key_Down);
    QVERIFY(!motion.keyHeld());
    QCOMPARE(motion.factor(), 1.0);
    motion.setFactor(0);
    // Four presses in the loop and one after it lead from row 0 to row 5.
    QCOMPARE(view->focusedName().section(u'_', 0, 0), QStringLiteral("card5"));
}

void TestFocusNavigation::hiddenAndDisabledElementsArePassedOver() {
    const auto view = QuickView::fromFile(kPage);
    QVERIFY(view->show());
    // One item hidden and the next disabled: a move that respected only one of the two would stop
    // at rail3 or rail4 instead of rail5.
    view->find(QStringLiteral("rail3"))->setVisible(false);
    view->find(QStringLiteral("rail4"))->setEnabled(false);
    view->find(QStringLiteral("rail2"))->forceActiveFocus();
    arrows(*view, {"Down"});
    QCOMPARE(view->focusedName(), QStringLiteral("rail5"));
}

void TestFocusNavigation::nothingFocusedFocusesTheFirstElement() {
    const auto view = QuickView::fromFile(kPage);
    QVERIFY(view->show());
    // The first arrow only gives the focus and does not move on from there: Down lands on card0_0,
    // not on the card below it.
    QVERIFY(arrows(*view, {"Down"}));
    QCOMPARE(view->focusedName(), QStringLiteral("card0_0"));
}

void TestFocusNavigation::viewsLeaveArrowsAtTheirEnds_data() {
    QTest::addColumn<bool>("keyNavigation");
    QTest::newRow("key navigation off") << false;
    QTest::newRow("key navigation left on is switched off") << true;
}

void TestFocusNavigation::viewsLeaveArrowsAtTheirEnds() {
    QFETCH(bool, keyNavigation);
    const QByteArray qml = R"(
        import QtQuick
        import Lumivo
        FocusRoot {
            width: 600; height: 600
            ListView {
                objectName: "list"
                width: 200; height: 300
                keyNavigationEnabled: )" +
                           QByteArray(keyNavigation ? "true" : "false") + R"(
                model: 3
                delegate: Rectangle {
                    objectName: "item" + index
                    width: 200; height: 60
                    activeFocusOnTab: true
                }
            }
            Rectangle { objectName: "below"; y: 400; width: 200; height: 60; activeFocusOnTab: true }
        })";
    QuickView view(qml, {600, 600});
    QVERIFY(view.show());
    // The expected warning has to be registered before it is printed, and a registered one that
    // does not come fails the test. So it is announced only for the scene that leaves key
    // navigation on.
    if (keyNavigation)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("key navigation")));
    view.find(QStringLiteral("item0"))->forceActiveFocus();
    QVERIFY(arrows(view, {"Down", "Down"}));
    QCOMPARE(view.focusedName(), QStringLiteral("item2"));
    QCOMPARE(view.find(QStringLiteral("list"))->property("currentIndex").toInt(), 2);
    // The third item is the list's last. A view handling the key itself could keep it here;
    // instead the arrow goes on to the element at y 400, outside the list.
    QVERIFY(arrows(view, {"Down"}));
    QCOMPARE(view.focusedName(), QStringLiteral("below"));
    QVERIFY(arrows(view, {"Up"}));
    QCOMPARE(view.focusedName(), QStringLiteral("item2"));
    // Off in both rows of the data, also where the scene asked for true.
    QCOMPARE(view.find(QStringLiteral("list"))->property("keyNavigationEnabled").toBool(), false);
}

void TestFocusNavigation::gridMoves_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");
    // Five columns, thirteen cells: the last row holds 10, 11 and 12.
    QTest::newRow("down a column") << 2 << "Down" << 7;
    QTest::newRow("down into the last row") << 7 << "Down" << 12;
    // Cell 9 is in the fifth column, and the cell below it would be 14, which does not exist.
    QTest::newRow("down past a short last row lands on its last cell") << 9 << "Down" << 12;
    QTest::newRow("up a column") << 7 << "Up" << 2;
    QTest::newRow("right along a line") << 5 << "Right" << 6;
    // Cell 5 comes next in the model but lies at the start of the line below, so position decides
    // and not the index.
    QTest::newRow("right at a line's end does not wrap") << 4 << "Right" << 4;
    QTest::newRow("left at a line's start does not wrap") << 5 << "Left" << 5;
    QTest::newRow("down from the last row stays") << 11 << "Down" << 11;
}

void TestFocusNavigation::gridMoves() {
    QFETCH(int, start);
    QFETCH(QString, key);
    QFETCH(int, expected);
    QuickView view(R"(
        import QtQuick
        import Lumivo
        FocusRoot {
            width: 800; height: 600
            GridView {
                objectName: "grid"
                width: 500; height: 600
                cellWidth: 100; cellHeight: 150
                keyNavigationEnabled: false
                model: 13
                delegate: LumivoFocusable { objectName: "cell" + index; width: 90; height: 140 }
            }
        })",
                   {800, 600});
    QVERIFY(view.show());
    view.find(QStringLiteral("cell%1").arg(start))->forceActiveFocus();
    arrows(view, {key});
    QCOMPARE(view.focusedName(), QStringLiteral("cell%1").arg(expected));
    // Holds for the rows that stay as well: giving the starting cell the focus by code already
    // made it the grid's current one.
    QCOMPARE(view.find(QStringLiteral("grid"))->property("currentIndex").toInt(), expected);
}

// A bar of chips (a group of its own) over a row of cards.
void TestFocusNavigation::chipBarAboveARow() {
    QuickView view(R"(
        import QtQuick
        import Lumivo
        FocusRoot {
            width: 1000; height: 500
            Row {
                Focus.group: true
                spacing: 10
                Repeater {
                    model: 4
                    LumivoFocusable { objectName: "chip" + index; width: 90; height: 40 }
                }
            }
            ListView {
                y: 80; width: 1000; height: 200
                orientation: ListView.Horizontal
                keyNavigationEnabled: false
                spacing: 20
                model: 20
                delegate: LumivoFocusable { objectName: "card" + index; width: 130; height: 180 }
            }
        })",
                   {1000, 500});
    QVERIFY(view.show());
    view.find(QStringLiteral("chip0"))->forceActiveFocus();
    arrows(view, {"Right*2"});
    QCOMPARE(view.focusedName(), QStringLiteral("chip2"));
    // chip2 spans 200..290: card1 (150..280) lies under it.
    arrows(view, {"Down"});
    QCOMPARE(view.focusedName(), QStringLiteral("card1"));
    // chip2 was the last chip with the focus, yet Up lands on chip3. Here the position decides,
    // unlike in the rail, which is entered at its remembered item.
    arrows(view, {"Right*3", "Up"});
    // card4 spans 600..730, right of every chip: the nearest chip.
    QCOMPARE(view.focusedName(), QStringLiteral("chip3"));
}

void TestFocusNavigation::modalGroupKeepsTheFocus() {
    QuickView view(R"(
        import QtQuick
        import Lumivo
        FocusRoot {
            width: 800; height: 600
            Rectangle { objectName: "behind"; width: 100; height: 50; activeFocusOnTab: true }
            Rectangle { objectName: "behindRight"; x: 700; y: 300; width: 100; height: 50; activeFocusOnTab: true }
            Item {
                Focus.modal: true
                x: 200; y: 200; width: 400; height: 200
                Rectangle { objectName: "no"; x: 20; y: 120; width: 150; height: 50; activeFocusOnTab: true }
                Rectangle { objectName: "yes"; x: 230; y: 120; width: 150; height: 50; activeFocusOnTab: true }
            }
        })",
                   {800, 600});
    QVERIFY(view.show());
    view.find(QStringLiteral("no"))->forceActiveFocus();
    QVERIFY(arrows(view, {"Right"}));
    QCOMPARE(view.focusedName(), QStringLiteral("yes"));
    // behindRight lies to the right and behind lies above, but both are outside the modal group,
    // so the arrows are left untaken instead of leaving it.
    QVERIFY(!arrows(view, {"Right"}));
    QVERIFY(!arrows(view, {"Up"}));
    QCOMPARE(view.focusedName(), QStringLiteral("yes"));
    // Tab and Shift+Tab go round the group's two elements, never out of it.
    for (const auto& [key, expected] :
         {std::pair{Qt::Key_Tab, "no"}, {Qt::Key_Tab, "yes"}, {Qt::Key_Backtab, "no"},
          {Qt::Key_Backtab, "yes"}, {Qt::Key_Backtab, "no"}}) {
        // Pressed directly, because keyOf() knows only the arrows. From "yes", the last element,
        // the first Tab goes round to "no"; the second Backtab goes round the other way, from "no"
        // to "yes".
        QVERIFY(view.press(key));
        view.release(key);
        QCOMPARE(view.focusedName(), QString::fromLatin1(expected));
    }
    // The focus put behind the open group by code: the next arrow or Tab goes into it.
    for (const int key : {int(Qt::Key_Down), int(Qt::Key_Tab), int(Qt::Key_Backtab)}) {
        // Set again in each round, since the key before it moved the focus into the group. Either
        // of the two elements is a right answer; what counts is that the focus is inside.
        view.find(QStringLiteral("behind"))->forceActiveFocus();
        QVERIFY(view.press(key));
        view.release(key);
        QVERIFY2(view.focusedName() == u"no" || view.focusedName() == u"yes",
                 qPrintable(view.focusedName()));
    }
}

// A popup lives in the window's overlay, beside the application's root item: its arrows
// never pass through FocusRoot, which still moves them.
void TestFocusNavigation::elementsBesideTheRootMoveToo() {
    QuickView view(R"(
        import QtQuick
        import Lumivo
        FocusRoot {
            width: 800; height: 600
            Rectangle { objectName: "page"; width: 100; height: 50; activeFocusOnTab: true }
            Item {
                objectName: "popup"
                Focus.modal: true
                x: 200; y: 200; width: 400; height: 200
                Rectangle { objectName: "first"; width: 150; height: 50; activeFocusOnTab: true }
                Rectangle { objectName: "second"; x: 200; width: 150; height: 50; activeFocusOnTab: true }
            }
        })",
                   {800, 600});
    QVERIFY(view.show());
    // Both items are looked up before the popup is moved: find() starts at the scene's root and
    // would no longer reach them afterwards.
    QQuickItem* popup = view.find(QStringLiteral("popup"));
    QQuickItem* first = view.find(QStringLiteral("first"));
    // Where a popup puts itself.
    popup->setParentItem(view.window().contentItem());
    first->forceActiveFocus();
    QVERIFY(arrows(view, {"Right"}));
    QCOMPARE(view.focusedName(), QStringLiteral("second"));
    QVERIFY(!arrows(view, {"Right"}));
    QVERIFY(arrows(view, {"Left"}));
    QCOMPARE(view.focusedName(), QStringLiteral("first"));
}

// A page that is one tall Flickable: the next element below the screen is reached and
// brought to the middle.
void TestFocusNavigation::scrolledAwayContentIsReached() {
    QuickView view(R"(
        import QtQuick
        import Lumivo
        FocusRoot {
            width: 600; height: 720
            Flickable {
                objectName: "page"
                anchors.fill: parent
                contentHeight: column.height
                Column {
                    id: column
                    spacing: 500
                    Repeater {
                        model: 4
                        LumivoFocusable { objectName: "block" + index; width: 600; height: 300 }
                    }
                }
            }
        })",
                   {600, 720});
    QVERIFY(view.show());
    view.find(QStringLiteral("block0"))->forceActiveFocus();
    QVERIFY(arrows(view, {"Down"}));
    // Blocks of 300 with gaps of 500 start 800 apart, so block1 begins below the 720 high window
    // and has its centre at 950.
    QCOMPARE(view.focusedName(), QStringLiteral("block1"));
    // block1 spans 800..1100 of content 2700 high.
    QCOMPARE(prop(view.find(QStringLiteral("page")), "contentY"), 950 - 360.0);
    QVERIFY(arrows(view, {"Down*2"}));
    QCOMPARE(view.focusedName(), QStringLiteral("block3"));
    // Centring block3 (2400..2700) would ask for 2550 - 360 = 2190; the page ends at 1980.
    QCOMPARE(prop(view.find(QStringLiteral("page")), "contentY"), 2700 - 720.0);
    QVERIFY(!arrows(view, {"Down"}));
}

void TestFocusNavigation::programmaticMoves() {
    const auto view = QuickView::fromFile(kPage);
    QVERIFY(view->show());
    QQuickItem* card = view->find(QStringLiteral("card0_0"));
    card->forceActiveFocus();
    bool moved = false;
    // invokeMethod() itself only tells whether the call could be made; whether the focus moved
    // comes back in moved, so both are checked.
    QVERIFY(
        QMetaObject::invokeMethod(view->root(), "move", Q_RETURN_ARG(bool, moved),
                                  Q_ARG(lumivo::FocusNavigator::Direction, FocusNavigator::Right)));
    QVERIFY(moved);
    QCOMPARE(view->focusedName(), QStringLiteral("card0_1"));

    // A plain object outside the window's scene, to show that a move can be asked for from QML
    // code that is not an item.
    QQmlComponent mover(view->window().engine());
    mover.setData(R"(
        import QtQuick
        import Lumivo
        QtObject {
            property Item from
            function down() { return FocusNavigator.move(from, FocusNavigator.Down) }
        })",
                  QUrl(QStringLiteral("file:///ui-test/Mover.qml")));
    std::unique_ptr<QObject> object(mover.create());
    QVERIFY2(object, qPrintable(mover.errorString()));
    object->setProperty("from", QVariant::fromValue(card));
    // A function written in QML without types hands its result back as a QVariant.
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(object.get(), "down", Q_RETURN_ARG(QVariant, result)));
    QVERIFY(result.toBool());
    // "from" is card0_0, but the focus was on card0_1 and lands below that one: the move starts at
    // the focused element, not at the item passed in.
    QCOMPARE(view->focusedName(), QStringLiteral("card1_1"));
}

LUMIVO_TEST_MAIN(TestFocusNavigation)
#include "tst_focus_navigation.moc"

/*
 * Drives the focus wrappers through a real window with scripted keys, QTest keys and the mouse,
 * then compares what the scene logged, which item has the focus, and the ring and scale on show.
 * The tests that need a window build a fresh QuickView, so neither focus nor log carries over from
 * one to the next. What they share is application-wide: the manual timer source and the motion
 * factor, set before the first test and put back after the last. The shadow test works on patch
 * images alone, and the screenshot test checks single pixels of a grabbed window.
 */
#include "key_script.h"
#include "manual_clock.h"
#include "quick_view.h"
#include "test_main.h"
#include "ui/focus/box_shadow.h"
#include "ui/focus/focus_motion.h"
#include "ui/focus/focusable_item.h"

#include <QDir>
#include <QStyleHints>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// A row of the two wrappers on a page. The page's own item logs every key that reaches
// it (so the wrappers' leftovers show) and lets them travel on to the focus engine.
const QByteArray kScene = R"(
    import QtQuick
    import Lumivo
    FocusRoot {
        id: root
        width: 900; height: 300
        property var log: []
        function note(what) { log = log.concat([what]) }
        function nameOf(key) {
            switch (key) {
            case Qt.Key_Left: return "Left"
            case Qt.Key_Right: return "Right"
            case Qt.Key_Return: return "Return"
            case Qt.Key_Enter: return "Enter"
            case Qt.Key_Space: return "Space"
            case Qt.Key_Select: return "Select"
            case Qt.Key_Menu: return "Menu"
            default: return String(key)
            }
        }
        Rectangle { anchors.fill: parent; color: "#0B101A" }
        Item {
            anchors.fill: parent
            Keys.onPressed: (event) => { root.note("page:" + root.nameOf(event.key)); event.accepted = false }
            LumivoFocusable {
                id: card; objectName: "card"; x: 20; y: 40; width: 120; height: 180
                longPressEnabled: true
                onTapped: root.note("card.tap")
                onLongPressed: root.note("card.long")
            }
            LumivoFocusable {
                objectName: "plain"; x: 160; y: 40; width: 120; height: 180
                onTapped: root.note("plain.tap")
                onLongPressed: root.note("plain.long")
            }
            LumivoFocusWrapper {
                objectName: "tile"; x: 300; y: 40; width: 120; height: 180
                onTapped: root.note("tile.tap")
            }
            LumivoFocusable {
                objectName: "opener"; x: 440; y: 40; width: 120; height: 180
                longPressEnabled: true
                onTapped: root.note("opener.tap")
                onLongPressed: { root.note("opener.long"); menu.forceActiveFocus() }
            }
            LumivoFocusable {
                id: menu; objectName: "menu"; x: 580; y: 40; width: 120; height: 180
                longPressEnabled: true
                onTapped: root.note("menu.tap")
                onLongPressed: root.note("menu.long")
            }
            LumivoFocusWrapper {
                objectName: "classicOpener"; x: 720; y: 40; width: 120; height: 180
                onTapped: { root.note("classicOpener.tap"); menu.forceActiveFocus() }
            }
        }
    })";

// The colour the wrapper's ring shows; transparent while it has none or hides it (the
// classic wrappers make theirs only while the focus shows on them).
QColor ringOf(QQuickItem* wrapper) {
    QQuickItem* ring = QuickView::findIn(wrapper, QStringLiteral("focusRing"));
    if (!ring || !ring->isVisible())
        return QColor(Qt::transparent);
    // The border is a grouped property, so its colour has to be read in two steps, through the
    // object the property returns.
    return ring->property("border").value<QObject*>()->property("color").value<QColor>();
}

// Compares channel by channel, bounds included, and leaves alpha out. With the default tolerance
// an expected red of 42 (#2A) accepts 39 to 45, which leaves room for blending at a ring's edge.
bool near(QRgb pixel, const QColor& expected, int tolerance = 3) {
    const QColor c(pixel);
    return qAbs(c.red() - expected.red()) <= tolerance &&
           qAbs(c.green() - expected.green()) <= tolerance &&
           qAbs(c.blue() - expected.blue()) <= tolerance;
}

} // namespace

// The focus wrappers in a real window: the window's own key events, autorepeat included,
// with the long-press timer on a manual clock.
class TestFocusWrappers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // QtTest pairs this with keys() by its name and runs keys() once for each row added here.
    void keys_data();
    void keys();
    void qtTestKeysTapOnRelease();
    void mouseClickTaps();
    void mousePressAndHold();
    void hoverShowsTheGreyRingWithoutScaling();
    void autofocusTakesTheFocusWhenShown();
    void autofocusWaitsForItsGroupToBeEntered();
    void shadowPatch();
    void screenshot();

private:
    // Must stay declared before m_timers, which is constructed from it; members are built in
    // declaration order and destroyed in reverse.
    ManualClock m_clock;
    ManualTimerSource m_timers{m_clock};
};

// With a motion factor of 0 the tests can read a scale or grab the window right after a focus
// change, without waiting for an animation. The timer source makes a hold last as long as a script
// says, not as long as the machine takes.
void TestFocusWrappers::initTestCase() {
    FocusMotion::instance().setFactor(0);
    FocusableItem::setTimerSource(&m_timers);
}

// The source is a member of this object, so the static pointer to it is cleared before the object
// goes away.
void TestFocusWrappers::cleanupTestCase() {
    FocusableItem::setTimerSource(nullptr);
    FocusMotion::instance().setFactor(1);
}

void TestFocusWrappers::keys_data() {
    // Each row plays a key script (key_script.h) in the window, starting on `start`.
    QTest::addColumn<QString>("start");
    // In a script "+" is a key-down, "-" a key-up, "*" a repeated key-down and "~" a repeated
    // key-up; a step such as "650ms" lets the manual clock run on.
    QTest::addColumn<QStringList>("script");
    // The scene's whole log in order. The page notes key-downs only, so a key-up that travels on
    // leaves no entry here and shows just in the next column.
    QTest::addColumn<QStringList>("log");
    // One character for each key event sent, "H" if something accepted it and "." if nothing did.
    // Waits add none: a script of seven key steps and one wait expects seven characters.
    QTest::addColumn<QString>("handled");
    // The name of the item that holds the focus once the script has ended.
    QTest::addColumn<QString>("focus");

    QTest::newRow("card: a quick OK taps once, on release")
        << "card" << QStringList{"+Select", "-Select"} << QStringList{"card.tap"} << "HH"
        << "card";
    QTest::newRow("card: Enter, keypad Enter and Space tap")
        << "card" << QStringList{"+Return", "-Return", "+Enter", "-Enter", "+Space", "-Space"}
        << QStringList{"card.tap", "card.tap", "card.tap"} << "HHHHHH"
        << "card";
    // The repeats in between neither restart the hold nor count as presses of their own. They are
    // still accepted, so the page logs nothing, and the final key-up is swallowed because the long
    // press has already used up this hold.
    QTest::newRow("card: a 650 ms hold is one long press and no tap")
        << "card" << QStringList{"+Select", "*Select", "~Select", "*Select",
                                 "650ms",   "~Select", "*Select", "-Select"}
        << QStringList{"card.long"} << "HHHHHHH"
        << "card";
    // Without a long press there is nothing for the 650 ms to trigger, so the key stays an
    // ordinary press however long it is held.
    QTest::newRow("card without a long press: a held key taps at release")
        << "plain" << QStringList{"+Select", "*Select", "650ms", "*Select", "-Select"}
        << QStringList{"plain.tap"} << "HHHH"
        << "plain";
    // No wait in the script: the long press comes with the key-down, and the card accepts the
    // key-up as well.
    QTest::newRow("card: the context-menu key is a long press at once")
        << "card" << QStringList{"+Menu", "-Menu"} << QStringList{"card.long"} << "HH"
        << "card";
    QTest::newRow("card without a long press: the context-menu key travels on")
        << "plain" << QStringList{"+Menu"} << QStringList{"page:Menu"} << "."
        << "plain";
    // The "H" for the key-down comes from beyond the page, which logs the key and leaves it
    // unaccepted. The key-up finds no taker and gives ".".
    QTest::newRow("card: arrows travel on and move the focus")
        << "card" << QStringList{"+Right", "-Right"} << QStringList{"page:Right"} << "H."
        << "plain";
    // The classic wrapper acts on the key-down and leaves the key-up alone, hence "H." for each of
    // the two keys.
    QTest::newRow("tile: Enter and select activate on key-down")
        << "tile" << QStringList{"+Return", "-Return", "+Select", "-Select"}
        << QStringList{"tile.tap", "tile.tap"} << "H.H."
        << "tile";
    QTest::newRow("tile: Space and keypad Enter travel on")
        << "tile" << QStringList{"+Space", "-Space", "+Enter"}
        << QStringList{"page:Space", "page:Enter"} << "..."
        << "tile";
    // Only the first key-down is taken. The two repeated ones reach the page, giving two
    // "page:Return" entries, while the repeated and the final key-up account for the other two
    // dots.
    QTest::newRow("tile: key-repeat does not activate again")
        << "tile" << QStringList{"+Return", "*Return", "~Return", "*Return", "650ms", "-Return"}
        << QStringList{"tile.tap", "page:Return", "page:Return"} << "H...."
        << "tile";
    QTest::newRow("tile: arrows travel on")
        << "tile" << QStringList{"+Left"} << QStringList{"page:Left"} << "H"
        << "plain";
    // A key-up acts only on the element that saw its key-down, and a press is forgotten
    // when the focus moves on.
    QTest::newRow("a long press that moves the focus: its release does not tap there")
        << "opener" << QStringList{"+Select", "650ms", "-Select"} << QStringList{"opener.long"}
        << "HH"
        << "menu";
    // The key-up arrives at "plain", which never saw the key-down. It accepts the event, so the
    // third character is "H", but it does not tap. The 650 ms come after the move and show that
    // the card's hold ended with its focus.
    QTest::newRow("a press, then the focus moves: no long press and no tap")
        << "card" << QStringList{"+Select", "+Right", "650ms", "-Select"}
        << QStringList{"page:Right"} << "HHH"
        << "plain";
    // The tile moves the focus while its key is still down, so "menu" gets a key-up without a
    // key-down. The wait is longer than a long press needs and shows that "menu" does not count
    // the held key as its own.
    QTest::newRow("a classic tile opening a card: the key-up does not tap the card")
        << "classicOpener" << QStringList{"+Return", "650ms", "-Return"}
        << QStringList{"classicOpener.tap"} << "HH"
        << "menu";
}

// Plays one row in a window of its own. The script player hands each key step to the lambda, which
// sends it to the window and returns the answer that goes into the "handled" string.
void TestFocusWrappers::keys() {
    QFETCH(QString, start);
    QFETCH(QStringList, script);
    QFETCH(QStringList, log);
    QFETCH(QString, handled);
    QFETCH(QString, focus);
    QuickView view(kScene, {900, 300});
    QVERIFY(view.show());
    // The scene gives no item the focus by itself, so the row's starting point has to be set
    // before the first key.
    view.find(start)->forceActiveFocus();
    const QString answered = playKeyScript(script, m_timers, [&](const KeyStep& step) {
        return view.key(step.press ? QEvent::KeyPress : QEvent::KeyRelease, step.key,
                        step.autoRepeat);
    });
    QCOMPARE(view.root()->property("log").toStringList(), log);
    QCOMPARE(answered, handled);
    QCOMPARE(view.focusedName(), focus);
    // Checked while the view is still alive, so a hold timer must have been stopped by the wrapper
    // and not by its destruction. The timer source outlives the row, and a leftover would run on
    // into the next one.
    QCOMPARE(m_timers.activeCount(), 0);
}

// The same through QTest's own key events, as the platform sends them.
void TestFocusWrappers::qtTestKeysTapOnRelease() {
    QuickView view(kScene, {900, 300});
    QVERIFY(view.show());
    view.find(QStringLiteral("card"))->forceActiveFocus();
    QTest::keyPress(&view.window(), Qt::Key_Return);
    // The empty log between key-down and key-up is what shows that the card taps on release.
    QCOMPARE(view.root()->property("log").toStringList(), QStringList());
    QTest::keyRelease(&view.window(), Qt::Key_Return);
    QCOMPARE(view.root()->property("log").toStringList(), QStringList{"card.tap"});
    QTest::keyClick(&view.window(), Qt::Key_Right);
    QCOMPARE(view.focusedName(), QStringLiteral("plain"));
    // The second Right goes from "plain" to "tile". The key-down alone then logs "tile.tap", as
    // the classic wrapper does not wait for the key-up.
    QTest::keyClick(&view.window(), Qt::Key_Right);
    QTest::keyPress(&view.window(), Qt::Key_Return);
    QCOMPARE(view.root()->property("log").toStringList(),
             (QStringList{"card.tap", "page:Right", "page:Right", "tile.tap"}));
}

void TestFocusWrappers::mouseClickTaps() {
    QuickView view(kScene, {900, 300});
    QVERIFY(view.show());
    // The points are the centres of two wrappers in scene coordinates: card at 20 + 120 / 2 = 80
    // and tile at 300 + 60 = 360, both at 40 + 180 / 2 = 130 down.
    QTest::mouseClick(&view.window(), Qt::LeftButton, {}, QPoint(80, 130));
    QTest::mouseClick(&view.window(), Qt::LeftButton, {}, QPoint(360, 130));
    QCOMPARE(view.root()->property("log").toStringList(), (QStringList{"card.tap", "tile.tap"}));
}

// A held button is a long press on a card that has one, and an ordinary click on one
// that has not. The platform's hold time is shortened so nothing waits long.
void TestFocusWrappers::mousePressAndHold() {
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mousePressAndHoldInterval();
    // The hint belongs to the whole application. It is put back before the first check, since a
    // failing check returns from the function at once and would leave the 10 ms in force for the
    // tests that follow.
    hints->setMousePressAndHoldInterval(10);
    QuickView view(kScene, {900, 300});
    hints->setMousePressAndHoldInterval(interval);
    QVERIFY(view.show());
    auto log = [&] { return view.root()->property("log").toStringList(); };
    QTest::mousePress(&view.window(), Qt::LeftButton, {}, QPoint(80, 130));
    // The hold is timed by the platform here and not by the manual clock, so the check runs the
    // event loop until the entry appears. The button is still down at that point.
    QTRY_COMPARE(log(), QStringList{"card.long"});
    QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, QPoint(80, 130));
    // The release after a long press adds no "card.tap".
    QCOMPARE(log(), QStringList{"card.long"});

    QTest::mousePress(&view.window(), Qt::LeftButton, {}, QPoint(220, 130));
    // Real time, well past the 10 ms set above, so the click on "plain" (centre 160 + 60 = 220)
    // counts as a held one and still ends as a tap.
    QTest::qWait(50);
    QTest::mouseRelease(&view.window(), Qt::LeftButton, {}, QPoint(220, 130));
    QCOMPARE(log(), (QStringList{"card.long", "plain.tap"}));
}

void TestFocusWrappers::hoverShowsTheGreyRingWithoutScaling() {
    QuickView view(kScene, {900, 300});
    QVERIFY(view.show());
    QQuickItem* card = view.find(QStringLiteral("card"));
    QCOMPARE(ringOf(card).alpha(), 0);
    QTest::mouseMove(&view.window(), QPoint(80, 130));
    // Hover reaches the item through the event loop, so this has to be waited for; the values
    // after it follow from the hovered state and are read directly.
    QTRY_VERIFY(card->property("hovered").toBool());
    QVERIFY(card->property("highlighted").toBool());
    QCOMPARE(ringOf(card), QColor(QStringLiteral("#2A3647")));
    QCOMPARE(card->scale(), 1.0);

    // The pointer is still over the card, so this shows that the focus colour wins over the hover
    // grey.
    card->forceActiveFocus();
    QCOMPARE(ringOf(card), QColor(Qt::white));
    QCOMPARE(card->scale(), 1.04);
    // Moves the pointer to a spot outside the wrappers. The card stays highlighted because the
    // focus alone is enough for that.
    QTest::mouseMove(&view.window(), QPoint(5, 5));
    QTRY_VERIFY(!card->property("hovered").toBool());
    QVERIFY(card->property("highlighted").toBool());

    QQuickItem* tile = view.find(QStringLiteral("tile"));
    QCOMPARE(ringOf(tile).alpha(), 0);
    // Taking the focus must also undo the card's look: its scale returns to 1 and its ring
    // disappears, as the last two checks of this test show.
    tile->forceActiveFocus();
    QCOMPARE(ringOf(tile), QColor(QStringLiteral("#FFAB40")));
    QCOMPARE(tile->scale(), 1.05);
    QCOMPARE(card->scale(), 1.0);
    QCOMPARE(ringOf(card).alpha(), 0);
}

void TestFocusWrappers::autofocusTakesTheFocusWhenShown() {
    QuickView view(R"(
        import QtQuick
        import Lumivo
        Item {
            width: 400; height: 300
            property alias later: later
            LumivoFocusable { objectName: "first"; width: 100; height: 100 }
            LumivoFocusable { objectName: "second"; x: 150; width: 100; height: 100; autofocus: true }
            Item {
                id: later
                visible: false
                LumivoFocusable { objectName: "third"; y: 150; width: 100; height: 100; autofocus: true }
            }
        })",
                   {400, 300});
    QVERIFY(view.show());
    // "first" comes earlier in the scene, so it is the autofocus flag and not the order that
    // decides.
    QCOMPARE(view.focusedName(), QStringLiteral("second"));
    // Moves the focus off the autofocus item first, so that the change below can only come from
    // "third" becoming visible. It happens within setVisible(), as no event loop runs before the
    // check.
    view.find(QStringLiteral("first"))->forceActiveFocus();
    view.root()->property("later").value<QQuickItem*>()->setVisible(true);
    QCOMPARE(view.focusedName(), QStringLiteral("third"));
}

// The shell's case: a page built while the user walks the rail must leave the focus on
// the rail; going into the page lands on what it wanted focused.
void TestFocusWrappers::autofocusWaitsForItsGroupToBeEntered() {
    QuickView view(R"(
        import QtQuick
        import Lumivo
        FocusRoot {
            width: 600; height: 400
            property alias page: page
            FocusScope {
                objectName: "rail"; width: 120; height: 400
                focus: true
                Focus.group: true
                LumivoFocusable { objectName: "railItem"; y: 150; width: 100; height: 100; focus: true }
            }
            FocusScope {
                objectName: "pageArea"; x: 150; width: 450; height: 400
                Focus.group: true
                Focus.restoreLast: true
                Focus.autofocusWaits: true
                FocusScope {
                    id: page
                    anchors.fill: parent
                    visible: false
                    LumivoFocusable { objectName: "near"; y: 150; width: 100; height: 100 }
                    LumivoFocusable { objectName: "wanted"; x: 200; y: 20; width: 100; height: 100; autofocus: true }
                }
            }
        })",
                   {600, 400});
    QVERIFY(view.show());
    QCOMPARE(view.focusedName(), QStringLiteral("railItem"));
    // The page's "wanted" asks for the focus as it becomes visible, but its group has
    // autofocusWaits set and the focus is elsewhere, so the request is kept for later.
    view.root()->property("page").value<QQuickItem*>()->setVisible(true);
    QCOMPARE(view.focusedName(), QStringLiteral("railItem"));
    // A key pressed now still belongs to the rail; Right goes into the page.
    view.press(Qt::Key_Right);
    view.release(Qt::Key_Right);
    // By position "near" would be the natural target: it starts at x 150, level with the rail item
    // at y 150, while "wanted" lies further off and higher up. Landing on "wanted" shows that the
    // waiting request was honoured.
    QCOMPARE(view.focusedName(), QStringLiteral("wanted"));
}

// The shadow's nine-patch: opaque colour in the middle, fading to nothing at the edge.
void TestFocusWrappers::shadowPatch() {
    const BoxShadow::Patch patch = BoxShadow::makePatch(10, 18, 0, QColor(0, 0, 0, 102));
    // For these values the shadow reaches 27 pixels past the box, one and a half times the 18
    // passed in. The border is 54, and the image is 2 * 54 + 1 = 109 pixels wide: two borders
    // around a single middle pixel at index 54.
    QCOMPARE(patch.reach, 27);
    QCOMPARE(patch.border, 27 + 27);
    QCOMPARE(patch.image.width(), 2 * patch.border + 1);
    const int middle = patch.border;
    QVERIFY(qAbs(qAlpha(patch.image.pixel(middle, middle)) - 102) <= 1);
    // The left edge and the corner must be fully transparent, or the stretched patch would show a
    // visible outline where it ends.
    QCOMPARE(qAlpha(patch.image.pixel(0, middle)), 0);
    QCOMPARE(qAlpha(patch.image.pixel(0, 0)), 0);
    // The box's edge is half covered.
    QVERIFY(qAbs(qAlpha(patch.image.pixel(patch.reach, middle)) - 51) <= 3);

    const BoxShadow::Patch sharp = BoxShadow::makePatch(12, 0, 2, QColor(255, 171, 64));
    // With 0 as the second argument there is no reach, and the middle keeps the full alpha of 255.
    QCOMPARE(sharp.reach, 0);
    QCOMPARE(qAlpha(sharp.image.pixel(sharp.border, sharp.border)), 255);

    // Shadows of the same values share one patch, made once; other values get their own.
    const BoxShadow::Patch shared = BoxShadow::sharedPatch(10, 18, 0, QColor(0, 0, 0, 102));
    // Compares pixels, so the shared patch has to look like one made directly with the same
    // values.
    QCOMPARE(shared.image, patch.image);
    QCOMPARE(shared.border, patch.border);
    // Equal cache keys mean the same image data and not just equal pixels; a patch painted anew
    // would have a different key.
    QCOMPARE(BoxShadow::sharedPatch(10, 18, 0, QColor(0, 0, 0, 102)).image.cacheKey(),
             shared.image.cacheKey());
    const BoxShadow::Patch glow = BoxShadow::sharedPatch(10, 18, 0, QColor(255, 171, 64, 153));
    // The glow differs from the shadow in its colour alone, so the colour has to be part of what
    // tells patches apart.
    QVERIFY(glow.image.cacheKey() != shared.image.cacheKey());
    QVERIFY(qAbs(qAlpha(glow.image.pixel(glow.border, glow.border)) - 153) <= 1);
}

// Plain, hovered and focused cards and a focused classic tile, for a person to look at.
void TestFocusWrappers::screenshot() {
    QuickView view(R"(
        import QtQuick
        import Lumivo
        Rectangle {
            width: 760; height: 300
            color: "#0B101A"
            Row {
                x: 40; y: 50; spacing: 40
                Repeater {
                    model: ["plain", "hovered", "focused"]
                    LumivoFocusable {
                        objectName: modelData
                        width: 130; height: 195
                        Rectangle {
                            anchors.fill: parent
                            gradient: Gradient {
                                GradientStop { position: 0; color: "#3A6EA5" }
                                GradientStop { position: 1; color: "#C04A7A" }
                            }
                        }
                        Text {
                            anchors.bottom: parent.bottom; anchors.margins: 8; x: 8
                            text: modelData; color: "white"; font.pixelSize: 16
                        }
                    }
                }
                LumivoFocusWrapper {
                    objectName: "tile"
                    width: 160; height: 110
                    Rectangle { anchors.fill: parent; color: "#1E2A3A" }
                    Text { anchors.centerIn: parent; text: "classic"; color: "white"; font.pixelSize: 16 }
                }
            }
        })",
                   {760, 300});
    QVERIFY(view.show());
    view.find(QStringLiteral("focused"))->forceActiveFocus();
    // The row starts at x 40 and its cards are 130 wide with 40 between them, so they repeat every
    // 170 pixels. 40 + 170 + 65 = 275 is the middle of the second card.
    QTest::mouseMove(&view.window(), QPoint(40 + 170 + 65, 150));
    QTRY_VERIFY(view.find(QStringLiteral("hovered"))->property("hovered").toBool());
    QImage shot = view.window().grabWindow();
    QVERIFY(!shot.isNull());
    const QString dir = QStringLiteral(LUMIVO_BINARY_DIR "/screenshots");
    // Saving does not create directories, so the path has to exist first. The picture is written
    // before the pixel checks and is there to look at when one of them fails.
    QDir().mkpath(dir);
    QVERIFY(shot.save(dir + QStringLiteral("/focus_cards.png")));
    // The focused card's ring is white at its top edge (scaled 1.04 about its centre),
    // the hovered one's grey, the plain one has none.
    const int top = 50 - qRound(195 * 0.02) + 1;
    // Scaling the 195 high card by 1.04 about its centre adds 3.9 pixels at each end, so its top
    // moves from 50 to about 46. The sample at 50 - 4 + 1 = 47 lies just inside it.
    QVERIFY(near(shot.pixel(40 + 2 * 170 + 65, top), Qt::white));
    // The hovered card is not scaled, so one pixel below its top at 50 is already the ring.
    QVERIFY(near(shot.pixel(40 + 170 + 65, 51), QColor(QStringLiteral("#2A3647"))));
    // At the same height the plain card shows the start of its gradient, which means no ring
    // covers it.
    QVERIFY(near(shot.pixel(40 + 65, 51), QColor(QStringLiteral("#3A6EA5"))));
    // Under the focused card its shadow darkens the page; under the others nothing does.
    const int page = QColor(shot.pixel(5, 5)).lightness();
    // The cards end at 50 + 195 = 245 and the scaled one at about 249, so row 256 is bare page. A
    // darker value there can only come from the shadow.
    QVERIFY(QColor(shot.pixel(40 + 2 * 170 + 65, 256)).lightness() < page);
    QCOMPARE(QColor(shot.pixel(40 + 170 + 65, 256)).lightness(), page);

    // Both focused: the tile's amber ring.
    view.find(QStringLiteral("tile"))->forceActiveFocus();
    // The earlier image is a copy of the window as it was, so the new focus needs a fresh grab.
    shot = view.window().grabWindow();
    QVERIFY(shot.save(dir + QStringLiteral("/focus_tile.png")));
}

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code has to be included at the
// end, after the class definition it needs.
LUMIVO_TEST_MAIN(TestFocusWrappers)
#include "tst_focus_wrappers.moc"

/*
 * Builds a strip of three tiles and two poster cards from inline QML, lays it over a harness
 * window and works it with simulated keys. Both tests call `place` first and then look elements up
 * by objectName through the harness. The tap handlers share two properties on the root rectangle,
 * `taps` and `tapped`, from which the key test reads which element acted and how often. The
 * picture test needs its two screenshots, taken with different elements focused, to come out
 * non-empty.
 */
#include "page_harness.h"
#include "test_main.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

using namespace lumivo::test;


// The classic tile and poster card in a real window: both faces of the tile and the
// card, the focus moving between them with the arrows and a tap on key-down.
class TestClassicCards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysMoveAndActivate();
    void screenshot();

private:
    QQuickItem* place(PageHarness& h);
};

QQuickItem* TestClassicCards::place(PageHarness& h) {
    const QByteArray source = R"(
import QtQuick
import Lumivo
Rectangle {
    property int taps: 0
    property string tapped: ""
    color: "#0B0F1A"
    Row {
        x: 40; y: 40; spacing: 15
        ClassicContentTile {
            objectName: "channel"
            name: "La 1 HD con un nombre muy largo"
            onTapped: { parent.parent.taps++; parent.parent.tapped = objectName }
        }
        ClassicContentTile {
            objectName: "noLogo"
            name: "Sin logo"
            icon: "tv"
            onTapped: { parent.parent.taps++; parent.parent.tapped = objectName }
        }
        ClassicContentTile {
            objectName: "category"
            width: 160; height: 114
            centred: true
            icon: "movie"
            nameLines: 2
            name: "Cine de acción y aventuras en español latino"
            onTapped: { parent.parent.taps++; parent.parent.tapped = objectName }
        }
        ClassicPosterCard {
            objectName: "poster"
            name: "El Padrino Parte II (1974) edición especial"
            onTapped: { parent.parent.taps++; parent.parent.tapped = objectName }
        }
        ClassicPosterCard {
            objectName: "noPoster"
            name: "Sin Nombre"
            onTapped: { parent.parent.taps++; parent.parent.tapped = objectName }
        }
    }
}
)";
    QQmlComponent component(h.view().engine());
    component.setData(source, QUrl(QStringLiteral("qrc:/tst_classic_cards.qml")));
    // The smart pointer keeps the object until it is known to be an item, so a root of another
    // type is deleted on the early return.
    std::unique_ptr<QObject> made(component.create());
    if (!made)
        qWarning() << component.errors();
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item)
        return nullptr;
    // From here the raw pointer is the sole handle until the frame becomes the parent, so no
    // return may come between.
    made.release();
    // Owned by the frame: it goes with the frame's teardown, while its window exists.
    item->setParent(h.frame());
    // The QObject parent decides the lifetime, the visual parent decides where the item is drawn;
    // it needs both.
    item->setParentItem(h.frame());
    item->setSize(h.frame()->size());
    item->setZ(100);
    return item;
}

void TestClassicCards::keysMoveAndActivate() {
    PageHarness h;
    QQuickItem* cards = place(h);
    QVERIFY(cards);
    QQuickItem* first = h.find(QStringLiteral("channel"));
    QVERIFY(first);
    first->forceActiveFocus();
    QCOMPARE(h.focusedName(), QStringLiteral("channel"));
    // The starting element is left out, so four presses of Right end on "noPoster", the element
    // the Return check expects.
    const QStringList order{"noLogo", "category", "poster", "noPoster"};
    for (const QString& next : order) {
        h.press(Qt::Key_Right);
        QVERIFY2(h.waitFor([&] { return h.focusedName() == next; }), qPrintable(next));
    }
    // Classic elements act on key-down: the tap is there before the key is released.
    h.keyDown(Qt::Key_Return);
    QCOMPARE(cards->property("taps").toInt(), 1);
    QCOMPARE(cards->property("tapped").toString(), QStringLiteral("noPoster"));
    h.keyUp(Qt::Key_Return);
    // Still 1 after the release: a key press and its release together make one tap.
    QCOMPARE(cards->property("taps").toInt(), 1);
    h.press(Qt::Key_Left);
    QVERIFY(h.waitFor([&] { return h.focusedName() == QStringLiteral("poster"); }));
    h.press(Qt::Key_Select);
    QCOMPARE(cards->property("tapped").toString(), QStringLiteral("poster"));
}

void TestClassicCards::screenshot() {
    PageHarness h(900, 320);
    QQuickItem* cards = place(h);
    QVERIFY(cards);
    QQuickItem* poster = h.find(QStringLiteral("poster"));
    QVERIFY(poster);
    // The first picture shows a focused tile, the second a focused poster card.
    h.find(QStringLiteral("category"))->forceActiveFocus();
    h.settle(400);
    QVERIFY(!h.screenshot(QStringLiteral("classic_cards")).isEmpty());
    poster->forceActiveFocus();
    h.settle(400);
    QVERIFY(!h.screenshot(QStringLiteral("classic_cards_poster_focused")).isEmpty());
}

LUMIVO_TEST_MAIN(TestClassicCards)
#include "tst_classic_cards.moc"

#include "quick_view.h"
#include "test_main.h"
#include "ui/focus/focus_motion.h"
#include "ui/focus/held_key_repaint.h"

#include <QQuickWindow>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Tiles over a gradient, and over them the area to draw again while a key is held.
const QByteArray kScene = R"(
import QtQuick
import Lumivo
Rectangle {
    gradient: Gradient {
        GradientStop { position: 0; color: "#141A2E" }
        GradientStop { position: 1; color: "#05060B" }
    }
    Repeater {
        model: 12
        Rectangle {
            x: 20 + index * 100; y: 40; width: 90; height: 90; radius: 12
            color: "#1A2131"; border.color: Qt.rgba(1, 1, 1, 0.12)
        }
    }
    HeldKeyRepaint { objectName: "repaint"; anchors.fill: parent }
}
)";

} // namespace

// The software renderer's whole-area mark while an arrow key is held.
class TestHeldKeyRepaint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Before any window: the renderer these tests are about.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void cleanup() { FocusMotion::instance().setKeyHeld(false); }

    void marksOnlyWhileAKeyIsHeldAndDrawsNothing();
    void hiddenItemStaysQuiet();
};

void TestHeldKeyRepaint::marksOnlyWhileAKeyIsHeldAndDrawsNothing() {
    QuickView view(kScene, {1280, 200});
    QVERIFY(view.show());
    auto* repaint = qobject_cast<HeldKeyRepaint*>(view.find(QStringLiteral("repaint")));
    QVERIFY(repaint);
    QCOMPARE(view.window().rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    QVERIFY(!repaint->active());
    const QImage atRest = view.window().grabWindow();

    FocusMotion::instance().setKeyHeld(true);
    QVERIFY(repaint->active());
    // Frames drawn while held look as the frames at rest do.
    for (int frame = 0; frame < 3; ++frame) {
        view.root()->update();
        QCOMPARE(view.window().grabWindow(), atRest);
    }

    FocusMotion::instance().setKeyHeld(false);
    QVERIFY(!repaint->active());
    QCOMPARE(view.window().grabWindow(), atRest);
}

void TestHeldKeyRepaint::hiddenItemStaysQuiet() {
    QuickView view(kScene, {640, 200});
    QVERIFY(view.show());
    auto* repaint = qobject_cast<HeldKeyRepaint*>(view.find(QStringLiteral("repaint")));
    QVERIFY(repaint);
    repaint->setVisible(false);
    FocusMotion::instance().setKeyHeld(true);
    QVERIFY(!repaint->active());
    // Shown while the key is still held, it takes part at once.
    repaint->setVisible(true);
    QVERIFY(repaint->active());
    FocusMotion::instance().setKeyHeld(false);
    QVERIFY(!repaint->active());
}

LUMIVO_TEST_MAIN(TestHeldKeyRepaint)
#include "tst_held_key_repaint.moc"

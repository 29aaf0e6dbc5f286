#include "quick_view.h"
#include "test_main.h"
#include "ui/frame_animation_driver.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <vector>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// A bar sliding across for a long while, and a square whose colour something else
// changes, asking for frames of its own.
const QByteArray kScene = R"(
import QtQuick
Rectangle {
    color: "#101426"
    Rectangle {
        objectName: "bar"
        width: 40; height: 40; color: "#E53935"
        NumberAnimation on x {
            objectName: "slide"
            from: 0; to: 1000; duration: 20000
        }
    }
    Rectangle { objectName: "square"; x: 10; y: 60; width: 20; height: 20 }
}
)";

// How many times the item moved before each of the next `frames` frames swapped.
std::vector<int> movesPerFrame(QuickView& view, QQuickItem* item, int frames) {
    std::vector<int> moves;
    int moved = 0;
    const QMetaObject::Connection moving =
        QObject::connect(item, &QQuickItem::xChanged, item, [&] { ++moved; });
    const QMetaObject::Connection drawing = QObject::connect(
        &view.window(), &QQuickWindow::frameSwapped, item,
        [&] {
            moves.push_back(moved);
            moved = 0;
        },
        Qt::DirectConnection);
    const bool enough = QTest::qWaitFor([&] { return int(moves.size()) >= frames; }, 10000);
    Q_UNUSED(enough); // the caller compares the count
    QObject::disconnect(moving);
    QObject::disconnect(drawing);
    return moves;
}

} // namespace

// Animations advanced with the frames of the software renderer.
class TestFrameAnimationDriver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Before any window: the renderer this is for.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void everyFrameShowsTheAnimationMovedOn_data();
    void everyFrameShowsTheAnimationMovedOn();
    void animationsEndWhileNoFrameComes();
    void oneDriverPerWindow();
};

void TestFrameAnimationDriver::everyFrameShowsTheAnimationMovedOn_data() {
    // How often something else asks for a frame. Left to their own timer, the animations
    // skip frames or step twice in one as its 16 ms beat against these.
    QTest::addColumn<int>("interval");
    QTest::newRow("every 3 ms") << 3;
    QTest::newRow("every 7 ms") << 7;
    QTest::newRow("every 11 ms") << 11;
}

void TestFrameAnimationDriver::everyFrameShowsTheAnimationMovedOn() {
    QFETCH(int, interval);
    QuickView view(kScene, {640, 200});
    // Frames come far more often than this: its timer never steps in.
    QVERIFY(FrameAnimationDriver::follow(&view.window(), std::chrono::seconds(30)));
    QVERIFY(view.show());
    QQuickItem* bar = view.find(QStringLiteral("bar"));
    QQuickItem* square = view.find(QStringLiteral("square"));
    QVERIFY(bar && square);
    // Something else asks for frames, as pictures arriving do.
    QTimer other;
    other.setInterval(interval);
    int flips = 0;
    connect(&other, &QTimer::timeout, square, [&] {
        square->setProperty("color", ++flips % 2 ? QColor(Qt::white) : QColor(Qt::gray));
    });
    other.start();

    // One step of the animation per frame: none that no frame shows, no frame without one.
    std::vector<int> moves = movesPerFrame(view, bar, 120);
    QCOMPARE(int(moves.size()), 120);
    moves.erase(moves.begin()); // the frame the count began in
    QCOMPARE(moves, std::vector<int>(moves.size(), 1));
}

void TestFrameAnimationDriver::animationsEndWhileNoFrameComes() {
    QuickView view(R"(
import QtQuick
Item {
    Rectangle {
        objectName: "bar"
        width: 40; height: 40
        NumberAnimation on x { objectName: "slide"; running: false; from: 0; to: 300; duration: 60 }
    }
}
)",
                   {320, 100});
    // Never shown: no frame comes at all.
    auto* driver = FrameAnimationDriver::follow(&view.window(), std::chrono::milliseconds(2));
    QVERIFY(driver);
    QQuickItem* bar = view.find(QStringLiteral("bar"));
    QVERIFY(bar);
    QObject* slide = bar->findChild<QObject*>(QStringLiteral("slide"));
    QVERIFY(slide);
    QSignalSpy stopped(driver, &QAnimationDriver::stopped);
    slide->setProperty("running", true);
    QVERIFY(driver->isRunning());
    QVERIFY(stopped.wait(5000));
    QCOMPARE(bar->x(), 300.0);
    QCOMPARE(slide->property("running").toBool(), false);
}

void TestFrameAnimationDriver::oneDriverPerWindow() {
    QuickView view("import QtQuick\nItem {}\n", {100, 100});
    FrameAnimationDriver* driver = FrameAnimationDriver::follow(&view.window());
    QVERIFY(driver);
    QCOMPARE(driver->window(), &view.window());
    QCOMPARE(FrameAnimationDriver::follow(&view.window()), nullptr);
    QCOMPARE(FrameAnimationDriver::follow(nullptr), nullptr);
}

LUMIVO_TEST_MAIN(TestFrameAnimationDriver)
#include "tst_frame_animation_driver.moc"

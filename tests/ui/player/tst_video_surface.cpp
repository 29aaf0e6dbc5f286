#include "fake_engine.h"
#include "test_main.h"

#include "ui/player/video_surface.h"

#include <QPointer>

using namespace lumivo;
using namespace lumivo::test;

// The surface that shows an engine's picture: it fills itself with the engine's view,
// only the surface that got its engine last holds one, and a new fit reaches the
// engine without another view taking the render context.
class TestVideoSurface : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fillsItselfWithTheView();
    void onlyTheNewestSurfaceHoldsAView();
    void fitGoesToTheEngine();
};

void TestVideoSurface::fillsItselfWithTheView() {
    FakeEngine engine;
    VideoSurface surface;
    surface.setSize(QSizeF(640, 360));
    QVERIFY(!surface.holdsPicture());
    surface.setEngine(&engine);
    QVERIFY(surface.holdsPicture());
    QCOMPARE(engine.calls(), QStringList{"buildView contain"});
    QCOMPARE(surface.view()->parentItem(), &surface);
    QCOMPARE(surface.view()->size(), QSizeF(640, 360));
    surface.setSize(QSizeF(1280, 720));
    QCOMPARE(surface.view()->size(), QSizeF(1280, 720));
    QPointer<QQuickItem> view = surface.view();
    surface.setEngine(nullptr);
    QVERIFY(!surface.holdsPicture());
    QVERIFY(!view);
}

void TestVideoSurface::onlyTheNewestSurfaceHoldsAView() {
    FakeEngine engine;
    VideoSurface older;
    older.setEngine(&engine);
    QVERIFY(older.holdsPicture());
    {
        VideoSurface newer;
        newer.setEngine(&engine);
        QVERIFY(newer.holdsPicture());
        QVERIFY(!older.holdsPicture());
    }
    // The newer one went: the older one shows the picture again.
    QVERIFY(older.holdsPicture());
    QCOMPARE(engine.calls().count("buildView contain"), 3);

    // A surface that lets its engine go hands the view back too.
    VideoSurface third;
    third.setEngine(&engine);
    QVERIFY(!older.holdsPicture());
    third.setEngine(nullptr);
    QVERIFY(older.holdsPicture());
}

void TestVideoSurface::fitGoesToTheEngine() {
    FakeEngine engine;
    VideoSurface surface;
    surface.setEngine(&engine);
    QPointer<QQuickItem> view = surface.view();
    engine.clearCalls();
    surface.setFit(1);
    surface.setFit(2);
    surface.setFit(0);
    QCOMPARE(engine.calls(),
             (QStringList{"buildView cover", "buildView fill", "buildView contain"}));
    // The view that shows stays.
    QCOMPARE(surface.view(), view.data());
    QVERIFY(view);
    QCOMPARE(VideoSurface::videoFit(1), PlaybackEngine::VideoFit::cover);
}

LUMIVO_TEST_MAIN(TestVideoSurface)
#include "tst_video_surface.moc"

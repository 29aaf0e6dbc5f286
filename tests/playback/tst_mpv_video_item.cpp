#include "async_test.h"
#include "fixture_server.h"
#include "gl_driver_pin.h"
#include "media_routes.h"
#include "playback/mpv_engine.h"
#include "playback/mpv_video_gate.h"
#include "playback/mpv_video_item.h"
#include "test_main.h"

#include <QQuickWindow>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 60000; // generous: the CI machine may be heavily loaded

FixtureRoute sampleTs() {
    FixtureRoute r;
    r.body = mediaFixture(QStringLiteral("sample.ts"));
    r.headers = {{"Content-Type", "video/mp2t"}};
    return r;
}

// Samples of the window brighter than black.
int litSamples(QQuickWindow& window) {
    const QImage image = window.grabWindow();
    int lit = 0;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            lit += qGray(image.pixel(x, y)) > 40 ? 1 : 0;
    return lit;
}

MpvEngineOptions engineOptions() {
    MpvEngineOptions options;
    options.audioOutput = QStringLiteral("null");
    // No hardware decoder probing: the drivers it loads and unloads leave unattributable
    // leaks.
    options.hardwareAcceleration = false;
    return options;
}

// A view of the engine filling the window.
MpvVideoItem* addView(MpvEngine& engine, QQuickWindow& window) {
    auto* view = qobject_cast<MpvVideoItem*>(engine.buildView());
    if (view) {
        view->setParentItem(window.contentItem());
        view->setSize(window.size());
    }
    return view;
}

// Plays until the view has drawn frames from half a second in, then pauses: paused, the
// picture stays, where the clip could otherwise end (and the view turn black) while a
// slow machine grabs.
void playAndPause(MpvEngine& engine, MpvVideoItem& view, const PlaybackSource& source) {
    await(engine.open(source, BufferProfile::vod()));
    QTRY_VERIFY2_WITH_TIMEOUT(engine.snapshot().position > 500ms && view.renderedFrames() > 5,
                              qPrintable(QStringLiteral("at %1 ms, %2 frames drawn")
                                             .arg(engine.snapshot().position.count())
                                             .arg(view.renderedFrames())),
                              kWaitMs);
    engine.pause();
    QTRY_VERIFY_WITH_TIMEOUT(!engine.snapshot().playing, kWaitMs);
}

} // namespace

// The video item on the X display: it needs a real OpenGL context, which the offscreen
// platform does not give.
class TestMpvVideoItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs an X display");
    }

    void frameGrabIsNotBlack() {
        FixtureServer server;
        server.route(QStringLiteral("/sample.ts"), sampleTs());
        QQuickWindow window;
        window.resize(320, 180);
        MpvEngine engine(engineOptions());
        auto* view = addView(engine, window);
        QVERIFY(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWaitMs));
        PlaybackSource source{.url = server.url(QStringLiteral("/sample.ts")).toString(),
                              .kind = ContentKind::vod};
        playAndPause(engine, *view, source);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(litSamples(window) > 20, kWaitMs);
        await(engine.dispose());
        delete view;
    }

    // The picture stands as the file has it: the fixture's clock box is in the top left
    // corner, above the red bar of the left edge.
    void pictureIsUpright() {
        FixtureServer server;
        server.route(QStringLiteral("/sample.ts"), sampleTs());
        QQuickWindow window;
        window.resize(320, 180);
        MpvEngine engine(engineOptions());
        auto* view = addView(engine, window);
        QVERIFY(view);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWaitMs));
        PlaybackSource source{.url = server.url(QStringLiteral("/sample.ts")).toString(),
                              .kind = ContentKind::vod};
        playAndPause(engine, *view, source);
        if (QTest::currentTestFailed())
            return;
        // The red of the left edge's top rows (the box darkens it) against its bottom rows.
        const auto upright = [&window] {
            const QImage image = window.grabWindow();
            const auto red = [&image](int top) {
                int sum = 0;
                for (int y = top; y < top + 16; ++y)
                    for (int x = 0; x < 40; ++x)
                        sum += image.pixelColor(x, y).red();
                return sum / (16 * 40);
            };
            return red(0) * 10 < red(image.height() - 16) * 6;
        };
        QTRY_VERIFY_WITH_TIMEOUT(upright(), kWaitMs);
        await(engine.dispose());
        delete view;
    }

    // A view takes its render context along when it goes: the next open must not count
    // on it, and a view shown later gets the picture back.
    void newViewAfterTheFirstWent() {
        FixtureServer server;
        server.route(QStringLiteral("/sample.ts"), sampleTs());
        QQuickWindow window;
        window.resize(320, 180);
        MpvEngine engine(engineOptions());
        auto* first = addView(engine, window);
        QVERIFY(first);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kWaitMs));
        PlaybackSource source{.url = server.url(QStringLiteral("/sample.ts")).toString(),
                              .kind = ContentKind::vod};
        await(engine.open(source, BufferProfile::vod()));
        QTRY_VERIFY_WITH_TIMEOUT(first->renderedFrames() > 5, kWaitMs);
        MpvVideoGate* gate = engine.handle()->videoGate();
        QVERIFY(gate);
        QVERIFY(gate->hasOutput());

        delete first;
        QTRY_VERIFY_WITH_TIMEOUT(!gate->hasOutput(), kWaitMs);
        auto* second = addView(engine, window);
        QVERIFY(second);
        playAndPause(engine, *second, source);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(litSamples(window) > 20, kWaitMs);
        await(engine.dispose());
        delete second;
    }
};

LUMIVO_GL_TEST_MAIN(TestMpvVideoItem)
#include "tst_mpv_video_item.moc"

// Start-to-first-frame of the whole program: a child process of this benchmark creates
// the libmpv engine with its OpenGL video item in a window, opens a clip served over
// loopback HTTP and exits as soon as the item has rendered a frame after playback
// started. The same address is then played by `mpv --no-config --vo=null --ao=null
// --frames=1`. Both are timed as whole processes, alternately, after one warm-up run
// each; medians are printed. Goal: within 1.2x of mpv's own.
//
// The engine decodes in software like mpv's own default; --hwdec also times it with
// hardware decoding on, as the application starts it (probing decoders costs time on a
// machine without them).
//
//   mpv_first_frame_bench [--runs N] [--size WxH] [--hwdec]    (needs an X display)
#include "bench_measure.h"
#include "fixture_server.h"

#include "core/process_end.h"
#include "playback/mpv_engine.h"
#include "playback/mpv_video_item.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace lumivo;
using lumivo::bench::median;
using namespace lumivo::test;

namespace {

QSize parseSize(const QString& text) {
    const QStringList parts = text.split(u'x');
    if (parts.size() != 2)
        return {};
    return {parts[0].toInt(), parts[1].toInt()};
}

// The measured program: exits 0 at the first frame rendered after playback started,
// 2 when nothing showed within 30 s.
int runChild(int argc, char** argv, const QString& url, QSize size, bool hwdec) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QElapsedTimer sinceMain;
    sinceMain.start();

    QQuickWindow window;
    window.resize(size);
    MpvEngineOptions options;
    options.audioOutput = QStringLiteral("null");
    options.hardwareAcceleration = hwdec;
    auto* engine = new MpvEngine(options);
    auto* view = qobject_cast<MpvVideoItem*>(engine->buildView());
    if (!view)
        return 3;
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(size));

    // Frames the item had rendered when playback started; a later one shows video.
    std::atomic<int> framesAtStart{-1};
    QObject::connect(engine, &PlaybackEngine::snapshots, &app, [&](const EngineSnapshot& s) {
        if (s.playing && framesAtStart.load() < 0)
            framesAtStart = view->renderedFrames();
    });
    int exitCode = 2;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &app,
        [&] {
            const int start = framesAtStart.load();
            if (start >= 0 && view->renderedFrames() > start && exitCode == 2) {
                exitCode = 0;
                std::fprintf(stderr, "first frame %lld ms after main\n",
                             static_cast<long long>(sinceMain.elapsed()));
                app.quit();
            }
        },
        Qt::QueuedConnection);
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);

    window.show();
    PlaybackSource source;
    source.url = url;
    source.kind = ContentKind::vod;
    auto opening = engine->open(source, BufferProfile::vod());
    app.exec();

    const qint64 quitAt = sinceMain.elapsed();
    QCoro::waitFor(engine->dispose());
    const qint64 disposedAt = sinceMain.elapsed();
    delete view;
    delete engine;
    std::fprintf(stderr, "dispose %lld ms, teardown %lld ms\n",
                 static_cast<long long>(disposedAt - quitAt),
                 static_cast<long long>(sinceMain.elapsed() - disposedAt));
    return exitCode;
}

// Runs `program` to its end; the wall time in seconds, or a negative value on failure.
double timeProcess(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer watch;
    watch.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return -1;
    const double seconds = double(watch.nsecsElapsed()) / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s exited with %d\n", qPrintable(program), process.exitCode());
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    QSize size(1280, 720);
    QString childUrl;
    bool hwdec = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, QByteArray(argv[++i]).toInt());
        else if (arg == "--size" && i + 1 < argc)
            size = parseSize(QString::fromLatin1(argv[++i]));
        else if (arg == "--hwdec")
            hwdec = true;
        else if (arg == "--child" && i + 1 < argc)
            childUrl = QString::fromUtf8(argv[++i]);
    }
    if (!size.isValid() || size.isEmpty()) {
        std::fprintf(stderr, "bad --size\n");
        return 1;
    }
    // The measured program ends the way the application does.
    if (!childUrl.isEmpty())
        endProcess(runChild(argc, argv, childUrl, size, hwdec));

    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (bench/mpv_first_frame/run.sh starts one)\n");
        return 1;
    }
    QFile clipFile(QStringLiteral(LUMIVO_FIRST_FRAME_CLIP));
    if (!clipFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing clip %s\n", qPrintable(clipFile.fileName()));
        return 1;
    }
    FixtureServer server;
    FixtureRoute clip;
    clip.headers = {{"Content-Type", "video/mp2t"}};
    clip.body = clipFile.readAll();
    server.route(QStringLiteral("/clip.ts"), clip);
    const QString url = server.url(QStringLiteral("/clip.ts")).toString();

    const QString self = QCoreApplication::applicationFilePath();
    const QStringList childArgs{QStringLiteral("--child"), url, QStringLiteral("--size"),
                                QStringLiteral("%1x%2").arg(size.width()).arg(size.height())};
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    const QStringList mpvArgs{QStringLiteral("--no-config"),    QStringLiteral("--vo=null"),
                              QStringLiteral("--ao=null"),      QStringLiteral("--frames=1"),
                              QStringLiteral("--really-quiet"), url};
    if (mpv.isEmpty())
        std::fprintf(stderr, "mpv not found: only the engine is timed\n");

    std::printf("clip: %s (%lld bytes), window %dx%d, %d runs each\n",
                qPrintable(clipFile.fileName()), static_cast<long long>(clip.body.size()),
                size.width(), size.height(), runs);
    // One warm-up run each: page cache, fontconfig and shader caches.
    QStringList hwdecArgs = childArgs;
    hwdecArgs << QStringLiteral("--hwdec");
    if (timeProcess(self, childArgs) < 0 || (hwdec && timeProcess(self, hwdecArgs) < 0))
        return 1;
    if (!mpv.isEmpty() && timeProcess(mpv, mpvArgs) < 0)
        return 1;

    std::vector<double> ours;
    std::vector<double> oursHw;
    std::vector<double> theirs;
    for (int i = 0; i < runs; ++i) {
        const double a = timeProcess(self, childArgs);
        if (a < 0)
            return 1;
        ours.push_back(a);
        if (hwdec) {
            const double h = timeProcess(self, hwdecArgs);
            if (h < 0)
                return 1;
            oursHw.push_back(h);
            std::printf("run %2d: engine with hardware decoding %.3f s\n", i + 1, h);
        }
        if (!mpv.isEmpty()) {
            const double b = timeProcess(mpv, mpvArgs);
            if (b < 0)
                return 1;
            theirs.push_back(b);
        }
        if (mpv.isEmpty())
            std::printf("run %2d: engine %.3f s\n", i + 1, a);
        else
            std::printf("run %2d: engine %.3f s, mpv %.3f s\n", i + 1, a, theirs.back());
    }
    const double ourMedian = median(ours);
    std::printf("engine + video item, start to first frame: median %.3f s\n", ourMedian);
    if (!oursHw.empty())
        std::printf("  the same with hardware decoding on:      median %.3f s\n", median(oursHw));
    if (!theirs.empty()) {
        const double theirMedian = median(theirs);
        std::printf("mpv --vo=null --frames=1:                 median %.3f s\n", theirMedian);
        std::printf("ratio %.2fx (goal: at most 1.20x)\n", ourMedian / theirMedian);
    }
    return 0;
}

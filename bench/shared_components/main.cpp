// A page of 10 rows × 200 poster cards whose pictures come from the fixture server, on
// Qt Quick's software renderer. After the first screen of pictures is in, the right
// arrow is held (a press, then after half a second key repeats at 30 per second for 5 s)
// through a row, once per run, each run in a row of its own (--runs N, 3 by default).
// Prints the frame intervals while it repeats (median, 95th percentile, worst) per run
// and of all runs together, which is what is judged, what a frame costs the UI thread,
// and the peak memory of the process. Goals: p95 ≤ 17 ms and no frame over 50 ms in any
// run, memory within the image budget plus 100 MB.
#include "bench_frame.h"
#include "bench_measure.h"
#include "frame_pacing.h"
#include "fixture_server.h"

#include "ui/app_settings.h"
#include "ui/image_budget.h"
#include "ui/image_provider.h"
#include "ui/qml_setup.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace lumivo;
using namespace lumivo::test;
using lumivo::bench::loadAverage;
using lumivo::bench::percentile;
using lumivo::bench::threadCpuNs;

namespace {

constexpr int kRows = 10;
constexpr int kCards = 200;
constexpr int kPictures = 64;
constexpr int kHoldMs = 5000;
constexpr int kRepeatMs = 33;
constexpr int kRepeatDelayMs = 500;

// The page: rows in a vertical list, each with its own recycling row of posters.
const QByteArray kPage = R"(
import QtQuick
import Lumivo
FocusScope {
    id: page
    property string base: ""
    anchors.fill: parent
    ListView {
        id: rows
        objectName: "rows"
        anchors.fill: parent
        focus: true
        model: 10
        keyNavigationEnabled: false
        delegate: SectionRow {
            id: row
            required property int index
            width: rows.width
            title: "Fila " + (index + 1)
            model: 200
            delegate: PosterCard {
                required property int index
                title: "Película número " + (index + 1) + " de la fila " + (row.index + 1)
                subtitle: String(1990 + index % 35)
                imageUrl: page.base + "/poster/" + row.index + "/" + index + ".jpg"
                autofocus: row.index === 0 && index === 0
            }
        }
    }
}
)";

QByteArray poster(int n) {
    QImage image(342, 513, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 342, 513);
    g.setColorAt(0, QColor::fromHsv((n * 37) % 360, 180, 220));
    g.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(120);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(n));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

qint64 peakMemoryKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Runs the event loop (without spinning) until `done` holds or `limitMs` passed.
bool spinUntil(const std::function<bool()>& done, int limitMs) {
    QEventLoop loop;
    QElapsedTimer watch;
    watch.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || watch.elapsed() > limitMs)
            loop.quit();
    });
    check.start(10);
    if (!done())
        loop.exec();
    return done();
}

void send(QWindow* window, QEvent::Type type, int key, bool repeat) {
    QGuiApplication::postEvent(window, new QKeyEvent(type, key, Qt::NoModifier, {}, repeat));
}

// One hold of the right arrow and what the window did meanwhile.
struct Hold {
    std::vector<double> intervals; // between frames, ms
    std::vector<double> frameCpu;  // the UI thread's processor time within each, ms
    std::vector<double> work;      // from a frame's start (animations advanced) to its swap
    std::vector<double> cpu;       // the same in processor time of the UI thread
    double busy = 0;               // processor time of the UI thread over the whole hold, ms
    double span = 0;               // the hold's length, ms
    int pictures = 0;              // downloads started meanwhile
    QString focused;               // title of the card the focus ended on

    [[nodiscard]] double worst() const {
        return intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
    }
    [[nodiscard]] long over(double ms) const {
        return long(
            std::count_if(intervals.begin(), intervals.end(), [ms](double v) { return v > ms; }));
    }
};

QString focusedTitle(QQuickWindow& window) {
    for (QQuickItem* i = window.activeFocusItem(); i; i = i->parentItem()) {
        const QVariant title = i->property("title");
        if (title.isValid() && !title.toString().isEmpty())
            return title.toString();
    }
    return {};
}

// The key goes down; its repeats start after the usual delay of a held key, and the
// frames are measured from the first repeat on for kHoldMs: before it the row comes to
// rest and draws nothing, which is no frame late.
Hold holdRight(QQuickWindow& window) {
    Hold hold;
    std::vector<qint64> frames;
    std::vector<qint64> swapCpu; // the UI thread's processor time at each swap
    qint64 frameStart = -1;
    qint64 cpuStart = -1;
    QElapsedTimer clock;
    bool holding = false;
    QObject guard;
    QObject::connect(&window, &QQuickWindow::afterAnimating, &guard, [&] {
        frameStart = clock.nsecsElapsed();
        cpuStart = threadCpuNs();
    });
    QObject::connect(&window, &QQuickWindow::frameSwapped, &guard, [&] {
        if (!holding)
            return;
        const qint64 now = clock.nsecsElapsed();
        frames.push_back(now);
        swapCpu.push_back(threadCpuNs());
        if (frameStart >= 0) {
            hold.work.push_back(double(now - frameStart) / 1e6);
            hold.cpu.push_back(double(threadCpuNs() - cpuStart) / 1e6);
        }
        frameStart = -1;
    });
    const int startedBefore = ImageCache::instance().loader().stats().started;
    QTimer repeat;
    repeat.setInterval(kRepeatMs);
    QObject::connect(&repeat, &QTimer::timeout, &guard, [&] {
        send(&window, QEvent::KeyRelease, Qt::Key_Right, true);
        send(&window, QEvent::KeyPress, Qt::Key_Right, true);
    });
    clock.start();
    send(&window, QEvent::KeyPress, Qt::Key_Right, false);
    qint64 busyStart = 0;
    QTimer::singleShot(kRepeatDelayMs, &guard, [&] {
        clock.restart();
        busyStart = threadCpuNs();
        holding = true;
        repeat.start();
    });
    spinUntil([&] { return holding && clock.elapsed() >= kHoldMs; },
              kRepeatDelayMs + kHoldMs + 1000);
    repeat.stop();
    holding = false;
    hold.busy = double(threadCpuNs() - busyStart) / 1e6;
    hold.span = double(clock.nsecsElapsed()) / 1e6;
    send(&window, QEvent::KeyRelease, Qt::Key_Right, false);
    spinUntil([] { return false; }, 300);

    for (size_t i = 1; i < frames.size(); ++i) {
        hold.intervals.push_back(double(frames[i] - frames[i - 1]) / 1e6);
        hold.frameCpu.push_back(double(swapCpu[i] - swapCpu[i - 1]) / 1e6);
    }
    hold.pictures = ImageCache::instance().loader().stats().started - startedBefore;
    hold.focused = focusedTitle(window);
    return hold;
}

// Waits until the pictures asked for are in and nothing more was asked for a while;
// answers when (on `since`) the last one came in.
qint64 waitForPictures(const QElapsedTimer& since) {
    QElapsedTimer quiet;
    quiet.start();
    int lastFinished = -1;
    qint64 lastAt = since.elapsed();
    spinUntil(
        [&] {
            const auto stats = ImageCache::instance().loader().stats();
            if (stats.finished != lastFinished) {
                lastFinished = stats.finished;
                lastAt = since.elapsed();
                quiet.restart();
            }
            return stats.finished == stats.started && quiet.elapsed() > 300;
        },
        30000);
    return lastAt;
}

double median(std::vector<double> v) {
    return percentile(std::move(v), 0.5);
}

} // namespace

int main(int argc, char** argv) {
    // The settings the page reads live in a folder of the run's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    int runs = 3;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs"));
        at >= 0 && at + 1 < args.size())
        runs = std::clamp(args[at + 1].toInt(), 1, kRows);
    std::printf("load average before: %s\n", loadAverage().constData());

    std::vector<QByteArray> pictures;
    for (int i = 0; i < kPictures; ++i)
        pictures.push_back(poster(i));
    FixtureServer server;
    server.fallback([&pictures](const RecordedRequest& request) {
        const QByteArray& bytes = pictures[size_t(qHash(request.path) % kPictures)];
        return FixtureRoute::text(bytes, "image/jpeg");
    });

    QQuickView view;
    QQmlComponent frameComponent(view.engine());
    QQuickItem* frame = bench::loadFrame(view, frameComponent);
    if (!frame)
        return 1;
    auto* host = frame->property("pageHost").value<QQuickItem*>();
    QQmlComponent pageComponent(view.engine());
    pageComponent.setData(kPage, QUrl(QStringLiteral("qrc:/Lumivo/bench/RowsPage.qml")));
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::unique_ptr<QQuickItem> page(
        qobject_cast<QQuickItem*>(pageComponent.createWithInitialProperties(
            {{QStringLiteral("base"), server.url(QStringLiteral("/")).toString().chopped(1)}})));
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(pageComponent.errorString()));
        return 1;
    }
    page->setParentItem(host);
    page->forceActiveFocus();
    view.show();

    // The first screen: the pictures of the cards the rows made, all in.
    spinUntil([&] { return view.isExposed(); }, 5000);
    const qint64 firstScreen = waitForPictures(sinceStart);
    std::printf("first screen: %lld ms to its pictures, %d pictures, %.1f MiB decoded\n",
                (long long)firstScreen, ImageCache::instance().loader().stats().finished,
                double(ImageCache::instance().bytes()) / (1024 * 1024));
    if (!view.activeFocusItem()) {
        std::fprintf(stderr, "no card has the focus\n");
        return 1;
    }

    // Each run holds the right arrow through a row the run before has not touched.
    bench::FramePacing pacing;
    for (int run = 0; run < runs; ++run) {
        if (run > 0) {
            send(&view, QEvent::KeyPress, Qt::Key_Down, false);
            send(&view, QEvent::KeyRelease, Qt::Key_Down, false);
            spinUntil([] { return false; }, 300);
            waitForPictures(sinceStart);
        }
        const Hold hold = holdRight(view);
        pacing.addRun(hold.intervals, hold.frameCpu);
        std::printf(
            "run %d: %zu frames; interval median %.2f ms, p95 %.2f ms, worst %.2f ms, "
            "%ld over 50 ms; frame work median %.2f ms, p95 %.2f ms (processor time "
            "median %.2f ms, p95 %.2f ms); UI thread busy %.0f %% of the time; %d pictures loaded; "
            "focus ended on \"%s\"\n",
            run + 1, hold.intervals.size() + 1, median(hold.intervals),
            percentile(hold.intervals, 0.95), hold.worst(),
            hold.over(50), median(hold.work), percentile(hold.work, 0.95), median(hold.cpu),
            percentile(hold.cpu, 0.95), 100 * hold.busy / hold.span, hold.pictures,
            qPrintable(hold.focused));
        if (qEnvironmentVariableIsSet("LUMIVO_BENCH_SLOW")) {
            for (size_t i = 0; i < hold.intervals.size(); ++i) {
                if (hold.intervals[i] > 25)
                    std::printf("  frame %zu came after %.1f ms\n", i + 1, hold.intervals[i]);
            }
        }
    }
    pacing.print(qPrintable(QStringLiteral("held right for %1 ms per run").arg(kHoldMs)));
    const double peakMb = double(peakMemoryKb()) / 1024;
    const double budgetMb = double(imageBudgetBytes()) / (1024 * 1024);
    std::printf("peak memory %.1f MiB (goal: image budget %.0f MiB + 100 MB = %.1f MiB); "
                "pictures in memory now %.1f MiB\n",
                peakMb, budgetMb, budgetMb + 100 * 1e6 / (1024 * 1024),
                double(ImageCache::instance().bytes()) / (1024 * 1024));
    std::printf("load average after: %s\n", loadAverage().constData());
    return 0;
}

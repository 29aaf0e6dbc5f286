// The live TV page over one list of 40,000 channels in 400 categories with a full guide,
// on Qt Quick's software renderer, with the real catalog and quality services; the
// channels' streams come from the fixture server, so the quality probes of the rows
// that are built really run. Two measurements:
//  1. a category switch to its first painted page, for 40 categories: the time from the
//     choice to the end of the first frame that shows the new rows (the state's own work
//     is its part on the UI thread; the page itself is read in the background);
//  2. the down arrow held (a press, then after half a second repeats at 30 per second)
//     from the first channel of "all channels" through 1,000 channels with their badges
//     and guide lines: frame intervals from the first repeat on (before it the list
//     comes to rest after the press and draws nothing, which is no frame late) and the
//     UI thread's longest stall.
// Goals: first page within 100 ms, frame p95 ≤ 17 ms and no frame over 50 ms, no stall
// over 50 ms while probes run.
#include "bench_frame.h"
#include "bench_measure.h"
#include "frame_pacing.h"
#include "stall_watch.h"
#include "big_live_list.h"
#include "fixture_server.h"

#include "core/support_folder.h"
#include "data/catalog_service.h"
#include "media/channel_quality_service.h"
#include "screens/livetv/live_tv_state.h"
#include "ui/app_settings.h"
#include "ui/navigator.h"
#include "ui/qml_setup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace lumivo;
using namespace lumivo::test;
using lumivo::bench::loadAverage;
using lumivo::bench::percentile;
using lumivo::bench::spinUntil;

namespace {

constexpr int kSwitches = 40;
constexpr int kTarget = 1000;
constexpr int kRepeatMs = 33;
// Channels with a stored verdict at start (every second one of the first 4,000); the
// others are probed when their rows are built.
constexpr int kStoredVerdicts = 4000;

void send(QWindow* window, QEvent::Type type, bool repeat) {
    QGuiApplication::postEvent(window,
                               new QKeyEvent(type, Qt::Key_Down, Qt::NoModifier, {}, repeat));
}

// Stored verdicts as an earlier run leaves them: HD and FHD pictures with their speed.
void storeVerdicts(const QString& streamBase, qint64 nowMs) {
    QJsonObject stored;
    for (int n = 0; n < kStoredVerdicts; n += 2) {
        ChannelQuality q;
        q.status = n % 10 == 4 ? QualityStatus::offline : QualityStatus::ok;
        q.checkedAt = nowMs - 60'000;
        if (q.status == QualityStatus::ok) {
            VideoInfo v;
            v.codec = QStringLiteral("h264");
            v.height = n % 6 == 0 ? 1080 : 720;
            v.width = v.height * 16 / 9;
            v.fps = n % 4 == 0 ? 50.0 : 25.0;
            q.video = v;
            q.speedRatio = 1.0 + (n % 7) * 0.1;
            q.speedAt = nowMs - 60'000;
        }
        stored.insert(ChannelQualityService::keyFor(streamBase + QString::number(n) + ".ts"),
                      q.toJson());
    }
    PreferencesStore().setString(
        ChannelQualityService::kStoreKey,
        QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
}


} // namespace

int main(int argc, char** argv) {
    // The catalog, settings and quality records live in folders of the run's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QGuiApplication app(argc, argv);
    std::printf("load average before: %s\n", loadAverage().constData());

    QFile clipFile(QStringLiteral(LUMIVO_TS_FIXTURES "/h264_720p50.ts"));
    if (!clipFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing fixture %s\n", qPrintable(clipFile.fileName()));
        return 1;
    }
    const QByteArray clip = clipFile.readAll();
    FixtureServer server;
    server.fallback(
        [&clip](const RecordedRequest&) { return FixtureRoute::text(clip, "video/mp2t"); });
    const QString streamBase = server.url(QStringLiteral("/live/")).toString();

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bench::LiveListShape shape;
    QElapsedTimer watch;
    watch.start();
    const QString dbPath = ensureSupportFolder() + u'/' + CatalogService::kDatabaseFile;
    bench::writeBigLiveList(dbPath, shape, streamBase, now);
    std::printf("catalog: %d channels in %d categories, %d programmes each, written in %lld ms\n",
                shape.channels, shape.categories, shape.programmes, (long long)watch.elapsed());
    storeVerdicts(streamBase, now);
    ChannelQualityService::instance().load();

    QQuickView view;
    QQmlComponent frameComponent(view.engine());
    QQuickItem* frame = bench::loadFrame(view, frameComponent);
    if (!frame)
        return 1;
    view.show();
    spinUntil([&] { return view.isExposed(); }, 5000);

    watch.restart();
    QQuickItem* page = Navigator::instance().push(QStringLiteral("CatalogLiveScreen"));
    auto* state = qobject_cast<LiveTvState*>(Navigator::stateOf(page));
    if (!state) {
        std::fprintf(stderr, "the live TV page could not be made\n");
        return 1;
    }
    bool painted = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { painted = true; });
    if (!spinUntil([&] { return state->channels()->count() > 0; }, 10000)) {
        std::fprintf(stderr, "no channels\n");
        return 1;
    }
    painted = false;
    spinUntil([&] { return painted; }, 2000);
    std::printf("page opened to its first painted rows in %lld ms\n", (long long)watch.elapsed());

    // 1. Category switches. The page is read in the background and the earlier rows stay
    // on screen until it is in: the switch ends with the first frame after the new rows
    // came.
    std::vector<double> switches;
    std::vector<double> stateWork;
    std::vector<double> arrivals;
    bool rowsIn = false;
    const QMetaObject::Connection arriving =
        QObject::connect(state->channels(), &QAbstractItemModel::rowsInserted, &view, [&] {
            if (!rowsIn)
                arrivals.push_back(double(watch.nsecsElapsed()) / 1e6);
            rowsIn = true;
            painted = false;
        });
    for (int i = 0; i < kSwitches; ++i) {
        const QString key = QStringLiteral("cat%1").arg((i * 37 + 11) % shape.categories);
        spinUntil([] { return false; }, 50); // a quiet moment between choices
        painted = false;
        rowsIn = false;
        watch.restart();
        state->selectCategory(key);
        stateWork.push_back(double(watch.nsecsElapsed()) / 1e6);
        spinUntil([&] { return rowsIn && painted; }, 2000);
        switches.push_back(double(watch.nsecsElapsed()) / 1e6);
    }
    QObject::disconnect(arriving);
    std::printf("category switch to its first painted page (%d switches): median %.1f ms, p95 "
                "%.1f ms, worst %.1f ms (of which the state's own work: median %.1f ms, worst %.1f "
                "ms; the new rows in after: median %.1f ms, worst %.1f ms)\n",
                kSwitches, bench::median(switches), percentile(switches, 0.95),
                percentile(switches, 1.0), bench::median(stateWork), percentile(stateWork, 1.0),
                bench::median(arrivals), percentile(arrivals, 1.0));

    // 2. The down arrow held through 1,000 channels of all channels.
    state->selectCategory(LiveCategoryModel::kAll);
    spinUntil([] { return false; }, 300);
    QQuickItem* list = page->findChild<QQuickItem*>(QStringLiteral("channelList"));
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    spinUntil([] { return false; }, 200);
    if (QQuickItem* first = page->findChild<QQuickItem*>(QStringLiteral("channel_0")))
        first->forceActiveFocus();
    spinUntil([] { return false; }, 300);
    if (state->focusedIndex() != 0) {
        std::fprintf(stderr, "the first channel did not take the focus\n");
        return 1;
    }
    ChannelQualityService& quality = ChannelQualityService::instance();
    const int recordsBefore = quality.recordCount();
    const qsizetype requestsBefore = server.requests().size();
    std::vector<qint64> frames;
    std::vector<qint64> swapCpu; // the UI thread's processor time at each swap
    QElapsedTimer clock;
    bool holding = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        if (!holding)
            return;
        frames.push_back(clock.nsecsElapsed());
        swapCpu.push_back(bench::threadCpuNs());
    });
    bench::StallWatch stalls;
    QTimer repeat;
    repeat.setInterval(kRepeatMs);
    QObject::connect(&repeat, &QTimer::timeout, &view, [&] {
        send(&view, QEvent::KeyRelease, true);
        send(&view, QEvent::KeyPress, true);
    });
    clock.start();
    stalls.start();
    send(&view, QEvent::KeyPress, false);
    QTimer::singleShot(500, &repeat, [&] {
        holding = true;
        repeat.start();
    });
    const bool reached = spinUntil([&] { return state->focusedIndex() >= kTarget; }, 120'000);
    repeat.stop();
    send(&view, QEvent::KeyRelease, false);
    holding = false;
    const qint64 heldMs = clock.elapsed();
    stalls.stop();
    spinUntil([] { return false; }, 300);

    std::vector<double> intervals;
    std::vector<double> frameCpu;
    for (size_t i = 1; i < frames.size(); ++i) {
        intervals.push_back(double(frames[i] - frames[i - 1]) / 1e6);
        frameCpu.push_back(double(swapCpu[i] - swapCpu[i - 1]) / 1e6);
    }
    std::printf("down held %s channel %d in %lld ms (%.1f channels/s), %d channels loaded\n",
                reached ? "to" : "but stopped before", state->focusedIndex(), (long long)heldMs,
                1000.0 * state->focusedIndex() / double(std::max<qint64>(1, heldMs)),
                state->channels()->count());
    bench::FramePacing pacing;
    pacing.addRun(intervals, frameCpu);
    pacing.print(qPrintable(QStringLiteral("frames while held: %1").arg(frames.size())));
    std::printf("UI thread's longest stall while held: %.1f ms\n", stalls.longestMs());
    std::printf("probes while held: %lld stream requests to the server, %d new verdicts\n",
                (long long)(server.requests().size() - requestsBefore),
                quality.recordCount() - recordsBefore);
    std::printf("load average after: %s\n", loadAverage().constData());
    Navigator::instance().setHost(nullptr);
    return reached ? 0 : 1;
}

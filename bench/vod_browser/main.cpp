// The movie browser over one list of 150,000 movies in 50 categories whose posters come
// from the fixture server, and the series page over 30 seasons of 40 episodes, on Qt
// Quick's software renderer with the real catalog service. Measured:
//  1. the destination opening to its first painted page of posters (10 times);
//  2. a chip to its first painted page (40 times, a category and "all" in turn);
//  3. the down arrow held (a press, then after half a second repeats at 30 per second)
//     from the first poster through 2,000 posters, --runs times (3 by default): frame
//     intervals from the first repeat on, all runs judged together, and the UI thread's
//     longest stall;
//  4. the series page opening to its first painted frame from a stored copy that is 13
//     hours old, and the UI thread's longest stall while the provider's new reply is
//     stored and shown (5 times).
// Goals: first pages within 100 ms; frame p95 ≤ 17 ms and none over 50 ms while held;
// the series page painted within 100 ms; no stall over 50 ms while a reply is stored.
#include "bench_frame.h"
#include "bench_measure.h"
#include "big_vod_list.h"
#include "frame_pacing.h"
#include "held_key.h"
#include "stall_watch.h"
#include "fixture_server.h"

#include "core/support_folder.h"
#include "data/catalog_service.h"
#include "data/db/catalog_writer.h"
#include "data/db/viewing_repository.h"
#include "screens/catalog/series_detail_state.h"
#include "screens/catalog/vod_browser_state.h"
#include "ui/catalog_async.h"
#include "ui/navigator.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumivo;
using namespace lumivo::test;
using lumivo::bench::deleteDropped;
using lumivo::bench::loadAverage;
using lumivo::bench::median;
using lumivo::bench::percentile;
using lumivo::bench::spinUntil;
using lumivo::bench::StallWatch;

namespace {

constexpr int kOpenings = 10;
constexpr int kChips = 40;
constexpr int kTarget = 2000;
constexpr int kSeriesRuns = 5;
constexpr double kPaintGoalMs = 100;
constexpr double kStoreStallGoalMs = 50;
constexpr qint64 kThirteenHours = 13 * 3'600'000;
const QString kSeriesId = QStringLiteral("s1");

// Posters in a few colours, as JPEG files of a provider's usual size.
QList<QByteArray> posterFiles() {
    QList<QByteArray> files;
    for (int hue = 0; hue < 360; hue += 45) {
        QImage image(300, 450, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(hue, 120, 150));
        QPainter(&image).fillRect(30, 300, 240, 60, QColor::fromHsv(hue, 80, 220));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        files.append(bytes);
    }
    return files;
}

// "Now" 13 hours ago, for a stored copy that is no longer fresh.
class EarlierClock : public Clock {
public:
    qint64 nowMs() const override { return Clock::system().nowMs() - kThirteenHours; }
};

// The index of the focused poster, or -1.
int focusedPoster(QQuickWindow& window) {
    for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem()) {
        if (item->objectName().startsWith(u"poster."))
            return item->objectName().mid(7).toInt();
    }
    return -1;
}

// Every time counts: the goal holds for the worst of them.
void report(const char* what, const std::vector<double>& ms, double goalMs) {
    const bool met = !ms.empty() && percentile(ms, 1.0) <= goalMs;
    std::printf("%s (%zu times): median %.1f ms, p95 %.1f ms, worst %.1f ms (goal: at most %.0f "
                "ms): %s\n",
                what, ms.size(), median(ms), percentile(ms, 0.95), percentile(ms, 1.0), goalMs,
                met ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs")
            runs = std::max(1, QByteArray(argv[i + 1]).toInt());
    }
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QGuiApplication app(argc, argv);
    std::printf("load average before: %s\n", loadAverage().constData());

    const QList<QByteArray> posters = posterFiles();
    FixtureServer server;
    server.fallback([&posters](const RecordedRequest& request) {
        const int n = request.path.section(u'/', -1).section(u'.', 0, 0).toInt();
        return FixtureRoute::text(posters.at(n % posters.size()), "image/jpeg");
    });
    const QString base = server.url(QStringLiteral("/")).toString().chopped(1);
    const QJsonObject reply = bench::bigSeriesReply(30, 40, base);
    const QByteArray replyBody = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    server.route(QStringLiteral("/player_api.php"),
                 FixtureRoute::text(replyBody, "application/json"));

    QElapsedTimer watch;
    watch.start();
    const QString dbPath = ensureSupportFolder() + u'/' + CatalogService::kDatabaseFile;
    bench::VodListShape shape;
    bench::writeBigVodList(dbPath, shape, base);
    std::printf("catalog: %d movies in %d categories, written in %lld ms\n", shape.movies,
                shape.categories, (long long)watch.elapsed());

    // The series, of an Xtream list with its secret in the keyring, with a stored copy.
    CatalogService& catalog = CatalogService::instance();
    const QString key = catalog.newCredentialKey();
    const qint64 seriesList =
        catalog.repo().addSource(key, SourceKind::xtream, QStringLiteral("Proveedor"), base);
    QCoro::waitFor(catalog.secrets().write(key, SourceSecret::xtream("bench", "clave")));
    {
        CatalogWriter writer(
            catalog.db(), seriesList, [] { return false; }, Clock::system());
        writer.begin();
        ImportRow row;
        row.kind = ItemKind::series;
        row.extId = kSeriesId;
        row.name = QStringLiteral("Serie larga");
        writer.item(row);
        writer.commit(std::chrono::microseconds(0), {});
    }
    const CatalogItem series =
        catalog.repo().items(seriesList, ItemKind::series, std::nullopt, 1).constFirst();
    const EarlierClock earlier;
    ViewingRepository earlierViewing(catalog.db(), earlier);
    QJsonObject copy = reply;
    QJsonObject copyInfo = copy.value("info").toObject();
    copyInfo.insert("plot", "La copia guardada.");
    copy.insert("info", copyInfo);

    QQuickView view;
    QQmlComponent frameComponent(view.engine());
    QQuickItem* frame = bench::loadFrame(view, frameComponent);
    if (!frame)
        return 1;
    view.show();
    spinUntil([&] { return view.isExposed(); }, 5000);
    bool painted = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { painted = true; });
    const auto paintedAfter = [&](const std::function<bool()>& ready) {
        spinUntil(ready, 10000);
        painted = false;
        spinUntil([&] { return painted; }, 2000);
    };

    // 1. The destination opening.
    std::vector<double> openings;
    VodBrowserState* state = nullptr;
    for (int i = 0; i < kOpenings; ++i) {
        if (state) {
            Navigator::instance().pop();
            deleteDropped();
        }
        spinUntil([] { return false; }, 200);
        watch.restart();
        QQuickItem* page = Navigator::instance().push(QStringLiteral("VodBrowser"),
                                                      {{QStringLiteral("kind"), "vod"}});
        state = qobject_cast<VodBrowserState*>(Navigator::stateOf(page));
        if (!state) {
            std::fprintf(stderr, "the browser could not be made\n");
            return 1;
        }
        paintedAfter([&] { return state->items()->count() > 0; });
        openings.push_back(double(watch.nsecsElapsed()) / 1e6);
    }
    report("destination to its first painted page", openings, kPaintGoalMs);

    // 2. Chips.
    std::vector<double> chips;
    for (int i = 0; i < kChips; ++i) {
        const QString filter =
            i % 2 == 0 ? QStringLiteral("v%1").arg((i * 7 + 3) % shape.categories) : QString();
        spinUntil([] { return false; }, 50);
        watch.restart();
        state->selectFilter(filter);
        deleteDropped();
        paintedAfter([&] { return state->items()->count() > 0; });
        chips.push_back(double(watch.nsecsElapsed()) / 1e6);
    }
    report("chip to its first painted page", chips, kPaintGoalMs);

    // 3. The down arrow held through 2,000 posters of all movies, from the top each time.
    bench::FramePacing pacing;
    StallWatch stalls;
    double longestStall = 0;
    bool reached = true;
    for (int run = 0; run < runs && reached; ++run) {
        state->selectFilter(QStringLiteral("v0"));
        state->selectFilter(QString());
        deleteDropped();
        spinUntil([] { return false; }, 300);
        if (QQuickItem* first = bench::findItem(frame, QStringLiteral("poster.0")))
            first->forceActiveFocus();
        spinUntil([] { return false; }, 300);
        if (focusedPoster(view) != 0) {
            std::fprintf(stderr, "the first poster did not take the focus\n");
            return 1;
        }
        stalls.start();
        const bench::HeldKey held = bench::holdKey(
            view, Qt::Key_Down, [&] { return focusedPoster(view) >= kTarget; }, 300'000);
        stalls.stop();
        reached = held.reached;
        longestStall = std::max(longestStall, stalls.longestMs());
        pacing.addRun(held.intervals, held.work);
        std::printf("run %d: down held %s poster %d in %lld ms, %d posters loaded, longest UI "
                    "stall %.1f ms\n",
                    run + 1, reached ? "to" : "but stopped before", focusedPoster(view),
                    (long long)held.heldMs, state->items()->count(), stalls.longestMs());
        spinUntil([] { return false; }, 300);
    }
    pacing.print("frames while the down arrow is held");
    std::printf("UI thread's longest stall while held, all runs: %.1f ms\n", longestStall);
    Navigator::instance().pop();
    deleteDropped();
    spinUntil([] { return false; }, 300);

    // 4. The series page.
    std::vector<double> seriesOpenings;
    std::vector<double> storeStalls;
    for (int i = 0; i < kSeriesRuns; ++i) {
        earlierViewing.saveSeriesInfo(seriesList, kSeriesId, copy);
        spinUntil([] { return false; }, 200);
        watch.restart();
        QQuickItem* page = Navigator::instance().push(
            QStringLiteral("SeriesDetailPage"), {{QStringLiteral("item"), QVariant::fromValue(series)}});
        auto* detail = qobject_cast<SeriesDetailState*>(Navigator::stateOf(page));
        if (!detail) {
            std::fprintf(stderr, "the series page could not be made\n");
            return 1;
        }
        paintedAfter([&] { return detail->episodes()->count() > 0; });
        seriesOpenings.push_back(double(watch.nsecsElapsed()) / 1e6);
        // The provider is asked once the copy shows; its reply is stored and shown now.
        stalls.start();
        const bool replaced =
            spinUntil([&] { return detail->plot() == u"Treinta temporadas."; }, 30000);
        spinUntil([] { return false; }, 100);
        stalls.stop();
        if (!replaced) {
            std::fprintf(stderr, "the provider's reply did not replace the copy\n");
            return 1;
        }
        storeStalls.push_back(stalls.longestMs());
        Navigator::instance().pop();
        deleteDropped();
        CatalogAsync::instance().drain();
    }
    report("series page to its first painted frame from its copy", seriesOpenings, kPaintGoalMs);
    report("UI thread's longest stall while a reply is stored and shown", storeStalls,
           kStoreStallGoalMs);
    std::printf("load average after: %s\n", loadAverage().constData());
    Navigator::instance().setHost(nullptr);
    return reached ? 0 : 1;
}

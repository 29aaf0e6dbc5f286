// The home and search destinations over the catalog-query benchmark's catalog (500k
// items in one list, with its favourites, history and positions), in the app's frame on
// Qt Quick's software renderer, with the real catalog service and its background
// connection. Measured:
//  1. search: "la casa de papel" typed at 8 and at 3 keys per second and then deleted at
//     the same pace, the two paces alternating run after run: the UI thread's longest
//     stall, whether every result list shown was the newest query's, the time from the
//     phrase's typing pause to its results painted, and each query's own time by length
//     of text;
//  2. home: the page pushed to its first painted rows; rebuilds as a catalog
//     notification starts them (the UI thread's longest stall); the right arrow held
//     along the movies row and the left arrow back (frame intervals).
// Goals: no stall over 16 ms while typing, only the newest query's results, the phrase
// painted within 100 ms of its pause; home's rows within 100 ms, no rebuild stall over
// 50 ms, frame p95 within 17 ms and no frame over 50 ms while the arrow is held (every
// hold judged together).
//
//   bench/home_search/run.sh [--runs N]
#include "../catalog_queries/big_catalog.h"
#include "bench_frame.h"
#include "bench_measure.h"
#include "frame_pacing.h"
#include "held_key.h"
#include "stall_watch.h"

#include "core/support_folder.h"
#include "data/catalog_service.h"
#include "screens/home/home_state.h"
#include "screens/search/catalog_search_state.h"
#include "ui/catalog_async.h"
#include "ui/navigator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace lumivo;
using lumivo::bench::loadAverage;
using lumivo::bench::median;
using lumivo::bench::percentile;
using lumivo::bench::spinUntil;
using lumivo::bench::StallWatch;

namespace {

const QString kPhrase = QStringLiteral("la casa de papel");
constexpr int kDebounceMs = int(CatalogSearchState::kDebounce.count());
constexpr int kHomeOpenings = 10;
constexpr int kRebuilds = 20;
constexpr int kRowPasses = 3;
constexpr double kTypingStallGoalMs = 16;
constexpr double kPaintGoalMs = 100;
constexpr double kRebuildStallGoalMs = 50;

void tap(QWindow* window, int key, const QString& text = {}) {
    bench::postKey(window, QEvent::KeyPress, key, false, text);
    bench::postKey(window, QEvent::KeyRelease, key, false, text);
}

int keyOf(QChar c) {
    if (c == u' ')
        return Qt::Key_Space;
    return Qt::Key_A + (c.toLower().unicode() - u'a');
}

// Runs the event loop for `ms`.
void idle(int ms) {
    spinUntil([] { return false; }, ms);
}

struct TypingRun {
    double longestStallMs = 0;
    int listsShown = 0;
    int staleLists = 0;
    // From the phrase's pause to its results' first painted frame; < 0: never painted.
    double phrasePaintMs = -1;
};

// Types the phrase at `keysPerSecond`, waits for its results, then deletes it at the
// same pace.
TypingRun typePhrase(QQuickView& view, CatalogSearchState& search, int keysPerSecond,
                     std::map<int, std::vector<double>>& queryMs) {
    TypingRun run;
    QElapsedTimer clock;
    qint64 paintedNs = -1;
    bool phraseShown = false;
    const QMetaObject::Connection shownLists =
        QObject::connect(search.results(), &QAbstractItemModel::modelReset, &view, [&] {
            ++run.listsShown;
            if (search.shownQuery() != search.newestQuery())
                ++run.staleLists;
            const QString summary = search.summary();
            const double ms = summary.section(u'·', 1).trimmed().section(u' ', 0, 0).toDouble();
            queryMs[int(search.shownQuery().size())].push_back(ms);
            if (search.shownQuery() == kPhrase)
                phraseShown = true;
        });
    const QMetaObject::Connection painted =
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
            if (phraseShown && paintedNs < 0)
                paintedNs = clock.nsecsElapsed();
        });
    StallWatch stalls;
    const int gapMs = 1000 / keysPerSecond;
    clock.start();
    stalls.start();
    for (const QChar c : kPhrase) {
        tap(&view, keyOf(c), QString(c));
        idle(gapMs);
    }
    // The last key went down a gap ago; its pause ended the debounce after it.
    const qint64 pauseEndsNs = clock.nsecsElapsed() + qint64(kDebounceMs - gapMs) * 1'000'000;
    if (spinUntil([&] { return paintedNs >= 0; }, 5000))
        run.phrasePaintMs = double(paintedNs - pauseEndsNs) / 1e6;
    idle(300);
    for (qsizetype i = 0; i < kPhrase.size(); ++i) {
        tap(&view, Qt::Key_Backspace);
        idle(gapMs);
    }
    spinUntil([&] { return search.shownQuery().isEmpty() && search.resultCount() == 0; }, 5000);
    idle(300);
    stalls.stop();
    run.longestStallMs = stalls.longestMs();
    QObject::disconnect(shownLists);
    QObject::disconnect(painted);
    return run;
}

void measureSearch(QQuickView& view, int runs) {
    QQuickItem* page = Navigator::instance().push(QStringLiteral("CatalogSearchScreen"));
    auto* search = qobject_cast<CatalogSearchState*>(Navigator::stateOf(page));
    if (!search) {
        std::fprintf(stderr, "the search page could not be made\n");
        std::exit(1);
    }
    spinUntil([&] { return search->ready(); }, 10000);
    idle(300);
    std::map<int, std::vector<TypingRun>> byPace;
    std::map<int, std::vector<double>> queryMs;
    for (int r = 0; r < runs; ++r) {
        for (const int pace : {8, 3})
            byPace[pace].push_back(typePhrase(view, *search, pace, queryMs));
    }
    for (const auto& [pace, all] : byPace) {
        std::vector<double> stalls;
        std::vector<double> paints;
        int lists = 0;
        int stale = 0;
        for (const TypingRun& run : all) {
            stalls.push_back(run.longestStallMs);
            paints.push_back(run.phrasePaintMs);
            lists += run.listsShown;
            stale += run.staleLists;
        }
        const bool never = std::any_of(paints.begin(), paints.end(), [](double v) { return v < 0; });
        const bool met = percentile(stalls, 1.0) <= kTypingStallGoalMs && !never &&
                         percentile(paints, 1.0) <= kPaintGoalMs && stale == 0;
        std::printf("typing at %d keys/s (%d runs): longest UI stall median %.1f ms, worst %.1f "
                    "ms; phrase painted after its pause median %.1f ms, worst %.1f ms%s; %d result "
                    "lists shown, %d not the newest query's (goals: no stall over %.0f ms, painted "
                    "within %.0f ms, none stale): %s\n",
                    pace, int(all.size()), median(stalls), percentile(stalls, 1.0), median(paints),
                    percentile(paints, 1.0), never ? " (a run never painted it)" : "", lists, stale,
                    kTypingStallGoalMs, kPaintGoalMs, met ? "met" : "MISSED");
    }
    for (const auto& [length, times] : queryMs) {
        std::printf("  query of %2d characters: %zu runs, median %.0f ms, p95 %.0f ms\n", length,
                    times.size(), median(times), percentile(times, 0.95));
    }
    Navigator::instance().pop();
    bench::deleteDropped();
    idle(300);
}

void measureHome(QQuickView& view) {
    bool painted = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { painted = true; });
    std::vector<double> openings;
    QElapsedTimer watch;
    for (int i = 0; i < kHomeOpenings; ++i) {
        watch.restart();
        QQuickItem* page = Navigator::instance().push(QStringLiteral("HomeTab"));
        auto* home = qobject_cast<HomeState*>(Navigator::stateOf(page));
        if (!home || !spinUntil([&] { return home->hasContent(); }, 10000)) {
            std::fprintf(stderr, "the home page showed no rows\n");
            std::exit(1);
        }
        painted = false;
        spinUntil([&] { return painted; }, 2000);
        openings.push_back(double(watch.nsecsElapsed()) / 1e6);
        if (i + 1 < kHomeOpenings) {
            Navigator::instance().pop();
            bench::deleteDropped();
            idle(100);
        }
    }
    std::printf("home pushed to its first painted rows (%d times): median %.1f ms, worst %.1f ms "
                "(goal: within %.0f ms): %s\n",
                kHomeOpenings, median(openings), percentile(openings, 1.0), kPaintGoalMs,
                percentile(openings, 1.0) <= kPaintGoalMs ? "met" : "MISSED");

    auto* home = qobject_cast<HomeState*>(Navigator::stateOf(Navigator::instance().currentPage()));
    std::printf("rows: %d continue, %d favourites, %d recents, %d movies, %d series\n",
                home->continueRow()->count(), home->favoritesRow()->count(),
                home->recentsRow()->count(), home->moviesRow()->count(),
                home->seriesRow()->count());
    std::vector<double> rebuilds;
    StallWatch stalls;
    stalls.start();
    for (int i = 0; i < kRebuilds; ++i) {
        bool changed = false;
        const QMetaObject::Connection once =
            QObject::connect(home, &HomeState::changed, &view, [&] { changed = true; });
        watch.restart();
        home->rebuild();
        spinUntil([&] { return changed; }, 5000);
        rebuilds.push_back(double(watch.nsecsElapsed()) / 1e6);
        QObject::disconnect(once);
        idle(150);
    }
    stalls.stop();
    std::printf("rebuild after a notification (%d): to the new rows median %.1f ms, worst %.1f "
                "ms; longest UI stall %.1f ms (goal: none over %.0f ms): %s\n",
                kRebuilds, median(rebuilds), percentile(rebuilds, 1.0), stalls.longestMs(),
                kRebuildStallGoalMs, stalls.longestMs() <= kRebuildStallGoalMs ? "met" : "MISSED");

    QQuickItem* first =
        bench::findItem(Navigator::instance().currentPage(), QStringLiteral("card.newMovies.0"));
    if (!first) {
        std::fprintf(stderr, "no movie card\n");
        std::exit(1);
    }
    first->forceActiveFocus();
    idle(300);
    const int last = home->moviesRow()->count() - 1;
    const auto focusedIndex = [&]() -> int {
        QQuickItem* focused = view.activeFocusItem();
        const QString name = focused && focused->parentItem() ? focused->parentItem()->objectName()
                                                              : QString();
        return name.startsWith(u"card.newMovies.") ? name.section(u'.', 2).toInt() : -1;
    };
    // Every hold of every pass is one run of the frame pacing, judged all together.
    bench::FramePacing pacing;
    for (int pass = 0; pass < kRowPasses; ++pass) {
        for (const auto& [key, end] : {std::pair{int(Qt::Key_Right), last}, std::pair{int(Qt::Key_Left), 0}}) {
            const bench::HeldKey held =
                bench::holdKey(view, key, [&] { return focusedIndex() == end; }, 30'000);
            pacing.addRun(held.intervals, held.work);
            idle(300);
        }
    }
    std::printf("arrow held along the movies row: %d cards, %d passes each way\n", last + 1,
                kRowPasses);
    pacing.print("frames while the arrow is held");
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs")
            runs = std::max(1, QByteArray(argv[i + 1]).toInt());
    }
    // Settings of the run's own; the catalog in a folder kept between runs, as the
    // catalog-query benchmark generates it once.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.filePath(QStringLiteral("config")).toUtf8());
    const QString data = QDir(QStringLiteral(LUMIVO_BENCH_DATA)).absolutePath();
    qputenv("XDG_DATA_HOME", data.toUtf8());
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QGuiApplication app(argc, argv);
    std::printf("load average before: %s\n", loadAverage().constData());

    const QString dbPath = ensureSupportFolder() + u'/' + CatalogService::kDatabaseFile;
    const bench::BigCatalogShape shape;
    bench::ensureBigCatalog(dbPath, shape);
    std::printf("catalog: %d items in %s\n", shape.liveItems + shape.movies + shape.series,
                qPrintable(dbPath));

    QQuickView view;
    QQmlComponent frameComponent(view.engine());
    QQuickItem* frame = bench::loadFrame(view, frameComponent);
    if (!frame)
        return 1;
    view.show();
    spinUntil([&] { return view.isExposed(); }, 5000);

    measureSearch(view, runs);
    std::printf("load average between: %s\n", loadAverage().constData());
    measureHome(view);
    std::printf("load average after: %s\n", loadAverage().constData());
    Navigator::instance().setHost(nullptr);
    CatalogAsync::instance().drain();
    return 0;
}

// The classic movie category page over one category of 20,000 movies served by the fake
// provider, on Qt Quick's software renderer. Three measurements:
//  1. tiles painted after the reply: in alternating pairs, the category read alone
//     (the same request with the page's call limits, the reply checked on the thread
//     pool) and the page opened to its first painted tiles; the page's time minus its pair's read is what the page adds once
//     the reply is in;
//  2. a query typed at 8 keys per second into the search field: each keystroke's time
//     to its shown result, which must be that keystroke's, and the UI thread's longest
//     stall while typing;
//  3. the down arrow held (a press, then after half a second repeats at 30 per second)
//     from the first tile through 1,000 tiles, twice: frame intervals from the first
//     repeat on, both runs judged together.
// Goals: tiles within 100 ms of the reply, no stall over 16 ms while typing, frame p95
// at most 17 ms and none over 50 ms while held.
#include "bench_frame.h"
#include "bench_measure.h"
#include "frame_pacing.h"
#include "held_key.h"
#include "page_bench_app.h"
#include "stall_watch.h"
#include "tool_process.h"

#include "api/xtream_service.h"
#include "screens/classic/classic_category_state.h"
#include "screens/classic/classic_services.h"
#include "ui/navigator.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>

#include <QCoroTask>

#include <cstdio>
#include <vector>

using namespace lumivo;
using lumivo::bench::deleteDropped;
using lumivo::bench::loadAverage;
using lumivo::bench::median;
using lumivo::bench::percentile;
using lumivo::bench::spinUntil;
using lumivo::bench::StallWatch;

namespace {

constexpr int kMovies = 20000;
constexpr int kPairs = 8;
constexpr int kTarget = 1000;
constexpr int kHeldRuns = 2;
constexpr int kKeyGapMs = 125;
const char* const kCategory = "101";

QVariantMap account(const QString& base) {
    return {{QStringLiteral("dns"), base},
            {QStringLiteral("iptv_user"), QStringLiteral("demo")},
            {QStringLiteral("iptv_pass"), QStringLiteral("demo-pass")}};
}

// The index of the focused tile ("tileN"), or -1.
int focusedTile(QQuickWindow& window) {
    for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem()) {
        const QString name = item->objectName();
        bool number = false;
        const int index = name.startsWith(QLatin1String("tile")) ? name.mid(4).toInt(&number) : -1;
        if (number)
            return index;
    }
    return -1;
}

// The category read alone, as the page reads it; its time in ms.
double readAlone(const QString& base) {
    const XtreamService xtream(base, QStringLiteral("demo"), QStringLiteral("demo-pass"),
                               XtreamService::kScreenTimeout, XtreamService::kScreenMaxBytes,
                               nullptr, ClassicServices::standard().xtreamLimits());
    QElapsedTimer t;
    t.start();
    const XtreamList list = QCoro::waitFor(xtream.getMoviesByCategory(QString::fromLatin1(kCategory)));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (list.size() != kMovies)
        std::fprintf(stderr, "the category has %lld movies\n", (long long)list.size());
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const bench::PageBenchApp app(argc, argv);

    test::ToolProcess provider(QStringLiteral("fake_provider"),
                               {QStringLiteral("--movies"), QString::number(kMovies),
                                QStringLiteral("--vod-categories"), QStringLiteral("1"),
                                QStringLiteral("--live"), QStringLiteral("10"),
                                QStringLiteral("--series"), QStringLiteral("10")});
    if (!provider.isRunning()) {
        std::fprintf(stderr, "the fake provider did not start\n");
        return 1;
    }
    const QString base = provider.base();

    QQuickView view;
    QQmlComponent frameComponent(view.engine());
    QQuickItem* frame = bench::loadFrame(view, frameComponent);
    if (!frame)
        return 1;
    view.show();
    spinUntil([&] { return view.isExposed(); }, 5000);
    bool painted = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { painted = true; });
    const QVariantMap properties{{QStringLiteral("credentials"), account(base)},
                                 {QStringLiteral("categoryId"), QString::fromLatin1(kCategory)},
                                 {QStringLiteral("categoryName"), QStringLiteral("Películas 1")}};

    // 1. Reads alone and page openings, alternating.
    std::vector<double> reads, pages, after;
    ClassicCategoryState* state = nullptr;
    QQuickItem* page = nullptr;
    for (int pair = 0; pair < kPairs; ++pair) {
        if (page) {
            Navigator::instance().pop();
            deleteDropped();
        }
        spinUntil([] { return false; }, 200);
        const double read = readAlone(base);
        spinUntil([] { return false; }, 200);
        QElapsedTimer t;
        t.start();
        page = Navigator::instance().push(QStringLiteral("MoviesScreen"), properties);
        state = qobject_cast<ClassicCategoryState*>(Navigator::stateOf(page));
        if (!state) {
            std::fprintf(stderr, "the movies page could not be made\n");
            return 1;
        }
        if (!spinUntil([&] { return !state->loading(); }, 30000)) {
            std::fprintf(stderr, "the category did not load\n");
            return 1;
        }
        painted = false;
        spinUntil([&] { return painted; }, 2000);
        const double total = double(t.nsecsElapsed()) / 1e6;
        // The first tiles show before the rest of the category is read; the next pair
        // starts once every tile is in.
        if (!spinUntil([&] { return state->complete(); }, 30000)) {
            std::fprintf(stderr, "the rest of the category did not come in\n");
            return 1;
        }
        reads.push_back(read);
        pages.push_back(total);
        after.push_back(total - read);
    }
    std::printf("category of %d movies, %d pairs: read alone median %.1f ms; page to painted "
                "tiles median %.1f ms; after the reply median %.1f ms, worst %.1f ms (goal <= 100 "
                "ms): %s\n",
                state->tiles()->count(), kPairs, median(reads), median(pages), median(after),
                percentile(after, 1.0), percentile(after, 1.0) <= 100 ? "met" : "MISSED");
    std::printf("  after the reply, pair by pair:");
    for (const double ms : after)
        std::printf(" %.1f", ms);
    std::printf(" ms\n");

    // 2. Typing at 8 keys per second.
    QQuickItem* search = page->findChild<QQuickItem*>(QStringLiteral("categorySearch"));
    QMetaObject::invokeMethod(search, "tapped");
    spinUntil([] { return false; }, 300);
    const QString query = QStringLiteral("película 1234");
    std::vector<double> keystrokes;
    bool superseded = true;
    StallWatch stalls;
    stalls.start();
    for (int i = 0; i < query.size(); ++i) {
        const QString typed = query.left(i + 1);
        QElapsedTimer t;
        t.start();
        bench::postKey(&view, QEvent::KeyPress, 0, false, query.mid(i, 1));
        bench::postKey(&view, QEvent::KeyRelease, 0, false, query.mid(i, 1));
        spinUntil([&] { return state->searchText() == typed; }, 2000);
        keystrokes.push_back(double(t.nsecsElapsed()) / 1e6);
        // What shows is this keystroke's result: every tile matches the whole text.
        const QString lower = typed.toLower();
        bool own = state->searchText() == typed;
        for (int row = 0; own && row < state->tiles()->count(); ++row) {
            const ClassicPoster* entry = state->tiles()->at(row);
            own = entry->lowerName.contains(lower) || entry->lowerCleaned.contains(lower);
        }
        superseded = superseded && own;
        spinUntil([] { return false; }, std::max(0, kKeyGapMs - int(t.elapsed())));
    }
    stalls.stop();
    std::printf("typed \"%s\" at 8 keys/s: %d shown at the end; per key median %.2f ms, worst "
                "%.2f ms; each key's own result: %s; UI thread's longest stall %.1f ms (goal <= "
                "16 ms): %s\n",
                qPrintable(query), state->tiles()->count(), median(keystrokes),
                percentile(keystrokes, 1.0), superseded ? "yes" : "NO", stalls.longestMs(),
                stalls.longestMs() <= 16 ? "met" : "MISSED");
    state->closeSearch();
    deleteDropped();
    spinUntil([] { return false; }, 300);

    // 3. The down arrow held through 1,000 tiles.
    const auto current = [&view] { return focusedTile(view); };
    bench::FramePacing pacing;
    bool reached = true;
    for (int run = 0; run < kHeldRuns && reached; ++run) {
        // The page's own way back to its first tile, the grid at its start.
        QMetaObject::invokeMethod(page, "restoreFocus");
        deleteDropped();
        spinUntil([] { return false; }, 500);
        if (current() != 0) {
            std::fprintf(stderr, "the first tile did not take the focus\n");
            return 1;
        }
        const bench::HeldKey held = bench::holdKey(
            view, Qt::Key_Down, [&] { return current() >= kTarget; }, 120'000);
        reached = held.reached;
        std::printf("run %d: down held %s tile %d in %lld ms\n", run + 1,
                    reached ? "to" : "but stopped before", current(), (long long)held.heldMs);
        pacing.addRun(held.intervals, held.work);
        spinUntil([] { return false; }, 300);
    }
    pacing.print("frames while the down arrow was held");
    std::printf("load average after: %s\n", loadAverage().constData());
    Navigator::instance().setHost(nullptr);
    return reached ? 0 : 1;
}

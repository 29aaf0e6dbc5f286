// The classic live grid over one category of 5,000 channels, each with its own logo
// from the fake provider, on Qt Quick's software renderer. Three measurements:
//  1. tiles painted after the reply: in alternating pairs, the category's request alone
//     (the same call to the same server with the page's call limits, the reply checked on
//     the thread pool), then the page pushed until its first frame with tiles; the
//     difference of each pair is the page's own time after the reply. The page is made
//     ready first, as the content home has it made while it shows its live categories;
//     the first pair is still the page's first opening in the run;
//  2. the search: "noticias 4" typed into the field and taken back key by key, each key
//     filtering the 5,000 channels, while a 1 ms timer watches the UI thread; the
//     longest gap between its ticks is the longest stall;
//  3. the down arrow held (a press, then after half a second repeats at 30 per second)
//     from the first tile to the grid's last row, twice: frame intervals from the first
//     repeat on, all runs judged together.
// Goals: tiles within 100 ms of the reply, no stall over 16 ms while typing, frame p95
// ≤ 17 ms and no frame over 50 ms. A probe on another processor tells how fast the
// machine ran at each moment (MachineSpeed), so that a goal missed while the machine
// itself ran slow says so.
#include "bench_frame.h"
#include "bench_measure.h"
#include "frame_pacing.h"
#include "held_key.h"
#include "machine_speed.h"
#include "page_bench_app.h"
#include "stall_watch.h"
#include "thread_sample.h"
#include "tool_process.h"

#include "api/xtream_service.h"
#include "screens/classic/classic_services.h"
#include "screens/classic/live_channels_state.h"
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

namespace {

constexpr int kPairs = 10;
constexpr int kHeldRuns = 2;
constexpr int kHeldLimitMs = 120'000;
const QString kUser = QStringLiteral("bench");
const QString kPass = QStringLiteral("bench-pass");

// The index of the focused tile ("channelTile_N"), or -1.
int focusedTile(QQuickWindow& window) {
    for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem()) {
        const QString name = item->objectName();
        if (name.startsWith(QLatin1String("channelTile_")))
            return name.mid(12).toInt();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const bench::PageBenchApp app(argc, argv);

    // 20 categories of 5,000 channels each.
    test::ToolProcess provider(QStringLiteral("fake_provider"),
                               {QStringLiteral("--user"), kUser, QStringLiteral("--pass"), kPass,
                                QStringLiteral("--live"), QStringLiteral("100000"),
                                QStringLiteral("--logos")});
    if (!provider.isRunning()) {
        std::fprintf(stderr, "the fake provider did not start\n");
        return 1;
    }
    const QVariantMap account{{QStringLiteral("dns"), provider.base()},
                              {QStringLiteral("username"), kUser},
                              {QStringLiteral("password"), kPass}};
    const QString category = QStringLiteral("1");
    const QVariantMap properties{{QStringLiteral("accountData"), account},
                                 {QStringLiteral("categoryId"), category},
                                 {QStringLiteral("categoryName"), QStringLiteral("Canales 1")}};

    QQuickView view;
    QQmlComponent frameComponent(view.engine());
    if (!bench::loadFrame(view, frameComponent))
        return 1;
    view.show();
    spinUntil([&] { return view.isExposed(); }, 5000);
    bool painted = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { painted = true; });

    // The content home gets the grid ready once it shows its live categories, and the
    // user opens one from there.
    const QString livePage = QStringLiteral("LiveChannelsScreen");
    Navigator::instance().prepare(livePage);
    if (!spinUntil([&] { return Navigator::instance().isReady(livePage); }, 10000)) {
        std::fprintf(stderr, "the live channels page did not get ready\n");
        return 1;
    }

    const bench::MachineSpeed probe;

    // 1. Tiles painted after the reply.
    std::vector<double> replies, pages, after;
    std::vector<std::pair<qint64, qint64>> pairTimes;
    std::vector<bench::FrameWork> pageWork;
    int channels = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
        const qint64 pairStart = bench::steadyNs();
        QElapsedTimer watch;
        watch.start();
        const XtreamService service(provider.base(), kUser, kPass, XtreamService::kScreenTimeout,
                                    XtreamService::kScreenMaxBytes, nullptr,
                                    ClassicServices::standard().xtreamLimits());
        const XtreamList list = QCoro::waitFor(service.getLiveStreams(category));
        const double reply = double(watch.nsecsElapsed()) / 1e6;
        channels = int(list.size());
        spinUntil([] { return false; }, 100);

        watch.restart();
        const bench::ThreadSample pushed = bench::ThreadSample::take();
        QQuickItem* page = Navigator::instance().push(livePage, properties);
        auto* live = qobject_cast<LiveChannelsState*>(Navigator::stateOf(page));
        if (!live) {
            std::fprintf(stderr, "the live channels page could not be made\n");
            return 1;
        }
        if (!spinUntil([&] { return !live->loading() && live->channels()->count() > 0; }, 30000)) {
            std::fprintf(stderr, "no channels: %s\n", qPrintable(live->errorText()));
            return 1;
        }
        painted = false;
        spinUntil([&] { return painted; }, 2000);
        const double shown = double(watch.nsecsElapsed()) / 1e6;
        pageWork.push_back(bench::ThreadSample::take().since(pushed));
        replies.push_back(reply);
        pages.push_back(shown);
        after.push_back(shown - reply);
        pairTimes.emplace_back(pairStart, bench::steadyNs());
        if (pair + 1 < kPairs) {
            Navigator::instance().pop();
            deleteDropped();
            spinUntil([] { return false; }, 200);
        }
    }
    std::printf("category of %d channels, %d pairs: the reply alone median %.1f ms; the page to "
                "its first tiles median %.1f ms; tiles painted after the reply median %.1f ms, "
                "worst %.1f ms (goal <= 100 ms): %s\n",
                channels, kPairs, median(replies), median(pages), median(after),
                percentile(after, 1.0), percentile(after, 1.0) <= 100 ? "met" : "MISSED");
    std::printf("  after the reply, pair by pair (the machine's speed then):");
    for (size_t i = 0; i < after.size(); ++i)
        std::printf(" %.1f (%.0f%%)", after[i],
                    100 * probe.speedBetween(pairTimes[i].first, pairTimes[i].second,
                                             probe.usualRate()));
    std::printf(" ms\n");
    std::printf("  the UI thread from the push to the tiles, pair by pair (processor ms, its "
                "polling while the page's own request is out included / page faults):");
    for (const bench::FrameWork& work : pageWork)
        std::printf(" %.1f/%ld", work.cpuMs, work.pageFaults);
    std::printf("\n");

    // 2. The search, key by key.
    auto* live = qobject_cast<LiveChannelsState*>(Navigator::stateOf(Navigator::instance().currentPage()));
    spinUntil([] { return false; }, 1000); // the first logos come in
    live->toggleSearch();
    spinUntil([] { return false; }, 300);
    const QString typed = QStringLiteral("noticias 4");
    bench::StallWatch stalls;
    std::vector<double> keys;
    stalls.start();
    auto typeKey = [&](int key, const QString& text) {
        painted = false;
        QElapsedTimer watch;
        watch.start();
        bench::postKey(&view, QEvent::KeyPress, key, false, text);
        bench::postKey(&view, QEvent::KeyRelease, key, false, text);
        spinUntil([&] { return painted; }, 2000);
        keys.push_back(double(watch.nsecsElapsed()) / 1e6);
        spinUntil([] { return false; }, 120); // a typist's pace
    };
    for (const QChar c : typed)
        typeKey(0, QString(c));
    const int found = live->channels()->count();
    for (int i = 0; i < typed.size(); ++i)
        typeKey(Qt::Key_Backspace, QString());
    stalls.stop();
    std::printf("search \"%s\" typed and taken back (%zu keys, %d channels found): key to its "
                "frame median %.1f ms, worst %.1f ms; UI thread's longest stall %.1f ms (goal <= "
                "16 ms): %s\n",
                qPrintable(typed), keys.size(), found, median(keys), percentile(keys, 1.0),
                stalls.longestMs(), stalls.longestMs() <= 16 ? "met" : "MISSED");
    std::printf("  the machine at %.0f%% of its usual speed during that stall\n",
                100 * probe.speedBetween(stalls.longestFromNs(), stalls.longestToNs(),
                                         probe.usualRate()));
    live->toggleSearch();
    deleteDropped();
    spinUntil([] { return false; }, 300);

    // 3. The down arrow held through the grid.
    bench::FramePacing pacing;
    bench::StallWatch heldStalls;
    for (int run = 0; run < kHeldRuns; ++run) {
        QQuickItem* grid = Navigator::instance().currentPage()->findChild<QQuickItem*>(
            QStringLiteral("liveGrid"));
        QMetaObject::invokeMethod(grid, "positionViewAtBeginning");
        spinUntil([] { return false; }, 300);
        QMetaObject::invokeMethod(Navigator::instance().currentPage(), "focusTile",
                                  Q_ARG(QVariant, 0));
        deleteDropped();
        spinUntil([] { return false; }, 500);
        if (focusedTile(view) != 0) {
            std::fprintf(stderr, "the first tile did not take the focus\n");
            return 1;
        }
        const int columns = grid->property("width").toInt() / grid->property("cellWidth").toInt();
        const int count = live->channels()->count();
        const int lastRow = columns * ((count - 1) / columns);
        heldStalls.start();
        const bench::HeldKey held = bench::holdKey(
            view, Qt::Key_Down, [&] { return focusedTile(view) >= lastRow; }, kHeldLimitMs,
            &probe);
        heldStalls.stop();
        std::printf("run %d: down held %s tile %d of %d (%d columns) in %lld ms; the machine's "
                    "speed probe at %.0f pieces per ms\n",
                    run + 1, held.reached ? "to" : "but stopped before", focusedTile(view), count,
                    columns, (long long)held.heldMs, held.probeRate);
        pacing.addRun(held.intervals, held.work);
        if (!held.reached) {
            QQuickItem* focus = view.activeFocusItem();
            std::fprintf(stderr, "the focus went to %s\n",
                         focus ? qPrintable(focus->objectName()) : "nothing");
            return 1;
        }
        spinUntil([] { return false; }, 300);
    }
    pacing.print("frames while the down arrow was held");
    std::printf("UI thread's longest stall while held (last run): %.1f ms\n", heldStalls.longestMs());
    std::printf("load average after: %s\n", loadAverage().constData());
    Navigator::instance().setHost(nullptr);
    return 0;
}

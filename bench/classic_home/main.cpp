// The classic content home against the fake provider with 150,000 movies and 25,000
// series, on Qt Quick's software renderer. Two measurements:
//  1. each mode opened in turn (live, vod, series, then again, three rounds): the UI
//     thread's longest stall from the push until the latest rows are in and painted,
//     and how long that took; whole-list replies of some 60 MB are checked, indexed and
//     searched for the newest off the UI thread;
//  2. the right arrow held (a press, then after half a second repeats at 30 per second)
//     along the watch-later row of 300 posters in mode "vod": frame intervals from the
//     first repeat on, all rounds judged together.
// Goals: no stall over 50 ms while a page opens; frame p95 <= 17 ms, none over 50 ms.
#include "bench_frame.h"
#include "bench_measure.h"
#include "frame_pacing.h"
#include "stall_watch.h"
#include "tool_process.h"

#include "screens/classic/classic_home_state.h"
#include "screens/classic/classic_services.h"
#include "ui/navigator.h"
#include "utils/preferences_service.h"
#include "utils/secure_storage_service.h"
#include "utils/session_service.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <vector>

#ifndef LUMIVO_TEST_HOOKS
#error "The benchmark hands the page its own store: configure with -DLUMIVO_TEST_HOOKS=ON"
#endif

using namespace lumivo;
using lumivo::bench::deleteDropped;
using lumivo::bench::loadAverage;
using lumivo::bench::percentile;
using lumivo::bench::spinUntil;

namespace {

constexpr int kRounds = 3;
constexpr int kWatchLater = 300;
constexpr int kRepeats = 150;
constexpr int kRepeatMs = 33;
const QString kUser = QStringLiteral("bench");
const QString kPass = QStringLiteral("clave");

// The session lives here for the run: the benchmark measures the page, not a keyring.
class MemorySecrets : public SecretBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = m_values.constFind(key);
        co_return it == m_values.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString key, QString value) override {
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        m_values.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> m_values;
};

void send(QWindow* window, QEvent::Type type, bool repeat) {
    QGuiApplication::postEvent(window,
                               new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier, {}, repeat));
}

struct Opening {
    double ms = 0;
    double stallMs = 0;
    // When the longest stall began, and when the first rows (categories and stored rows)
    // were in, in ms since the push.
    double stallAtMs = 0;
    double firstRowsMs = 0;
    // The push itself, which builds the page before the event loop runs again (the
    // stall watch's first tick comes after it).
    double pushMs = 0;
    bool done = false;
};

Opening open(QQuickView& view, const QString& mode, const QVariantMap& config) {
    Opening result;
    bool painted = false;
    const QMetaObject::Connection frames =
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { painted = true; });
    bench::StallWatch stalls;
    QElapsedTimer watch;
    stalls.start();
    watch.start();
    QQuickItem* page = Navigator::instance().push(QStringLiteral("HomeScreen"),
                                                  {{QStringLiteral("config"), config},
                                                   {QStringLiteral("mode"), mode}});
    result.pushMs = double(watch.nsecsElapsed()) / 1e6;
    auto* home = qobject_cast<ClassicHomeState*>(Navigator::stateOf(page));
    if (home) {
        QObject::connect(home, &ClassicHomeState::loadingChanged, home, [&] {
            if (!home->isLoading() && result.firstRowsMs == 0)
                result.firstRowsMs = double(watch.nsecsElapsed()) / 1e6;
        });
        bool latest = false;
        // A frame is asked for: in mode "live" the latest rows show nothing new, and
        // the window would otherwise stay unchanged until the clock's next minute.
        QObject::connect(home, &ClassicHomeState::loaded, home, [&] {
            latest = true;
            painted = false;
            view.update();
        });
        result.done = spinUntil([&] { return latest && painted; }, 120'000);
    }
    result.ms = double(watch.nsecsElapsed()) / 1e6;
    stalls.stop();
    result.stallMs = stalls.longestMs();
    result.stallAtMs = stalls.longestStartMs();
    QObject::disconnect(frames);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QGuiApplication app(argc, argv);
    std::printf("load average before: %s\n", loadAverage().constData());

    QElapsedTimer watch;
    watch.start();
    test::ToolProcess provider(QStringLiteral("fake_provider"),
                               {QStringLiteral("--user"), kUser, QStringLiteral("--pass"), kPass,
                                QStringLiteral("--movies"), QStringLiteral("150000"),
                                QStringLiteral("--series"), QStringLiteral("25000"),
                                QStringLiteral("--live"), QStringLiteral("5000")});
    if (!provider.isRunning()) {
        std::fprintf(stderr, "the fake provider did not start\n");
        return 1;
    }
    std::printf("fake provider with 150000 movies, 25000 series, 5000 channels ready in %lld ms\n",
                (long long)watch.elapsed());

    SecureStorageService secure(std::make_shared<MemorySecrets>(), 2560);
    const QVariantMap account{{QStringLiteral("dns"), provider.base()},
                              {QStringLiteral("iptv_user"), kUser},
                              {QStringLiteral("iptv_pass"), kPass}};
    QCoro::waitFor(SessionService(secure, PreferencesStore()).saveSession(account));
    ClassicServices services = ClassicServices::standard();
    services.secure = &secure;
    ClassicServices::useForTests(services);
    PreferencesService preferences;
    for (int i = 0; i < kWatchLater; ++i)
        preferences.toggleWatchLater({{QStringLiteral("stream_id"), 1'000'000 + i},
                                      {QStringLiteral("name"), QStringLiteral("Pendiente %1").arg(i + 1)},
                                      {QStringLiteral("stream_icon"), QString()}});

    QQuickView view;
    QQmlComponent frameComponent(view.engine());
    QQuickItem* frame = bench::loadFrame(view, frameComponent);
    if (!frame)
        return 1;
    view.show();
    spinUntil([&] { return view.isExposed(); }, 5000);

    // 1. Openings, the modes in turn.
    bool ok = true;
    std::vector<double> stallsAll;
    const QStringList modes{QStringLiteral("live"), QStringLiteral("vod"), QStringLiteral("series")};
    QHash<QString, std::vector<double>> times, stalls;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString& mode : modes) {
            spinUntil([] { return false; }, 300);
            const Opening o = open(view, mode, account);
            std::printf("round %d, mode %-6s: latest rows in %.0f ms (first rows %.0f ms); longest "
                        "stall %.1f ms, from %.0f ms; the push %.1f ms\n",
                        round + 1, qPrintable(mode), o.ms, o.firstRowsMs, o.stallMs, o.stallAtMs,
                        o.pushMs);
            ok = ok && o.done;
            times[mode].push_back(o.ms);
            stalls[mode].push_back(o.stallMs);
            stallsAll.push_back(o.stallMs);
            Navigator::instance().pop();
            deleteDropped();
        }
    }
    for (const QString& mode : modes)
        std::printf("mode %-6s opened to its latest rows (%d rounds): median %.0f ms, worst %.0f ms; "
                    "UI thread's longest stall: median %.1f ms, worst %.1f ms\n",
                    qPrintable(mode), kRounds, bench::median(times[mode]),
                    percentile(times[mode], 1.0), bench::median(stalls[mode]),
                    percentile(stalls[mode], 1.0));
    const double worstStall = percentile(stallsAll, 1.0);
    std::printf("longest stall of all openings: %.1f ms (goal: none over 50 ms): %s\n", worstStall,
                worstStall <= 50 ? "met" : "MISSED");

    // 2. The right arrow held along the watch-later row.
    bench::FramePacing pacing;
    for (int round = 0; round < kRounds; ++round) {
        spinUntil([] { return false; }, 300);
        const Opening o = open(view, QStringLiteral("vod"), account);
        QQuickItem* page = Navigator::instance().currentPage();
        // A view's delegates are its children as items only.
        QQuickItem* row = page ? bench::findItem(page, QStringLiteral("watchLaterMoviesRow")) : nullptr;
        QQuickItem* list = row ? bench::findItem(row, QStringLiteral("posterList")) : nullptr;
        QQuickItem* first = list ? bench::findItem(list, QStringLiteral("posterCard")) : nullptr;
        if (!o.done || !first) {
            std::fprintf(stderr, "the watch-later row did not show\n");
            return 1;
        }
        first->forceActiveFocus();
        spinUntil([] { return false; }, 300);
        std::vector<qint64> frames;
        QElapsedTimer clock;
        bool holding = false;
        const QMetaObject::Connection counting =
            QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
                if (holding)
                    frames.push_back(clock.nsecsElapsed());
            });
        int repeats = 0;
        QTimer repeat;
        repeat.setInterval(kRepeatMs);
        QObject::connect(&repeat, &QTimer::timeout, &view, [&] {
            send(&view, QEvent::KeyRelease, true);
            send(&view, QEvent::KeyPress, true);
            ++repeats;
        });
        clock.start();
        send(&view, QEvent::KeyPress, false);
        QTimer::singleShot(500, &repeat, [&] {
            holding = true;
            repeat.start();
        });
        spinUntil([&] { return repeats >= kRepeats; }, 60'000);
        repeat.stop();
        send(&view, QEvent::KeyRelease, false);
        holding = false;
        spinUntil([] { return false; }, 300);
        QObject::disconnect(counting);
        QQuickItem* focused = view.activeFocusItem();
        std::printf("round %d: right held for %d repeats, the focus on \"%s\"\n", round + 1, repeats,
                    focused ? qPrintable(focused->property("name").toString()) : "nothing");
        std::vector<double> intervals;
        for (size_t i = 1; i < frames.size(); ++i)
            intervals.push_back(double(frames[i] - frames[i - 1]) / 1e6);
        pacing.addRun(intervals);
        Navigator::instance().pop();
        deleteDropped();
    }
    pacing.print("right arrow held along 300 posters");
    std::printf("load average after: %s\n", loadAverage().constData());
    ClassicServices::useForTests(std::nullopt);
    Navigator::instance().setHost(nullptr);
    return ok && pacing.met() && worstStall <= 50 ? 0 : 1;
}

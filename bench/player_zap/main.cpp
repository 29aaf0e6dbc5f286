// Channel change on the player page beside the mpv program, both ending at the new
// picture on the screen. Two live channels of the same 720p clip are served over
// loopback HTTP.
//
// The page: a Channel Down or Channel Up key press on the real page in a 1280x720
// window, with the engine as the app builds it (hardware decoding on, as the app's
// default), timed until the window swaps the first frame that the video item drew of
// the new file.
//
// The mpv program: one process kept running, driven over its IPC socket, drawing into a
// window of the same size with OpenGL on the same display. It starts with the engine's
// own options and gets the engine's own per-open properties before each file (the
// hardware decoder the engine would ask for then; --mpv-every-decoder: libmpv's whole
// list every time, as the program does by itself), then loads the next address; timed
// from its loadfile command to its playback-restart event, which it sends once its
// window has shown the new file's first frame.
//
// Both change from a channel that has played for 1.5 s, in alternating turns (the other
// side paused meanwhile); each turn's stages are printed (start-file, file-loaded, first
// frame decoded, restart, and for the page the frame drawn and swapped), then the
// medians and each round's own ratio. Goal: the median of the rounds' ratios within
// 1.2x of mpv's own.
//
// --against render|decoder|spinner adds a second page in every round that differs in
// one choice (render: the views draw without waiting for each frame's display time and
// report swaps, which the app does not do by default; decoder: every file tries all
// hardware decoders; spinner: the spinner turns while the first picture is decoded), so
// that the gain of each is measured in the same run, in alternating pairs. --frames prints
// the window's frames of every change.
//
// The page's time after libmpv's restart is split by the stages of the window frame that
// shows the new picture (its sync, the video item's own buffer, the scene recorded into
// the window's pass, rendered and swapped); --finish-stages makes each stage wait for the
// drawing it queued, since the software rasteriser otherwise does all of it at the swap.
//
//   player_zap_bench [--runs N] [--mpv-vo gpu|null] [--against render|decoder|spinner]
//                    [--frames] [--finish-stages] [--mpv-every-decoder]
//                                                                (needs an X display)
#include "bench_measure.h"
#include "fixture_server.h"
#include "mpv_peer.h"
#include "page_harness.h"
#include "page_zap.h"

#include "core/process_end.h"
#include "media/channel_quality_service.h"
#include "playback/playback_session.h"
#include "playback/player_manager.h"
#include "screens/player/player_page_state.h"
#include "utils/preferences_store.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace lumivo;
using namespace lumivo::bench;
using namespace lumivo::test;

namespace {

// How long each channel plays before the next change.
constexpr int kPlayBeforeNextMs = 1500;

void spinFor(int ms) {
    spinUntil([] { return false; }, ms);
}

// A live channel: the clip over and over, sent as fast as the player reads, on a
// connection that ends when the player lets go.
FixtureRoute liveChannel(const QByteArray& clip) {
    FixtureRoute route;
    route.headers = {{"Content-Type", "video/mp2t"}};
    route.body = clip.repeated(12);
    route.framing = FixtureRoute::Framing::close;
    route.chunkSize = 256 * 1024;
    return route;
}

// The engine as the app builds it; no audio device is needed.
MpvEngineOptions appEngine() {
    MpvEngineOptions options;
    options.audioOutput = QStringLiteral("null");
    return options;
}

struct Side {
    QString name;
    std::optional<PageSetup> page; // none: the mpv program
    std::vector<ZapStages> turns;
};

void printStages(const char* label, const ZapStages& s) {
    std::printf("  %-12s start-file %6.1f  loaded %6.1f  decoded %6.1f  restart %6.1f", label,
                s.startFile, s.fileLoaded, s.firstDecoded, s.restart);
    if (s.onScreen >= 0)
        std::printf("  drawn %6.1f  on screen %6.1f  (%d window frames)", s.firstDrawn,
                    s.onScreen, s.windowFrames);
    std::printf("\n");
    if (s.onScreen >= 0)
        std::printf("  %-12s its frame: sync from %6.1f, video buffer drawn %6.1f%s, scene "
                    "recorded %6.1f, rendered %6.1f, swapped %6.1f\n",
                    "", s.frameStart, s.bufferDrawn,
                    s.bufferBeforePass ? "" : " (not before the pass)", s.sceneRecorded,
                    s.firstDrawn, s.onScreen);
}

// The window frame that put the new picture on the screen, stage by stage, as medians
// of the turns' own differences, each with its share of that frame's time; and when
// libmpv's restart came, from that frame's sync.
void printPictureFrame(const Side& side) {
    std::vector<double> restart, buffer, scene, swap, whole;
    for (const ZapStages& s : side.turns) {
        if (s.onScreen < 0 || s.frameStart < 0)
            continue;
        restart.push_back(s.restart - s.frameStart);
        buffer.push_back(s.bufferDrawn - s.frameStart);
        scene.push_back(s.sceneRecorded - s.bufferDrawn);
        swap.push_back(s.onScreen - s.sceneRecorded);
        whole.push_back(s.onScreen - s.frameStart);
    }
    const double all = median(whole);
    const auto share = [all](const std::vector<double>& v) {
        return all > 0 ? 100 * median(v) / all : 0.0;
    };
    std::printf("%-14s the new picture's window frame, median %.1f ms from its sync to its swap: "
                "sync and video buffer %.1f (%.0f%%), scene recorded %.1f (%.0f%%), rendered "
                "and swapped %.1f (%.0f%%); libmpv's restart %+.1f ms from its sync\n",
                qPrintable(side.name), all, median(buffer), share(buffer), median(scene),
                share(scene), median(swap), share(swap), median(restart));
}

double medianOf(const std::vector<ZapStages>& turns, double ZapStages::*field) {
    std::vector<double> v;
    for (const ZapStages& s : turns)
        if (s.*field >= 0)
            v.push_back(s.*field);
    return median(v);
}

void printSummary(const Side& side) {
    std::vector<double> ends;
    for (const ZapStages& s : side.turns)
        ends.push_back(s.end());
    std::printf("%-14s median %7.1f ms: start-file %6.1f, loaded %6.1f, decoded %6.1f, "
                "restart %6.1f",
                qPrintable(side.name), median(ends), medianOf(side.turns, &ZapStages::startFile),
                medianOf(side.turns, &ZapStages::fileLoaded),
                medianOf(side.turns, &ZapStages::firstDecoded),
                medianOf(side.turns, &ZapStages::restart));
    if (side.page)
        std::printf(", drawn %6.1f, on screen %6.1f",
                    medianOf(side.turns, &ZapStages::firstDrawn),
                    medianOf(side.turns, &ZapStages::onScreen));
    std::printf("\n");
}

double medianEnd(const Side& side) {
    std::vector<double> ends;
    for (const ZapStages& s : side.turns)
        ends.push_back(s.end());
    return median(ends);
}

int run(int runs, const QString& videoOutput, const QString& against, bool frames,
        bool finishStages, bool mpvEveryDecoder) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (bench/player_zap/run.sh starts one)\n");
        return 1;
    }
    QFile clipFile(QStringLiteral(LUMIVO_ZAP_CLIP));
    if (!clipFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing clip %s\n", qPrintable(clipFile.fileName()));
        return 1;
    }
    const QByteArray clip = clipFile.readAll();
    FixtureServer server;
    server.route(QStringLiteral("/live/u/p/1.ts"), liveChannel(clip));
    server.route(QStringLiteral("/live/u/p/2.ts"), liveChannel(clip));
    const QStringList urls{server.url(QStringLiteral("/live/u/p/1.ts")).toString(),
                           server.url(QStringLiteral("/live/u/p/2.ts")).toString()};

    QTemporaryDir scratch;
    ChannelQualityService quality(PreferencesStore(scratch.filePath(QStringLiteral("q.ini"))));
    PlayerPageState::environment().quality = &quality;
    // The zap reads the buffer size; the user's setting is not this benchmark's concern.
    PlayerPageState::environment().bufferSize = []() -> QCoro::Task<qint64> {
        co_return qint64(32) * 1024 * 1024;
    };

    std::vector<Side> sides{{QStringLiteral("page"), PageSetup{appEngine()}, {}}};
    PageSetup before{appEngine()};
    if (against == u"render") {
        before.engine.renderWithoutWaiting = true;
        sides.push_back({QStringLiteral("page, no wait"), before, {}});
    } else if (against == u"decoder") {
        before.engine.rememberHardwareDecoder = false;
        sides.push_back({QStringLiteral("page, all hw"), before, {}});
    } else if (against == u"spinner") {
        before.stillSpinner = false;
        sides.push_back({QStringLiteral("page, turns"), before, {}});
    } else if (!against.isEmpty()) {
        std::fprintf(stderr, "--against takes render, decoder or spinner\n");
        return 1;
    }

    const QList<ChannelEntry> channels{
        ChannelEntry{.streamId = QStringLiteral("1"), .name = QStringLiteral("Uno"), .url = urls[0]},
        ChannelEntry{.streamId = QStringLiteral("2"), .name = QStringLiteral("Dos"), .url = urls[1]}};
    const PlayerRequest request{.url = urls[0],
                                .title = QStringLiteral("Uno"),
                                .streamId = QStringLiteral("1"),
                                .isLive = true,
                                .channels = channels,
                                .index = 0};

    PageHarness harness;
    harness.window()->show();
    PageZap page(harness);
    page.verbose = frames;
    page.finishStages = finishStages;
    if (!page.open(request, *sides.front().page)) {
        std::fprintf(stderr, "the page did not play the first channel\n");
        return 1;
    }
    const std::optional<BufferProfile> profile = page.state()->sessionState().profile;

    const QString mpvProgram = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    std::optional<MpvPeer> mpv;
    if (mpvProgram.isEmpty()) {
        std::printf("mpv not found (bench/player_zap/run.sh installs it): only the page is "
                    "timed\n");
    } else {
        mpv.emplace();
        if (!profile || !mpv->start(mpvProgram, scratch.filePath(QStringLiteral("mpv.sock")),
                                    videoOutput, sides.front().page->engine, *profile,
                                    mpvEveryDecoder)) {
            std::fprintf(stderr, "mpv did not start\n");
            return 1;
        }
        sides.push_back({QStringLiteral("mpv"), std::nullopt, {}});
    }

    std::printf("clip: %s (%lld bytes) as two live channels, window 1280x720, %d rounds\n",
                qPrintable(clipFile.fileName()), static_cast<long long>(clip.size()), runs);
    std::printf("load average before: %s\n", loadAverage().constData());
    // Where each side's player is: the channel it plays.
    std::vector<int> at(sides.size(), 0);
    // Round 0 warms everything up (page cache, decoders, shader caches); it is not counted.
    for (int round = 0; round <= runs; ++round) {
        if (round > 0)
            std::printf("round %d (load %s)\n", round, loadAverage().constData());
        // Every other round in the opposite order, so no side always goes first.
        std::vector<size_t> order(sides.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = round % 2 ? order.size() - 1 - i : i;
        for (size_t i : order) {
            Side& side = sides[i];
            ZapStages stages;
            if (side.page) {
                if (mpv)
                    mpv->setPaused(true);
                if (!page.isOpen() || !page.setup().sameAs(*side.page)) {
                    if (!page.open(request, *side.page)) {
                        std::fprintf(stderr, "the page did not play the first channel\n");
                        return 1;
                    }
                    at[i] = 0;
                }
                page.setPaused(false);
                spinFor(kPlayBeforeNextMs);
                const bool down = at[i] == 0;
                at[i] = down ? 1 : 0;
                stages = page.zap(down ? Qt::Key_ChannelDown : Qt::Key_ChannelUp, urls[at[i]]);
                page.setPaused(true);
            } else {
                page.setPaused(true);
                mpv->setPaused(false);
                spinFor(kPlayBeforeNextMs);
                at[i] = at[i] == 0 ? 1 : 0;
                PlaybackSource source;
                source.url = urls[at[i]];
                source.kind = ContentKind::live;
                stages = mpv->open(source);
                mpv->setPaused(true);
            }
            if (stages.end() < 0) {
                std::fprintf(stderr, "%s: no first frame of %s\n", qPrintable(side.name),
                             qPrintable(urls[at[i]]));
                return 1;
            }
            if (round == 0)
                continue;
            if (!side.page && round == 1)
                std::printf("  mpv asks for hwdec=%s\n", qPrintable(mpv->lastDecoder()));
            printStages(qPrintable(side.name), stages);
            side.turns.push_back(stages);
        }
    }
    page.close();

    std::printf("medians of %d rounds (ms from the key press or the loadfile command):\n", runs);
    for (const Side& side : sides)
        printSummary(side);
    for (const Side& side : sides)
        if (side.page)
            printPictureFrame(side);
    // Each round's turns ran back to back, so a round's own ratio sees the same load on
    // both sides; the median of the rounds' ratios is what is judged.
    const Side& ours = sides.front();
    for (size_t i = 1; i < sides.size(); ++i) {
        const Side& theirs = sides[i];
        std::vector<double> ratios;
        std::printf("%s / %s, round by round:", qPrintable(ours.name), qPrintable(theirs.name));
        for (size_t r = 0; r < ours.turns.size() && r < theirs.turns.size(); ++r) {
            ratios.push_back(ours.turns[r].end() / theirs.turns[r].end());
            std::printf(" %.2f", ratios.back());
        }
        std::printf("\n");
        const double paired = median(ratios);
        const double ofMedians = medianEnd(ours) / medianEnd(theirs);
        if (theirs.page)
            std::printf("%s / %s: median of the rounds' ratios %.2fx (ratio of the medians "
                        "%.2fx)\n",
                        qPrintable(ours.name), qPrintable(theirs.name), paired, ofMedians);
        else
            std::printf("page to the new picture / mpv to its playback-restart: median of the "
                        "rounds' ratios %.2fx (ratio of the medians %.2fx; goal: at most 1.20x): "
                        "%s\n",
                        paired, ofMedians, paired <= 1.2 ? "met" : "MISSED");
    }
    std::printf("load average after: %s\n", loadAverage().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    QString videoOutput = QStringLiteral("gpu");
    QString against;
    bool frames = false;
    bool finishStages = false;
    bool mpvEveryDecoder = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, QByteArray(argv[++i]).toInt());
        else if (arg == "--mpv-vo" && i + 1 < argc)
            videoOutput = QString::fromLatin1(argv[++i]);
        else if (arg == "--against" && i + 1 < argc)
            against = QString::fromLatin1(argv[++i]);
        else if (arg == "--frames")
            frames = true;
        else if (arg == "--finish-stages")
            finishStages = true;
        else if (arg == "--mpv-every-decoder")
            mpvEveryDecoder = true;
    }
    // The page's settings and preferences in a folder of the run's own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    int code = 1;
    {
        QGuiApplication app(argc, argv);
        code = run(runs, videoOutput, against, frames, finishStages, mpvEveryDecoder);
    }
    // The program ends the way the application does.
    endProcess(code);
}

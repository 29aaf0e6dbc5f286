// Channel change on the player page: a live channel plays through the real page (frame,
// page state, player manager, libmpv engine and its OpenGL video item) in a 1280x720
// window; a Channel Down or Channel Up key press is timed until the video item has
// rendered a frame of the next channel after that channel started playing. Two channels
// of the same 720p clip are served over loopback HTTP and the page zaps between them.
// The end point is the first frame rendered after libmpv reports the new file playing,
// so the page's figure may hold up to one frame interval (40 ms at 25 fps) more than the
// picture itself took.
//
// Beside it, in the same run, the mpv program (one process kept running, driven over its
// IPC socket, drawing into a window of the same size with OpenGL on the same display)
// loads the same two addresses in turn, timed from its loadfile command to its
// playback-restart event, which it sends once the new file's first frame is out: mpv's
// own open of a new address in a running player, as a zap is. The two are measured
// alternately; while one is measured the other one is paused. Medians are printed.
// Goal: within 1.2x of mpv's own.
//
//   player_zap_bench [--runs N] [--mpv-vo gpu|null]    (needs an X display)
#include "bench_measure.h"
#include "fixture_server.h"
#include "page_harness.h"

#include "core/process_end.h"
#include "media/channel_quality_service.h"
#include "playback/mpv_engine.h"
#include "playback/mpv_video_item.h"
#include "playback/playback_session.h"
#include "playback/player_manager.h"
#include "screens/player/player_page_state.h"
#include "ui/navigator.h"
#include "ui/player/video_surface.h"
#include "utils/preferences_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace lumivo;
using lumivo::bench::median;
using lumivo::bench::spinUntil;
using namespace lumivo::test;

namespace {

constexpr int kTimeoutMs = 30000;
// How long each channel plays before the next change: both players settled.
constexpr int kPlayBeforeNextMs = 1500;

void spinFor(int ms) {
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

// The mpv program kept running with its IPC socket.
class MpvPeer {
public:
    // `videoOutput`: "gpu" draws into a window of the same size as the page's, on the
    // same display and OpenGL as the page; "null" draws nothing.
    bool start(const QString& program, const QString& socketPath, const QString& videoOutput) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(
            program,
            {QStringLiteral("--no-config"), QStringLiteral("--idle=yes"),
             QStringLiteral("--vo=") + videoOutput, QStringLiteral("--gpu-context=x11egl"),
             QStringLiteral("--force-window=yes"), QStringLiteral("--geometry=1280x720"),
             QStringLiteral("--hwdec=no"), QStringLiteral("--ao=null"),
             QStringLiteral("--really-quiet"), QStringLiteral("--input-ipc-server=") + socketPath});
        if (!m_process.waitForStarted(10000))
            return false;
        return spinUntil(
            [&] {
                if (m_socket.state() != QLocalSocket::ConnectedState)
                    m_socket.connectToServer(socketPath);
                return m_socket.waitForConnected(50);
            },
            kTimeoutMs);
    }
    ~MpvPeer() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        command({QStringLiteral("quit")});
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Seconds from the loadfile command to the new file's playback-restart; negative on
    // failure. The file plays unpaused whatever the player was.
    double open(const QString& url) {
        drain();
        QElapsedTimer watch;
        watch.start();
        command({QStringLiteral("loadfile"), url, QStringLiteral("replace"),
                 QStringLiteral("pause=no")});
        bool restarted = false;
        const bool ok = spinUntil(
            [&] {
                m_socket.waitForReadyRead(1);
                while (m_socket.canReadLine()) {
                    const QJsonObject message =
                        QJsonDocument::fromJson(m_socket.readLine()).object();
                    if (message.value(QStringLiteral("event")).toString() == u"playback-restart")
                        restarted = true;
                    if (message.value(QStringLiteral("event")).toString() == u"end-file" &&
                        message.value(QStringLiteral("reason")).toString() == u"error")
                        return true;
                }
                return restarted;
            },
            kTimeoutMs);
        const double seconds = double(watch.nsecsElapsed()) / 1e9;
        return ok && restarted ? seconds : -1;
    }
    void pause() { command({QStringLiteral("set_property"), QStringLiteral("pause"), true}); }

private:
    void command(const QJsonArray& args) {
        QJsonObject message{{QStringLiteral("command"), args}};
        m_socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
        m_socket.flush();
    }
    void drain() {
        m_socket.waitForReadyRead(1);
        m_socket.readAll();
    }

    QProcess m_process;
    QLocalSocket m_socket;
};

// The page's side: a key press to the next channel's first frame.
class PageZap {
public:
    bool open(PageHarness& harness, const PlayerRequest& request) {
        m_harness = &harness;
        harness.push(QStringLiteral("PlayerPage"),
                     {{QStringLiteral("request"), QVariant::fromValue(request)}});
        m_state = harness.state<PlayerPageState>();
        if (!m_state)
            return false;
        if (!spinUntil([&] { return m_state->hasSession() && attach(); }, kTimeoutMs))
            return false;
        return spinUntil([&] { return m_state->phase() == SessionPhase::playing; }, kTimeoutMs);
    }

    // Seconds from the key press to the first frame of the channel at `url`.
    double zap(int key, const QString& url) {
        m_sawStop = false;
        m_framesAtStart = -1;
        m_firstFrame = false;
        m_expectedUrl = url;
        QElapsedTimer watch;
        watch.start();
        m_harness->keyDown(key);
        m_harness->keyUp(key);
        const bool ok = spinUntil([&] { return m_firstFrame; }, kTimeoutMs);
        const double seconds = double(watch.nsecsElapsed()) / 1e9;
        m_expectedUrl.clear();
        return ok ? seconds : -1;
    }
    void pause() {
        if (m_state->playing())
            m_state->togglePause();
    }
    [[nodiscard]] PlayerPageState* state() const { return m_state; }

private:
    bool attach() {
        auto* surface = qobject_cast<VideoSurface*>(m_harness->find(QStringLiteral("playerVideo")));
        m_view = surface ? qobject_cast<MpvVideoItem*>(surface->view()) : nullptr;
        PlaybackEngine* engine = m_state->engine();
        if (!m_view || !engine)
            return false;
        // The new channel's picture: the engine reports the new file playing after having
        // let the old one go, and the item renders a frame after that.
        QObject::connect(engine, &PlaybackEngine::snapshots, m_state,
                         [this](const EngineSnapshot& snapshot) {
                             if (m_expectedUrl.isEmpty())
                                 return;
                             const auto& source = m_state->session()->source();
                             if (!source || source->url != m_expectedUrl)
                                 return;
                             if (!snapshot.playing)
                                 m_sawStop = true;
                             else if (m_sawStop && m_framesAtStart < 0)
                                 m_framesAtStart = m_view->renderedFrames();
                         });
        QObject::connect(
            m_harness->window(), &QQuickWindow::frameSwapped, m_state,
            [this] {
                if (m_framesAtStart >= 0 && m_view->renderedFrames() > m_framesAtStart)
                    m_firstFrame = true;
            },
            Qt::QueuedConnection);
        return true;
    }

    PageHarness* m_harness = nullptr;
    PlayerPageState* m_state = nullptr;
    MpvVideoItem* m_view = nullptr;
    QString m_expectedUrl;
    bool m_sawStop = false;
    int m_framesAtStart = -1;
    bool m_firstFrame = false;
};

int run(int runs, const QString& videoOutput) {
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

    const QString mpvProgram = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    std::optional<MpvPeer> mpv;
    if (mpvProgram.isEmpty()) {
        std::fprintf(stderr, "mpv not found: only the page is timed\n");
    } else {
        mpv.emplace();
        if (!mpv->start(mpvProgram, scratch.filePath(QStringLiteral("mpv.sock")), videoOutput)) {
            std::fprintf(stderr, "mpv did not start\n");
            return 1;
        }
    }

    std::printf("clip: %s (%lld bytes) as two live channels, window 1280x720, %d runs each\n",
                qPrintable(clipFile.fileName()), static_cast<long long>(clip.size()), runs);
    std::vector<double> ours;
    std::vector<double> theirs;
    {
        PageHarness harness;
        PlayerManager::setEngineFactory([] {
            MpvEngineOptions options;
            options.audioOutput = QStringLiteral("null");
            // Software decoding, as mpv's own default.
            options.hardwareAcceleration = false;
            return std::make_unique<MpvEngine>(options);
        });
        harness.window()->show();
        QList<ChannelEntry> channels{
            ChannelEntry{
                .streamId = QStringLiteral("1"), .name = QStringLiteral("Uno"), .url = urls[0]},
            ChannelEntry{
                .streamId = QStringLiteral("2"), .name = QStringLiteral("Dos"), .url = urls[1]}};
        PageZap page;
        if (!page.open(harness, PlayerRequest{.url = urls[0],
                                              .title = QStringLiteral("Uno"),
                                              .streamId = QStringLiteral("1"),
                                              .isLive = true,
                                              .channels = channels,
                                              .index = 0})) {
            std::fprintf(stderr, "the page did not play the first channel\n");
            return 1;
        }
        // Run 0 warms both up (page cache, decoders, shader caches); it is not counted.
        for (int i = 0; i <= runs; ++i) {
            const bool down = i % 2 == 0;
            const QString& url = urls[down ? 1 : 0];
            if (mpv)
                mpv->pause();
            spinFor(kPlayBeforeNextMs);
            const double a = page.zap(down ? Qt::Key_ChannelDown : Qt::Key_ChannelUp, url);
            if (a < 0) {
                std::fprintf(stderr, "no first frame of %s through the page\n", qPrintable(url));
                return 1;
            }
            double b = -1;
            if (mpv) {
                spinFor(kPlayBeforeNextMs);
                page.pause();
                spinFor(200);
                b = mpv->open(url);
                if (b < 0) {
                    std::fprintf(stderr, "mpv did not play %s\n", qPrintable(url));
                    return 1;
                }
            }
            if (i == 0)
                continue;
            ours.push_back(a);
            if (b >= 0) {
                theirs.push_back(b);
                std::printf("run %2d: page %.3f s, mpv %.3f s\n", i, a, b);
            } else {
                std::printf("run %2d: page %.3f s\n", i, a);
            }
        }
        Navigator::instance().pop();
        QCoro::waitFor(PlayerManager::stop());
    }
    const double ourMedian = median(ours);
    std::printf("channel key to the next channel's first frame on the page: median %.3f s\n",
                ourMedian);
    if (!theirs.empty()) {
        const double theirMedian = median(theirs);
        std::printf("mpv loadfile to playback-restart (--vo=%s):%*s median %.3f s\n",
                    qPrintable(videoOutput), int(18 - videoOutput.size()), "", theirMedian);
        std::printf("ratio %.2fx (goal: at most 1.20x)\n", ourMedian / theirMedian);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 10;
    QString videoOutput = QStringLiteral("gpu");
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, QByteArray(argv[++i]).toInt());
        else if (arg == "--mpv-vo" && i + 1 < argc)
            videoOutput = QString::fromLatin1(argv[++i]);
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
        code = run(runs, videoOutput);
    }
    // The program ends the way the application does.
    endProcess(code);
}

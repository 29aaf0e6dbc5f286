/*
 * Opens the player page in the harness, presses a channel key and follows the change until the new
 * channel's first frame is swapped. attach() hooks the window's render signals; their handlers
 * gather one frame's stamps in members and append the finished record to m_frames under m_mutex.
 * zap() polls those records together with the player events in m_log, both measured from the key
 * press. It needs a successful open() first, and close() takes the hooks away before it stops the
 * player.
 */
#include "page_zap.h"

#include "bench_measure.h"

#include "playback/mpv_video_item.h"
#include "playback/playback_session.h"
#include "playback/player_manager.h"
#include "screens/player/player_page_state.h"
#include "ui/navigator.h"
#include "ui/player/video_surface.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <QCoroTask>

#include <cstdio>

namespace lumivo::bench {

namespace {

// Applies to each wait on its own, so open() can take up to twice this long.
constexpr int kTimeoutMs = 30000;

} // namespace

PageZap::~PageZap() {
    close();
}

// When one of the waits times out, m_state stays set: isOpen() is then true, and the next close()
// still takes the page down.
bool PageZap::open(const PlayerRequest& request, const PageSetup& setup) {
    close();
    m_setup = setup;
    const MpvEngineOptions options = setup.engine;
    // Set before the page is pushed, so that its engine is made with these options. The factory
    // holds its own copy and does not depend on this object.
    PlayerManager::setEngineFactory([options] { return std::make_unique<MpvEngine>(options); });
    PlayerPageState::environment().stillWhilePictureComes = setup.stillSpinner;
    m_harness.push(QStringLiteral("PlayerPage"),
                   {{QStringLiteral("request"), QVariant::fromValue(request)}});
    m_state = m_harness.state<PlayerPageState>();
    if (!m_state)
        return false;
    // attach() is tried only once a session exists, and again until the video item and the
    // engine's handle are there too.
    if (!spinUntil([&] { return m_state->hasSession() && attach(); }, kTimeoutMs))
        return false;
    return spinUntil([&] { return m_state->phase() == SessionPhase::playing; }, kTimeoutMs);
}

void PageZap::close() {
    if (!m_state)
        return;
    // The log's client goes before the player can end: the player's end waits for it.
    m_log.reset();
    // The handlers read m_view, so they are cut before it is cleared.
    QObject::disconnect(m_started);
    QObject::disconnect(m_pass);
    QObject::disconnect(m_scene);
    QObject::disconnect(m_drawn);
    QObject::disconnect(m_swapped);
    m_state = nullptr;
    m_view = nullptr;
    Navigator::instance().pop();
    // Blocks until the player has stopped, so the next open() does not start beside the old one.
    QCoro::waitFor(PlayerManager::stop());
    std::lock_guard lock(m_mutex);
    m_frames.clear();
    m_lastRendered = 0;
}

// Every check comes before the first connect, so a failed attempt can be repeated without
// connecting a handler twice.
bool PageZap::attach() {
    auto* surface = qobject_cast<VideoSurface*>(m_harness.find(QStringLiteral("playerVideo")));
    m_view = surface ? qobject_cast<MpvVideoItem*>(surface->view()) : nullptr;
    auto* engine = qobject_cast<MpvEngine*>(m_state->engine());
    if (!m_view || !engine || !engine->handle())
        return false;
    m_log = std::make_unique<MpvEventLog>(engine->handle()->get());
    QQuickWindow* window = m_harness.window();
    // All on the render thread, in the order of the window's frame: the frame begins
    // with the sync, the video item draws into its own buffer (its node renders before
    // the window's pass), the pass records the scene, the scene is rendered, the window
    // swaps. A stage's end is stamped once the drawing it queued is done, when asked for.
    const auto stamp = [this, window](auto signal, qint64* at, bool* videoBeforePass) {
        // The direct connection runs the handler on the emitting thread at that very moment; a
        // queued one would stamp the time later, on the window's thread.
        return QObject::connect(
            window, signal, window,
            [this, at, videoBeforePass] {
                if (finishStages)
                    if (QOpenGLContext* context = QOpenGLContext::currentContext())
                        context->functions()->glFinish();
                *at = nowNs();
                // m_lastRendered still holds the count from the end of the previous frame: 42 now
                // against 41 then means the item has already drawn in this frame.
                if (videoBeforePass)
                    *videoBeforePass = m_view->renderedFrames() > m_lastRendered;
            },
            Qt::DirectConnection);
    };
    m_started = QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window, [this] { m_startNs = nowNs(); },
        Qt::DirectConnection);
    m_pass = stamp(&QQuickWindow::beforeRenderPassRecording, &m_passNs, &m_videoBeforePass);
    m_scene = stamp(&QQuickWindow::afterRenderPassRecording, &m_sceneNs, nullptr);
    m_drawn = QObject::connect(
        window, &QQuickWindow::afterRendering, window,
        [this] {
            const int rendered = m_view->renderedFrames();
            std::lock_guard lock(m_mutex);
            // The swap time stays 0 until frameSwapped fills it in, which is how zap() tells a
            // finished frame from one still on its way.
            m_frames.push_back({m_startNs, m_passNs, m_sceneNs, nowNs(), 0,
                                rendered > m_lastRendered, m_videoBeforePass});
            m_lastRendered = rendered;
        },
        Qt::DirectConnection);
    m_swapped = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [this] {
            std::lock_guard lock(m_mutex);
            // A swap can arrive with no record waiting, for instance when the handlers were
            // connected between a frame's rendering and its swap.
            if (!m_frames.empty() && m_frames.back().swappedNs == 0)
                m_frames.back().swappedNs = nowNs();
        },
        Qt::DirectConnection);
    return true;
}

// Returns a copy, so the caller can walk it while the render thread appends. A frame begun before
// sinceNs but drawn after it is included.
std::vector<PageZap::Frame> PageZap::framesSince(qint64 sinceNs) const {
    std::lock_guard lock(m_mutex);
    std::vector<Frame> out;
    for (const Frame& f : m_frames)
        if (f.drawnNs >= sinceNs)
            out.push_back(f);
    return out;
}

ZapStages PageZap::zap(int key, const QString& url) {
    const qint64 start = nowNs();
    m_harness.keyDown(key);
    m_harness.keyUp(key);
    ZapStages stages;
    const auto ms = [start](qint64 at) { return double(at - start) / 1e6; };
    const bool ok = spinUntil(
        [&] {
            // Rebuilt at every poll from the whole log since the key press, so nothing remains
            // from an earlier, incomplete look.
            stages = ZapStages{};
            fillStages(stages, m_log->since(start), start);
            // A restart alone does not prove the change; the session must also have moved to the
            // expected url.
            const auto& source = m_state->session()->source();
            if (stages.restart < 0 || !source || source->url != url)
                return false;
            // The new file's frames come after its first one was decoded (libmpv then
            // reconfigures its output); a frame drawn before belongs to the old file.
            const double anchor = stages.firstDecoded >= 0 ? stages.firstDecoded
                                                           : stages.fileLoaded;
            // Counts old-file frames too. With an anchor of 50 and video frames drawn at 20, 40
            // and 60 ms, the third is taken and windowFrames is 3.
            int swapped = 0;
            for (const Frame& f : framesSince(start)) {
                // Frames are in drawing order, so one not yet swapped is the newest; the next poll
                // looks again.
                if (f.swappedNs == 0)
                    break;
                ++swapped;
                if (f.video && ms(f.drawnNs) >= anchor) {
                    stages.bufferBeforePass = f.videoBeforePass;
                    stages.frameStart = ms(f.startNs);
                    stages.bufferDrawn = ms(f.passNs);
                    stages.sceneRecorded = ms(f.sceneNs);
                    stages.firstDrawn = ms(f.drawnNs);
                    stages.onScreen = ms(f.swappedNs);
                    stages.windowFrames = swapped;
                    return true;
                }
            }
            return false;
        },
        kTimeoutMs);
    if (verbose) {
        std::printf("  frames:");
        // Lists the frames drawn up to 100 ms past the swap, with "v" after those that carry a new
        // video frame.
        for (const Frame& f : framesSince(start))
            if (ms(f.drawnNs) < stages.onScreen + 100)
                std::printf(" %.0f%s", ms(f.drawnNs), f.video ? "v" : "");
        std::printf("\n");
    }
    // The last poll may have found a restart without a matching frame, so both are reset to mark
    // the failure.
    if (!ok)
        stages.onScreen = stages.restart = -1;
    return stages;
}

void PageZap::setPaused(bool paused) {
    // Toggles only when needed: playing and asked to pause, or not playing and asked to resume.
    if (m_state && m_state->playing() == paused)
        m_state->togglePause();
}

} // namespace lumivo::bench

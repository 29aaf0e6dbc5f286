#pragma once

// The page's side of the channel-change benchmark: the real player page (frame, page
// state, player manager, libmpv engine and its OpenGL video item) in the harness's
// 1280x720 window, changed to the next channel with a key press.

#include "zap_trace.h"

#include "page_harness.h"
#include "playback/mpv_engine.h"
#include "screens/player/player_request.h"

#include <memory>
#include <mutex>
#include <vector>

namespace lumivo {
class MpvVideoItem;
class PlayerPageState;
} // namespace lumivo

namespace lumivo::bench {

// How the page is set up: the engine's options and the page's own choices.
struct PageSetup {
    MpvEngineOptions engine;
    bool stillSpinner = true; // PlayerEnvironment::stillWhilePictureComes

    [[nodiscard]] bool sameAs(const PageSetup& o) const {
        return engine.renderWithoutWaiting == o.engine.renderWithoutWaiting &&
               engine.rememberHardwareDecoder == o.engine.rememberHardwareDecoder &&
               stillSpinner == o.stillSpinner;
    }
};

class PageZap {
public:
    explicit PageZap(test::PageHarness& harness)
        : m_harness(harness) {}
    ~PageZap();

    // Opens the page on the request's channel as `setup` says and waits until it plays.
    bool open(const PlayerRequest& request, const PageSetup& setup);
    void close();
    [[nodiscard]] bool isOpen() const { return m_state != nullptr; }
    [[nodiscard]] const PageSetup& setup() const { return m_setup; }

    // A channel key pressed until the first frame of the channel at `url` is on the
    // screen; `end()` is negative when it never comes.
    ZapStages zap(int key, const QString& url);
    void setPaused(bool paused);
    [[nodiscard]] PlayerPageState* state() const { return m_state; }
    // Printed with each change when asked for: every frame the window drew and swapped.
    bool verbose = false;
    // Each stage of a window frame waits for the drawing it queued (glFinish), so that the
    // software rasteriser's work, which it otherwise does at the swap, is counted where it
    // was asked for. Slows every frame a little; for the stage shares only.
    bool finishStages = false;

private:
    struct Frame {
        qint64 startNs;    // the render thread began the frame (after the sync)
        qint64 passNs;     // the video item's own buffer drawn, the window's pass begins
        qint64 sceneNs;    // the scene recorded into the window's pass
        qint64 drawnNs;    // the scene rendered, the video item's frame in it
        qint64 swappedNs;  // then swapped onto the screen; 0 until it is
        bool video;        // the video item drew a frame of libmpv into it
        bool videoBeforePass; // ... before the window's pass began
    };
    bool attach();
    [[nodiscard]] std::vector<Frame> framesSince(qint64 sinceNs) const;

    test::PageHarness& m_harness;
    PageSetup m_setup;
    PlayerPageState* m_state = nullptr;
    MpvVideoItem* m_view = nullptr;
    std::unique_ptr<MpvEventLog> m_log;
    QMetaObject::Connection m_started;
    QMetaObject::Connection m_pass;
    QMetaObject::Connection m_scene;
    QMetaObject::Connection m_drawn;
    QMetaObject::Connection m_swapped;
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames; // render thread appends
    int m_lastRendered = 0;      // render thread only
    // The stages of the frame being rendered (render thread only).
    qint64 m_startNs = 0;
    qint64 m_passNs = 0;
    qint64 m_sceneNs = 0;
    bool m_videoBeforePass = false;
};

} // namespace lumivo::bench

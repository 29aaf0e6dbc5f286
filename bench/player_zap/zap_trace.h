#pragma once

// What one channel change went through, stage by stage, on either side of the
// comparison: the times (ms since the change began) at which libmpv reported the new
// file starting, loaded, its first frame decoded (the video output reconfigured for it)
// and playback restarted, and where the picture reached the screen.

#include <QByteArray>
#include <QElapsedTimer>

#include <mpv/client.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumivo::bench {

// The one clock of a run: every thread reads it.
[[nodiscard]] qint64 nowNs();

struct ZapStages {
    double startFile = -1;
    double fileLoaded = -1;
    double firstDecoded = -1;
    double restart = -1;
    // The page only: the new file's first frame drawn by the video item and swapped
    // onto the screen, and the window frames swapped meanwhile (the page's own redraws).
    double firstDrawn = -1;
    double onScreen = -1;
    int windowFrames = -1;
    // The page only, for that frame: the render thread began it (its sync), the video
    // item's buffer was drawn (libmpv's render, before the window's pass when
    // `bufferBeforePass`) and the scene was recorded into the window's pass.
    double frameStart = -1;
    double bufferDrawn = -1;
    double sceneRecorded = -1;
    bool bufferBeforePass = false;

    // The figure compared: the new picture on the screen.
    [[nodiscard]] double end() const { return onScreen >= 0 ? onScreen : restart; }
};

// The events of a player as they happen (libmpv's own threads time them), through a
// client of its own.
class MpvEventLog {
public:
    explicit MpvEventLog(mpv_handle* player);
    ~MpvEventLog();
    MpvEventLog(const MpvEventLog&) = delete;
    MpvEventLog& operator=(const MpvEventLog&) = delete;

    struct Event {
        mpv_event_id id;
        qint64 atNs;
    };
    // The events since `sinceNs`.
    [[nodiscard]] std::vector<Event> since(qint64 sinceNs) const;

private:
    mpv_handle* m_client = nullptr;
    std::atomic<bool> m_closing{false};
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
    std::thread m_thread;
};

// The stages of one change from the events after its start (`startNs`); the first of
// each kind after the new file started counts.
void fillStages(ZapStages& stages, const std::vector<MpvEventLog::Event>& events,
                qint64 startNs);

} // namespace lumivo::bench

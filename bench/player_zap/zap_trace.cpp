/*
 * Times libmpv's events on a clock shared by all threads and turns them into the stage times of a
 * channel change. A thread owned by the log waits on its own mpv client and appends stamped events
 * under a mutex. A caller takes nowNs() before the change, later copies the events with since(),
 * and passes both to fillStages().
 */
#include "zap_trace.h"

namespace lumivo::bench {

qint64 nowNs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.nsecsElapsed();
}

MpvEventLog::MpvEventLog(mpv_handle* player) {
    m_client = mpv_create_weak_client(player, "zap_trace");
    if (!m_client)
        return;
    m_thread = std::thread([this] {
        for (;;) {
            const mpv_event* event = mpv_wait_event(m_client, -1);
            // Stamped before taking the lock, so a wait for since() does not count as event delay.
            const qint64 at = nowNs();
            if (event->event_id == MPV_EVENT_SHUTDOWN || m_closing)
                return;
            if (event->event_id == MPV_EVENT_NONE)
                continue;
            std::lock_guard lock(m_mutex);
            m_events.push_back({event->event_id, at});
        }
    });
}

MpvEventLog::~MpvEventLog() {
    if (!m_client)
        return;
    // Set before the wakeup: otherwise the thread could read false, skip the empty event and wait
    // forever, blocking the join.
    m_closing = true;
    // The wait ends with an empty event; the player goes on.
    mpv_wakeup(m_client);
    if (m_thread.joinable())
        m_thread.join();
    mpv_destroy(m_client);
}

std::vector<MpvEventLog::Event> MpvEventLog::since(qint64 sinceNs) const {
    std::lock_guard lock(m_mutex);
    std::vector<Event> out;
    for (const Event& e : m_events)
        if (e.atNs >= sinceNs)
            out.push_back(e);
    return out;
}

void fillStages(ZapStages& stages, const std::vector<MpvEventLog::Event>& events,
                qint64 startNs) {
    // Start 2,000,000 and event 5,500,000 give 3.5 ms.
    const auto ms = [startNs](qint64 at) { return double(at - startNs) / 1e6; };
    bool started = false;
    for (const MpvEventLog::Event& e : events) {
        if (e.id == MPV_EVENT_START_FILE && !started) {
            started = true;
            stages.startFile = ms(e.atNs);
        }
        // Events before the first START_FILE, such as a late restart of the old file, are dropped.
        if (!started)
            continue;
        if (e.id == MPV_EVENT_FILE_LOADED && stages.fileLoaded < 0)
            stages.fileLoaded = ms(e.atNs);
        else if (e.id == MPV_EVENT_VIDEO_RECONFIG && stages.firstDecoded < 0)
            stages.firstDecoded = ms(e.atNs);
        else if (e.id == MPV_EVENT_PLAYBACK_RESTART && stages.restart < 0)
            stages.restart = ms(e.atNs);
    }
}

} // namespace lumivo::bench

#include "playback/mpv_video_gate.h"

#include <mpv/client.h>

namespace lumivo {

namespace {

constexpr const char* kPreloadedHook = "on_preloaded";

} // namespace

MpvVideoGate::MpvVideoGate(mpv_handle* player, std::chrono::milliseconds wait)
    : m_wait(wait) {
    m_client = mpv_create_weak_client(player, "video_gate");
    if (!m_client)
        return;
    // Files opened before this line load without waiting.
    mpv_hook_add(m_client, 0, kPreloadedHook, 0);
    m_thread = std::thread([this] { serve(); });
}

MpvVideoGate::~MpvVideoGate() {
    close();
}

void MpvVideoGate::close() {
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return;
        m_closing = true;
    }
    m_changed.notify_all();
    if (!m_client)
        return;
    mpv_wakeup(m_client);
    if (m_thread.joinable())
        m_thread.join();
    // Continues a hook that arrived after the thread ended.
    mpv_destroy(m_client);
    m_client = nullptr;
}

bool MpvVideoGate::hasOutput() const {
    std::lock_guard lock(m_mutex);
    return m_outputs > 0;
}

void MpvVideoGate::expectOutput(bool expected) {
    {
        std::lock_guard lock(m_mutex);
        m_expected = expected;
    }
    m_changed.notify_all();
}

void MpvVideoGate::outputCreated() {
    {
        std::lock_guard lock(m_mutex);
        ++m_outputs;
    }
    m_changed.notify_all();
}

void MpvVideoGate::outputFreed() {
    std::lock_guard lock(m_mutex);
    if (m_outputs > 0)
        --m_outputs;
}

void MpvVideoGate::outputFailed() {
    {
        // No context is coming from that view: nothing to wait for.
        std::lock_guard lock(m_mutex);
        m_expected = false;
    }
    m_changed.notify_all();
}

int MpvVideoGate::heldLoads() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

bool MpvVideoGate::holding() const {
    std::lock_guard lock(m_mutex);
    return m_holding;
}

void MpvVideoGate::serve() {
    for (;;) {
        mpv_event* event = mpv_wait_event(m_client, -1);
        {
            std::lock_guard lock(m_mutex);
            if (m_closing)
                return;
        }
        if (event->event_id == MPV_EVENT_SHUTDOWN)
            return;
        if (event->event_id == MPV_EVENT_HOOK)
            hold(static_cast<const mpv_event_hook*>(event->data)->id);
    }
}

void MpvVideoGate::hold(std::uint64_t hookId) {
    bool ready = false;
    {
        std::unique_lock lock(m_mutex);
        if (m_expected && m_outputs == 0 && !m_closing) {
            m_holding = true;
            ++m_held;
            m_changed.wait_for(lock, m_wait,
                               [this] { return m_outputs > 0 || !m_expected || m_closing; });
            m_holding = false;
        }
        ready = m_outputs > 0 && !m_closing;
    }
    // The file's tracks are not chosen yet: selecting video now is only an option
    // change. Set and awaited here so that it is in force before the hook goes on.
    if (ready)
        mpv_set_property_string(m_client, "vid", "auto");
    mpv_hook_continue(m_client, hookId);
}

} // namespace lumivo

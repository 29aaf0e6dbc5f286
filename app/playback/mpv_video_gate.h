#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct mpv_handle;

namespace lumivo {

// Keeps a file's video track while the view that shows it is still starting up.
//
// libmpv chooses the tracks of a file right after opening it, and a video track that
// finds no render context then is given up. The engine therefore opens without video
// until a view has its context; switched on later, video only starts at the next
// keyframe of the stream. The gate closes that gap without making the open wait for
// the window: the file is opened and probed at once, and only the step after probing
// (libmpv's "on_preloaded" hook) waits, for at most `wait`, for a render context when
// a view is about to make one. Once a context exists the track is selected before
// libmpv chooses.
//
// The hook is served on a client handle and a thread of the gate's own, so it neither
// depends on the engine's event loop (busy while the window shows its first frame) nor
// on the render thread. Every member is safe on any thread.
class MpvVideoGate {
public:
    // `player` must be initialised; the gate is closed before the player ends.
    MpvVideoGate(mpv_handle* player, std::chrono::milliseconds wait);
    ~MpvVideoGate();
    MpvVideoGate(const MpvVideoGate&) = delete;
    MpvVideoGate& operator=(const MpvVideoGate&) = delete;

    // Whether a render context on the player exists now.
    [[nodiscard]] bool hasOutput() const;
    // Set before each file is opened: whether a view is about to make a context.
    void expectOutput(bool expected);
    // A view's render context was made, freed, or could not be made.
    void outputCreated();
    void outputFreed();
    void outputFailed();

    // Files whose probing waited here for a context (for tests and diagnosis).
    [[nodiscard]] int heldLoads() const;
    // Whether a file waits right now.
    [[nodiscard]] bool holding() const;

    // Lets a waiting file go on and ends the gate's thread; later calls do nothing.
    void close();

private:
    void serve();
    void hold(std::uint64_t hookId);

    mpv_handle* m_client = nullptr;
    const std::chrono::milliseconds m_wait;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_outputs = 0;
    bool m_expected = false;
    bool m_closing = false;
    bool m_holding = false;
    int m_held = 0;
    std::thread m_thread;
};

} // namespace lumivo

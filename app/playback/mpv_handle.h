#pragma once

#include <memory>

struct mpv_handle;

namespace lumivo {

class MpvVideoGate;

// Shared ownership of one libmpv player. The engine and every video view that renders
// it hold a reference, so the player outlives the render contexts made on it: a view's
// render context is freed on the render thread, possibly after the engine is gone.
class MpvHandle {
public:
    explicit MpvHandle(mpv_handle* handle);
    ~MpvHandle();
    MpvHandle(const MpvHandle&) = delete;
    MpvHandle& operator=(const MpvHandle&) = delete;

    [[nodiscard]] mpv_handle* get() const { return m_handle; }
    // Where views report their render contexts; absent on a player without video.
    [[nodiscard]] MpvVideoGate* videoGate() const { return m_gate.get(); }
    void setVideoGate(std::unique_ptr<MpvVideoGate> gate);

private:
    mpv_handle* m_handle;
    std::unique_ptr<MpvVideoGate> m_gate;
};

using MpvHandlePtr = std::shared_ptr<MpvHandle>;

} // namespace lumivo

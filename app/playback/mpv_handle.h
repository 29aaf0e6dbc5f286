#pragma once

#include <memory>

struct mpv_handle;

namespace lumivo {

// Shared ownership of one libmpv player. The engine and every video view that renders
// it hold a reference, so the player outlives the render contexts made on it: a view's
// render context is freed on the render thread, possibly after the engine is gone.
class MpvHandle {
public:
    explicit MpvHandle(mpv_handle* handle)
        : m_handle(handle) {}
    ~MpvHandle();
    MpvHandle(const MpvHandle&) = delete;
    MpvHandle& operator=(const MpvHandle&) = delete;

    [[nodiscard]] mpv_handle* get() const { return m_handle; }

private:
    mpv_handle* m_handle;
};

using MpvHandlePtr = std::shared_ptr<MpvHandle>;

} // namespace lumivo

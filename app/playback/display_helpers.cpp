#include "playback/display_helpers.h"

namespace lumivo {

// Only television platforms answer these; the desktop player decides on its own.

QCoro::Task<std::optional<double>> DisplayRate::activeRefreshRate() {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DecoderSupport::hardwareDecoder() {
    co_return std::nullopt;
}

} // namespace lumivo

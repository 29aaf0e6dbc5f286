#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace lumivo {

// The display's refresh rate, for the diagnostics overlay and frame-rate matching.
class DisplayRate {
public:
    // In hertz, or none when the platform does not say; desktop platforms do not.
    [[nodiscard]] static QCoro::Task<std::optional<double>> activeRefreshRate();
};

// The platform's hardware video decoder, as the channel quality record names it.
class DecoderSupport {
public:
    // None when the platform does not say; desktop platforms do not.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> hardwareDecoder();
};

} // namespace lumivo

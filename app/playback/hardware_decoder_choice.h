#pragma once

#include <QString>

#include <optional>

namespace lumivo {

// Which hardware decoding a player asks libmpv for when it opens a file.
//
// libmpv's safe automatic choice tries each decoder interface it knows, in its order,
// for every file it opens; on a machine that lacks them all, that costs each channel
// change tens of milliseconds before decoding starts. What a file of a codec libmpv
// decodes in hardware found is what this machine has: the interface that worked, or
// none. Later files ask for that directly. Files of other codecs teach nothing, since
// libmpv does not try hardware for them.
class HardwareDecoderChoice {
public:
    static inline const QString kAutomatic = QStringLiteral("auto-safe");
    static inline const QString kSoftware = QStringLiteral("no");

    // The one of the process, shared by its players (UI thread only).
    [[nodiscard]] static HardwareDecoderChoice& process();

    // What the next file asks for: `kAutomatic` until something was learned.
    [[nodiscard]] QString request() const;
    [[nodiscard]] bool learned() const { return m_learned.has_value(); }
    // A file opened with `kAutomatic` decodes with `decoder` (libmpv's "hwdec-current":
    // an interface name, or "no") a video of `codec`.
    void observe(const QString& decoder, const QString& codec);
    void forget() { m_learned.reset(); }

    // Whether libmpv tries hardware decoding for `codec` (its default codec list).
    [[nodiscard]] static bool triedInHardware(const QString& codec);

private:
    std::optional<QString> m_learned;
};

} // namespace lumivo

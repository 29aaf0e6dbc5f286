#pragma once

#include "core/clock.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

namespace lumivo {

// What a classic detail page plays: the address and its format ("m3u8", "mp4", or an
// episode's own container extension).
struct ResolvedFormat {
    QString url;
    QString format;

    friend bool operator==(const ResolvedFormat&, const ResolvedFormat&) = default;
};

// The choice between a provider's HLS address and its plain file: HLS only when the
// server answers it at once with a body, the file otherwise.
class ClassicPlayback {
public:
    ClassicPlayback() = delete;

    // The whole exchange of the HLS check.
    static constexpr std::chrono::milliseconds kProbeLimit{2000};

    // One GET with the headers of a media player. True for status 200 with a non-empty
    // body; the read stops at the first piece of the body, so a live stream or an
    // endless answer costs no more than that. Any failure, an unparsable or non-web
    // address included, is false.
    static QCoro::Task<bool> hlsAnswers(QString url, TimerSource* timers = nullptr,
                                        std::chrono::milliseconds limit = kProbeLimit);

    // (hlsUrl, "m3u8") when `requested` is not "mp4" (in any letter case) and the HLS
    // address answers; (fileUrl, fileFormat) otherwise, without asking anything for "mp4".
    static QCoro::Task<ResolvedFormat> resolve(QString requested, QString hlsUrl,
                                               QString fileUrl, QString fileFormat,
                                               TimerSource* timers = nullptr);
};

} // namespace lumivo

#pragma once

#include "media/video_info.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Readers of the video headers that the transport stream probe looks for. They work on
// raw elementary-stream bytes and never throw; TsProbe turns their errors into
// SpsFormatError for its public parsers.
namespace lumivo::parameter_sets {

enum class Error { none, tooShort, expGolomb, size };

// Largest picture side taken as a real result.
inline constexpr qint64 kMaxSide = 16384;

struct Parsed {
    std::optional<VideoInfo> info;
    Error error = Error::none;
};

// `nal` starts at the header byte; emulation prevention already removed.
[[nodiscard]] Parsed parseH264(const uint8_t* nal, size_t size);
[[nodiscard]] Parsed parseHevc(const uint8_t* nal, size_t size);

// First parameter set in `bytes` that parses to a usable size.
[[nodiscard]] std::optional<VideoInfo> findH264(const uint8_t* bytes, size_t size);
[[nodiscard]] std::optional<VideoInfo> findHevc(const uint8_t* bytes, size_t size);
// First MPEG-1/2 sequence header with a usable size, with its extension when present.
[[nodiscard]] std::optional<VideoInfo> findMpeg2(const uint8_t* bytes, size_t size);

} // namespace lumivo::parameter_sets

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

// The search of find* above, run as the gathered bytes grow: it settles as soon as it
// meets a header that parses and whose extent no later byte can change, which is then
// the answer the whole search would give. Lets the probe stop copying a large first
// picture once its parameter set went by.
class HeaderSearch {
public:
    // 0x1B H.264, 0x24 HEVC, anything else MPEG-1/2.
    explicit HeaderSearch(int streamType = 0)
        : m_streamType(streamType) {}

    // `bytes` is the whole gathered run, of which the first bytes seen before are
    // unchanged. True once settled.
    bool advance(const uint8_t* bytes, size_t size);
    [[nodiscard]] const std::optional<VideoInfo>& found() const { return m_found; }
    void reset();

private:
    bool advanceNal(const uint8_t* b, size_t n);
    bool advanceMpeg2(const uint8_t* b, size_t n);

    int m_streamType;
    size_t m_pos = 0;
    size_t m_endSearch = 0;
    std::optional<VideoInfo> m_found;
};

} // namespace lumivo::parameter_sets

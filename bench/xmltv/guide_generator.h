#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace lumivo::bench {

struct GuideShape {
    int channels = 1000;
    int days = 8;
    // First programme of every channel, seconds since the epoch (UTC).
    int64_t startUtc = 0;
    // Extra description sentences per programme: bigger guides of the field carry longer texts.
    int descSentences = 2;
    uint64_t seed = 1;
};

struct GuideCounts {
    int64_t programmes = 0;
    int64_t bytes = 0;
};

// Writes a deterministic XMLTV guide in the shape real providers serve: channels first,
// then every channel's programmes in time order, with titles, descriptions, categories,
// icons, episode numbers, a few entities and CDATA, local times with offsets.
GuideCounts generateGuide(const GuideShape& shape,
                          const std::function<void(std::string_view)>& out);

} // namespace lumivo::bench

#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace lumivo {

// Passes UTF-8 through in chunks and replaces every malformed sequence (stray bytes,
// overlong forms, surrogates, code points past U+10FFFF, cut sequences) with U+FFFD,
// one replacement per maximal invalid subpart. A sequence split between two chunks is
// carried over; valid spans reach the sink without a copy.
class Utf8Repair {
public:
    using Sink = std::function<void(std::string_view)>;

    void push(std::string_view chunk, const Sink& sink);
    // The end of the input: a sequence still open is malformed.
    void finish(const Sink& sink);

    // Whether any replacement was made so far.
    [[nodiscard]] bool repaired() const { return m_repaired; }

private:
    uint8_t m_pending[4]{};
    int m_pendingSize = 0;
    bool m_repaired = false;
};

} // namespace lumivo

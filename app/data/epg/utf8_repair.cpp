#include "data/epg/utf8_repair.h"

#include <cstring>

namespace lumivo {

namespace {

constexpr std::string_view kReplacement{"\xEF\xBF\xBD", 3};

// Length of the sequence a lead byte opens, 0 for a byte that cannot start one.
int sequenceLength(uint8_t lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The range allowed for the second byte after a lead (the tighter ranges rule out
// overlong forms, surrogates and values past U+10FFFF).
bool secondByteOk(uint8_t lead, uint8_t b) {
    switch (lead) {
    case 0xE0:
        return b >= 0xA0 && b <= 0xBF;
    case 0xED:
        return b >= 0x80 && b <= 0x9F;
    case 0xF0:
        return b >= 0x90 && b <= 0xBF;
    case 0xF4:
        return b >= 0x80 && b <= 0x8F;
    default:
        return b >= 0x80 && b <= 0xBF;
    }
}

enum class Scan { valid, invalid, incomplete };

// Looks at the sequence that starts at p[0]; `used` is its length when valid, or the
// length of the maximal invalid subpart, or (incomplete) the bytes available.
Scan scanOne(const uint8_t* p, size_t n, int& used) {
    const int len = sequenceLength(p[0]);
    if (len == 0) {
        used = 1;
        return Scan::invalid;
    }
    for (int i = 1; i < len; ++i) {
        if (size_t(i) >= n) {
            used = i;
            return Scan::incomplete;
        }
        const bool ok = i == 1 ? secondByteOk(p[0], p[1]) : (p[i] >= 0x80 && p[i] <= 0xBF);
        if (!ok) {
            used = i;
            return Scan::invalid;
        }
    }
    used = len;
    return Scan::valid;
}

} // namespace

void Utf8Repair::push(std::string_view chunk, const Sink& sink) {
    auto* p = reinterpret_cast<const uint8_t*>(chunk.data());
    size_t n = chunk.size();

    // Finish a sequence that the previous chunk left open.
    while (m_pendingSize > 0 && n > 0) {
        uint8_t joined[4];
        std::memcpy(joined, m_pending, size_t(m_pendingSize));
        const size_t take = std::min(n, size_t(4 - m_pendingSize));
        std::memcpy(joined + m_pendingSize, p, take);
        int used = 0;
        const Scan s = scanOne(joined, size_t(m_pendingSize) + take, used);
        if (s == Scan::incomplete) {
            // Still open: everything we were given joins the pending bytes.
            std::memcpy(m_pending + m_pendingSize, p, take);
            m_pendingSize += int(take);
            return;
        }
        if (s == Scan::valid) {
            sink(std::string_view(reinterpret_cast<const char*>(joined), size_t(used)));
        } else {
            m_repaired = true;
            sink(kReplacement);
        }
        // The pending bytes were a valid prefix, so the sequence ends inside the chunk.
        const size_t fromChunk =
            size_t(used) > size_t(m_pendingSize) ? size_t(used) - size_t(m_pendingSize) : 0;
        m_pendingSize = 0;
        p += fromChunk;
        n -= fromChunk;
    }

    size_t start = 0; // beginning of the valid span not yet handed on
    size_t i = 0;
    while (i < n) {
        // Plain ASCII eight bytes at a time: by far the most common case.
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        int used = 0;
        const Scan s = scanOne(p + i, n - i, used);
        if (s == Scan::valid) {
            i += size_t(used);
            continue;
        }
        if (i > start)
            sink(std::string_view(reinterpret_cast<const char*>(p + start), i - start));
        if (s == Scan::incomplete) {
            std::memcpy(m_pending, p + i, size_t(used));
            m_pendingSize = used;
            return;
        }
        m_repaired = true;
        sink(kReplacement);
        i += size_t(used);
        start = i;
    }
    if (n > start)
        sink(std::string_view(reinterpret_cast<const char*>(p + start), n - start));
}

void Utf8Repair::finish(const Sink& sink) {
    if (m_pendingSize > 0) {
        m_pendingSize = 0;
        m_repaired = true;
        sink(kReplacement);
    }
}

} // namespace lumivo

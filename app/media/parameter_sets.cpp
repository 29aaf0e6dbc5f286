/*
 * Decodes picture size, profile, level and related fields from H.264, HEVC and MPEG-1/2 headers
 * found in raw elementary-stream bytes. For the first two, a search finds a start code with the
 * right unit type, parseUnit() removes the escape bytes, and parseH264() or parseHevc() walks the
 * fields with a Bits reader and checks for errors once after the last read. MPEG-1/2 headers are
 * read at byte offsets by mpeg2At(). The find functions scan a finished buffer; HeaderSearch runs
 * the same steps over a growing one and remembers where it stopped.
 */
#include "media/parameter_sets.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace lumivo::parameter_sets {

using namespace Qt::StringLiterals;

namespace {

// Reads bits most significant first. The first error sticks: later reads answer 0, so
// a parser can run on and check once at the end, and loops over coded counts stop.
class Bits {
public:
    // `startBit` lets a parser skip the unit header: 8 bits for H.264, 16 for HEVC. The bytes are
    // not copied and must outlive the reader.
    Bits(const uint8_t* data, size_t size, size_t startBit)
        : m_data(data)
        , m_bits(size * 8)
        , m_pos(startBit) {}

    [[nodiscard]] bool failed() const { return m_error != Error::none; }
    [[nodiscard]] Error error() const { return m_error; }

    // Bounds are checked for each bit, so a read that crosses the end gives 0, not the bits it
    // already had. `n` may be 0, as when ue() meets a code without leading zeros.
    uint64_t u(int n) {
        uint64_t v = 0;
        for (int k = 0; k < n; ++k) {
            if (failed())
                return 0;
            if (m_pos >= m_bits) {
                m_error = Error::tooShort;
                return 0;
            }
            v = (v << 1) | ((m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
            ++m_pos;
        }
        return v;
    }

    // Unsigned Exp-Golomb: count the zeros before the first 1, then read that many bits more. For
    // 00101 there are two zeros, so the result is (1 << 2) - 1 + 1 = 4. More than 31 zeros is an
    // error, which keeps the result within 32 unsigned bits.
    qint64 ue() {
        int zeros = 0;
        while (!failed() && u(1) == 0) {
            if (failed())
                return 0;
            if (++zeros > 31) {
                m_error = Error::expGolomb;
                return 0;
            }
        }
        if (failed())
            return 0;
        return (qint64(1) << zeros) - 1 + qint64(u(zeros));
    }

    // Maps the unsigned codes 0, 1, 2, 3, 4 to 0, 1, -1, 2, -2.
    qint64 se() {
        const qint64 k = ue();
        return (k & 1) ? (k + 1) / 2 : -(k / 2);
    }

private:
    const uint8_t* m_data;
    size_t m_bits;
    size_t m_pos;
    Error m_error = Error::none;
};

// A bit depth is ue() plus 8, and ue() can come close to 2^32, so a plain cast to int could change
// its sign.
int saturatedInt(qint64 v) {
    return int(
        std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The upper limit also makes the later casts of both sides to int lossless.
bool usableSize(qint64 width, qint64 height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

QString chromaName(qint64 idc) {
    switch (idc) {
    case 0:
        return u"4:0:0"_s;
    case 2:
        return u"4:2:2"_s;
    case 3:
        return u"4:4:4"_s;
    default:
        return u"4:2:0"_s;
    }
}

// One decimal, without a trailing ".0": 3, 3.1, 0.9.
QString levelText(double level) {
    QString text = QString::number(level, 'f', 1);
    text.replace(".0"_L1, ""_L1);
    return text;
}

// The values are not kept; they are decoded because the length of the list depends on them. Once
// `next` becomes 0 the rest of the list is not coded, so nothing more is read. The double
// remainder keeps `next` in 0 to 255 for negative sums: 8 - 10 = -2 gives 254.
void skipScalingList(Bits& b, int size) {
    qint64 last = 8, next = 8;
    for (int j = 0; j < size && !b.failed(); ++j) {
        if (next != 0)
            next = ((last + b.se()) % 256 + 256) % 256;
        if (next != 0)
            last = next;
    }
}

// Profiles whose parameter set carries chroma format, bit depth and scaling lists. A wrong answer
// here would misplace every field read after that point.
bool hasHighProfileFields(qint64 profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

QString h264ProfileName(qint64 profile) {
    switch (profile) {
    case 66:
        return u"Baseline"_s;
    case 77:
        return u"Main"_s;
    case 88:
        return u"Extended"_s;
    case 100:
        return u"High"_s;
    case 110:
        return u"High 10"_s;
    case 122:
        return u"High 4:2:2"_s;
    case 244:
        return u"High 4:4:4"_s;
    default:
        return u"perfil "_s + QString::number(profile);
    }
}

QString hevcProfileName(qint64 profile) {
    switch (profile) {
    case 1:
        return u"Main"_s;
    case 2:
        return u"Main 10"_s;
    case 3:
        return u"Main Still"_s;
    case 4:
        return u"RExt"_s;
    default:
        return u"perfil "_s + QString::number(profile);
    }
}

Parsed failure(Error e) {
    return Parsed{std::nullopt, e};
}

// Drops each 0x03 that follows two or more zero bytes.
void unescape(const uint8_t* in, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(size);
    int zeros = 0;
    for (size_t k = 0; k < size; ++k) {
        const uint8_t c = in[k];
        if (c == 0x03 && zeros >= 2) {
            // The count starts again after a dropped byte, so in 00 00 03 03 only the first 03
            // goes.
            zeros = 0;
            continue;
        }
        out.push_back(c);
        zeros = c == 0 ? zeros + 1 : 0;
    }
}

// Reads up to b[i + 3], so callers keep i + 4 < n. The unit type sits in the low five bits for
// H.264 (0x67 gives 7) and in bits 1 to 6 for HEVC (0x42 gives 33).
bool isNalStart(const uint8_t* b, size_t i, bool hevc) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1)
        return false;
    const uint8_t header = b[i + 3];
    return hevc ? ((header >> 1) & 0x3F) == 33 : (header & 0x1F) == 7;
}

// The first j >= from with b[j..j+2] = 00 00 {00,01} and j + 2 < n.
std::optional<size_t> unitEnd(const uint8_t* b, size_t n, size_t from) {
    for (size_t j = from; j + 2 < n; ++j) {
        if (b[j] == 0 && b[j + 1] == 0 && b[j + 2] <= 1)
            return j;
    }
    return std::nullopt;
}

std::optional<VideoInfo> parseUnit(const uint8_t* b, size_t from, size_t end, bool hevc);

std::optional<VideoInfo> findNal(const uint8_t* b, size_t n, bool hevc) {
    for (size_t i = 0; i + 4 < n; ++i) {
        if (!isNalStart(b, i, hevc))
            continue;
        // With no end in sight the unit runs to n - 2. The loop condition keeps that at or after i
        // + 3, so the length cannot go below zero.
        const size_t end = unitEnd(b, n, i + 3).value_or(n - 2);
        if (std::optional<VideoInfo> info = parseUnit(b, i + 3, end, hevc))
            return info;
    }
    return std::nullopt;
}

bool isSequenceHeader(const uint8_t* b, size_t i) {
    return b[i] == 0x00 && b[i + 1] == 0x00 && b[i + 2] == 0x01 && b[i + 3] == 0xB3;
}

// The extension window of a sequence header at i is read whole once it holds a sequence
// extension or runs to its end.
bool mpeg2Settled(const uint8_t* b, size_t n, size_t i) {
    // mpeg2At() looks for the extension up to j = i + 399 and reads b[j + 6], so byte i + 405 is
    // the last one it can touch.
    if (n >= i + 406)
        return true;
    for (size_t j = i + 12; j + 6 < n && j < i + 400; ++j) {
        if (b[j] == 0x00 && b[j + 1] == 0x00 && b[j + 2] == 0x01 && b[j + 3] == 0xB5 &&
            (b[j + 4] >> 4) == 1)
            return true;
    }
    return false;
}

// The picture of the sequence header at i (i + 12 < n); none when its size is unusable.
std::optional<VideoInfo> mpeg2At(const uint8_t* b, size_t n, size_t i);

} // namespace

// Fields are read in coded order even when their value is dropped, since those of variable length
// can be passed only by decoding them.
Parsed parseH264(const uint8_t* nal, size_t size) {
    Bits b(nal, size, 8);
    const qint64 profileIdc = qint64(b.u(8));
    b.u(8);
    const qint64 levelIdc = qint64(b.u(8));
    b.ue();
    // Profiles without the fields below are 4:2:0 at 8 bits, so these defaults stand for them.
    qint64 chromaIdc = 1;
    qint64 bitDepth = 8;
    if (hasHighProfileFields(profileIdc)) {
        chromaIdc = b.ue();
        if (chromaIdc == 3)
            b.u(1);
        bitDepth = b.ue() + 8;
        b.ue();
        b.u(1);
        if (b.u(1) == 1) {
            // The first six lists have 16 entries and the others 64; 4:4:4 adds four more of the
            // long ones.
            const int lists = chromaIdc == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                if (b.u(1) == 1)
                    skipScalingList(b, i < 6 ? 16 : 64);
            }
        }
    }
    b.ue();
    const qint64 pocType = b.ue();
    if (pocType == 0) {
        b.ue();
    } else if (pocType == 1) {
        b.u(1);
        b.se();
        b.se();
        const qint64 count = b.ue();
        // `count` comes from the stream and may be huge; the failed() test ends the loop when the
        // data runs out.
        for (qint64 k = 0; k < count && !b.failed(); ++k)
            b.ue();
    }
    b.ue();
    b.u(1);
    const qint64 widthMbsMinus1 = b.ue();
    const qint64 heightMapUnitsMinus1 = b.ue();
    const qint64 frameMbsOnly = qint64(b.u(1));
    if (frameMbsOnly == 0)
        b.u(1);
    b.u(1);
    qint64 left = 0, right = 0, top = 0, bottom = 0;
    if (b.u(1) == 1) {
        left = b.ue();
        right = b.ue();
        top = b.ue();
        bottom = b.ue();
    }
    if (b.failed())
        return failure(b.error());

    // Crop offsets count chroma units, and without frameMbsOnly the map units cover half the
    // height. In 4:2:0, 68 units with bottom = 4 give 68 * 16 - 2 * 4 = 1080; field-coded, 34
    // units with bottom = 2 give 2 * 34 * 16 - 2 * 2 * 2 = 1080.
    const qint64 cropX = (chromaIdc == 1 || chromaIdc == 2) ? 2 : 1;
    const qint64 cropY = chromaIdc == 1 ? 2 : 1;
    const qint64 fieldFactor = 2 - frameMbsOnly;
    const qint64 width = (widthMbsMinus1 + 1) * 16 - cropX * (left + right);
    const qint64 height =
        fieldFactor * (heightMapUnitsMinus1 + 1) * 16 - cropY * fieldFactor * (top + bottom);
    if (!usableSize(width, height))
        return failure(Error::size);

    VideoInfo v;
    v.codec = u"h264"_s;
    v.width = int(width);
    v.height = int(height);
    v.profile = h264ProfileName(profileIdc);
    v.profileIdc = int(profileIdc);
    // The code is ten times the level: 31 gives "3.1" and 40 gives "4".
    v.level = levelText(double(levelIdc) / 10.0);
    v.levelIdc = int(levelIdc);
    v.interlaced = frameMbsOnly == 0;
    v.bitDepth = saturatedInt(bitDepth);
    v.chroma = chromaName(chromaIdc);
    return Parsed{v, Error::none};
}

Parsed parseHevc(const uint8_t* nal, size_t size) {
    Bits b(nal, size, 16);
    b.u(4);
    const int maxSubLayersMinus1 = int(b.u(3));
    b.u(1);

    // From here to levelIdc the layout is a fixed 96 bits, so the unused parts are skipped by
    // width alone.
    b.u(2);
    b.u(1);
    const qint64 profileIdc = qint64(b.u(5));
    b.u(32);
    const bool progressiveSource = b.u(1) == 1;
    const bool interlacedSource = b.u(1) == 1;
    b.u(2);
    b.u(32);
    b.u(12);
    const qint64 levelIdc = qint64(b.u(8));

    // A 3-bit count is at most 7, so the loops below stay inside these arrays.
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = b.u(1) == 1;
        levelPresent[i] = b.u(1) == 1;
    }
    // The flag pairs are padded to eight when there is at least one sub-layer: a count of 2 reads
    // two pairs and skips six.
    if (maxSubLayersMinus1 > 0) {
        for (int i = maxSubLayersMinus1; i < 8; ++i)
            b.u(2);
    }
    for (int i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i]) {
            b.u(32);
            b.u(32);
            b.u(24);
        }
        if (levelPresent[i])
            b.u(8);
    }

    b.ue();
    const qint64 chromaIdc = b.ue();
    if (chromaIdc == 3)
        b.u(1);
    qint64 width = b.ue();
    qint64 height = b.ue();
    if (b.u(1) == 1) {
        const qint64 left = b.ue();
        const qint64 right = b.ue();
        const qint64 top = b.ue();
        const qint64 bottom = b.ue();
        const qint64 subW = (chromaIdc == 1 || chromaIdc == 2) ? 2 : 1;
        const qint64 subH = chromaIdc == 1 ? 2 : 1;
        // The size is already in pixels but the offsets are in chroma units: 1088 with bottom = 4
        // in 4:2:0 gives 1088 - 2 * 4 = 1080.
        width -= subW * (left + right);
        height -= subH * (top + bottom);
    }
    const qint64 bitDepth = b.ue() + 8;
    if (b.failed())
        return failure(b.error());
    if (!usableSize(width, height))
        return failure(Error::size);

    VideoInfo v;
    v.codec = u"hevc"_s;
    v.width = int(width);
    v.height = int(height);
    v.profile = hevcProfileName(profileIdc);
    v.profileIdc = int(profileIdc);
    // HEVC codes thirty times the level: 123 gives "4.1".
    v.level = levelText(double(levelIdc) / 30.0);
    v.levelIdc = int(levelIdc);
    // With both source flags set the picture is reported as not interlaced.
    v.interlaced = interlacedSource && !progressiveSource;
    v.bitDepth = saturatedInt(bitDepth);
    v.chroma = chromaName(chromaIdc);
    return Parsed{v, Error::none};
}

std::optional<VideoInfo> findH264(const uint8_t* bytes, size_t size) {
    return findNal(bytes, size, false);
}

std::optional<VideoInfo> findHevc(const uint8_t* bytes, size_t size) {
    return findNal(bytes, size, true);
}

std::optional<VideoInfo> findMpeg2(const uint8_t* b, size_t n) {
    for (size_t i = 0; i + 12 < n; ++i) {
        if (!isSequenceHeader(b, i))
            continue;
        if (std::optional<VideoInfo> v = mpeg2At(b, n, i))
            return v;
    }
    return std::nullopt;
}

namespace {

// Takes the bytes from `from` up to but not including `end`. The kind of error is dropped, since a
// search only needs to know whether there was a result.
std::optional<VideoInfo> parseUnit(const uint8_t* b, size_t from, size_t end, bool hevc) {
    std::vector<uint8_t> unit;
    unescape(b + from, end - from, unit);
    const Parsed parsed =
        hevc ? parseHevc(unit.data(), unit.size()) : parseH264(unit.data(), unit.size());
    return parsed.info;
}

std::optional<VideoInfo> mpeg2At(const uint8_t* b, size_t n, size_t i) {
    {
        // Twelve bits each, sharing the middle byte: 2D 02 40 gives 0x2D0 = 720 and 0x240 = 576.
        qint64 width = (b[i + 4] << 4) | (b[i + 5] >> 4);
        qint64 height = ((b[i + 5] & 0x0F) << 8) | b[i + 6];

        VideoInfo v;
        v.codec = u"mpeg2"_s;
        switch (b[i + 7] & 0x0F) {
        case 1:
            v.fps = 23.976;
            break;
        case 2:
            v.fps = 24.0;
            break;
        case 3:
            v.fps = 25.0;
            break;
        case 4:
            v.fps = 29.97;
            break;
        case 5:
            v.fps = 30.0;
            break;
        case 6:
            v.fps = 50.0;
            break;
        case 7:
            v.fps = 59.94;
            break;
        case 8:
            v.fps = 60.0;
            break;
        default:
            break;
        }

        for (size_t j = i + 12; j + 6 < n && j < i + 400; ++j) {
            if (b[j] != 0x00 || b[j + 1] != 0x00 || b[j + 2] != 0x01 || b[j + 3] != 0xB5 ||
                (b[j + 4] >> 4) != 1)
                continue;
            // One byte split across two: 0x48 gives profile 4 and level 8, both Main. The & 7
            // below leaves out its top bit.
            const int profileAndLevel = ((b[j + 4] & 0x0F) << 4) | (b[j + 5] >> 4);
            const int profileCode = (profileAndLevel >> 4) & 7;
            const int levelCode = profileAndLevel & 0x0F;
            switch (profileCode) {
            case 5:
                v.profile = u"Simple"_s;
                break;
            case 4:
                v.profile = u"Main"_s;
                break;
            case 1:
                v.profile = u"High"_s;
                break;
            case 3:
                v.profile = u"SNR"_s;
                break;
            case 2:
                v.profile = u"Spatial"_s;
                break;
            default:
                break;
            }
            switch (levelCode) {
            case 10:
                v.level = u"Low"_s;
                break;
            case 8:
                v.level = u"Main"_s;
                break;
            case 6:
                v.level = u"High 1440"_s;
                break;
            case 4:
                v.level = u"High"_s;
                break;
            default:
                break;
            }
            v.profileIdc = profileCode;
            v.levelIdc = levelCode;
            v.interlaced = ((b[j + 5] >> 3) & 1) == 0;
            v.chroma = chromaName((b[j + 5] >> 1) & 3);
            // The extension holds two more high bits for each side, placed above the twelve
            // already read; they are 0 for sides below 4096.
            width |= qint64(((b[j + 5] & 1) << 1) | (b[j + 6] >> 7)) << 12;
            height |= qint64((b[j + 6] >> 5) & 3) << 12;
            break;
        }
        // Tested only now, because the extension may have raised the size.
        if (!usableSize(width, height))
            return std::nullopt;
        v.width = int(width);
        v.height = int(height);
        return v;
    }
}

} // namespace

bool HeaderSearch::advance(const uint8_t* bytes, size_t size) {
    if (m_found)
        return true;
    return m_streamType == 0x1B || m_streamType == 0x24 ? advanceNal(bytes, size)
                                                        : advanceMpeg2(bytes, size);
}

bool HeaderSearch::advanceNal(const uint8_t* b, size_t n) {
    const bool hevc = m_streamType == 0x24;
    // m_endSearch belongs to the start code at m_pos, so moving on clears it.
    for (; m_pos + 4 < n; ++m_pos, m_endSearch = 0) {
        if (!isNalStart(b, m_pos, hevc))
            continue;
        // Only a unit whose end is already in sight is final; the end search resumes
        // where it stopped.
        const std::optional<size_t> end = unitEnd(b, n, std::max(m_endSearch, m_pos + 3));
        if (!end) {
            // n - 2 is the first position unitEnd() could not test for lack of bytes. m_pos stays,
            // so the next call takes up the same unit.
            m_endSearch = std::max(m_pos + 3, n - 2);
            return false;
        }
        // The unit is complete, so one that fails to parse can be passed for good: later bytes
        // would not change it.
        if ((m_found = parseUnit(b, m_pos + 3, *end, hevc)))
            return true;
    }
    return false;
}

bool HeaderSearch::advanceMpeg2(const uint8_t* b, size_t n) {
    for (; m_pos + 12 < n; ++m_pos) {
        if (!isSequenceHeader(b, m_pos))
            continue;
        // m_pos stays on the header, and the next call tests it again with more bytes.
        if (!mpeg2Settled(b, n, m_pos))
            return false;
        if ((m_found = mpeg2At(b, n, m_pos)))
            return true;
    }
    return false;
}

// Needed before bytes of another run are given, since both positions index the old one. The stream
// type stays.
void HeaderSearch::reset() {
    m_pos = 0;
    m_endSearch = 0;
    m_found.reset();
}

} // namespace lumivo::parameter_sets

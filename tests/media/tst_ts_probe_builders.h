/*
 * Builds the byte sequences that the probe's tests use as input, from single bits up to a complete
 * stream. BitWriter produces the fields of the parameter sets, whose structs carry defaults so
 * that a test sets only what it varies. The section and PES builders wrap payloads, `packets` cuts
 * them into 188-byte pieces, and `stream` joins the tables and timed video in the order a probe
 * needs them. Units are built without emulation prevention; `escape` has to be applied before they
 * go into a stream.
 */
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

// Hand-built transport stream pieces and parameter sets for the probe's tests.
namespace ts_test {

// Writes bits most significant first, with Exp-Golomb codes.
class BitWriter {
public:
    // Writes the low n bits and silently drops higher ones. A width of 0 writes nothing, which
    // `ue` relies on for the value 0.
    BitWriter& u(int n, uint64_t value) {
        for (int k = n - 1; k >= 0; --k)
            bit(int((value >> k) & 1));
        return *this;
    }
    BitWriter& ue(uint64_t value) {
        // The code is value + 1 in binary, preceded by one zero fewer than it has digits. For 4, v
        // is 5 and len is 2, so the bits are 00 101.
        const uint64_t v = value + 1;
        int len = 0;
        while ((v >> len) > 1)
            ++len;
        u(len, 0);
        return u(len + 1, v);
    }
    BitWriter& se(int64_t value) {
        // Positive values take the odd codes and the others the even ones: 3 becomes 5, -5 becomes
        // 10 and 0 stays 0.
        return ue(value > 0 ? uint64_t(2 * value - 1) : uint64_t(-2 * value));
    }
    // Pads with a stop bit and zeros, as an RBSP ends.
    QByteArray bytes() const {
        // Padding goes into a copy, so the writer keeps its exact bit position and can be written
        // to further.
        BitWriter copy = *this;
        copy.bit(1);
        while (copy.m_bits % 8)
            copy.bit(0);
        return copy.m_data;
    }
    // Without the stop bit: exactly the bits written, zero-padded.
    QByteArray raw() const {
        BitWriter copy = *this;
        while (copy.m_bits % 8)
            copy.bit(0);
        return copy.m_data;
    }

private:
    void bit(int b) {
        // A fresh byte starts as zero at each byte boundary, so only one bits need setting
        // afterwards. m_data therefore has m_bits / 8 bytes, rounded up.
        if (m_bits % 8 == 0)
            m_data.append(char(0));
        if (b)
            m_data[m_bits / 8] = char(uint8_t(m_data[m_bits / 8]) | (0x80 >> (m_bits % 8)));
        ++m_bits;
    }
    QByteArray m_data;
    int m_bits = 0;
};

// Inserts emulation-prevention bytes as an encoder does.
inline QByteArray escape(const QByteArray& rbsp) {
    QByteArray out;
    int zeros = 0;
    for (char c : rbsp) {
        // Resetting the count after an insertion lets a long zero run be broken again: five zero
        // bytes become 00 00 03 00 00 03 00.
        if (zeros >= 2 && uint8_t(c) <= 3) {
            out.append(char(3));
            zeros = 0;
        }
        out.append(c);
        zeros = c == 0 ? zeros + 1 : 0;
    }
    return out;
}

// The defaults describe a 1920x1088 progressive picture: 120 and 68 blocks of 16. Sizes are block
// counts, and the crop values are crop units whose pixel size depends on chroma format and field
// coding.
struct H264Sps {
    int profileIdc = 100;
    int levelIdc = 40;
    int chromaFormatIdc = 1;
    int bitDepth = 8;
    bool scalingMatrix = false;
    int pocType = 0;
    int widthMbs = 120;
    int heightMapUnits = 68;
    bool frameMbsOnly = true;
    bool crop = false;
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    int spsId = 0;
};

// One SPS unit from its NAL header byte on, without emulation prevention.
inline QByteArray h264SpsUnit(const H264Sps& s) {
    BitWriter w;
    w.u(8, 0x67).u(8, s.profileIdc).u(8, 0).u(8, s.levelIdc).ue(s.spsId);
    // Only these profiles carry chroma format, bit depth and scaling lists. For any other profile
    // those members are ignored without notice.
    if (s.profileIdc == 100 || s.profileIdc == 110 || s.profileIdc == 122 || s.profileIdc == 244) {
        w.ue(s.chromaFormatIdc);
        if (s.chromaFormatIdc == 3)
            w.u(1, 0);
        w.ue(s.bitDepth - 8).ue(s.bitDepth - 8).u(1, 0).u(1, s.scalingMatrix);
        if (s.scalingMatrix) {
            const int lists = s.chromaFormatIdc == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                // Every second list is marked absent, so a parser meets both cases in one unit.
                const bool present = i % 2 == 0;
                w.u(1, present);
                // Starting from 8, the deltas lead to 11, 6 and 0. The zero ends the list, so no
                // further deltas may be written for it.
                if (present) {
                    // A few deltas, then a jump to 0 that ends the list early.
                    w.se(3).se(-5).se(-6);
                }
            }
        }
    }
    w.ue(0).ue(s.pocType);
    if (s.pocType == 0) {
        w.ue(2);
    } else if (s.pocType == 1) {
        // The 3 is the number of offsets that follow, so it must change together with the `se`
        // calls after it.
        w.u(1, 0).se(-1).se(2).ue(3).se(1).se(-2).se(3);
    }
    // Width and height are stored minus one. The flag for field coding follows them and decides
    // whether one more bit comes next.
    w.ue(4).u(1, 0).ue(s.widthMbs - 1).ue(s.heightMapUnits - 1).u(1, s.frameMbsOnly);
    if (!s.frameMbsOnly)
        w.u(1, 1);
    w.u(1, 1).u(1, s.crop);
    if (s.crop)
        w.ue(s.cropLeft).ue(s.cropRight).ue(s.cropTop).ue(s.cropBottom);
    w.u(1, 0); // no VUI
    return w.bytes();
}

// Unlike the H.264 struct, width and height are in pixels; the window values are still chroma
// units, two lines each in 4:2:0.
struct HevcSps {
    int profileIdc = 1;
    int levelIdc = 93;
    bool progressiveSource = true;
    bool interlacedSource = false;
    int maxSubLayersMinus1 = 0;
    int chromaFormatIdc = 1;
    int width = 1280;
    int height = 720;
    bool window = false;
    int left = 0, right = 0, top = 0, bottom = 0;
    int bitDepth = 8;
};

inline QByteArray hevcSpsUnit(const HevcSps& s) {
    BitWriter w;
    w.u(16, 0x4201); // NAL type 33
    w.u(4, 0).u(3, s.maxSubLayersMinus1).u(1, 1);
    w.u(2, 0).u(1, 0).u(5, s.profileIdc).u(32, 0x60000000);
    // Together with the line above this makes 88 bits, so the level byte starts on a byte
    // boundary.
    w.u(1, s.progressiveSource).u(1, s.interlacedSource).u(2, 0).u(32, 0).u(12, 0);
    w.u(8, s.levelIdc);
    for (int i = 0; i < s.maxSubLayersMinus1; ++i)
        w.u(1, 1).u(1, 1);
    if (s.maxSubLayersMinus1 > 0) {
        // As soon as there is one sub-layer, the flag pairs are filled up to eight. With two of
        // them, six empty pairs follow and the flags take 16 bits.
        for (int i = s.maxSubLayersMinus1; i < 8; ++i)
            w.u(2, 0);
    }
    // Each block has 96 bits, 88 for the profile and 8 for the level. They are all ones, so a
    // parser that skips too little reads values that stand out.
    for (int i = 0; i < s.maxSubLayersMinus1; ++i)
        w.u(32, 0xFFFFFFFF).u(32, 0xFFFFFFFF).u(24, 0xFFFFFF).u(8, 0xFF);
    w.ue(0).ue(s.chromaFormatIdc);
    if (s.chromaFormatIdc == 3)
        w.u(1, 0);
    w.ue(s.width).ue(s.height).u(1, s.window);
    if (s.window)
        w.ue(s.left).ue(s.right).ue(s.top).ue(s.bottom);
    w.ue(s.bitDepth - 8).ue(s.bitDepth - 8);
    return w.bytes();
}

struct Mpeg2Header {
    int width = 720;
    int height = 576;
    int frameRateCode = 3;
    bool extension = true;
    int profileAndLevel = 0x48; // Main profile, Main level
    bool progressive = false;
    int chroma = 1;
};

inline QByteArray mpeg2SequenceHeader(const Mpeg2Header& h) {
    QByteArray b = QByteArray::fromHex("000001B3");
    BitWriter w;
    w.u(12, h.width & 0xFFF).u(12, h.height & 0xFFF).u(4, 2).u(4, h.frameRateCode);
    w.u(18, 0x3FFFF).u(1, 1).u(10, 112).u(1, 0).u(1, 0).u(1, 0);
    // The fields add up to exactly 64 bits. `raw` is needed because a stop bit would add a ninth
    // byte in front of the next start code.
    b += w.raw();
    if (h.extension) {
        b += QByteArray::fromHex("000001B5");
        BitWriter e;
        e.u(4, 1).u(8, h.profileAndLevel).u(1, h.progressive).u(2, h.chroma);
        // Bits 12 and 13 of the size go here; for a width of 5376 the header holds 1280 and this
        // field 1.
        e.u(2, (h.width >> 12) & 3).u(2, (h.height >> 12) & 3).u(12, 0).u(1, 1).u(8, 0);
        e.u(1, 0).u(2, 0).u(5, 0);
        b += e.raw();
    }
    b += QByteArray::fromHex("00000100"); // a picture start follows
    b += QByteArray(8, char(0x55));
    return b;
}

// A 188-byte packet; the payload is cut or padded with stuffing in an adaptation field.
inline QByteArray packet(int pid, bool pusi, const QByteArray& payload) {
    QByteArray p;
    p.append(char(0x47));
    p.append(char((pusi ? 0x40 : 0) | ((pid >> 8) & 0x1F)));
    p.append(char(pid & 0xFF));
    // Anything beyond 184 bytes is lost, so a table passed directly to this function has to fit
    // into one packet. Longer data belongs in `packets`.
    const QByteArray body = payload.left(184);
    if (body.size() == 184) {
        p.append(char(0x10));
        p += body;
        return p;
    }
    p.append(char(0x30));
    // Four header bytes, the length byte, the field and the body must add up to 188: a body of 54
    // gives 129. A body of 183 gives 0, and then the length byte stands alone without a flags
    // byte.
    const int afLength = 183 - int(body.size());
    p.append(char(afLength));
    if (afLength > 0) {
        p.append(char(0x00));
        p += QByteArray(afLength - 1, char(0xFF));
    }
    p += body;
    return p;
}

// Payload packets of one PES (or any byte run), PUSI on the first.
inline QByteArray packets(int pid, const QByteArray& data) {
    QByteArray out;
    // The extra condition makes empty data still produce one packet, with the start flag set.
    for (qsizetype at = 0; at < data.size() || at == 0; at += 184)
        out += packet(pid, at == 0, data.mid(at, 184));
    return out;
}

struct Program {
    int number;
    int pid;
};

inline QByteArray patSection(const QList<Program>& programs) {
    QByteArray s;
    // Counts what follows the length field: five fixed bytes, four per program and four for the
    // CRC, so 13 for one program.
    const int length = 5 + 4 * int(programs.size()) + 4;
    s.append(char(0x00)); // pointer field
    s.append(char(0x00));
    s.append(char(0xB0 | ((length >> 8) & 0x0F)));
    s.append(char(length & 0xFF));
    s += QByteArray::fromHex("0001C10000");
    for (const Program& p : programs) {
        s.append(char(p.number >> 8));
        s.append(char(p.number & 0xFF));
        s.append(char(0xE0 | ((p.pid >> 8) & 0x1F)));
        s.append(char(p.pid & 0xFF));
    }
    s += QByteArray::fromHex("DEADBEEF"); // CRC, not checked
    return s;
}

struct Stream {
    int type;
    int pid;
    QByteArray descriptors;
};

inline QByteArray pmtSection(const QList<Stream>& streams, const QByteArray& programInfo = {}) {
    QByteArray body;
    for (const Stream& st : streams) {
        body.append(char(st.type));
        body.append(char(0xE0 | ((st.pid >> 8) & 0x1F)));
        body.append(char(st.pid & 0xFF));
        body.append(char(0xF0 | ((st.descriptors.size() >> 8) & 0x0F)));
        body.append(char(st.descriptors.size() & 0xFF));
        body += st.descriptors;
    }
    // The 9 covers five fixed bytes, the PCR PID and the program info length, two bytes each. The
    // descriptor lengths written above must match their bytes, or a reader loses its place in the
    // loop.
    const int length = 9 + int(programInfo.size()) + int(body.size()) + 4;
    QByteArray s;
    s.append(char(0x00));
    s.append(char(0x02));
    s.append(char(0xB0 | ((length >> 8) & 0x0F)));
    s.append(char(length & 0xFF));
    s += QByteArray::fromHex("0001C10000");
    s.append(char(0xE1)); // PCR PID 0x100
    s.append(char(0x00));
    s.append(char(0xF0 | ((programInfo.size() >> 8) & 0x0F)));
    s.append(char(programInfo.size() & 0xFF));
    s += programInfo;
    s += body;
    s += QByteArray::fromHex("DEADBEEF");
    return s;
}

// A video PES with a PTS (90 kHz) around `es`.
inline QByteArray pes(qint64 pts, const QByteArray& es) {
    // The last two bytes are a PES length of 0, which leaves the size open, so `es` may be larger
    // than 64 KiB.
    QByteArray h = QByteArray::fromHex("000001E00000");
    h.append(char(0x80));
    h.append(char(0x80)); // PTS only
    h.append(char(5));
    // The 33 bits are split into groups of 3, 15 and 15, each followed by a marker bit of 1. The
    // masks leave the lowest bit free for it.
    h.append(char(0x21 | ((pts >> 29) & 0x0E)));
    h.append(char((pts >> 22) & 0xFF));
    h.append(char(0x01 | ((pts >> 14) & 0xFE)));
    h.append(char((pts >> 7) & 0xFF));
    h.append(char(0x01 | ((pts << 1) & 0xFE)));
    return h + es;
}

constexpr int kPmtPid = 0x1000;
constexpr int kVideoPid = 0x100;

// PAT, PMT with one video stream of `type`, then one PES per time stamp; the header
// units in `es` go into the first PES.
inline QByteArray stream(int videoType, const QByteArray& es, const QList<qint64>& pts,
                         const QList<Stream>& extraStreams = {}) {
    QByteArray out = packet(0, true, patSection({{1, kPmtPid}}));
    QList<Stream> streams{{videoType, kVideoPid, {}}};
    streams += extraStreams;
    out += packet(kPmtPid, true, pmtSection(streams));
    // The filler for later stamps has no start code, and with the 14-byte PES header it fits into
    // one packet. Tests that cut a stream by packet count depend on that.
    for (qsizetype k = 0; k < pts.size(); ++k)
        out += packets(kVideoPid, pes(pts[k], k == 0 ? es : QByteArray(40, char(0x11))));
    return out;
}

// The run spans count - 1 steps, not count. The default start of 900000 ticks is ten seconds, so
// stamps do not begin at zero.
inline QList<qint64> ptsRun(int count, qint64 step, qint64 first = 900000) {
    QList<qint64> list;
    for (int k = 0; k < count; ++k)
        list << first + k * step;
    return list;
}

} // namespace ts_test

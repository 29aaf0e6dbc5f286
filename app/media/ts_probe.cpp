/*
 * Cuts incoming transport stream chunks into 188-byte packets and follows the tables inside them:
 * the PAT gives the PID of the PMT, the PMT gives the video PID and the audio names, and the video
 * packets give time stamps and the bytes searched for a header. Each stage waits for the one
 * before, so video that arrives ahead of the tables is passed over. The findings stay in the probe
 * between calls of add(), and the getters derive frame rate and duration from them on request.
 */
#include "media/ts_probe.h"

#include "media/parameter_sets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumivo {

using namespace Qt::StringLiterals;

namespace {

constexpr size_t kPacket = 188;
constexpr uint8_t kSync = 0x47;

constexpr double kStandardRates[] = {23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};

[[noreturn]] void throwFormatError(parameter_sets::Error e) {
    switch (e) {
    case parameter_sets::Error::expGolomb:
        throw SpsFormatError("ue");
    case parameter_sets::Error::size:
        throw SpsFormatError("tamaño");
    default:
        throw SpsFormatError("SPS corto");
    }
}

VideoInfo orThrow(const parameter_sets::Parsed& parsed) {
    if (!parsed.info)
        throwFormatError(parsed.error);
    return *parsed.info;
}

const uint8_t* bytesOf(QByteArrayView v) {
    return reinterpret_cast<const uint8_t*>(v.data());
}

QString audioNameForType(int type) {
    switch (type) {
    case 0x03:
    case 0x04:
        return u"MP3/MP2"_s;
    case 0x0F:
        return u"AAC"_s;
    case 0x11:
        return u"AAC (LATM)"_s;
    case 0x81:
        return u"AC-3"_s;
    case 0x87:
        return u"E-AC-3"_s;
    default:
        return {};
    }
}

// scanGathered() sends 0x01 and 0x02 (MPEG-1 and MPEG-2) to the MPEG-2 search, so a type added
// here needs its own branch there.
bool isVideoType(int type) {
    return type == 0x01 || type == 0x02 || type == 0x1B || type == 0x24;
}

} // namespace

VideoInfo TsProbe::parseH264Sps(QByteArrayView nal) {
    return orThrow(parameter_sets::parseH264(bytesOf(nal), size_t(nal.size())));
}

VideoInfo TsProbe::parseHevcSps(QByteArrayView nal) {
    return orThrow(parameter_sets::parseHevc(bytesOf(nal), size_t(nal.size())));
}

bool TsProbe::add(QByteArrayView chunk) {
    m_bytesFed += chunk.size();
    const uint8_t* data = bytesOf(chunk);
    const size_t n = size_t(chunk.size());
    size_t from = 0;

    if (m_pendingLen > 0) {
        // The packets that start in the tail of the last chunk are read from a small
        // joined copy; a packet start there needs at most 188 + 1 bytes of the new chunk
        // behind the tail, so the rest of the chunk is read where it lies.
        const size_t tail = m_pendingLen;
        // With a tail of 100 and a chunk of 1000, take is 289. A packet at 0 ends at 188, past the
        // tail, so the scan stops and from becomes 88, the first chunk byte not yet used.
        const size_t take = std::min(n, tail + kPacket + 1);
        std::array<uint8_t, 2 * kPacket + 1 + kPacket> joined;
        std::memcpy(joined.data(), m_pending.data(), tail);
        // An empty chunk may carry a null pointer, which memcpy must not get; the tail then simply
        // goes back to m_pending.
        if (take > 0)
            std::memcpy(joined.data() + tail, data, take);
        const size_t len = tail + take;
        m_pendingLen = 0;
        const size_t i = scanPackets(joined.data(), len, 0, tail);
        if (i < tail) {
            // Only possible when the whole chunk fitted into the joined copy.
            m_pendingLen = len - i;
            std::memcpy(m_pending.data(), joined.data() + i, m_pendingLen);
            return done();
        }
        from = i - tail;
    }

    const size_t i = scanPackets(data, n, from, SIZE_MAX);
    // The scan stops only when fewer than 188 bytes are left, so the rest fits m_pending. Copying
    // it means the chunk need not outlive this call.
    if (i < n) {
        m_pendingLen = n - i;
        std::memcpy(m_pending.data(), data + i, m_pendingLen);
    }
    return done();
}

// Returns the index of the first byte not consumed. stopAt limits where a packet may start, not
// where it ends, so the result can lie beyond it.
size_t TsProbe::scanPackets(const uint8_t* buf, size_t len, size_t i, size_t stopAt) {
    while (i < stopAt && i + kPacket <= len) {
        if (buf[i] != kSync) {
            // Skip straight to the next candidate sync byte.
            const void* next = std::memchr(buf + i + 1, kSync, len - i - 1);
            i = next ? size_t(static_cast<const uint8_t*>(next) - buf) : len;
            continue;
        }
        // 0x47 also occurs inside payloads, so a start counts only if another sync byte follows
        // 188 bytes later. A packet that ends exactly with the buffer is accepted without that
        // check.
        if (i + kPacket < len && buf[i + kPacket] != kSync) {
            ++i;
            continue;
        }
        packet(buf + i);
        i += kPacket;
    }
    return i;
}

void TsProbe::packet(const uint8_t* p) {
    const bool pusi = (p[1] & 0x40) != 0;
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    const int control = (p[3] >> 4) & 3;
    // Values 0 and 2 mean no payload. With 3, an adaptation field comes first and byte 4 holds its
    // length: 7 puts the payload at 12, while 183 puts it at 188, leaving nothing to read.
    if (control == 0 || control == 2)
        return;
    const int start = control == 3 ? 5 + p[4] : 4;
    if (start >= int(kPacket))
        return;
    // Unknown PIDs are held as -1, which a 13-bit PID can never equal, so no separate check is
    // needed.
    if (pid == 0)
        readPat(p, start, pusi);
    else if (pid == m_pmtPid)
        readPmt(p, start, pusi);
    else if (pid == m_videoPid)
        readVideo(p, start, pusi);
}

void TsProbe::readPat(const uint8_t* p, int start, bool pusi) {
    // The first usable program map is kept for the whole probe.
    if (!pusi || m_pmtPid >= 0)
        return;
    const int end = int(kPacket);
    // The first payload byte says how many bytes to skip before the section. It can point past the
    // packet, so s is checked before p[s] is read.
    const int s = start + 1 + p[start];
    if (s + 8 > end || p[s] != 0x00)
        return;
    const int length = ((p[s + 1] & 0x0F) << 8) | p[s + 2];
    // The length counts from the byte after it and includes a 4-byte CRC, so the entries end at s
    // + 3 + length - 4. For one program the length is 13 and the loop covers s + 8 to s + 11. A
    // section running into the next packet is cut here.
    const int loopEnd = std::min(std::max(s + length - 1, 0), end);
    for (int e = s + 8; e + 4 <= loopEnd; e += 4) {
        const int program = (p[e] << 8) | p[e + 1];
        if (program == 0)
            continue;
        m_pmtPid = ((p[e + 2] & 0x1F) << 8) | p[e + 3];
        return;
    }
}

// The PMT is read again until a video stream turns up, which is why setAudio() replaces the name
// of a known PID instead of adding a second entry.
void TsProbe::readPmt(const uint8_t* p, int start, bool pusi) {
    if (!pusi || m_videoPid >= 0)
        return;
    const int end = int(kPacket);
    const int s = start + 1 + p[start];
    if (s + 12 > end || p[s] != 0x02)
        return;
    const int length = ((p[s + 1] & 0x0F) << 8) | p[s + 2];
    const int programInfo = ((p[s + 10] & 0x0F) << 8) | p[s + 11];
    const int loopEnd = std::min(std::max(s + length - 1, 0), end);
    for (int e = s + 12 + programInfo; e + 5 <= loopEnd;) {
        const int type = p[e];
        const int pid = ((p[e + 1] & 0x1F) << 8) | p[e + 2];
        const int infoLength = ((p[e + 3] & 0x0F) << 8) | p[e + 4];
        const int descriptorsEnd = e + 5 + infoLength;
        QString name = audioNameForType(type);
        // Type 0x06 is private data, so the codec shows only in its DVB descriptors. The check
        // against end keeps the tag and length reads inside the packet when infoLength claims
        // more.
        if (type == 0x06) {
            for (int d = e + 5; d + 2 <= descriptorsEnd && d + 2 <= end; d += 2 + p[d + 1]) {
                if (p[d] == 0x6A)
                    name = u"AC-3"_s;
                else if (p[d] == 0x7A)
                    name = u"E-AC-3"_s;
            }
        }
        if (!name.isEmpty())
            setAudio(pid, std::move(name));
        // The first video stream wins, but the loop runs on to collect audio streams listed behind
        // it.
        if (m_videoPid < 0 && isVideoType(type)) {
            m_videoPid = pid;
            m_videoStreamType = type;
            m_search = parameter_sets::HeaderSearch(type);
        }
        e = descriptorsEnd;
    }
}

void TsProbe::setAudio(int pid, QString name) {
    for (auto& entry : m_audioByPid) {
        if (entry.first == pid) {
            entry.second = std::move(name);
            return;
        }
    }
    m_audioByPid.emplace_back(pid, std::move(name));
}

void TsProbe::readVideo(const uint8_t* p, int start, bool pusi) {
    const int end = int(kPacket);
    int q = start;
    if (pusi && q + 14 <= end && p[q] == 0 && p[q + 1] == 0 && p[q + 2] == 1) {
        const int flags = p[q + 7];
        const int headerLength = p[q + 8];
        if (flags & 0x80) {
            // The 33-bit stamp is split 3, 8, 7, 8 and 7 bits with marker bits between. Bytes 21
            // 00 05 BF 21 (hex) give 2 * 32768 + 191 * 128 + 16 = 90000, one second.
            const qint64 pts = (qint64((p[q + 9] >> 1) & 7) << 30) + (qint64(p[q + 10]) << 22) +
                               (qint64(p[q + 11] >> 1) << 15) + (qint64(p[q + 12]) << 7) +
                               (p[q + 13] >> 1);
            // Storing stops at kMaxPts, but the minimum and maximum keep moving, so mediaSeconds()
            // still grows on a longer probe.
            if (m_ptsCount < kMaxPts)
                m_pts[m_ptsCount++] = pts;
            m_minPts = m_minPts ? std::min(*m_minPts, pts) : pts;
            m_maxPts = m_maxPts ? std::max(*m_maxPts, pts) : pts;
        }
        // A new PES header closes the unit before it, so that unit is scanned before any new bytes
        // are added.
        if (!m_info)
            scanGathered();
        q += 9 + headerLength;
    }
    if (m_info || q >= end)
        return;
    const size_t length = size_t(end - q);
    if (!m_search.found()) {
        m_esBuffer.insert(m_esBuffer.end(), p + q, p + end);
        m_search.advance(m_esBuffer.data(), m_esBuffer.size());
    }
    m_gathered += length;
    // Without this limit, a stream that shows no further PES header would never be scanned and its
    // buffer would keep growing.
    if (m_gathered > size_t(kMaxGathered))
        scanGathered();
}

void TsProbe::scanGathered() {
    if (m_gathered == 0)
        return;
    std::optional<VideoInfo> found = m_search.found();
    if (!found) {
        const uint8_t* b = m_esBuffer.data();
        const size_t n = m_esBuffer.size();
        if (m_videoStreamType == 0x1B)
            found = parameter_sets::findH264(b, n);
        else if (m_videoStreamType == 0x24)
            found = parameter_sets::findHevc(b, n);
        else
            found = parameter_sets::findMpeg2(b, n);
    }
    // Buffer, count and search start over together, so the next unit is searched from its own
    // first byte.
    m_esBuffer.clear();
    m_gathered = 0;
    m_search.reset();
    if (found) {
        m_info = std::move(found);
        m_esBuffer.shrink_to_fit();
    }
}

std::optional<double> TsProbe::fpsFromPts(std::span<const qint64> pts) {
    if (pts.size() < 6)
        return std::nullopt;
    // Stamps arrive in decoding order, which differs from display order when frames are reordered;
    // unsorted gaps would be meaningless.
    std::vector<qint64> sorted(pts.begin(), pts.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<qint64> gaps;
    gaps.reserve(sorted.size());
    for (size_t k = 1; k < sorted.size(); ++k) {
        const qint64 d = sorted[k] - sorted[k - 1];
        // Drops repeated stamps and gaps of a second or more, such as those left by a break in the
        // stream.
        if (d > 0 && d < 90000)
            gaps.push_back(d);
    }
    if (gaps.empty())
        return std::nullopt;
    std::sort(gaps.begin(), gaps.end());
    // The median ignores a few gaps widened by lost frames. A gap of 3600 gives 25; 7000 gives
    // 12.857, which is near no listed rate and comes back as 12.86.
    const double f = 90000.0 / double(gaps[gaps.size() / 2]);
    for (double rate : kStandardRates) {
        if (std::abs(f - rate) < rate * 0.01)
            return rate;
    }
    return QString::number(f, 'f', 2).toDouble();
}

std::optional<VideoInfo> TsProbe::video() const {
    if (!m_info)
        return std::nullopt;
    VideoInfo v = *m_info;
    // The measured rate takes precedence over the one in the header, which serves only while there
    // are too few usable stamps.
    std::optional<double> fps = fpsFromPts(std::span<const qint64>(m_pts.data(), m_ptsCount));
    if (!fps)
        fps = m_info->fps;
    // Field-coded streams carry one time stamp per field.
    if (fps && v.interlaced && *fps > 31)
        *fps /= 2;
    v.fps = fps;
    return v;
}

QStringList TsProbe::audioCodecs() const {
    QStringList names;
    for (const auto& entry : m_audioByPid) {
        if (!names.contains(entry.second))
            names << entry.second;
    }
    return names;
}

double TsProbe::mediaSeconds() const {
    if (!m_minPts || !m_maxPts || *m_maxPts <= *m_minPts)
        return 0;
    const double span = double(*m_maxPts - *m_minPts) / 90000.0;
    // A wrap of the 33-bit stamp or a jump in the time base leaves a huge span, which is reported
    // as unknown.
    if (span > 600)
        return 0;
    const std::optional<VideoInfo> v = video();
    // The span ends where the last frame starts, so one frame is added: 25 stamps at 25 fps span
    // 0.96 s and count as 1.0 s.
    if (v && v->fps && *v->fps > 0)
        return span + 1.0 / *v->fps;
    return span;
}

} // namespace lumivo

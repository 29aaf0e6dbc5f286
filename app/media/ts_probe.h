#pragma once

#include "media/parameter_sets.h"
#include "media/video_info.h"

#include <QByteArrayView>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lumivo {

// A parameter set that cannot be read: "SPS corto" (the unit ends too early), "ue" (an
// Exp-Golomb code with more than 31 leading zeros) or "tamaño" (a picture size of 0 or
// below, or above 16384).
class SpsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the first part of a live MPEG transport stream as it arrives and works out the
// video format and the audio codec names from the tables and the video headers. Nothing
// is decoded; every read stays inside its 188-byte packet, so any input is safe.
class TsProbe {
public:
    // Frames seen before the frame rate is trusted enough to finish.
    static constexpr int kPtsForDone = 12;
    static constexpr int kMaxPts = 64;
    static constexpr qsizetype kMaxGathered = 512 * 1024;

    TsProbe() = default;

    // Consumes one chunk of the body; true once the video header is read and enough
    // time stamps are in for the frame rate. Never throws.
    bool add(QByteArrayView chunk);

    // The video format with the frame rate from the time stamps; none until a header
    // was read.
    [[nodiscard]] std::optional<VideoInfo> video() const;
    // Distinct audio codec names in the order their streams appeared in the PMT.
    [[nodiscard]] QStringList audioCodecs() const;
    // Media time covered by the video time stamps seen so far; 0 when unknown.
    [[nodiscard]] double mediaSeconds() const;
    [[nodiscard]] qint64 bytesFed() const { return m_bytesFed; }

    // `nal` is one parameter-set unit from its header byte on, emulation prevention
    // already removed. Throw SpsFormatError.
    [[nodiscard]] static VideoInfo parseH264Sps(QByteArrayView nal);
    [[nodiscard]] static VideoInfo parseHevcSps(QByteArrayView nal);

    // The standard rate that the median gap between sorted 90 kHz stamps matches, else
    // that rate rounded to two decimals; none for fewer than six stamps.
    [[nodiscard]] static std::optional<double> fpsFromPts(std::span<const qint64> pts);

private:
    size_t scanPackets(const uint8_t* buf, size_t len, size_t i, size_t stopAt);
    void packet(const uint8_t* p);
    void readPat(const uint8_t* p, int start, bool pusi);
    void readPmt(const uint8_t* p, int start, bool pusi);
    void readVideo(const uint8_t* p, int start, bool pusi);
    void scanGathered();
    void setAudio(int pid, QString name);
    [[nodiscard]] bool done() const { return m_info && m_ptsCount >= kPtsForDone; }

    std::array<uint8_t, 188> m_pending{};
    size_t m_pendingLen = 0;
    int m_pmtPid = -1;
    int m_videoPid = -1;
    int m_videoStreamType = 0;
    std::vector<std::pair<int, QString>> m_audioByPid;
    std::vector<uint8_t> m_esBuffer;
    // Bytes gathered since the last scan, counted on after the search settled and
    // copying stopped.
    size_t m_gathered = 0;
    parameter_sets::HeaderSearch m_search;
    std::array<qint64, kMaxPts> m_pts{};
    int m_ptsCount = 0;
    std::optional<qint64> m_minPts;
    std::optional<qint64> m_maxPts;
    std::optional<VideoInfo> m_info;
    qint64 m_bytesFed = 0;
};

} // namespace lumivo

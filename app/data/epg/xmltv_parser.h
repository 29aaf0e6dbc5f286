#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace lumivo {

struct EpgProgramme;

// The largest guide we read, counted after decompression.
inline constexpr qint64 kXmltvMaxBytes = 419430400; // 400 MiB

// The counters of one guide import.
struct XmltvStats {
    qint64 channels = 0;      // channel elements with a non-empty id
    qint64 programmes = 0;    // programmes stored (inside the window)
    qint64 matchedByName = 0; // live items that got a guide channel id by name
    qint64 outOfWindow = 0;   // valid programmes outside the window
    qint64 invalid = 0;       // no channel or start, start not before stop, or an empty element
    qint64 bytes = 0;         // guide bytes read, after decompression
    bool gzip = false;

    // How long the import held the database's write lock; for diagnostics, not reported.
    std::chrono::milliseconds writeLockHeld{0};

    // The job's report: the seven counters under their report keys.
    [[nodiscard]] QVariantMap toJson() const;
    // The report keys in their documented order (a QVariantMap sorts its keys).
    [[nodiscard]] static QStringList jsonKeys();
};

class XmltvTooLargeException : public std::exception {
public:
    explicit XmltvTooLargeException(qint64 cap = kXmltvMaxBytes)
        : m_cap(cap) {}
    [[nodiscard]] qint64 cap() const { return m_cap; }
    [[nodiscard]] QString toString() const;
    const char* what() const noexcept override;

private:
    qint64 m_cap;
};

// XMLTV time stamps: "YYYYMMDD[hh[mm[ss]]] [Z|±hh[:]mm]", anything after ignored.
// Milliseconds since the epoch, UTC.
[[nodiscard]] std::optional<qint64> parseXmltvTimeMs(std::string_view text);
[[nodiscard]] std::optional<QDateTime> parseXmltvTime(const std::optional<QString>& text);

// One programme as the reader hands it on: views into the reader's buffers, valid only
// during the callback. The title is never empty ("Sin título" stands in).
struct XmltvProgrammeView {
    std::string_view channel;
    qint64 startMs = 0;
    qint64 stopMs = 0;
    std::string_view title;
    std::optional<std::string_view> description;
};

// The push side of the guide reader: feed it byte chunks as they arrive. It detects
// gzip, counts the decompressed bytes against the cap, repairs UTF-8 (whatever the
// document declares) and reads the XML event by event, calling back synchronously for
// each channel and for each programme inside [windowStart, windowEnd].
//
// Malformed XML throws FormatError, an oversized guide XmltvTooLargeException; an
// exception thrown by a callback leaves feed() unchanged. After a throw the reader is
// spent. Undeclared named entities (&nbsp; and the like, common in real guides) are
// kept as their literal text; the XML entities and character references resolve.
class XmltvReader {
public:
    using ChannelFn = std::function<void(std::string_view id, std::string_view displayName)>;
    using ProgrammeFn = std::function<void(const XmltvProgrammeView&)>;

    XmltvReader(qint64 windowStartMs, qint64 windowEndMs, ChannelFn onChannel,
                ProgrammeFn onProgramme, qint64 maxBytes = kXmltvMaxBytes);
    ~XmltvReader();
    XmltvReader(const XmltvReader&) = delete;
    XmltvReader& operator=(const XmltvReader&) = delete;

    void feed(QByteArrayView chunk);
    // The end of the stream: completes the document and returns the counters.
    XmltvStats finish();

    [[nodiscard]] const XmltvStats& stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The same sink as HttpClient::stream's: one piece of a body; false stops the read.
using ChunkSink = std::function<bool(QByteArrayView)>;

// A stream of byte chunks: it pushes every chunk into the sink, in order, and returns at
// its end; it stops early when the sink answers false. Failures of the source itself
// (network, file) are thrown. HttpClient::stream and a file reader both fit.
using ChunkSource = std::function<QCoro::Task<>(const ChunkSink& sink)>;

// Reads a whole guide from `source` with the programmes of [windowStart, windowEnd]
// as domain values. The callbacks run synchronously while the stream is read; an
// error of theirs stops the source and is rethrown.
QCoro::Task<XmltvStats>
parseXmltvStream(ChunkSource source, QDateTime windowStart,
                 std::function<void(const QString& id, const QString& name)> onChannel,
                 std::function<void(const EpgProgramme&)> onProgramme, QDateTime windowEnd);

// Drives a reader from a source: the shared plumbing of the guide reads.
QCoro::Task<XmltvStats> readXmltv(ChunkSource source, XmltvReader& reader);

} // namespace lumivo

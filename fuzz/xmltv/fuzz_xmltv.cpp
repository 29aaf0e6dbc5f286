// Feeds arbitrary bytes to the guide reader, whole and in pieces, and checks that both
// reads agree: same counters, same channels and programmes, or both fail.
#include "data/epg/epg_names.h"
#include "data/epg/utf8_repair.h"
#include "data/epg/xmltv_parser.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace lumivo;

namespace {

constexpr qint64 kCap = 4 * 1024 * 1024;

struct Outcome {
    bool failed = false;
    std::string events;
    XmltvStats stats;
};

Outcome readGuide(const uint8_t* data, size_t size, size_t piece) {
    Outcome out;
    try {
        XmltvReader reader(
            0, 4102444800000LL, // 1970 to 2100
            [&](std::string_view id, std::string_view name) {
                out.events.append("C").append(id).append("|").append(name).append("\n");
            },
            [&](const XmltvProgrammeView& p) {
                if (p.title.empty() || p.startMs >= p.stopMs)
                    std::abort();
                out.events.append("P").append(p.channel).append("|").append(
                    std::to_string(p.startMs));
                out.events.append("|").append(std::to_string(p.stopMs)).append("|").append(p.title);
                out.events.append("|").append(p.description ? *p.description : "-").append("\n");
            },
            kCap);
        for (size_t at = 0; at < size; at += piece)
            reader.feed(QByteArrayView(reinterpret_cast<const char*>(data) + at,
                                       qsizetype(std::min(piece, size - at))));
        out.stats = reader.finish();
    } catch (const std::exception&) {
        out.failed = true;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 17;
    const Outcome whole = readGuide(data + 1, size - 1, size);
    const Outcome pieces = readGuide(data + 1, size - 1, piece);
    if (whole.failed != pieces.failed)
        std::abort();
    if (!whole.failed) {
        if (whole.events != pieces.events || whole.stats.bytes != pieces.stats.bytes ||
            whole.stats.programmes != pieces.stats.programmes ||
            whole.stats.invalid != pieces.stats.invalid ||
            whole.stats.outOfWindow != pieces.stats.outOfWindow ||
            whole.stats.channels != pieces.stats.channels)
            std::abort();
    }

    // The repaired text is always valid UTF-8, however it was split.
    Utf8Repair repair;
    std::string repaired;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at < size; at += piece)
        repair.push(text.substr(at, piece), [&](std::string_view s) { repaired.append(s); });
    repair.finish([&](std::string_view s) { repaired.append(s); });
    // A strict decoder that keeps a leading byte-order mark as a character (QString's
    // fromUtf8 drops it, which a round trip would take for a change).
    QStringDecoder strict(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString decoded = strict(QByteArrayView(repaired.data(), qsizetype(repaired.size())));
    if (strict.hasError() ||
        decoded.toUtf8() != QByteArray(repaired.data(), qsizetype(repaired.size())))
        std::abort();

    (void)parseXmltvTimeMs(text.substr(0, std::min<size_t>(size, 40)));
    (void)epgNameKey(decoded.left(200));
    return 0;
}

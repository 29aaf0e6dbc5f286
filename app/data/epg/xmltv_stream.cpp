// The coroutine side of the guide reader, kept apart so the reader itself builds
// without coroutines (the fuzz target compiles it alone).
#include "data/epg/xmltv_parser.h"

#include "domain/catalog.h"

namespace lumivo {

// Passes each pushed chunk to the reader and returns what finish() gives. An exception out of
// feed() does not unwind through the source: it is kept, the sink answers false, and it is thrown
// again once the source is done, so finish() never runs on a guide whose reading failed.
QCoro::Task<XmltvStats> readXmltv(ChunkSource source, XmltvReader& reader) {
    std::exception_ptr error;
    const ChunkSink sink = [&](QByteArrayView chunk) {
        // After a failed chunk the reader gets no more bytes, even if the source calls the sink
        // again.
        if (error)
            return false;
        try {
            reader.feed(chunk);
            return true;
        } catch (...) {
            error = std::current_exception();
            return false;
        }
    };
    co_await source(sink);
    if (error)
        std::rethrow_exception(error);
    co_return reader.finish();
}

namespace {

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

QCoro::Task<XmltvStats>
parseXmltvStream(ChunkSource source, QDateTime windowStart,
                 std::function<void(const QString& id, const QString& name)> onChannel,
                 std::function<void(const EpgProgramme&)> onProgramme, QDateTime windowEnd) {
    // The callbacks capture by reference. That holds because the parameters and the reader live in
    // this coroutine's frame, which lasts through the co_await below.
    XmltvReader reader(
        windowStart.toMSecsSinceEpoch(), windowEnd.toMSecsSinceEpoch(),
        [&](std::string_view id, std::string_view name) {
            if (onChannel)
                onChannel(fromUtf8(id), fromUtf8(name));
        },
        [&](const XmltvProgrammeView& p) {
            if (!onProgramme)
                return;
            EpgProgramme programme;
            programme.channelId = fromUtf8(p.channel);
            programme.start = QDateTime::fromMSecsSinceEpoch(p.startMs, Qt::UTC);
            programme.stop = QDateTime::fromMSecsSinceEpoch(p.stopMs, Qt::UTC);
            programme.title = fromUtf8(p.title);
            if (p.description)
                programme.description = fromUtf8(*p.description);
            onProgramme(programme);
        });
    co_return co_await readXmltv(std::move(source), reader);
}

} // namespace lumivo

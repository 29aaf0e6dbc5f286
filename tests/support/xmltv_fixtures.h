#pragma once

#include "data/epg/xmltv_parser.h"

#include <QByteArray>
#include <QCoroTask>

#include <zlib.h>

#include <stdexcept>

namespace lumivo::test {

// gzip of `data`, optionally in several members.
inline QByteArray gzipped(QByteArrayView data, int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    QByteArray out;
    out.resize(qsizetype(deflateBound(&z, uLong(data.size()))) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// A source that hands `data` over in pieces of `chunk` bytes and records how many it
// could hand over before the sink asked it to stop.
inline ChunkSource chunksOf(QByteArray data, qsizetype chunk = 4096, int* handed = nullptr) {
    return [data = std::move(data), chunk, handed](const ChunkSink& sink) -> QCoro::Task<> {
        for (qsizetype at = 0; at < data.size(); at += chunk) {
            if (handed)
                ++*handed;
            if (!sink(QByteArrayView(data.constData() + at, qMin(chunk, data.size() - at))))
                co_return;
        }
    };
}

} // namespace lumivo::test

#pragma once

#include "data/epg/xmltv_parser.h"

#include <QByteArray>
#include <QCoroTask>

#include <zlib.h>

#include <algorithm>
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

// A few hundred kilobytes of gzip that inflate to `inflated` bytes: a guide of
// nothing but white space inside <tv>, past the reader's cap by default.
inline QByteArray gzipBomb(qint64 inflated = kXmltvMaxBytes + (qint64(1) << 20)) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    QByteArray bomb;
    QByteArray out(1 << 20, Qt::Uninitialized);
    const QByteArray spaces(1 << 20, ' ');
    auto pump = [&](const char* data, qsizetype size, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = uInt(size);
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            bomb.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    };
    pump("<tv>", 4, Z_NO_FLUSH);
    for (qint64 left = inflated - 9; left > 0; left -= spaces.size())
        pump(spaces.constData(), qsizetype(std::min<qint64>(left, spaces.size())), Z_NO_FLUSH);
    pump("</tv>", 5, Z_FINISH);
    deflateEnd(&z);
    return bomb;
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

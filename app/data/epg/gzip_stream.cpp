/*
 * Turns input that may or may not be gzip into plain bytes for a sink, without holding the whole
 * stream. The first two bytes fix the mode for the rest of the input, and from then on each chunk
 * is either inflated or handed on as it is. The zlib state lives across calls, so chunks must
 * arrive in order, and finish comes last to release a lone byte or detect a truncated stream.
 */
#include "data/epg/gzip_stream.h"

#include "core/network_errors.h"

#include <zlib.h>

#include <vector>

namespace lumivo {

struct MaybeGunzip::Inflater {
    z_stream z{};
    std::vector<unsigned char> out = std::vector<unsigned char>(kPieceBytes);
    bool ended = false; // the last member finished and no input followed yet

    // When this throws, the destructor does not run, so inflateEnd is only called on a stream that
    // was set up.
    Inflater() {
        // 16 + MAX_WBITS: gzip wrapper only.
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
            throw FormatError(QStringLiteral("No se puede descomprimir la guía."));
    }
    ~Inflater() { inflateEnd(&z); }
};

MaybeGunzip::MaybeGunzip() = default;
MaybeGunzip::~MaybeGunzip() = default;

// Reads two bytes unchecked, so the caller must supply at least that many.
void MaybeGunzip::decide(std::string_view head) {
    if (static_cast<unsigned char>(head[0]) == 0x1F &&
        static_cast<unsigned char>(head[1]) == 0x8B) {
        m_mode = Mode::gzip;
        m_inflater = std::make_unique<Inflater>();
    } else {
        m_mode = Mode::plain;
    }
}

void MaybeGunzip::push(std::string_view chunk, const Sink& sink) {
    if (chunk.empty())
        return;
    if (m_mode == Mode::undecided) {
        // The mark may be split across two chunks: keep a lone first byte.
        if (!m_haveFirstByte && chunk.size() == 1) {
            m_firstByte = chunk[0];
            m_haveFirstByte = true;
            return;
        }
        if (m_haveFirstByte) {
            const char head[2] = {m_firstByte, chunk[0]};
            decide(std::string_view(head, 2));
            m_haveFirstByte = false;
            // The held byte belongs to the content too and must go out before the chunk, or the
            // gzip header would lack its first byte.
            const std::string_view first(&m_firstByte, 1);
            if (m_mode == Mode::gzip)
                inflateChunk(first, sink);
            else
                sink(first);
        } else {
            decide(chunk);
        }
    }
    if (m_mode == Mode::gzip)
        inflateChunk(chunk, sink);
    else
        sink(chunk);
}

void MaybeGunzip::inflateChunk(std::string_view chunk, const Sink& sink) {
    Inflater& f = *m_inflater;
    // The cast is needed because next_in is not const by default; zlib only reads the input.
    f.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    f.z.avail_in = uInt(chunk.size());
    while (f.z.avail_in > 0) {
        // The reset waits for more input, so a stream that stops exactly at a member's end keeps
        // ended set and passes finish.
        if (f.ended) {
            // Another member follows (concatenated gzip files, as gzip itself reads them).
            inflateReset(&f.z);
            f.ended = false;
        }
        f.z.next_out = f.out.data();
        f.z.avail_out = uInt(f.out.size());
        const int rc = inflate(&f.z, Z_NO_FLUSH);
        const size_t produced = f.out.size() - f.z.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced > 0))
            throw FormatError(QStringLiteral("La guía comprimida está dañada."));
        if (produced > 0)
            sink(std::string_view(reinterpret_cast<const char*>(f.out.data()), produced));
        if (rc == Z_STREAM_END)
            f.ended = true;
    }
    // Output still held inside zlib for the input already given.
    while (!f.ended) {
        f.z.next_out = f.out.data();
        f.z.avail_out = uInt(f.out.size());
        const int rc = inflate(&f.z, Z_NO_FLUSH);
        const size_t produced = f.out.size() - f.z.avail_out;
        // Without input or pending output zlib reports Z_BUF_ERROR, which here just means that the
        // next chunk is needed.
        if (rc == Z_BUF_ERROR && produced == 0)
            break;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw FormatError(QStringLiteral("La guía comprimida está dañada."));
        if (produced > 0)
            sink(std::string_view(reinterpret_cast<const char*>(f.out.data()), produced));
        if (rc == Z_STREAM_END)
            f.ended = true;
        if (produced < f.out.size())
            break;
    }
}

void MaybeGunzip::finish(const Sink& sink) {
    // A one-byte input never reached decide, so it is passed on as plain, even if that byte is 1F.
    if (m_mode == Mode::undecided && m_haveFirstByte) {
        m_mode = Mode::plain;
        sink(std::string_view(&m_firstByte, 1));
        m_haveFirstByte = false;
    }
    if (m_mode == Mode::gzip && !m_inflater->ended)
        throw FormatError(QStringLiteral("La guía comprimida está incompleta."));
}

} // namespace lumivo

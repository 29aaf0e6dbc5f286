// Any bytes through the list decoder and parser: no crash, no sanitizer report, and
// the promises the importers rely on hold for whatever is accepted.
#include "data/m3u/m3u_parser.h"
#include "data/m3u/m3u_text.h"

#include <cstdint>
#include <cstdlib>

using namespace lumivo;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

void parseAndTouch(const QByteArray& text) {
    try {
        const M3uPlaylist playlist = parseM3u(text);
        check(!playlist.entries().isEmpty());
        check(playlist.entries().size() <= kM3uMaxEntries);
        check(playlist.warnings().size() <= 4);
        (void)playlist.epgUrls();
        for (const M3uEntry& entry : playlist.entries()) {
            check(!entry.nameView().isEmpty());
            check(!entry.name().isEmpty());
            check(entry.url().contains(u"://"));
            (void)entry.group();
            (void)entry.attributes();
            (void)entry.attr("tvg-id");
            for (const auto& [key, value] : entry.headers())
                check(key == u"User-Agent" || key == u"Referer");
        }
    } catch (const M3uFormatException& e) {
        check(!e.message().isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray text = decodePlaylistBytes(bytes);
    check(m3u_text::isValidUtf8(text));
    parseAndTouch(text);
    // The parser must also hold up on bytes that never went through the decoder.
    parseAndTouch(bytes);
    return 0;
}

// Any bytes as a player's request head and as an upstream playlist: no crash, no
// sanitizer report, and the promises the servers rely on hold.
#include "playback/hls_local.h"
#include "playback/http_request_head.h"

#include <cstdint>
#include <cstdlib>

using namespace lumivo;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

void readHead(const QByteArray& bytes) {
    const RequestHeadParse parse = parseRequestHead(bytes, 8192);
    if (parse.status != RequestHeadParse::Status::complete) {
        check(parse.length == 0);
        return;
    }
    check(parse.length > 0 && parse.length <= 8192 && parse.length <= bytes.size());
    check(bytes.left(parse.length).endsWith("\r\n\r\n"));
    check(!parse.head.method.isEmpty());
    check(parse.head.target.startsWith('/'));
    check(parse.head.version == "HTTP/1.1" || parse.head.version == "HTTP/1.0");
    for (const auto& [name, value] : parse.head.headers) {
        check(!name.isEmpty() && name == name.toLower());
        check(!value.contains('\r') && !value.contains('\n'));
    }
    // Whatever the target, reading it names something known or nothing.
    const std::optional<LocalTarget> target = readLocalPath(parse.head.target, 3, 5);
    if (target)
        check(target->id >= 0 && target->id < (target->kind == LocalKind::playlist ? 3 : 5));
}

bool isLocalPath(QByteArrayView line) {
    return (line.startsWith("/p/") && line.endsWith(".m3u8")) ||
           (line.startsWith("/s/") && line.endsWith(".ts"));
}

void rewrite(const QByteArray& text) {
    HlsRegistry registry;
    const QUrl base(QStringLiteral("http://cdn.example.com/live/a/index.m3u8?t=1"));
    check(registry.registerPlaylist(base) == 0);
    const RewrittenPlaylist out = rewritePlaylist(text, base, 0, registry);
    check(out.text.isEmpty() || out.text.endsWith('\n'));
    check(!out.text.startsWith('\n') && !out.text.contains("\n\n"));
    for (const int id : out.listing)
        check(id >= 0 && id < registry.segmentCount());
    check(out.listing.isEmpty() || registry.listing(0) == out.listing);
    for (const QByteArray& line : out.text.split('\n')) {
        if (line.isEmpty())
            continue;
        check(line.front() != ' ' && line.back() != ' ' && line.back() != '\r');
        if (line.front() != '#')
            check(isLocalPath(line));
    }
    // A refresh with the same text keeps every id: same output, same listing.
    const int playlists = registry.playlistCount();
    const int segments = registry.segmentCount();
    const RewrittenPlaylist again = rewritePlaylist(text, base, 0, registry);
    check(again.text == out.text && again.listing == out.listing);
    check(registry.playlistCount() == playlists && registry.segmentCount() == segments);
    // Addresses that do not parse are registered too; fetching them fails later.
    for (int id = 0; id < segments; ++id)
        (void)registry.segmentsAfter(id, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    readHead(bytes);
    rewrite(bytes);
    return 0;
}

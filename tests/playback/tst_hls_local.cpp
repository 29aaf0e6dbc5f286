// Local addresses, the id registry, playlist rewriting and the request-head reader of
// the loopback HLS servers: plain computation, checked on tables.
#include "playback/hls_local.h"
#include "playback/http_request_head.h"
#include "test_main.h"

#include <QTest>

using namespace lumivo;

// Checks the pure computation behind the loopback HLS servers: reading local paths, rewriting
// playlists to local addresses, resolving upstream addresses and parsing request heads. Qt Test
// pairs a slot such as rewrite() with rewrite_data() by name and runs it once per row. A registry
// hands out the ids that the rewritten text carries, so the rewriting tests register the playlist
// first and then look at both the text and what the registry remembers. No socket or event loop is
// involved.
Q_DECLARE_METATYPE(std::optional<lumivo::LocalTarget>)
Q_DECLARE_METATYPE(lumivo::RequestHeadParse::Status)

namespace {

// The base for relative addresses in the tests below. It carries a query on purpose to the
// results: a relative address replaces it, so seg.ts resolves to /live/chan/seg.ts without the
// token.
const QUrl kUpstream(QStringLiteral("http://cdn.example.com/live/chan/index.m3u8?token=abc"));

// Shorthand for the expected values in the path table; playlist and segment ids are counted
// separately, so playlist 1 and segment 1 are different targets.
LocalTarget playlist(int id) {
    return {LocalKind::playlist, id};
}
LocalTarget segment(int id) {
    return {LocalKind::segment, id};
}

} // namespace

class TestHlsLocal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void localAddresses() {
        QCOMPARE(localPlaylistPath(0), QByteArray("/p/0.m3u8"));
        QCOMPARE(localSegmentPath(17), QByteArray("/s/17.ts"));
        QCOMPARE(localPlaylistUrl(40123).toString(),
                 QStringLiteral("http://127.0.0.1:40123/p/0.m3u8"));
    }

    // The rows are read with 2 playlists and 4 segments, so the valid ids are 0 to 1 for playlists
    // and 0 to 3 for segments. A rejected path gives an empty optional, whatever the cause.
    void readPath_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<std::optional<LocalTarget>>("expected");
        // Two playlists and four segments are known.
        QTest::newRow("playlist 0") << QByteArray("/p/0.m3u8") << std::optional(playlist(0));
        QTest::newRow("playlist 1 with query")
            << QByteArray("/p/1.m3u8?_=5") << std::optional(playlist(1));
        QTest::newRow("segment 3 without extension")
            << QByteArray("/s/3") << std::optional(segment(3));
        QTest::newRow("extension not examined")
            << QByteArray("/p/1.ts") << std::optional(playlist(1));
        QTest::newRow("leading zeros") << QByteArray("/s/003.ts") << std::optional(segment(3));
        QTest::newRow("unknown playlist")
            << QByteArray("/p/9.m3u8") << std::optional<LocalTarget>();
        // Id 4 is the first one past the end when four segments are known, which pins the upper
        // bound as exclusive.
        QTest::newRow("unknown segment") << QByteArray("/s/4.ts") << std::optional<LocalTarget>();
        QTest::newRow("other kind") << QByteArray("/q/0.ts") << std::optional<LocalTarget>();
        QTest::newRow("three segments")
            << QByteArray("/p/0.m3u8/x") << std::optional<LocalTarget>();
        QTest::newRow("not a number") << QByteArray("/p/x.m3u8") << std::optional<LocalTarget>();
        QTest::newRow("empty id") << QByteArray("/p/.m3u8") << std::optional<LocalTarget>();
        // QByteArray::toInt would accept a leading plus sign, so a conversion that succeeds is not
        // enough: the id has to consist of digits.
        QTest::newRow("signed id") << QByteArray("/p/+1.m3u8") << std::optional<LocalTarget>();
        QTest::newRow("negative id") << QByteArray("/s/-1.ts") << std::optional<LocalTarget>();
        // The number does not fit an int. It has to be refused and not wrap round to some id that
        // happens to exist.
        QTest::newRow("huge id") << QByteArray("/s/99999999999999999999.ts")
                                 << std::optional<LocalTarget>();
        QTest::newRow("root") << QByteArray("/") << std::optional<LocalTarget>();
        QTest::newRow("double slash") << QByteArray("//p/0.m3u8") << std::optional<LocalTarget>();
        QTest::newRow("long kind") << QByteArray("/pp/0.m3u8") << std::optional<LocalTarget>();
        // %30 is the encoded digit 0. Paths are matched as raw bytes without decoding, so this
        // does not name playlist 0.
        QTest::newRow("percent-encoded id")
            << QByteArray("/p/%30.m3u8") << std::optional<LocalTarget>();
        QTest::newRow("trailing slash") << QByteArray("/p/0/") << std::optional<LocalTarget>();
    }
    void readPath() {
        QFETCH(QByteArray, target);
        QFETCH(std::optional<LocalTarget>, expected);
        QCOMPARE(readLocalPath(target, 2, 4), expected);
    }

    // Each row gives the playlist text, the rewritten text and the listing, which holds the
    // segment ids of the address lines in order. Addresses found in tag attributes are rewritten
    // too but stay out of the listing.
    void rewrite_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QList<int>>("listing");
        // Playlist 0 is kUpstream; ids continue from there in order of first sight.
        QTest::newRow("media playlist, relative and absolute segments")
            << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nseg1.ts\n"
                          "#EXTINF:2.0,\nhttp://other.example.com/seg2.ts?x=1\n")
            << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n/s/0.ts\n"
                          "#EXTINF:2.0,\n/s/1.ts\n")
            << QList<int>{0, 1};
        // Lines are trimmed and blank ones dropped, and the output ends each remaining line with a
        // single LF, even where the input had CR LF or no final line end.
        QTest::newRow("CR LF, blank and indented lines, no final line feed")
            << QByteArray(
                   "#EXTM3U\r\n\r\n   #EXTINF:1,\r\n\t seg1.ts \r\n\r\n \r\n#EXTINF:1,\r\nseg2.ts")
            << QByteArray("#EXTM3U\n#EXTINF:1,\n/s/0.ts\n#EXTINF:1,\n/s/1.ts\n")
            << QList<int>{0, 1};
        // The address after EXT-X-STREAM-INF is a playlist whatever its name, and a tag in between
        // does not cancel that. Playlist 0 is taken by the upstream, so low/stream becomes 1 and
        // high.m3u8 becomes 2.
        QTest::newRow("master playlist: variant without .m3u8, tags in between")
            << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\n#EXT-X-ANY:1\n"
                          "low/stream\n#EXT-X-STREAM-INF:BANDWIDTH=1600000\nhigh.m3u8\n")
            << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\n#EXT-X-ANY:1\n"
                          "/p/1.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=1600000\n/p/2.m3u8\n")
            << QList<int>{};
        QTest::newRow("upper-case .M3U8 anywhere is a playlist")
            << QByteArray("#EXTM3U\nsub/LIST.M3U8?a=b\nseg.ts\n")
            << QByteArray("#EXTM3U\n/p/1.m3u8\n/s/0.ts\n") << QList<int>{0};
        // The stream tag covers one address. If its effect lasted longer, seg.ts would be written
        // as /p/2.m3u8 and served as a playlist.
        QTest::newRow("flag cleared after the variant address")
            << QByteArray("#EXT-X-STREAM-INF:BANDWIDTH=1\nv1\nseg.ts\n")
            << QByteArray("#EXT-X-STREAM-INF:BANDWIDTH=1\n/p/1.m3u8\n/s/0.ts\n") << QList<int>{0};
        // The key shares the segment id space and takes id 0, so the first media segment gets id
        // 1. Leaving the key out of the listing keeps it from being counted as something to play
        // next.
        QTest::newRow("key with relative URI keeps its other attributes, not listed")
            << QByteArray("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k1.bin\",IV=0x1234\n"
                          "#EXTINF:2,\nseg1.ts\n")
            << QByteArray("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"/s/0.ts\",IV=0x1234\n"
                          "#EXTINF:2,\n/s/1.ts\n")
            << QList<int>{1};
        QTest::newRow("initialisation map")
            << QByteArray("#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\nseg.m4s\n")
            << QByteArray("#EXT-X-MAP:URI=\"/s/0.ts\",BYTERANGE=\"720@0\"\n/s/1.ts\n")
            << QList<int>{1};
        // Here the tag name decides the kind: "iframes" has no .m3u8 extension and still becomes a
        // playlist.
        QTest::newRow("alternative rendition and i-frame playlist are playlists")
            << QByteArray(
                   "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"es\",URI=\"audio/es.m3u8\"\n"
                   "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"iframes\"\n")
            << QByteArray("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"es\",URI=\"/p/1.m3u8\"\n"
                          "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"/p/2.m3u8\"\n")
            << QList<int>{};
        // XURI ends in the wanted name and uri differs in case, so neither matches. The empty URI
        // has no address to register and stays empty.
        QTest::newRow("only attributes named URI, case-sensitive")
            << QByteArray("#EXT-X-KEY:METHOD=NONE,XURI=\"a\",uri=\"b\",URI=\"\"\n")
            << QByteArray("#EXT-X-KEY:METHOD=NONE,XURI=\"a\",uri=\"b\",URI=\"\"\n") << QList<int>{};
        // A comma inside quotes does not separate attributes. Splitting the line at each comma
        // would find a false URI within VALUE and damage it.
        QTest::newRow("URI text inside another quoted value is left alone")
            << QByteArray("#EXT-X-SESSION-DATA:DATA-ID=\"x\",VALUE=\"a,URI=b\",URI=\"d.json\"\n")
            << QByteArray("#EXT-X-SESSION-DATA:DATA-ID=\"x\",VALUE=\"a,URI=b\",URI=\"/s/0.ts\"\n")
            << QList<int>{};
        QTest::newRow("blank after the comma before URI")
            << QByteArray("#EXT-X-KEY:METHOD=AES-128, URI=\"k\"\n")
            << QByteArray("#EXT-X-KEY:METHOD=AES-128, URI=\"/s/0.ts\"\n") << QList<int>{};
        // Without a closing quote the end of the value is unknown, so the line passes through and
        // no id is used up.
        QTest::newRow("unterminated quote left as it is")
            << QByteArray("#EXT-X-KEY:METHOD=AES-128,URI=\"k\n")
            << QByteArray("#EXT-X-KEY:METHOD=AES-128,URI=\"k\n") << QList<int>{};
        QTest::newRow("comments and unknown tags pass")
            << QByteArray("# a comment\n#EXTINF:3.0,Título ñ\nseg.ts\n")
            << QByteArray("# a comment\n#EXTINF:3.0,Título ñ\n/s/0.ts\n") << QList<int>{0};
        // The tag begins with the same letters as EXT-X-MEDIA, so a plain prefix test would
        // confuse the two; the whole tag name has to match.
        QTest::newRow("media sequence tag is not a rendition")
            << QByteArray("#EXT-X-MEDIA-SEQUENCE:120\nseg.ts\n")
            << QByteArray("#EXT-X-MEDIA-SEQUENCE:120\n/s/0.ts\n") << QList<int>{0};
        // An id stands for a resolved address and not for a position. The repeat therefore appears
        // twice in the listing with the same id 0, and b.ts keeps id 1.
        QTest::newRow("same address twice keeps one id")
            << QByteArray("a.ts\nb.ts\na.ts\n") << QByteArray("/s/0.ts\n/s/1.ts\n/s/0.ts\n")
            << QList<int>{0, 1, 0};
        // The relative address resolves to exactly kUpstream, query included, which is already
        // registered. It gets the existing id 0 and not a new one.
        QTest::newRow("the playlist itself listed again is playlist 0")
            << QByteArray("#EXT-X-STREAM-INF:BANDWIDTH=1\nindex.m3u8?token=abc\n")
            << QByteArray("#EXT-X-STREAM-INF:BANDWIDTH=1\n/p/0.m3u8\n") << QList<int>{};
        QTest::newRow("empty text") << QByteArray() << QByteArray() << QList<int>{};
    }
    void rewrite() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QFETCH(QList<int>, listing);
        HlsRegistry registry;
        // The playlist has to be registered before rewriting: its id is passed on below, and
        // taking 0 first is what makes further playlists start at 1.
        QCOMPARE(registry.registerPlaylist(kUpstream), 0);
        const RewrittenPlaylist out = rewritePlaylist(text, kUpstream, 0, registry);
        QCOMPARE(out.text, expected);
        QCOMPARE(out.listing, listing);
        // The listing is both returned and stored under the playlist id; the two have to agree,
        // since later lookups go through the registry.
        QCOMPARE(registry.listing(0), listing);
    }

    void addressesResolve_data() {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative") << QByteArray("seg.ts")
                                  << QStringLiteral("http://cdn.example.com/live/chan/seg.ts");
        QTest::newRow("parent") << QByteArray("../x/seg.ts?a=1")
                                << QStringLiteral("http://cdn.example.com/live/x/seg.ts?a=1");
        QTest::newRow("absolute path")
            << QByteArray("/seg.ts") << QStringLiteral("http://cdn.example.com/seg.ts");
        // The scheme comes from the base, so the result is http here; with an https base the same
        // line would give https.
        QTest::newRow("scheme-relative") << QByteArray("//edge.example.net/a.ts")
                                         << QStringLiteral("http://edge.example.net/a.ts");
        QTest::newRow("absolute https")
            << QByteArray("https://h.example/a.ts") << QStringLiteral("https://h.example/a.ts");
        // Bytes of the playlist reach the server as they are, percent-encoded.
        QTest::newRow("UTF-8 bytes")
            << QByteArray("canal\xc3\xb1.ts")
            << QStringLiteral("http://cdn.example.com/live/chan/canal%C3%B1.ts");
        // The single byte F1 is not valid UTF-8. It still has to come out as %F1, because decoding
        // it to text first would turn it into other bytes and name another file.
        QTest::newRow("Latin-1 byte")
            << QByteArray("canal\xf1.ts")
            << QStringLiteral("http://cdn.example.com/live/chan/canal%F1.ts");
        QTest::newRow("inner space")
            << QByteArray("a b.ts") << QStringLiteral("http://cdn.example.com/live/chan/a%20b.ts");
    }
    void addressesResolve() {
        QFETCH(QByteArray, written);
        QFETCH(QString, expected);
        // Compared in encoded form, since toString() would show some escapes decoded and hide a
        // difference such as %C3%B1 against %F1.
        QCOMPARE(QString::fromLatin1(resolveAddress(written, kUpstream).toEncoded()), expected);
    }

    // A live playlist is fetched again and again while its window moves on. Segments still in the
    // window have to keep their ids, or a player would be sent to a different segment under an
    // address it already knows.
    void liveRefreshKeepsIdsAndListing() {
        HlsRegistry registry;
        registry.registerPlaylist(kUpstream);
        // The first fetch gives s10, s11 and s12 the ids 0, 1 and 2.
        rewritePlaylist("#EXTINF:2,\ns10.ts\n#EXTINF:2,\ns11.ts\n#EXTINF:2,\ns12.ts\n", kUpstream,
                        0, registry);
        const RewrittenPlaylist next = rewritePlaylist(
            "#EXTINF:2,\ns11.ts\n#EXTINF:2,\ns12.ts\n#EXTINF:2,\ns13.ts\n", kUpstream, 0, registry);
        // s11 and s12 keep 1 and 2, and s13 takes the next free id, 3. The stored listing is
        // replaced by the new window, not extended.
        QCOMPARE(next.listing, (QList<int>{1, 2, 3}));
        QCOMPARE(next.text,
                 QByteArray("#EXTINF:2,\n/s/1.ts\n#EXTINF:2,\n/s/2.ts\n#EXTINF:2,\n/s/3.ts\n"));
        // s10 has left the listing but its id stays registered, so a late request for segment 0
        // can still be mapped to its address.
        QCOMPARE(registry.segmentCount(), 4);
        QCOMPARE(registry.segmentUri(3).toString(),
                 QStringLiteral("http://cdn.example.com/live/chan/s13.ts"));
        QCOMPARE(registry.segmentsAfter(1, 4), (QList<int>{2, 3}));
        QCOMPARE(registry.segmentsAfter(3, 4), QList<int>{});
        // s10 left the listing: nothing follows it any more.
        QCOMPARE(registry.segmentsAfter(0, 4), QList<int>{});
        // A master playlist refresh lists nothing and keeps the listing.
        rewritePlaylist("#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", kUpstream, 0, registry);
        QCOMPARE(registry.listing(0), (QList<int>{1, 2, 3}));
    }

    // Ids are shared between playlists, so a segment found in two of them needs one owner. The
    // latest playlist to list it wins, and what follows the segment is then looked up in that
    // playlist.
    void segmentBelongsToTheLastPlaylistThatListedIt() {
        HlsRegistry registry;
        registry.registerPlaylist(kUpstream);
        const QUrl second(QStringLiteral("http://cdn.example.com/live/chan/alt.m3u8"));
        QCOMPARE(registry.registerPlaylist(second), 1);
        // Ids after this call: the key is 0, a.ts is 1 and b.ts is 2. The key has an owner
        // although it is not in the listing.
        rewritePlaylist("#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\na.ts\nb.ts\n", kUpstream, 0,
                        registry);
        QCOMPARE(registry.playlistOf(0), std::optional(0)); // the key
        rewritePlaylist("b.ts\nc.ts\n", second, 1, registry);
        QCOMPARE(registry.playlistOf(2), std::optional(1));
        // b.ts now belongs to playlist 1, whose listing is 2, 3, so c.ts follows it. In playlist 0
        // nothing came after b.ts.
        QCOMPARE(registry.segmentsAfter(2, 4), (QList<int>{3}));
        QCOMPARE(registry.playlistOf(1), std::optional(0));
        QCOMPARE(registry.playlistOf(99), std::optional<int>());
    }

    void redirectedPlaylistResolvesAgainstTheTarget() {
        HlsRegistry registry;
        registry.registerPlaylist(kUpstream);
        const QUrl target(QStringLiteral("https://edge7.example.net/tok/abc/index.m3u8"));
        // The id stays the same while its address changes, so local addresses already given to a
        // player go on working after a redirect.
        registry.updatePlaylistUri(0, target);
        const RewrittenPlaylist out = rewritePlaylist("seg.ts\n", target, 0, registry);
        QCOMPARE(registry.segmentUri(out.listing.value(0)).toString(),
                 QStringLiteral("https://edge7.example.net/tok/abc/seg.ts"));
        QCOMPARE(registry.playlistUri(0), target);
        // The first address still names playlist 0.
        QCOMPARE(registry.registerPlaylist(kUpstream), 0);
        QCOMPARE(registry.playlistCount(), 1);
    }

    // Method, target and host are checked for complete heads alone; in the other rows they are
    // empty fillers.
    void requestHead_data() {
        using S = RequestHeadParse::Status;
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<S>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("plain GET")
            << QByteArray(
                   "GET /p/0.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: mpv\r\n\r\n")
            << S::complete << QByteArray("GET") << QByteArray("/p/0.m3u8")
            << QByteArray("127.0.0.1:8080");
        QTest::newRow("HTTP/1.0, blanks around the value, empty value")
            << QByteArray("GET /s/1.ts?x=1 HTTP/1.0\r\nHost:\t 127.0.0.1:1 \r\nX-Empty:\r\n\r\n")
            << S::complete << QByteArray("GET") << QByteArray("/s/1.ts?x=1")
            << QByteArray("127.0.0.1:1");
        QTest::newRow("other method still parses")
            << QByteArray("POST /p/0.m3u8 HTTP/1.1\r\nHost: h\r\n\r\n") << S::complete
            << QByteArray("POST") << QByteArray("/p/0.m3u8") << QByteArray("h");
        QTest::newRow("header name case")
            << QByteArray("GET / HTTP/1.1\r\nHOST: a\r\n\r\n") << S::complete << QByteArray("GET")
            << QByteArray("/") << QByteArray("a");
        // The first head is 27 bytes long. The start of a second request after it must neither
        // spoil the parse nor be counted in its length.
        QTest::newRow("bytes after the head are not part of it")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\nGET /x HTTP/1.1\r\n") << S::complete
            << QByteArray("GET") << QByteArray("/") << QByteArray("a");
        // The last header line has ended but the blank line is absent, so the answer is to wait
        // for more bytes and not to reject.
        QTest::newRow("incomplete") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << S::incomplete
                                    << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("empty") << QByteArray() << S::incomplete << QByteArray() << QByteArray()
                               << QByteArray();
        // Adds a row that has to be refused as malformed. Each of these texts contains the blank
        // line that ends a head, so the refusal comes from its content and not from a lack of
        // data.
        const auto bad = [](const char* name, QByteArray raw) {
            QTest::newRow(name) << raw << S::malformed << QByteArray() << QByteArray()
                                << QByteArray();
        };
        bad("bare LF line ends", "GET / HTTP/1.1\nHost: a\n\r\n\r\n");
        bad("bare CR inside a line", "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n");
        bad("leading blank line", "\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n");
        bad("two spaces", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n");
        bad("no version", "GET /\r\nHost: a\r\n\r\n");
        bad("HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n");
        bad("lower-case version", "GET / http/1.1\r\nHost: a\r\n\r\n");
        bad("absolute-form target", "GET http://127.0.0.1:1/p/0.m3u8 HTTP/1.1\r\nHost: a\r\n\r\n");
        bad("asterisk target", "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n");
        bad("method with a slash", "G/T / HTTP/1.1\r\nHost: a\r\n\r\n");
        bad("non-ASCII target", "GET /\xc3\xb1 HTTP/1.1\r\nHost: a\r\n\r\n");
        bad("space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n");
        bad("folded line", "GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n");
        bad("no colon", "GET / HTTP/1.1\r\nHost a\r\n\r\n");
        bad("empty name", "GET / HTTP/1.1\r\n: a\r\n\r\n");
        // The length is given because construction from a plain C string would stop at the NUL.
        // The head is 29 bytes, and the 30th is the terminator of the literal, which lies after
        // the blank line.
        bad("NUL in a value", QByteArray("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 30));
        bad("DEL in a value", "GET / HTTP/1.1\r\nHost: a\x7f\r\n\r\n");
        bad("only the blank line", "\r\n\r\n");
        // These 8205 bytes hold no end of head. Past the limit the result changes from incomplete
        // to tooLarge, which stops a reader from collecting bytes without bound.
        QTest::newRow("over the limit without an end")
            << (QByteArray("GET /") + QByteArray(8200, 'a')) << S::tooLarge << QByteArray()
            << QByteArray() << QByteArray();
        // 19 bytes before the padding, 8172 of padding and 4 at the end make 8195. The end is
        // present, yet it lies beyond 8192, so finding it is not sufficient.
        QTest::newRow("ends just past the limit")
            << (QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(8192 - 20, 'a') + "\r\n\r\n")
            << S::tooLarge << QByteArray() << QByteArray() << QByteArray();
        // 19 + 8169 + 4 = 8192, so the limit itself is allowed. There is no Host header, and a
        // header that is absent reads as empty.
        QTest::newRow("ends exactly at the limit")
            << (QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(8192 - 23, 'a') + "\r\n\r\n")
            << S::complete << QByteArray("GET") << QByteArray("/") << QByteArray();
    }
    void requestHead() {
        using S = RequestHeadParse::Status;
        QFETCH(QByteArray, raw);
        QFETCH(S, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, host);
        const RequestHeadParse parse = parseRequestHead(raw, 8192);
        QCOMPARE(parse.status, status);
        if (status != S::complete)
            return;
        QCOMPARE(parse.head.method, method);
        QCOMPARE(parse.head.target, target);
        QCOMPARE(parse.head.header("host"), host);
        // The length has to reach just past the blank line. Were the trailing request of the
        // earlier row included, the cut would end in a single CR LF and fail here.
        QCOMPARE(raw.left(parse.length).endsWith("\r\n\r\n"), true);
        QVERIFY(parse.length <= 8192);
    }

    void requestHeadFields() {
        const RequestHeadParse parse = parseRequestHead(
            "GET /s/2.ts?a=b HTTP/1.1\r\nHost: x\r\nRange: bytes=0-\r\nhost: y\r\n\r\n");
        QCOMPARE(parse.status, RequestHeadParse::Status::complete);
        // Header names match without regard to case, so Host and host count as two of the same.
        // The count is what lets a server refuse a request with conflicting hosts.
        QCOMPARE(parse.head.headerCount("host"), 2);
        QCOMPARE(parse.head.header("range"), QByteArray("bytes=0-"));
        // path() leaves out the query, while the target checked in the table above keeps it.
        QCOMPARE(parse.head.path(), QByteArrayView("/s/2.ts"));
        QCOMPARE(parse.head.version, QByteArray("HTTP/1.1"));
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the moc file has to be included after
// it or the test will not link.
LUMIVO_TEST_MAIN(TestHlsLocal)
#include "tst_hls_local.moc"

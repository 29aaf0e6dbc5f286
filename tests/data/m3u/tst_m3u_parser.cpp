/*
 * Checks the M3U reader in its two stages: decodePlaylistBytes turns raw bytes of several
 * encodings into UTF-8, and parseM3u turns that text into entries, headers, guide addresses and
 * warnings, or refuses it with M3uFormatException. Most tests are tables whose _data slot fills
 * the rows. To keep a row short, describe() flattens each entry to one line and formatError()
 * turns a refusal into its message, so whole playlists compare as plain strings. Longer samples
 * come from fixture files in the source tree.
 */
#include "data/m3u/m3u_parser.h"
#include "test_main.h"

#include <QFile>

using namespace lumivo;

namespace {

// These texts are compared word for word with what the parser reports, so a change of wording
// there has to be made here as well.
const QString kMissingHeader =
    QStringLiteral("Falta la cabecera #EXTM3U; se ha interpretado igualmente.");
const QString kHls = QStringLiteral(
    "Es un manifiesto HLS (un único stream), no una lista de canales. Añádelo como canal.");

QByteArray fixture(const QString& name) {
    QFile f(test::TestEnvironment::sourceDir() + QStringLiteral("/tests/data/m3u/fixtures/") +
            name);
    // Stops the run at once. An empty array would go on to the parser and look like a fault in
    // parsing.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    // The file is opened without the Text flag, so line ends reach the decoder as they are on
    // disk; the Latin-1 row depends on its CR LF pairs.
    return f.readAll();
}

// One line per entry, so a table row can state a whole playlist.
QString describe(const M3uEntry& e) {
    QString s = e.name() + QStringLiteral(" <") + e.url() + u'>';
    if (e.group())
        s += QStringLiteral(" [") + *e.group() + u']';
    if (e.duration())
        s += QStringLiteral(" d=") + QString::number(*e.duration());
    // Headers keep the order in which the entry lists them, so the tests fix that order too.
    for (const auto& [k, v] : e.headers())
        s += u' ' + k + u'=' + v;
    return s;
}

QStringList describe(const M3uPlaylist& p) {
    QStringList out;
    for (const M3uEntry& e : p.entries())
        out << describe(e);
    return out;
}

// Returns the message of a refusal, or an empty string when the text parses. A row that expects an
// empty message therefore says that the list is accepted.
QString formatError(const QByteArray& text) {
    try {
        (void)parseM3u(text);
    } catch (const M3uFormatException& e) {
        return e.message();
    }
    return {};
}

} // namespace

// A slot named like another plus _data runs first, and its partner then runs once for each row.
class TestM3uParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void decodeKeepsValidUtf8Unshared();
    void decodeFallbackThreshold();

    void parse_data();
    void parse();
    void refusals_data();
    void refusals();
    void attributes_data();
    void attributes();
    void fixtureList();
    void headerAttributesAndGuides_data();
    void headerAttributesAndGuides();
    void badOptionsAreDropped();
    void truncatesAtTheCap();
    void entriesOutliveThePlaylist();
    void longAddressesStayWhole();
    void exceptionText();
};

void TestM3uParser::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // Three fixtures in different encodings must give this same text. The emoji lies outside the
    // 16-bit range, so in UTF-16 it takes a surrogate pair.
    const QString text = QStringLiteral("#EXTM3U\n#EXTINF:-1 group-title=\"Música\",Canal Ñ 😀\n"
                                        "http://h.example.tv/n.ts\n");
    QTest::newRow("utf-8 with mark") << fixture("utf8bom.m3u") << text;
    QTest::newRow("utf-16 le") << fixture("utf16le.m3u") << text;
    QTest::newRow("utf-16 be") << fixture("utf16be.m3u") << text;
    // The explicit length of 7 is needed because the literal holds zero bytes. After the mark come
    // A, B and half a unit for C, which is dropped. The literal is split after \xfe because the
    // following A would be read as another hex digit.
    QTest::newRow("utf-16 le odd byte dropped") << QByteArray("\xff\xfe"
                                                              "A\0B\0C",
                                                              7)
                                                << "AB";
    // The unit D800 is half of a surrogate pair without its partner. It becomes the replacement
    // character, and the A after it is still read.
    QTest::newRow("utf-16 lone surrogate") << QByteArray("\xff\xfe\x00\xd8"
                                                         "A\0",
                                                         6)
                                           << "\uFFFDA";
    QTest::newRow("only a mark") << QByteArray("\xef\xbb\xbf") << "";
    // The accented letters are not valid UTF-8, so the text is read as Latin-1. Decoding leaves
    // the CR LF pairs alone, and splitting lines is left to parseM3u.
    QTest::newRow("latin-1") << fixture("latin1.m3u")
                             << QStringLiteral(
                                    "#EXTM3U\r\n#EXTINF:-1 group-title=\"Películas\","
                                    "España en directo\r\nhttp://h.example.tv/españa.ts\r\n");
    // One bad byte in a large UTF-8 body is a stray byte, not another encoding.
    QByteArray big = QByteArray(5000, 'a') + "\xff" + QByteArray("ñ");
    // The body has 5003 bytes with one bad, less than one per thousand, so it stays UTF-8 and the
    // ñ after the bad byte survives.
    QTest::newRow("stray byte") << big << QString(5000, u'a') + u'\uFFFD' + u'ñ';
}

void TestM3uParser::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromUtf8(decodePlaylistBytes(bytes)), expected);
}

void TestM3uParser::decodeKeepsValidUtf8Unshared() {
    QByteArray body = QByteArray("\xef\xbb\xbf#EXTM3U\nhttp://h/a\n");
    // Taken before the move, while body is the only owner of its buffer. constData() does not
    // detach, so the pointer stays comparable.
    const char* start = body.constData();
    const QByteArray text = decodePlaylistBytes(std::move(body));
    QCOMPARE(text, QByteArray("#EXTM3U\nhttp://h/a\n"));
    // Equal addresses prove that nothing was copied: the result starts three bytes into the same
    // buffer, just past the byte-order mark.
    QCOMPARE(text.constData(), start + 3);
}

void TestM3uParser::decodeFallbackThreshold() {
    // Two bad bytes in 2000 is exactly one per thousand: still UTF-8.
    QByteArray body = QByteArray(1998, 'x') + "\xe9\xe9";
    QCOMPARE(QString::fromUtf8(decodePlaylistBytes(body)),
             QString(1998, u'x') + QStringLiteral("\uFFFD\uFFFD"));
    // Three bad bytes in 2000 is 1.5 per thousand, over the limit. The whole body is then read as
    // Latin-1, where E9 is é.
    body = QByteArray(1997, 'x') + "\xe9\xe9\xe9";
    QCOMPARE(QString::fromUtf8(decodePlaylistBytes(body)),
             QString(1997, u'x') + QStringLiteral("ééé"));
}

void TestM3uParser::parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("warnings");

    // An entry without #EXTINF takes its name from the last path segment, with percent codes
    // decoded and a trailing slash ignored. With no segment at all, the whole address is the name.
    QTest::newRow("bare addresses")
        << QByteArray("http://h.tv/live/a/b/101.ts\n\nhttps://h.tv/path/canal%20dos/\n"
                      "http://h.tv/\n")
        << QStringList{"101.ts <http://h.tv/live/a/b/101.ts>",
                       "canal dos <https://h.tv/path/canal%20dos/>", "http://h.tv/ <http://h.tv/>"}
        << QStringList{kMissingHeader};
    // The second #EXTINF replaces the first, which then counts as an entry without an address.
    QTest::newRow("two extinf in a row")
        << QByteArray("#EXTM3U\n#EXTINF:-1,Uno\n#EXTINF:-1,Dos\nhttp://h/2\n")
        << QStringList{"Dos <http://h/2> d=-1"}
        << QStringList{"1 entradas sin URL válida se han ignorado."};
    // Four addresses are refused: ftp, no scheme, too long a scheme and an empty one. A refused
    // address also uses up its #EXTINF, so "UP" shows neither the name N nor a duration.
    QTest::newRow("schemes")
        << QByteArray("#EXTM3U\n#EXTINF:-1,F\nftp://h/f\n#EXTINF:-1,N\nh/no-scheme\nHTTP://H/UP\n"
                      "udp://@239.0.0.1:1234\nverylongscheme://h/x\n://h/x\n")
        << QStringList{"UP <HTTP://H/UP>", "udp://@239.0.0.1:1234 <udp://@239.0.0.1:1234>"}
        << QStringList{"4 entradas sin URL válida se han ignorado."};
    // The comma inside quotes belongs to the value. The first one outside them ends the attributes
    // and starts the name.
    QTest::newRow("quoted comma")
        << QByteArray("#EXTM3U\n#EXTINF:-1 tvg-id=\"a,b\" group-title=News,Canal 1\nhttp://h/1\n")
        << QStringList{"Canal 1 <http://h/1> [News] d=-1"} << QStringList{};
    // An empty name falls back to the last path segment, without the query.
    QTest::newRow("bare comma takes the address")
        << QByteArray("#EXTM3U\n#EXTINF:-1 tvg-logo=\"x\",\nhttp://h/live/canal.ts?token=1\n")
        << QStringList{"canal.ts <http://h/live/canal.ts?token=1> d=-1"} << QStringList{};
    QTest::newRow("tvg-name before the address")
        << QByteArray("#EXTM3U\n#EXTINF:-1 tvg-name=\" Canal Tvg \",  \nhttp://h/1\n")
        << QStringList{"Canal Tvg <http://h/1> d=-1"} << QStringList{};
    // A name must never come out empty, not even one that is a lone byte-order mark.
    QTest::newRow("mark as the last segment")
        << QByteArray("#EXTM3U\nhttp://h/live/\xef\xbb\xbf#x\n")
        << QStringList{QChar(0xFEFF) + QStringLiteral(" <http://h/live/") + QChar(0xFEFF) +
                       QStringLiteral("#x>")}
        << QStringList{};
    // The port is not a number, so no name is drawn from the path. The address itself is kept as
    // it stands.
    QTest::newRow("bad port names by address")
        << QByteArray("#EXTM3U\nhttp://h:port/a.ts\n")
        << QStringList{"http://h:port/a.ts <http://h:port/a.ts>"} << QStringList{};
    // A group-title on the entry wins over a later #EXTGRP.
    QTest::newRow("extgrp after group-title")
        << QByteArray("#EXTM3U\n#EXTINF:-1 group-title=\"A\",X\n#EXTGRP:B\nhttp://h/1\n")
        << QStringList{"X <http://h/1> [A] d=-1"} << QStringList{};
    QTest::newRow("first extgrp wins")
        << QByteArray("#EXTM3U\n#EXTINF:-1,X\n#EXTGRP: B \n#EXTGRP:C\nhttp://h/1\n")
        << QStringList{"X <http://h/1> [B] d=-1"} << QStringList{};
    // #EXTINF starts a new entry, so a group given before it is lost.
    QTest::newRow("extgrp before extinf is replaced")
        << QByteArray("#EXTM3U\n#EXTGRP:B\n#EXTINF:-1,X\nhttp://h/1\n")
        << QStringList{"X <http://h/1> d=-1"} << QStringList{};
    // A blank group-title still counts as given: it yields no group, yet it keeps #EXTGRP from
    // filling in.
    QTest::newRow("blank group is none")
        << QByteArray("#EXTM3U\n#EXTINF:-1 group-title=\"  \",X\n#EXTGRP:B\nhttp://h/1\n")
        << QStringList{"X <http://h/1> d=-1"} << QStringList{};
    // The option before #EXTINF is lost, and names are matched without regard to case or
    // surrounding blanks. Options without a name or a value are skipped with no warning. The
    // second address shows that headers do not carry over to the next entry.
    QTest::newRow("vlc options after extinf only")
        << QByteArray("#EXTM3U\n#EXTVLCOPT:http-user-agent=Early\n#EXTINF:-1,X\n"
                      "#EXTVLCOPT: HTTP-User-Agent = Agent/1 \n#EXTVLCOPT:=x\n#EXTVLCOPT:novalue\n"
                      "#EXTVLCOPT:http-referer=http://r/\nhttp://h/1\nhttp://h/2\n")
        << QStringList{"X <http://h/1> d=-1 User-Agent=Agent/1 Referer=http://r/", "2 <http://h/2>"}
        << QStringList{};
    // The Referer after the pipe replaces the one from the earlier line. Only x=%zz is counted as
    // badly encoded; "=v" and "flag" are passed over in silence.
    QTest::newRow("pipe options")
        << QByteArray("#EXTM3U\n#EXTINF:-1,X\n#EXTVLCOPT:http-referrer=http://old/\n"
                      "http://h/1.m3u8|Referer=http://new/&User-Agent=My%20Player&x=%zz&=v&flag\n")
        << QStringList{"X <http://h/1.m3u8> d=-1 Referer=http://new/ User-Agent=My Player"}
        << QStringList{"1 opciones con codificación no válida se han ignorado."};
    QTest::newRow("referrer spelling in options")
        << QByteArray("#EXTM3U\nhttp://h/a|referrer=http://r/ \n")
        << QStringList{"a <http://h/a> Referer=http://r/"} << QStringList{};
    // With nothing before the pipe there is no address, so the line counts as an entry without a
    // valid one.
    QTest::newRow("pipe at the start is no option")
        << QByteArray("#EXTM3U\n|http://h/1\nhttp://h/2\n") << QStringList{"2 <http://h/2>"}
        << QStringList{"1 entradas sin URL válida se han ignorado."};
    QTest::newRow("kodi headers")
        << QByteArray("#EXTM3U\n#EXTINF:-1,K\n#KODIPROP:inputstream.adaptive.license_type=x\n"
                      "#KODIPROP:inputstream.adaptive.stream_headers=user-agent=K%2F1&Referer=r%20 "
                      "&x=y\n#KODIPROP:Inputstream.adaptive.stream_headers=User-Agent=ignored\n"
                      "http://h/k.mpd\n")
        << QStringList{"K <http://h/k.mpd> d=-1 User-Agent=K/1 Referer=r  "} << QStringList{};
    // A duration that is not a number is left out, and so is one from "#EXTINF,D", which has no
    // colon; both entries are kept. The tag also works in lower case.
    QTest::newRow("durations")
        << QByteArray(
               "#EXTM3U\n#EXTINF: 12.5 tvg-id=a,A\nhttp://h/a\n#EXTINF:abc,B\nhttp://h/b\n"
               "#EXTINF:7.,C\nhttp://h/c\n#EXTINF,D\nhttp://h/d\n#extinf:-0.25,E\nhttp://h/e\n")
        << QStringList{"A <http://h/a> d=12.5", "B <http://h/b>", "C <http://h/c> d=7",
                       "D <http://h/d>", "E <http://h/e> d=-0.25"}
        << QStringList{};
    // Covers a no-break space before the tag, an em space before the name, a no-break space and a
    // byte-order mark after it, and an ideographic space before the address. The split literals
    // keep letters out of the hex escapes.
    QTest::newRow("unicode blanks trimmed")
        << QByteArray("#EXTM3U\n\xc2\xa0#EXTINF:-1,\xe2\x80\x83"
                      "Canal\xc2\xa0\xef\xbb\xbf\n"
                      "\xe3\x80\x80"
                      "http://h/1\n")
        << QStringList{"Canal <http://h/1> d=-1"} << QStringList{};
    // A lone CR ends a line just as CR LF does.
    QTest::newRow("cr and crlf") << QByteArray(
                                        "#EXTM3U\r#EXTINF:-1,A\r\nhttp://h/a\rhttp://h/b\r\n\r\n")
                                 << QStringList{"A <http://h/a> d=-1", "b <http://h/b>"}
                                 << QStringList{};
    // An #EXTINF left over at the end of the text is dropped without a warning, unlike one
    // replaced by another #EXTINF.
    QTest::newRow("pending name at the end not counted")
        << QByteArray("#EXTM3U\nhttp://h/a\n#EXTINF:-1,Lost\n") << QStringList{"a <http://h/a>"}
        << QStringList{};
    QTest::newRow("hls tags in a real list")
        << QByteArray("#EXTM3U\n#EXT-X-SESSION-DATA:x\nhttp://h/a\nhttp://h/b\n")
        << QStringList{"a <http://h/a>", "b <http://h/b>"} << QStringList{};
    // An HLS master with two variants is read as a list. With a single variant it is refused, as
    // the refusals table shows.
    QTest::newRow("master with two variants")
        << fixture("hls_master_two.m3u8")
        << QStringList{"index.m3u8 <http://cdn.example.tv/360/index.m3u8>",
                       "index.m3u8 <http://cdn.example.tv/720/index.m3u8>"}
        << QStringList{};
    // Warnings come in a fixed order, not in the order of the faults: the bad option stands on the
    // second line and the bad address on the third, yet the address is reported first. The entry
    // with the bad option is kept.
    QTest::newRow("warnings in order")
        << QByteArray("#EXTINF:-1,A\nhttp://h/a|User-Agent=\xc3\xa9\nftp://h/b\n")
        << QStringList{"A <http://h/a> d=-1"}
        << QStringList{kMissingHeader, "1 entradas sin URL válida se han ignorado.",
                       "1 opciones con codificación no válida se han ignorado."};
}

void TestM3uParser::parse() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, warnings);
    // Row texts go straight to parseM3u, without decoding, so they have to be UTF-8 already.
    const M3uPlaylist playlist = parseM3u(text);
    QCOMPARE(describe(playlist), entries);
    QCOMPARE(playlist.warnings(), warnings);
}

void TestM3uParser::refusals_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    // No bytes at all and nothing but blank lines are two different refusals.
    QTest::newRow("empty") << QByteArray() << "La lista está vacía.";
    QTest::newRow("blank lines") << QByteArray("\n \r\n\t\n")
                                 << "La lista no contiene canales válidos.";
    QTest::newRow("only bad addresses")
        << QByteArray("#EXTM3U\nftp://h/a\n") << "La lista no contiene canales válidos.";
    QTest::newRow("hls media") << fixture("hls_media.m3u8") << kHls;
    // The segment address is absolute and would pass as a channel, so the refusal has to come from
    // the HLS tag.
    QTest::newRow("hls media with absolute segments")
        << QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nhttp://h/s1.ts\n") << kHls;
    QTest::newRow("hls master with one variant") << fixture("hls_master_one.m3u8") << kHls;
    // The blank before the tag is the point of this row: the marker counts only at the very start
    // of a line. The one address is then an ordinary entry, and no refusal is expected.
    QTest::newRow("trimmed marker does not count as master")
        << QByteArray("#EXTM3U\n #EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://h/v.m3u8\n") << QString();
}

void TestM3uParser::refusals() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QCOMPARE(formatError(text), message);
}

void TestM3uParser::attributes_data() {
    QTest::addColumn<QByteArray>("extinf");
    QTest::addColumn<QString>("expected"); // sorted key=value pairs, separated by ";"
    // Each quote style may hold the other, and keys are made lower-case. Empty quoted values are
    // kept as empty, so d and e still appear.
    QTest::newRow("quotes") << QByteArray(R"(-1 A="x y" b='it "is"' c=bare d="" e='',N)")
                            << R"(a=x y;b=it "is";c=bare;d=;e=)";
    QTest::newRow("blanks around equals")
        << QByteArray("-1 tvg-id = \"v\" k\t=\tw,N") << "k=w;tvg-id=v";
    QTest::newRow("later wins, keys lower-case")
        << QByteArray(R"(-1 Tvg-ID="a" tvg-id="b",N)") << "tvg-id=b";
    // The quote never closes, so a is given up, but reading goes on and still finds b.
    QTest::newRow("unclosed quote skipped") << QByteArray(R"(-1 a="open b=2)") << "b=2";
    QTest::newRow("values untrimmed") << QByteArray(R"(-1 a=" v ",N)") << "a= v ";
    // The value of a ends at the no-break space. The y left behind has no equals sign and yields
    // nothing, while ñ is an ordinary value character.
    QTest::newRow("bare value stops at unicode blank")
        << QByteArray("-1 a=x\xc2\xa0y b=\xc3\xb1,N") << QString::fromUtf8("a=x;b=\xc3\xb1");
    // A question mark cannot be part of a key, so "?=q" leaves no pair.
    QTest::newRow("key characters") << QByteArray("-1 x:y.z_w-1=v ?=q,N") << "x:y.z_w-1=v";
    QTest::newRow("no comma: everything is attributes") << QByteArray("-1 a=1 b=2") << "a=1;b=2";
}

void TestM3uParser::attributes() {
    QFETCH(QByteArray, extinf);
    QFETCH(QString, expected);
    const M3uPlaylist p = parseM3u(QByteArray("#EXTM3U\n#EXTINF:") + extinf + "\nhttp://h/x\n");
    QStringList pairs;
    // Kept in a local so that begin() and end() belong to the same map. QMap iterates in key
    // order, which gives the sorted pairs the rows expect.
    const QMap<QString, QString> attrs = p.entries().at(0).attributes();
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        pairs << it.key() + u'=' + it.value();
    QCOMPARE(pairs.join(u';'), expected);
}

void TestM3uParser::fixtureList() {
    // Takes the full route from file bytes through decoding to parsing, as the table rows for
    // parse() do not.
    const M3uPlaylist p = parseM3u(decodePlaylistBytes(fixture("basic.m3u")));
    QCOMPARE(
        describe(p),
        (QStringList{
            "Canal 1 HD <http://iptv.example.tv:8080/live/user/pass/1001.ts> [Noticias] d=-1",
            "Deportes 24 <http://iptv.example.tv:8080/live/user/pass/1002.ts> [Deportes] d=-1 "
            "User-Agent=Mozilla/5.0 (Windows NT 10.0) Referer=http://portal.example.tv/",
            "Deportes 24 <http://iptv.example.tv:8080/live/user/pass/1003.m3u8> [Deportes] d=-1 "
            "User-Agent=VLC/3.0 Referer=http://ref.example.tv/",
            "Una película (2019) <http://iptv.example.tv:8080/movie/user/pass/5001.mkv> [Cine] "
            "d=7200",
            "Sin grupo <rtmp://live.example.tv/app/stream> [Música] d=-1",
            "Kodi Canal <https://cdn.example.tv/dash/manifest.mpd> d=-1 User-Agent=Kodi/20 "
            "Referer=http://k.example.tv/",
        }));
    QCOMPARE(p.warnings(), QStringList{"1 entradas sin URL válida se han ignorado."});

    const M3uEntry& sport = p.entries().at(1);
    QCOMPARE(sport.attr("catchup-days"), QString("7"));
    QCOMPARE(sport.attr("catchup-source"), QString("?utc={utc}"));
    QCOMPARE(sport.attr("tvg-name"), std::nullopt);
    // attr() gives no value for a blank attribute, but attributes() still holds the key, as the
    // next line checks.
    QCOMPARE(p.entries().at(2).attr("tvg-id"), std::nullopt); // blank counts as missing
    QVERIFY(p.entries().at(2).attributes().contains("tvg-id"));
    // This entry was listed above with the group "Música" although it has no attributes, so its
    // group did not come from group-title.
    QVERIFY(p.entries().at(4).attributes().isEmpty());
}

void TestM3uParser::headerAttributesAndGuides_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QStringList>("guides");
    // One attribute may name several guides, separated by commas or blanks.
    QTest::newRow("two in url-tvg")
        << QByteArray(R"(#EXTM3U url-tvg="http://a/g.xml, https://b/g.xml.gz")")
        << QStringList{"http://a/g.xml", "https://b/g.xml.gz"};
    // An attribute that is present but empty still wins, so x-tvg-url is not consulted and no
    // guide results.
    QTest::newRow("empty url-tvg wins")
        << QByteArray(R"(#EXTM3U url-tvg="" x-tvg-url="http://x/")") << QStringList{};
    // x-tvg-url comes before tvg-url, whatever their order in the header. Empty parts and ftp are
    // dropped, and so is the upper-case HTTP scheme, which the address of an entry may use.
    QTest::newRow("x-tvg-url then tvg-url")
        << QByteArray(
               R"(#EXTM3U tvg-url="http://t/" X-TVG-URL="http://x/,,ftp://y/ HTTP://z/ http://w/")")
        << QStringList{"http://x/", "http://w/"};
    QTest::newRow("none") << QByteArray("#EXTM3U") << QStringList{};
    // The second header replaces all attributes of the first and does not add to them, so the
    // guide is gone.
    QTest::newRow("a later header replaces")
        << QByteArray("#EXTM3U url-tvg=\"http://a/\"\n#EXTM3U tvg-shift=1") << QStringList{};
}

void TestM3uParser::headerAttributesAndGuides() {
    QFETCH(QByteArray, header);
    QFETCH(QStringList, guides);
    // One address follows the header because a list without entries would be refused.
    const M3uPlaylist p = parseM3u(header + "\nhttp://h/a\n");
    QCOMPARE(p.epgUrls(), guides);
    QVERIFY(p.warnings().isEmpty());
}

void TestM3uParser::badOptionsAreDropped() {
    const M3uPlaylist p = parseM3u(decodePlaylistBytes(fixture("bad_options.m3u")));
    // A badly encoded option costs only itself: both entries stay and keep their well-formed
    // headers, and the two dropped options are counted in one warning.
    QCOMPARE(describe(p),
             (QStringList{"Canal A <http://h.example.tv/a.ts> d=-1 Referer=http://ok.example.tv/",
                          "Canal B <http://h.example.tv/b.ts> d=-1 User-Agent=Café"}));
    QCOMPARE(p.warnings(), QStringList{"2 opciones con codificación no válida se han ignorado."});
}

void TestM3uParser::truncatesAtTheCap() {
    QByteArray text = "#EXTM3U\n";
    text.reserve(kM3uMaxEntries * 20);
    for (int i = 0; i < kM3uMaxEntries + 2; ++i) {
        text += "http://h/";
        text += QByteArray::number(i);
        text += '\n';
    }
    // Stands after the cap, so it must not be read. If it were, a second warning about an invalid
    // address would appear.
    text += "ftp://never/read\n";
    const M3uPlaylist p = parseM3u(text);
    QCOMPARE(p.entries().size(), kM3uMaxEntries);
    // Names are the running numbers, so the last one shows that the first entries were kept and
    // the extra two dropped.
    QCOMPARE(p.entries().last().name(), QString::number(kM3uMaxEntries - 1));
    QCOMPARE(p.warnings(), QStringList{"Lista truncada a 500000 elementos."});
}

void TestM3uParser::entriesOutliveThePlaylist() {
    // Holds a copy of an entry beyond the block. The playlist, and the text moved into it, are
    // gone when its name and address are read, so the entry itself has to keep alive whatever it
    // refers to.
    std::optional<M3uEntry> kept;
    {
        QByteArray text("#EXTM3U\n#EXTINF:-1 tvg-id=\"x\",Name\nhttp://h/a%20b/\n#EXTINF:-1,\n"
                        "http://h/a%20b/\n");
        const M3uPlaylist p = parseM3u(std::move(text));
        kept = p.entries().at(1);
        QCOMPARE(p.entries().at(0).attr("tvg-id"), QString("x"));
    }
    // The entry has an empty name, so this one comes from the address: the trailing slash is
    // skipped and %20 becomes a blank.
    QCOMPARE(kept->name(), QString("a b"));
    QCOMPARE(kept->url(), QString("http://h/a%20b/"));
}

void TestM3uParser::longAddressesStayWhole() {
    // Makes the address over 3000 characters long, and it has to come back uncut. Only the part
    // from the pipe on is taken off and read as options.
    const QByteArray token = QByteArray(3000, 'k');
    const QByteArray url = "https://cdn.example.tv/live/index.m3u8?token=" + token;
    const M3uPlaylist p = parseM3u("#EXTM3U\n#EXTINF:-1,Long\n" + url + "|User-Agent=UA\n");
    QCOMPARE(p.entries().at(0).url(), QString::fromLatin1(url));
    QCOMPARE(p.entries().at(0).headers(), (M3uHeaders{{"User-Agent", "UA"}}));
}

void TestM3uParser::exceptionText() {
    const M3uFormatException e(QStringLiteral("La lista está vacía."));
    QCOMPARE(e.toString(), QStringLiteral("M3uFormatException: La lista está vacía."));
    // what() returns plain bytes, so the accented letters have to be in UTF-8 for the two texts to
    // agree.
    QCOMPARE(QString::fromUtf8(e.what()), e.toString());
}

LUMIVO_TEST_MAIN(TestM3uParser)
#include "tst_m3u_parser.moc"

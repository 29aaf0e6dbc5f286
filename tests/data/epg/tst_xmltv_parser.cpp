/*
 * Feeds small made-up XMLTV guides to an XmltvReader and checks what reaches its channel and
 * programme callbacks, along with the counters it keeps. The helpers build the XML text around one
 * fixed instant, and read() pushes it through in pieces and gathers the outcome in a Seen. The
 * reader calls back while it is being fed, and finish() has to come last, since some errors show
 * up at the end of the input. Time parsing and UTF-8 repair are also tested on their own, and the
 * gzip and size tests send compressed input down the same path.
 */
#include "async_test.h"
#include "core/network_errors.h"
#include "data/epg/utf8_repair.h"
#include "test_main.h"
#include "xmltv_fixtures.h"

#include <QDateTime>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// In milliseconds, like the other instants here.
constexpr qint64 kHour = 3600 * 1000;
// The import instant of these tests: 2024-01-10 12:00:00 UTC.
constexpr qint64 kNow = 1704888000000;
// Both ends of the window belong to it: windowEdges() expects a programme that stops exactly here,
// or starts exactly at kWindowEnd, to be stored.
constexpr qint64 kWindowStart = kNow - 12 * kHour;
constexpr qint64 kWindowEnd = kNow + 96 * kHour;

// Writes whole seconds in UTC, so kNow becomes "20240110120000 +0000". Milliseconds are lost, so
// an instant survives the trip through the guide text only if it is a multiple of 1000.
QString stamp(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")) +
           " +0000";
}

// Owns its texts as QString, so it can be compared after the reader and its input are gone.
struct Seen {
    QStringList channels; // "id|name"
    // Times and other plain values; the text members are blanked in read() and kept in `texts` at
    // the same index.
    QList<XmltvProgrammeView> programmes;
    QStringList texts; // "channel|title|desc or -"
    XmltvStats stats;
};

// Reads `xml` through a reader fed in pieces of `chunk` bytes.
Seen read(const QByteArray& xml, qsizetype chunk = 1 << 16, qint64 cap = kXmltvMaxBytes) {
    // Exceptions from feed() or finish() pass straight through, which the tests for malformed,
    // damaged and oversized input rely on. `chunk` must be above zero, or the feeding loop would
    // not advance.
    Seen seen;
    XmltvReader reader(
        kWindowStart, kWindowEnd,
        [&](std::string_view id, std::string_view name) {
            seen.channels << QString::fromUtf8(id.data(), qsizetype(id.size())) + u'|' +
                                 QString::fromUtf8(name.data(), qsizetype(name.size()));
        },
        [&](const XmltvProgrammeView& p) {
            // The text members are views whose storage belongs to someone else. Clearing them in
            // the copy means nothing kept after the callback points at text that may be gone by
            // then; the characters themselves are copied into `texts` below.
            XmltvProgrammeView copy = p;
            copy.channel = {};
            copy.title = {};
            copy.description.reset();
            seen.programmes << copy;
            seen.texts << QString::fromUtf8(p.channel.data(), qsizetype(p.channel.size())) + u'|' +
                              QString::fromUtf8(p.title.data(), qsizetype(p.title.size())) + u'|' +
                              (p.description ? QString::fromUtf8(p.description->data(),
                                                                 qsizetype(p.description->size()))
                                             : QStringLiteral("-"));
        },
        cap);
    // The last piece is cut to what is left: 10 bytes with a chunk of 7 go in as 7 and 3. Empty
    // input skips the loop, and finish() alone has to judge it.
    for (qsizetype at = 0; at < xml.size(); at += chunk)
        reader.feed(QByteArrayView(xml.constData() + at, qMin(chunk, xml.size() - at)));
    seen.stats = reader.finish();
    return seen;
}

// Both values go into one arg() call, which replaces the markers in a single pass, so a "%1"
// inside `attrs` or `body` stays as text. Neither is escaped: callers pass XML source as it should
// appear.
QByteArray programme(const QString& attrs,
                     const QString& body = QStringLiteral("<title>T</title>")) {
    return QStringLiteral("<programme %1>%2</programme>\n").arg(attrs, body).toUtf8();
}

// Callers replace `prolog` to try other declarations, a document type or a byte-order mark.
QByteArray guide(const QByteArray& inner,
                 const QByteArray& prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {
    return prolog + "<tv>\n" + inner + "</tv>\n";
}

// A programme with the default title "T" and no description. An empty `stop` leaves the attribute
// out altogether, which the reader takes to mean thirty minutes.
QByteArray at(qint64 start, std::optional<qint64> stop, const char* channel = "c1") {
    QString a =
        QStringLiteral("channel=\"%1\" start=\"%2\"").arg(QLatin1String(channel), stamp(start));
    if (stop)
        a += QStringLiteral(" stop=\"%1\"").arg(stamp(*stop));
    return programme(a);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for its
// namesake. The class has no data members, so tests cannot affect one another through it.
class TestXmltvParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void time_data();
    void time();
    void timeAsDateTime();

    void utf8Repair_data();
    void utf8Repair();
    void utf8RepairAnySplit();

    void channelsAndProgrammes();
    void programmeRules_data();
    void programmeRules();
    void windowEdges_data();
    void windowEdges();
    void collectedTexts_data();
    void collectedTexts();
    void attributeEntities_data();
    void attributeEntities();
    void malformedXml_data();
    void malformedXml();
    void encodingDeclarationIgnored();
    void chunkingDoesNotMatter();

    void gzipDetectedByContent();
    void gzipDamaged_data();
    void gzipDamaged();
    void capCountsDecompressedBytes();
    void gzipBombStopsAtCap();

    void callbackErrorStopsSource();
    void statsJson();
};

// The offset is subtracted to reach UTC, so 20:30 +0100 is 19:30Z. Missing parts of the time count
// as zero, and parts past their range carry over instead of being refused.
void TestXmltvParser::time_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // ISO UTC, or empty for none
    QTest::newRow("plus offset") << "20240101203000 +0100"
                                 << "2024-01-01T19:30:00Z";
    QTest::newRow("minus offset") << "20240101203000 -0300"
                                  << "2024-01-01T23:30:00Z";
    QTest::newRow("no offset") << "20240101203000"
                               << "2024-01-01T20:30:00Z";
    QTest::newRow("zulu") << "20240101203000 Z"
                          << "2024-01-01T20:30:00Z";
    QTest::newRow("offset without space") << "20240101203000+0100"
                                          << "2024-01-01T19:30:00Z";
    QTest::newRow("offset with colon") << "20240101203000 +01:30"
                                       << "2024-01-01T19:00:00Z";
    QTest::newRow("date only") << "20240101"
                               << "2024-01-01T00:00:00Z";
    QTest::newRow("hour and minute") << "202401012030 +0100"
                                     << "2024-01-01T19:30:00Z";
    QTest::newRow("hour alone") << "2024010120"
                                << "2024-01-01T20:00:00Z";
    // Eleven digits: the last one is half of a minute, so it is left out and the time stays at
    // 20:00.
    QTest::newRow("minute without second") << "20240101203"
                                           << "2024-01-01T20:00:00Z";
    // 00:30 minus two hours is 22:30 on the day before, which here also changes the year.
    QTest::newRow("offset crosses the day") << "20240101003000 +0200"
                                            << "2023-12-31T22:30:00Z";
    // An offset needs four digits. With two it is ignored and the time is taken as UTC, so the
    // result is 20:30 and not 19:30.
    QTest::newRow("short offset ignored") << "20240101203000 +01"
                                          << "2024-01-01T20:30:00Z";
    QTest::newRow("trailing text ignored") << "20240101203000 +0100 (CET)"
                                           << "2024-01-01T19:30:00Z";
    QTest::newRow("surrounding blanks") << "  20240101203000 +0100  "
                                        << "2024-01-01T19:30:00Z";
    QTest::newRow("month rolls over") << "20241301000000"
                                      << "2025-01-01T00:00:00Z";
    // February 2024 has 29 days, so day 30 lands on 1 March.
    QTest::newRow("day rolls over") << "20240230000000"
                                    << "2024-03-01T00:00:00Z";
    QTest::newRow("hour rolls over") << "20231231240000"
                                     << "2024-01-01T00:00:00Z";
    // Month zero is the month before January, hence December of the previous year.
    QTest::newRow("month zero") << "20240001"
                                << "2023-12-01T00:00:00Z";
    // The dashes make the whole text unreadable as a time; the year is not used on its own.
    QTest::newRow("dashed date") << "2024-01-01"
                                 << "";
    QTest::newRow("short year") << "240101"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("letters") << "tomorrow"
                             << "";
}

void TestXmltvParser::time() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QByteArray utf8 = text.toUtf8();
    // The view borrows the bytes of `utf8`, which is why they sit in a named variable that
    // outlives the call.
    const auto ms = parseXmltvTimeMs(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (expected.isEmpty()) {
        QVERIFY(!ms);
        return;
    }
    // QVERIFY leaves the function when it fails, so the dereference below is reached only with a
    // value.
    QVERIFY(ms);
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC).toString(Qt::ISODate), expected);
}

void TestXmltvParser::timeAsDateTime() {
    QVERIFY(!parseXmltvTime(std::nullopt));
    QVERIFY(!parseXmltvTime(QStringLiteral("2024-01-01")));
    const auto t = parseXmltvTime(QStringLiteral("20240101203000 +0100"));
    QVERIFY(t);
    // Checked separately because QDateTime compares instants: a local time for the same moment
    // would pass the comparison below.
    QCOMPARE(t->timeSpec(), Qt::UTC);
    QCOMPARE(*t, QDateTime(QDate(2024, 1, 1), QTime(19, 30), Qt::UTC));
}

// The rows fix how many replacement characters a bad sequence yields. A cut but so far valid
// sequence gives one for the whole prefix, while bytes that cannot belong together are replaced
// one by one.
void TestXmltvParser::utf8Repair_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // U+FFFD, the replacement character, in its three UTF-8 bytes.
    const QByteArray r = "\xEF\xBF\xBD";
    QTest::newRow("ascii") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("valid multibyte") << QByteArray("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBA")
                                     << QByteArray("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBA");
    // E9 would open a three-byte sequence, but "!" cannot continue it. The lead byte alone is
    // replaced and "!" survives.
    QTest::newRow("latin-1 byte") << QByteArray("caf\xE9!") << QByteArray("caf" + r + "!");
    QTest::newRow("stray continuation")
        << QByteArray("a\x80\x80z") << QByteArray("a" + r + r + "z");
    QTest::newRow("overlong two bytes") << QByteArray("\xC0\xAF") << QByteArray(r + r);
    // After E0 the next byte must be A0 to BF. 80 is not, so E0 is replaced by itself, and 80 and
    // AF are then stray continuation bytes: three replacements.
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << QByteArray(r + r + r);
    // ED may be followed by 80 to 9F at most, since higher values would encode surrogates. A0
    // breaks the sequence at its first byte.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QByteArray(r + r + r);
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QByteArray(r + r + r + r);
    // E2 82 is a proper start of a sequence, so the two bytes share one replacement when "x"
    // interrupts them.
    QTest::newRow("cut sequence then ascii") << QByteArray("\xE2\x82x") << QByteArray(r + "x");
    // While input may still follow, F0 9F 93 could be completed, so the replacement has to wait
    // for finish().
    QTest::newRow("cut at the end") << QByteArray("ok\xF0\x9F\x93") << QByteArray("ok" + r);
    QTest::newRow("invalid lead bytes") << QByteArray("\xF5\xFF") << QByteArray(r + r);
}

void TestXmltvParser::utf8Repair() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    Utf8Repair repair;
    QByteArray out;
    const auto sink = [&](std::string_view s) { out.append(s.data(), qsizetype(s.size())); };
    repair.push(std::string_view(input.constData(), size_t(input.size())), sink);
    repair.finish(sink);
    QCOMPARE(out, expected);
    // The flag must be set exactly when the output differs from the input, so valid text does not
    // count as repaired.
    QCOMPARE(repair.repaired(), input != expected);
}

// Cuts the 19 bytes at two places, 210 combinations in all, and expects the result of a single
// push. Valid, invalid and unfinished sequences are mixed, so the state carried between pushes is
// tried at each point inside them.
void TestXmltvParser::utf8RepairAnySplit() {
    const QByteArray input =
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBA\xE9\xED\xA0\x80\xE2\x82z\xF0\x9F";
    QByteArray whole;
    {
        Utf8Repair r;
        const auto sink = [&](std::string_view s) { whole.append(s.data(), qsizetype(s.size())); };
        r.push(std::string_view(input.constData(), size_t(input.size())), sink);
        r.finish(sink);
    }
    for (qsizetype a = 0; a <= input.size(); ++a) {
        for (qsizetype b = a; b <= input.size(); ++b) {
            // A new repairer for each split, because a sequence held over from the last one would
            // leak into this run. Where a equals b, the middle push is empty.
            Utf8Repair r;
            QByteArray out;
            const auto sink = [&](std::string_view s) {
                out.append(s.data(), qsizetype(s.size()));
            };
            r.push(std::string_view(input.constData(), size_t(a)), sink);
            r.push(std::string_view(input.constData() + a, size_t(b - a)), sink);
            r.push(std::string_view(input.constData() + b, size_t(input.size() - b)), sink);
            r.finish(sink);
            QVERIFY2(out == whole, qPrintable(QStringLiteral("split at %1 and %2").arg(a).arg(b)));
        }
    }
}

void TestXmltvParser::channelsAndProgrammes() {
    const QByteArray xml =
        guide("<channel id=\"La1.es\"><display-name>Primera</display-name>"
              "<display-name>Second name</display-name></channel>\n"
              "<channel id=\"bare\"/>\n"
              "<channel><display-name>No id</display-name></channel>\n"
              "<channel id=\"\"><display-name>Empty id</display-name></channel>\n" +
              at(kNow, kNow + kHour, "La1.es") + at(kNow + kHour, std::nullopt, "La1.es"));
    const Seen s = read(xml);
    // The first display name wins, and a channel without one is given its id as its name. Channels
    // with a missing or empty id are neither reported nor counted.
    QCOMPARE(s.channels, (QStringList{"La1.es|Primera", "bare|bare"}));
    QCOMPARE(s.stats.channels, 2);
    QCOMPARE(s.stats.programmes, 2);
    QCOMPARE(s.programmes[0].startMs, kNow);
    QCOMPARE(s.programmes[0].stopMs, kNow + kHour);
    // No stop: thirty minutes.
    QCOMPARE(s.programmes[1].stopMs, kNow + kHour + 30 * 60 * 1000);
    // Counts the guide's bytes from prolog to closing tag, not just the elements used.
    QCOMPARE(s.stats.bytes, xml.size());
    QCOMPARE(s.stats.gzip, false);
}

// `stored` and `invalid` are the expected counters. Start times lie at kNow, inside the window, so
// a refusal here cannot be put down to the window.
void TestXmltvParser::programmeRules_data() {
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<qint64>("invalid");
    const QString start = stamp(kNow);
    QTest::newRow("ordinary") << at(kNow, kNow + kHour) << 1LL << 0LL;
    QTest::newRow("stop equals start") << at(kNow, kNow) << 0LL << 1LL;
    QTest::newRow("stop before start") << at(kNow, kNow - kHour) << 0LL << 1LL;
    QTest::newRow("no channel") << programme(QStringLiteral("start=\"%1\"").arg(start)) << 0LL
                                << 1LL;
    QTest::newRow("empty channel")
        << programme(QStringLiteral("channel=\"\" start=\"%1\"").arg(start)) << 0LL << 1LL;
    QTest::newRow("no start") << programme(QStringLiteral("channel=\"c\"")) << 0LL << 1LL;
    QTest::newRow("unparsable start")
        << programme(QStringLiteral("channel=\"c\" start=\"2024-01-10 12:00\"")) << 0LL << 1LL;
    // A stop that cannot be read is treated like a missing one, whereas an unreadable start makes
    // the programme invalid.
    QTest::newRow("unparsable stop means thirty minutes")
        << programme(QStringLiteral("channel=\"c\" start=\"%1\" stop=\"soon\"").arg(start)) << 1LL
        << 0LL;
    // XML gives <a/> and <a></a> the same meaning, but the reader does not: this spelling is
    // invalid, while the empty pair further down is stored.
    QTest::newRow("self-closing")
        << QStringLiteral("<programme channel=\"c\" start=\"%1\"/>").arg(start).toUtf8() << 0LL
        << 1LL;
    QTest::newRow("self-closing with spaces")
        << QStringLiteral("<programme channel=\"c\" start=\"%1\" />").arg(start).toUtf8() << 0LL
        << 1LL;
    QTest::newRow("empty but not self-closing")
        << QStringLiteral("<programme channel=\"c\" start=\"%1\"></programme>").arg(start).toUtf8()
        << 1LL << 0LL;
    // a:channel is a different attribute from channel and must not make the element invalid. The
    // test compares counts, not which value was taken.
    QTest::newRow("first channel attribute counts")
        << programme(QStringLiteral("start=\"%1\" xmlns:a=\"u\" a:channel=\"x\" channel=\"c\"")
                         .arg(start))
        << 1LL << 0LL;
    // Another element name is skipped in silence, so both counters stay at zero.
    QTest::newRow("names are case-sensitive")
        << QStringLiteral("<Programme channel=\"c\" start=\"%1\"></Programme>").arg(start).toUtf8()
        << 0LL << 0LL;
    // Two start tags give one stored programme and no invalid one: the outer element appears in
    // neither counter.
    QTest::newRow("nested: the inner one counts once")
        << programme(QStringLiteral("channel=\"c\" start=\"%1\"").arg(start),
                     QStringLiteral("<programme channel=\"d\" start=\"%1\"><title>I</title>"
                                    "</programme><title>O</title>")
                         .arg(start))
        << 1LL << 0LL;
}

void TestXmltvParser::programmeRules() {
    QFETCH(QByteArray, element);
    QFETCH(qint64, stored);
    QFETCH(qint64, invalid);
    const Seen s = read(guide(element));
    QCOMPARE(s.stats.programmes, stored);
    // The counter has to agree with the number of callbacks made.
    QCOMPARE(qint64(s.programmes.size()), stored);
    QCOMPARE(s.stats.invalid, invalid);
    QCOMPARE(s.stats.outOfWindow, 0);
}

void TestXmltvParser::windowEdges_data() {
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("stop");
    QTest::addColumn<bool>("stored");
    QTest::newRow("ended 13 hours ago") << kNow - 14 * kHour << kNow - 13 * kHour << false;
    QTest::newRow("ends at the window start") << kNow - 13 * kHour << kWindowStart << true;
    // One second is the smallest step that stamp() can write. kWindowEnd + 1 in the row further
    // down, for instance, would be written as kWindowEnd itself and be stored.
    QTest::newRow("ended just before the window")
        << kNow - 13 * kHour << kWindowStart - 1000 << false;
    // Overlapping the window is enough; the start may lie before it.
    QTest::newRow("started 20 hours ago, ends in one") << kNow - 20 * kHour << kNow + kHour << true;
    QTest::newRow("starts at the window end") << kWindowEnd << kWindowEnd + kHour << true;
    QTest::newRow("starts just after the window")
        << kWindowEnd + 1000 << kWindowEnd + kHour << false;
    QTest::newRow("starts in 5 days") << kNow + 120 * kHour << kNow + 121 * kHour << false;
}

void TestXmltvParser::windowEdges() {
    QFETCH(qint64, start);
    QFETCH(qint64, stop);
    QFETCH(bool, stored);
    const Seen s = read(guide(at(start, stop)));
    QCOMPARE(s.stats.programmes, stored ? 1 : 0);
    // A programme outside the window has its own counter and is not an invalid one.
    QCOMPARE(s.stats.outOfWindow, stored ? 0 : 1);
    QCOMPARE(s.stats.invalid, 0);
}

// Expected texts are trimmed, a missing or blank title becomes "Sin título", and a missing or
// empty description is reported as none.
void TestXmltvParser::collectedTexts_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // title|desc (- for none)
    QTest::newRow("plain") << QByteArray("<title>News</title><desc>Daily</desc>") << "News|Daily";
    QTest::newRow("no title") << QByteArray("<desc>D</desc>") << "Sin título|D";
    QTest::newRow("blank title") << QByteArray("<title>  </title>") << "Sin título|-";
    QTest::newRow("empty description") << QByteArray("<title>A</title><desc></desc>") << "A|-";
    QTest::newRow("trimmed") << QByteArray("<title>\n  A b \t</title><desc> x\n</desc>") << "A b|x";
    // U+00A0 and U+3000 are written as references, so trimming has to happen after they are
    // decoded, and on more than ASCII blanks.
    QTest::newRow("unicode blanks trimmed")
        << QByteArray("<title>&#160;A&#x3000;</title>") << "A|-";
    QTest::newRow("first title counts")
        << QByteArray("<title>One</title><title>Two</title>") << "One|-";
    // <title/> does not use up the "first title" place, so the next title is still taken.
    QTest::newRow("self-closing title leaves it open")
        << QByteArray("<title/><title>Two</title>") << "Two|-";
    QTest::newRow("xml entities") << QByteArray(
                                         "<title>Tom &amp; Jerry &lt;3 &quot;&apos;&gt;</title>")
                                  << "Tom & Jerry <3 \"'>|-";
    QTest::newRow("character references")
        << QByteArray("<title>Caf&#233; &#x41;</title>") << "Café A|-";
    // Undeclared entities stay as written, with their ampersand and semicolon, instead of failing
    // the guide as an XML error.
    QTest::newRow("undeclared entity kept")
        << QByteArray("<title>A&nbsp;B</title><desc>&copy; 2024&hellip;</desc>")
        << "A&nbsp;B|&copy; 2024&hellip;";
    QTest::newRow("cdata") << QByteArray("<title><![CDATA[<b>Bold</b> & co]]></title>")
                           << "<b>Bold</b> & co|-";
    // Real tags vanish and their text stays, unlike the CDATA row above, where the tags are text
    // themselves.
    QTest::newRow("nested markup collected as text")
        << QByteArray("<title>A <i>b</i> c</title>") << "A b c|-";
    QTest::newRow("comment skipped") << QByteArray("<title>A<!-- no -->B</title>") << "AB|-";
    QTest::newRow("other elements ignored")
        << QByteArray("<sub-title>S</sub-title><category>C</category><title>T</title>") << "T|-";
}

void TestXmltvParser::collectedTexts() {
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const QByteArray element = programme(
        QStringLiteral("channel=\"c\" start=\"%1\"").arg(stamp(kNow)), QString::fromUtf8(body));
    // Without a document type, with an external one, and standalone: entities behave
    // alike, and one the guide never declares does not lose it.
    for (const QByteArray& prolog :
         {QByteArray("<?xml version=\"1.0\"?>\n"),
          QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"),
          QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"),
          QByteArray("\xEF\xBB\xBF<?xml version='1.0' standalone = 'yes' ?>\n")}) {
        const Seen s = read(guide(element, prolog));
        // Checked before indexing: a failed QCOMPARE returns, so texts[0] is not read from an
        // empty list.
        QCOMPARE(s.texts.size(), 1);
        QCOMPARE(s.texts[0], QStringLiteral("c|") + expected);
    }
}

void TestXmltvParser::attributeEntities_data() {
    QTest::addColumn<QByteArray>("prolog");
    QTest::addColumn<QByteArray>("value"); // as written in the channel attributes
    QTest::addColumn<QString>("expected");
    const QByteArray plain = "<?xml version=\"1.0\"?>\n";
    const QByteArray standalone = "<?xml version=\"1.0\" standalone=\"yes\"?>\n";
    // An internal subset that declares one entity; "c&uno;" must then become "c1".
    const QByteArray declares = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [<!ENTITY uno \"1\">]>\n";
    QTest::newRow("undeclared kept") << plain << QByteArray("a&nbsp;b") << "a&nbsp;b";
    QTest::newRow("undeclared kept when standalone")
        << standalone << QByteArray("a&nbsp;b") << "a&nbsp;b";
    QTest::newRow("xml entities") << plain << QByteArray("a&amp;b&lt;") << "a&b<";
    QTest::newRow("mixed") << plain << QByteArray("x&amp;y&nbsp;&#65;&#x42;") << "x&y&nbsp;AB";
    QTest::newRow("declared resolves") << declares << QByteArray("c&uno;") << "c1";
    QTest::newRow("declared and undeclared")
        << declares << QByteArray("c&uno;&nbsp;") << "c1&nbsp;";
    // XML turns a tab in an attribute into a space and reads CR LF as one line break, hence one
    // space for each.
    QTest::newRow("blanks become spaces")
        << plain << QByteArray("a&nbsp;\tb\r\nc") << "a&nbsp; b c";
}

void TestXmltvParser::attributeEntities() {
    QFETCH(QByteArray, prolog);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    const QByteArray inner = "<channel id=\"" + value + "\"/>\n" +
                             programme(QStringLiteral("channel=\"%1\" start=\"%2\"")
                                           .arg(QString::fromUtf8(value), stamp(kNow)));
    const Seen s = read(guide(inner, prolog));
    // The channel has no display name, so its id stands in both places. The same text must come
    // out of the programme's attribute, or the two could not be matched.
    QCOMPARE(s.channels, QStringList{expected + u'|' + expected});
    QCOMPARE(s.texts, QStringList{expected + QStringLiteral("|T|-")});
}

// Some rows break in the middle and others, such as the unclosed one, can be refused only once the
// input has ended, so the error may come from feed() or from finish().
void TestXmltvParser::malformedXml_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not xml") << QByteArray("{\"tv\": []}");
    QTest::newRow("unclosed") << QByteArray("<tv><programme channel=\"c\">");
    QTest::newRow("mismatched") << QByteArray("<tv><title></desc></tv>");
    QTest::newRow("bare ampersand") << QByteArray("<tv><title>A & B</title></tv>");
    // U+0001 is not a legal character in XML 1.0, even as plain text.
    QTest::newRow("control character") << QByteArray("<tv>\x01</tv>");
    QTest::newRow("two roots") << QByteArray("<tv/><tv/>");
}

void TestXmltvParser::malformedXml() {
    QFETCH(QByteArray, xml);
    QVERIFY_THROWS_EXCEPTION(FormatError, read(xml));
}

void TestXmltvParser::encodingDeclarationIgnored() {
    // Declared Latin-1 but written in UTF-8 (the usual case), plus one stray Latin-1 byte.
    const QByteArray xml = guide("<channel id=\"c\"><display-name>Espa\xC3\xB1"
                                 "a \xE9</display-name></channel>",
                                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
    const Seen s = read(xml);
    QCOMPARE(s.channels, QStringList{QStringLiteral("c|España \uFFFD")});
    // A byte-order mark is fine too.
    QCOMPARE(read("\xEF\xBB\xBF" + guide("<channel id=\"c\"/>")).stats.channels, 1);
}

void TestXmltvParser::chunkingDoesNotMatter() {
    QByteArray inner =
        "<channel id=\"c\"><display-name>Caf\xC3\xA9 &amp; m\xC3\xA1s</display-name></channel>";
    // Twenty programmes an hour apart reach kNow + 19 hours, well within the window, so the count
    // below must be 20.
    for (int i = 0; i < 20; ++i)
        inner += programme(
            QStringLiteral("channel=\"c\" start=\"%1\"").arg(stamp(kNow + i * kHour)),
            QStringLiteral("<title>T%1 &nbsp;</title><desc><![CDATA[d]]>\u00e9</desc>").arg(i));
    const QByteArray xml = guide(inner);
    const Seen whole = read(xml);
    QCOMPARE(whole.stats.programmes, 20);
    // Single bytes cut through multi-byte letters, entities, tags and CDATA marks, so state must
    // carry over from one feed() to the next.
    const Seen bytewise = read(xml, 1);
    QCOMPARE(bytewise.texts, whole.texts);
    QCOMPARE(bytewise.channels, whole.channels);
    // Here even the two-byte gzip mark arrives in separate pieces, so the format cannot be decided
    // on the first one.
    const Seen gz = read(gzipped(xml), 1);
    QCOMPARE(gz.texts, whole.texts);
    QCOMPARE(gz.stats.gzip, true);
}

void TestXmltvParser::gzipDetectedByContent() {
    QByteArray inner;
    // Starts run to kNow + 499 minutes, so the window drops none of them.
    for (int i = 0; i < 500; ++i)
        inner += at(kNow + i * 60000, std::nullopt);
    const QByteArray xml = guide(inner);
    const Seen plain = read(xml);
    // Concatenated members read as one guide, as gzip itself reads them.
    const QByteArray half = xml.left(xml.size() / 2);
    // The cut falls wherever half the size happens to be, so the XML must run on unbroken from one
    // member to the next.
    const QByteArray twoMembers = gzipped(half) + gzipped(xml.mid(half.size()));
    for (const QByteArray& gz : {gzipped(xml), gzipped(xml, 9), twoMembers}) {
        const Seen s = read(gz, 1000);
        QCOMPARE(s.stats.gzip, true);
        // The size after decompression, not that of `gz`.
        QCOMPARE(s.stats.bytes, xml.size());
        QCOMPARE(s.stats.programmes, plain.stats.programmes);
        QCOMPARE(s.texts, plain.texts);
    }
}

void TestXmltvParser::gzipDamaged_data() {
    QTest::addColumn<QByteArray>("data");
    const QByteArray gz = gzipped(guide(at(kNow, std::nullopt)));
    QByteArray corrupt = gz;
    // Past gzip's fixed ten-byte header, so the mark is still recognised. XOR with a non-zero
    // value is certain to change the byte.
    corrupt[12] = char(corrupt[12] ^ 0x55);
    corrupt[13] = char(corrupt[13] ^ 0x55);
    // A gzip member ends in eight bytes of checksum and length; cutting ten also takes the end of
    // the compressed data.
    QTest::newRow("cut short") << gz.left(gz.size() - 10);
    QTest::newRow("corrupt data") << corrupt;
    // Data after a complete member has to be another member; it is not ignored.
    QTest::newRow("garbage after the member") << gz + "garbage!";
    QTest::newRow("the mark alone") << QByteArray("\x1F\x8B");
}

void TestXmltvParser::gzipDamaged() {
    QFETCH(QByteArray, data);
    QVERIFY_THROWS_EXCEPTION(FormatError, read(data));
}

void TestXmltvParser::capCountsDecompressedBytes() {
    QByteArray xml = guide(at(kNow, std::nullopt));
    const qint64 cap = xml.size();
    QCOMPARE(read(xml, 7, cap).stats.bytes, cap); // exactly the cap: accepted
    QCOMPARE(read(gzipped(xml), 7, cap).stats.bytes, cap);
    // White space after the root is legal XML, so the one extra byte can fail for its size alone.
    xml.append(' ');
    QVERIFY_THROWS_EXCEPTION(XmltvTooLargeException, read(xml, 7, cap));
    QVERIFY_THROWS_EXCEPTION(XmltvTooLargeException, read(gzipped(xml), 7, cap));

    try {
        read(xml, 7, cap);
    } catch (const XmltvTooLargeException& e) {
        QCOMPARE(e.toString(), QStringLiteral("La guía XMLTV supera el límite de 400 MB."));
        QCOMPARE(QString::fromUtf8(e.what()), e.toString());
        // 400 x 1024 x 1024, the default cap that the message names.
        QCOMPARE(XmltvTooLargeException().cap(), 419430400);
    }
}

void TestXmltvParser::gzipBombStopsAtCap() {
    // A few hundred kilobytes that inflate past 400 MiB of white space inside <tv>.
    const QByteArray bomb = gzipBomb();
    QVERIFY(bomb.size() < 1024 * 1024);

    // No callbacks are passed: the guide holds nothing but white space, so there is nothing to
    // report.
    XmltvReader reader(kWindowStart, kWindowEnd, {}, {});
    // A flag rather than a throw macro around read(), because the reader has to outlive the
    // exception for its counters to be looked at.
    bool tooLarge = false;
    try {
        for (qsizetype at = 0; at < bomb.size(); at += 65536)
            reader.feed(
                QByteArrayView(bomb.constData() + at, qMin<qsizetype>(65536, bomb.size() - at)));
        reader.finish();
    } catch (const XmltvTooLargeException&) {
        tooLarge = true;
    }
    QVERIFY(tooLarge);
    // Stopped at the piece that crossed the cap, not after inflating everything.
    QVERIFY(reader.stats().bytes > kXmltvMaxBytes);
    // The cap is checked as output appears, so the overshoot is at most one piece of 64 KiB.
    QVERIFY(reader.stats().bytes <= kXmltvMaxBytes + qint64(64 * 1024));
}

// An exception thrown in a callback must reach the caller of readXmltv() and stop it from drawing
// more input.
void TestXmltvParser::callbackErrorStopsSource() {
    QByteArray inner;
    for (int i = 0; i < 2000; ++i)
        inner += at(kNow + i * 60000, std::nullopt);
    int handed = 0;
    int seen = 0;
    XmltvReader reader(kWindowStart, kWindowEnd, {}, [&](const XmltvProgrammeView&) {
        // Each element takes 82 bytes after 44 bytes of opening text, so the tenth ends at byte
        // 864, inside the second chunk of 512.
        if (++seen == 10)
            throw std::runtime_error("stop here");
    });
    bool threw = false;
    try {
        await(readXmltv(chunksOf(guide(inner), 512, &handed), reader));
    } catch (const std::runtime_error& e) {
        threw = QByteArrayView(e.what()) == "stop here";
    }
    QVERIFY(threw);
    QCOMPARE(seen, 10); // nothing ran after the failing callback
    // The whole guide would take over 300 chunks; the bound leaves room for a few read ahead.
    QVERIFY(handed < 10);
}

void TestXmltvParser::statsJson() {
    // The numbers all differ, so two fields swapped in toJson() would show.
    XmltvStats s;
    s.channels = 1;
    s.programmes = 2;
    s.matchedByName = 3;
    s.outOfWindow = 4;
    s.invalid = 5;
    s.bytes = 6;
    s.gzip = true;
    const QVariantMap json = s.toJson();
    QCOMPARE(json.keys().size(), 7);
    QCOMPARE(XmltvStats::jsonKeys().size(), 7);
    // jsonKeys() has an order of its own; a QVariantMap sorts its keys and would put "bytes"
    // first.
    QCOMPARE(XmltvStats::jsonKeys().first(), QStringLiteral("channels"));
    QCOMPARE(json.value("channels").toLongLong(), 1);
    QCOMPARE(json.value("programmes").toLongLong(), 2);
    QCOMPARE(json.value("matchedByName").toLongLong(), 3);
    // This key is spelled with underscores, unlike the member outOfWindow and unlike
    // "matchedByName".
    QCOMPARE(json.value("out_of_window").toLongLong(), 4);
    QCOMPARE(json.value("invalid").toLongLong(), 5);
    QCOMPARE(json.value("bytes").toLongLong(), 6);
    QCOMPARE(json.value("gzip").toBool(), true);
    QCOMPARE(XmltvStats().toJson().value("gzip").toBool(), false);
}

// The .moc include is needed because the Q_OBJECT class is defined in a .cpp, and it must follow
// the class.
LUMIVO_TEST_MAIN(TestXmltvParser)
#include "tst_xmltv_parser.moc"

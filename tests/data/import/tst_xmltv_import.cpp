/*
 * Runs XMLTV guides through importXmltv and parseXmltvStream and checks both the returned counts
 * and what ends up in an SQLite catalog, with the clock held at kNow. Small builders write the
 * XML, run() cuts it into chunks and waits for the import, and rows() and epgIdOf() read the
 * tables back. init() makes a fresh database with sources 1 and 2 before each test and data row,
 * and cleanup() closes it before its directory goes. Some tests replace the chunk source with a
 * coroutine of their own, to fail halfway or to look at the database while the import is still
 * reading.
 */
#include "async_test.h"
#include "core/network_errors.h"
#include "data/db/catalog_db.h"
#include "data/import/cancel_flag.h"
#include "data/import/catalog_importers.h"
#include "domain/catalog.h"
#include "manual_clock.h"
#include "test_main.h"
#include "xmltv_fixtures.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Transaction.h>

using namespace lumivo;
using namespace lumivo::test;

namespace {

constexpr qint64 kHour = 3600 * 1000;
// The tests place their programmes relative to this instant, and m_clock starts from it, so
// results do not depend on the day the tests run.
constexpr qint64 kNow = 1704888000000; // 2024-01-10 12:00:00 UTC

// Formats an instant as an XMLTV time in UTC: kNow becomes "20240110120000 +0000". The format has
// no milliseconds, so only whole seconds survive the round trip.
QString stamp(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")) +
           " +0000";
}

// Nothing is escaped here, so id and name must not hold characters that mean something in XML,
// such as & or <.
QByteArray channel(const char* id, const char* name) {
    return QStringLiteral("<channel id=\"%1\"><display-name>%2</display-name></channel>\n")
        .arg(QString::fromUtf8(id), QString::fromUtf8(name))
        .toUtf8();
}

// A null desc leaves the element out, while an empty one writes <desc></desc>. Passing ""
// therefore tests an empty description, and leaving the argument off tests a missing one.
QByteArray programme(const char* channel, qint64 start, qint64 stop, const QString& title,
                     const QString& desc = QString()) {
    QString body = QStringLiteral("<title>%1</title>").arg(title);
    if (!desc.isNull())
        body += QStringLiteral("<desc>%1</desc>").arg(desc);
    // The four-argument arg() replaces all its markers in one pass, so a % sequence inside a title
    // or description already in body is not taken for a marker.
    return QStringLiteral("<programme start=\"%1\" stop=\"%2\" channel=\"%3\">%4</programme>\n")
        .arg(stamp(start), stamp(stop), QString::fromUtf8(channel), body)
        .toUtf8();
}

QByteArray guide(const QByteArray& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n" + inner + "</tv>\n";
}

// `count` programmes of one hour on channel `ch`, from the import instant on.
QByteArray hours(const char* ch, int count, const QString& prefix = QStringLiteral("P")) {
    QByteArray out;
    // Each programme lasts one minute (60000 ms) and starts where the one before it stops. A count
    // of 3000 thus reaches 50 hours past kNow, and no two programmes of a call share a start.
    // Titles are the prefix plus the index: P0, P1 and so on.
    for (int i = 0; i < count; ++i)
        out += programme(ch, kNow + i * 60000LL, kNow + (i + 1) * 60000LL,
                         prefix + QString::number(i));
    return out;
}

struct Row {
    QString channel;
    qint64 origin;
    qint64 start;
    qint64 stop;
    QString title;
    // Null when the column is NULL, so a test can tell a missing description from an empty text.
    QVariant description;
};

} // namespace

// QtTest runs each private slot as a test, apart from init, cleanup and the slot ending in _data,
// which fills the table for the test of the same name.
class TestXmltvImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void storesWindowedProgrammes();
    void gzipGuide();
    void laterProgrammeReplacesEarlier();
    void largeGuideReadsBackWhole();
    void replacesOnlyItsListAndOrigin();
    void failureKeepsPreviousGuide_data();
    void failureKeepsPreviousGuide();
    void cancelCheckedEveryThousand();
    void matchesLiveChannelsByName();
    void otherConnectionsWriteDuringImport();
    void parseStreamGivesDomainValues();

private:
    QList<Row> rows(qint64 source, std::optional<qint64> origin = std::nullopt);
    void addItem(qint64 source, const char* kind, const char* extId, const char* name,
                 const char* epgId = nullptr);
    [[nodiscard]] QVariant epgIdOf(qint64 source, const char* extId);
    // Mind the argument order: origin comes before source here, while rows() takes source first.
    // Both are qint64, so a swap compiles without a word.
    XmltvStats run(const QByteArray& data, qint64 origin = 0, qint64 source = 1,
                   std::function<bool()> cancel = {}, qsizetype chunk = 4096);

    // Declared before m_db so that, if cleanup() has not run, destruction in reverse order still
    // closes the database before the directory is deleted.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<CatalogDb> m_db;
    ManualClock m_clock{kNow};
};

void TestXmltvImport::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_db.emplace(CatalogDb::open(m_dir->filePath(QStringLiteral("lumivo_catalog.db"))));
    auto& c = m_db->connection();
    // Both lists exist from the start, so a test can write to one and check that the other stays
    // as it was.
    c.exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES (1, 'm3u', 'Uno', "
           "'http://a', 0)");
    c.exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES (2, 'm3u', 'Dos', "
           "'http://b', 0)");
}

void TestXmltvImport::cleanup() {
    // The connection must be closed first: removing the directory while the database file is open
    // fails on platforms that lock open files.
    m_db.reset();
    m_dir.reset();
}

// Returns the programmes of one list sorted by origin, channel and start, which is what lets tests
// name rows by index. Without an origin it returns the rows of every origin of that list.
QList<Row> TestXmltvImport::rows(qint64 source, std::optional<qint64> origin) {
    QList<Row> out;
    SQLite::Statement q(
        m_db->connection(),
        "SELECT channel_id, origin, start_utc, stop_utc, title, description FROM epg_programmes "
        "WHERE source_id = ? ORDER BY origin, channel_id, start_utc");
    // qint64 is long long, which on some 64-bit platforms is a different type from int64_t. The
    // cast picks the exact bind overload there.
    q.bind(1, static_cast<int64_t>(source));
    while (q.executeStep()) {
        Row r{QString::fromStdString(q.getColumn(0).getString()),
              q.getColumn(1).getInt64(),
              q.getColumn(2).getInt64(),
              q.getColumn(3).getInt64(),
              QString::fromStdString(q.getColumn(4).getString()),
              q.getColumn(5).isNull()
                  ? QVariant()
                  : QVariant(QString::fromStdString(q.getColumn(5).getString()))};
        if (!origin || r.origin == *origin)
            out << r;
    }
    return out;
}

void TestXmltvImport::addItem(qint64 source, const char* kind, const char* extId, const char* name,
                              const char* epgId) {
    SQLite::Statement q(
        m_db->connection(),
        "INSERT INTO items (source_id, kind, ext_id, name, epg_channel_id) VALUES (?,?,?,?,?)");
    q.bind(1, static_cast<int64_t>(source));
    q.bind(2, kind);
    q.bind(3, extId);
    q.bind(4, name);
    // A parameter that is not bound is NULL in SQLite. A null epgId thus stores NULL and "" stores
    // an empty text, two cases the matching test needs apart.
    if (epgId)
        q.bind(5, epgId);
    q.exec();
}

QVariant TestXmltvImport::epgIdOf(qint64 source, const char* extId) {
    SQLite::Statement q(m_db->connection(),
                        "SELECT epg_channel_id FROM items WHERE source_id = ? AND ext_id = ?");
    q.bind(1, static_cast<int64_t>(source));
    q.bind(2, extId);
    // A missing item gives a visible marker, not a null value. Otherwise a test that expects "no
    // id was written" would also pass when the item does not exist.
    if (!q.executeStep())
        return QStringLiteral("<no item>");
    return q.getColumn(0).isNull() ? QVariant()
                                   : QVariant(QString::fromStdString(q.getColumn(0).getString()));
}

// Goes through the whole import with the fixed clock. The default chunk of 4096 bytes cuts the XML
// wherever it falls, inside tags too, so the parser has to carry its state from one chunk to the
// next.
XmltvStats TestXmltvImport::run(const QByteArray& data, qint64 origin, qint64 source,
                                std::function<bool()> cancel, qsizetype chunk) {
    return await(
        importXmltv(*m_db, source, chunksOf(data, chunk), std::move(cancel), origin, m_clock));
}

void TestXmltvImport::storesWindowedProgrammes() {
    // One programme for each outcome. "Long" began 20 hours ago but still runs at kNow, so it
    // stays. "Gone" ended 13 hours ago and "Far" starts in 120 hours, so both fall outside the
    // window. "Zero" stops when it starts and counts as invalid.
    const QByteArray xml =
        guide(channel("c1", "Uno") + channel("c2", "Dos") +
              programme("c1", kNow - 20 * kHour, kNow + kHour, "Long", "Started long ago") +
              programme("c1", kNow + kHour, kNow + 2 * kHour, "", "") +
              programme("c2", kNow - 14 * kHour, kNow - 13 * kHour, "Gone") +
              programme("c2", kNow + 120 * kHour, kNow + 121 * kHour, "Far") +
              programme("c2", kNow, kNow, "Zero"));
    const XmltvStats stats = run(xml);
    QCOMPARE(stats.channels, 2);
    QCOMPARE(stats.programmes, 2);
    QCOMPARE(stats.outOfWindow, 2);
    QCOMPARE(stats.invalid, 1);
    QCOMPARE(stats.bytes, xml.size());
    QCOMPARE(stats.gzip, false);
    QCOMPARE(stats.matchedByName, 0);

    const QList<Row> r = rows(1);
    QCOMPARE(r.size(), 2);
    QCOMPARE(r[0].channel, QStringLiteral("c1"));
    QCOMPARE(r[0].origin, 0);
    QCOMPARE(r[0].start, kNow - 20 * kHour);
    QCOMPARE(r[0].stop, kNow + kHour);
    QCOMPARE(r[0].title, QStringLiteral("Long"));
    QCOMPARE(r[0].description.toString(), QStringLiteral("Started long ago"));
    // An empty title is replaced by a fixed text, and the empty description is stored as NULL.
    QCOMPARE(r[1].title, QStringLiteral("Sin título"));
    QVERIFY(r[1].description.isNull());
}

void TestXmltvImport::gzipGuide() {
    const QByteArray xml = guide(channel("c1", "Uno") + hours("c1", 50));
    // Pieces of 333 bytes split the compressed stream at arbitrary points. The import has to
    // recognise gzip from the data, as nothing else in the call announces it.
    const XmltvStats stats = run(gzipped(xml), 0, 1, {}, 333);
    QCOMPARE(stats.gzip, true);
    // The byte count is that of the XML after inflating, not of the compressed input.
    QCOMPARE(stats.bytes, xml.size());
    QCOMPARE(stats.programmes, 50);
    QCOMPARE(rows(1).size(), 50);
}

void TestXmltvImport::laterProgrammeReplacesEarlier() {
    // Both c1 programmes share channel and start. The 2500 programmes between them keep the pair
    // far apart, so replacement has to work across the whole guide and not just between
    // neighbours.
    const QByteArray xml = guide(programme("c1", kNow, kNow + kHour, "First") + hours("c2", 2500) +
                                 programme("c1", kNow, kNow + 2 * kHour, "Second", "d"));
    const XmltvStats stats = run(xml);
    QCOMPARE(stats.programmes, 2502); // both were read and kept ...
    const QList<Row> r = rows(1);
    QCOMPARE(r.size(), 2501); // ... and the later one stands
    QCOMPARE(r[0].channel, QStringLiteral("c1"));
    QCOMPARE(r[0].title, QStringLiteral("Second"));
    QCOMPARE(r[0].stop, kNow + 2 * kHour);
}

void TestXmltvImport::largeGuideReadsBackWhole() {
    // Several megabytes of programmes between the reading and the write, one of them
    // larger than any piece the write reads back at once: every one arrives whole.
    QByteArray inner;
    // Description i is 1500 copies of one letter followed by i, so a lost, shifted or swapped
    // piece shows. For i = 1234 the letter is 'm', since 1234 % 26 is 12.
    for (int i = 0; i < 3000; ++i)
        inner += programme("c1", kNow + i * 60000LL, kNow + (i + 1) * 60000LL,
                           QStringLiteral("T%1").arg(i),
                           QString(1500, QChar(u'a' + i % 26)) + QString::number(i));
    // The character takes two bytes in UTF-8, so this text of 3 Mi characters fills 6 MiB, and a
    // cut at an odd byte would split a character.
    const QString huge = QString(3 * 1024 * 1024, u'\u00e9');
    inner += programme("c2", kNow, kNow + kHour, QStringLiteral("Huge"), huge);
    inner += programme("c3", kNow, kNow + kHour, QStringLiteral("After"));
    const XmltvStats stats = run(guide(inner), 0, 1, {}, 65536);
    QCOMPARE(stats.programmes, 3002);
    const QList<Row> r = rows(1);
    QCOMPARE(r.size(), 3002);
    // Rows come sorted by channel and start, so row i is programme i of c1. Row 3000 is then the
    // huge one of c2, and row 3001, of c3, shows that what follows it is still read correctly.
    for (int i : {0, 1, 1234, 2999})
        QCOMPARE(r[i].description.toString(),
                 QString(1500, QChar(u'a' + i % 26)) + QString::number(i));
    QCOMPARE(r[3000].description.toString(), huge);
    QCOMPARE(r[3001].title, QStringLiteral("After"));
}

void TestXmltvImport::replacesOnlyItsListAndOrigin() {
    // Three guides are stored first: origin 0 of list 1, origin 1 of list 1, and origin 0 of list
    // 2. The fourth import may touch only the first of them.
    QCOMPARE(run(guide(hours("old", 3)), 0, 1).programmes, 3);
    QCOMPARE(run(guide(hours("extra", 2)), 1, 1).programmes, 2);
    QCOMPARE(run(guide(hours("other", 4)), 0, 2).programmes, 4);

    QCOMPARE(run(guide(hours("new", 1)), 0, 1).programmes, 1);
    const QList<Row> origin0 = rows(1, 0);
    QCOMPARE(origin0.size(), 1);
    QCOMPARE(origin0[0].channel, QStringLiteral("new"));
    QCOMPARE(rows(1, 1).size(), 2);
    QCOMPARE(rows(2).size(), 4);

    // An empty guide empties its origin.
    QCOMPARE(run(guide({}), 1, 1).programmes, 0);
    QCOMPARE(rows(1, 1).size(), 0);
    QCOMPARE(rows(1, 0).size(), 1);
}

void TestXmltvImport::failureKeepsPreviousGuide_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("failure");
    const QByteArray good = guide(channel("c1", "Uno") + hours("c1", 3000, QStringLiteral("N")));
    // The last 30 bytes are "</tv>", "</programme>" with their line ends, "</title>" and the
    // digits 999 of N2999. The cut therefore falls inside the last title, and the error comes
    // after almost the whole guide has been read.
    QTest::newRow("malformed near the end")
        << QByteArray(good.left(good.size() - 30) + "<oops") << "format";
    QTest::newRow("gzip cut short") << gzipped(good).left(3000) << "format";
    QTest::newRow("source fails") << good << "source";
    QTest::newRow("cancelled") << good << "cancel";
}

void TestXmltvImport::failureKeepsPreviousGuide() {
    QFETCH(QByteArray, data);
    QFETCH(QString, failure);
    // The item has no guide id and bears the name of channel c1 in the new guide. A match written
    // by the failed import would show on it.
    addItem(1, "live", "1", "Uno");
    QCOMPARE(run(guide(hours("c1", 5, QStringLiteral("Old")))).programmes, 5);

    ChunkSource source = chunksOf(data, 2048);
    if (failure == u"source") {
        source = [data](const ChunkSink& sink) -> QCoro::Task<> {
            // Half of a good guide is delivered before the error, so the import already holds
            // programmes when it has to give up.
            sink(QByteArrayView(data.constData(), data.size() / 2));
            throw TimeoutError();
            // Never reached, but needed: without a co_ keyword in its body the lambda would not be
            // a coroutine, and the error has to travel through the awaited task.
            co_return;
        };
    }
    int checks = 0;
    // Counts checks only in the "cancelled" row. Checks fall on the 1st and the 1001st programme,
    // so answering true the second time stops the import with a thousand programmes already read.
    auto cancel = [&] { return failure == u"cancel" && ++checks == 2; };
    bool failed = false;
    try {
        await(importXmltv(*m_db, 1, source, cancel, 0, m_clock));
    } catch (const FormatError&) {
        // Each handler accepts only the failure its row asked for. The wrong kind of error, or
        // none, leaves failed false.
        failed = failure == u"format";
    } catch (const TimeoutError&) {
        failed = failure == u"source";
    } catch (const ImportCancelled&) {
        failed = failure == u"cancel";
    }
    QVERIFY(failed);

    const QList<Row> r = rows(1);
    QCOMPARE(r.size(), 5);
    QCOMPARE(r[0].title, QStringLiteral("Old0"));
    QVERIFY(epgIdOf(1, "1").isNull()); // no match was written
    // The connection is clean: the next import runs normally.
    QCOMPARE(run(guide(channel("c1", "Uno") + hours("c1", 2))).programmes, 2);
    // The same match succeeds once an import completes, so the null above came from the failure
    // and not from names that do not match.
    QCOMPARE(epgIdOf(1, "1").toString(), QStringLiteral("c1"));
}

void TestXmltvImport::cancelCheckedEveryThousand() {
    QList<int> checkedAt;
    int kept = 0;
    // Programmes outside the window are not counted for the checks.
    const QByteArray xml =
        guide(programme("c0", kNow - 30 * kHour, kNow - 29 * kHour, "old") + hours("c1", 2500));
    XmltvStats stats = await(importXmltv(
        *m_db, 1,
        [&, src = chunksOf(xml, 4096)](const ChunkSink& sink) -> QCoro::Task<> {
            // The wrapper looks at the table before it passes on each chunk. It reads through the
            // connection the import was given, where even uncommitted rows would be visible, so a
            // count of 0 means that nothing had been inserted yet.
            co_await src([&](QByteArrayView chunk) {
                kept = std::max(kept,
                                int(rows(1).size())); // nothing reaches the catalog before the end
                return sink(chunk);
            });
        },
        [&] {
            // Only the number of calls matters. Returning false lets the import go on.
            checkedAt << int(checkedAt.size());
            return false;
        },
        0, m_clock));
    QCOMPARE(stats.programmes, 2500);
    QCOMPARE(checkedAt.size(), 3); // at the 1st, 1001st and 2001st programme
    QCOMPARE(kept, 0);
}

void TestXmltvImport::matchesLiveChannelsByName() {
    // Each item stands for one rule: extra words in the name, a name with a sign, a name claimed
    // twice, an id already set, an empty id, an item that is not live, and an item of another
    // list.
    addItem(1, "live", "la1", "La 1 HD (Backup)");
    addItem(1, "live", "cplus", "Canal+");
    addItem(1, "live", "a3", "Antena 3");
    addItem(1, "live", "kept", "Cuatro", "cuatro.provider");
    addItem(1, "live", "blank", "Cuatro", "");
    addItem(1, "vod", "movie", "Primera");
    addItem(2, "live", "la1", "La 1");

    // Channel "La1.es" is displayed as "Primera", so "La 1 HD (Backup)" can only match through the
    // id. The vod item is named "Primera" on purpose: the name would fit, but only live items take
    // part.
    const QByteArray xml = guide(channel("La1.es", "Primera") + channel("c2", "Canal+ 4K") +
                                 channel("a1", "Antena 3") + channel("a2", "Antena 3 HD") +
                                 channel("Cuatro.es", "Cuatro") + channel("Cuatro.es", "CUATRO") +
                                 "<channel id=\"bare\"/>\n");
    const XmltvStats stats = run(xml);
    QCOMPARE(stats.channels, 7);
    // The three are la1, cplus and blank.
    QCOMPARE(stats.matchedByName, 3);
    QCOMPARE(epgIdOf(1, "la1").toString(), QStringLiteral("La1.es")); // through the id's key
    QCOMPARE(epgIdOf(1, "cplus").toString(), QStringLiteral("c2"));
    QVERIFY(epgIdOf(1, "a3").isNull()); // two channels claim antena3
    QCOMPARE(epgIdOf(1, "kept").toString(),
             QStringLiteral("cuatro.provider")); // an id is never replaced
    QCOMPARE(epgIdOf(1, "blank").toString(),
             QStringLiteral("Cuatro.es")); // the same id twice is no conflict
    QVERIFY(epgIdOf(1, "movie").isNull());
    QVERIFY(epgIdOf(2, "la1").isNull()); // another list
}

void TestXmltvImport::otherConnectionsWriteDuringImport() {
    QCOMPARE(run(guide(hours("c1", 3, QStringLiteral("Old")))).programmes, 3);

    // The screens' connection, with a short busy wait so a held lock shows at once.
    CatalogDb screens = CatalogDb::open(m_dir->filePath(QStringLiteral("lumivo_catalog.db")));
    // SQLite lets one connection write at a time. If the import held the write lock while reading,
    // these statements would fail after 100 ms.
    screens.connection().exec("PRAGMA busy_timeout = 100");
    CatalogDb otherJob = CatalogDb::open(m_dir->filePath(QStringLiteral("lumivo_catalog.db")));
    otherJob.connection().exec("PRAGMA busy_timeout = 100");

    const QByteArray xml = guide(channel("c1", "Uno") + hours("c1", 3000, QStringLiteral("New")));
    QStringList during;
    ChunkSource source = [&](const ChunkSink& sink) -> QCoro::Task<> {
        const qsizetype half = xml.size() / 2;
        // About 1500 of the 3000 programmes have gone in at this point, and the import cannot go
        // on until this coroutine sends the rest.
        sink(QByteArrayView(xml.constData(), half));
        // Half the guide read, thousands of programmes kept: the screens still write ...
        try {
            screens.connection().exec(
                "INSERT INTO progress (key, position_ms, duration_ms, updated_at) "
                "VALUES ('cat:1:vod:9', 1000, 5000, 1)");
            screens.connection().exec("INSERT INTO favorites (source_id, kind, ext_id, added_at) "
                                      "VALUES (1, 'live', 'x', 1)");
            during << QStringLiteral("screens wrote");
        } catch (const std::exception& e) {
            // Errors are noted as text and not thrown, as an exception here would pass through the
            // import and hide which step failed. The final comparison then shows the message.
            during << QString::fromUtf8(e.what());
        }
        // ... another job can take the write lock and let it go ...
        try {
            // IMMEDIATE takes the write lock at BEGIN, so a lock held elsewhere shows here and not
            // at the first UPDATE.
            SQLite::Transaction t(otherJob.connection(), SQLite::TransactionBehavior::IMMEDIATE);
            otherJob.connection().exec("UPDATE sources SET name = 'Uno bis' WHERE id = 1");
            t.commit();
            during << QStringLiteral("job wrote");
        } catch (const std::exception& e) {
            during << QString::fromUtf8(e.what());
        }
        // ... and readers still see the previous guide.
        SQLite::Statement count(screens.connection(),
                                "SELECT count(*), min(title) FROM epg_programmes");
        // "New0" sorts before "Old0", so a new row that leaked in would change the minimum title
        // as well as the count.
        count.executeStep();
        during << QStringLiteral("%1 %2")
                      .arg(count.getColumn(0).getInt())
                      .arg(QString::fromStdString(count.getColumn(1).getString()));
        // The statement was stepped only once and still holds its read transaction. Resetting it
        // ends that before the second half goes in.
        count.reset();
        sink(QByteArrayView(xml.constData() + half, xml.size() - half));
        co_return;
    };
    const XmltvStats stats = await(importXmltv(*m_db, 1, source, {}, 0, m_clock));
    QCOMPARE(during, (QStringList{"screens wrote", "job wrote", "3 Old0"}));
    QCOMPARE(stats.programmes, 3000);
    QCOMPARE(rows(1).size(), 3000);
    // The favourite added by the other connection must still be there after the import has
    // replaced the programmes.
    SQLite::Statement fav(m_db->connection(), "SELECT count(*) FROM favorites");
    fav.executeStep();
    QCOMPARE(fav.getColumn(0).getInt(), 1);
}

void TestXmltvImport::parseStreamGivesDomainValues() {
    const QByteArray xml = guide(channel("c1", "Uno") + "<channel id=\"c2\"/>" +
                                 programme("c1", kNow, kNow + kHour, "", "") +
                                 programme("c1", kNow + kHour, kNow + 2 * kHour, "T", "D"));
    QStringList channels;
    QList<EpgProgramme> programmes;
    // Uses the parser alone, without a database. Chunks of 10 bytes split nearly every tag, and
    // the window is given directly, from 12 hours before kNow to 96 hours after.
    const XmltvStats stats = await(parseXmltvStream(
        chunksOf(xml, 10), QDateTime::fromMSecsSinceEpoch(kNow - 12 * kHour, Qt::UTC),
        [&](const QString& id, const QString& name) { channels << id + u'=' + name; },
        [&](const EpgProgramme& p) { programmes << p; },
        QDateTime::fromMSecsSinceEpoch(kNow + 96 * kHour, Qt::UTC)));
    QCOMPARE(stats.programmes, 2);
    // A channel without a display name is reported with its id as the name.
    QCOMPARE(channels, (QStringList{"c1=Uno", "c2=c2"}));
    QCOMPARE(programmes.size(), 2);
    QCOMPARE(programmes[0].channelId, QStringLiteral("c1"));
    QCOMPARE(programmes[0].start, QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC));
    QCOMPARE(programmes[0].stop.timeSpec(), Qt::UTC);
    QCOMPARE(programmes[0].title, QStringLiteral("Sin título"));
    // An empty description arrives as no value, which matches the NULL the import stores.
    QVERIFY(!programmes[0].description);
    QCOMPARE(programmes[1].description, std::optional<QString>(QStringLiteral("D")));
}

// The test class is defined in a .cpp file, so the .moc include below has to come after it.
LUMIVO_TEST_MAIN(TestXmltvImport)
#include "tst_xmltv_import.moc"

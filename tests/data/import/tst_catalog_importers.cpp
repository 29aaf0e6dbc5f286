/*
 * Imports M3U playlists and Xtream JSON lists into a real catalog database in a temporary
 * directory, then reads the rows back with SQL and compares them as text. Source 1 is created when
 * a test first asks for the catalog, and the imports write under it, save one that names a missing
 * source on purpose. The id, classification and field tests stop short of the database and call
 * the functions directly. Within a test the catalog persists, so a second import shows what is
 * updated, kept or rolled back. Playlist items get ids hashed from their texts, while Xtream items
 * keep the ids they are sent with.
 */
#include "core/network_errors.h"
#include "data/db/catalog_db.h"
#include "data/import/cancel_flag.h"
#include "data/import/catalog_importers.h"
#include "data/m3u/m3u_parser.h"
#include "test_main.h"

#include <QTemporaryDir>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

// One string per row, with columns joined by "|" and SQL null written as NULL. SQLite prints a
// real with its fraction, so a rating of 8 reads "8.0" while an integer year reads "2001". Queries
// with several rows need an ORDER BY for a steady comparison.
QStringList rows(SQLite::Database& db, const std::string& sql) {
    QStringList out;
    SQLite::Statement query(db, sql);
    while (query.executeStep()) {
        QStringList columns;
        for (int i = 0; i < query.getColumnCount(); ++i) {
            const SQLite::Column column = query.getColumn(i);
            columns << (column.isNull() ? QStringLiteral("NULL")
                                        : QString::fromStdString(column.getString()));
        }
        out << columns.join(u'|');
    }
    return out;
}

// The arguments go in pairs, categories before items, for live, vod and series. Lists left out are
// "[]", a valid empty list.
XtreamCatalogData xtream(const QByteArray& liveCategories, const QByteArray& live,
                         const QByteArray& vodCategories = "[]", const QByteArray& vod = "[]",
                         const QByteArray& seriesCategories = "[]",
                         const QByteArray& series = "[]") {
    return XtreamCatalogData(liveCategories, live, vodCategories, vod, seriesCategories, series);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so no row sees
// what another imported.
class TestCatalogImporters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void stableIds_data();
    void stableIds();
    void classify_data();
    void classify();

    void m3uRowsAndCategories();
    void m3uDuplicates();
    void m3uCatchup_data();
    void m3uCatchup();
    void m3uFailuresRollBack();
    void m3uNames_data();
    void m3uNames();
    void m3uCredentialAddresses_data();
    void m3uCredentialAddresses();

    void xtreamFields_data();
    void xtreamFields();
    void xtreamImport();
    void xtreamOutOfRangeNumbers();
    void xtreamSkipsAndCounts();
    void xtreamOddBodies();
    void xtreamMalformedRollsBack();
    void xtreamNames_data();
    void xtreamNames();

private:
    // Opened on first use: the field tests need no database.
    CatalogDb& catalog() {
        if (!m_catalog) {
            // The file lies inside m_dir, so init() must have run first.
            m_catalog.emplace(CatalogDb::open(m_dir->filePath("lumivo_catalog.db")));
            // Imports need an existing list. This is the one source in the catalog, which is why
            // id 7 in m3uFailuresRollBack() is missing.
            m_catalog->connection().exec("INSERT INTO sources (id, kind, name, url, created_at) "
                                         "VALUES (1, 'm3u', 'A', 'x', 0)");
        }
        return *m_catalog;
    }
    SQLite::Database& db() { return catalog().connection(); }
    // Imports into source 1 with a cancel check that always says no. Calls within one test work on
    // the same catalog.
    ImportReport m3u(const QByteArray& text) {
        return importM3u(catalog(), 1, parseM3u(text), [] { return false; });
    }

    // Declared before m_catalog, so the database is destroyed first, as in cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<CatalogDb> m_catalog;
};

void TestCatalogImporters::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCatalogImporters::cleanup() {
    // The database is closed before its directory is removed; Windows, for one, will not delete a
    // file that is still open.
    m_catalog.reset();
    m_dir.reset();
}

// The ids are signed 64-bit values in hexadecimal. Stored items are found again by them, so a
// change to any of these results would make known entries look new.
void TestCatalogImporters::stableIds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("id");
    QTest::newRow("abc") << "abc"
                         << "-18e05de6fabea8b5";
    QTest::newRow("channel") << "live||Canal 1|"
                             << "6f5c146bab591877";
    QTest::newRow("empty") << ""
                           << "-340d631b7bdddcdb";
    QTest::newRow("utf-8 bytes") << "Canal Ñ"
                                 << "6c85ff96c1199358";
    // The value has fifteen digits, so one zero fills it up to sixteen characters.
    QTest::newRow("short positive padded") << "k0"
                                           << "08be0e07b562230e";
    // The sign counts towards the sixteen characters and the padding goes in front of it: a minus
    // and fourteen digits make fifteen, so one zero lands before the minus. The odd shape must be
    // kept, because it is part of the id.
    QTest::newRow("short negative padded before sign") << "k4100"
                                                       << "0-dec1a6f29b8847";
}

void TestCatalogImporters::stableIds() {
    QFETCH(QString, text);
    QFETCH(QString, id);
    QCOMPARE(stableId(text), id);
}

// The address path, the file extension and the #EXTINF duration decide together. A duration of -1
// marks a live stream but does not overrule a movie or series path.
void TestCatalogImporters::classify_data() {
    QTest::addColumn<QString>("extinf");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("vod");
    QTest::newRow("movie path, live duration") << "-1"
                                               << "http://h/movie/u/p/1.ts" << true;
    QTest::newRow("series path") << "-1"
                                 << "http://h/SERIES/u/p/1" << true;
    // Under /live/ the extension is not enough. The next row has the same address with a length of
    // 3600 and becomes vod.
    QTest::newRow("mkv under live") << "-1"
                                    << "http://h/live/u/p/1.mkv" << false;
    QTest::newRow("mkv under live with a length") << "3600"
                                                  << "http://h/live/u/p/1.mkv" << true;
    // The query is set aside before the extension is looked at, and case does not matter.
    QTest::newRow("mp4 with query") << "-1"
                                    << "http://h/v/film.MP4?token=1" << true;
    // The extension counts at the end of the path, not in the middle of it.
    QTest::newRow("extension inside the path") << "-1"
                                               << "http://h/v/film.mp4/index.m3u8" << false;
    QTest::newRow("no extinf, webm") << ""
                                     << "http://h/a.webm" << true;
    QTest::newRow("stream") << "-1"
                            << "http://h/live/u/p/1.ts" << false;
}

void TestCatalogImporters::classify() {
    QFETCH(QString, extinf);
    QFETCH(QString, url);
    QFETCH(bool, vod);
    // Without an #EXTINF value the address stands alone on its line, which gives an entry with no
    // name or duration of its own.
    const QString text =
        extinf.isEmpty() ? url : QStringLiteral("#EXTINF:%1,N\n%2").arg(extinf, url);
    const M3uPlaylist p = parseM3u(QStringLiteral("#EXTM3U\n") + text + u'\n');
    QCOMPARE(classifyM3uEntry(p.entries().at(0)), vod ? ItemKind::vod : ItemKind::live);
}

// One playlist covers the main paths: headers from an option line and from the address, fallbacks
// for logo and guide id, an entry without a group, a film among channels and an address that
// cannot be used.
void TestCatalogImporters::m3uRowsAndCategories() {
    const ImportReport report = m3u(
        "#EXTM3U\n"
        "#EXTINF:-1 tvg-id=\"c1\" tvg-logo=\"http://l/1.png\" group-title=\"Noticias\",Canal 1\n"
        "#EXTVLCOPT:http-user-agent=UA/1\nhttp://h/1.ts|Referer=http://r/\n"
        "#EXTINF:-1 tvg-name=\"Dos\" logo=\"http://l/2.png\",Canal 2\nhttp://h/2.ts\n"
        "#EXTINF:7200 group-title=\"Noticias\",Película\nhttp://h/movie/3.mp4\n"
        "#EXTINF:-1 group-title=\"Noticias\",Canal 3\nftp://h/3\n");
    // Four entries, but the ftp address is not accepted: it ends up in the warning and creates no
    // row.
    QCOMPARE(report.inserted, 3);
    QCOMPARE(report.categories, 3);
    QCOMPARE(report.duplicates, 0);
    QCOMPARE(report.warnings, QStringList{"1 entradas sin URL válida se han ignorado."});

    const QString news = stableId(QStringLiteral("live|Noticias"));
    const QString none = stableId(QStringLiteral("live|__sin_categoria__"));
    const QString newsVod = stableId(QStringLiteral("vod|Noticias"));
    QCOMPARE(rows(db(), "SELECT kind, ext_id, name, sort FROM categories ORDER BY sort"),
             (QStringList{"live|" + news + "|Noticias|0", "live|" + none + "|Sin categoría|1",
                          "vod|" + newsVod + "|Noticias|2"}));
    // Pinned as a literal, since the other expectations call stableId() themselves and would
    // follow a change in it.
    QCOMPARE(none, QStringLiteral("13d20612043f7465"));

    // Película is written last but comes before Canal 2, as item numbers count within a kind and
    // `kind` settles the tie. The "|Referer=" part has left the address and joined the user agent
    // in `headers`. Canal 2 takes its guide id from tvg-name, yet its own id is hashed with an
    // empty tvg-id.
    QCOMPARE(
        rows(db(), "SELECT kind, ext_id, name, category_ext_id, logo, epg_channel_id, stream_url, "
                   "headers, container_ext, added_at, rating, year FROM items ORDER BY sort, kind"),
        (QStringList{
            "live|" + stableId(QStringLiteral("live|c1|Canal 1|Noticias")) + "|Canal 1|" + news +
                R"(|http://l/1.png|c1|http://h/1.ts|{"User-Agent":"UA/1","Referer":"http://r/"}|NULL|NULL|NULL|NULL)",
            "vod|" + stableId(QStringLiteral("vod||Película|Noticias")) + "|Película|" + newsVod +
                "|NULL|NULL|http://h/movie/3.mp4|NULL|NULL|NULL|NULL|NULL",
            "live|" + stableId(QStringLiteral("live||Canal 2|__sin_categoria__")) + "|Canal 2|" +
                none + "|http://l/2.png|Dos|http://h/2.ts|NULL|NULL|NULL|NULL|NULL",
        }));
}

// The id is made of kind, tvg-id, name and group, so entries alike in these collide. The first
// keeps the plain id and later ones get "#2" and "#3" in playlist order. Three copies therefore
// mean two duplicates, but four rows with Other.
void TestCatalogImporters::m3uDuplicates() {
    const QByteArray entry = "#EXTINF:-1 tvg-id=\"x\" group-title=\"G\",Same\nhttp://h/a\n";
    const ImportReport report =
        m3u("#EXTM3U\n" + entry + entry + entry +
            "#EXTINF:-1 tvg-id=\"x\" group-title=\"G\",Other\nhttp://h/b\n");
    const QString x = stableId(QStringLiteral("live|x|Same|G"));
    QCOMPARE(report.duplicates, 2);
    QCOMPARE(report.inserted, 4);
    QCOMPARE(rows(db(), "SELECT ext_id FROM items ORDER BY sort"),
             (QStringList{x, x + "#2", x + "#3", stableId(QStringLiteral("live|x|Other|G"))}));
}

// Type "default" is filled in when there is a source or a day count above zero and no type was
// given.
void TestCatalogImporters::m3uCatchup_data() {
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("expected"); // type|days|source
    QTest::newRow("none") << ""
                          << "NULL|NULL|NULL";
    QTest::newRow("days only") << R"(catchup-days="7")"
                               << "default|7|NULL";
    // Zero days is kept as a number but does not switch catch-up on, so the type stays null.
    QTest::newRow("timeshift zero") << R"(timeshift="0")"
                                    << "NULL|0|NULL";
    QTest::newRow("timeshift") << R"(timeshift=" 3 ")"
                               << "default|3|NULL";
    // catchup-days wins by being present, even when its value is no number; timeshift is then not
    // consulted.
    QTest::newRow("days win over timeshift") << R"(catchup-days="x" timeshift="3")"
                                             << "NULL|NULL|NULL";
    // A blank value counts as absent, so here timeshift does get its turn.
    QTest::newRow("blank days fall back") << R"(catchup-days=" " timeshift="2")"
                                          << "default|2|NULL";
    QTest::newRow("type given") << R"(catchup="shift" catchup-days="1")"
                                << "shift|1|NULL";
    QTest::newRow("source only") << R"(catchup-source="?utc={utc}")"
                                 << "default|NULL|?utc={utc}";
    QTest::newRow("one plus") << R"(catchup-days="+5")"
                              << "default|5|NULL";
    // A single leading plus is accepted, a second sign is not, and the whole value is then
    // dropped.
    QTest::newRow("two signs") << R"(catchup-days="+-5")"
                               << "NULL|NULL|NULL";
}

void TestCatalogImporters::m3uCatchup() {
    QFETCH(QString, attributes);
    QFETCH(QString, expected);
    m3u("#EXTM3U\n#EXTINF:-1 " + attributes.toUtf8() + ",C\nhttp://h/c\n");
    QCOMPARE(rows(db(), "SELECT catchup_type, catchup_days, catchup_source FROM items"),
             QStringList{expected});
}

// An import is one transaction: whether it is cancelled or refused, the earlier rows must stay as
// they were.
void TestCatalogImporters::m3uFailuresRollBack() {
    m3u("#EXTM3U\n#EXTINF:-1,Old\nhttp://h/old\n");
    // Takes whole rows, so a changed column would be noticed as well as an added or lost item.
    const QStringList before = rows(db(), "SELECT * FROM items");

    QByteArray big = "#EXTM3U\n";
    // Bare addresses without the old entry, so a half-done import would alter the table visibly.
    for (int i = 0; i < 1500; ++i)
        big += "http://h/" + QByteArray::number(i) + '\n';
    int asked = 0;
    QVERIFY_THROWS_EXCEPTION(ImportCancelled, importM3u(catalog(), 1, parseM3u(big), [&] {
                                 ++asked;
                                 return true;
                             }));
    // The first "yes" is final: the importer stops there and does not ask again.
    QCOMPARE(asked, 1);
    QCOMPARE(rows(db(), "SELECT * FROM items"), before);

    try {
        // Source 7 was not created, so the import has to fail with a message that names it. QFAIL
        // catches the case where it returns normally.
        importM3u(catalog(), 7, parseM3u(big), [] { return false; });
        QFAIL("imported into a missing list");
    } catch (const CatalogDbError& e) {
        QCOMPARE(e.message(), QStringLiteral("La lista 7 no existe."));
    }
}

// Names are cleaned for storage: runs of blanks shrink to one space, control characters and
// direction overrides vanish, and letters and marks remain.
void TestCatalogImporters::m3uNames_data() {
    // Written into the #EXTINF line as its name and as its group; a line never holds a
    // CR or LF of its own.
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << u"Canal 1"_s << u"Canal 1"_s;
    QTest::newRow("tabs become one space") << u"Canal\t\t1"_s << u"Canal 1"_s;
    // Just the escape character itself is removed; "[31m" behind it is ordinary text and stays.
    QTest::newRow("control characters go") << u"Ca\x01nal\x1b[31m 1\x7f"_s << u"Canal[31m 1"_s;
    QTest::newRow("right-to-left override") << u"evil\u202Eexe.live"_s << u"evilexe.live"_s;
    // The nine characters are U+202A to U+202E and U+2066 to U+2069.
    QTest::newRow("every override and isolate")
        << u"a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i"_s << u"abcdefghi"_s;
    // U+200F is a mark, not an override, and must survive next to right-to-left text.
    QTest::newRow("marks and accents stay")
        << u"Caf\u00e9 \u200F\u05D0"_s << u"Caf\u00e9 \u200F\u05D0"_s;
    // Once cleaned, the name is empty, so the placeholder replaces it.
    QTest::newRow("nothing left") << u"\x01\x02"_s << u"Sin nombre"_s;
}

void TestCatalogImporters::m3uNames() {
    QFETCH(QString, sent);
    QFETCH(QString, stored);
    const QByteArray name = sent.toUtf8();
    // The name goes in twice, as group and as title, so one row covers both columns.
    m3u("#EXTM3U\n#EXTINF:-1 group-title=\"" + name + "\"," + name + "\nhttp://h/1.ts\n");
    QCOMPARE(rows(db(), "SELECT name FROM items"), QStringList{stored});
    QCOMPARE(rows(db(), "SELECT name FROM categories"), QStringList{stored});
    // Ids stay those of the name as sent: favourites and positions keep their items.
    QCOMPARE(rows(db(), "SELECT ext_id FROM items"),
             QStringList{stableId(QString::fromUtf8("live||" + name + "|" + name))});
}

// Values that come from the list's own address are stored as markers naming where to find them,
// such as {lumivo:q:token} for the query parameter "token". The stored rows then do not hold the
// values, and reveal() can put them back.
void TestCatalogImporters::m3uCredentialAddresses_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("stored");
    QTest::newRow("user and password in the path")
        << "http://p.example/get.php?username=ana&password=s3cr3t&type=m3u_plus"
        << "http://p.example:8080/live/ana/s3cr3t/12.ts"
        << "http://p.example:8080/live/{lumivo:q:username}/{lumivo:q:password}/12.ts";
    QTest::newRow("token in the query")
        << "https://p.example/list.m3u?token=abc123XYZ"
        << "https://cdn.example/hls/1.m3u8?token=abc123XYZ&x=1"
        << "https://cdn.example/hls/1.m3u8?token={lumivo:q:token}&x=1";
    // The part before the "@" has markers without "q:", since it does not come from the query.
    QTest::newRow("user info of the list")
        << "http://ana:pw@p.example/list.m3u"
        << "http://ana:pw@p.example/live/1.ts"
        << "http://{lumivo:user}:{lumivo:password}@p.example/live/1.ts";
    // "output=ts" must be left alone, or the ".ts" ending would be rewritten as well. The longer
    // value of `key` is replaced even though the channel sends it under another parameter name.
    QTest::newRow("short query values are not credentials")
        << "http://p.example/list.m3u?output=ts&key=abcd"
        << "http://p.example/live/1.ts?k=abcd"
        << "http://p.example/live/1.ts?k={lumivo:q:key}";
    // The value is compared in its decoded form, which contains a slash, so the match spans two
    // path segments.
    QTest::newRow("escaped in the list, plain in the channel")
        << "http://p.example/get.php?username=ana&password=p%40ss%2Fw"
        << "http://p.example/live/ana/p@ss/w/1.ts"
        << "http://p.example/live/{lumivo:q:username}/{lumivo:q:password}/1.ts";
    QTest::newRow("none carried") << "http://p.example/get.php?username=ana&password=s3cr3t"
                                  << "http://other.example/live/1.ts"
                                  << "http://other.example/live/1.ts";
    QTest::newRow("a list without credentials") << "http://p.example/list.m3u"
                                                << "http://p.example/live/1.ts"
                                                << "http://p.example/live/1.ts";
    // Text that already looks like a marker is written with "{lumivo:}" in front, so reveal() can
    // tell it from a real marker and give back the original address.
    QTest::newRow("a marker of our own in the address")
        << "http://p.example/list.m3u?token=abc123XYZ"
        << "http://p.example/{lumivo:q:token}/abc123XYZ"
        << "http://p.example/{lumivo:}q:token}/{lumivo:q:token}";
}

void TestCatalogImporters::m3uCredentialAddresses() {
    QFETCH(QString, list);
    QFETCH(QString, channel);
    QFETCH(QString, stored);
    // Built from the list's address, not the channel's; the same object later reveals the stored
    // text.
    const AddressCredentials credentials = AddressCredentials::of(list);
    importM3u(
        catalog(), 1,
        parseM3u("#EXTM3U\n#EXTINF:-1 catchup-source=\"" + channel.toUtf8() +
                 "?utc={utc}\",Canal\n" + channel.toUtf8() + "\n"),
        [] { return false; }, credentials);
    // The catch-up source is treated like the stream address, while its own "{utc}" placeholder
    // passes through untouched.
    QCOMPARE(rows(db(), "SELECT stream_url, catchup_source FROM items"),
             QStringList{stored + u'|' + stored + QStringLiteral("?utc={utc}")});
    // Put back from the list's address, it is the provider's address again.
    QCOMPARE(credentials.reveal(stored), channel);
    // The kind still follows the address as the provider wrote it.
    QCOMPARE(rows(db(), "SELECT kind FROM items"), QStringList{QStringLiteral("live")});
}

// Each JSON value is read in three ways: as text, as a 64-bit integer and as a double. "none"
// stands for no value, and a row may well have text but no number.
void TestCatalogImporters::xtreamFields_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("integer");
    QTest::addColumn<QString>("number");
    const QString none = QStringLiteral("none");
    // A null QByteArray means the key is left out of the object; see the body built in
    // xtreamFields().
    QTest::newRow("absent") << QByteArray() << none << none << none;
    QTest::newRow("null") << QByteArray("null") << none << none << none;
    // The word null inside quotes is treated like a real null, so it cannot end up as a name or an
    // id.
    QTest::newRow("text null") << QByteArray(R"("null")") << none << none << none;
    QTest::newRow("blank") << QByteArray(R"("  ")") << none << none << none;
    QTest::newRow("integer") << QByteArray("12") << "12"
                             << "12"
                             << "12";
    QTest::newRow("integer text") << QByteArray(R"(" 12 ")") << "12"
                                  << "12"
                                  << "12";
    QTest::newRow("double") << QByteArray("12.0") << "12.0"
                            << "12"
                            << "12";
    // The integer is cut towards zero: -7.9 gives -7, not -8.
    QTest::newRow("negative fraction") << QByteArray("-7.9") << "-7.9"
                                       << "-7"
                                       << "-7.9";
    // Text has to be a whole number to give an integer, whereas the bare JSON number 12.0 above is
    // converted.
    QTest::newRow("rating text") << QByteArray(R"("7.5")") << "7.5" << none << "7.5";
    QTest::newRow("not a number") << QByteArray(R"("N/A")") << "N/A" << none << none;
    QTest::newRow("empty text") << QByteArray(R"("")") << none << none << none;
    QTest::newRow("boolean") << QByteArray("true") << "true" << none << none;
    // The integer stops at the largest 64-bit value, while the text keeps every digit. The last
    // column has six significant digits because QString::number() prints doubles that way.
    QTest::newRow("huge integer") << QByteArray("123456789012345678901234")
                                  << "123456789012345678901234"
                                  << "9223372036854775807"
                                  << "1.23457e+23";
    QTest::newRow("id past 64 bits") << QByteArray("10000000000000000000") << "10000000000000000000"
                                     << "9223372036854775807"
                                     << "1e+19";
    QTest::newRow("negative past 64 bits")
        << QByteArray("-10000000000000000001") << "-10000000000000000001"
        << "-9223372036854775808"
        << "-1e+19";
    // A bare number beyond the range of a double has no value in any form; in quotes, further
    // down, it still has its text.
    QTest::newRow("past a double") << QByteArray("1e400") << none << none << none;
    // Too small for a double, so it becomes zero, and the text follows suit as "0.0" instead of
    // the digits sent.
    QTest::newRow("below a double") << QByteArray("1e-400") << "0.0"
                                    << "0"
                                    << "0";
    QTest::newRow("text past a double") << QByteArray(R"("1e400")") << "1e400" << none << none;
    QTest::newRow("text below a double") << QByteArray(R"("-1e-400")") << "-1e-400" << none << "0";
    QTest::newRow("text with one plus") << QByteArray(R"("+5")") << "+5"
                                        << "5"
                                        << "5";
    QTest::newRow("text with two signs") << QByteArray(R"("+-5")") << "+-5" << none << none;
    QTest::newRow("text with minus plus") << QByteArray(R"("-+5.5")") << "-+5.5" << none << none;
    QTest::newRow("object") << QByteArray(R"({"a":1})") << none << none << none;
    QTest::newRow("escapes") << QByteArray(R"("a\u00f1\"\/b")") << "añ\"/b" << none << none;
    // A surrogate without its partner becomes U+FFFD, while the pair D83D DE00 joins into one
    // character.
    QTest::newRow("lone surrogate")
        << QByteArray(R"("x\ud800y\ud83d\ude00")") << "x\uFFFDy😀" << none << none;
}

void TestCatalogImporters::xtreamFields() {
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    QFETCH(QString, integer);
    QFETCH(QString, number);
    // Tests for null rather than empty, as "absent" means no key at all.
    const QByteArray body =
        value.isNull() ? QByteArray(R"([{"other":1}])") : R"([{"v":)" + value + R"(, "w": 1}])";
    const XtreamCatalogData data = xtream(body, "[]");
    // The order of the keys sets the order of the fields, so f[0] is "v" whatever the object looks
    // like.
    static constexpr std::string_view kKeys[] = {"v", "w"};
    int calls = 0;
    forEachXtreamObject(data.body(XtreamCatalogData::List::liveCategories), kKeys,
                        [&](std::span<const XtreamField> f) {
                            ++calls;
                            // Works on the three optional types at once. The branch is settled at
                            // compile time because QString::number() does not take a QString.
                            const auto show = [](const auto& v) -> QString {
                                if (!v)
                                    return QStringLiteral("none");
                                if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, QString>)
                                    return *v;
                                else
                                    return QString::number(*v);
                            };
                            QCOMPARE(show(f[0].text()), text);
                            QCOMPARE(show(f[0].integer()), integer);
                            QCOMPARE(show(f[0].number()), number);
                        });
    // The comparisons sit inside the callback, so without this count a reader that found no object
    // would pass.
    QCOMPARE(calls, 1);
}

// Entities are decoded first and the result is cleaned, so a character written as a reference is
// treated like one sent directly.
void TestCatalogImporters::xtreamNames_data() {
    // Names as a panel sends them in its JSON, and as the pages show them.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << QByteArray("Noticias") << "Noticias";
    QTest::newRow("ampersand") << QByteArray("ES | Noticias &amp; Info") << "ES | Noticias & Info";
    QTest::newRow("the named five")
        << QByteArray("&lt;b&gt; &quot;x&quot; &apos;y&apos; &amp;") << "<b> \"x\" 'y' &";
    QTest::newRow("decimal and hexadecimal")
        << QByteArray("Caf&#233; &#x1F4FA; &#X41;") << QString::fromUtf8("Café 📺 A");
    // A single round: "&amp;amp;" becomes "&amp;", and the result is not decoded again.
    QTest::newRow("decoded once") << QByteArray("&amp;amp; &amp;lt;") << "&amp; &lt;";
    // Only the five XML names are known, and in lower case; HTML names and "&AMP;" stay as text.
    QTest::newRow("other names stay") << QByteArray("&nbsp;&eacute;&AMP;") << "&nbsp;&eacute;&AMP;";
    QTest::newRow("no semicolon, no number")
        << QByteArray("A &amp B &#; &#x; &#12a; &") << "A &amp B &#; &#x; &#12a; &";
    // Zero, a surrogate, 1114112 (one past U+10FFFF) and a number beyond 32 bits: none is a
    // character, so the references stay as sent.
    QTest::newRow("numbers that name no character")
        << QByteArray("&#0; &#xD800; &#1114112; &#99999999999;")
        << "&#0; &#xD800; &#1114112; &#99999999999;";
    // A raw literal, so the backslashes reach the JSON parser, which turns them into control
    // characters. CR and LF together give one space.
    QTest::newRow("line breaks become one space")
        << QByteArray(R"(Canal\r\n1\tHD)") << "Canal 1 HD";
    QTest::newRow("a decoded line break too") << QByteArray("Canal&#13;&#10;1") << "Canal 1";
    QTest::newRow("control characters go") << QByteArray(R"(A\u0000B\u001bC\u007f)") << "ABC";
    QTest::newRow("right-to-left override")
        << QByteArray(R"(evil\u202eexe.live)") << "evilexe.live";
    QTest::newRow("a decoded override too") << QByteArray("evil&#x202E;exe.live") << "evilexe.live";
    QTest::newRow("isolates") << QByteArray(R"(a\u2066b\u2067c\u2068d\u2069e)") << "abcde";
}

void TestCatalogImporters::xtreamNames() {
    // The same name for a category, a channel, a movie and a series.
    QFETCH(QByteArray, sent);
    QFETCH(QString, stored);
    // Put between quotes without escaping, so the rows must already be valid JSON string contents.
    const QByteArray name = "\"" + sent + "\"";
    const QByteArray category = R"([{"category_id":"1","category_name":)" + name + "}]";
    const QByteArray stream = R"([{"stream_id":1,"category_id":"1","name":)" + name + "}]";
    const QByteArray series = R"([{"series_id":1,"category_id":"1","name":)" + name + "}]";
    // Id 1 is used in all three kinds and must not clash, as ids are kept apart by kind.
    importXtream(catalog(), 1, xtream(category, stream, category, stream, category, series),
                 [] { return false; });
    QCOMPARE(rows(db(), "SELECT name FROM categories ORDER BY kind"),
             (QStringList{stored, stored, stored}));
    QCOMPARE(rows(db(), "SELECT name FROM items ORDER BY kind"),
             (QStringList{stored, stored, stored}));
}

// Numbers come bare and quoted, optional fields are blank, null or missing, and some values need a
// fallback, so one import runs through most conversions.
void TestCatalogImporters::xtreamImport() {
    const ImportReport report = importXtream(
        catalog(), 1,
        xtream(
            R"([{"category_id":"1","category_name":"Noticias"},{"category_id":2},{"category_id":null,"category_name":"X"}])",
            R"([{"stream_id":101,"name":"Canal 1","category_id":"1","stream_icon":"http://i/1.png",
                    "epg_channel_id":"c1.es","added":"1700000000","tv_archive":"1","tv_archive_duration":"3"},
                   {"stream_id":"102","name":" Canal 2 ","category_id":1,"stream_icon":"","epg_channel_id":null,
                    "added":1700000001,"tv_archive":0,"tv_archive_duration":5}])",
            R"([{"category_id":"10","category_name":"Cine"}])",
            R"([{"stream_id":5001,"name":"Película","category_id":"10","stream_icon":"http://i/m.jpg",
                    "container_extension":"mkv","added":"1600000000","rating":"7.5","year":"2019"},
                   {"stream_id":5002,"name":"Otra","rating":"N/A","year":2001.9,"rating":8}])",
            R"([{"category_id":"20","category_name":"Series"}])",
            R"([{"series_id":"9","name":"Serie","category_id":"20","cover":"http://i/s.jpg",
                    "last_modified":"1650000000","added":"1","rating":"","releaseDate":"2019-05-01"},
                   {"series_id":10,"name":"Sin fecha","added":"42","year":"x","releaseDate":"1999"}])"),
        [] { return false; });
    QCOMPARE(report.inserted, 6);
    // Two live categories, one vod and one series. The live one whose id is null is skipped
    // without a warning, and the one without a name is stored as "Sin nombre".
    QCOMPARE(report.categories, 4);
    QCOMPARE(report.warnings, QStringList{});

    // Here the numbering starts again at 0 for each kind, unlike the playlist categories above.
    QCOMPARE(rows(db(), "SELECT kind, ext_id, name, sort FROM categories ORDER BY kind, sort"),
             (QStringList{"live|1|Noticias|0", "live|2|Sin nombre|1", "series|20|Series|0",
                          "vod|10|Cine|0"}));
    // Canal 2 has tv_archive 0, so its duration of 5 is ignored. Otra sends "rating" twice and the
    // later 8 counts; its year 2001.9 is cut to 2001. Serie takes last_modified over added, while
    // Sin fecha has just added and uses that. Both series get their year from releaseDate, the
    // second because "x" is no year.
    QCOMPARE(rows(db(),
                  "SELECT kind, ext_id, name, category_ext_id, logo, epg_channel_id, stream_url, "
                  "container_ext, added_at, rating, year, catchup_type, catchup_days FROM items "
                  "ORDER BY kind, sort"),
             (QStringList{
                 "live|101|Canal 1|1|http://i/1.png|c1.es|NULL|NULL|1700000000|NULL|NULL|xtream|3",
                 "live|102|Canal 2|1|NULL|NULL|NULL|NULL|1700000001|NULL|NULL|NULL|NULL",
                 "series|9|Serie|20|http://i/s.jpg|NULL|NULL|NULL|1650000000|NULL|2019|NULL|NULL",
                 "series|10|Sin fecha|NULL|NULL|NULL|NULL|NULL|42|NULL|1999|NULL|NULL",
                 "vod|5001|Película|10|http://i/m.jpg|NULL|NULL|mkv|1600000000|7.5|2019|NULL|NULL",
                 "vod|5002|Otra|NULL|NULL|NULL|NULL|NULL|NULL|8.0|2001|NULL|NULL",
             }));
}

void TestCatalogImporters::xtreamOutOfRangeNumbers() {
    // One number past a double's range leaves its field null and the list whole; ids
    // past 64 bits keep their digits, so two of them never collide, and a second
    // import finds them again.
    const QByteArray vod =
        R"([{"stream_id":10000000000000000000,"name":"A","rating":1e400,"added":1e400},
            {"stream_id":10000000000000000001,"name":"B","rating":1e-400,"year":2001}])";
    // The second pass must recognise both ids: two updates, with nothing inserted or removed. Had
    // the ids been limited to 64 bits, both would be 9223372036854775807.
    for (int pass = 0; pass < 2; ++pass) {
        const ImportReport report =
            importXtream(catalog(), 1, xtream("[]", "[]", "[]", vod), [] { return false; });
        QCOMPARE(report.inserted, pass == 0 ? 2 : 0);
        QCOMPARE(report.updated, pass == 0 ? 0 : 2);
        QCOMPARE(report.removed, 0);
    }
    QCOMPARE(
        rows(db(), "SELECT ext_id, rating, added_at, year FROM items ORDER BY sort"),
        (QStringList{"10000000000000000000|NULL|NULL|NULL", "10000000000000000001|0.0|NULL|2001"}));
}

// Seven elements: one is stored, three objects lack a usable id or name and are counted, and the
// number, the text and the array are passed over without being counted.
void TestCatalogImporters::xtreamSkipsAndCounts() {
    const ImportReport report = importXtream(
        catalog(), 1,
        xtream(
            "[]",
            R"([{"stream_id":"null","name":"A"},{"stream_id":1,"name":"  "},{"stream_id":2,"name":"B"},
                          7, "text", [1], {"name":"no id"}])"),
        [] { return false; });
    QCOMPARE(report.inserted, 1);
    QCOMPARE(report.warnings, QStringList{"3 elementos sin id o nombre se han ignorado."});
}

void TestCatalogImporters::xtreamOddBodies() {
    // Empty replies, the account object instead of a list, and invalid UTF-8.
    const ImportReport report =
        importXtream(catalog(), 1,
                     xtream("", R"({"user_info":{"auth":1}})", " ",
                            "[{\"stream_id\":1,\"name\":\"Caf\xe9\"}]", "null", "[]"),
                     [] { return false; });
    // The one item comes from the vod list; the other five bodies add nothing and raise no error.
    QCOMPARE(report.inserted, 1);
    QCOMPARE(rows(db(), "SELECT name FROM items"), QStringList{"Caf\uFFFD"});
}

// The second body holds a complete item before it breaks off, so that item may already have been
// written when the error appears. The rollback must remove it and leave "Kept" as it was.
void TestCatalogImporters::xtreamMalformedRollsBack() {
    importXtream(catalog(), 1, xtream("[]", R"([{"stream_id":1,"name":"Kept"}])"),
                 [] { return false; });
    const QStringList before = rows(db(), "SELECT * FROM items");
    QVERIFY_THROWS_EXCEPTION(
        FormatError,
        importXtream(catalog(), 1, xtream("[]", R"([{"stream_id":2,"name":"New"},{"stream_id":)"),
                     [] { return false; }));
    QCOMPARE(rows(db(), "SELECT * FROM items"), before);
}

LUMIVO_TEST_MAIN(TestCatalogImporters)
#include "tst_catalog_importers.moc"

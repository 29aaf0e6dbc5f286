/*
 * Builds the JSON and XMLTV replies of a made-up TV provider from nothing but the sizes in m_size.
 * The constructor fills m_all, m_byCategory and m_xmltv once, and list() then only looks finished
 * bodies up. vodInfo(), seriesInfo() and shortEpg() store nothing: they work each reply out from
 * the id, with the same modulo formulas as the builders, so a formula changed in one place must
 * change in the other too. Field types vary with the index, so one field can be a number, a text
 * or null.
 */
#include "provider_catalog.h"

#include "tool_main.h"

#include <QDateTime>
#include <QTimeZone>

#include <array>

namespace lumivo::tools {

namespace {

// Movie ids start here, so index 7 has id 100007. vodInfo() subtracts this again to get the index
// back.
constexpr int kFirstMovieId = 100000;

QByteArray num(qint64 n) {
    return QByteArray::number(n);
}

QByteArray str(const QString& s) {
    return jsonString(s);
}

// A number as JSON text: 5 becomes "5" with its quotes. The builders mix this with num(), so a
// client has to accept both forms.
QByteArray quoted(qint64 n) {
    return '"' + QByteArray::number(n) + '"';
}

// The ampersand goes first; replaced later, it would also hit the ones just written and turn &lt;
// into &amp;lt;.
QString xmlEscape(QString s) {
    return s.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}

QString epgId(int liveId) {
    return QStringLiteral("canal%1.es").arg(liveId);
}

// Ids 10, 20, 30 and so on have no guide. The channel list, the XMLTV guide and shortEpg() all ask
// here, which keeps them in agreement.
bool hasEpg(int liveId) {
    return liveId % 10 != 0;
}

QString genre(int i) {
    static const char* names[] = {"Drama",      "Comedia",   "Acción",
                                  "Documental", "Animación", "Ciencia ficción"};
    return QString::fromUtf8(names[i % 6]);
}

// Ratings as providers send them: texts, numbers, blanks and "N/A".
QByteArray rating(int i) {
    // Counted from index 0, the first five values are the text "5.0", the number 6.1, an empty
    // text, the text "N/A" and the number 7.
    switch (i % 5) {
    case 0:
        // i % 5 is 0 in this case, so the text is "5.0" for even i and "5.5" for odd i.
        return str(QStringLiteral("%1.%2").arg(5 + i % 5).arg(i % 10));
    case 1:
        // Goes from 6.1 at i = 1 up to 9.6 at i = 36, then starts over at i = 41.
        return QByteArray::number(6.0 + (i % 40) / 10.0, 'f', 1);
    case 2:
        return str(QString());
    case 3:
        return str(QStringLiteral("N/A"));
    default:
        return num(7);
    }
}

// Appends one element to a list body and to its category's body.
void add(QByteArray& all, QHash<QString, QByteArray>& byCategory, const QString& category,
         const QByteArray& item) {
    // The caller starts the body with "[", so a size above 1 means an element is already there and
    // a comma is due.
    all += all.size() > 1 ? "," : "";
    all += item;
    // The lookup creates an empty body for a category seen for the first time; the opening bracket
    // is added below. A category without elements therefore gets no entry at all.
    QByteArray& part = byCategory[category];
    if (part.isEmpty())
        part = "[";
    else
        part += ',';
    part += item;
}

// Ends the bodies that add() left open. Call it once, after the last add(), or the stored JSON is
// malformed.
void close(QByteArray& all, QHash<QString, QByteArray>& byCategory) {
    all += ']';
    for (auto it = byCategory.begin(); it != byCategory.end(); ++it)
        it.value() += ']';
}

// Ids count up from firstId while names count from 1: firstId 101 gives "Películas 1" the id 101.
// A count of 0 gives an empty list.
QByteArray categories(int count, int firstId, const QString& prefix) {
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += "{\"category_id\":" + quoted(firstId + i) +
               ",\"category_name\":" + str(QStringLiteral("%1 %2").arg(prefix).arg(i + 1)) +
               ",\"parent_id\":0}";
    }
    return out + ']';
}

// Formats in UTC, so the text does not depend on the time zone of the machine.
QString stamp(qint64 seconds, const char* format) {
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
        .toString(QString::fromLatin1(format));
}

// The CRC-32 that PNG chunks carry, taken byte by byte from a table that is built on the first
// call and then kept.
quint32 crc32(const QByteArray& bytes) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            // Each entry is the remainder of one byte value after eight single-bit steps, lowest
            // bit first.
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : bytes)
        c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG stores its integers with the highest byte first: 64 becomes 00 00 00 40.
QByteArray bigEndian(quint32 v) {
    QByteArray out(4, 0);
    for (int i = 0; i < 4; ++i)
        out[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return out;
}

// The length counts the data alone, while the checksum covers the type and the data.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

} // namespace

// Writes the whole PNG by hand: signature, header, one block of compressed pixels and the end
// chunk. The picture is one colour inside a white border four pixels wide. Id 1 gives red 77,
// green 123 and blue 171; ids 200 apart share a colour.
QByteArray ProviderCatalog::logoPng(int id) {
    constexpr int kSide = 64;
    // Colours that differ from one channel to the next.
    const char r = char(40 + id * 37 % 200);
    const char g = char(40 + id * 83 % 200);
    const char b = char(40 + id * 131 % 200);
    QByteArray rows;
    // Each row is one filter byte and three bytes per pixel, 193 in all, which makes 12352 for 64
    // rows.
    rows.reserve(kSide * (1 + 3 * kSide));
    for (int y = 0; y < kSide; ++y) {
        rows += '\0'; // no filter
        for (int x = 0; x < kSide; ++x) {
            const bool border = x < 4 || y < 4 || x >= kSide - 4 || y >= kSide - 4;
            rows += border ? char(255) : r;
            rows += border ? char(255) : g;
            rows += border ? char(255) : b;
        }
    }
    // qCompress gives a zlib stream after four bytes of length.
    const QByteArray zlib = qCompress(rows).mid(4);
    // After width and height come 8 bits per channel and colour type 2, which is plain RGB. The
    // explicit length is needed because the literal contains zero bytes, which would otherwise end
    // it early.
    const QByteArray header = bigEndian(kSide) + bigEndian(kSide) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) +
           pngChunk("IEND", {});
}

// The lists, the guide and shortEpg() take the name from here, so they match. Names with id % 4
// equal to 3 contain an ampersand, which is why the XML needs xmlEscape().
QString ProviderCatalog::liveName(int id) {
    switch (id % 4) {
    case 0:
        return QStringLiteral("Canal %1 HD").arg(id);
    case 1:
        return QStringLiteral("ES: Noticias %1").arg(id);
    case 2:
        return QStringLiteral("Televisión Española %1").arg(id);
    default:
        return QStringLiteral("Deportes & Más %1 FHD").arg(id);
    }
}

ProviderCatalog::ProviderCatalog(const CatalogSize& size)
    : m_size(size) {
    // The first ids 1, 101 and 201 must match the bases used for category_id in the builders.
    // Category lists go into m_all only, so list() ignores a category id for them.
    m_all.insert(QStringLiteral("get_live_categories"),
                 categories(size.liveCategories, 1, QStringLiteral("Canales")));
    m_all.insert(QStringLiteral("get_vod_categories"),
                 categories(size.vodCategories, 101, QStringLiteral("Películas")));
    m_all.insert(QStringLiteral("get_series_categories"),
                 categories(size.seriesCategories, 201, QStringLiteral("Series")));
    buildLive();
    buildMovies();
    buildSeries();
    buildXmltv();
}

void ProviderCatalog::buildLive() {
    QByteArray all = "[";
    QHash<QString, QByteArray> parts;
    for (int i = 0; i < m_size.live; ++i) {
        const int id = i + 1;
        // Categories are dealt out in turn: with 20 of them, channel 21 is back in category 1.
        // std::max avoids a division by zero when there are none; every channel then names
        // category 1.
        const QString category = QString::number(1 + i % std::max(1, m_size.liveCategories));
        // Every fifth channel has an archive of 7. Its flag is the text "1" for odd ids such as 5
        // and the number 1 for even ids such as 10.
        const bool archive = id % 5 == 0;
        // Every fiftieth stream_id is sent as text, and channels without a guide have a null
        // epg_channel_id.
        QByteArray item =
            "{\"num\":" + num(id) + ",\"name\":" + str(liveName(id)) +
            ",\"stream_type\":\"live\",\"stream_id\":" + (id % 50 == 0 ? quoted(id) : num(id)) +
            ",\"stream_icon\":" +
            str(m_size.logoBase.isEmpty()
                    ? QStringLiteral("http://img.fake.invalid/live/%1.png").arg(id)
                    : QStringLiteral("%1/live/%2.png").arg(m_size.logoBase).arg(id)) +
            ",\"epg_channel_id\":" + (hasEpg(id) ? str(epgId(id)) : QByteArray("null")) +
            ",\"added\":" + quoted(1700000000 + i) + ",\"category_id\":" + str(category) +
            ",\"custom_sid\":\"\",\"tv_archive\":" + (archive ? (id % 2 ? "\"1\"" : "1") : "0") +
            ",\"direct_source\":\"\",\"tv_archive_duration\":" + (archive ? "7" : "0") + "}";
        add(all, parts, category, item);
    }
    close(all, parts);
    m_all.insert(QStringLiteral("get_live_streams"), all);
    m_byCategory.insert(QStringLiteral("get_live_streams"), parts);
}

void ProviderCatalog::buildMovies() {
    QByteArray all = "[";
    QHash<QString, QByteArray> parts;
    for (int i = 0; i < m_size.movies; ++i) {
        const int id = kFirstMovieId + i;
        const QString category = QString::number(101 + i % std::max(1, m_size.vodCategories));
        // Years run from 1980 to 2024 and start over at index 45.
        const int year = 1980 + i % 45;
        // Only odd indexes carry a year field, and every third movie from index 0 is mkv. The
        // qint64 keeps the product behind the added time from overflowing before the modulo.
        QByteArray item =
            "{\"num\":" + num(i + 1) +
            ",\"name\":" + str(QStringLiteral("Película %1 (%2)").arg(i + 1).arg(year)) +
            ",\"stream_type\":\"movie\",\"stream_id\":" + num(id) + ",\"stream_icon\":" +
            str(QStringLiteral("http://img.fake.invalid/movie/%1.jpg").arg(id)) +
            ",\"rating\":" + rating(i) + ",\"rating_5based\":" + num(i % 6) +
            ",\"added\":" + quoted(1600000000 + qint64(i) * 37 % 90000000) +
            ",\"category_id\":" + str(category) +
            ",\"container_extension\":" + (i % 3 == 0 ? "\"mkv\"" : "\"mp4\"") +
            (i % 2 ? ",\"year\":" + quoted(year) : QByteArray()) +
            ",\"custom_sid\":null,\"direct_source\":\"\"}";
        add(all, parts, category, item);
    }
    close(all, parts);
    m_all.insert(QStringLiteral("get_vod_streams"), all);
    m_byCategory.insert(QStringLiteral("get_vod_streams"), parts);
}

void ProviderCatalog::buildSeries() {
    QByteArray all = "[";
    QHash<QString, QByteArray> parts;
    for (int i = 0; i < m_size.series; ++i) {
        const int id = i + 1;
        const QString category = QString::number(201 + i % std::max(1, m_size.seriesCategories));
        // Index 0 and every seventh after it have a null last_modified; the others have seconds as
        // text.
        QByteArray item =
            "{\"num\":" + num(id) + ",\"name\":" + str(QStringLiteral("Serie %1").arg(id)) +
            ",\"series_id\":" + num(id) +
            ",\"cover\":" + str(QStringLiteral("http://img.fake.invalid/series/%1.jpg").arg(id)) +
            ",\"plot\":" + str(QStringLiteral("Temporadas de la serie %1.").arg(id)) +
            ",\"cast\":\"\",\"director\":\"\",\"genre\":" + str(genre(i)) +
            ",\"releaseDate\":" + str(QStringLiteral("%1-05-01").arg(1990 + i % 35)) +
            ",\"last_modified\":" +
            (i % 7 == 0 ? QByteArray("null") : quoted(1650000000 + qint64(i) * 53 % 80000000)) +
            ",\"added\":" + quoted(1640000000 + i) + ",\"rating\":" + rating(i) +
            ",\"rating_5based\":" + num(i % 6) + ",\"backdrop_path\":[],\"youtube_trailer\":\"\"" +
            ",\"episode_run_time\":\"45\",\"category_id\":" + str(category) + "}";
        add(all, parts, category, item);
    }
    close(all, parts);
    m_all.insert(QStringLiteral("get_series"), all);
    m_byCategory.insert(QStringLiteral("get_series"), parts);
}

void ProviderCatalog::buildXmltv() {
    QByteArray out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
        "<tv generator-info-name=\"fake_provider\">\n";
    // All channels are written before the first programme, the order the XMLTV format expects.
    for (int id = 1; id <= m_size.live; ++id) {
        if (!hasEpg(id))
            continue;
        out += "<channel id=\"" + epgId(id).toUtf8() + "\"><display-name>" +
               xmlEscape(liveName(id)).toUtf8() + "</display-name></channel>\n";
    }
    // Every channel has its programmes at the same hours.
    QList<QByteArray> hours;
    // One stamp more than there are programmes, since the stop of programme h is hours[h + 1]. Six
    // hours need seven stamps.
    for (int h = 0; h <= m_size.epgHours; ++h)
        hours.append(stamp(m_size.epgStart + qint64(h) * 3600, "yyyyMMddHHmmss").toUtf8() +
                     " +0000");
    for (int id = 1; id <= m_size.live; ++id) {
        if (!hasEpg(id))
            continue;
        for (int h = 0; h < m_size.epgHours; ++h) {
            out += "<programme start=\"" + hours[h] + "\" stop=\"" + hours[h + 1] +
                   "\" channel=\"" + epgId(id).toUtf8() + "\"><title lang=\"es\">" +
                   xmlEscape(QStringLiteral("Programa %1 de %2").arg(h + 1).arg(liveName(id)))
                       .toUtf8() +
                   "</title><desc lang=\"es\">Emisión número " + QByteArray::number(h + 1) +
                   ".</desc></programme>\n";
        }
    }
    m_xmltv = out + "</tv>\n";
}

bool ProviderCatalog::isListAction(const QString& action) const {
    return m_all.contains(action);
}

// An unknown action gives an empty body, which differs from "[]", the body of a list without
// elements.
QByteArray ProviderCatalog::list(const QString& action, const QString& categoryId) const {
    if (categoryId.isEmpty())
        return m_all.value(action);
    if (!m_byCategory.contains(action))
        return m_all.value(action);
    // A category that no element uses, or that does not exist, has no entry and gets an empty
    // list.
    return m_byCategory.value(action).value(categoryId, "[]");
}

// Recomputes the movie from its index: id 100007 is index 7, so the name is "Película 8 (1987)",
// as in the list.
QByteArray ProviderCatalog::vodInfo(const QString& vodId) const {
    bool ok = false;
    const int id = vodId.toInt(&ok);
    const int i = id - kFirstMovieId;
    // An id that is no number or lies outside the list gets an empty array instead of an object.
    if (!ok || i < 0 || i >= m_size.movies)
        return "[]";
    const int year = 1980 + i % 45;
    const QString name = QStringLiteral("Película %1 (%2)").arg(i + 1).arg(year);
    return "{\"info\":{\"name\":" + str(name) + ",\"o_name\":" + str(name) +
           ",\"plot\":" + str(QStringLiteral("Argumento de la película %1.").arg(i + 1)) +
           ",\"genre\":" + str(genre(i)) +
           ",\"cast\":\"Actriz Uno, Actor Dos\",\"director\":\"Directora Tres\",\"releasedate\":" +
           str(QStringLiteral("%1-03-15").arg(year)) +
           ",\"duration_secs\":5400,\"duration\":\"01:30:00\"" + ",\"rating\":" + rating(i) +
           ",\"movie_image\":" +
           str(QStringLiteral("http://img.fake.invalid/movie/%1.jpg").arg(id)) +
           ",\"tmdb_id\":" + quoted(500 + i) + "},\"movie_data\":{\"stream_id\":" + num(id) +
           ",\"name\":" + str(name) +
           ",\"added\":" + quoted(1600000000 + qint64(i) * 37 % 90000000) +
           ",\"category_id\":" + str(QString::number(101 + i % std::max(1, m_size.vodCategories))) +
           ",\"container_extension\":" + (i % 3 == 0 ? "\"mkv\"" : "\"mp4\"") + "}}";
}

QByteArray ProviderCatalog::seriesInfo(const QString& seriesId) const {
    bool ok = false;
    const int id = seriesId.toInt(&ok);
    if (!ok || id < 1 || id > m_size.series)
        return "[]";
    // Gives one to three seasons of three to seven episodes. Series 7 has 2 seasons of 5.
    const int seasons = 1 + id % 3;
    const int perSeason = 3 + id % 5;
    QByteArray seasonList = "[";
    QByteArray episodes = "{";
    for (int s = 1; s <= seasons; ++s) {
        if (s > 1) {
            seasonList += ',';
            episodes += ',';
        }
        seasonList += "{\"season_number\":" + num(s) +
                      ",\"name\":" + str(QStringLiteral("Temporada %1").arg(s)) +
                      ",\"episode_count\":" + num(perSeason) + "}";
        episodes += '"' + num(s) + "\":[";
        for (int e = 1; e <= perSeason; ++e) {
            if (e > 1)
                episodes += ',';
            // Series 7, season 2, episode 3 is 7203. Season and episode add at most 307, so ids of
            // different series cannot meet.
            const qint64 episodeId = qint64(id) * 1000 + s * 100 + e;
            episodes +=
                "{\"id\":" + quoted(episodeId) + ",\"episode_num\":" + num(e) +
                ",\"title\":" + str(QStringLiteral("Serie %1 T%2E%3").arg(id).arg(s).arg(e)) +
                ",\"container_extension\":" + (e % 2 ? "\"mp4\"" : "\"mkv\"") +
                ",\"season\":" + num(s) +
                ",\"info\":{\"duration_secs\":2700,\"duration\":\"00:45:00\",\"plot\":" +
                str(QStringLiteral("Episodio %1.").arg(e)) + "}}";
        }
        episodes += ']';
    }
    // buildSeries() counts from index 0, so genre, date, rating and category use id - 1 here to
    // give the same values as the list.
    return "{\"seasons\":" + seasonList +
           "],\"info\":{\"name\":" + str(QStringLiteral("Serie %1").arg(id)) +
           ",\"cover\":" + str(QStringLiteral("http://img.fake.invalid/series/%1.jpg").arg(id)) +
           ",\"plot\":" + str(QStringLiteral("Temporadas de la serie %1.").arg(id)) +
           ",\"genre\":" + str(genre(id - 1)) +
           ",\"releaseDate\":" + str(QStringLiteral("%1-05-01").arg(1990 + (id - 1) % 35)) +
           ",\"rating\":" + rating(id - 1) + ",\"category_id\":" +
           str(QString::number(201 + (id - 1) % std::max(1, m_size.seriesCategories))) +
           "},\"episodes\":" + episodes + "}}";
}

// Unlike the other detail replies, an unknown channel or one without a guide still gets an object,
// with an empty listing.
QByteArray ProviderCatalog::shortEpg(const QString& streamId, int limit) const {
    bool ok = false;
    const int id = streamId.toInt(&ok);
    if (!ok || id < 1 || id > m_size.live || !hasEpg(id))
        return "{\"epg_listings\":[]}";
    QByteArray out = "{\"epg_listings\":[";
    // A limit of zero or less means 4, and no reply goes past the hours of the guide: limit 10
    // with 6 hours gives 6.
    const int count = std::min(limit > 0 ? limit : 4, m_size.epgHours);
    for (int h = 0; h < count; ++h) {
        // The same hourly grid as in buildXmltv(), so both guides give a programme the same times.
        const qint64 start = m_size.epgStart + qint64(h) * 3600;
        if (h)
            out += ',';
        const QString title = QStringLiteral("Programa %1 de %2").arg(h + 1).arg(liveName(id));
        // Title and description travel as Base64 of their UTF-8 bytes, and a client must decode
        // them. Channel 3 at h = 2 has the listing id 302.
        out += "{\"id\":" + quoted(qint64(id) * 100 + h) + ",\"epg_id\":\"1\",\"title\":" +
               str(QString::fromLatin1(title.toUtf8().toBase64())) +
               ",\"lang\":\"es\",\"start\":" + str(stamp(start, "yyyy-MM-dd HH:mm:ss")) +
               ",\"end\":" + str(stamp(start + 3600, "yyyy-MM-dd HH:mm:ss")) +
               ",\"description\":" + str(QString::fromLatin1(QByteArray("Emisión.").toBase64())) +
               ",\"channel_id\":" + str(epgId(id)) + ",\"start_timestamp\":" + quoted(start) +
               ",\"stop_timestamp\":" + quoted(start + 3600) + "}";
    }
    return out + "]}";
}

} // namespace lumivo::tools

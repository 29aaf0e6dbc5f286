/*
 * Builds the database that the catalog query benchmark reads, or keeps the one already at the path
 * if it carries the same signature. One seeded random engine runs through the item and guide
 * stages in a fixed order, so an added or moved draw changes whatever is drawn after it. Items
 * come first, then the guide, then favourites, history and positions that refer to items by their
 * numbers. The signature goes in last, so a half-built file is not taken for a finished one. Times
 * hang on one fixed moment instead of the computer's clock.
 */
#include "big_catalog.h"

#include "data/db/catalog_db.h"
#include "data/db/catalog_repository.h"
#include "data/db/catalog_writer.h"
#include "data/db/viewing_repository.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace lumivo::bench {

namespace {

// 2026-01-01 00:00 UTC.
constexpr qint64 kNowMs = 1'767'225'600'000;
constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;

// Frequent words first: names draw from the front more often, as real catalogs repeat
// articles and common words. Words beginning with "a" make up about a tenth.
const char* const kWords[] = {
    "la",      "el",       "de",       "los",      "las",     "en",       "del",    "y",
    "amor",    "casa",     "noche",    "vida",     "the",     "of",       "mundo",  "tiempo",
    "ciudad",  "historia", "guerra",   "mar",      "agua",    "alma",     "sol",    "luna",
    "fuego",   "camino",   "corazón",  "sombra",   "secreto", "familia",  "ángel",  "aventura",
    "azul",    "rojo",     "negro",    "blanco",   "verde",   "oro",      "plata",  "última",
    "primera", "gran",     "pequeño",  "nueva",    "viejo",   "hombre",   "mujer",  "niños",
    "amigos",  "hermanos", "padre",    "madre",    "hijo",    "rey",      "reina",  "tierra",
    "cielo",   "infierno", "papel",    "dinero",   "poder",   "juego",    "muerte", "sangre",
    "ley",     "orden",    "caos",     "deseo",    "destino", "silencio", "grito",  "viaje",
    "regreso", "fin",      "comienzo", "norte",    "sur",     "este",     "oeste",  "isla",
    "montaña", "río",      "bosque",   "desierto", "ocean",   "river",    "night",  "day",
    "love",    "war",      "king",     "queen",    "dark",    "light",    "star",   "wars",
    "man",     "woman",    "city",     "house",    "dream",   "last",     "first",  "lost",
    "time",    "life",     "death",    "blood",    "money",   "power",    "game",   "story",
    "road",    "home",     "abril",    "agosto",   "alto",    "antes",    "aire",   "arte",
    "astro",   "atlas",    "ayer",     "azar",     "barco",   "bala",     "beso",   "boda",
    "brujo",   "cabo",     "calle",    "campo",    "cara",    "carta",    "cero",   "ciego",
    "clave",   "cobra",    "copa",     "coro",     "cruz",    "dama",     "duelo",  "eco",
    "fama",    "faro",     "flor",     "fuga",     "gato",    "golpe",    "hielo",  "hora",
    "huella",  "idea",     "jardín",   "joya",     "lago",    "lobo",     "llave",  "lluvia",
    "mago",    "mapa",     "miedo",    "nube",     "ojo",     "ola",      "paz",    "perro",
    "piel",    "plan",     "playa",    "puerta",   "rayo",    "red",      "risa",   "roca",
    "rosa",    "ruta",     "santo",    "selva",    "señal",   "tango",    "tren",   "trono",
    "valle",   "vela",     "vidrio",   "viento",   "vino",    "voz",      "zona",   "zorro",
};
constexpr int kWordCount = int(sizeof(kWords) / sizeof(kWords[0]));

// Raise this when the generated content changes while the shape's numbers stay the same, for
// example after an edit to the word list or to the order of random draws. The signature sees
// nothing else of such a change, and an old file would be kept.
const char* const kShapeVersion = "catalog-queries-v1";

// Every number of the shape goes into the text, so changing one of them makes an existing file
// stale. A new field of the shape has to be added here too.
QString shapeSignature(const BigCatalogShape& s) {
    return QStringLiteral("%1 %2/%3 %4/%5 %6/%7 guide %8x%9x%10 extra/%11")
        .arg(kShapeVersion)
        .arg(s.liveItems)
        .arg(s.liveCategories)
        .arg(s.movies)
        .arg(s.movieCategories)
        .arg(s.series)
        .arg(s.seriesCategories)
        .arg(s.guideChannels)
        .arg(s.guideDays)
        .arg(s.programmesPerDay)
        .arg(s.extraGuideEvery);
}

// Makes item and programme titles of one to four words. It holds a reference to the caller's
// engine, so the engine must outlive it and each title moves the shared random sequence on.
class Names {
public:
    explicit Names(std::mt19937_64& random)
        : m_random(random) {}

    QString next() {
        std::uniform_int_distribution<int> length(1, 4);
        QString name;
        const int words = length(m_random);
        for (int i = 0; i < words; ++i) {
            // Squared uniform: the front of the list comes up far more often.
            const double r = m_unit(m_random);
            // With 192 words, r = 0.5 gives 0.25 * 192 = 48, so about half of the draws fall on
            // the first 48 words. The min keeps the index inside the list should r come out as
            // 1.0.
            const int index = std::min(kWordCount - 1, int(r * r * kWordCount));
            if (!name.isEmpty())
                name += u' ';
            // Decoded from UTF-8 first, so that upper-casing the first character also works for
            // accented words such as "ángel".
            QString word = QString::fromUtf8(kWords[index]);
            if (i == 0)
                word[0] = word[0].toUpper();
            name += word;
        }
        // About three names in ten end in a year from 1950 to 2024.
        if (m_unit(m_random) < 0.3)
            name += QStringLiteral(" %1").arg(1950 + int(m_unit(m_random) * 75));
        return name;
    }

private:
    std::mt19937_64& m_random;
    std::uniform_real_distribution<double> m_unit{0.0, 1.0};
};

// Answers no for a missing file, for one that is no database, and for one without the bench_shape
// table: SQLite's errors arrive as exceptions and count as a mismatch. Opening read-only keeps the
// check from creating or altering anything.
bool holdsShape(const QString& path, const QString& signature) {
    if (!QFile::exists(path))
        return false;
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT signature FROM bench_shape");
        // A table without a row also fails here, which is the state left by a run that stopped
        // between creating the table and filling it.
        return query.executeStep() &&
               QString::fromStdString(query.getColumn(0).getString()) == signature;
    } catch (const std::exception&) {
        return false;
    }
}

// Sends categories and items through the CatalogWriter, kind by kind, between begin and commit.
// Each kind needs at least one category, because the distribution below draws from 1 to that
// count.
void writeItems(CatalogDb& db, qint64 listId, const BigCatalogShape& shape,
                std::mt19937_64& random) {
    Names names(random);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    CatalogWriter writer(db, listId, [] { return false; });
    writer.begin();
    struct KindShape {
        ItemKind kind;
        const char* prefix;
        int items;
        int categories;
    };
    // The prefix keeps category ids apart between kinds (l1, v1, s1). Item ids are plain numbers
    // from 1 in each kind, so an item is identified only together with its kind.
    const KindShape kinds[] = {{ItemKind::live, "l", shape.liveItems, shape.liveCategories},
                               {ItemKind::vod, "v", shape.movies, shape.movieCategories},
                               {ItemKind::series, "s", shape.series, shape.seriesCategories}};
    for (const KindShape& k : kinds) {
        for (int c = 1; c <= k.categories; ++c) {
            writer.category(k.kind, QStringLiteral("%1%2").arg(k.prefix).arg(c),
                            QStringLiteral("Categoría %1").arg(c), c);
        }
        std::uniform_int_distribution<int> category(1, k.categories);
        for (int n = 1; n <= k.items; ++n) {
            ImportRow row;
            row.kind = k.kind;
            row.extId = QString::number(n);
            row.name = names.next();
            row.categoryExtId = QStringLiteral("%1%2").arg(k.prefix).arg(category(random));
            row.logo = QStringLiteral("http://img.provider.example/%1/%2.png").arg(k.prefix).arg(n);
            // Live channels get no date, rating or year. Those numbered up to guideChannels get
            // the guide id under which writeGuide stores their programmes.
            if (k.kind == ItemKind::live) {
                if (n <= shape.guideChannels)
                    row.epgChannelId = guideId(n);
            } else {
                // Seconds, not milliseconds: a moment within the five years of 365 days before the
                // catalog's now.
                row.addedAt = kNowMs / 1000 - qint64(unit(random) * 5 * 365 * 86400);
                // Rounds to one decimal between 0.0 and 10.0: a draw of 0.734 becomes 73 and then
                // 7.3.
                row.rating = std::round(unit(random) * 100) / 10;
                row.year = 1950 + qint64(unit(random) * 75);
                if (k.kind == ItemKind::vod)
                    row.containerExt =
                        unit(random) < 0.7 ? QStringLiteral("mkv") : QStringLiteral("mp4");
            }
            writer.item(row);
        }
    }
    writer.commit(std::chrono::microseconds(0), {});
}

// Writes the guide with one prepared statement in one transaction, since a commit per row would be
// very slow for close to a million rows: 4,000 channels * 8 days * 30 programmes is 960,000,
// before the extra guide.
void writeGuide(SQLite::Database& db, qint64 listId, const BigCatalogShape& shape,
                std::mt19937_64& random) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement insert(db, "INSERT INTO epg_programmes (source_id, channel_id, origin, "
                                 "start_utc, stop_utc, title, description) VALUES (?,?,?,?,?,?,?)");
    Names titles(random);
    std::uniform_int_distribution<qint64> cut(1, 24 * 60 - 1);
    // Half of the days lie before now and half after: 8 days start 4 days earlier.
    const qint64 windowStart = kNowMs - qint64(shape.guideDays) * kDayMs / 2;
    const auto add = [&](const std::string& channel, qint64 origin, qint64 start, qint64 stop) {
        insert.bind(1, static_cast<int64_t>(listId));
        insert.bind(2, channel);
        insert.bind(3, static_cast<int64_t>(origin));
        insert.bind(4, static_cast<int64_t>(start));
        insert.bind(5, static_cast<int64_t>(stop));
        insert.bind(6, titles.next().toStdString());
        insert.bind(7, "Descripción del programa con algo de texto para que pese como uno real.");
        insert.exec();
        // SQLite refuses new values on a statement that has run until it is reset.
        insert.reset();
    };
    for (int c = 1; c <= shape.guideChannels; ++c) {
        const std::string channel = guideId(c).toStdString();
        for (int d = 0; d < shape.guideDays; ++d) {
            // A day cut into programmes of uneven length at distinct minutes.
            std::vector<qint64> cuts;
            // Repeated minutes are drawn again, so no programme has zero length. A day has 1,439
            // minutes to cut at, so programmesPerDay must not exceed 1,440 or this loop would not
            // end.
            while (int(cuts.size()) < shape.programmesPerDay - 1) {
                const qint64 minute = cut(random);
                if (std::find(cuts.begin(), cuts.end(), minute) == cuts.end())
                    cuts.push_back(minute);
            }
            std::sort(cuts.begin(), cuts.end());
            // Adding both ends of the day turns n - 1 cuts into n programmes without gaps. Cuts at
            // 300 and 900 become 0, 300, 900, 1440, which gives three programmes.
            cuts.insert(cuts.begin(), 0);
            cuts.push_back(24 * 60);
            const qint64 day = windowStart + d * kDayMs;
            for (size_t i = 0; i + 1 < cuts.size(); ++i)
                add(channel, 0, day + cuts[i] * kMinuteMs, day + cuts[i + 1] * kMinuteMs);
        }
        if (shape.extraGuideEvery > 0 && c % shape.extraGuideEvery == 0) {
            // Hourly extra programmes a quarter off the main guide around now.
            for (int h = -12; h < 12; ++h) {
                // The 24 programmes run from 11 h 45 min before now to 12 h 15 min after it.
                // Origin 1 tells them from the main guide's origin 0 on the same channel.
                const qint64 start = kNowMs + h * 60 * kMinuteMs + 15 * kMinuteMs;
                add(channel, 1, start, start + 60 * kMinuteMs);
            }
        }
    }
    // Without this call the transaction's destructor would roll all rows back.
    transaction.commit();
}

// A clock that moves one millisecond per reading, so seeded rows have an order.
class SteppingClock : public Clock {
public:
    // Returns the current value and then steps, hence the mutable member in a const method. It
    // starts a day before the catalog's now, so seeded times lie in its past.
    qint64 nowMs() const override { return m_now++; }

private:
    mutable qint64 m_now = kNowMs - kDayMs;
};

// Adds the user's side of the catalog. The item numbers are fixed multiples, so the shape must
// have at least 350 live channels and 1,010 series for all of them to exist.
void writeViewing(CatalogDb& db, qint64 listId, const BigCatalogShape& shape) {
    SteppingClock clock;
    CatalogRepository repo(db, clock);
    ViewingRepository viewing(db, clock);
    for (int n = 1; n <= 50; ++n)
        repo.toggleFavorite(listId, ItemKind::live, QString::number(n * 7));
    for (int n = 1; n <= 30; ++n)
        viewing.markWatched(listId, QString::number(n * 11));
    // Ten cached series of three seasons, positions on some of their episodes.
    for (int s = 1; s <= 10; ++s) {
        QJsonArray seasons;
        for (int season = 1; season <= 3; ++season) {
            QJsonArray episodes;
            for (int e = 1; e <= 10; ++e) {
                // The episode number is padded to two digits: series 2, season 3, episode 7
                // becomes 2307.
                episodes.append(QJsonObject{
                    {"id", QStringLiteral("%1%2%3").arg(s).arg(season).arg(e, 2, 10, QChar('0'))},
                    {"episode_num", e},
                    {"title", QStringLiteral("Episodio %1").arg(e)},
                    {"container_extension", "mkv"},
                    {"info", QJsonObject{{"duration_secs", 2700}, {"plot", "Trama"}}}});
            }
            seasons.append(episodes);
        }
        const QString seriesId = QString::number(s * 101);
        viewing.saveSeriesInfo(
            listId, seriesId,
            QJsonObject{{"info", QJsonObject{{"plot", "Serie"}}}, {"episodes", seasons}});
        repo.saveProgress(ViewingRepository::episodeKey(listId, QStringLiteral("%1105").arg(s)),
                          std::chrono::minutes(10), std::chrono::minutes(45));
    }
    // Started movies; every fifth one is finished and so left out.
    for (int n = 1; n <= 45; ++n) {
        const auto position = n % 5 == 0 ? std::chrono::minutes(89) : std::chrono::minutes(n);
        // The factor spreads the movies over the list. With 380,000 movies the ids run from 1009
        // to 45405, all different and none 0, which matters because movie ids start at 1.
        repo.saveProgress(
            ViewingRepository::vodKey(listId, QString::number(n * 1009 % shape.movies)), position,
            std::chrono::minutes(90));
    }
}

} // namespace

QString guideId(int n) {
    return QStringLiteral("canal%1.tv").arg(n);
}

// Anything at the path that does not carry the wanted signature is deleted and built anew, so the
// path must not name a file worth keeping.
qint64 ensureBigCatalog(const QString& path, const BigCatalogShape& shape) {
    const QString signature = shapeSignature(shape);
    if (holdsShape(path, signature))
        return kNowMs;
    // The -wal and -shm files belong to the old database and must not be left beside a new one.
    // The empty suffix removes the database itself.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));

    QElapsedTimer timer;
    timer.start();
    // A fixed seed gives the same catalog on each build with the same standard library.
    std::mt19937_64 random(20260101);
    CatalogDb db = CatalogDb::open(path);
    SQLite::Database& conn = db.connection();
    conn.exec("INSERT INTO sources (kind, name, url, created_at) VALUES "
              "('xtream', 'Proveedor grande', 'http://provider.example', 0)");
    // Read before any other insert, as the connection remembers only the latest row id.
    const qint64 listId = conn.getLastInsertRowid();
    writeItems(db, listId, shape, random);
    std::printf("generated %d items in %lld ms\n", shape.liveItems + shape.movies + shape.series,
                timer.restart());
    writeGuide(conn, listId, shape, random);
    std::printf("generated the guide in %lld ms\n", timer.restart());
    writeViewing(db, listId, shape);
    // Moves the bulk of the data from the write-ahead log into the database file, so later readers
    // do not have to look it up in a huge log.
    conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    conn.exec("CREATE TABLE bench_shape (signature TEXT)");
    SQLite::Statement mark(conn, "INSERT INTO bench_shape VALUES (?)");
    mark.bind(1, signature.toStdString());
    mark.exec();
    return kNowMs;
}

} // namespace lumivo::bench

/*
 * Fills a catalog database with a made-up live TV list that is the same for the same shape, stream
 * base and time. It first registers a source, whose id then ties together categories, channels and
 * guide rows. Categories and channels go through the catalog writer and are committed before the
 * guide is inserted directly over the same connection. Channel n and its programmes meet through
 * the shared id "g" + n, built separately in the two passes.
 */
#include "big_live_list.h"

#include "data/db/catalog_db.h"
#include "data/db/catalog_repository.h"
#include "data/db/catalog_writer.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace lumivo::bench {

namespace {

// The index expressions below hold the array lengths as literals (12, 12 and 5), so a changed
// array needs its modulus changed too.
const char* const kTitles[] = {"Telediario",          "Informe semanal", "El hormiguero",
                               "Cine de barrio",      "Pasapalabra",     "Liga: Betis - Sevilla",
                               "Documental: océanos", "La Resistencia",  "Saber y ganar",
                               "MasterChef",          "Cuarto milenio",  "Noticias de la noche"};
const char* const kNames[] = {"La 1",      "La 2", "Antena 3",  "Cuatro", "Telecinco",  "laSexta",
                              "Movistar+", "DAZN", "Canal Sur", "TV3",    "Telemadrid", "À Punt"};
// Twelve names times five tags give 60 combinations before the number between them steps up:
// channel 0 is "La 1 0 HD", 12 is "La 1 0 FHD" and 60 is "La 1 1 HD".
const char* const kTags[] = {"HD", "FHD", "SD", "4K", "(backup)"};

} // namespace

qint64 writeBigLiveList(const QString& dbPath, const LiveListShape& shape,
                        const QString& streamBase, qint64 nowMs) {
    CatalogDb db = CatalogDb::open(dbPath);
    CatalogRepository repo(db);
    const qint64 list =
        repo.addSource(std::nullopt, SourceKind::m3u, QStringLiteral("Lista grande"),
                       QStringLiteral("http://lists.example/big.m3u"));
    CatalogWriter writer(
        db, list, [] { return false; }, Clock::system());
    writer.begin();
    for (int c = 0; c < shape.categories; ++c) {
        // With 400 categories this picks eight: 7, 57 and so on up to 357.
        const QString name = c % 50 == 7 ? QStringLiteral("Fútbol %1").arg(c)
                                         : QStringLiteral("Categoría %1").arg(c);
        writer.category(ItemKind::live, QStringLiteral("cat%1").arg(c), name, c + 1);
    }
    // Integer division: 40,000 / 400 = 100, so channel 250 lands in cat2. The shape needs at least
    // one channel per category, and an even split keeps the last index below the category count.
    const int perCategory = shape.channels / shape.categories;
    for (int n = 0; n < shape.channels; ++n) {
        ImportRow row;
        row.kind = ItemKind::live;
        row.extId = QString::number(n);
        // Names repeat across categories, with quality tags, as real lists do.
        row.name = QStringLiteral("%1 %2 %3")
                       .arg(QString::fromUtf8(kNames[n % 12]))
                       .arg(n / 60)
                       .arg(QString::fromUtf8(kTags[(n / 12) % 5]));
        row.categoryExtId = QStringLiteral("cat%1").arg(n / perCategory);
        row.epgChannelId = QStringLiteral("g%1").arg(n);
        row.streamUrl = streamBase + QString::number(n) + QStringLiteral(".ts");
        if (n % 9 == 0) {
            row.catchupType = QStringLiteral("default");
            row.catchupDays = 3;
        }
        writer.item(row);
    }
    writer.commit(std::chrono::microseconds(0), {});

    // One transaction spans 480,000 rows at the default shape; without it SQLite would commit each
    // insert by itself.
    SQLite::Transaction transaction(db.connection());
    SQLite::Statement insert(
        db.connection(), "INSERT INTO epg_programmes (source_id, channel_id, origin, start_utc, "
                         "stop_utc, title, description) VALUES (?, ?, 0, ?, ?, ?, ?)");
    constexpr qint64 kSlot = 2 * 3600 * 1000;
    for (int n = 0; n < shape.channels; ++n) {
        const std::string id = "g" + std::to_string(n);
        // Each channel's slots start at its own minute, so programmes end all the time.
        const qint64 first = nowMs - (shape.programmes / 2) * kSlot + (n % 120) * 60'000;
        // With 12 programmes, channel 30 starts at now - 11:30, so its programme 5 runs from now -
        // 1:30 to now + 0:30 and is on air.
        for (int p = 0; p < shape.programmes; ++p) {
            insert.bind(1, static_cast<int64_t>(list));
            insert.bind(2, id);
            insert.bind(3, static_cast<int64_t>(first + p * kSlot));
            insert.bind(4, static_cast<int64_t>(first + (p + 1) * kSlot));
            insert.bind(5, kTitles[(n + p) % 12]);
            insert.bind(6, "Una descripción de unas pocas frases sobre el programa.");
            insert.exec();
            // SQLite refuses new bindings on a statement that has run until it is reset.
            insert.reset();
        }
    }
    // Leaving the scope without this call rolls the guide back.
    transaction.commit();
    return list;
}

} // namespace lumivo::bench

/*
 * Makes the two large data sets behind the movie browser's measurements: a movie list written
 * through the catalog's own writer, and a series reply built as JSON in memory. Names, ids, years
 * and ratings come from loop counters, not chance, so a shape gives the same movies each time.
 * Picture links end in a number before .jpg, which the bench's image server reads to pick a
 * poster.
 */
#include "big_vod_list.h"

#include "core/clock.h"
#include "data/db/catalog_db.h"
#include "data/db/catalog_repository.h"
#include "data/db/catalog_writer.h"

#include <QJsonArray>

namespace lumivo::bench {

qint64 writeBigVodList(const QString& dbPath, const VodListShape& shape,
                       const QString& pictureBase) {
    CatalogDb db = CatalogDb::open(dbPath);
    CatalogRepository repo(db);
    const qint64 list =
        repo.addSource(std::nullopt, SourceKind::m3u, QStringLiteral("Películas grandes"),
                       QStringLiteral("http://lists.example/movies.m3u"));
    CatalogWriter writer(
        db, list, [] { return false; }, Clock::system());
    writer.begin();
    for (int c = 0; c < shape.categories; ++c)
        writer.category(ItemKind::vod, QStringLiteral("v%1").arg(c),
                        QStringLiteral("Categoría %1").arg(c), c + 1);
    for (int n = 0; n < shape.movies; ++n) {
        ImportRow row;
        row.kind = ItemKind::vod;
        row.extId = QString::number(n);
        row.name = QStringLiteral("Película número %1").arg(n);
        // Deals the movies out in turn: with 50 categories, movie 53 lands in v3. The shape needs
        // at least one category, as a remainder by zero is undefined.
        row.categoryExtId = QStringLiteral("v%1").arg(n % shape.categories);
        row.logo = pictureBase + QStringLiteral("/poster/%1.jpg").arg(n);
        row.streamUrl = QStringLiteral("http://cdn.example/%1.mp4").arg(n);
        row.year = 1970 + n % 55;
        row.rating = (n % 100) / 10.0;
        writer.item(row);
    }
    writer.commit(std::chrono::microseconds(0), {});
    return list;
}

QJsonObject bigSeriesReply(int seasons, int episodes, const QString& pictureBase) {
    QJsonObject bySeason;
    for (int s = 1; s <= seasons; ++s) {
        QJsonArray list;
        for (int e = 1; e <= episodes; ++e) {
            // Season 2, episode 5 gets id 2005; ids stay distinct while a season has fewer than
            // 1,000 episodes.
            list.append(QJsonObject{
                {"id", QStringLiteral("%1").arg(s * 1000 + e)},
                {"episode_num", e},
                {"season", s},
                {"title", QStringLiteral("Episodio %1 de la temporada %2").arg(e).arg(s)},
                {"container_extension", "mkv"},
                {"info",
                 QJsonObject{{"duration_secs", 2640},
                             {"plot", "Un capítulo con un argumento de unas cuantas líneas, "
                                      "como los que mandan los proveedores."},
                             {"movie_image",
                              pictureBase + QStringLiteral("/poster/%1.jpg").arg(s * 1000 + e)}}}});
        }
        // Seasons are keyed by number as text, and QJsonObject sorts keys as strings, so 10 comes
        // before 2.
        bySeason.insert(QString::number(s), list);
    }
    // main.cpp waits for exactly this plot to know the reply has replaced the stored copy, so the
    // two texts change together.
    return QJsonObject{{"info", QJsonObject{{"name", "Serie larga"},
                                            {"plot", "Treinta temporadas."},
                                            {"genre", "Drama"},
                                            {"cover", pictureBase + "/poster/1.jpg"}}},
                       {"episodes", bySeason}};
}

} // namespace lumivo::bench

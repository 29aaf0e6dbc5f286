#pragma once

#include "core/clock.h"
#include "data/db/catalog_repository.h"
#include "domain/catalog.h"

#include <QJsonObject>

#include <chrono>
#include <optional>

namespace lumivo {

class CatalogDb;

// One cached episode of a series.
struct Episode {
    qint64 sourceId = 0;
    // The series item's extId.
    QString seriesExtId;
    // The provider's episode id.
    QString extId;
    qint64 season = 0;
    qint64 episodeNum = 0;
    QString title;
    std::optional<QString> containerExt;
    std::optional<std::chrono::seconds> duration;
    std::optional<QString> plot;
    std::optional<QString> image;

    // "T2 · E10".
    [[nodiscard]] QString label() const;
    // ViewingRepository::episodeKey of this episode.
    [[nodiscard]] QString progressKey() const;

    friend bool operator==(const Episode&, const Episode&) = default;
};

// The cached details of one series, its episodes ordered by season, then number.
struct SeriesInfo {
    std::optional<QString> plot;
    std::optional<QString> cover;
    std::optional<QString> genre;
    QList<Episode> episodes;

    // The distinct seasons of the episodes, ascending.
    [[nodiscard]] QList<qint64> seasons() const;

    friend bool operator==(const SeriesInfo&, const SeriesInfo&) = default;
};

// One entry of the continue-watching row: a movie, or an episode with its series.
struct ContinueEntry {
    CatalogItem item;
    std::optional<Episode> episode;
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};

    // Watched share in [0, 1]; 0 without a length.
    [[nodiscard]] double fraction() const;

    friend bool operator==(const ContinueEntry&, const ContinueEntry&) = default;
};

// What the user has watched: the progress keys of movies and episodes and when they
// count as finished, the history of live channels, the continue-watching row, the next
// episode to offer, and the cache of series details fetched from a provider. The
// positions themselves are stored through CatalogRepository::saveProgress under the
// keys made here; keys of other kinds live in the user preferences, not here.
//
// Synchronous, on the main connection and the UI thread. SQLite errors reach the
// caller, the busy error of a write during an import too.
class ViewingRepository {
public:
    static constexpr int kRecentlyWatchedLimit = 20;
    static constexpr int kContinueLimit = 20;
    // Continue watching looks at this many of the newest positions.
    static constexpr int kContinueCandidates = 40;

    // `clock` gives the time stamps of history marks and of the series cache.
    explicit ViewingRepository(CatalogDb& db, const Clock& clock = Clock::system());

    // "cat:<list>:vod:<movie id>" and "cat:<list>:ep:<episode id>". The id may hold ":";
    // readers take everything after the third ":".
    [[nodiscard]] static QString vodKey(qint64 sourceId, const QString& extId);
    [[nodiscard]] static QString episodeKey(qint64 sourceId, const QString& extId);
    // Watched to the end: within the last 60 s, or at 95 % or more. Never without a
    // length.
    [[nodiscard]] static bool isFinished(std::chrono::milliseconds position,
                                         std::chrono::milliseconds duration);

    // Drops every playback position of a list (its "cat:<list>:" keys), so a later list
    // that gets the same id starts without them.
    void removeProgressOf(qint64 sourceId);

    // Records that a live channel was watched now.
    void markWatched(qint64 sourceId, const QString& extId);
    // The most recently watched live channels that still exist, newest first.
    [[nodiscard]] QList<CatalogItem> recentlyWatched() const;
    // Started, unfinished movies and episodes still in the catalog, most recently
    // played first.
    [[nodiscard]] QList<ContinueEntry> continueWatching() const;
    // The first episode when none was started; else the one played last, or the one
    // after it when that is finished (none after the last episode).
    [[nodiscard]] std::optional<Episode> nextEpisodeToWatch(const SeriesInfo& info) const;
    [[nodiscard]] static std::optional<Episode> episodeAfter(const SeriesInfo& info,
                                                             const Episode& episode);

    // Replaces the cached details and episodes of a series with a provider's
    // get_series_info reply, in one transaction, and returns what was stored. Malformed
    // parts of the reply are skipped; a failure rolls back and keeps the old cache.
    SeriesInfo saveSeriesInfo(qint64 sourceId, const QString& seriesId, const QJsonObject& json);
    [[nodiscard]] std::optional<SeriesInfo> seriesInfo(qint64 sourceId,
                                                       const QString& seriesId) const;
    // When the series was stored, in local time.
    [[nodiscard]] std::optional<QDateTime> seriesFetchedAt(qint64 sourceId,
                                                           const QString& seriesId) const;

private:
    CatalogDb& m_db;
    const Clock& m_clock;
    CatalogRepository m_catalog;
};

} // namespace lumivo

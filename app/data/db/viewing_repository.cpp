/*
 * Works with the viewing state kept in SQLite: history rows of live channels, progress rows under
 * text keys, and stored series details with their episodes. vodKey() and episodeKey() build the
 * progress keys, and continueWatching() takes the same text apart to find the movie, or the
 * episode and through it the series. A provider's series reply passes through textForm(), clean()
 * and decimal() into saveSeriesInfo(), which replaces the stored copy in one transaction and
 * returns what seriesInfo() reads back. nextEpisodeToWatch() and episodeAfter() take "next" from
 * the order of the episodes in that result.
 */
#include "data/db/viewing_repository.h"

#include "api/xtream_seasons.h"
#include "core/app_logger.h"
#include "data/db/catalog_db.h"
#include "data/db/catalog_rows.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>

namespace lumivo {

using rows::bindInt;
using rows::bindKind;
using rows::bindText;
using namespace std::chrono_literals;

namespace {

const QString kChannel = QStringLiteral("Catalog");

// CROSS JOIN: history leads in time order and stops at the limit; left to itself the
// planner may walk every channel and look each one up in the history.
constexpr const char* kRecentlyWatched =
    "SELECT i.* FROM history h CROSS JOIN items i ON i.source_id = h.source_id "
    "AND i.kind = h.kind AND i.ext_id = h.ext_id WHERE h.kind = ? "
    "ORDER BY h.watched_at DESC LIMIT ?";

// The order of the three parameters is the one readOneItem() binds.
constexpr const char* kItemByKey =
    "SELECT * FROM items WHERE source_id = ? AND kind = ? AND ext_id = ?";

// Column positions of a row of `episodes`.
class EpisodeColumns {
public:
    // Looks the columns up by name, so SELECT * keeps working when the table's column order
    // changes. The lookup is done once per query instead of once per row; a name the result lacks
    // makes getColumnIndex() throw.
    explicit EpisodeColumns(const SQLite::Statement& statement)
        : m_sourceId(statement.getColumnIndex("source_id"))
        , m_seriesExtId(statement.getColumnIndex("series_ext_id"))
        , m_extId(statement.getColumnIndex("ext_id"))
        , m_season(statement.getColumnIndex("season"))
        , m_episodeNum(statement.getColumnIndex("episode_num"))
        , m_title(statement.getColumnIndex("title"))
        , m_containerExt(statement.getColumnIndex("container_ext"))
        , m_duration(statement.getColumnIndex("duration_s"))
        , m_plot(statement.getColumnIndex("plot"))
        , m_image(statement.getColumnIndex("image")) {}

    // Reads the row the statement stands on, so executeStep() must have returned true just before.
    [[nodiscard]] Episode read(const SQLite::Statement& statement) const {
        Episode episode;
        episode.sourceId = statement.getColumn(m_sourceId).getInt64();
        episode.seriesExtId = rows::text(statement.getColumn(m_seriesExtId));
        episode.extId = rows::text(statement.getColumn(m_extId));
        episode.season = statement.getColumn(m_season).getInt64();
        episode.episodeNum = statement.getColumn(m_episodeNum).getInt64();
        episode.title = rows::text(statement.getColumn(m_title));
        episode.containerExt = rows::optionalText(statement.getColumn(m_containerExt));
        // A NULL duration leaves the field empty instead of turning into zero seconds.
        if (const auto seconds = rows::optionalInt(statement.getColumn(m_duration)))
            episode.duration = std::chrono::seconds(*seconds);
        episode.plot = rows::optionalText(statement.getColumn(m_plot));
        episode.image = rows::optionalText(statement.getColumn(m_image));
        return episode;
    }

private:
    int m_sourceId, m_seriesExtId, m_extId, m_season, m_episodeNum, m_title, m_containerExt,
        m_duration, m_plot, m_image;
};

// Takes a prepared kItemByKey, so that a caller with many keys, such as continueWatching(),
// prepares it once and binds it anew for each lookup.
std::optional<CatalogItem> readOneItem(SQLite::Statement& query, qint64 sourceId, ItemKind kind,
                                       const QString& extId) {
    bindInt(query, 1, sourceId);
    bindKind(query, 2, kind);
    bindText(query, 3, extId);
    const QList<CatalogItem> found = rows::readItems(query);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// ---- Reading a provider's series reply ----

// The value as text: numbers in their shortest decimal form, true and false, arrays
// and objects as compact JSON; JSON null and a missing value are no text.
std::optional<QString> textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // A whole number comes out without a fraction, so 3.0 becomes "3" and passes decimal(); 3.5
    // becomes "3.5", which decimal() refuses.
    case QJsonValue::Double:
        return value.toVariant().toString();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

// Trimmed; an empty text and the text "null" count as absent, as providers send both
// for fields they do not have.
std::optional<QString> clean(const QJsonValue& value) {
    // An empty list or map has nothing to say either ("backdrop_path": []).
    if ((value.isArray() && value.toArray().isEmpty()) ||
        (value.isObject() && value.toObject().isEmpty()))
        return std::nullopt;
    // Trimming comes before the comparison, so " null " is absent too. The comparison is
    // case-sensitive, and a number 0 stays as the text "0".
    std::optional<QString> text = textForm(value);
    if (!text)
        return std::nullopt;
    *text = text->trimmed();
    if (text->isEmpty() || *text == QLatin1String("null"))
        return std::nullopt;
    return text;
}

// A decimal integer with an optional sign, white space around it allowed.
std::optional<qint64> decimal(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    qsizetype start = 0;
    if (trimmed.startsWith(u'-') || trimmed.startsWith(u'+'))
        start = 1;
    // Catches both the empty text (0 == 0) and a sign with nothing after it (1 == 1).
    if (start == trimmed.size())
        return std::nullopt;
    // Digits are checked by hand so that the whole text has to be a number: " -3 " gives -3, while
    // "12.5", "1e3" and "4a" give nothing.
    for (qsizetype i = start; i < trimmed.size(); ++i) {
        if (trimmed.at(i) < u'0' || trimmed.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // Past the digit check, ok turns false when the number does not fit in 64 bits, for instance
    // with twenty nines.
    const qint64 value = trimmed.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The list id of a progress key: decimal digits only.
std::optional<qint64> listId(const QString& text) {
    // Eighteen digits at most always fit in a qint64, whose largest value has nineteen, so the
    // conversion below needs no overflow check.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return text.toLongLong();
}

// Lets callers look up fields without testing the type first: an "info" that is null, a list or
// missing acts like an object without fields.
QJsonObject objectOrEmpty(const QJsonValue& value) {
    return value.isObject() ? value.toObject() : QJsonObject();
}

} // namespace

// ---- Values ----

QString Episode::label() const {
    // Season 2, episode 5 gives "T2 · E5".
    return QStringLiteral("T%1 · E%2").arg(season).arg(episodeNum);
}

// The key carries the list and the episode's own id but not its series, which is why
// continueWatching() has to read the episode before it can find the series.
QString Episode::progressKey() const {
    return ViewingRepository::episodeKey(sourceId, extId);
}

QList<qint64> SeriesInfo::seasons() const {
    QList<qint64> out;
    for (const Episode& episode : episodes)
        out.append(episode.season);
    // std::unique drops neighbouring repeats only, so the sort has to come first: 2, 1, 2 becomes
    // 1, 2, 2 and then 1, 2.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

double ContinueEntry::fraction() const {
    // Guards the division below against an unknown or zero duration.
    if (duration < 1ms)
        return 0.0;
    // 30 of 120 minutes gives 0.25; a position past the end is held at 1.0 and a negative one at
    // 0.0.
    return std::clamp(double(position.count()) / double(duration.count()), 0.0, 1.0);
}

// ---- Repository ----

ViewingRepository::ViewingRepository(CatalogDb& db, const Clock& clock)
    : m_db(db)
    , m_clock(clock)
    , m_catalog(db, clock) {}

// List 7 and id "12" give "cat:7:vod:12". The id is appended after arg() has run, so a percent
// sign in it is not taken for a placeholder. The format is parsed again in continueWatching() and
// matched by prefix in removeProgressOf(); the three must change together.
QString ViewingRepository::vodKey(qint64 sourceId, const QString& extId) {
    return QStringLiteral("cat:%1:vod:").arg(sourceId) + extId;
}

// Same layout as vodKey() with "ep" as the type, so a movie and an episode that share an id keep
// separate progress.
QString ViewingRepository::episodeKey(qint64 sourceId, const QString& extId) {
    return QStringLiteral("cat:%1:ep:").arg(sourceId) + extId;
}

void ViewingRepository::removeProgressOf(qint64 sourceId) {
    // A plain prefix test: LIKE would read "_" and "%" as patterns and fold letter case.
    const QString prefix = QStringLiteral("cat:%1:").arg(sourceId);
    // For list 7 the first 6 characters are compared with "cat:7:". The closing colon keeps list
    // 70 out, and movies and episodes both match because the type comes after the prefix.
    SQLite::Statement remove(m_db.connection(), "DELETE FROM progress WHERE substr(key, 1, ?) = ?");
    bindInt(remove, 1, qint64(prefix.size()));
    bindText(remove, 2, prefix);
    remove.exec();
}

bool ViewingRepository::isFinished(std::chrono::milliseconds position,
                                   std::chrono::milliseconds duration) {
    if (duration <= 0ms)
        return false;
    // Two limits, and whichever comes first decides. They meet at 20 minutes, where 5% is 60
    // seconds: a 10-minute video is finished at 9:00 by this one, a 40-minute video at 38:00 by
    // the 95% below.
    if (position >= duration - 60s)
        return true;
    return double(position.count()) >= 0.95 * double(duration.count());
}

void ViewingRepository::markWatched(qint64 sourceId, const QString& extId) {
    // When the insert meets an existing unique key, only the time moves forward, which brings the
    // channel back to the top of recentlyWatched().
    SQLite::Statement upsert(
        m_db.connection(), "INSERT INTO history (source_id, kind, ext_id, watched_at) VALUES "
                           "(?,?,?,?) ON CONFLICT DO UPDATE SET watched_at = excluded.watched_at");
    bindInt(upsert, 1, sourceId);
    bindKind(upsert, 2, ItemKind::live);
    bindText(upsert, 3, extId);
    bindInt(upsert, 4, m_clock.nowMs());
    upsert.exec();
}

// Channels no longer in the catalog fall out in the join and do not use up places of the limit.
QList<CatalogItem> ViewingRepository::recentlyWatched() const {
    SQLite::Statement query(m_db.connection(), kRecentlyWatched);
    bindKind(query, 1, ItemKind::live);
    bindInt(query, 2, kRecentlyWatchedLimit);
    return rows::readItems(query);
}

QList<ContinueEntry> ViewingRepository::continueWatching() const {
    SQLite::Database& db = m_db.connection();
    struct Candidate {
        QString key;
        std::chrono::milliseconds position;
        std::chrono::milliseconds duration;
    };
    // The candidates are collected first, newest first, and that query is closed before the
    // lookups start. Its limit bounds how many progress rows are examined; kContinueLimit bounds
    // the result, which can be shorter when candidates are finished or their items are gone.
    QList<Candidate> candidates;
    {
        SQLite::Statement query(db, "SELECT key, position_ms, duration_ms FROM progress WHERE key "
                                    "LIKE 'cat:%' ORDER BY updated_at DESC LIMIT ?");
        bindInt(query, 1, kContinueCandidates);
        const StatementReset reset(query);
        while (query.executeStep()) {
            candidates.append({rows::text(query.getColumn(0)),
                               std::chrono::milliseconds(query.getColumn(1).getInt64()),
                               std::chrono::milliseconds(query.getColumn(2).getInt64())});
        }
    }

    QList<ContinueEntry> entries;
    SQLite::Statement itemQuery(db, kItemByKey);
    std::optional<SQLite::Statement> episodeQuery;
    for (const Candidate& candidate : candidates) {
        if (entries.size() >= kContinueLimit)
            break;
        if (isFinished(candidate.position, candidate.duration))
            continue;
        // "cat:7:vod:12" splits into "cat", "7", "vod" and "12"; with fewer than four parts there
        // is no external id to look up.
        const QStringList parts = candidate.key.split(u':');
        if (parts.size() < 4)
            continue;
        const std::optional<qint64> sourceId = listId(parts.at(1));
        if (!sourceId)
            continue;
        // External ids may contain colons themselves: "cat:7:vod:a:b" has the parts "a" and "b"
        // from index 3 on, joined back to "a:b".
        const QString extId = parts.mid(3).join(u':');
        const QString& type = parts.at(2);

        if (type == QLatin1String("vod")) {
            if (auto movie = readOneItem(itemQuery, *sourceId, ItemKind::vod, extId))
                entries.append(
                    {std::move(*movie), std::nullopt, candidate.position, candidate.duration});
        } else if (type == QLatin1String("ep")) {
            // Prepared at the first episode, so a result made of movies alone does not pay for it.
            if (!episodeQuery)
                episodeQuery.emplace(db,
                                     "SELECT * FROM episodes WHERE source_id = ? AND ext_id = ?");
            bindInt(*episodeQuery, 1, *sourceId);
            bindText(*episodeQuery, 2, extId);
            std::optional<Episode> episode;
            {
                // The reset at the end of this block makes the statement ready for the next
                // episode's bind calls; the episode itself has been read into its own object by
                // then.
                const StatementReset reset(*episodeQuery);
                if (episodeQuery->executeStep())
                    episode = EpisodeColumns(*episodeQuery).read(*episodeQuery);
            }
            if (!episode)
                continue;
            // The entry shows the series as its item and carries the episode beside it; without
            // the series in the catalog the episode is left out.
            if (auto series =
                    readOneItem(itemQuery, *sourceId, ItemKind::series, episode->seriesExtId))
                entries.append({std::move(*series), std::move(episode), candidate.position,
                                candidate.duration});
        }
    }
    return entries;
}

// Picks up at the episode whose progress was touched last, not at the furthest one. If that one is
// unfinished it is returned itself, otherwise the one after it, and nothing when it was the last
// of the series.
std::optional<Episode> ViewingRepository::nextEpisodeToWatch(const SeriesInfo& info) const {
    if (info.episodes.isEmpty())
        return std::nullopt;
    const Episode* last = nullptr;
    qint64 lastUpdated = 0;
    {
        SQLite::Statement query(m_db.connection(), "SELECT updated_at FROM progress WHERE key = ?");
        for (const Episode& episode : info.episodes) {
            bindText(query, 1, episode.progressKey());
            // Runs at the end of each pass, also on continue. SQLite refuses to bind a statement
            // that was stepped and not reset.
            const StatementReset reset(query);
            if (!query.executeStep())
                continue;
            const qint64 updated = query.getColumn(0).getInt64();
            // Testing !last first lets any stored time start the comparison. On equal times the
            // earlier episode in the list stays.
            if (!last || updated > lastUpdated) {
                // Points into info.episodes, which does not change during this call.
                last = &episode;
                lastUpdated = updated;
            }
        }
    }
    // Without progress on any episode the series starts at its beginning.
    if (!last)
        return info.episodes.first();
    // The loop read just the times; position and duration are needed for this one episode alone.
    const std::optional<ProgressRecord> progress = m_catalog.progress(last->progressKey());
    if (progress && isFinished(progress->position, progress->duration))
        return episodeAfter(info, *last);
    return *last;
}

std::optional<Episode> ViewingRepository::episodeAfter(const SeriesInfo& info,
                                                       const Episode& episode) {
    // Finds the episode by external id and takes its neighbour, so with the order from
    // seriesInfo() the last episode of season 1 leads to the first of season 2. An id not in the
    // list gives nothing.
    for (qsizetype i = 0; i < info.episodes.size(); ++i) {
        if (info.episodes.at(i).extId != episode.extId)
            continue;
        if (i + 1 >= info.episodes.size())
            return std::nullopt;
        return info.episodes.at(i + 1);
    }
    return std::nullopt;
}

SeriesInfo ViewingRepository::saveSeriesInfo(qint64 sourceId, const QString& seriesId,
                                             const QJsonObject& json) {
    const QJsonObject info = objectOrEmpty(json.value(QLatin1String("info")));
    const QJsonValue backdropValue = info.value(QLatin1String("backdrop_path"));
    // The field comes as a list of images or as a single text. The first image of a list is taken;
    // an empty list goes to clean(), which treats it as absent.
    const std::optional<QString> backdrop =
        backdropValue.isArray() && !backdropValue.toArray().isEmpty()
            ? clean(backdropValue.toArray().first())
            : clean(backdropValue);
    // Read once, so the details and their episodes carry the same fetch time.
    const qint64 now = m_clock.nowMs();

    SQLite::Database& db = m_db.connection();
    // Details, removal and new episodes belong together: a failure halfway must leave the earlier
    // copy of the series in place.
    db.exec("BEGIN");
    try {
        {
            SQLite::Statement details(db,
                                      "INSERT OR REPLACE INTO series_info (source_id, "
                                      "series_ext_id, plot, cover, backdrop, genre, fetched_at) "
                                      "VALUES (?,?,?,?,?,?,?)");
            bindInt(details, 1, sourceId);
            bindText(details, 2, seriesId);
            bindText(details, 3, clean(info.value(QLatin1String("plot"))));
            bindText(details, 4, clean(info.value(QLatin1String("cover"))));
            bindText(details, 5, backdrop);
            bindText(details, 6, clean(info.value(QLatin1String("genre"))));
            bindInt(details, 7, now);
            details.exec();
        }
        {
            // Without this, episodes the provider has dropped would remain. A reply with no usable
            // episodes therefore leaves the series with none.
            SQLite::Statement drop(
                db, "DELETE FROM episodes WHERE source_id = ? AND series_ext_id = ?");
            bindInt(drop, 1, sourceId);
            bindText(drop, 2, seriesId);
            drop.exec();
        }
        // Prepared once for the whole reply. OR REPLACE lets a row that collides with a unique key
        // take the earlier one's place instead of ending the transaction.
        SQLite::Statement insert(db, "INSERT OR REPLACE INTO episodes (source_id, series_ext_id, "
                                     "ext_id, season, episode_num, title, container_ext, "
                                     "duration_s, plot, image, fetched_at) "
                                     "VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        for (const auto& [seasonKey, seasonValue] :
             seasonsOf(json.value(QLatin1String("episodes")))) {
            if (!seasonValue.isArray())
                continue;
            for (const QJsonValue& element : seasonValue.toArray()) {
                if (!element.isObject())
                    continue;
                const QJsonObject episode = element.toObject();
                // Numeric and text ids both become text here. An episode without an id is skipped,
                // as neither its row nor its progress key could name it.
                const std::optional<QString> id = clean(episode.value(QLatin1String("id")));
                if (!id)
                    continue;
                const QJsonObject details = objectOrEmpty(episode.value(QLatin1String("info")));
                const QJsonValue seasonField = episode.value(QLatin1String("season"));
                // The group's key stands in only when the field is missing or null: under key "2"
                // without a field the season is 2. A field that is present but not a whole number
                // gives 0, not the key.
                const qint64 season = decimal(seasonField.isNull() || seasonField.isUndefined()
                                                  ? std::optional<QString>(seasonKey)
                                                  : textForm(seasonField))
                                          .value_or(0);
                const qint64 number =
                    decimal(textForm(episode.value(QLatin1String("episode_num")))).value_or(0);
                // The fallback uses the number just worked out, so episode 4 without a title
                // becomes "Episodio 4".
                const QString title = clean(episode.value(QLatin1String("title")))
                                          .value_or(QStringLiteral("Episodio %1").arg(number));

                bindInt(insert, 1, sourceId);
                bindText(insert, 2, seriesId);
                bindText(insert, 3, *id);
                bindInt(insert, 4, season);
                bindInt(insert, 5, number);
                bindText(insert, 6, title);
                bindText(insert, 7, clean(episode.value(QLatin1String("container_extension"))));
                bindInt(insert, 8,
                        decimal(textForm(details.value(QLatin1String("duration_secs")))));
                bindText(insert, 9, clean(details.value(QLatin1String("plot"))));
                bindText(insert, 10, clean(details.value(QLatin1String("movie_image"))));
                bindInt(insert, 11, now);
                insert.exec();
                // Needed before the next pass can bind new values.
                insert.reset();
            }
        }
        db.exec("COMMIT");
    } catch (const std::exception& e) {
        // SQLite may have rolled back by itself already (a full disk, an I/O error).
        if (sqlite3_get_autocommit(db.getHandle()) == 0) {
            try {
                db.exec("ROLLBACK");
            } catch (const std::exception& rollbackError) {
                // Logged and not thrown, so the failure that caused the rollback is the one the
                // caller sees.
                AppLogger::error(QStringLiteral("Rollback of series %1 failed").arg(seriesId),
                                 rollbackError, kChannel);
            }
        }
        // Passes on the original exception with its own type, whether or not the rollback worked.
        throw;
    }
    // Read back so the caller gets the cleaned values and the episode order that later reads give.
    // value() relies on the details row just committed under the same two keys.
    return seriesInfo(sourceId, seriesId).value();
}

// The details row decides whether a series counts as stored: without it the result is empty, while
// a series stored without episodes gives a SeriesInfo with an empty list.
std::optional<SeriesInfo> ViewingRepository::seriesInfo(qint64 sourceId,
                                                        const QString& seriesId) const {
    SQLite::Database& db = m_db.connection();
    SeriesInfo info;
    {
        SQLite::Statement query(
            db, "SELECT * FROM series_info WHERE source_id = ? AND series_ext_id = ?");
        bindInt(query, 1, sourceId);
        bindText(query, 2, seriesId);
        const StatementReset reset(query);
        if (!query.executeStep())
            return std::nullopt;
        info.plot = rows::optionalText(query.getColumn(query.getColumnIndex("plot")));
        info.cover = rows::optionalText(query.getColumn(query.getColumnIndex("cover")));
        info.genre = rows::optionalText(query.getColumn(query.getColumnIndex("genre")));
    }
    // This order is what episodeAfter() and nextEpisodeToWatch() take as the viewing order.
    SQLite::Statement query(db, "SELECT * FROM episodes WHERE source_id = ? AND series_ext_id = ? "
                                "ORDER BY season, episode_num");
    bindInt(query, 1, sourceId);
    bindText(query, 2, seriesId);
    const StatementReset reset(query);
    std::optional<EpisodeColumns> columns;
    while (query.executeStep()) {
        // The column positions are looked up at the first row and reused for the rest.
        if (!columns)
            columns.emplace(query);
        info.episodes.append(columns->read(query));
    }
    return info;
}

// Reads the time alone, without loading the episodes; empty when the series has no details row.
std::optional<QDateTime> ViewingRepository::seriesFetchedAt(qint64 sourceId,
                                                            const QString& seriesId) const {
    SQLite::Statement query(
        m_db.connection(),
        "SELECT fetched_at FROM series_info WHERE source_id = ? AND series_ext_id = ?");
    bindInt(query, 1, sourceId);
    bindText(query, 2, seriesId);
    const StatementReset reset(query);
    if (!query.executeStep())
        return std::nullopt;
    return rows::optionalLocalTime(query.getColumn(0));
}

} // namespace lumivo

#pragma once

#include "core/clock.h"
#include "domain/catalog.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lumivo {

class CatalogDb;

// What a channel shows now and next; either may be missing.
struct NowNext {
    std::optional<EpgProgramme> next;
    std::optional<EpgProgramme> now;

    friend bool operator==(const NowNext&, const NowNext&) = default;
};

// A stored playback position and the length it was played against.
struct ProgressRecord {
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds position{0};

    friend bool operator==(const ProgressRecord&, const ProgressRecord&) = default;
};

// The optional fields of a new list.
struct NewSourceOptions {
    std::optional<QString> epgUrl;
    std::optional<QString> referer;
    std::optional<QString> userAgent;
};

// The synchronous reads and small writes of the screens and the catalog service, run
// statement by statement on one connection. Nothing is cached and no call opens a
// transaction of its own. Every SQLite error reaches the caller, the busy error too: a
// write made while an import holds the write lock on its own connection waits for the
// connection's busy time-out and then fails.
//
// Every statement is reset before its call returns, so the connection never keeps a
// read snapshot between calls and always sees the latest committed import.
class CatalogRepository {
public:
    static constexpr int kRecentLimit = 20;
    static constexpr int kSearchLimit = 150;
    static constexpr int kSearchTerms = 8;
    static constexpr int kNowNextBatch = 500;

    // `clock` gives "now" for the guide and the time stamps written.
    explicit CatalogRepository(CatalogDb& db, const Clock& clock = Clock::system());

    // Lists.
    [[nodiscard]] std::optional<Source> source(qint64 id) const;
    // Oldest first.
    [[nodiscard]] QList<Source> sources() const;
    // Returns the new row id.
    qint64 addSource(const std::optional<QString>& credentialKey, SourceKind kind,
                     const QString& name, const QString& url, const NewSourceOptions& options = {});
    // Writes name, address, guide address, User-Agent and Referer; never the status.
    void updateSource(const Source& source);
    // Its categories, items, episodes, favourites, history and guide go with it; the
    // playback positions stay.
    void deleteSource(qint64 id);
    void markSourceError(qint64 id, const QString& message);
    // The first Xtream list stored under `url`; trailing "/" never count.
    [[nodiscard]] std::optional<Source> findDuplicateSource(const QString& url) const;
    [[nodiscard]] QList<Source> sourcesWithUrl(SourceKind kind, const QString& url) const;

    // One page of a list's items of `kind` (of one category when given) in the
    // provider's order, after the cursor `afterSort`: 0 for the first page, then
    // sortOf() of the last item of the page before. A short page is the last one.
    [[nodiscard]] QList<CatalogItem> items(qint64 sourceId, ItemKind kind,
                                           const std::optional<QString>& categoryExtId, int limit,
                                           qint64 afterSort = 0) const;
    // Fails with CatalogDbError when the item's row is gone (an import removed it).
    [[nodiscard]] qint64 sortOf(const CatalogItem& item) const;
    // In the provider's order, each with its item count (empty ones too).
    [[nodiscard]] QList<Category> categories(qint64 sourceId, ItemKind kind) const;
    // Kinds without items have no entry.
    [[nodiscard]] QMap<ItemKind, qint64> countsBySource(qint64 sourceId) const;
    // The newest items of a kind over all lists by the provider's "added" time.
    [[nodiscard]] QList<CatalogItem> recent(ItemKind kind) const;
    // Up to kSearchLimit items of all lists whose names hold a word beginning with each
    // word of `text`, best match first; an empty `kinds` means every kind.
    [[nodiscard]] QList<CatalogItem> search(const QString& text,
                                            const QList<ItemKind>& kinds) const;
    // The full-text query for a user's text (its first kSearchTerms words as prefix
    // terms), or none when the text holds no letter or digit.
    [[nodiscard]] static std::optional<QString> ftsQuery(const QString& text);

    // Favourites of every list, in the order they were added; a favourite whose item is
    // gone is left out but stays stored.
    [[nodiscard]] QList<CatalogItem> favorites(ItemKind kind) const;
    [[nodiscard]] bool isFavorite(qint64 sourceId, ItemKind kind, const QString& extId) const;
    // Returns the new state; a new favourite always goes last.
    bool toggleFavorite(qint64 sourceId, ItemKind kind, const QString& extId);

    // Playback positions by progress key (see ViewingRepository for the keys).
    [[nodiscard]] std::optional<ProgressRecord> progress(const QString& key) const;
    void saveProgress(const QString& key, std::chrono::milliseconds position,
                      std::chrono::milliseconds duration);
    // Every position and every history mark of every list; favourites stay.
    void clearViewingData();

    // What each guide channel shows now and next, by the clock's "now": only channels
    // with a programme that has not ended get an entry. With `sourceId` only that
    // list's guide counts. Within one list, the extra guide fills only the gaps of the
    // main guide.
    [[nodiscard]] QHash<QString, NowNext> nowNext(const QStringList& channelIds,
                                                  std::optional<qint64> sourceId = {}) const;
    // The last successful guide fetch of a list, in local time.
    [[nodiscard]] std::optional<QDateTime> epgFetchedAt(qint64 sourceId) const;
    [[nodiscard]] std::optional<QString> epgLastError(qint64 sourceId) const;
    // Absent counts and time keep the stored ones; the error is always replaced, so a
    // refresh without error clears it.
    void recordEpgRefresh(qint64 sourceId, std::optional<qint64> channels,
                          const std::optional<QString>& error,
                          const std::optional<QDateTime>& fetchedAt = {},
                          std::optional<qint64> programmes = {});

private:
    [[nodiscard]] qint64 nowMs() const;
    [[nodiscard]] QList<Source> readSources(const char* sql, const QString& kindName,
                                            const QString& url) const;

    CatalogDb& m_db;
    const Clock& m_clock;
};

} // namespace lumivo

#pragma once

#include "domain/catalog.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumivo {

class CatalogDb;
class Clock;

// One item as an importer hands it to the writer.
struct ImportRow {
    ItemKind kind = ItemKind::live;
    QString extId;
    QString name;
    std::optional<QString> categoryExtId;
    std::optional<QString> logo;
    std::optional<QString> epgChannelId;
    std::optional<QString> streamUrl;
    std::optional<QString> containerExt;
    // The provider's "added" time, seconds since the epoch.
    std::optional<qint64> addedAt;
    std::optional<double> rating;
    std::optional<qint64> year;
    std::optional<QString> catchupType;
    std::optional<qint64> catchupDays;
    std::optional<QString> catchupSource;
    // Stored as NULL when absent or empty.
    std::optional<HeaderMap> headers;
};

// The counts of one catalog import.
struct ImportReport {
    // Items whose (kind, external id) the list did not have when the import began.
    qint64 inserted = 0;
    // Items whose (kind, external id) the list already had.
    qint64 updated = 0;
    // Item rows deleted at commit.
    qint64 removed = 0;
    qint64 categories = 0;
    // Ids the M3U importer saw more than once.
    qint64 duplicates = 0;
    std::chrono::microseconds elapsed{0};
    QStringList warnings;

    // The map that travels from the worker to the catalog service: "inserted",
    // "updated", "removed", "categories", "duplicates", "elapsed_ms", "warnings".
    [[nodiscard]] QJsonObject toJson() const;
    // Reads that map back; missing counts read as 0.
    [[nodiscard]] static ImportReport fromJson(const QJsonObject& json);

    friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

// Writes the whole catalog of one list in one transaction. Items are matched across
// imports by (list, kind, external id) and keep their row ids, so favourites, history
// and progress stay valid. Each import takes the list's next generation and stamps the
// rows and categories it writes with it; at commit the items this import did not bring
// and the categories with an older stamp are removed, for every kind that received
// items. An item that comes again unchanged is not rewritten at all.
//
// Order: begin(), any number of category() and item() calls, commit(). After any
// failure past begin() the caller calls rollback(), which leaves the list exactly as it
// was. The write lock is held from begin() to commit() or rollback(), so other
// connections keep reading the previous catalog and their writes wait. One writer
// serves one import on the job's own connection and thread.
class CatalogWriter {
public:
    using CancelTest = std::function<bool()>;
    // Hands out the rows of an import one at a time, and nothing once they are done.
    using RowSource = std::function<std::optional<ImportRow>()>;
    // How items() hands a source's rows to SQLite; defined with it.
    struct Feed;

    // No database access yet. `clock` stamps the list's last refresh at commit.
    CatalogWriter(CatalogDb& db, qint64 sourceId, CancelTest isCancelled);
    CatalogWriter(CatalogDb& db, qint64 sourceId, CancelTest isCancelled, const Clock& clock);
    // Rolls back an import that was neither committed nor rolled back.
    ~CatalogWriter();

    CatalogWriter(const CatalogWriter&) = delete;
    CatalogWriter& operator=(const CatalogWriter&) = delete;

    // Takes the write lock ("BEGIN IMMEDIATE") and loads the list's state. Fails with
    // "La lista <id> no existe." when the list is gone; rolls back by itself on any
    // failure.
    void begin();
    void category(ItemKind kind, const QString& extId, const QString& name, qint64 sort);
    // Every 1000th call asks the cancel test first and throws ImportCancelled, before
    // writing its row, when the job is cancelled.
    void item(const ImportRow& row);
    // Writes every row of `next`, in order, as item() writes each, cancel checks
    // included. The rows of a list that has no items yet all go in one statement.
    void items(const RowSource& next);
    ImportReport commit(std::chrono::microseconds elapsed, const QStringList& warnings,
                        qint64 duplicates = 0);
    // Safe to call more than once, and after a failed begin() or commit().
    void rollback();

private:
    // One item the list had when the import began.
    struct KnownItem {
        qint64 id = 0;
        // Digest of the stored values, and of the name alone.
        size_t rowHash = 0;
        size_t nameHash = 0;
        ItemKind kind = ItemKind::live;
        // Brought by this import / written by it / renamed by it.
        bool seen = false;
        bool written = false;
        bool renamed = false;
    };
    struct Prepared;
    struct BulkIndex;
    struct RowEncoder;
    struct RowValues;

    void requireOpen(const char* call) const;
    void closeStatements();
    void finish();
    void loadKnownItems();
    void prepareIndexing(qint64 maxItemId);
    void noteRename(KnownItem& known);
    void finishIndexing();
    // What every row goes through before it is written: the cancel check, its kind,
    // its sort and its texts. Returns its sort.
    qint64 admit(const ImportRow& row);
    // The row's values as stored, from the texts admit() encoded.
    void values(const ImportRow& row, qint64 sort, RowValues& out) const;
    qint64 removeUnseen(ItemKind kind);

    CatalogDb& m_db;
    const qint64 m_sourceId;
    const CancelTest m_isCancelled;
    const Clock& m_clock;

    qint64 m_rowCounter = 0;
    qint64 m_gen = 0;
    std::unique_ptr<Prepared> m_upsertItem;
    std::unique_ptr<Prepared> m_upsertCat;
    qint64 m_inserted = 0;
    qint64 m_updated = 0;
    qint64 m_categories = 0;
    // Kinds that received at least one item, in order of first use: only these lose
    // what this import did not bring.
    QList<ItemKind> m_itemKinds;
    bool m_inTransaction = false;
    // By kind name + NUL + external id.
    QHash<QByteArray, KnownItem> m_known;
    QByteArray m_key;
    std::unique_ptr<RowEncoder> m_texts;
    std::optional<int> m_savedCacheSize;
    std::optional<bool> m_savedIgnoreChecks;
    std::array<qint64, 3> m_lastSort{};
    // Kinds whose stored item counts this import has to recompute at commit.
    std::array<bool, 3> m_countsStale{};
    // Set while the full-text index is filled in bulk at commit instead of row by row.
    std::unique_ptr<BulkIndex> m_bulk;
};

} // namespace lumivo

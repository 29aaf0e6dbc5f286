#include "data/import/catalog_importers.h"

#include "core/app_logger.h"
#include "data/db/catalog_db.h"
#include "data/epg/epg_names.h"
#include "data/import/cancel_flag.h"

#include <QElapsedTimer>
#include <QHash>

#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <optional>

namespace lumivo {

namespace {

constexpr qint64 kWindowBeforeMs = 43200LL * 1000; // 12 h
constexpr qint64 kWindowAfterMs = 345600LL * 1000; // 4 days
constexpr int kStagingBatch = 2000;

// The guide's programmes while it is read: a temporary table of the job's connection,
// so nothing of the main database is locked until the end. Dropped on every path.
class GuideStaging {
public:
    explicit GuideStaging(SQLite::Database& db)
        : m_db(db) {
        m_db.exec("DROP TABLE IF EXISTS temp.xmltv_staging");
        m_db.exec("CREATE TEMP TABLE xmltv_staging (channel_id TEXT NOT NULL, start_utc INTEGER "
                  "NOT NULL, "
                  "stop_utc INTEGER NOT NULL, title TEXT NOT NULL, description TEXT, "
                  "PRIMARY KEY (channel_id, start_utc)) WITHOUT ROWID");
        const int rc =
            sqlite3_prepare_v2(m_db.getHandle(),
                               "INSERT OR REPLACE INTO temp.xmltv_staging (channel_id, start_utc, "
                               "stop_utc, title, description) VALUES (?,?,?,?,?)",
                               -1, &m_insert, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(m_insert);
            m_insert = nullptr;
            throw SQLite::Exception(m_db.getHandle(), rc);
        }
    }

    ~GuideStaging() {
        sqlite3_finalize(m_insert);
        try {
            if (m_batchOpen)
                m_db.exec("ROLLBACK");
            m_db.exec("DROP TABLE IF EXISTS temp.xmltv_staging");
        } catch (const std::exception& e) {
            AppLogger::warn(QStringLiteral("No se pudo limpiar la tabla temporal de la guía"), e,
                            QStringLiteral("Catalog"));
        }
    }

    GuideStaging(const GuideStaging&) = delete;
    GuideStaging& operator=(const GuideStaging&) = delete;

    // The texts are bound without a copy: they only live during the reader's callback.
    void add(const XmltvProgrammeView& p) {
        if (!m_batchOpen) {
            m_db.exec("BEGIN"); // touches the temporary database only
            m_batchOpen = true;
        }
        sqlite3_stmt* st = m_insert;
        sqlite3_bind_text(st, 1, p.channel.data(), int(p.channel.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, p.startMs);
        sqlite3_bind_int64(st, 3, p.stopMs);
        sqlite3_bind_text(st, 4, p.title.data(), int(p.title.size()), SQLITE_STATIC);
        if (p.description)
            sqlite3_bind_text(st, 5, p.description->data(), int(p.description->size()),
                              SQLITE_STATIC);
        else
            sqlite3_bind_null(st, 5);
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE)
            throw SQLite::Exception(m_db.getHandle(), rc);
        if (++m_inBatch == kStagingBatch)
            flush();
    }

    void flush() {
        if (!m_batchOpen)
            return;
        m_db.exec("COMMIT");
        m_batchOpen = false;
        m_inBatch = 0;
    }

private:
    SQLite::Database& m_db;
    // Raw, to bind the reader's texts in place (SQLite::Statement copies every text).
    sqlite3_stmt* m_insert = nullptr;
    bool m_batchOpen = false;
    int m_inBatch = 0;
};

// Guide channel names and ids by key; a key claimed by two different ids is ambiguous
// (none) for the rest of the guide.
class ChannelKeys {
public:
    void add(const QString& id, const QString& displayName) {
        const QString byName = epgNameKey(displayName);
        const QString byId = epgNameKey(id);
        claim(byName, id);
        if (byId != byName)
            claim(byId, id);
    }

    [[nodiscard]] std::optional<QString> idFor(const QString& key) const {
        const auto it = m_ids.constFind(key);
        return it == m_ids.cend() ? std::nullopt : *it;
    }

private:
    void claim(const QString& key, const QString& id) {
        if (key.isEmpty())
            return;
        const auto it = m_ids.find(key);
        if (it == m_ids.end())
            m_ids.insert(key, id);
        else if (*it && **it != id)
            *it = std::nullopt;
    }

    QHash<QString, std::optional<QString>> m_ids;
};

// Gives live items without a guide id the id their name matches; returns how many.
qint64 matchByName(SQLite::Database& db, qint64 sourceId, const ChannelKeys& keys) {
    QList<std::pair<QString, QString>> matches; // ext id, guide id
    {
        SQLite::Statement items(
            db, "SELECT ext_id, name FROM items WHERE source_id = ? AND kind = 'live' "
                "AND (epg_channel_id IS NULL OR epg_channel_id = '')");
        items.bind(1, static_cast<int64_t>(sourceId));
        while (items.executeStep()) {
            const QString name = QString::fromStdString(items.getColumn(1).getString());
            if (const auto id = keys.idFor(epgNameKey(name)))
                matches.append({QString::fromStdString(items.getColumn(0).getString()), *id});
        }
    }
    SQLite::Statement update(
        db, "UPDATE items SET epg_channel_id = ? WHERE source_id = ? AND kind = ? AND ext_id = ?");
    for (const auto& [extId, guideId] : matches) {
        update.bind(1, guideId.toStdString());
        update.bind(2, static_cast<int64_t>(sourceId));
        update.bind(3, "live");
        update.bind(4, extId.toStdString());
        update.exec();
        update.reset();
    }
    return matches.size();
}

} // namespace

QCoro::Task<XmltvStats> importXmltv(CatalogDb& db, qint64 sourceId, ChunkSource source,
                                    std::function<bool()> isCancelled, qint64 origin,
                                    const Clock& clock) {
    SQLite::Database& conn = db.connection();
    const qint64 now = clock.nowMs();

    GuideStaging staging(conn);
    ChannelKeys keys;
    qint64 kept = 0;
    XmltvReader reader(
        now - kWindowBeforeMs, now + kWindowAfterMs,
        [&](std::string_view id, std::string_view name) {
            keys.add(QString::fromUtf8(id.data(), qsizetype(id.size())),
                     QString::fromUtf8(name.data(), qsizetype(name.size())));
        },
        [&](const XmltvProgrammeView& p) {
            if (++kept % 1000 == 1 && isCancelled && isCancelled())
                throw ImportCancelled();
            staging.add(p);
        });
    XmltvStats stats = co_await readXmltv(std::move(source), reader);
    staging.flush();

    // Only now the write lock: replace the list's programmes of this origin and match.
    QElapsedTimer locked;
    {
        SQLite::Transaction transaction(conn, SQLite::TransactionBehavior::IMMEDIATE);
        locked.start();
        {
            SQLite::Statement drop(conn,
                                   "DELETE FROM epg_programmes WHERE source_id = ? AND origin = ?");
            drop.bind(1, static_cast<int64_t>(sourceId));
            drop.bind(2, static_cast<int64_t>(origin));
            drop.exec();
        }
        {
            SQLite::Statement copy(
                conn, "INSERT INTO epg_programmes (source_id, channel_id, origin, start_utc, "
                      "stop_utc, title, description) SELECT ?, channel_id, ?, start_utc, "
                      "stop_utc, title, description FROM temp.xmltv_staging");
            copy.bind(1, static_cast<int64_t>(sourceId));
            copy.bind(2, static_cast<int64_t>(origin));
            copy.exec();
        }
        stats.matchedByName = matchByName(conn, sourceId, keys);
        transaction.commit();
    }
    stats.writeLockHeld = std::chrono::milliseconds(locked.elapsed());
    AppLogger::info(
        QStringLiteral(
            "Guía %1 de la lista %2: %3 canales, %4 programas, %5 por nombre, bloqueo %6 ms")
            .arg(origin)
            .arg(sourceId)
            .arg(stats.channels)
            .arg(stats.programmes)
            .arg(stats.matchedByName)
            .arg(stats.writeLockHeld.count()),
        QStringLiteral("Catalog"));
    co_return stats;
}

} // namespace lumivo

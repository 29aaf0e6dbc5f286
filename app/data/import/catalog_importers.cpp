#include "data/import/catalog_importers.h"

#include "core/app_logger.h"
#include "data/db/catalog_db.h"
#include "data/epg/epg_names.h"
#include "data/import/cancel_flag.h"
#include "data/import/guide_spool.h"

#include <QElapsedTimer>
#include <QHash>

#include <SQLiteCpp/Transaction.h>

#include <optional>
#include <string>

namespace lumivo {

namespace {

constexpr qint64 kWindowBeforeMs = 43200LL * 1000; // 12 h
constexpr qint64 kWindowAfterMs = 345600LL * 1000; // 4 days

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

// The programmes are written once each and never read back during the write: a large
// page cache would only hold pages already done. A small one keeps the peak memory of
// an import the same whatever the guide's size. The connection's own size comes back
// however the write ends.
class SmallPageCache {
public:
    explicit SmallPageCache(SQLite::Database& db)
        : m_db(db)
        , m_saved(db.execAndGet("PRAGMA cache_size").getInt()) {
        m_db.exec("PRAGMA cache_size = -" + std::to_string(kGuideCacheKib));
    }
    ~SmallPageCache() {
        try {
            m_db.exec("PRAGMA cache_size = " + std::to_string(m_saved));
        } catch (const std::exception& e) {
            AppLogger::warn(QStringLiteral("No se pudo restablecer la caché de la base de datos"),
                            e, QStringLiteral("Catalog"));
        }
    }
    SmallPageCache(const SmallPageCache&) = delete;
    SmallPageCache& operator=(const SmallPageCache&) = delete;

private:
    static constexpr int kGuideCacheKib = 8 * 1024;
    SQLite::Database& m_db;
    int m_saved;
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

    GuideSpool spool;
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
            spool.add(p);
        });
    XmltvStats stats = co_await readXmltv(std::move(source), reader);

    // Only now the write lock: replace the list's programmes of this origin and match.
    QElapsedTimer locked;
    {
        const SmallPageCache cache(conn);
        SQLite::Transaction transaction(conn, SQLite::TransactionBehavior::IMMEDIATE);
        locked.start();
        {
            SQLite::Statement drop(conn,
                                   "DELETE FROM epg_programmes WHERE source_id = ? AND origin = ?");
            drop.bind(1, static_cast<int64_t>(sourceId));
            drop.bind(2, static_cast<int64_t>(origin));
            drop.exec();
        }
        spool.insertInto(conn.getHandle(), sourceId, origin);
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

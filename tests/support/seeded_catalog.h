#pragma once

#include "core/clock.h"
#include "data/db/catalog_db.h"
#include "data/db/catalog_writer.h"
#include "domain/catalog.h"

#include <QTemporaryDir>

#include <optional>
#include <tuple>

namespace lumivo::test {

// A real catalog file in a temporary folder, filled the way imports fill it: lists as
// rows of their own, items and categories through CatalogWriter, guide programmes as
// the guide import stores them. The connection closes before the folder goes.
class SeededCatalog {
public:
    // (kind, extId, name) in the provider's order.
    using CategorySeed = std::tuple<ItemKind, QString, QString>;

    explicit SeededCatalog(const Clock& clock = Clock::system());
    // A connection of its own to an existing catalog file (the process-wide service's).
    explicit SeededCatalog(const QString& path, const Clock& clock = Clock::system());
    ~SeededCatalog();

    [[nodiscard]] CatalogDb& db() { return *m_db; }
    [[nodiscard]] SQLite::Database& connection() { return m_db->connection(); }
    [[nodiscard]] QString path() const { return m_path; }

    qint64 addList(SourceKind kind = SourceKind::xtream,
                   const QString& name = QStringLiteral("Lista"),
                   const QString& url = QStringLiteral("http://provider.example"));
    // One whole import of a list: its report, or the writer's error.
    ImportReport import(qint64 sourceId, const QList<ImportRow>& items,
                        const QList<CategorySeed>& categories = {});
    void addProgramme(qint64 sourceId, const QString& channelId, qint64 startMs, qint64 stopMs,
                      const QString& title, qint64 origin = 0,
                      const std::optional<QString>& description = std::nullopt);

    static ImportRow row(ItemKind kind, const QString& extId, const QString& name,
                         const std::optional<QString>& categoryExtId = std::nullopt);

private:
    const Clock& m_clock;
    QTemporaryDir m_dir;
    QString m_path;
    std::optional<CatalogDb> m_db;
};

// Counts the statements a connection runs (each execution, once per reset), with their
// SQL text, to check how a call talks to the database.
class StatementLog {
public:
    explicit StatementLog(SQLite::Database& db);
    ~StatementLog();
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    [[nodiscard]] const QStringList& statements() const { return m_statements; }
    // Statements whose SQL holds `part`.
    [[nodiscard]] QStringList matching(const QString& part) const;
    void clear() { m_statements.clear(); }

private:
    static int onTrace(unsigned type, void* context, void* statement, void* sql);

    SQLite::Database& m_db;
    QStringList m_statements;
};

} // namespace lumivo::test

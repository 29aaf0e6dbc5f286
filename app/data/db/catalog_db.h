#pragma once

#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <stdexcept>

namespace lumivo {

// A catalog failure that is not a plain SQLite error (those arrive as
// SQLite::Exception): a newer file, a missing FTS5, a list that is gone. Its message
// is Spanish and is shown as it stands.
class CatalogDbError : public std::runtime_error {
public:
    explicit CatalogDbError(const QString& message);

    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] QString toString() const { return m_message; }

private:
    QString m_message;
};

// One open connection to the catalog file, with its pragmas set and its schema at
// kSchemaVersion. The main connection lives on the UI thread for the whole run; each
// import job opens one of its own in its worker and disposes it before reporting.
// A connection is used by one thread only.
//
// Statements run directly on connection(). A statement that has stepped must be reset
// (or destroyed) as soon as its rows are read: while it stays open it keeps a read
// snapshot, which hides later imports from this connection and holds back WAL
// checkpoints. StatementReset does this for statements kept between calls.
class CatalogDb {
public:
    static constexpr int kSchemaVersion = 7;
    static constexpr int kBusyTimeoutMs = 5000;
    // A commit that leaves at least this many frames in the write-ahead log asks the
    // background checkpointer to copy them into the file (SQLite's own default
    // threshold; the commit never checkpoints inline).
    static constexpr int kCheckpointFrames = 1000;

    // Opens (or creates) the file and brings it to kSchemaVersion. A file from a newer
    // version is refused before anything is written to it. Errors of SQLite, of the
    // pragmas and of a migration step reach the caller unchanged.
    [[nodiscard]] static CatalogDb open(const QString& path);

    CatalogDb(CatalogDb&&) noexcept;
    CatalogDb& operator=(CatalogDb&&) noexcept;
    ~CatalogDb();

    // The open connection. Using it after dispose() is a programming error.
    [[nodiscard]] SQLite::Database& connection() const;
    [[nodiscard]] int userVersion() const;
    [[nodiscard]] bool isOpen() const { return m_db != nullptr; }
    // Closes the connection; the object is unusable afterwards. Safe to call twice.
    void dispose();

    // Reads user_version of any open connection.
    [[nodiscard]] static int userVersion(SQLite::Database& db);
    // Runs the schema steps after the file's version up to `target`, each in its own
    // transaction with its new user_version; a failing step is rolled back alone and
    // its error propagates. open() uses kSchemaVersion; tests build old files with a
    // lower target.
    static void migrate(SQLite::Database& db, int target = kSchemaVersion);

private:
    explicit CatalogDb(std::unique_ptr<SQLite::Database> db);

    std::unique_ptr<SQLite::Database> m_db;
};

// Resets a statement when the scope ends, whichever way it ends, so a kept statement
// never holds a snapshot between uses. Bindings stay; the next use rebinds them.
class StatementReset {
public:
    explicit StatementReset(SQLite::Statement& statement)
        : m_statement(statement) {}
    ~StatementReset() { m_statement.tryReset(); }
    StatementReset(const StatementReset&) = delete;
    StatementReset& operator=(const StatementReset&) = delete;

private:
    SQLite::Statement& m_statement;
};

} // namespace lumivo

#pragma once

#include <exception>
#include <functional>
#include <string>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;

namespace lumivo {

// Rows handed to SQLite one at a time from inside the one statement that writes them
// all: SQLite opens its cursors on the table and its indexes and starts its program
// once, instead of once per row. The rows come through an eponymous virtual table that
// exists on one connection only while that statement runs, and is read once.
class RowFeed {
public:
    virtual ~RowFeed() = default;

    // Runs `sql`, a statement that reads the table `module` once, with this feed as that
    // table (its columns as `schema` declares them: "CREATE TABLE x(...)"). `bind` binds
    // the statement's own parameters. An error of the feed (advance() threw) ends the
    // statement and is rethrown here; a statement that fails throws SQLite::Exception.
    void run(sqlite3* db, const char* module, const std::string& schema, const std::string& sql,
             const std::function<void(sqlite3_stmt*)>& bind = {});

    // Moves to the next row: false at the end. Whatever it throws ends the statement.
    virtual bool advance() = 0;
    // Hands SQLite column `column` of the current row (sqlite3_result_*). Texts may be
    // handed over without a copy (SQLITE_STATIC) when they stay until the next advance().
    virtual void column(sqlite3_context* context, int column) const = 0;

private:
    friend struct RowFeedAccess;
    // False at the end and on a failure, which is kept.
    bool step();

    std::exception_ptr m_error;
    bool m_opened = false;
};

} // namespace lumivo

/*
 * Lets a single SQL statement pull rows out of a C++ object through a temporary virtual table.
 * run() registers the module, prepares the statement and steps it once; during that step SQLite
 * calls back through kMethods, where filter() and step() move the feed and xColumn hands over
 * values. Exceptions from advance() cannot travel through SQLite's C code, so they are parked in
 * m_error, turned into an SQLite error, and rethrown by run() after the step returns.
 */
#include "data/db/row_feed.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <new>

namespace lumivo {

namespace {

// What the module's functions find behind their aux pointer while the statement runs.
struct Registration {
    RowFeed* feed;
    const std::string* schema;
};

// SQLite holds just the address of base, so base must stay the first member for the casts back to
// FeedTable to work; FeedCursor follows the same rule.
struct FeedTable {
    sqlite3_vtab base{};
    RowFeed* feed = nullptr;
};

struct FeedCursor {
    sqlite3_vtab_cursor base{};
    RowFeed* feed = nullptr;
    sqlite3_int64 rowid = 0;
    bool eof = true;
};

// The message must come from sqlite3_mprintf, because zErrMsg is released with sqlite3_free.
int failed(sqlite3_vtab_cursor* cursor, const char* what) {
    sqlite3_vtab* table = cursor->pVtab;
    sqlite3_free(table->zErrMsg);
    table->zErrMsg = sqlite3_mprintf("%s", what);
    return SQLITE_ERROR;
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK)
        throw SQLite::Exception(db, rc);
}

} // namespace

// The friend through which the module's callbacks reach the feed's private state.
struct RowFeedAccess {
    // The first row gets rowid 1. The generic message here merely stops the statement; run()
    // reports the feed's real exception.
    static int step(sqlite3_vtab_cursor* cursor) {
        auto* c = reinterpret_cast<FeedCursor*>(cursor);
        c->eof = !c->feed->step();
        ++c->rowid;
        return c->feed->m_error ? failed(cursor, "fed rows failed") : SQLITE_OK;
    }

    static int filter(sqlite3_vtab_cursor* cursor) {
        // The rows come once; a second scan would silently see none.
        RowFeed* feed = reinterpret_cast<FeedCursor*>(cursor)->feed;
        // m_opened is not cleared afterwards, so a feed object serves one run.
        if (feed->m_opened)
            return failed(cursor, "fed rows read twice");
        feed->m_opened = true;
        return step(cursor);
    }

    static const sqlite3_module kMethods;
};

const sqlite3_module RowFeedAccess::kMethods = {
    .iVersion = 0,
    .xCreate = nullptr, // eponymous only: never a table in the schema
    .xConnect =
        [](sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out, char**) {
            const auto* registration = static_cast<const Registration*>(aux);
            const int rc = sqlite3_declare_vtab(db, registration->schema->c_str());
            if (rc != SQLITE_OK)
                return rc;
            // Keeps triggers and views from reading the table.
            sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
            auto* table = new (std::nothrow) FeedTable;
            if (!table)
                return SQLITE_NOMEM;
            table->feed = registration->feed;
            *out = &table->base;
            return SQLITE_OK;
        },
    .xBestIndex =
        [](sqlite3_vtab*, sqlite3_index_info* info) {
            // No constraint is claimed, so SQLite tests WHERE conditions itself. The high cost
            // weighs against plans that scan the feed repeatedly, which filter() refuses.
            info->estimatedCost = 1e9;
            info->estimatedRows = 1000000;
            return SQLITE_OK;
        },
    .xDisconnect =
        [](sqlite3_vtab* table) {
            sqlite3_free(table->zErrMsg);
            delete reinterpret_cast<FeedTable*>(table);
            return SQLITE_OK;
        },
    .xDestroy = nullptr,
    .xOpen =
        [](sqlite3_vtab* table, sqlite3_vtab_cursor** out) {
            auto* cursor = new (std::nothrow) FeedCursor;
            if (!cursor)
                return SQLITE_NOMEM;
            cursor->feed = reinterpret_cast<FeedTable*>(table)->feed;
            *out = &cursor->base;
            return SQLITE_OK;
        },
    .xClose =
        [](sqlite3_vtab_cursor* cursor) {
            delete reinterpret_cast<FeedCursor*>(cursor);
            return SQLITE_OK;
        },
    .xFilter = [](sqlite3_vtab_cursor* cursor, int, const char*, int,
                  sqlite3_value**) { return RowFeedAccess::filter(cursor); },
    .xNext = [](sqlite3_vtab_cursor* cursor) { return RowFeedAccess::step(cursor); },
    .xEof =
        [](sqlite3_vtab_cursor* cursor) {
            return reinterpret_cast<FeedCursor*>(cursor)->eof ? 1 : 0;
        },
    .xColumn =
        [](sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
            // Runs outside the catch in RowFeed::step(), so implementations of column() must not
            // throw.
            reinterpret_cast<FeedCursor*>(cursor)->feed->column(context, column);
            return SQLITE_OK;
        },
    .xRowid =
        [](sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
            *rowid = reinterpret_cast<FeedCursor*>(cursor)->rowid;
            return SQLITE_OK;
        },
};

bool RowFeed::step() {
    try {
        return advance();
    } catch (...) {
        m_error = std::current_exception();
        return false;
    }
}

namespace {

// The feed's table exists only while its statement runs.
class Registered {
public:
    Registered(sqlite3* db, const char* module, const Registration& registration)
        : m_db(db)
        , m_module(module) {
        check(db, sqlite3_create_module_v2(db, module, &RowFeedAccess::kMethods,
                                           const_cast<Registration*>(&registration), nullptr));
    }
    // A null method table removes the module of that name.
    ~Registered() { sqlite3_create_module_v2(m_db, m_module, nullptr, nullptr, nullptr); }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;

private:
    sqlite3* m_db;
    const char* m_module;
};

struct Statement {
    sqlite3_stmt* statement = nullptr;
    ~Statement() { sqlite3_finalize(statement); }
};

} // namespace

void RowFeed::run(sqlite3* db, const char* module, const std::string& schema,
                  const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind) {
    // Declaration order matters: on leaving, the statement is finalized first, then the module is
    // removed, and the registration it points to goes last.
    const Registration registration{this, &schema};
    const Registered registered(db, module, registration);
    Statement fed;
    check(db, sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &fed.statement, nullptr));
    if (bind)
        bind(fed.statement);
    // One step runs a writing statement to its end; a statement that returned a row would count as
    // failed.
    const int rc = sqlite3_step(fed.statement);
    // Checked before rc, which would show no more than the generic error from failed().
    if (m_error)
        std::rethrow_exception(m_error);
    // Taken while the connection still holds the statement's error.
    if (rc != SQLITE_DONE)
        throw SQLite::Exception(db, rc);
}

} // namespace lumivo

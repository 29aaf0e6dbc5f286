// The synchronous catalog queries the screens make on the UI thread, on a generated
// catalog of 500k items in 2,000 categories with a guide of 4,000 channels over 8 days.
// Each query runs through the repositories and, beside it, as the same SQL run bare on
// the same connection (prepare, bind, step every row, read every column, finalize):
// the floor that SQLite itself sets. Prints p50 and p95 of both.
//
//   scripts/bench.sh bench_catalog_queries [--runs N] [--db file] [--fresh] [--cpu]
//                                          [--pragma "name = value"]...
//
// --cpu times the thread's CPU time instead of the wall clock: on a machine busy with
// other work the wall clock mostly measures waiting for a core, which says nothing
// about the queries. The load average is printed either way.
#include "big_catalog.h"

#include "data/db/catalog_db.h"
#include "data/db/catalog_repository.h"
#include "data/db/viewing_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <variant>
#include <vector>

using namespace lumivo;
using namespace lumivo::bench;

namespace {

// Limit in milliseconds for the p95 of a repository call.
constexpr double kFrameMs = 16.0;
// Counts only where the bare SQL is itself over the frame limit: a bare p95 of 20 ms then allows
// 24 ms.
constexpr double kFloorFactor = 1.2;

using Value = std::variant<qint64, std::string>;

// One bare statement with its parameters.
struct BareStatement {
    // Parameters are bound by position, so their order must follow the question marks in the text.
    std::string sql;
    std::vector<Value> parameters;
};

// Runs a statement the cheapest way a caller can: every row stepped and every column
// read in its stored type, nothing converted. Returns the rows.
size_t runBare(sqlite3* db, const BareStatement& statement) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement.sql.c_str(), int(statement.sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        // A statement that no longer fits the schema ends the program, since a floor measured
        // without it would mean nothing.
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    // SQLite numbers parameters from 1, while it numbers result columns from 0.
    int index = 1;
    for (const Value& value : statement.parameters) {
        if (const auto* number = std::get_if<qint64>(&value))
            sqlite3_bind_int64(stmt, index++, *number);
        else {
            const std::string& text = std::get<std::string>(value);
            // SQLITE_STATIC makes SQLite use the string in place. That holds because the
            // statement's parameters outlive the finalize below.
            sqlite3_bind_text(stmt, index++, text.data(), int(text.size()), SQLITE_STATIC);
        }
    }
    size_t rows = 0;
    // Volatile, so the compiler cannot drop the column reads whose results nobody uses.
    volatile size_t sink = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        const int columns = sqlite3_column_count(stmt);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                sink = sink + size_t(sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                sink = sink + size_t(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT:
                // Text is touched at its first byte and its length is asked for, without copying
                // it. An empty text still has its closing zero byte to read. Nulls and blobs fall
                // to the default and are not read.
                sink = sink + size_t(sqlite3_column_text(stmt, c)[0]) +
                       size_t(sqlite3_column_bytes(stmt, c));
                break;
            default:
                break;
            }
        }
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Milliseconds at the median and at the 95th percentile of one side's samples.
struct Stats {
    double p50 = 0;
    double p95 = 0;
};

// Takes a copy because it sorts. The sample list must not be empty, or size() - 1 would wrap
// around; the lower bound on --runs sees to that.
Stats stats(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        // Picks the nearest real sample, without interpolating. For 40 samples p50 is index 20
        // (19.5 + 0.5) and p95 is index 37 (37.05 + 0.5, cut), so the two slowest runs lie above
        // it.
        const size_t i = std::min(samples.size() - 1, size_t(q * double(samples.size() - 1) + 0.5));
        return samples[i];
    };
    return {at(0.50), at(0.95)};
}

// One line of the result table. Both functions must do the same database work with the same
// arguments, or their ratio says nothing.
struct Case {
    const char* name;
    // Runs the query through the repository; returns the number of values it gave.
    std::function<size_t()> query;
    // The same SQL, statement by statement; its row count is printed beside.
    std::function<size_t()> bare;
};

// Set while the arguments are read, before anything is timed; a change between two readings would
// mix two unrelated clocks.
bool g_cpuTime = false;

// Neither clock has a meaningful zero, so only differences count. The CPU clock covers the calling
// thread alone: work handed to another thread, or time spent waiting for the disk, would not show.
double nowMs() {
    if (g_cpuTime) {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The result goes out through the reference because the time is the return value. A repository
// result is destroyed inside f, so freeing its rows is part of the measured time.
double timeMs(const std::function<size_t()>& f, size_t& result) {
    const double start = nowMs();
    result = f();
    return nowMs() - start;
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // Keeps the first three fields, the averages over 1, 5 and 15 minutes, and drops the process
    // counts after them.
    return QString::fromUtf8(file.readAll()).section(u' ', 0, 2);
}

// The SQL texts a call prepares, in order, as SQLite reports them.
std::vector<std::string> preparedBy(sqlite3* db, const std::function<void()>& call) {
    std::vector<std::string> texts;
    // SQLite takes a plain function pointer, so the lambda captures nothing and gets the list
    // through the context argument. The event comes when a statement starts to run, and
    // sqlite3_sql gives its text with the question marks still in place.
    const auto onTrace = [](unsigned, void* context, void* statement, void*) -> int {
        auto* out = static_cast<std::vector<std::string>*>(context);
        const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // Each text is kept once, at its first appearance, so several full batches leave a single
        // entry.
        if (std::find(out->begin(), out->end(), sql) == out->end())
            out->push_back(sql);
        return 0;
    };
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onTrace, &texts);
    call();
    // The trace must be off before returning, since it points at the local list.
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return texts;
}

// The now/next statements of the repository, taken from the repository itself so the
// floor is always its current SQL: one for full batches and one for the last.
struct NowNextSql {
    // When the ids fit into one batch, the call runs one text and both members hold it.
    std::string fullBatch;
    std::string lastBatch;
};

// Splits the ids as the batch constant says and runs one statement per batch. Were the batch 500,
// then 1,200 ids would give 500, 500 and 200, the last with the shorter statement.
size_t bareNowNext(sqlite3* db, const NowNextSql& sql, const QStringList& ids, qint64 now,
                   qint64 listId) {
    size_t rows = 0;
    for (qsizetype from = 0; from < ids.size(); from += CatalogRepository::kNowNextBatch) {
        const qsizetype count =
            std::min<qsizetype>(CatalogRepository::kNowNextBatch, ids.size() - from);
        BareStatement statement{
            count == CatalogRepository::kNowNextBatch ? sql.fullBatch : sql.lastBatch, {}};
        for (qsizetype i = from; i < from + count; ++i)
            statement.parameters.emplace_back(ids.at(i).toStdString());
        // The ids come first, then the time, then the list. This must match the order of the
        // placeholders in the captured statement.
        statement.parameters.emplace_back(now);
        statement.parameters.emplace_back(listId);
        rows += runBare(db, statement);
    }
    return rows;
}

// The text of the first column of a statement's first row, empty without one.
std::string firstText(sqlite3* db, const char* sql, qint64 list, const std::string& id) {
    // Bound as list first and id second, so the statement passed in must have its two placeholders
    // in that order.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, list);
    sqlite3_bind_text(stmt, 2, id.data(), int(id.size()), SQLITE_STATIC);
    std::string out;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
}

// Replays the steps by hand because the lookups depend on the rows read before them, so no single
// statement can stand for the whole.
size_t bareContinueWatching(sqlite3* db) {
    // The statements continueWatching runs: the newest positions, then the lookups of
    // the unfinished ones until 20 are found.
    struct Row {
        std::string key;
        qint64 position;
        qint64 duration;
    };
    std::vector<Row> candidates;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT key, position_ms, duration_ms FROM progress WHERE key LIKE 'cat:%' "
                       "ORDER BY updated_at DESC LIMIT 40",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The key is copied into a string here, as SQLite's text pointer is valid only until the
        // next step.
        candidates.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                              sqlite3_column_int64(stmt, 1), sqlite3_column_int64(stmt, 2)});
    }
    sqlite3_finalize(stmt);
    const std::string item = "SELECT * FROM items WHERE source_id = ? AND kind = ? AND ext_id = ?";
    size_t found = 0;
    for (const Row& row : candidates) {
        // Stops the lookups early, so the cost depends on how many of the newest positions are
        // unfinished, not on all 40.
        if (found >= 20)
            break;
        // Uses the repository's own test for finished, so both sides skip the same rows.
        if (ViewingRepository::isFinished(std::chrono::milliseconds(row.position),
                                          std::chrono::milliseconds(row.duration)))
            continue;
        // Position 4 is just past "cat:". In "cat:3:vod:1009" the next colons are at 5 and 9,
        // which gives list 3, type vod and id 1009. The id is everything after the third colon, so
        // it may contain colons itself.
        const size_t listEnd = row.key.find(':', 4);
        const size_t typeEnd = row.key.find(':', listEnd + 1);
        const qint64 list = std::stoll(row.key.substr(4, listEnd - 4));
        const std::string type = row.key.substr(listEnd + 1, typeEnd - listEnd - 1);
        const std::string id = row.key.substr(typeEnd + 1);
        if (type == "vod") {
            // Adds the number of rows found, so a position whose item is gone takes none of the 20
            // places.
            found += runBare(db, {item, {list, std::string("vod"), id}});
        } else {
            // Any type but vod is taken as an episode and costs two lookups: the episode gives its
            // series, and the series is the item shown.
            const std::string series = firstText(
                db, "SELECT series_ext_id, * FROM episodes WHERE source_id = ? AND ext_id = ?",
                list, id);
            if (!series.empty())
                found += runBare(db, {item, {list, std::string("series"), series}});
        }
    }
    return found;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 40;
    QString path = QDir(QCoreApplication::applicationDirPath()).filePath("catalog_queries.db");
    bool fresh = false;
    // Extra statements for the connection, to try settings: --pragma "cache_size = -32768".
    QStringList pragmas;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        // An option that needs a value is ignored when it comes last. A --runs value that is no
        // number reads as 0 and is raised to 5.
        if (args[i] == "--runs" && i + 1 < args.size())
            runs = std::max(5, args[++i].toInt());
        else if (args[i] == "--db" && i + 1 < args.size())
            path = args[++i];
        else if (args[i] == "--fresh")
            fresh = true;
        else if (args[i] == "--cpu")
            g_cpuTime = true;
        else if (args[i] == "--pragma" && i + 1 < args.size())
            pragmas << args[++i];
    }
    // Removing the main file is enough: ensureBigCatalog then finds no match and clears the side
    // files before it builds.
    if (fresh)
        QFile::remove(path);

    const BigCatalogShape shape;
    const qint64 now = ensureBigCatalog(path, shape);
    CatalogDb catalog = CatalogDb::open(path);
    // The bare statements share the repository's connection, and with it the page cache and the
    // settings. The handle belongs to the catalog object and must not be closed here.
    sqlite3* raw = catalog.connection().getHandle();
    // Run before the repositories exist and before anything is timed, so both sides are measured
    // under the same settings.
    for (const QString& pragma : pragmas)
        catalog.connection().exec(("PRAGMA " + pragma).toStdString());
    // Stands at the middle of the generated guide. The real time would drift out of its 8 days and
    // leave now/next with nothing to find.
    FixedClock clock(now);
    CatalogRepository repo(catalog, clock);
    ViewingRepository viewing(catalog, clock);
    const qint64 listId = repo.sources().first().id;

    QStringList ids200;
    QStringList ids1200;
    // 37 shares no factor with 4,000, so the 1,200 ids are all different: n = 1 gives channel 38,
    // n = 200 gives 3401.
    for (int n = 1; n <= 1200; ++n) {
        // Spread over the guide, as the channels of a category are.
        (n <= 200 ? ids200 : ids1200) << guideId((n * 37) % shape.guideChannels + 1);
    }
    // The loop put only the last 1,000 ids here; the first 200 go in front to complete the 1,200.
    ids1200 = ids200 + ids1200;
    // Three quarters of 380,000 is 285,000. Both sides get it as the sort value after which the
    // page starts.
    const qint64 deepSort = qint64(shape.movies) * 3 / 4;
    // The limit of 150 has to equal what search uses by default. The text must give a usable
    // query, because the result of ftsQuery is dereferenced unchecked. It is built inside each
    // timed bare run, so that small cost counts there as well.
    const auto searchSql = [](const char* text) -> BareStatement {
        return {"SELECT i.* FROM items_fts JOIN items i ON i.id = items_fts.rowid WHERE items_fts "
                "MATCH ? ORDER BY bm25(items_fts), length(i.name) LIMIT ?",
                {CatalogRepository::ftsQuery(QString::fromUtf8(text))->toStdString(), qint64(150)}};
    };
    // This text and the others written out below are copies. When a repository query changes, its
    // copy must change too, or the floor belongs to a different query. The page starts at a sort
    // value and not at an offset, so an index on sort can lead straight to it.
    const std::string itemPage =
        "SELECT * FROM items WHERE source_id = ? AND kind = ? AND sort > ? ORDER BY sort LIMIT ?";
    // The left join keeps categories that have no count, and COALESCE shows them as 0.
    const std::string categoryCounts = "SELECT c.ext_id, c.name, COALESCE(n.items, 0) AS n\n"
                                       "FROM categories c LEFT JOIN item_counts n ON n.source_id = "
                                       "c.source_id AND n.kind = c.kind\n"
                                       "  AND n.category_ext_id = c.ext_id\n"
                                       "WHERE c.source_id = ? AND c.kind = ? ORDER BY c.sort";
    // Runs the real call once, untimed, and keeps the first and last text it used. This relies on
    // nowNext running nothing but its batch statements.
    const auto nowNextOf = [&](const QStringList& ids) {
        const std::vector<std::string> texts =
            preparedBy(raw, [&] { (void)repo.nowNext(ids, listId); });
        return NowNextSql{texts.front(), texts.back()};
    };
    // Captured separately for each list of ids, because the last batch has as many placeholders as
    // ids are left over.
    const NowNextSql nowNext200 = nowNextOf(ids200);
    const NowNextSql nowNext1200 = nowNextOf(ids1200);

    // The functions hold references to the locals above, which therefore have to stay alive and
    // unchanged until the last case has run.
    const std::vector<Case> cases{
        {"search \"a\"", [&] { return size_t(repo.search("a", {}).size()); },
         [&] { return runBare(raw, searchSql("a")); }},
        {"search \"la casa\"", [&] { return size_t(repo.search("la casa", {}).size()); },
         [&] { return runBare(raw, searchSql("la casa")); }},
        {"search, no match", [&] { return size_t(repo.search("zqxwv", {}).size()); },
         [&] { return runBare(raw, searchSql("zqxwv")); }},
        {"now/next 200 channels", [&] { return size_t(repo.nowNext(ids200, listId).size()); },
         [&] { return bareNowNext(raw, nowNext200, ids200, now, listId); }},
        {"now/next 1200 channels", [&] { return size_t(repo.nowNext(ids1200, listId).size()); },
         [&] { return bareNowNext(raw, nowNext1200, ids1200, now, listId); }},
        {"movie categories + counts",
         [&] { return size_t(repo.categories(listId, ItemKind::vod).size()); },
         [&] {
             return runBare(raw, {categoryCounts, {listId, std::string("vod")}});
         }},
        {"live categories + counts",
         [&] { return size_t(repo.categories(listId, ItemKind::live).size()); },
         [&] {
             return runBare(raw, {categoryCounts, {listId, std::string("live")}});
         }},
        {"120 movies deep in list",
         [&] {
             // No category is given, which matches the bare statement's lack of a category
             // condition.
             return size_t(repo.items(listId, ItemKind::vod, std::nullopt, 120, deepSort).size());
         },
         [&] {
             return runBare(raw, {itemPage, {listId, std::string("vod"), deepSort, qint64(120)}});
         }},
        {"continue watching", [&] { return size_t(viewing.continueWatching().size()); },
         [&] { return bareContinueWatching(raw); }},
        {"recently watched", [&] { return size_t(viewing.recentlyWatched().size()); },
         [&] {
             // In SQLite, CROSS JOIN fixes the order of the loops: history is read first and each
             // row then looks up its item, so the huge items table is never the outer loop.
             return runBare(raw, {"SELECT i.* FROM history h CROSS JOIN items i ON i.source_id = "
                                  "h.source_id AND i.kind = h.kind AND i.ext_id = h.ext_id WHERE "
                                  "h.kind = ? ORDER BY h.watched_at DESC LIMIT ?",
                                  {std::string("live"), qint64(20)}});
         }},
        {"live favourites", [&] { return size_t(repo.favorites(ItemKind::live).size()); },
         [&] {
             return runBare(raw, {"SELECT i.* FROM favorites f CROSS JOIN items i ON i.source_id = "
                                  "f.source_id AND i.kind = f.kind AND i.ext_id = f.ext_id WHERE "
                                  "f.kind = ? ORDER BY f.sort",
                                  {std::string("live")}});
         }},
        {"newest movies", [&] { return size_t(repo.recent(ItemKind::vod).size()); },
         [&] {
             // The condition on added_at leaves out rows without a date, which lets SQLite use an
             // index limited to dated rows if there is one.
             return runBare(raw, {"SELECT * FROM items WHERE kind = ? AND added_at IS NOT NULL  "
                                  "ORDER BY added_at DESC LIMIT ?",
                                  {std::string("vod"), qint64(20)}});
         }},
        {"counts by kind", [&] { return size_t(repo.countsBySource(listId).size()); },
         [&] {
             // Adds up stored counts instead of counting half a million items, and gives one row
             // per kind.
             return runBare(raw, {"SELECT kind, SUM(items) AS n FROM item_counts WHERE "
                                  "source_id = ? GROUP BY kind",
                                  {listId}});
         }},
    };

    std::printf("timing: %s, load average %s\n", g_cpuTime ? "thread CPU time" : "wall clock",
                qPrintable(loadAverage()));
    std::printf("catalog: %d items, %d categories, guide %d channels x %d days, %d runs each\n",
                shape.liveItems + shape.movies + shape.series,
                shape.liveCategories + shape.movieCategories + shape.seriesCategories,
                shape.guideChannels, shape.guideDays, runs);
    // The column widths must be kept in step with the format of the result lines in the loop
    // below.
    std::printf("%-28s %7s %9s %9s %9s %9s %7s  %s\n", "query", "values", "p50 ms", "p95 ms",
                "bare p50", "bare p95", "p95/bare", "goal");
    bool allMet = true;
    for (const Case& c : cases) {
        std::vector<double> ours;
        std::vector<double> bare;
        size_t values = 0;
        size_t rows = 0;
        // Warm the page cache and the schema, then alternate so both see the same state.
        for (int i = 0; i < 3; ++i) {
            // These three rounds are not recorded; they only bring the needed pages into memory.
            timeMs(c.query, values);
            timeMs(c.bare, rows);
        }
        for (int i = 0; i < runs; ++i) {
            // The side that goes first changes every run, so neither always profits from pages the
            // other has just read.
            if (i % 2) {
                ours.push_back(timeMs(c.query, values));
                bare.push_back(timeMs(c.bare, rows));
            } else {
                bare.push_back(timeMs(c.bare, rows));
                ours.push_back(timeMs(c.query, values));
            }
        }
        const Stats o = stats(ours);
        const Stats b = stats(bare);
        const char* goal = "frame";
        if (o.p95 > kFrameMs) {
            // A slow query is excused only if the bare SQL is over the frame limit too. With 20 ms
            // bare, 22 ms passes as it is under 24. With 15 ms bare, 17 ms is missed although the
            // ratio is only 1.13, because the SQL alone would have fitted in the frame.
            const bool floorAbove = b.p95 > kFrameMs;
            const bool withinFloor = o.p95 <= kFloorFactor * b.p95;
            goal = floorAbove && withinFloor ? "floor x1.2" : "MISSED";
            allMet = allMet && floorAbove && withinFloor;
        }
        // The ratio prints as 0 when the bare time is 0, which avoids a division by zero.
        std::printf("%-28s %7zu %9.2f %9.2f %9.2f %9.2f %7.2f  %s\n", c.name, values, o.p50, o.p95,
                    b.p50, b.p95, b.p95 > 0 ? o.p95 / b.p95 : 0.0, goal);
    }
    std::printf("goals: %s (p95 within %.0f ms, or within %.1fx of a bare floor above it)\n",
                allMet ? "met" : "NOT met", kFrameMs, kFloorFactor);
    // The exit status is 0 whether or not the goals are met; the verdict is only in the printed
    // text.
    return 0;
}

// Catalog writer throughput on generated lists, next to the floor of plain SQLite calls.
//
//   catalog_writer_bench [rows...] [--dir <folder>] [--cache-mib <floor page cache>]
//
// For each size (100000 and 500000 by default) it writes into fresh files in <folder>
// (the system temporary folder by default):
//   floor      plain prepared INSERTs into the schema without its index triggers, then
//              one bulk fill of the full-text index, in one transaction;
//   triggers   the same plain INSERTs with the triggers feeding the index row by row
//              (for reference, up to 100000 rows: what leaving indexing to them costs);
//   first      CatalogWriter into an empty list;
//   unchanged  CatalogWriter again with the same rows;
//   renamed    CatalogWriter again with every tenth name changed.
// Rows are generated before the clock starts. The writer converts the QString rows to
// UTF-8 inside its time, as it does for an importer; the floor's texts are converted
// before its clock starts, so the floor is SQLite's own cost alone.

#include "data/db/catalog_db.h"
#include "data/db/catalog_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <random>

using namespace lumivo;

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Wall time and the process's CPU time of one case; on a busy machine the CPU time is
// the steadier of the two.
struct Timed {
    double wall = 0;
    double cpu = 0;
};

class Stopwatch {
public:
    Stopwatch()
        : m_cpu(cpuSeconds()) {
        m_wall.start();
    }
    [[nodiscard]] Timed elapsed() const {
        return {m_wall.nsecsElapsed() / 1e9, cpuSeconds() - m_cpu};
    }

private:
    QElapsedTimer m_wall;
    double m_cpu;
};

QList<ImportRow> generate(int count) {
    std::mt19937 random(20260315);
    static const char* syllables[] = {"ka", "lo", "mi", "ña", "ré", "su", "to", "vi", "ze", "ba",
                                      "do", "fe", "gu", "ja", "ne", "pi", "qu", "ro", "sá", "ti"};
    QStringList words;
    for (int i = 0; i < 3000; ++i) {
        QString word;
        const int length = 2 + i % 3;
        for (int s = 0, n = i; s < length; ++s, n /= 20)
            word += QString::fromUtf8(syllables[(n + s * 7) % 20]);
        words << word;
    }
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);

    QList<ImportRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        ImportRow row;
        const int slot = i % 10;
        row.kind = slot < 2 ? ItemKind::live : slot < 8 ? ItemKind::vod : ItemKind::series;
        row.extId = QString::number(100000 + i);
        QString name = words[pick(random)];
        for (int w = 1 + i % 3; w > 0; --w)
            name += u' ' + words[pick(random)];
        row.name = name + u' ' + QString::number(i % 997);
        row.categoryExtId = QString::number(i % 150);
        row.logo = QStringLiteral("http://img.example.tv/logos/%1.png").arg(i);
        if (row.kind == ItemKind::live) {
            row.epgChannelId = QStringLiteral("canal%1.es").arg(i);
            if (i % 5 == 0) {
                row.catchupType = QStringLiteral("xc");
                row.catchupDays = 3;
            }
        } else {
            row.containerExt = QStringLiteral("mkv");
            row.rating = (i % 100) / 10.0;
            row.year = 1960 + i % 65;
            row.addedAt = 1'600'000'000 + i;
        }
        rows.append(std::move(row));
    }
    return rows;
}

QList<ImportRow> renameEveryTenth(QList<ImportRow> rows) {
    for (qsizetype i = 0; i < rows.size(); i += 10)
        rows[i].name = QStringLiteral("Estreno %1 ").arg(i) + rows[i].name.section(u' ', 1);
    return rows;
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error);
        std::exit(1);
    }
}

// The floor runs with the page cache the writer gives its own transaction, so the two
// differ only in what they do per row.
int g_cacheMib = 64;

CatalogDb freshCatalog(const QDir& dir, const QString& name) {
    QFile::remove(dir.filePath(name));
    QFile::remove(dir.filePath(name + "-wal"));
    QFile::remove(dir.filePath(name + "-shm"));
    CatalogDb db = CatalogDb::open(dir.filePath(name));
    if (g_cacheMib > 0)
        db.connection().exec("PRAGMA cache_size = -" + std::to_string(g_cacheMib * 1024));
    db.connection().exec("INSERT INTO sources (id, kind, name, url, created_at) "
                         "VALUES (1, 'xtream', 'Bench', 'http://bench', 0)");
    return db;
}

void bindText(sqlite3_stmt* stmt, int index, const std::optional<QByteArray>& value) {
    if (value)
        sqlite3_bind_text(stmt, index, value->constData(), int(value->size()), SQLITE_STATIC);
    else
        sqlite3_bind_null(stmt, index);
}

void bindInt(sqlite3_stmt* stmt, int index, const std::optional<qint64>& value) {
    if (value)
        sqlite3_bind_int64(stmt, index, *value);
    else
        sqlite3_bind_null(stmt, index);
}

std::optional<QByteArray> utf8(const std::optional<QString>& text) {
    return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
}

// Plain prepared INSERTs in one transaction; with `bulkIndex` the triggers are gone
// and the index is filled once at the end.
Timed plainInserts(const QDir& dir, const QList<ImportRow>& rows, bool bulkIndex) {
    CatalogDb db = freshCatalog(dir, bulkIndex ? "floor.db" : "triggers.db");
    sqlite3* h = db.connection().getHandle();
    if (bulkIndex) {
        exec(h, "DROP TRIGGER items_ai");
        exec(h, "DROP TRIGGER items_au");
        exec(h, "DROP TRIGGER items_ad");
    }
    // The floor is SQLite's own cost: the texts are converted before the clock starts.
    struct Encoded {
        QByteArray kind, extId, name;
        std::optional<QByteArray> category, logo, epg, stream, container, catchupType,
            catchupSource;
    };
    std::vector<Encoded> encoded;
    encoded.reserve(size_t(rows.size()));
    for (const ImportRow& row : rows) {
        encoded.push_back({itemKindName(row.kind).toUtf8(), row.extId.toUtf8(), row.name.toUtf8(),
                           utf8(row.categoryExtId), utf8(row.logo), utf8(row.epgChannelId),
                           utf8(row.streamUrl), utf8(row.containerExt), utf8(row.catchupType),
                           utf8(row.catchupSource)});
    }
    const Stopwatch clock;
    exec(h, "BEGIN IMMEDIATE");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(h,
                       "INSERT INTO items (source_id, kind, ext_id, name, category_ext_id, logo, "
                       "epg_channel_id, stream_url, container_ext, added_at, rating, year, "
                       "catchup_type, catchup_days, catchup_source, headers, sort, seen_gen) "
                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    qint64 sort = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ImportRow& row = rows[i];
        const Encoded& e = encoded[size_t(i)];
        sqlite3_bind_int64(insert, 1, 1);
        bindText(insert, 2, e.kind);
        bindText(insert, 3, e.extId);
        bindText(insert, 4, e.name);
        bindText(insert, 5, e.category);
        bindText(insert, 6, e.logo);
        bindText(insert, 7, e.epg);
        bindText(insert, 8, e.stream);
        bindText(insert, 9, e.container);
        bindInt(insert, 10, row.addedAt);
        if (row.rating)
            sqlite3_bind_double(insert, 11, *row.rating);
        else
            sqlite3_bind_null(insert, 11);
        bindInt(insert, 12, row.year);
        bindText(insert, 13, e.catchupType);
        bindInt(insert, 14, row.catchupDays);
        bindText(insert, 15, e.catchupSource);
        sqlite3_bind_null(insert, 16);
        sqlite3_bind_int64(insert, 17, ++sort);
        sqlite3_bind_int64(insert, 18, 1);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(h));
            std::exit(1);
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const Timed rowsDone = clock.elapsed();
    if (bulkIndex)
        exec(h, "INSERT INTO items_fts(items_fts) VALUES ('rebuild')");
    exec(h, "COMMIT");
    const Timed all = clock.elapsed();
    std::printf("          (rows %.2f s, index and commit %.2f s)\n", rowsDone.wall,
                all.wall - rowsDone.wall);
    return all;
}

struct WriterRun {
    Timed time; // begin() to the end of commit(): the write lock is held throughout
    double beginSeconds = 0;
    double commitSeconds = 0;
    ImportReport report;
};

WriterRun writerImport(CatalogDb& db, const QList<ImportRow>& rows) {
    WriterRun run;
    const Stopwatch clock;
    CatalogWriter writer(db, 1, [] { return false; });
    writer.begin();
    run.beginSeconds = clock.elapsed().wall;
    for (const ItemKind kind : {ItemKind::live, ItemKind::vod, ItemKind::series}) {
        for (int c = 0; c < 150; ++c)
            writer.category(kind, QString::number(c), QStringLiteral("Categoría %1").arg(c), c);
    }
    for (const ImportRow& row : rows)
        writer.item(row);
    const double beforeCommit = clock.elapsed().wall;
    run.report = writer.commit(std::chrono::microseconds(qint64(beforeCommit * 1e6)), {});
    run.time = clock.elapsed();
    run.commitSeconds = run.time.wall - beforeCommit;
    return run;
}

void line(int rows, const char* name, const Timed& time, const QString& extra = {}) {
    std::printf("%8d  %-10s %7.2f s %9.0f rows/s  cpu %7.2f s  %s\n", rows, name, time.wall,
                rows / time.wall, time.cpu, qPrintable(extra));
    std::fflush(stdout);
}

QString lockText(const WriterRun& run) {
    return QStringLiteral("lock held %1 s (begin %6 s, commit %2 s); +%3 ~%4 -%5")
        .arg(run.time.wall, 0, 'f', 2)
        .arg(run.commitSeconds, 0, 'f', 2)
        .arg(run.report.inserted)
        .arg(run.report.updated)
        .arg(run.report.removed)
        .arg(run.beginSeconds, 0, 'f', 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    QString folder = QDir::tempPath();
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == "--dir" && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == "--cache-mib" && i + 1 < args.size())
            g_cacheMib = args[++i].toInt();
        else
            sizes << args[i].toInt();
    }
    if (sizes.isEmpty())
        sizes = {100000, 500000};
    QTemporaryDir temp(folder + "/catalog_writer_bench-XXXXXX");
    const QDir dir(temp.path());
    std::printf("SQLite %s, files in %s, floor page cache %d MiB\n", sqlite3_libversion(),
                qPrintable(dir.path()), g_cacheMib);

    bool allMet = true;
    for (const int size : sizes) {
        const QList<ImportRow> rows = generate(size);
        const QList<ImportRow> renamed = renameEveryTenth(rows);

        const Timed floor = plainInserts(dir, rows, true);
        line(size, "floor", floor, "plain inserts + bulk index fill");
        if (size <= 100000) {
            // For reference only, and slow: what leaving the index to its triggers costs.
            const Timed triggers = plainInserts(dir, rows, false);
            line(size, "triggers", triggers, "plain inserts, index fed by its triggers");
        }

        CatalogDb db = freshCatalog(dir, "writer.db");
        const WriterRun first = writerImport(db, rows);
        line(size, "first", first.time, lockText(first));
        const WriterRun unchanged = writerImport(db, rows);
        line(size, "unchanged", unchanged.time, lockText(unchanged));
        const WriterRun changed = writerImport(db, renamed);
        line(size, "renamed", changed.time, lockText(changed));
        db.connection().exec(
            "INSERT INTO items_fts(items_fts, rank) VALUES ('integrity-check', 1)");

        const double firstRatio = first.time.wall / floor.wall;
        const double unchangedRatio = unchanged.time.wall / first.time.wall;
        const bool firstMet = firstRatio <= 1.25;
        const bool unchangedMet = unchangedRatio < 0.5;
        std::printf("%8d  goal: first import <= 1.25 x floor: %.2f x (cpu %.2f x)  %s\n", size,
                    firstRatio, first.time.cpu / floor.cpu, firstMet ? "met" : "MISSED");
        std::printf("%8d  goal: unchanged re-import < 0.5 x first: %.2f x (cpu %.2f x)  %s\n", size,
                    unchangedRatio, unchanged.time.cpu / first.time.cpu,
                    unchangedMet ? "met" : "MISSED");
        allMet = allMet && firstMet && unchangedMet;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %ld MiB\n", usage.ru_maxrss / 1024);
    return allMet ? 0 : 1;
}

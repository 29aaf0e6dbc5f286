// Playlist parsing and import speed: our parser against two npm parsers on the same
// generated lists, each measurement in a process of its own so peak memory is its own.
//
//   bench/m3u/run.sh                     the whole table, with the peers installed
//   bench_m3u --parse FILE               one measurement (used by the table)
//   bench_m3u --import FILE              parse and write into a fresh catalog
//   bench_m3u --xtream BYTES             read a generated movie list reply
#include "data/db/catalog_db.h"
#include "data/import/catalog_importers.h"
#include "data/m3u/m3u_parser.h"
#include "playlist_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

using namespace lumivo;

namespace {

// Their versions are pinned in bench/m3u/run.sh.
constexpr const char* kPeers[] = {"iptv-playlist-parser", "@iptv/playlist"};

// Reads the kernel's high-water mark of resident memory, so "VmHWM: 20480 kB" gives 20. The mark
// covers the process since its start, which is why a later reading includes whatever was loaded
// before it. Answers 0 where /proc or the line is absent.
double peakRssMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// An unreadable file ends the process here, so callers need no error path.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// Each child prints one line: seconds, entries, peak RSS in MB, baseline RSS in MB.
int childParse(const QString& path) {
    // Taken before the list is loaded, so the parent can subtract what the bare process already
    // used.
    const double baseline = peakRssMb();
    QByteArray body = readFile(path);
    // Small lists are timed over several runs; the best run counts.
    // The same rule as the peers' script: 50 runs of a small list, else up to 3 within
    // half a minute.
    const int runs = body.size() < (1 << 20) ? 50 : 3;
    // Starts above any real time, so the first run replaces it.
    double best = 1e9;
    qsizetype entries = 0;
    QElapsedTimer total;
    total.start();
    // The first run happens whatever the clock says. The limit is checked between runs, so one
    // already under way is finished.
    for (int i = 0; i < runs && (i == 0 || total.elapsed() < 30000); ++i) {
        // The copy shares its bytes with body; moving the copy away leaves body intact for the
        // next run.
        QByteArray copy = body;
        QElapsedTimer t;
        t.start();
        const M3uPlaylist playlist = parseM3u(decodePlaylistBytes(std::move(copy)));
        // The clock is read while the playlist is still alive, which keeps the cost of freeing it
        // out of the figure.
        best = std::min(best, double(t.nsecsElapsed()) / 1e9);
        entries = playlist.entries().size();
    }
    std::printf("%.6f %lld %.1f %.1f\n", best, qlonglong(entries), peakRssMb(), baseline);
    return 0;
}

// Processor time summed over the threads of this process. The absolute value means little; callers
// subtract two readings, and with several threads busy the difference can exceed the wall time.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Prints: parse s, write s, inserted, duplicates, peak MB, write CPU s, then the same
// list imported again (the common refresh): wall s, CPU s, updated. On a busy machine
// the CPU times are the steadier figures.
int childImport(const QString& path) {
    // Declared before the database, so it is destroyed after it: the connection closes first, then
    // the folder is removed.
    QTemporaryDir dir;
    CatalogDb db = CatalogDb::open(dir.filePath(QStringLiteral("lumivo_catalog.db")));
    // Both imports below write into source 1, so its row has to exist first.
    db.connection().exec(
        "INSERT INTO sources (id, kind, name, url, created_at) VALUES (1, 'm3u', 'B', 'x', 0)");
    // Extra statements for the connection, to try settings of the catalog database.
    for (const QByteArray& sql : qgetenv("LUMIVO_BENCH_SQL").split(';')) {
        // An unset variable splits into one empty piece, and a trailing semicolon leaves another;
        // both are skipped. The split knows nothing of SQL quoting, so a semicolon inside a
        // literal would cut the statement.
        if (!sql.trimmed().isEmpty())
            db.connection().exec(sql.toStdString());
    }
    QByteArray body = readFile(path);
    QElapsedTimer t;
    t.start();
    const M3uPlaylist playlist = parseM3u(decodePlaylistBytes(std::move(body)));
    const double parse = double(t.nsecsElapsed()) / 1e9;
    // Read after parsing, so the CPU figure covers the write alone.
    double cpu = cpuSeconds();
    t.restart();
    const ImportReport report = importM3u(db, 1, playlist, [] { return false; });
    const double write = double(t.nsecsElapsed()) / 1e9;
    const double writeCpu = cpuSeconds() - cpu;
    cpu = cpuSeconds();
    t.restart();
    // Uses the playlist already in memory, so the refresh figures contain no parsing.
    const ImportReport again = importM3u(db, 1, playlist, [] { return false; });
    const double rewrite = double(t.nsecsElapsed()) / 1e9;
    const double rewriteCpu = cpuSeconds() - cpu;
    // The order is a contract with runTable, which reads values 0, 1, 2 and 4; the CPU and refresh
    // figures after them are seen when this mode is run by hand. The peak is taken after both
    // imports and so includes the refresh.
    std::printf("%.6f %.6f %lld %lld %.1f %.6f %.6f %.6f %lld\n", parse, write,
                qlonglong(report.inserted), qlonglong(report.duplicates), peakRssMb(), writeCpu,
                rewrite, rewriteCpu, qlonglong(again.updated));
    return 0;
}

// Times the reader on a movie list generated in memory, so no disk access is measured. The other
// catalog lists are empty arrays.
int childXtream(qsizetype bytes) {
    const QByteArray body = bench::generateVodStreams(bytes);
    const XtreamCatalogData data("[]", "[]", "[]", body, "[]", "[]");
    // The callback picks fields by their position here: f[0] is stream_id and f[6] is rating.
    // Reordering the keys changes what gets counted.
    static constexpr std::string_view kKeys[] = {
        "stream_id",           "name",  "category_id", "stream_icon",
        "container_extension", "added", "rating",      "year"};
    // The first read meets fresh memory; the second shows the reader itself.
    double best = 1e9, first = 0;
    qint64 objects = 0, rated = 0;
    XtreamReader reader;
    for (int run = 0; run < 2; ++run) {
        // Cleared for each run, so the printed counts describe one pass and not the sum of two.
        objects = rated = 0;
        QElapsedTimer t;
        t.start();
        reader.forEachObject(data.body(XtreamCatalogData::List::vodStreams), kKeys,
                             [&](std::span<const XtreamField> f) {
                                 ++objects;
                                 // Adds 1 when both values are present. Asking for them inside the
                                 // callback puts their conversion into the measured time.
                                 rated += f[6].number().has_value() && f[0].text().has_value();
                             });
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        if (run == 0)
            first = seconds;
        best = std::min(best, seconds);
    }
    std::printf("%.6f %lld %lld %.1f %.6f\n", best, qlonglong(objects), qlonglong(rated),
                double(body.size()) / 1e6, first);
    return 0;
}

// Runs one measurement and answers the numbers it printed, in order. A program that can't start,
// runs past half an hour or exits with an error gives an empty list, so callers check the size
// before indexing.
QList<double> runChild(const QString& program, const QStringList& args,
                       const QByteArray& sql = {}) {
    QProcess p;
    // Without extra SQL the child inherits this process's environment, including a
    // LUMIVO_BENCH_SQL set by the user.
    if (!sql.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMIVO_BENCH_SQL"), QString::fromUtf8(sql));
        p.setProcessEnvironment(env);
    }
    // Error text goes straight to the terminal, which leaves standard output with nothing but the
    // figures to split.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(30 * 60 * 1000) || p.exitCode() != 0)
        return {};
    QList<double> values;
    // A word that is no number becomes 0, and empty output still gives one value, 0. The callers'
    // size checks turn that away as well.
    for (const QByteArray& v : p.readAllStandardOutput().trimmed().split(' '))
        values << v.toDouble();
    return values;
}

// The peers are installed by bench/m3u/run.sh into a temporary folder of the run's own,
// named here; nothing is installed into the source checkout.
QString peersDir() {
    // Empty when the variable is unset, which peerPresent treats as a missing peer.
    return qEnvironmentVariable("LUMIVO_BENCH_PEERS");
}

// Whether `peer` can be run; a missing one is said, and its columns stay empty.
bool peerPresent(const char* peer) {
    const QString dir = peersDir();
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        std::printf("peer %s: node is missing, not compared\n", peer);
        return false;
    }
    // The package's own package.json serves as proof of installation. A scoped name works as a
    // nested path: node_modules/@iptv/playlist/package.json.
    if (dir.isEmpty() ||
        !QFile::exists(dir + "/node_modules/" + QString::fromLatin1(peer) + "/package.json")) {
        std::printf("peer %s: missing%s (bench/m3u/run.sh installs it), not compared\n", peer,
                    dir.isEmpty() ? "" : qPrintable(QStringLiteral(" from ") + dir));
        return false;
    }
    return true;
}

void row(const char* parser, const char* list, qint64 entries, double mb, double seconds,
         double rss) {
    std::printf("%-22s %-10s %9lld %8.1f %10.4f %9.1f %12.0f %9.1f\n", parser, list,
                qlonglong(entries), mb, seconds, mb / seconds, double(entries) / seconds, rss);
    // Output to a pipe or file is buffered in blocks; flushing shows each row as soon as it is
    // measured.
    std::fflush(stdout);
}

// Generates the lists, then starts this same executable once per measurement and gathers the
// printed figures. The parse section comes first because it writes the files the import section
// reads again, and the goals at the end are judged from what both left behind.
int runTable() {
    const QString self = QCoreApplication::applicationFilePath();
    const QString data = QCoreApplication::applicationDirPath() + QStringLiteral("/m3u-data");
    QDir().mkpath(data);
    // The label is also part of the file name and the key into results, and the goals look up
    // "100k", "500k" and "500k-fat" by that text.
    struct List {
        const char* label;
        int entries;
        bool fat;
        bool peers;
    };
    // The fat list serves the memory goal: it is neither given to the peers nor imported.
    const List lists[] = {{"1k", 1000, false, true},
                          {"100k", 100000, false, true},
                          {"500k", 500000, false, true},
                          {"500k-fat", 500000, true, false}};
    QList<const char*> present;
    for (const char* peer : kPeers)
        if (peerPresent(peer))
            present.append(peer);

    std::printf("\n%-22s %-10s %9s %8s %10s %9s %12s %9s\n", "parser", "list", "entries", "MB",
                "seconds", "MB/s", "entries/s", "peak MB");
    // Zero stands for "not measured"; the goals test for values above 0 before they divide.
    struct Result {
        double ours = 0;
        double bestPeer = 0;
        double bodyMb = 0;
        double rss = 0;
        double baseline = 0;
    };
    QMap<QString, Result> results;
    for (const List& list : lists) {
        const QString path =
            data + QStringLiteral("/playlist-%1.m3u").arg(QString::fromLatin1(list.label));
        const QByteArray body = bench::generatePlaylist(list.entries, list.fat);
        {
            // The enclosing block closes the file, and so flushes it, before a child opens the
            // path.
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
                qFatal("cannot write %s", qPrintable(path));
        }
        const double mb = double(body.size()) / 1e6;
        Result& result = results[QString::fromLatin1(list.label)];
        result.bodyMb = mb;
        const QList<double> ours = runChild(self, {QStringLiteral("--parse"), path});
        // Four values mean childParse finished. Otherwise the result keeps its zeros and the goal
        // is reported as not judged.
        if (ours.size() == 4) {
            row("lumivo parseM3u", list.label, qint64(ours[1]), mb, ours[0], ours[2]);
            result.ours = ours[0];
            result.rss = ours[2];
            result.baseline = ours[3];
        }
        if (list.peers) {
            for (const char* peer : std::as_const(present)) {
                const QList<double> r =
                    runChild(QStringLiteral("node"),
                             {QStringLiteral(LUMIVO_SOURCE_DIR "/bench/m3u/peer_parse.mjs"),
                              peersDir(), QString::fromLatin1(peer), path});
                // The peer script prints three values, without a baseline: seconds, entries and
                // peak memory.
                if (r.size() != 3) {
                    std::printf("%-22s %-10s failed\n", peer, list.label);
                    continue;
                }
                row(peer, list.label, qint64(r[1]), mb, r[0], r[2]);
                // Keeps the fastest peer; 0 means none has been recorded yet.
                if (result.bestPeer == 0 || r[0] < result.bestPeer)
                    result.bestPeer = r[0];
            }
        }
    }

    std::printf("\n%-22s %-10s %9s %8s %10s %10s %9s\n", "parse + write", "list", "items", "MB",
                "parse s", "write s", "peak MB");
    // The second run shows what the catalog's temporary tables cost when they live in
    // files, as SQLite keeps them by default.
    struct Variant {
        const char* label;
        QByteArray sql;
    };
    // Empty SQL marks the default settings, and the same emptiness later decides which total a
    // time is stored in.
    const Variant variants[] = {{"lumivo importM3u", {}},
                                {"  temp_store=MEMORY", "PRAGMA temp_store = MEMORY"}};
    double write100k = 0, write100kMemory = 0;
    for (const List& list : lists) {
        if (list.fat)
            continue;
        const QString path =
            data + QStringLiteral("/playlist-%1.m3u").arg(QString::fromLatin1(list.label));
        for (const Variant& v : variants) {
            const QList<double> r = runChild(self, {QStringLiteral("--import"), path}, v.sql);
            // Value 4, the peak, is the last one used here, so five are enough although the child
            // prints nine.
            if (r.size() < 5)
                continue;
            std::printf("%-22s %-10s %9lld %8.1f %10.4f %10.4f %9.1f\n", v.label, list.label,
                        qlonglong(r[2]), results[QString::fromLatin1(list.label)].bodyMb, r[0],
                        r[1], r[4]);
            std::fflush(stdout);
            // The conditional picks the variable to assign: the default run fills write100k, the
            // other write100kMemory. Parsing 0.3 s and writing 0.9 s store 1.2.
            if (list.entries == 100000)
                (v.sql.isEmpty() ? write100k : write100kMemory) = r[0] + r[1];
        }
    }

    const QList<double> x =
        runChild(self, {QStringLiteral("--xtream"), QStringLiteral("81000000")});
    if (x.size() == 5)
        std::printf(
            "\nXtream movie list read (%.1f MB, %lld objects): first read %.4f s, again with the "
            "same reader %.4f s (%.0f MB/s)\n",
            x[3], qlonglong(x[1]), x[4], x[0], x[3] / x[0]);

    std::printf("\nGoals\n");
    for (const char* label : {"100k", "500k"}) {
        const Result& r = results[QString::fromLatin1(label)];
        // The factor is peer time over our time: 0.50 s against 0.04 s is 12.5x and meets the
        // goal. Both must be above 0, or there is nothing to compare.
        if (r.ours > 0 && r.bestPeer > 0)
            std::printf("  parse %-5s %6.1fx faster than the faster peer (goal: 10x)  %s\n", label,
                        r.bestPeer / r.ours, r.bestPeer / r.ours >= 10 ? "met" : "NOT MET");
        else
            std::printf("  parse %-5s not judged: no peer ran (see above)\n", label);
    }
    // The default settings alone are judged; the in-memory figure is printed for comparison.
    if (write100k > 0)
        std::printf("  parse + write 100k   %.3f s (goal: under 1.5 s)  %s; with temp_store=MEMORY "
                    "%.3f s\n",
                    write100k, write100k < 1.5 ? "met" : "NOT MET", write100kMemory);
    // For a 240 MB body, a 600 MB peak and a 40 MB baseline this prints 2.50x and 2.33x above the
    // baseline. The first factor, baseline included, is the one held against 3.
    const Result& fat = results[QStringLiteral("500k-fat")];
    if (fat.rss > 0)
        std::printf(
            "  peak memory on %.0f MB, 500k entries: %.0f MB = %.2fx the body (%.2fx above the "
            "%.0f MB process baseline; goal: under 3x)  %s\n",
            fat.bodyMb, fat.rss, fat.rss / fat.bodyMb, (fat.rss - fat.baseline) / fat.bodyMb,
            fat.baseline, fat.rss / fat.bodyMb < 3 ? "met" : "NOT MET");
    // A missed goal appears in the text but leaves the exit status at 0.
    return 0;
}

} // namespace

// The application object comes first because runTable asks it for the executable's path. The
// argument list includes the program name, hence three entries for a mode and its value; any other
// combination runs the whole table.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"--parse")
        return childParse(args[2]);
    if (args.size() == 3 && args[1] == u"--import")
        return childImport(args[2]);
    if (args.size() == 3 && args[1] == u"--xtream")
        return childXtream(args[2].toLongLong());
    return runTable();
}

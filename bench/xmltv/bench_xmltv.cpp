// Guide import benchmark. Generates guides of 1,000 and 4,000 channels over 8 days
// (plain and gzip), runs our whole import of each (inflate, parse, window, write,
// match) in a child process to measure its time and peak memory, and parses the plain
// files with the npm parsers @iptv/xmltv and epg-parser for comparison.
//
//   bench/xmltv/run.sh [data folder]       (installs the peers first)
#include "data/db/catalog_db.h"
#include "data/import/catalog_importers.h"
#include "guide_generator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoroTask>

#include <SQLiteCpp/Transaction.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace lumivo;

namespace {

// Same words in the same order as in guide_generator.cpp: channel 9 is "Canal 9" here and "Canal 9
// HD" in the guide, and the match by name depends on that likeness.
constexpr std::array kPrefixes{"La", "Canal", "Tele", "Radio", "Sport", "Cine", "Mega", "Neo"};

// What became of one child process. The JSON in out is read only after exit status 0, and ok means
// that it held at least one value; otherwise note says why, except when no pipe could be made.
struct Run {
    bool ok = false;
    QString note; // "OOM", "timeout", an error
    double seconds = 0;
    double peakMb = 0;
    QJsonObject out;
};

// Runs a program, waits for it (at most `limitS`), and reads its peak resident memory.
Run runChild(const std::vector<std::string>& argv, int limitS = 900) {
    Run run;
    int pipeOut[2];
    if (pipe(pipeOut) != 0)
        return run;
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        // Errors share the pipe with normal output, so that the text searched below holds both.
        dup2(pipeOut[1], 1);
        dup2(pipeOut[1], 2);
        close(pipeOut[0]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // A pending alarm survives exec, and its default action kills the program, which is how
        // the time limit reaches programs that know nothing of it.
        alarm(unsigned(limitS));
        execvp(args[0], args.data());
        // Reached only if the program could not be started. _exit leaves out the exit handlers and
        // buffered output copied from the parent.
        _exit(127);
    }
    // While the parent holds a write end open, the read loop below would never see the end of the
    // output.
    close(pipeOut[1]);
    std::string text;
    char buf[4096];
    // Reads to the end before waiting: a child that fills the pipe would block, and a parent
    // already waiting for it would never return.
    for (ssize_t n; (n = read(pipeOut[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    close(pipeOut[0]);
    int status = 0;
    rusage usage{};
    // Gives the usage of this one child, so an earlier, larger run can't raise the peak of a later
    // one. Linux counts ru_maxrss in kilobytes: 153,600 becomes 150 MB.
    wait4(pid, &status, 0, &usage);
    run.seconds = double(t.elapsed()) / 1000.0;
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    const QString all = QString::fromStdString(text);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        run.note = QStringLiteral("timeout");
    } else if (all.contains(QLatin1String("heap out of memory")) ||
               all.contains(QLatin1String("Invalid string length")) ||
               all.contains(QLatin1String("Cannot create a string longer"))) {
        // Messages of Node when its heap or its longest possible string is exceeded. They are
        // looked for before the exit status, since such a run also ends as a plain failure.
        run.note = QStringLiteral("OOM");
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Also covers status 127 from a failed start and status 2 from importChild; the end of the
        // output is kept, where the error usually stands.
        run.note = QStringLiteral("failed: ") + all.right(300).trimmed();
    } else {
        // The last line is the child's JSON result.
        const QStringList lines = all.trimmed().split(u'\n');
        // A line that is not JSON gives an empty object, which counts as no result.
        run.out = QJsonDocument::fromJson(lines.last().toUtf8()).object();
        run.ok = !run.out.isEmpty();
        if (!run.ok)
            run.note = QStringLiteral("no result: ") + all.right(300).trimmed();
    }
    return run;
}

// The real clock, without the rest of core/clock's services (this program links only
// what the import needs).
class WallClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

// User and system time of the whole process, over its threads, in milliseconds: 2 s and 500,000 µs
// give 2,500.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The child: one full import of `file` into a fresh catalog at `dbPath`.
int importChild(const QString& file, const QString& dbPath, int channels) {
    // The plain and gzip runs get the same path, so what the previous run stored has to go first.
    QFile::remove(dbPath);
    CatalogDb db = CatalogDb::open(dbPath);
    auto& c = db.connection();
    // Id 1 is what the items below and the call of importXmltv refer to.
    c.exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES (1, 'm3u', 'Bench', "
           "'http://bench', 0)");
    {
        // Live channels named as the guide's display names, without guide ids: the
        // import matches them by name.
        SQLite::Transaction t(c);
        // One transaction around the loop spares a commit per channel; without the commit at its
        // end the rows would be rolled back.
        SQLite::Statement item(
            c, "INSERT INTO items (source_id, kind, ext_id, name) VALUES (1, 'live', ?, ?)");
        for (int ch = 0; ch < channels; ++ch) {
            item.bind(1, std::to_string(ch));
            item.bind(2, std::string(kPrefixes[size_t(ch % int(kPrefixes.size()))]) + " " +
                             std::to_string(ch));
            item.exec();
            // SQLite refuses new bindings on a statement that has run until it is reset.
            item.reset();
        }
        t.commit();
    }

    FILE* f = std::fopen(file.toLocal8Bit().constData(), "rb");
    if (!f)
        return 2;
    // Hands over the file's bytes as they are, so the same source serves the plain and the gzip
    // guide. The coroutine reads f through the lambda object, which therefore has to live until
    // waitFor returns. Each view points into a buffer that the next read overwrites.
    ChunkSource source = [f](const ChunkSink& sink) -> QCoro::Task<> {
        std::vector<char> buf(256 * 1024);
        // Stops at the end of the file, on a read error, or as soon as the sink answers false.
        for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;)
            if (!sink(QByteArrayView(buf.data(), qsizetype(n))))
                break;
        co_return;
    };
    QElapsedTimer t;
    const double cpuBefore = cpuMs();
    t.start();
    const WallClock clock;
    // Blocks here until the coroutine is done, if need be in a Qt event loop, which is why main
    // makes the application object first. The channel rows were written before the timer started
    // and don't count.
    const XmltvStats stats = QCoro::waitFor(importXmltv(
        db, 1, source, [] { return false; }, 0, clock));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const double cpu = cpuMs() - cpuBefore;
    std::fclose(f);
    // The import's own counts come first and the timings are added to them; main reads both back
    // by these key names.
    QJsonObject out = QJsonObject::fromVariantMap(stats.toJson());
    out[QStringLiteral("ms")] = ms;
    // Processor time of the process meanwhile: on a busy machine it says more than the
    // wall time (the catalog's checkpoint thread is counted too).
    out[QStringLiteral("cpu_ms")] = cpu;
    out[QStringLiteral("lock_ms")] = qint64(stats.writeLockHeld.count());
    // Has to stay on one line and be the last one printed, because runChild parses nothing but the
    // last line.
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// One generated guide, with the same XML in both files; bytes is its size before compression.
struct Guide {
    int channels;
    QString plain;
    QString gzip;
    qint64 programmes = 0;
    qint64 bytes = 0;
};

// Makes a guide, or takes the one left by an earlier run with the same channel count and start.
// The number of sentences and the days are not part of the file name, so after changing them or
// the generator the old files must be deleted to take effect.
Guide makeGuide(const QString& dir, int channels, int descSentences, int64_t startUtc) {
    Guide g{channels, {}, {}};
    const QString stem = QStringLiteral("%1/guide-%2ch-%3").arg(dir).arg(channels).arg(startUtc);
    g.plain = stem + QStringLiteral(".xml");
    g.gzip = stem + QStringLiteral(".xml.gz");
    const QString countFile = stem + QStringLiteral(".count");
    // The count file is written last, so a run broken off while generating leaves none and the
    // guide is made again.
    if (QFile::exists(g.plain) && QFile::exists(g.gzip) && QFile::exists(countFile)) {
        QFile cf(countFile);
        cf.open(QIODevice::ReadOnly);
        g.programmes = cf.readAll().trimmed().toLongLong();
        g.bytes = QFileInfo(g.plain).size();
        return g;
    }
    std::printf("generating %d channels x 8 days...\n", channels);
    std::fflush(stdout);
    FILE* plain = std::fopen(g.plain.toLocal8Bit().constData(), "wb");
    gzFile gz = gzopen(g.gzip.toLocal8Bit().constData(), "wb6");
    bench::GuideShape shape;
    shape.channels = channels;
    shape.days = 8;
    shape.startUtc = startUtc;
    shape.descSentences = descSentences;
    // A fixed seed per size repeats the same titles and lengths from day to day; just the times
    // move with the start.
    shape.seed = uint64_t(channels);
    // Both files get each piece, so the gzip one inflates to exactly the plain one.
    const bench::GuideCounts counts = bench::generateGuide(shape, [&](std::string_view s) {
        std::fwrite(s.data(), 1, s.size(), plain);
        gzwrite(gz, s.data(), unsigned(s.size()));
    });
    std::fclose(plain);
    gzclose(gz);
    QFile cf(countFile);
    cf.open(QIODevice::WriteOnly);
    cf.write(QByteArray::number(counts.programmes));
    g.programmes = counts.programmes;
    g.bytes = counts.bytes;
    return g;
}

// The peers are installed by bench/xmltv/run.sh into a temporary folder of the run's
// own, named by LUMIVO_BENCH_PEERS; nothing is installed into the source checkout. Our
// scripts that run them are copied beside their node_modules there, where node finds
// them. A peer that is missing is said, and its column stays empty.
bool preparePeer(const QString& peers, const QString& package, const QString& script) {
    if (peers.isEmpty() || !QFile::exists(peers + "/node_modules/" + package + "/package.json")) {
        std::printf("peer %s: missing%s (bench/xmltv/run.sh installs it), not compared\n",
                    qPrintable(package),
                    peers.isEmpty() ? "" : qPrintable(QStringLiteral(" from ") + peers));
        return false;
    }
    // QFile::copy doesn't overwrite, so an older script has to be removed first. A failed copy
    // counts as a missing peer.
    QFile::remove(peers + u'/' + script);
    return QFile::copy(QStringLiteral(LUMIVO_BENCH_DIR "/") + script, peers + u'/' + script);
}

// A table cell: 12,340 ms and 96.4 MB read "12.34 s, 96 MB", and a failed run shows the start of
// its note. The time is the one the child reported, so starting the process isn't in it.
QString cell(const Run& r, const QString& key = QStringLiteral("ms")) {
    if (!r.ok)
        return r.note.left(40);
    return QStringLiteral("%1 s, %2 MB")
        .arg(r.out.value(key).toDouble() / 1000.0, 0, 'f', 2)
        .arg(r.peakMb, 0, 'f', 0);
}

} // namespace

// Plays two parts: with --import it is the child that does one import and prints its result;
// otherwise it makes the guides, starts the children one after another and prints the table.
// Missed goals are printed but don't change the exit status.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 5 && std::string(argv[1]) == "--import")
        return importChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           std::atoi(argv[4]));

    const QString dataDir =
        argc >= 2 ? QString::fromLocal8Bit(argv[1])
                  : QCoreApplication::applicationDirPath() + QStringLiteral("/xmltv-data");
    QDir().mkpath(dataDir);
    const QString self = QStringLiteral("/proc/self/exe");
    // Linux's link to the running program, resolved so that runChild can start this same binary
    // from whatever folder it was called in.
    const QString exe = QFileInfo(self).canonicalFilePath();

    // Guides start a day before today (UTC midnight) and run 8 days, like providers' own.
    const int64_t today = int64_t(std::time(nullptr)) / 86400 * 86400;
    // The second guide has four times the channels and longer descriptions, so its size grows by
    // more than four while peak memory should hardly move.
    std::vector<Guide> guides{makeGuide(dataDir, 1000, 1, today - 86400),
                              makeGuide(dataDir, 4000, 3, today - 86400)};

    const QString peers = qEnvironmentVariable("LUMIVO_BENCH_PEERS");
    const bool haveIptv = preparePeer(peers, QStringLiteral("@iptv/xmltv"),
                                      QStringLiteral("peer_iptv_xmltv.mjs"));
    const bool haveEpg = preparePeer(peers, QStringLiteral("epg-parser"),
                                     QStringLiteral("peer_epg_parser.cjs"));

    struct Row {
        Guide g;
        Run plain, gzip, iptv, epg;
    };
    std::vector<Row> rows;
    for (const Guide& g : guides) {
        Row row{g, {}, {}, {}, {}};
        const std::string db = (dataDir + QStringLiteral("/bench_catalog.db")).toStdString();
        std::printf("importing %s...\n", qPrintable(QFileInfo(g.plain).fileName()));
        std::fflush(stdout);
        // A process for each import keeps its peak memory apart from that of the others and of the
        // generator.
        row.plain = runChild(
            {exe.toStdString(), "--import", g.plain.toStdString(), db, std::to_string(g.channels)});
        row.gzip = runChild(
            {exe.toStdString(), "--import", g.gzip.toStdString(), db, std::to_string(g.channels)});
        if (haveIptv || haveEpg) {
            std::printf("peers on %s...\n", qPrintable(QFileInfo(g.plain).fileName()));
            std::fflush(stdout);
        }
        // The option is in megabytes and lets Node's heap grow to 12 GB, far above its usual
        // limit.
        if (haveIptv)
            row.iptv =
                runChild({"node", "--max-old-space-size=12288",
                          (peers + "/peer_iptv_xmltv.mjs").toStdString(), g.plain.toStdString()},
                         600);
        else
            row.iptv.note = QStringLiteral("peer missing");
        if (haveEpg)
            row.epg =
                runChild({"node", "--max-old-space-size=12288",
                          (peers + "/peer_epg_parser.cjs").toStdString(), g.plain.toStdString()},
                         600);
        else
            row.epg.note = QStringLiteral("peer missing");
        rows.push_back(row);
    }

    std::printf("\n%-22s %8s %10s | %-18s %-18s %8s | %-18s %-18s | %s\n", "guide", "MB",
                "programmes", "ours plain", "ours gzip", "lock ms", "@iptv/xmltv parse",
                "epg-parser parse", "x faster");
    bool fast = true, small = true;
    for (const Row& r : rows) {
        // Takes the slower of our two imports: a peer at 30 s against 5 s plain and 6 s gzip gives
        // 5.0, which just meets the goal. It is used only when both succeeded, as a failed run
        // reads as 0.
        const double ours =
            std::max(r.plain.out.value("ms").toDouble(), r.gzip.out.value("ms").toDouble());
        QString ratio = QStringLiteral("-");
        if (r.iptv.ok && r.plain.ok && r.gzip.ok) {
            const double x = r.iptv.out.value("ms").toDouble() / ours;
            ratio = QString::number(x, 'f', 1);
            fast = fast && x >= 5.0;
        } else if (r.iptv.note == u"OOM") {
            ratio = QStringLiteral("peer OOM");
        }
        // A failed import misses the memory goal too, however little it used.
        small = small && r.plain.ok && r.gzip.ok && r.plain.peakMb < 150 && r.gzip.peakMb < 150;
        std::printf("%-22s %8.1f %10lld | %-18s %-18s %8lld | %-18s %-18s | %s\n",
                    qPrintable(QStringLiteral("%1 ch x 8 d").arg(r.g.channels)),
                    double(r.g.bytes) / 1e6, static_cast<long long>(r.g.programmes),
                    qPrintable(cell(r.plain)), qPrintable(cell(r.gzip)),
                    static_cast<long long>(r.plain.out.value("lock_ms").toInteger()),
                    qPrintable(cell(r.iptv)), qPrintable(cell(r.epg)), qPrintable(ratio));
        if (r.plain.ok)
            std::printf("%-22s stored %lld programmes (%lld outside the window), %lld channels "
                        "matched by name\n",
                        "", static_cast<long long>(r.plain.out.value("programmes").toInteger()),
                        static_cast<long long>(r.plain.out.value("out_of_window").toInteger()),
                        static_cast<long long>(r.plain.out.value("matchedByName").toInteger()));
        for (const Run* run : {&r.plain, &r.gzip})
            if (!run->ok)
                std::printf("%-22s our import failed: %s\n", "", qPrintable(run->note));
    }
    // Allows under a quarter more memory for four times the channels: 80 MB for the small guide
    // asks for less than 100 MB for the large one.
    const bool flat = rows.size() == 2 && rows[1].plain.peakMb < rows[0].plain.peakMb * 1.25 &&
                      rows[1].gzip.peakMb < rows[0].gzip.peakMb * 1.25;
    std::printf("\ngoals: peak memory under 150 MB: %s; flat from %d to %d channels: %s; "
                "at least 5x faster than @iptv/xmltv's parse: %s\n",
                small ? "met" : "NOT met", guides[0].channels, guides[1].channels,
                flat ? "met" : "NOT met",
                !haveIptv ? "not judged (peer missing)" : fast ? "met" : "NOT met");
    return 0;
}

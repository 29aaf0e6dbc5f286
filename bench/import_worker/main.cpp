// Whole imports through the import worker, as the catalog service starts them: a fake
// Xtream account (40k live channels, 150k movies, 25k series by default) and a 200k-entry
// M3U list, both over loopback HTTP from servers in processes of their own whose bodies
// are built before they listen. For each import: wall time from startImport to the
// outcome, the process's peak memory during it, and the longest stall of the main
// thread's event loop meanwhile (a 2 ms timer measuring its own lateness). Every import
// runs twice: into an empty list, then again over the same items. The whole sequence
// runs --runs times (5 by default), each time on a new catalog file.
#include "data/db/catalog_checkpointer.h"
#include "data/db/catalog_db.h"
#include "data/import/import_worker.h"
#include "playlist_generator.h"
#include "tool_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace lumivo;

namespace {

constexpr double kXtreamGoalS = 6.0;
constexpr double kM3uGoalS = 3.0;
constexpr double kStallGoalMs = 16.0;

// The child that serves the playlist: it builds the body first, then prints its port.
int serveM3u(int entries) {
    test::FixtureServer server;
    server.route(QStringLiteral("/list.m3u"),
                 test::FixtureRoute::text(bench::generatePlaylist(entries), "audio/x-mpegurl"));
    return tools::serve(server);
}

long statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Starts the peak over from the memory in use now (Linux: clear_refs 5).
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Server {
    std::unique_ptr<QProcess> process;
    quint16 port = 0;
};

Server startServer(const QString& program, const QStringList& arguments) {
    Server s;
    s.process = std::make_unique<QProcess>();
    s.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    s.process->start(program, arguments);
    QByteArray line;
    while (!line.contains('\n') && s.process->waitForReadyRead(300000))
        line += s.process->readAllStandardOutput();
    s.port = quint16(line.trimmed().toUInt());
    return s;
}

void stopServer(Server& s) {
    if (!s.process)
        return;
    s.process->terminate();
    if (!s.process->waitForFinished(5000))
        s.process->kill();
}

struct Measure {
    bool ok = false;
    QString error;
    qint64 items = 0;
    double seconds = 0;
    // The catalog writer's part, as the import reports it.
    double writeSeconds = 0;
    double peakMb = 0;
    double stallMs = 0;
};

// The main thread's heartbeat: each tick notes how late it came.
class Heartbeat {
public:
    static constexpr int kTickMs = 2;

    Heartbeat() {
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const double late = double(m_beat.nsecsElapsed()) / 1e6 - kTickMs;
            m_worst = std::max(m_worst, late);
            m_beat.restart();
        });
    }
    void start() {
        m_worst = 0;
        m_beat.start();
        m_tick.start(kTickMs);
    }
    double stop() {
        m_tick.stop();
        return m_worst;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_beat;
    double m_worst = 0;
};

// The same heartbeat with nothing to do: what the machine itself costs it.
double idleStallMs(int ms) {
    Heartbeat heart;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    heart.start();
    loop.exec();
    return heart.stop();
}

Measure measure(const ImportJob& job) {
    Heartbeat heart;

    resetPeak();
    QEventLoop loop;
    QElapsedTimer wall;
    wall.start();
    heart.start();
    auto handle = startImport(job);
    QObject::connect(handle.get(), &ImportHandle::finished, &loop, &QEventLoop::quit);
    if (!handle->isFinished())
        loop.exec();
    Measure m;
    m.seconds = double(wall.nsecsElapsed()) / 1e9;
    m.stallMs = heart.stop();
    m.peakMb = double(statusKb("VmHWM:")) / 1024.0;
    const ImportOutcome& outcome = *handle->result();
    m.ok = outcome.ok;
    m.error = outcome.code.value_or(QString()) + QStringLiteral(" ") +
              outcome.message.value_or(QString());
    m.writeSeconds = outcome.report.value(QStringLiteral("elapsed_ms")).toDouble() / 1000.0;
    m.items = outcome.report.value(QStringLiteral("inserted")).toLongLong() +
              outcome.report.value(QStringLiteral("updated")).toLongLong();
    return m;
}

struct Import {
    QByteArray name;
    qint64 sourceId = 0;
    double goal = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int intArg(const QStringList& args, const QString& name, int fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args.at(1) == u"--serve-m3u")
        return serveM3u(args.at(2).toInt());

    const int live = intArg(args, QStringLiteral("--live"), 40000);
    const int movies = intArg(args, QStringLiteral("--movies"), 150000);
    const int series = intArg(args, QStringLiteral("--series"), 25000);
    const int entries = intArg(args, QStringLiteral("--entries"), 200000);
    const int runs = std::max(1, intArg(args, QStringLiteral("--runs"), 5));

    std::printf("starting the servers (bodies are built before they listen)...\n");
    Server provider =
        startServer(QStringLiteral(LUMIVO_TOOLS_DIR "/fake_provider/fake_provider"),
                    {QStringLiteral("--live"), QString::number(live), QStringLiteral("--movies"),
                     QString::number(movies), QStringLiteral("--series"), QString::number(series)});
    Server lists = startServer(app.applicationFilePath(),
                               {QStringLiteral("--serve-m3u"), QString::number(entries)});
    if (!provider.port || !lists.port) {
        std::fprintf(stderr, "a server did not start\n");
        return 1;
    }

    const QByteArray xtreamName = QStringLiteral("xtream %1k/%2k/%3k")
                                      .arg(live / 1000)
                                      .arg(movies / 1000)
                                      .arg(series / 1000)
                                      .toUtf8();
    const QByteArray m3uName = QStringLiteral("m3u %1k entries").arg(entries / 1000).toUtf8();
    const std::vector<Import> imports{{xtreamName + ", first", 1, kXtreamGoalS},
                                      {xtreamName + ", again", 1, kXtreamGoalS},
                                      {m3uName + ", first", 2, kM3uGoalS},
                                      {m3uName + ", again", 2, kM3uGoalS}};

    // The same work swings a lot from run to run on a shared machine: every run starts
    // from a new catalog file, and the table gives medians.
    QTemporaryDir dir;
    std::vector<std::vector<Measure>> measures(imports.size());
    for (int run = 0; run < runs; ++run) {
        const QString dbPath = dir.filePath(QStringLiteral("lumivo_catalog_%1.db").arg(run));
        // The application's own connection stays open while its imports run (the catalog
        // service holds it), so a job's connection is never the file's last one.
        CatalogDb appConnection = CatalogDb::open(dbPath);
        appConnection.connection().exec(
            "INSERT INTO sources (id, kind, name, url, created_at) VALUES "
            "(1, 'xtream', 'Cuenta', 'x', 0), (2, 'm3u', 'Lista', 'y', 0)");
        ImportJob xtream;
        xtream.dbPath = dbPath;
        xtream.sourceId = 1;
        xtream.kind = QStringLiteral("xtream");
        xtream.url = QStringLiteral("http://127.0.0.1:%1").arg(provider.port);
        xtream.username = QStringLiteral("demo");
        xtream.password = QStringLiteral("demo-pass");
        ImportJob m3u;
        m3u.dbPath = dbPath;
        m3u.sourceId = 2;
        m3u.kind = QStringLiteral("m3u");
        m3u.url = QStringLiteral("http://127.0.0.1:%1/list.m3u").arg(lists.port);
        for (size_t i = 0; i < imports.size(); ++i)
            measures[i].push_back(measure(imports[i].sourceId == 1 ? xtream : m3u));
        // The last import's checkpoint finishes on this file, not beside the next run.
        CatalogCheckpointer::instance().waitIdle();
        appConnection.dispose();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(dbPath + QLatin1String(suffix));
        std::printf("run %d of %d done\n", run + 1, runs);
        std::fflush(stdout);
    }

    std::printf("\n%-28s %9s %8s %13s %8s %8s %10s %12s %8s\n", "import", "items", "wall s",
                "range", "write s", "goal s", "peak MiB", "stall ms", "goals");
    bool allMet = true;
    for (size_t i = 0; i < imports.size(); ++i) {
        const Import& import = imports[i];
        const std::vector<Measure>& ms = measures[i];
        const auto failed =
            std::find_if(ms.begin(), ms.end(), [](const Measure& m) { return !m.ok; });
        if (failed != ms.end()) {
            std::printf("%-28s failed: %s\n", import.name.constData(), qPrintable(failed->error));
            allMet = false;
            continue;
        }
        std::vector<double> wall, write;
        // Later runs start from what the earlier ones left in the allocator's pools.
        const double peak = ms.front().peakMb;
        double stall = 0;
        for (const Measure& m : ms) {
            wall.push_back(m.seconds);
            write.push_back(m.writeSeconds);
            stall = std::max(stall, m.stallMs);
        }
        const double wallMedian = median(wall);
        // The time goal holds for the median run; the stall goal for every run.
        const bool met = wallMedian < import.goal && stall <= kStallGoalMs;
        allMet = allMet && met;
        const QByteArray range = QStringLiteral("%1-%2")
                                     .arg(*std::min_element(wall.begin(), wall.end()), 0, 'f', 2)
                                     .arg(*std::max_element(wall.begin(), wall.end()), 0, 'f', 2)
                                     .toUtf8();
        std::printf("%-28s %9lld %8.2f %13s %8.2f %8.1f %10.0f %12.1f %8s\n",
                    import.name.constData(), qlonglong(ms.front().items), wallMedian,
                    range.constData(), median(write), import.goal, peak, stall,
                    met ? "met" : "MISSED");
    }
    std::printf("\n%d runs, each on a new catalog; wall and write: median of the runs; stall: "
                "the worst run; peak memory: the whole process's during that import in the "
                "first run\n",
                runs);
    std::printf("stall goal: no main-thread stall over %.0f ms\n", kStallGoalMs);
    std::printf("the same heartbeat idle for 3 s, no import running: longest stall %.1f ms "
                "(what the machine's load alone costs)\n",
                idleStallMs(3000));

    stopServer(provider);
    stopServer(lists);
    return allMet ? 0 : 2;
}

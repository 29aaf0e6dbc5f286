// Whole-process time from start to the first frame of the program's window, and the
// peak memory at that moment, for three roots of the same program in one run: an empty
// item (the bare window), the application frame without a page, and the real start-up
// (start-up screen, then the shell). After one warm-up each, every round starts each
// root once (in the opposite order every other round) and prints each root's difference
// to the round's empty window; the median of those differences is judged, and each
// root's median is printed too. Goal: the frame adds at most 150 ms to the empty window.
//
// The runs share one cache folder (compiled shaders and scripts), filled by the warm-up,
// as a user's later starts find it; each run has its own data and settings.
//
//   app_first_frame_bench [--runs N] [--roots empty,frame,app] [--cold-caches]
//   (needs an X display)
#include "bench_measure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using lumivo::bench::loadAverage;
using lumivo::bench::median;

namespace {

// Peak resident memory of a running process, in MiB.
double peakMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

struct Sample {
    double ms = -1;
    double peak = 0;
};

// The caches every run shares (the driver's compiled shaders, the toolkit's compiled
// scripts), as they stay between a user's starts; empty: each run starts cold.
QString sharedCache;

Sample runOnce(const QString& root) {
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"),
               sharedCache.isEmpty() ? home.filePath(QStringLiteral("cache")) : sharedCache);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LUMIVO_TRACE_WINDOW"), QStringLiteral("1"));
    env.insert(QStringLiteral("LUMIVO_TEST_RUN"), QStringLiteral("1"));
    if (root != u"app")
        env.insert(QStringLiteral("LUMIVO_TEST_ROOT_VIEW"), root);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(QStringLiteral(LUMIVO_PROGRAM), {});
    Sample sample;
    QByteArray out;
    while (clock.elapsed() < 30000 && child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(50);
        out += child.readAllStandardOutput();
        if (out.contains("window: first-frame")) {
            sample.ms = double(clock.nsecsElapsed()) / 1e6;
            sample.peak = peakMiB(child.processId());
            break;
        }
    }
    child.kill();
    child.waitForFinished(5000);
    return sample;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 10;
    QStringList roots = {QStringLiteral("empty"), QStringLiteral("frame"), QStringLiteral("app")};
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--runs" && i + 1 < args.size())
            runs = args[++i].toInt();
        else if (args[i] == u"--roots" && i + 1 < args.size())
            roots = args[++i].split(u',');
    }
    // The warm-up fills the shared caches; --cold-caches gives every run empty ones.
    QTemporaryDir cache;
    if (!args.contains(QStringLiteral("--cold-caches")))
        sharedCache = cache.path();
    for (const QString& root : roots)
        runOnce(root); // warm-up: caches, fonts, the shader cache
    std::printf("load average before: %s\n", loadAverage().constData());
    const bool paired = roots.contains(QStringLiteral("empty"));
    std::map<QString, std::vector<double>> times, peaks, differences;
    for (int r = 0; r < runs; ++r) {
        std::map<QString, double> round;
        for (qsizetype i = 0; i < roots.size(); ++i) {
            const QString& root = roots[r % 2 ? roots.size() - 1 - i : i];
            const Sample s = runOnce(root);
            if (s.ms < 0) {
                std::fprintf(stderr, "%s: no first frame within 30 s\n", qPrintable(root));
                return 1;
            }
            round[root] = s.ms;
            times[root].push_back(s.ms);
            peaks[root].push_back(s.peak);
        }
        std::printf("round %2d:", r + 1);
        for (const QString& root : roots) {
            std::printf("  %s %7.1f ms", qPrintable(root), round[root]);
            if (paired && root != u"empty") {
                const double d = round[root] - round[QStringLiteral("empty")];
                differences[root].push_back(d);
                std::printf(" (%+.1f)", d);
            }
        }
        std::printf("\n");
    }
    std::printf("%-8s %12s %12s %18s\n", "root", "first frame", "peak memory",
                "over empty window");
    for (const QString& root : roots) {
        std::printf("%-8s %9.1f ms %8.1f MiB", qPrintable(root), median(times[root]),
                    median(peaks[root]));
        if (differences.count(root))
            std::printf(" %+14.1f ms", median(differences[root]));
        std::printf("\n");
    }
    if (differences.count(QStringLiteral("frame"))) {
        const double d = median(differences[QStringLiteral("frame")]);
        std::printf("frame adds %.1f ms to the empty window, median of the rounds' differences "
                    "(goal: at most 150 ms): %s\n",
                    d, d <= 150 ? "met" : "MISSED");
    }
    std::printf("load average after: %s\n", loadAverage().constData());
    return 0;
}

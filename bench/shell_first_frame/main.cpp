// Process start to the first frame that shows the shell, for the real program over a
// catalog of 500k items (the catalog benchmark's generated one, guide included), beside
// the same program's empty window (its bare root) in the same run. The program starts
// as a desktop starts it: the start-up screen reads the session and registration from
// the session's keyring and hands over to the shell. After one warm-up each, every
// round starts both (in the opposite order every other round) and prints the shell's
// difference to the round's empty window; the median of the differences is judged.
// The catalog is generated into a temporary home of the run's own. Goal: the shell at
// most 300 ms after the empty window.
//
//   shell_first_frame_bench [--runs N]     (needs a display, a session bus and a
//                                           keyring: bench/shell_first_frame/run.sh)
#include "bench_measure.h"
#include "big_catalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using lumivo::bench::loadAverage;
using lumivo::bench::median;

namespace {

// Milliseconds from the start of the process to the trace line `mark`, or -1.
double timeTo(const QProcessEnvironment& env, const QByteArray& mark) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(QStringLiteral(LUMIVO_PROGRAM), {});
    double ms = -1;
    QByteArray out;
    while (clock.elapsed() < 30000 && child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(20);
        out += child.readAllStandardOutput();
        if (out.contains(mark)) {
            ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    child.kill();
    child.waitForFinished(5000);
    if (ms < 0)
        std::fprintf(stderr, "no \"%s\" within 30 s:\n%s\n%s\n", mark.trimmed().constData(),
                     out.constData(), child.readAllStandardError().right(4000).constData());
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 10;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i)
        if (args[i] == u"--runs" && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (bench/shell_first_frame/run.sh starts one)\n");
        return 1;
    }

    // A home of the run's own; the catalog is generated into it.
    QTemporaryDir homeDir;
    if (!homeDir.isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(homeDir.errorString()));
        return 1;
    }
    const QString home = homeDir.path();
    const QString support = home + "/data/Lumivo/Lumivo";
    QDir().mkpath(support);
    QDir().mkpath(home + "/config");
    QDir().mkpath(home + "/cache");
    const lumivo::bench::BigCatalogShape shape;
    lumivo::bench::ensureBigCatalog(support + "/lumivo_catalog.db", shape);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("LUMIVO_TEST_RUN", "1");
    QProcessEnvironment shellEnv = env;
    shellEnv.insert("LUMIVO_TRACE_UI", "1");
    QProcessEnvironment emptyEnv = env;
    emptyEnv.insert("LUMIVO_TRACE_WINDOW", "1");
    emptyEnv.insert("LUMIVO_TEST_ROOT_VIEW", "empty");
    const QByteArray shellMark = "page-frame: AppShell\n";
    const QByteArray emptyMark = "window: first-frame\n";

    std::printf("catalog: %d items, window 1280x720, %d runs each\n",
                shape.liveItems + shape.movies + shape.series, runs);
    // Warm-up: page cache, fonts, shader cache, the device id in the keyring.
    if (timeTo(shellEnv, shellMark) < 0 || timeTo(emptyEnv, emptyMark) < 0)
        return 1;
    std::printf("load average before: %s\n", loadAverage().constData());
    std::vector<double> shells;
    std::vector<double> empties;
    std::vector<double> differences;
    for (int i = 0; i < runs; ++i) {
        // Every other round the empty window goes first.
        double s = -1;
        double e = -1;
        if (i % 2) {
            e = timeTo(emptyEnv, emptyMark);
            s = timeTo(shellEnv, shellMark);
        } else {
            s = timeTo(shellEnv, shellMark);
            e = timeTo(emptyEnv, emptyMark);
        }
        if (s < 0 || e < 0)
            return 1;
        shells.push_back(s);
        empties.push_back(e);
        differences.push_back(s - e);
        std::printf("round %2d: shell %7.1f ms, empty window %7.1f ms, difference %+7.1f ms\n",
                    i + 1, s, e, s - e);
    }
    const double difference = median(differences);
    std::printf("start to the shell's first frame: median %.1f ms\n", median(shells));
    std::printf("start to the empty window's frame: median %.1f ms\n", median(empties));
    std::printf("the shell comes %.1f ms after the empty window, median of the rounds' "
                "differences (goal: at most 300 ms): %s\n",
                difference, difference <= 300 ? "met" : "MISSED");
    std::printf("load average after: %s\n", loadAverage().constData());
    return 0;
}

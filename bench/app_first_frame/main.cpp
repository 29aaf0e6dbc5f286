// Whole-process time from start to the first frame of the program's window, and the
// peak memory at that moment, for three roots of the same program in one run: an empty
// item (the bare window), the application frame without a page, and the real start-up
// (start-up screen, then the shell). Runs alternate after one warm-up each; medians are
// printed. Goals: the frame adds at most 150 ms to the empty window.
//
//   app_first_frame_bench [--runs N] [--roots empty,frame,app]   (needs an X display)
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

Sample runOnce(const QString& root) {
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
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
    for (const QString& root : roots)
        runOnce(root); // warm-up: caches, fonts, the shader cache
    std::map<QString, std::vector<double>> times, peaks;
    for (int r = 0; r < runs; ++r) {
        for (const QString& root : roots) {
            const Sample s = runOnce(root);
            if (s.ms < 0) {
                std::fprintf(stderr, "%s: no first frame within 30 s\n", qPrintable(root));
                return 1;
            }
            times[root].push_back(s.ms);
            peaks[root].push_back(s.peak);
        }
    }
    std::printf("%-8s %12s %12s\n", "root", "first frame", "peak memory");
    for (const QString& root : roots)
        std::printf("%-8s %9.1f ms %8.1f MiB\n", qPrintable(root), median(times[root]),
                    median(peaks[root]));
    if (times.count(QStringLiteral("empty")) && times.count(QStringLiteral("frame")))
        std::printf("frame adds %.1f ms to the empty window (goal: at most 150 ms)\n",
                    median(times[QStringLiteral("frame")]) -
                        median(times[QStringLiteral("empty")]));
    return 0;
}

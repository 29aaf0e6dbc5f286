// Transport stream probe benchmark.
//   ts_probe_bench              both tables (instructions per MiB when valgrind is found)
//   ts_probe_bench --one FILE   one pass over FILE between callgrind's start and stop marks
#include "media/ts_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using lumivo::TsProbe;

namespace {

// Measures TsProbe in two ways: how fast it takes in whole files, and how far into a capture it
// must read before it reports done. Both feed it slices of 64 KiB, each a view into a file already
// held in memory, so no disk access falls inside a measurement. For instruction counts the program
// starts itself again under callgrind with --one, so that mode's marks and exit code must stay in
// step with what instructionsFor expects.
constexpr qsizetype kChunk = 64 * 1024;

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    return f.readAll();
}

// The whole input in chunks, reading on after the probe says it is done.
bool feedAll(TsProbe& probe, const QByteArray& data) {
    bool done = false;
    // add() stands left of ||, so it still runs for every chunk once done is true; swapped, the
    // rest of the file would be skipped. The last slice is cut to what is left: 100 KiB goes in as
    // 65536 and then 36864 bytes. Empty data never enters the loop and gives false.
    for (qsizetype at = 0; at < data.size(); at += kChunk)
        done =
            probe.add(QByteArrayView(data).sliced(at, std::min(kChunk, data.size() - at))) || done;
    return done;
}

double secondsFor(const QByteArray& data, int& passes) {
    using Clock = std::chrono::steady_clock;
    passes = 0;
    {
        // One untimed pass first, with a probe of its own, so the clock starts on data already
        // touched.
        TsProbe warmUp;
        feedAll(warmUp, data);
    }
    const auto start = Clock::now();
    // Updated only after a complete pass, so the time returned covers exactly `passes` passes. At
    // 0.1 s a pass the loop ends after 5 of them, at about 0.5 s.
    double elapsed = 0;
    // At least 0.3 s and 5 passes per file, so timer resolution and caches settle.
    while (elapsed < 0.3 || passes < 5) {
        TsProbe probe;
        if (!feedAll(probe, data)) {
            std::fprintf(stderr, "probe did not finish\n");
            std::exit(1);
        }
        ++passes;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return elapsed;
}

// Instructions for one pass over `path`, counted by callgrind; -1 when unavailable.
double instructionsFor(const QString& valgrind, const QString& path) {
    QTemporaryDir dir;
    const QString out = dir.filePath("callgrind.out");
    QProcess p;
    // Instrumentation starts switched off, and the child turns it on only around its pass, in
    // main.
    p.start(valgrind, {"--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + out,
                       QCoreApplication::applicationFilePath(), "--one", path});
    // False on a failed start or after five minutes; a child whose probe did not finish exits with
    // 1 and gives -1 as well.
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        return -1;
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        // "summary:" counts from the program start, where collection was still off.
        if (line.startsWith("totals:"))
            return line.split(' ').value(1).toDouble();
    }
    return -1;
}

QStringList fixtureFiles() {
    QStringList files;
    for (const QString& dir :
         {QStringLiteral(LUMIVO_TS_FIXTURES), QStringLiteral(LUMIVO_TS_GOP_FIXTURES)}) {
        for (const QString& name : QDir(dir).entryList({"*.ts"}, QDir::Files, QDir::Name))
            files << dir + "/" + name;
    }
    return files;
}

void throughputTable() {
    const QString valgrind = QStandardPaths::findExecutable("valgrind");
    std::printf("Throughput: whole files in 64 KiB chunks, early finish ignored, one core\n");
    std::printf("%-24s %9s %7s %10s %14s\n", "file", "MiB", "passes", "MB/s", "instr/MiB");
    double totalBytes = 0, totalSeconds = 0, totalInstr = 0;
    // One uncounted file clears this for good: its size would still be in allMib, and the overall
    // ratio would come out too low.
    bool allCounted = !valgrind.isEmpty();
    for (const QString& path : fixtureFiles()) {
        const QByteArray data = readAll(path);
        int passes = 0;
        const double seconds = secondsFor(data, passes);
        const double bytes = double(data.size()) * passes;
        totalBytes += bytes;
        totalSeconds += seconds;
        // Sizes are in MiB but speed is in units of 10^6 bytes. The instruction count is divided
        // by one file size, not by `passes`, since callgrind sees a single pass.
        const double mib = data.size() / 1048576.0;
        const double instr = valgrind.isEmpty() ? -1 : instructionsFor(valgrind, path);
        allCounted = allCounted && instr >= 0;
        if (instr >= 0)
            totalInstr += instr;
        char instrText[32] = "n/a";
        if (instr >= 0)
            std::snprintf(instrText, sizeof instrText, "%.0f", instr / mib);
        std::printf("%-24s %9.2f %7d %10.0f %14s\n", qPrintable(QFileInfo(path).fileName()), mib,
                    passes, bytes / seconds / 1e6, instrText);
    }
    char allInstr[32] = "n/a";
    double allMib = 0;
    for (const QString& path : fixtureFiles())
        allMib += QFileInfo(path).size() / 1048576.0;
    if (allCounted)
        std::snprintf(allInstr, sizeof allInstr, "%.0f", totalInstr / allMib);
    std::printf("%-24s %9.2f %7s %10.0f %14s\n\n", "all", allMib, "",
                totalBytes / totalSeconds / 1e6, allInstr);
}

struct Cut {
    qsizetype offset;
};

// Offsets of video PES starts that are not key pictures (no random access mark), after
// the first key picture and within the first `seconds` of the stream.
std::vector<qsizetype> nonKeyStarts(const QByteArray& ts, int frames) {
    std::vector<qsizetype> cuts;
    bool seenKey = false;
    int pictures = 0;
    for (qsizetype at = 0; at + 188 <= ts.size(); at += 188) {
        const auto* p = reinterpret_cast<const uint8_t*>(ts.constData() + at);
        // Only packets with the sync byte and the payload unit start flag can open a PES packet.
        if (p[0] != 0x47 || !(p[1] & 0x40))
            continue;
        // Values 0 and 2 carry no payload.
        const int control = (p[3] >> 4) & 3;
        if (control == 0 || control == 2)
            continue;
        // The payload follows the adaptation field and its length byte: a length of 7 puts it at
        // byte 12. A length too large for the packet is caught by the bounds test, which must come
        // before the reads of p[start].
        const int start = control == 3 ? 5 + p[4] : 4;
        if (start + 4 > 188 || p[start] != 0 || p[start + 1] != 0 || p[start + 2] != 1 ||
            (p[start + 3] & 0xF0) != 0xE0)
            continue;
        // The flags byte p[5] belongs to the adaptation field only when its length is above 0.
        const bool key = control == 3 && p[4] > 0 && (p[5] & 0x40);
        if (key) {
            // `frames` is a minimum, and the scan ends at the next key picture. With 25 and keys
            // at pictures 0 and 25, it stops at the second key with 24 cuts.
            if (seenKey && pictures >= frames)
                break;
            seenKey = true;
        } else if (seenKey) {
            cuts.push_back(at);
        }
        ++pictures;
    }
    return cuts;
}

void readyTable() {
    std::printf("Bytes fed until the result is ready, captures cut at every non-key picture\n"
                "of the first key interval (8 s of 720p25 at 4 Mbit/s, 64 KiB chunks)\n");
    std::printf("%-14s %6s %10s %10s %10s %12s\n", "key pictures", "cuts", "mean KiB", "max KiB",
                "mean s", "not ready");
    for (int seconds : {1, 2, 5}) {
        const QString path =
            QStringLiteral(LUMIVO_TS_GOP_FIXTURES) + "/gop_" + QString::number(seconds) + "s.ts";
        const QByteArray ts = readAll(path);
        // Takes the fixture to last 8 s, which turns bytes into stream time: 4,000,000 bytes give
        // 500,000 a second, so a mean of 250,000 prints as 0.50 s.
        const double bytesPerSecond = ts.size() / 8.0;
        const std::vector<qsizetype> cuts = nonKeyStarts(ts, seconds * 25);
        double sum = 0, worst = 0;
        int missed = 0;
        for (qsizetype cut : cuts) {
            TsProbe probe;
            bool done = false;
            // Stops at the first done, unlike feedAll, so the result is only as fine as one chunk.
            for (qsizetype at = cut; at < ts.size() && !done; at += kChunk)
                done = probe.add(QByteArrayView(ts).sliced(at, std::min(kChunk, ts.size() - at)));
            if (!done)
                ++missed;
            // Cuts that never got ready count in the mean and maximum too, so read both beside the
            // last column.
            sum += probe.bytesFed();
            worst = std::max(worst, double(probe.bytesFed()));
        }
        const double mean = cuts.empty() ? 0 : sum / cuts.size();
        std::printf("%-14s %6zu %10.0f %10.0f %10.2f %12d\n",
                    qPrintable(QStringLiteral("every %1 s").arg(seconds)), cuts.size(), mean / 1024,
                    worst / 1024, mean / bytesPerSecond, missed);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--one") {
        const QByteArray data = readAll(args[2]);
        TsProbe probe;
        // Reading the file and starting Qt stay outside the marks and out of the count.
        CALLGRIND_START_INSTRUMENTATION;
        const bool done = feedAll(probe, data);
        CALLGRIND_STOP_INSTRUMENTATION;
        return done ? 0 : 1;
    }
    throughputTable();
    readyTable();
    return 0;
}

// Reads the lists of a fake account with 40k live channels, 150k movies and 25k series,
// from a provider in its own process with prebuilt bodies, and prints per list: the
// plain transfer, the checked body for the import (transfer, UTF-8 and JSON checks),
// one simdjson on-demand pass over it, and the decoded Qt JSON list of the screens.
#include "api/json_body.h"
#include "api/xtream_service.h"
#include "core/http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <QCoro/QCoroTask>

#include <sys/resource.h>

#include <cstdio>

using namespace lumivo;

namespace {

const QString kLive = QStringLiteral("get_live_streams");
const QString kVod = QStringLiteral("get_vod_streams");
const QString kSeries = QStringLiteral("get_series");

long peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

size_t countObjects(QByteArray& body) {
    simdjson::ondemand::parser parser;
    auto doc = parser.iterate(JsonBody::view(body));
    size_t n = 0;
    for (auto element : doc.get_array()) {
        simdjson::ondemand::object o;
        if (element.get_object().get(o))
            continue;
        for (auto field : o)
            (void)field.unescaped_key();
        ++n;
    }
    return n;
}

// No braced lists or conditional co_await here: GCC 12 miscompiles both in coroutines.
QCoro::Task<> run(QString base) {
    const XtreamService service(base, QString::fromLatin1("demo"), QString::fromLatin1("demo-pass"),
                                XtreamService::kImportTimeout, XtreamService::kImportMaxBytes);
    std::printf("%-18s %8s %10s %14s %12s %12s %9s\n", "list", "MB", "GET ms", "checked ms",
                "walk ms", "Qt JSON ms", "entries");
    QStringList actions;
    actions << kLive << kVod << kSeries;
    for (const QString& action : actions) {
        QElapsedTimer t;
        t.start();
        HttpClient raw;
        HttpLimits limits;
        limits.maxBytes = XtreamService::kImportMaxBytes;
        const HttpResponse plain = co_await raw.get(
            QNetworkRequest(XtreamUrls::playerApi(base, service.user(), service.pass(), action)),
            limits);
        const qint64 getMs = t.restart();
        QByteArray body = co_await service.getListBody(action);
        const qint64 checkedMs = t.restart();
        const size_t n = countObjects(body);
        const qint64 walkMs = t.restart();
        QJsonArray list;
        if (action == kLive)
            list = co_await service.getAllLiveStreams();
        else if (action == kVod)
            list = co_await service.getAllVodStreams();
        else
            list = co_await service.getAllSeries();
        const qint64 qtMs = t.elapsed();
        std::printf("%-18s %8.1f %10lld %14lld %12lld %12lld %9zu\n", qPrintable(action),
                    plain.body.size() / 1e6, getMs, checkedMs, walkMs, qtMs, n);
        if (qsizetype(n) != list.size())
            std::printf("  count mismatch: %lld decoded\n", static_cast<long long>(list.size()));
    }
    std::printf("peak resident memory: %ld MB\n", peakRssMb());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QProcess provider;
    provider.start(QStringLiteral(LUMIVO_TOOLS_DIR "/fake_provider/fake_provider"),
                   {"--live", "40000", "--movies", "150000", "--series", "25000"});
    if (!provider.waitForReadyRead(300000)) {
        std::fprintf(stderr, "fake_provider did not start\n");
        return 1;
    }
    const QString base =
        QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(provider.readLine().trimmed());
    QCoro::connect(run(base), &app, [&] { app.quit(); });
    const int rc = app.exec();
    provider.terminate();
    provider.waitForFinished(5000);
    return rc;
}

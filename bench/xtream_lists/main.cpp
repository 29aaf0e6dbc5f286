// Reads the lists of a fake account with 40k live channels, 150k movies and 25k series,
// from a provider in its own process with prebuilt bodies, and prints per list: the
// plain transfer, the checked body for the import (transfer, UTF-8 and JSON checks),
// one simdjson on-demand pass over it, and the screens' list (XtreamList).
//
//   xtream_lists_bench                 the account above
//   xtream_lists_bench --big <count>   one movie list of <count> small objects, served by a
//                                      child process, read as the screens read it; prints
//                                      the reply's size and this process's peak memory
#include "api/json_body.h"
#include "api/xtream_service.h"
#include "core/http_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <QCoro/QCoroTask>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace lumivo;

namespace {

// These strings go out as the API's action, and run() compares against them to choose which
// service call to time.
const QString kLive = QStringLiteral("get_live_streams");
const QString kVod = QStringLiteral("get_vod_streams");
const QString kSeries = QStringLiteral("get_series");

// Linux reports ru_maxrss in kilobytes, hence the division. It is a high-water mark that never
// falls, so a later reading includes all earlier work of the process.
long peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Counts the objects of a top-level array. Elements that are not objects are skipped and not
// counted.
size_t countObjects(QByteArray& body) {
    simdjson::ondemand::parser parser;
    auto doc = parser.iterate(JsonBody::view(body));
    size_t n = 0;
    for (auto element : doc.get_array()) {
        simdjson::ondemand::object o;
        if (element.get_object().get(o))
            continue;
        // On-demand parsing does only the work it is asked for, so visiting each field and
        // decoding its key makes the walk cover the whole body; values are passed over
        // unconverted.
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
                "walk ms", "screens ms", "entries");
    QStringList actions;
    actions << kLive << kVod << kSeries;
    for (const QString& action : actions) {
        // Each restart() returns the time since the last one and starts again from zero, so the
        // columns are separate times, not running totals.
        QElapsedTimer t;
        t.start();
        HttpClient raw;
        HttpLimits limits;
        limits.maxBytes = XtreamService::kImportMaxBytes;
        const HttpResponse plain = co_await raw.get(
            QNetworkRequest(XtreamUrls::playerApi(base, service.user(), service.pass(), action)),
            limits);
        const qint64 getMs = t.restart();
        // This fetches the list a second time, so "checked ms" holds a whole transfer as well as
        // the checks; compare it with "GET ms" to see what the checks add.
        QByteArray body = co_await service.getListBody(action);
        const qint64 checkedMs = t.restart();
        const size_t n = countObjects(body);
        const qint64 walkMs = t.restart();
        // The third read goes through the call the screens use, so its time includes both the
        // request and building the list. The two earlier bodies are still in memory here and count
        // towards the peak.
        XtreamList list;
        if (action == kLive)
            list = co_await service.getAllLiveStreams();
        else if (action == kVod)
            list = co_await service.getAllVodStreams();
        else
            list = co_await service.getAllSeries();
        const qint64 qtMs = t.elapsed();
        std::printf("%-18s %8.1f %10lld %14lld %12lld %12lld %9zu\n", qPrintable(action),
                    plain.body.size() / 1e6, getMs, checkedMs, walkMs, qtMs, n);
        // Two independent readers must agree on the number of entries; a difference is printed and
        // the run goes on.
        if (qsizetype(n) != list.size())
            std::printf("  count mismatch: %lld decoded\n", static_cast<long long>(list.size()));
    }
    std::printf("peak resident memory: %ld MB\n", peakRssMb());
}

} // namespace

// The child of --big: answers every request with one list of `count` small objects.
int serveBigList(qint64 count) {
    QByteArray body;
    body.reserve(count * 40);
    body += '[';
    for (qint64 i = 0; i < count; ++i) {
        if (i)
            body += ',';
        body += "{\"stream_id\":" + QByteArray::number(i) + ",\"name\":\"m" +
                QByteArray::number(i % 1000) + "\",\"added\":\"1700000000\"}";
    }
    body += ']';
    QTcpServer server;
    // With no port given the system picks a free one, which the line printed below passes to the
    // parent.
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    std::printf("%d %lld\n", server.serverPort(), static_cast<long long>(body.size()));
    // Standard output is a pipe here and would be buffered, so without the flush the parent would
    // go on waiting for the port.
    std::fflush(stdout);
    // The handlers use the body by reference, which holds because this function stays in exec()
    // while they run.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &body] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
            // In pieces, as the socket takes them: the body is not copied whole again.
            auto sent = std::make_shared<qint64>(0);
            auto more = [socket, &body, sent] {
                // Queues pieces of 1 MiB while less than 4 MiB is waiting, so the socket's buffer
                // stays below 5 MiB however large the body is.
                while (*sent < body.size() && socket->bytesToWrite() < (4 << 20)) {
                    const qint64 n = std::min<qint64>(1 << 20, body.size() - *sent);
                    socket->write(body.constData() + *sent, n);
                    *sent += n;
                }
                // Closes only once everything has been queued and the buffer has drained.
                if (*sent >= body.size() && socket->bytesToWrite() == 0)
                    socket->disconnectFromHost();
            };
            // Each time the socket has passed bytes on, the queue is topped up; the direct call
            // below sends the first pieces.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        });
    });
    // Nothing in this process ends the loop; it runs until bigList kills it.
    return QCoreApplication::exec();
}

QCoro::Task<> readBigList(QString base, qint64 bodyBytes) {
    const XtreamService service(base, QString::fromLatin1("demo"),
                                QString::fromLatin1("demo-pass"));
    QElapsedTimer t;
    t.start();
    try {
        const XtreamList list = co_await service.getAllVodStreams();
        // The peak is in units of 1048576 bytes and the reply in bytes: a peak of 300 for a reply
        // of 100000000 bytes prints 3.1 times.
        std::printf("list of %lld objects, %.1f MB: read in %lld ms, %.1f MB held, peak "
                    "resident memory %ld MB (%.1f times the reply)\n",
                    static_cast<long long>(list.size()), double(bodyBytes) / 1e6,
                    static_cast<long long>(t.elapsed()), double(list.heldBytes()) / 1e6,
                    peakRssMb(), double(peakRssMb()) * 1048576.0 / double(bodyBytes));
        std::printf("first: %s\n",
                    QJsonDocument(list.objectAt(0)).toJson(QJsonDocument::Compact).constData());
    } catch (const XtreamApiException& e) {
        std::printf("failed: %s\n", qPrintable(e.message()));
    }
}

// Starts this same program again with --serve, so the memory of the served body stays out of the
// peak measured here.
int bigList(QCoreApplication& app, const char* count) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--serve", QString::fromLatin1(count)});
    // The child prints only after building the whole body, which explains the wait of up to ten
    // minutes.
    if (!child.waitForReadyRead(600000))
        return 1;
    // The line holds the port and the body size, separated by a space.
    const QList<QByteArray> line = child.readLine().trimmed().split(' ');
    const QString base = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.value(0));
    QCoro::connect(readBigList(base, line.value(1).toLongLong()), &app, [&] { app.quit(); });
    const int rc = app.exec();
    child.kill();
    child.waitForFinished(5000);
    return rc;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The mode bigList starts its child in.
    if (argc >= 3 && std::string(argv[1]) == "--serve")
        return serveBigList(std::atoll(argv[2]));
    if (argc >= 3 && std::string(argv[1]) == "--big")
        return bigList(app, argv[2]);
    QProcess provider;
    provider.start(QStringLiteral(LUMIVO_TOOLS_DIR "/fake_provider/fake_provider"),
                   {"--live", "40000", "--movies", "150000", "--series", "25000"});
    // The provider's first output is read as its port, so its arrival also means that requests can
    // begin.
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

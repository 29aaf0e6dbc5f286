/*
 * Decides which address a page plays by sending the HLS one a real request and watching what comes
 * back. resolve() skips the request for "mp4" and otherwise awaits hlsAnswers(), whose two
 * callbacks write the status and a body flag into its locals. The verdict is read from those two
 * values after the stream ends, whether it ended normally or by an exception.
 */
#include "screens/classic/classic_playback.h"

#include "core/http_client.h"

#include <QNetworkRequest>
#include <QUrl>

#include <exception>

namespace lumivo {

QCoro::Task<bool> ClassicPlayback::hlsAnswers(QString url, TimerSource* timers,
                                              std::chrono::milliseconds limit) {
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // An address without a scheme parses as a relative path with no host, so it ends here before
    // any request is made.
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        co_return false;
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", "Lavf/58.20.100");
    request.setRawHeader("Connection", "keep-alive");
    request.setRawHeader("Accept", "*/*");
    HttpLimits limits;
    limits.timeout = limit;
    limits.total = limit;
    limits.timers = timers;
    // The sink below stops the read; the cap only guards a first piece gone wild.
    limits.maxBytes = 64 * 1024;
    limits.failOverCap = false;
    int status = 0;
    bool bodySeen = false;
    // Both callbacks hold references to locals of this coroutine, which stay alive because it
    // awaits the stream to its end.
    HeadSink onHead = [&status](const HttpHead& head) {
        status = head.status;
        // Only a 200 can still say yes; its body is not worth waiting for otherwise.
        return HeadDecision(status == 200);
    };
    ChunkSink sink = [&bodySeen](QByteArrayView piece) {
        // An empty piece keeps the read going; the first piece with bytes in it returns false,
        // which stops it.
        bodySeen = bodySeen || !piece.isEmpty();
        return !bodySeen;
    };
    HttpClient http;
    try {
        QCoro::Task<HttpResponse> reading =
            http.stream(request, limits, std::move(sink), std::move(onHead));
        co_await std::move(reading);
    } catch (const std::exception&) {
        // A time-out after the first bytes still found a body that answered.
        co_return status == 200 && bodySeen;
    }
    co_return status == 200 && bodySeen;
}

QCoro::Task<ResolvedFormat> ClassicPlayback::resolve(QString requested, QString hlsUrl,
                                                     QString fileUrl, QString fileFormat,
                                                     TimerSource* timers) {
    ResolvedFormat file{fileUrl, fileFormat};
    if (requested.toLower() == QStringLiteral("mp4"))
        co_return file;
    // No limit is passed, so the wait for the choice is the default 2000 ms.
    QCoro::Task<bool> probing = hlsAnswers(hlsUrl, timers);
    const bool answers = co_await std::move(probing);
    if (!answers)
        co_return file;
    ResolvedFormat hls{hlsUrl, QStringLiteral("m3u8")};
    co_return hls;
}

} // namespace lumivo

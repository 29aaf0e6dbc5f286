/*
 * Times a single HTTP exchange up to the reply head. The measuring call builds the API address and
 * hands it to the probe, which turns down unusable addresses, sends the request and reads the
 * clock on both sides of it. The presence of a status, not the time, then decides between
 * milliseconds and the failure value.
 */
#include "screens/classic/server_latency.h"

#include "core/http_client.h"

#include <algorithm>
#include <exception>

namespace lumivo {

namespace {

// An entry without a scheme is rejected here, so it ends as kFailed with no request sent.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"));
}

HttpLimits headLimits(std::chrono::milliseconds limit, TimerSource* timers) {
    HttpLimits limits;
    limits.timeout = limit;
    limits.total = limit;
    limits.timers = timers;
    // A redirect is an answer too: it is measured, not followed.
    limits.maxRedirects = 0;
    limits.maxBytes = 64 * 1024;
    return limits;
}

QUrl apiAddress(const QString& server) {
    return QUrl(server + QStringLiteral("/player_api.php"));
}

} // namespace

QCoro::Task<ServerLatency::Answer> ServerLatency::probe(QUrl address,
                                                        std::chrono::milliseconds limit,
                                                        const Clock* clock,
                                                        TimerSource* timers) {
    // An address that is turned down returns this as it stands: ms is 0 but there is no status, so
    // callers must look at the status first.
    Answer answer;
    if (!isWebAddress(address))
        co_return answer;
    const HttpLimits limits = headLimits(limit, timers);
    const QNetworkRequest request(address);
    HttpClient http;
    // The clock is read again after the await, so it must outlive the request.
    const qint64 started = clock->nowMs();
    try {
        HeadSink headOnly = [](const HttpHead&) { return HeadDecision(false); };
        ChunkSink ignore = [](QByteArrayView) { return false; };
        QCoro::Task<HttpResponse> reading =
            http.stream(request, limits, std::move(ignore), std::move(headOnly));
        const HttpResponse response = co_await std::move(reading);
        answer.status = response.head.status;
    } catch (const std::exception&) {
        answer.status.reset();
    }
    // A clock set back gives 0, and a reply after 12000 ms gives 9998, so an answered request
    // never equals kFailed.
    answer.ms = int(std::clamp<qint64>(clock->nowMs() - started, 0, kFailed - 1));
    co_return answer;
}

QCoro::Task<int> ServerLatency::measure(QString server, std::chrono::milliseconds limit,
                                        const Clock* clock, TimerSource* timers) {
    const QUrl address = apiAddress(server);
    QCoro::Task<Answer> probing = probe(address, limit, clock, timers);
    const Answer answer = co_await std::move(probing);
    // A 404 counts as an answer and returns its time.
    co_return answer.status ? answer.ms : kFailed;
}

} // namespace lumivo

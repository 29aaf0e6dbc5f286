#include "screens/classic/server_latency.h"

#include "core/http_client.h"

#include <QUrl>

#include <algorithm>
#include <exception>
#include <optional>

namespace lumivo {

namespace {

// The API address of a server, or none when the text names no http(s) host.
std::optional<QUrl> apiAddress(const QString& server) {
    const QUrl url(server + QStringLiteral("/player_api.php"));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return std::nullopt;
    return url;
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

} // namespace

QCoro::Task<int> ServerLatency::measure(QString server, std::chrono::milliseconds limit,
                                        const Clock* clock, TimerSource* timers) {
    const std::optional<QUrl> url = apiAddress(server);
    if (!url)
        co_return kFailed;
    const HttpLimits limits = headLimits(limit, timers);
    const QNetworkRequest request(*url);
    HttpClient http;
    const qint64 started = clock->nowMs();
    try {
        HeadSink headOnly = [](const HttpHead&) { return HeadDecision(false); };
        ChunkSink ignore = [](QByteArrayView) { return false; };
        QCoro::Task<HttpResponse> reading =
            http.stream(request, limits, std::move(ignore), std::move(headOnly));
        co_await std::move(reading);
    } catch (const std::exception&) {
        co_return kFailed;
    }
    const qint64 elapsed = clock->nowMs() - started;
    co_return int(std::clamp<qint64>(elapsed, 0, kFailed - 1));
}

} // namespace lumivo

#pragma once

#include "core/clock.h"
#include "core/network_failure.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace lumivo {

// The slowest body a read takes: one that brings fewer than `bytes` in any `window`
// from its head on fails as a time-out. A server that drips its reply a byte at a time
// never leaves a gap long enough for the gap limit.
struct LowSpeedLimit {
    qint64 bytes = 60 * 1024; // 1 KiB/s on average
    std::chrono::milliseconds window{60000};
};

// Bounds of one HTTP read. Every read we make is bounded in bytes and in time.
struct HttpLimits {
    // Largest body accepted, whether or not the server declares a length.
    qint64 maxBytes = 16 * 1024 * 1024;
    // Longest wait for the reply head, and for each following piece of the body.
    std::chrono::milliseconds timeout{15000};
    // A different limit for the gaps between body pieces; none uses `timeout`.
    std::optional<std::chrono::milliseconds> gap;
    // Limit of the whole request, redirects included; none leaves only the gap limit.
    std::optional<std::chrono::milliseconds> total;
    // Downloads whose size only the cap bounds (lists, guides) also end when they crawl.
    std::optional<LowSpeedLimit> lowSpeed;
    // The timers of all these limits; null: real ones on the calling thread.
    TimerSource* timers = nullptr;
    // Redirects followed automatically (http and https only); 0 hands 3xx replies back.
    int maxRedirects = 5;
    // Redirects to plain http are refused too (downloads that must stay on https).
    bool httpsOnlyRedirects = false;
    // The text of the failure when the body exceeds maxBytes.
    QString tooLargeMessage = QStringLiteral("La respuesta del servidor es demasiado grande.");
    // False: a body over maxBytes is not an error; reading stops at the cap and the reply
    // comes back marked truncated, with its head, for callers that report the status.
    bool failOverCap = true;
};

// A whole-request limit for downloads that only their size cap bounds (lists, guides):
// long enough to move `bytes` over a slow link of about 1 Mbit/s, and never under ten
// minutes.
[[nodiscard]] std::chrono::milliseconds slowLinkLimit(qint64 bytes);

struct HttpResponse {
    HttpHead head;
    QByteArray body;
    QUrl finalUrl;
    int redirects = 0;
    // The body went past maxBytes and was not read to its end (failOverCap false only).
    bool truncated = false;
};

// Called with each piece of a streamed body; return false to stop reading.
using ChunkSink = std::function<bool(QByteArrayView)>;
// What a streamed read does once its final head is in. A plain `false` stops before
// the body is read (an error status, say); a caller can also bound the body by what
// the reply turned out to be (a redirect to drain, a stream to sample).
struct HeadDecision {
    HeadDecision(bool read = true)
        : readBody(read) {}
    bool readBody = true;
    // Longest wait for each following piece; none keeps the limits' gap.
    std::optional<std::chrono::milliseconds> gap;
    // Limit of the rest of the body, counted from the head; none adds no limit.
    std::optional<std::chrono::milliseconds> total;
};
// Called once with the final reply head of a streamed read, before any of its body.
using HeadSink = std::function<HeadDecision(const HttpHead&)>;

// HTTP reads on top of QNetworkAccessManager with our bounds. Transport errors are
// thrown as the typed errors of network_errors.h (NetworkFailure::fromException
// classifies them); a body over the cap throws NetworkFailure{responseTooLarge}.
// Replies with any HTTP status are returned: callers classify them.
class HttpClient {
public:
    explicit HttpClient(QNetworkAccessManager* manager = nullptr);

    QCoro::Task<HttpResponse> get(QNetworkRequest request, HttpLimits limits = {});
    QCoro::Task<HttpResponse> post(QNetworkRequest request, QByteArray body,
                                   HttpLimits limits = {});
    // DELETE, its reply read as get's is.
    QCoro::Task<HttpResponse> remove(QNetworkRequest request, HttpLimits limits = {});

    // A GET that keeps the reply head and at most `keepBytes` of the body, then stops
    // reading (the reply is marked truncated once it holds that much): enough to classify
    // an answer without waiting for a large one to end. The limits' size cap is not used.
    QCoro::Task<HttpResponse> getPrefix(QNetworkRequest request, HttpLimits limits,
                                        qint64 keepBytes);

    // Streams the body to `sink` instead of collecting it; the response's body is empty.
    QCoro::Task<HttpResponse> stream(QNetworkRequest request, HttpLimits limits, ChunkSink sink,
                                     HeadSink onHead = {});

    [[nodiscard]] QNetworkAccessManager* manager() const;

    // Form encoding of our own: every byte outside the unreserved set is escaped, so
    // "+" and "&" in a value reach the server intact.
    [[nodiscard]] static QByteArray formEncode(const QList<std::pair<QString, QString>>& fields);

    // The typed error (network_errors.h) that a failed reply raises: time-outs, TLS,
    // name resolution, connection failures before the reply head, and everything else
    // as an HTTP-layer error. `headSeen` tells whether the reply head had arrived.
    [[nodiscard]] static std::exception_ptr transportError(QNetworkReply::NetworkError error,
                                                           bool headSeen, const QString& text,
                                                           bool tlsFailed = false);

private:
    QCoro::Task<HttpResponse> send(QByteArray verb, QNetworkRequest request, QByteArray body,
                                   HttpLimits limits, ChunkSink sink, HeadSink onHead);

    QNetworkAccessManager* m_manager;
};

} // namespace lumivo

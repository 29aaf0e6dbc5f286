#pragma once

#include "core/clock.h"
#include "core/network_failure.h"
#include "domain/catalog.h"
#include "playback/one_shot.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

namespace lumivo {

namespace detail {
struct UpstreamPool;
}

// The HTTP status a loopback server answers the player instead of the content: an
// upstream status outside 200-299, 502 for a redirect without Location, 508 after six
// redirects in a row (and 503 from the accelerator for work stopped by its close).
class UpstreamStatus : public std::exception {
public:
    explicit UpstreamStatus(int statusCode);
    [[nodiscard]] int statusCode() const { return m_status; }
    [[nodiscard]] QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    int m_status;
    QByteArray m_what;
};

// Upstream work stopped on purpose: the client was closed or the request cancelled.
class UpstreamCancelled : public std::runtime_error {
public:
    UpstreamCancelled()
        : std::runtime_error("cancelled") {}
};

inline constexpr qint64 kPlaylistMaxBytes = 4 * 1024 * 1024;
inline constexpr qint64 kSegmentMaxBytes = 64 * 1024 * 1024;

// Bounds of one upstream request. A body over `maxBytes` (declared or counted) fails
// with NetworkFailure{responseTooLarge}; a time limit fails with TimeoutError.
struct UpstreamLimits {
    qint64 maxBytes = kSegmentMaxBytes;
    // From sending the request to its response head (the connection time-out).
    std::chrono::milliseconds headTimeout{10000};
    // Longest wait for the next piece of the body while it is being read.
    std::chrono::milliseconds gapTimeout{20000};
    // Longest time of one request, head and body, not counting time it spent paused.
    std::chrono::milliseconds transferTimeout{30000};

    [[nodiscard]] static UpstreamLimits playlist() { return {kPlaylistMaxBytes}; }
    [[nodiscard]] static UpstreamLimits segment() { return {kSegmentMaxBytes}; }
};

// Lets the owner of a request stop it from outside: while it waits for a connection,
// while the request is in flight, or later while its body is read (see
// UpstreamReply::cancel). One request at a time per token. Copies share the state.
class UpstreamCancel {
public:
    UpstreamCancel();
    // The request fails with `reason` (UpstreamCancelled when none). Only the first
    // call counts.
    void cancel(std::exception_ptr reason = {});
    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] std::exception_ptr reason() const;

    // Used by the client: what to run, with the reason, when cancelled now (none
    // clears it).
    void setHook(std::function<void(std::exception_ptr)> hook) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

class HlsUpstreamClient;

// One upstream response whose head has arrived (status 200-299 after redirects); its
// body is read with readBody() or readAll(). The body is bounded by the request's
// limits. While paused nothing is read (the server is held back by TCP), and neither
// the gap limit nor the transfer limit runs.
class UpstreamReply : public QObject {
    Q_OBJECT
public:
    ~UpstreamReply() override;

    [[nodiscard]] int status() const { return m_head.status; }
    // Lower-case header names.
    [[nodiscard]] const HttpHead& head() const { return m_head; }
    // The address the body came from, after redirects.
    [[nodiscard]] const QUrl& finalUrl() const { return m_url; }
    // The declared Content-Length; -1 when none was sent or when the body arrives
    // decompressed (its length is then not known).
    [[nodiscard]] qint64 contentLength() const { return m_contentLength; }

    using ChunkHandler = std::function<void(const QByteArray& chunk)>;
    // Starts delivering the body: every non-empty piece, in order, to `handler`. The
    // handler may call pause() or cancel(). Once only.
    void readBody(ChunkHandler handler);
    // Completes when the whole body was delivered; throws its failure (time-out, size,
    // network error, cancel).
    [[nodiscard]] QCoro::Task<> finished();
    // The whole body in one buffer; `onChunk` (optional) sees each piece's length first.
    [[nodiscard]] QCoro::Task<QByteArray> readAll(std::function<void(qsizetype)> onChunk = {});

    void pause();
    void resume();
    [[nodiscard]] bool isPaused() const { return m_paused; }
    // Stops reading: the body fails with `reason` (UpstreamCancelled when none) and the
    // connection is dropped. Does nothing once the body ended.
    void cancel(std::exception_ptr reason = {});
    [[nodiscard]] bool isDone() const { return m_done.isDone(); }
    [[nodiscard]] qint64 bytesReceived() const { return m_received; }

private:
    friend class HlsUpstreamClient;
    struct Private;
    UpstreamReply(std::shared_ptr<detail::UpstreamPool> pool, std::shared_ptr<void> lease,
                  QNetworkReply* reply, UpstreamLimits limits, TimerSource& timers,
                  const Clock& clock);

    void onMetaData();
    void onReadyRead();
    void onFinished();
    void deliver();
    void fail(std::exception_ptr error);
    void succeed();
    void startTransfer();
    void stopTransfer();
    void endRequest();

    std::shared_ptr<detail::UpstreamPool> m_pool;
    std::shared_ptr<void> m_lease;
    QPointer<QNetworkReply> m_reply;
    UpstreamLimits m_limits;
    const Clock& m_clock;
    std::unique_ptr<Timer> m_gapTimer;
    std::unique_ptr<Timer> m_transferTimer;
    qint64 m_budgetMs;
    qint64 m_runningSince = 0;
    HttpHead m_head;
    QUrl m_url;
    qint64 m_contentLength = -1;
    qint64 m_received = 0;
    ChunkHandler m_handler;
    bool m_reading = false;
    bool m_paused = false;
    bool m_finishedUpstream = false;
    OneShot m_headReady;
    OneShot m_done;
};

struct UpstreamOptions {
    // Requests in flight to one scheme, host and port; more wait in call order.
    int maxConnectionsPerHost = 4;
};

// The upstream side of a loopback HLS server: GET with redirects followed by hand (at
// most 6 requests: the first and 5 redirects; http and https only), the server's
// headers on every request, every read bounded (UpstreamLimits). Each server holds its
// own client, with its own connections.
//
// get() fails with:
// - UpstreamStatus(status) for a final status outside 200-299 that is not a redirect
//   (its body read and dropped first, bounded);
// - UpstreamStatus(502) for a redirect (301, 302, 303, 307, 308) without Location;
// - UpstreamStatus(508) when the 6th response is a redirect too;
// - anything else as it comes: the typed transport errors of core/network_errors.h
//   (TimeoutError, SocketError, TlsError, HttpClientError for a scheme other than
//   http or https and other transport failures),
//   NetworkFailure{responseTooLarge} for a declared length over the limit, the cancel
//   reason (UpstreamCancelled by default).
// The client asks for gzip and decompresses such bodies itself. Authorization and
// Cookie headers are not sent past a redirect to another origin. (Qt's client keeps
// only the last of several Location fields, so such a redirect follows that one.)
class HlsUpstreamClient {
public:
    explicit HlsUpstreamClient(HeaderMap headers, UpstreamOptions options = {},
                               TimerSource& timers = TimerSource::system(),
                               const Clock& clock = Clock::system());
    ~HlsUpstreamClient();

    HlsUpstreamClient(const HlsUpstreamClient&) = delete;
    HlsUpstreamClient& operator=(const HlsUpstreamClient&) = delete;

    [[nodiscard]] QCoro::Task<std::shared_ptr<UpstreamReply>> get(QUrl uri, UpstreamLimits limits,
                                                                  UpstreamCancel cancel = {});

    // Fails every waiting and running request (and every body being read) with
    // `reason` (UpstreamCancelled when none) and every later get(). Idempotent.
    void closeForce(std::exception_ptr reason = {});
    [[nodiscard]] bool isClosed() const;

private:
    std::shared_ptr<detail::UpstreamPool> m_pool;
    HeaderMap m_headers;
    TimerSource& m_timers;
    const Clock& m_clock;
};

} // namespace lumivo

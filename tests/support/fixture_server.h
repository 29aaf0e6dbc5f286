#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <atomic>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace lumivo::test {

// A body that the test hands out piece by piece while the fixture server sends it
// ("chunks on demand"). Thread-safe: the test pushes from its thread, the server sends
// from its own (it looks for new pieces every few milliseconds).
class FixtureFeed {
public:
    void push(QByteArray piece);
    // The body ends normally after the pieces pushed so far.
    void end();
    // The server closes the connection after the pieces pushed so far, without ending
    // the body properly (a chunked body misses its last chunk).
    void drop();
    // Bytes the server has written so far, and whether a request reached this feed.
    [[nodiscard]] qint64 sentBytes() const;
    [[nodiscard]] bool started() const;

    // Used by the server thread.
    struct Take {
        QByteArray bytes;
        bool ended = false;
        bool dropped = false;
    };
    Take take();
    void markStarted();

private:
    mutable QMutex m_mutex;
    QByteArray m_pending;
    bool m_ended = false;
    bool m_dropped = false;
    bool m_started = false;
    qint64 m_sent = 0;
};

// What the fixture server answers on one path.
struct FixtureRoute {
    enum class Framing { length, chunked, close };

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Framing framing = Framing::length;
    // A Content-Length other than the body's size (a lying server).
    std::optional<qint64> declaredLength;
    int delayBeforeHeadMs = 0;
    // Body pieces of this size (0: the whole body at once), with a pause between them.
    int chunkSize = 0;
    int delayBetweenChunksMs = 0;
    // After this many body bytes the server sends nothing more and keeps the socket open.
    qint64 stallAfterBytes = -1;
    // After this many body bytes the server closes the connection.
    qint64 closeAfterBytes = -1;
    // Accept the connection and never answer.
    bool neverAnswer = false;
    // Read the request, then close the connection without a reply head.
    bool closeWithoutAnswer = false;
    // The body comes from this feed instead of `body` (the head goes out at once; with
    // length framing give `declaredLength`).
    std::shared_ptr<FixtureFeed> feed;

    static FixtureRoute text(QByteArray body, QByteArray contentType = "text/plain",
                             int status = 200);
    static FixtureRoute json(QByteArray body, int status = 200);
    static FixtureRoute redirect(const QString& location, int status = 302);
    // A body sent one byte every few milliseconds, chunked: a server that never stays
    // silent for long but takes its time over the whole reply.
    static FixtureRoute drip(QByteArray body, QByteArray contentType = "text/plain");
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target;                     // path and query as sent
    QString path;                          // decoded path without query
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// A scriptable HTTP/1.1 server on 127.0.0.1 with an ephemeral port. It runs on a thread
// of its own so that it never stalls the event loop of the code it measures.
class FixtureServer {
public:
    struct Options {
        bool tls = false;
        quint16 port = 0; // 0: one chosen by the system
    };
    using Handler = std::function<FixtureRoute(const RecordedRequest&)>;

    FixtureServer();
    explicit FixtureServer(Options options);
    ~FixtureServer();

    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // Routes match the decoded path; a route registered with a query matches it exactly first.
    void route(const QString& path, FixtureRoute route);
    void handle(const QString& path, Handler handler);
    // Answer for paths without a route (default: 404).
    void fallback(Handler handler);

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;
    [[nodiscard]] QList<RecordedRequest> requests() const;
    // Client connections open now, and when (steady clock, ns) the server last saw one close.
    [[nodiscard]] int openConnections() const { return m_openConnections.load(); }
    [[nodiscard]] qint64 lastConnectionClosedNs() const { return m_lastClosedNs.load(); }
    void connectionOpened() { ++m_openConnections; }
    void connectionClosed();
    void clearRequests();
    // PEM of the self-signed certificate when TLS is on (made when the server starts).
    [[nodiscard]] QByteArray certificatePem() const { return m_certificatePem; }

    // Used by the server thread.
    FixtureRoute answer(const RecordedRequest& request);

private:
    struct Worker;
    Options m_options;
    mutable QMutex m_mutex;
    QHash<QString, Handler> m_handlers;
    Handler m_fallback;
    QList<RecordedRequest> m_requests;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
    std::atomic<int> m_openConnections{0};
    std::atomic<qint64> m_lastClosedNs{0};
    QByteArray m_certificatePem;
};

} // namespace lumivo::test

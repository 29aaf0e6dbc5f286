#pragma once

#include "core/clock.h"
#include "playback/http_request_head.h"
#include "playback/one_shot.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

class QTcpServer;
class QTcpSocket;

namespace lumivo {

// Bounds of the loopback server. Only a player on this machine should talk to it, but
// anything on this machine can: nothing about a connection is trusted.
struct LoopbackLimits {
    // A request head longer than this (blank line included) is dropped unanswered.
    qsizetype maxHeadBytes = 8 * 1024;
    // A head that has not arrived this long after the connection was accepted is dropped.
    std::chrono::milliseconds headTimeout{10000};
    // Connections open at once; the next ones are answered 503 once their head is in.
    int maxConnections = 32;
    // After a whole response, how long the player may go on sending (its input is
    // dropped) before its connection is closed on it.
    std::chrono::milliseconds lingerTimeout{2000};
};

// listen() could not bind 127.0.0.1.
class LoopbackBindError : public std::runtime_error {
public:
    explicit LoopbackBindError(const QString& what)
        : std::runtime_error(what.toStdString()) {}
};

class LoopbackHttpServer;

// One request of a player and its connection. The server makes it when a valid GET
// head has arrived and hands it to the handler; the handler answers it either whole
// (respond) or piece by piece (writeHead, write, flushed, then finish or abort).
// Every response closes its connection ("Connection: close"): one request per
// connection. Whatever the player sends after the head is read and ignored.
//
// Keep the shared pointer while you use it: the server lets go of its own once the
// connection closes. Every call is harmless once the connection is gone (the player
// hung up, the connection failed, or the server was closed): writes are dropped.
class LoopbackExchange : public QObject, public std::enable_shared_from_this<LoopbackExchange> {
    Q_OBJECT
public:
    ~LoopbackExchange() override;

    [[nodiscard]] const HttpRequestHead& request() const { return m_request; }

    // The connection is closed: by the player, by a failure, by abort(), by the
    // server's close(), or after a finished response went out.
    [[nodiscard]] bool isGone() const { return m_gone.isDone(); }
    // Completes when the connection is gone.
    [[nodiscard]] OneShot gone() const { return m_gone; }
    [[nodiscard]] bool headSent() const { return m_headSent; }
    // finish() or abort() was called (or respond(), which finishes).
    [[nodiscard]] bool isEnded() const { return m_ended; }

    // A whole response: status line, Content-Type (when given), Content-Length,
    // "Connection: close", the body; the connection closes once it is written. After a
    // head was already sent it only ends the response (as finish() does).
    void respond(int status, QByteArrayView contentType = {}, QByteArray body = {});

    // Starts a response: "HTTP/1.1 <status> <reason>", the given header lines, then
    // "Connection: close" and the blank line. Add a Content-Length header when the
    // length is known; without one the body ends when the connection closes. Only the
    // first call writes anything.
    void writeHead(int status, const QList<std::pair<QByteArray, QByteArray>>& headers = {});
    // Queues body bytes (after writeHead). The queue is not bounded: await flushed()
    // before queueing more when feeding a large body.
    void write(QByteArrayView data);
    // Bytes queued and not yet handed to the system.
    [[nodiscard]] qint64 bytesToWrite() const;
    // Waits until every queued byte was handed to the system: true, or false when the
    // connection is gone first (at once when it already is).
    [[nodiscard]] QCoro::Task<bool> flushed();
    // Ends the response: the connection closes once the queued bytes are written.
    void finish();
    // Destroys the connection now, queued bytes dropped, with a reset, so a player sees
    // a body cut short even when no length was announced.
    void abort();

Q_SIGNALS:
    // The connection closed (also emitted while the server closes).
    void closed();

private:
    friend class LoopbackHttpServer;
    LoopbackExchange(QTcpSocket* socket, quint16 port, const LoopbackLimits& limits,
                     TimerSource& timers, bool rejected);

    void onReadyRead();
    void onBytesWritten();
    void onDisconnected();
    void dropUnanswered();
    void answerError(int status, QByteArrayView extraHeader = {});
    void closeGracefully();
    void shutDownWriting();
    void markGone();
    static QCoro::Task<bool> waitFlushed(std::shared_ptr<LoopbackExchange> self);

    QPointer<QTcpSocket> m_socket;
    quint16 m_port;
    LoopbackLimits m_limits;
    std::unique_ptr<Timer> m_headTimer;
    std::unique_ptr<Timer> m_lingerTimer;
    bool m_rejected;
    bool m_closing = false;     // the response is whole: close once it is written
    bool m_writingShut = false; // our side is closed; the player's input is drained
    QByteArray m_buffer;
    HttpRequestHead m_request;
    bool m_dispatched = false;
    bool m_headSent = false;
    bool m_ended = false;
    OneShot m_gone;
    OneShot m_progress; // replaced after every write progress and when gone
    std::function<void(const std::shared_ptr<LoopbackExchange>&)> m_dispatch;
};

// A small HTTP/1.1 server on 127.0.0.1 (never any other interface) for the player's
// requests, on a port the system picks. Requests are handled concurrently, each by a
// call of the handler with its exchange; the handler usually starts a coroutine that
// answers it. Before the handler sees anything:
// - a head that is malformed (see parseRequestHead) or whose Host is not exactly
//   "127.0.0.1:<port>" (exactly one Host header) gets 400, which keeps web pages that
//   reach the port through a rebound name out;
// - a method other than GET gets 405;
// - a head over maxHeadBytes or not complete within headTimeout is dropped unanswered;
// - beyond maxConnections open connections, a new one gets 503.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::shared_ptr<LoopbackExchange>&)>;

    explicit LoopbackHttpServer(Handler handler, LoopbackLimits limits = {},
                                TimerSource& timers = TimerSource::system(),
                                QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    // Binds 127.0.0.1 on a free port and returns it; throws LoopbackBindError.
    quint16 listen();
    // Stops listening and destroys every open connection at once (their exchanges turn
    // gone). Handlers still running find their exchanges gone. Idempotent.
    void close();

    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const { return m_port; }
    // Connections open now, answered or not, rejected ones not counted.
    [[nodiscard]] int openConnections() const { return int(m_open.size()); }

private:
    void onNewConnection();
    void release(LoopbackExchange* exchange);

    Handler m_handler;
    LoopbackLimits m_limits;
    TimerSource& m_timers;
    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
    QList<std::shared_ptr<LoopbackExchange>> m_open;
    QList<std::shared_ptr<LoopbackExchange>> m_rejected;
};

// The reason phrase the servers write for a status.
[[nodiscard]] QByteArray httpReasonPhrase(int status);

} // namespace lumivo

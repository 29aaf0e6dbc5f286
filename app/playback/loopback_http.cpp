#include "playback/loopback_http.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace lumivo {

namespace {

// A reset instead of an orderly close: the peer cannot take a cut body for a whole one.
void resetOnClose(QTcpSocket* socket) {
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return;
    linger value{};
    value.l_onoff = 1;
    // Lingering switched on with a time of zero makes the close discard unsent data and send a
    // reset.
    value.l_linger = 0;
#ifdef _WIN32
    ::setsockopt(SOCKET(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value),
                 sizeof value);
#else
    ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &value, sizeof value);
#endif
}

// Our side of the connection is done: the peer reads the end of the stream after the
// last byte, while its own bytes may still come in.
void shutDownSending(QTcpSocket* socket) {
    // The native call leaves the QTcpSocket itself connected, so it can still drain input and
    // report the peer's close. Bytes still in Qt's own write buffer could no longer be sent, so
    // callers wait until it is empty.
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return;
#ifdef _WIN32
    ::shutdown(SOCKET(fd), SD_SEND);
#else
    ::shutdown(int(fd), SHUT_WR);
#endif
}

} // namespace

QByteArray httpReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 508:
        return "Loop Detected";
    case 509:
        return "Bandwidth Limit Exceeded";
    default:
        // Statuses not listed still get a phrase: 204 gives "OK", 418 gives "Error".
        return status >= 200 && status < 300 ? "OK" : "Error";
    }
}

LoopbackExchange::LoopbackExchange(QTcpSocket* socket, quint16 port, const LoopbackLimits& limits,
                                   TimerSource& timers, bool rejected)
    : m_socket(socket)
    , m_port(port)
    , m_limits(limits)
    , m_headTimer(timers.create())
    , m_lingerTimer(timers.create())
    , m_rejected(rejected) {
    // The socket arrives as a child of the QTcpServer. Taking it over keeps it alive when close()
    // destroys that server before aborting the exchanges.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &LoopbackExchange::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &LoopbackExchange::onBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &LoopbackExchange::onDisconnected);
    // An error counts as a disconnection. Whichever signal comes first unhooks the socket, so the
    // other finds nothing connected.
    connect(socket, &QTcpSocket::errorOccurred, this, &LoopbackExchange::onDisconnected);
    m_headTimer->setSingleShot(true);
    m_headTimer->setCallback([this] {
        if (!m_dispatched)
            dropUnanswered();
    });
    // Arriving bytes do not restart this timer, so a peer that sends its head very slowly is still
    // dropped at the limit.
    m_headTimer->start(m_limits.headTimeout);
    m_lingerTimer->setSingleShot(true);
    m_lingerTimer->setCallback([this] { abort(); });
}

LoopbackExchange::~LoopbackExchange() {
    m_headTimer->stop();
    m_lingerTimer->stop();
    if (m_socket) {
        // Unhooked first, because abort() can emit signals that would run slots on an object being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void LoopbackExchange::onReadyRead() {
    if (!m_socket)
        return;
    if (m_dispatched) {
        m_socket->readAll(); // nothing after the head is used
        return;
    }
    // Never hold more than one byte past the limit: that is enough to tell.
    m_buffer += m_socket->read(m_limits.maxHeadBytes + 1 - m_buffer.size());
    // The buffer is parsed from its start on each arrival; the size limit keeps that cheap.
    const RequestHeadParse parse = parseRequestHead(m_buffer, m_limits.maxHeadBytes);
    switch (parse.status) {
    case RequestHeadParse::Status::incomplete:
        return;
    case RequestHeadParse::Status::tooLarge:
        dropUnanswered();
        return;
    case RequestHeadParse::Status::malformed:
        // Set although no handler runs: it marks the head as dealt with, so later bytes are only
        // drained.
        m_dispatched = true;
        m_headTimer->stop();
        answerError(m_rejected ? 503 : 400);
        return;
    case RequestHeadParse::Status::complete:
        break;
    }
    m_dispatched = true;
    m_headTimer->stop();
    m_request = parse.head;
    m_buffer.clear();
    if (m_socket->bytesAvailable() > 0)
        m_socket->readAll();
    // Tested before Host and method, so a connection over the limit gets 503 whatever it asked
    // for.
    if (m_rejected) {
        answerError(503);
        return;
    }
    const QByteArray host = "127.0.0.1:" + QByteArray::number(m_port);
    if (m_request.headerCount("host") != 1 || m_request.header("host") != host) {
        answerError(400);
        return;
    }
    if (m_request.method != "GET") {
        answerError(405, "Allow: GET\r\n");
        return;
    }
    // shared_from_this() needs a shared pointer that already owns the exchange, so the server must
    // create one before it lets any input be read. The handler is empty once the server has
    // closed.
    if (m_dispatch)
        m_dispatch(shared_from_this());
}

void LoopbackExchange::onBytesWritten() {
    OneShot progress = m_progress;
    // A fresh OneShot goes in before the old one completes, so a waiter that resumes with bytes
    // still queued has a new one to wait on.
    m_progress = OneShot();
    progress.complete();
    // finish() may have come while bytes were queued; the last progress report then performs the
    // shutdown it put off.
    if (m_closing && !m_writingShut && m_socket && m_socket->bytesToWrite() == 0)
        shutDownWriting();
}

void LoopbackExchange::closeGracefully() {
    if (!m_socket || m_closing)
        return;
    m_closing = true;
    // With nothing queued no further bytesWritten would come to trigger the shutdown, so it
    // happens here.
    if (m_socket->bytesToWrite() == 0)
        shutDownWriting();
}

// Closing a connection whose input still holds unread bytes resets it, and a reset can
// throw away the end of the body that the player has not read yet. So the response is
// ended by shutting our sending side (the player sees the end of the body after its last
// byte), and the connection closes when the player closes its side, or after a while.
void LoopbackExchange::shutDownWriting() {
    // Raised before flush(), so that a bytesWritten signal during it cannot start a second
    // shutdown.
    m_writingShut = true;
    m_socket->flush();
    shutDownSending(m_socket);
    // If the player closes first, onDisconnected leads to markGone, which stops this timer;
    // otherwise its callback aborts the connection.
    m_lingerTimer->start(m_limits.lingerTimeout);
    if (m_socket->bytesAvailable() > 0)
        m_socket->readAll();
}

void LoopbackExchange::onDisconnected() {
    if (m_socket) {
        m_socket->disconnect(this);
        // Deletion is deferred because this slot runs inside one of the socket's own signals.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    markGone();
}

void LoopbackExchange::markGone() {
    m_headTimer->stop();
    m_lingerTimer->stop();
    if (m_gone.isDone())
        return;
    // Anything that a waiter does on resuming sees the exchange gone already.
    const OneShot gone = m_gone;
    const OneShot progress = m_progress;
    // `gone` completes before `progress`, so a flushed() waiter woken by the second finds isGone()
    // true and returns false.
    OneShot(gone).complete();
    OneShot(progress).complete();
    // Emitted last, since the server reacts by dropping its shared pointer to this exchange.
    Q_EMIT closed();
}

// Writes nothing: the peer sees a reset instead of a status.
void LoopbackExchange::dropUnanswered() {
    m_dispatched = true;
    m_ended = true;
    abort();
}

// Writes directly rather than through respond(). `extraHeader` must bring its own CRLF, as "Allow:
// GET\r\n" does. Both flags are set so that later calls add nothing.
void LoopbackExchange::answerError(int status, QByteArrayView extraHeader) {
    if (!m_socket)
        return;
    m_headSent = true;
    m_ended = true;
    m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) +
                    "\r\n" + extraHeader.toByteArray() +
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
    closeGracefully();
}

void LoopbackExchange::respond(int status, QByteArrayView contentType, QByteArray body) {
    if (m_headSent) {
        finish();
        return;
    }
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!contentType.isEmpty())
        headers.append({"Content-Type", contentType.toByteArray()});
    // Sent for an empty body too, as "Content-Length: 0", so the player need not wait for the
    // close to know the length.
    headers.append({"Content-Length", QByteArray::number(body.size())});
    writeHead(status, headers);
    write(body);
    finish();
}

void LoopbackExchange::writeHead(int status,
                                 const QList<std::pair<QByteArray, QByteArray>>& headers) {
    if (m_headSent || m_ended)
        return;
    // Set even when the socket is gone, so headSent() reports that the response was begun.
    m_headSent = true;
    if (!m_socket)
        return;
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
}

void LoopbackExchange::write(QByteArrayView data) {
    // Body bytes are dropped before the head, where they would corrupt the status line, and after
    // the end of the response.
    if (!m_socket || !m_headSent || m_ended || data.isEmpty())
        return;
    m_socket->write(data.data(), data.size());
}

qint64 LoopbackExchange::bytesToWrite() const {
    return m_socket ? m_socket->bytesToWrite() : 0;
}

QCoro::Task<bool> LoopbackExchange::flushed() {
    return waitFlushed(shared_from_this());
}

// Static, with the pointer taken by value, so the coroutine's frame keeps the exchange alive while
// it is suspended.
QCoro::Task<bool> LoopbackExchange::waitFlushed(std::shared_ptr<LoopbackExchange> self) {
    // One progress report may cover only part of the queue: with 100 KB queued and 64 KB written,
    // the loop waits again for the other 36 KB.
    while (!self->isGone() && self->bytesToWrite() > 0) {
        const OneShot progress = self->m_progress;
        co_await progress.wait();
    }
    // An empty queue is not proof of success, since bytesToWrite() is also 0 once the socket is
    // gone.
    co_return !self->isGone();
}

void LoopbackExchange::finish() {
    if (m_ended)
        return;
    m_ended = true;
    closeGracefully(); // after the queued bytes are written
}

void LoopbackExchange::abort() {
    m_ended = true;
    if (!m_socket) {
        markGone();
        return;
    }
    QTcpSocket* socket = m_socket;
    // Unhooked and cleared before the socket is aborted, so its signals cannot re-enter this
    // object; markGone is called directly at the end instead.
    socket->disconnect(this);
    m_socket = nullptr;
    // Must come before abort(), which closes the descriptor the option is set on.
    resetOnClose(socket);
    socket->abort();
    socket->deleteLater();
    markGone();
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, LoopbackLimits limits, TimerSource& timers,
                                       QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_limits(limits)
    , m_timers(timers) {}

LoopbackHttpServer::~LoopbackHttpServer() {
    close();
}

quint16 LoopbackHttpServer::listen() {
    // A repeated call while listening changes nothing and returns the port already in use.
    if (m_server && m_server->isListening())
        return m_port;
    m_server = std::make_unique<QTcpServer>();
    // Connections wait in the system's queue, not ours, while we are at the limit.
    m_server->setMaxPendingConnections(m_limits.maxConnections);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &LoopbackHttpServer::onNewConnection);
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        // Copied before the reset, which destroys the server that holds the message.
        const QString error = m_server->errorString();
        m_server.reset();
        throw LoopbackBindError(QStringLiteral("could not listen on 127.0.0.1: ") + error);
    }
    m_port = m_server->serverPort();
    return m_port;
}

bool LoopbackHttpServer::isListening() const {
    return m_server && m_server->isListening();
}

void LoopbackHttpServer::onNewConnection() {
    // Takes every pending connection, as one signal may stand for several. m_server is tested each
    // round because a handler called from onReadyRead below may close this server.
    while (m_server) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            return;
        // With the default of 32, connections 1 to 32 are served, 33 to 64 are held only to be
        // answered 503, and the next is dropped, if all stay open together.
        const bool rejected = m_open.size() >= m_limits.maxConnections;
        if (rejected && m_rejected.size() >= m_limits.maxConnections) {
            // Even the refusals are bounded: past that, drop at once.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The last reference may go away inside the exchange's own closed() signal, so the deleter
        // defers the destruction to the event loop.
        std::shared_ptr<LoopbackExchange> exchange(
            new LoopbackExchange(socket, m_port, m_limits, m_timers, rejected),
            [](LoopbackExchange* e) { e->deleteLater(); });
        // A rejected exchange gets no handler and can only answer with an error.
        if (!rejected)
            exchange->m_dispatch = m_handler;
        // The lambda holds a raw pointer; a shared one would make the exchange own itself through
        // its own connection and never be freed.
        connect(exchange.get(), &LoopbackExchange::closed, this,
                [this, e = exchange.get()] { release(e); });
        (rejected ? m_rejected : m_open).append(exchange);
        // Bytes may already be waiting.
        if (socket->bytesAvailable() > 0)
            exchange->onReadyRead();
    }
}

void LoopbackHttpServer::release(LoopbackExchange* exchange) {
    const auto same = [exchange](const std::shared_ptr<LoopbackExchange>& e) {
        return e.get() == exchange;
    };
    // The exchange is in just one of the lists; removing it from the other has no effect.
    m_open.removeIf(same);
    m_rejected.removeIf(same);
}

void LoopbackHttpServer::close() {
    if (m_server) {
        m_server->close();
        m_server->disconnect(this);
        m_server.reset();
    }
    // The copy keeps the exchanges alive through the loop, while the emptied members already show
    // no open connections to code that runs during the aborts.
    const QList<std::shared_ptr<LoopbackExchange>> open = m_open + m_rejected;
    m_open.clear();
    m_rejected.clear();
    for (const std::shared_ptr<LoopbackExchange>& exchange : open) {
        // Without this, closed() from the abort would call release() for an exchange the lists no
        // longer hold.
        exchange->disconnect(this);
        exchange->m_dispatch = nullptr;
        exchange->abort();
    }
}

} // namespace lumivo

#include "fixture_server.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <utility>

namespace lumivo::test {

FixtureRoute FixtureRoute::text(QByteArray body, QByteArray contentType, int status) {
    FixtureRoute r;
    r.status = status;
    r.body = std::move(body);
    r.headers.append({"Content-Type", contentType});
    return r;
}

FixtureRoute FixtureRoute::json(QByteArray body, int status) {
    return text(std::move(body), "application/json", status);
}

FixtureRoute FixtureRoute::drip(QByteArray body, QByteArray contentType) {
    FixtureRoute r = text(std::move(body), std::move(contentType));
    r.framing = Framing::chunked;
    r.chunkSize = 1;
    r.delayBetweenChunksMs = 5;
    return r;
}

FixtureRoute FixtureRoute::redirect(const QString& location, int status) {
    FixtureRoute r;
    r.status = status;
    r.headers.append({"Location", location.toUtf8()});
    return r;
}

void FixtureFeed::push(QByteArray piece) {
    QMutexLocker lock(&m_mutex);
    m_pending += piece;
}

void FixtureFeed::end() {
    QMutexLocker lock(&m_mutex);
    m_ended = true;
}

void FixtureFeed::drop() {
    QMutexLocker lock(&m_mutex);
    m_dropped = true;
}

qint64 FixtureFeed::sentBytes() const {
    QMutexLocker lock(&m_mutex);
    return m_sent;
}

bool FixtureFeed::started() const {
    QMutexLocker lock(&m_mutex);
    return m_started;
}

FixtureFeed::Take FixtureFeed::take() {
    QMutexLocker lock(&m_mutex);
    Take t{std::exchange(m_pending, {}), m_ended, m_dropped};
    m_sent += t.bytes.size();
    return t;
}

void FixtureFeed::markStarted() {
    QMutexLocker lock(&m_mutex);
    m_started = true;
}

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 308:
        return "Permanent Redirect";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// One client connection: reads one request, then plays its route.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, FixtureServer* server)
        : m_socket(socket)
        , m_server(server) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        m_server->connectionOpened();
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            if (!m_closed) {
                m_closed = true;
                m_server->connectionClosed();
            }
        });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &Connection::step);
    }

    ~Connection() override {
        if (!m_closed)
            m_server->connectionClosed();
    }

private:
    void onReadyRead() {
        if (m_answered)
            return;
        m_buffer += m_socket->readAll();
        if (!m_buffer.isEmpty() && !(m_buffer.at(0) >= 'A' && m_buffer.at(0) <= 'Z')) {
            // Not HTTP (a TLS hello on a plain port, say): answer like a real server does.
            m_answered = true;
            m_socket->write(
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            m_socket->flush();
            m_socket->disconnectFromHost();
            return;
        }
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        RecordedRequest req;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                req.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
        }
        const qint64 length = req.headers.value("content-length").toLongLong();
        if (m_buffer.size() - (end + 4) < length)
            return;
        req.body = m_buffer.mid(end + 4, length);
        req.path = QUrl::fromPercentEncoding(req.target.left(
            req.target.indexOf('?') < 0 ? req.target.size() : req.target.indexOf('?')));
        m_answered = true;
        m_route = m_server->answer(req);
        if (m_route.neverAnswer)
            return;
        m_timer.start(m_route.delayBeforeHeadMs);
    }

    void step() {
        if (m_route.closeWithoutAnswer) {
            m_socket->disconnectFromHost();
            return;
        }
        if (!m_headSent) {
            sendHead();
            m_headSent = true;
            if (m_route.feed)
                m_route.feed->markStarted();
        }
        if (m_route.feed) {
            const FixtureFeed::Take t = m_route.feed->take();
            if (!t.bytes.isEmpty())
                writeBody(t.bytes);
            if (t.dropped) {
                m_socket->flush();
                m_socket->disconnectFromHost();
            } else if (t.ended) {
                finish();
            } else {
                m_timer.start(5);
            }
            return;
        }
        const qint64 total = m_route.body.size();
        if (m_sent >= total) {
            finish();
            return;
        }
        qint64 piece = m_route.chunkSize > 0 ? m_route.chunkSize : total - m_sent;
        piece = std::min(piece, total - m_sent);
        if (m_route.stallAfterBytes >= 0)
            piece = std::min(piece, m_route.stallAfterBytes - m_sent);
        if (m_route.closeAfterBytes >= 0)
            piece = std::min(piece, m_route.closeAfterBytes - m_sent);
        if (piece > 0) {
            writeBody(m_route.body.mid(m_sent, piece));
            m_sent += piece;
        }
        if (m_route.closeAfterBytes >= 0 && m_sent >= m_route.closeAfterBytes) {
            m_socket->flush();
            m_socket->disconnectFromHost();
            return;
        }
        if (m_route.stallAfterBytes >= 0 && m_sent >= m_route.stallAfterBytes)
            return; // stall: keep the socket open and send nothing more
        if (m_sent >= total)
            finish();
        else
            m_timer.start(m_route.delayBetweenChunksMs);
    }

    void sendHead() {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(m_route.status) + ' ' +
                          reasonPhrase(m_route.status) + "\r\n";
        for (const auto& [name, value] : m_route.headers)
            head += name + ": " + value + "\r\n";
        switch (m_route.framing) {
        case FixtureRoute::Framing::length:
            head += "Content-Length: " +
                    QByteArray::number(m_route.declaredLength.value_or(m_route.body.size())) +
                    "\r\n";
            break;
        case FixtureRoute::Framing::chunked:
            head += "Transfer-Encoding: chunked\r\n";
            break;
        case FixtureRoute::Framing::close:
            break;
        }
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
    }

    void writeBody(const QByteArray& piece) {
        if (m_route.framing == FixtureRoute::Framing::chunked)
            m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            m_socket->write(piece);
    }

    void finish() {
        if (m_route.framing == FixtureRoute::Framing::chunked)
            m_socket->write("0\r\n\r\n");
        m_socket->flush();
        m_socket->disconnectFromHost();
    }

    QTcpSocket* m_socket;
    bool m_closed = false;
    FixtureServer* m_server;
    QByteArray m_buffer;
    FixtureRoute m_route;
    QTimer m_timer;
    qint64 m_sent = 0;
    bool m_answered = false;
    bool m_headSent = false;
};

QByteArray makeCertificate(QByteArray* keyPem) {
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    openssl.waitForFinished(60000);
    QFile k(key), c(cert);
    if (!k.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly))
        qFatal("openssl could not make a test certificate");
    *keyPem = k.readAll();
    return c.readAll();
}

} // namespace

struct FixtureServer::Worker : QObject {
    std::unique_ptr<QTcpServer> server;
};

FixtureServer::FixtureServer()
    : FixtureServer(Options{}) {}

FixtureServer::FixtureServer(Options options)
    : m_options(options) {
    QByteArray keyPem;
    if (m_options.tls)
        m_certificatePem = makeCertificate(&keyPem);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("fixture-server"));
    m_worker = new Worker;
    m_worker->moveToThread(m_thread);
    QSemaphore ready;
    QObject::connect(m_thread, &QThread::started, m_worker, [this, &ready, keyPem] {
        if (m_options.tls) {
            auto* ssl = new QSslServer;
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.setLocalCertificate(QSslCertificate(m_certificatePem));
            conf.setPrivateKey(QSslKey(keyPem, QSsl::Rsa));
            conf.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(conf);
            m_worker->server.reset(ssl);
        } else {
            m_worker->server = std::make_unique<QTcpServer>();
        }
        QObject::connect(m_worker->server.get(), &QTcpServer::pendingConnectionAvailable, m_worker,
                         [this] {
                             while (QTcpSocket* s = m_worker->server->nextPendingConnection())
                                 new Connection(s, this);
                         });
        if (!m_worker->server->listen(QHostAddress::LocalHost, m_options.port))
            qFatal("fixture server could not listen");
        m_port = m_worker->server->serverPort();
        ready.release();
    });
    m_thread->start();
    ready.acquire();
}

FixtureServer::~FixtureServer() {
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            m_worker->server.reset();
            for (QObject* child : m_worker->findChildren<QObject*>())
                delete child;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

void FixtureServer::connectionClosed() {
    m_lastClosedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    --m_openConnections;
}

QUrl FixtureServer::url(const QString& pathAndQuery) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_options.tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_port)
                    .arg(pathAndQuery));
}

void FixtureServer::route(const QString& path, FixtureRoute route) {
    handle(path, [route](const RecordedRequest&) { return route; });
}

void FixtureServer::handle(const QString& path, Handler handler) {
    QMutexLocker lock(&m_mutex);
    m_handlers.insert(path, std::move(handler));
}

void FixtureServer::fallback(Handler handler) {
    QMutexLocker lock(&m_mutex);
    m_fallback = std::move(handler);
}

QList<RecordedRequest> FixtureServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void FixtureServer::clearRequests() {
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

FixtureRoute FixtureServer::answer(const RecordedRequest& request) {
    Handler handler;
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
        handler = m_handlers.value(QString::fromUtf8(request.target));
        if (!handler)
            handler = m_handlers.value(request.path);
        if (!handler)
            handler = m_fallback;
    }
    if (handler)
        return handler(request);
    return FixtureRoute::text("not found", "text/plain", 404);
}

} // namespace lumivo::test

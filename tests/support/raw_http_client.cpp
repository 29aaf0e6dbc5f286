/*
 * A bare HTTP client for tests: it writes request bytes as given and splits the answer into
 * status, headers and body. Received bytes pile up in one buffer per client, so each read returns
 * everything since the connection began, not just the new part. Both reads spin the event loop
 * through one shared wait, which lets a server on the same thread answer.
 */
#include "raw_http_client.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace lumivo::test {

RawHttpClient::RawHttpClient(quint16 port, const QHostAddress& address)
    : m_port(port) {
    // Only starts connecting; the connection comes up while the event loop runs.
    m_socket.connectToHost(address, port);
}

bool RawHttpClient::waitConnected(int ms) {
    return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, ms);
}

void RawHttpClient::send(const QByteArray& bytes) {
    // Queued until the connection is up.
    m_socket.write(bytes);
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.flush();
}

void RawHttpClient::sendGet(const QByteArray& target) {
    // No Connection header is sent, so an HTTP/1.1 server may keep the connection open;
    // readToEnd() then lasts until its time is up.
    send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
         "\r\nUser-Agent: test-player\r\nAccept: */*\r\n\r\n");
}

// Runs the event loop until `done` holds, checked whenever the socket reports something,
// or until `ms` pass. No polling: the loop wakes on the socket's own signals.
template <typename Done> void RawHttpClient::runUntil(Done done, int ms) {
    // Checked before waiting: if the bytes are here or the connection is closed already, no
    // further signal may come to wake the loop.
    m_data += m_socket.readAll();
    if (done())
        return;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [&] {
        m_data += m_socket.readAll();
        if (done())
            loop.quit();
    };
    // With the loop as context the connections end with it, so the lambda and its references to
    // locals are not called after the return.
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &loop, check);
    QObject::connect(&m_socket, &QTcpSocket::stateChanged, &loop, check);
    QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &loop, check);
    limit.start(ms);
    loop.exec();
    m_data += m_socket.readAll();
}

QByteArray RawHttpClient::readToEnd(int ms) {
    // A refused connection also ends here, with whatever arrived, perhaps nothing.
    runUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    return m_data;
}

QByteArray RawHttpClient::readSome(qsizetype atLeast, int ms) {
    runUntil(
        [&] {
            return m_data.size() >= atLeast ||
                   m_socket.state() == QAbstractSocket::UnconnectedState;
        },
        ms);
    return m_data;
}

bool RawHttpClient::isClosed() const {
    return m_socket.state() == QAbstractSocket::UnconnectedState;
}

RawResponse RawResponse::parse(const QByteArray& raw) {
    RawResponse r;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    // Without the blank line that ends the head, `complete` stays false and the status 0.
    if (end < 0)
        return r;
    // Each line keeps its '\r', which trimmed() takes off. "HTTP/1.1 206 Partial Content" gives
    // 206, its second word.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    r.statusLine = lines.value(0).trimmed();
    r.status = r.statusLine.split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A repeated header keeps its last value; a line with no name before a colon is skipped.
        if (colon > 0)
            r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // The body stays as it came, any chunk framing included.
    r.body = raw.mid(end + 4);
    r.complete = true;
    return r;
}

RawResponse rawGet(quint16 port, const QByteArray& target, int ms) {
    RawHttpClient client(port);
    client.sendGet(target);
    return RawResponse::parse(client.readToEnd(ms));
}

} // namespace lumivo::test

#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpSocket>

namespace lumivo::test {

// A player of our own for the loopback servers: raw bytes in and out over one
// connection, so every answer is seen exactly as sent. The reads run the event loop
// (the server under test shares this thread) until the condition holds or time is up.
class RawHttpClient {
public:
    explicit RawHttpClient(quint16 port, const QHostAddress& address = QHostAddress::LocalHost);

    bool waitConnected(int ms = 3000);
    void send(const QByteArray& bytes);
    // "GET <target> HTTP/1.1" with the Host a player sends to 127.0.0.1:<port>.
    void sendGet(const QByteArray& target);
    // Everything until the server closes the connection (or `ms` pass).
    QByteArray readToEnd(int ms = 5000);
    // At least `atLeast` bytes received so far (or `ms` pass).
    QByteArray readSome(qsizetype atLeast, int ms = 5000);
    [[nodiscard]] bool isClosed() const;
    void close() { m_socket.abort(); }
    QTcpSocket& socket() { return m_socket; }

private:
    template <typename Done> void runUntil(Done done, int ms);

    quint16 m_port;
    QTcpSocket m_socket;
    QByteArray m_data;
};

// A response as the raw client read it.
struct RawResponse {
    int status = 0;
    QByteArray statusLine;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool complete = false; // a head arrived

    static RawResponse parse(const QByteArray& raw);
};

// One GET on a fresh connection, read to its end.
RawResponse rawGet(quint16 port, const QByteArray& target, int ms = 5000);

} // namespace lumivo::test

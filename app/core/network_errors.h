#pragma once

#include <QString>

#include <stdexcept>

namespace lumivo {

// Transport errors raised by our HTTP reads. NetworkFailure::fromException turns any of
// them into the user-facing failure; they carry no addresses, so no secret travels in
// them.

// No answer, or no data, within the time allowed.
class TimeoutError : public std::runtime_error {
public:
    TimeoutError()
        : std::runtime_error("timed out") {}
};

// No secure connection: certificate or TLS handshake.
class TlsError : public std::runtime_error {
public:
    explicit TlsError(const QString& what)
        : std::runtime_error(what.toStdString()) {}
};

// A socket-level failure before the server answered: resolution, refusal, reset.
class SocketError : public std::runtime_error {
public:
    SocketError(const QString& message, const QString& osMessage = {}, int osCode = 0)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_osMessage(osMessage)
        , m_osCode(osCode) {}
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] const QString& osMessage() const { return m_osMessage; }
    [[nodiscard]] int osCode() const { return m_osCode; }

private:
    QString m_message;
    QString m_osMessage;
    int m_osCode;
};

// A failure of the HTTP layer after the reply head (closed while the body was read,
// protocol errors).
class HttpClientError : public std::runtime_error {
public:
    explicit HttpClientError(const QString& what)
        : std::runtime_error(what.toStdString()) {}
};

// Malformed data: JSON, text or numbers that do not decode.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& what)
        : std::runtime_error(what.toStdString()) {}
};

} // namespace lumivo

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>

namespace lumivo {

// One HTTP/1.x request head as the loopback servers read it.
struct HttpRequestHead {
    QByteArray method;
    QByteArray target;  // as sent: origin form, "/" path ["?" query]
    QByteArray version; // "HTTP/1.1" or "HTTP/1.0"
    // In arrival order; names in lower case, values without surrounding blanks.
    QList<std::pair<QByteArray, QByteArray>> headers;

    // The first value of a header (name in lower case); empty when absent.
    [[nodiscard]] QByteArray header(QByteArrayView lowerName) const;
    [[nodiscard]] int headerCount(QByteArrayView lowerName) const;
    // The target without its query.
    [[nodiscard]] QByteArrayView path() const;
};

struct RequestHeadParse {
    enum class Status {
        incomplete, // no blank line yet, and still within the size limit: read more
        complete,   // `head` and `length` are set
        malformed,  // answered with 400
        tooLarge,   // the head does not end within the size limit: dropped
    };
    Status status = Status::incomplete;
    HttpRequestHead head;
    // Bytes of the buffer taken by the head, its blank line included.
    qsizetype length = 0;
};

// The loopback servers' request-head reader: small and strict, since only a media
// player on the same machine talks to them. Accepted:
//   method SP target SP ("HTTP/1.1" | "HTTP/1.0") CRLF
//   *( name ":" OWS value OWS CRLF )
//   CRLF
// with the method a token, the target in origin form (starts with "/", visible ASCII
// only), header names tokens with the colon right after them, values of visible bytes,
// spaces and tabs. Everything else is malformed: bare CR or LF line ends, leading blank
// lines, folded lines, control bytes, a blank before the colon. A head (blank line
// included) longer than `maxBytes` is too large, whether or not it has ended.
[[nodiscard]] RequestHeadParse parseRequestHead(QByteArrayView buffer, qsizetype maxBytes = 8192);

} // namespace lumivo

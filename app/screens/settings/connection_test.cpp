/*
 * Tries a list's server once and puts the outcome in one line of text. run takes the address from
 * addressOf, turns away what is not an http or https URL with a host, and then times a GET of the
 * start of the body. An answer is judged on its head and those first characters; an exception
 * becomes its message, without a time.
 */
#include "screens/settings/connection_test.h"

#include "core/http_client.h"
#include "core/network_failure.h"

#include <QNetworkRequest>
#include <QUrl>

namespace lumivo {

namespace {

// Each character takes at most four bytes of UTF-8.
constexpr qint64 kClassifiedBytes = 4 * ConnectionTest::kClassifiedCharacters;

QString answeredIn(qint64 ms) {
    return QStringLiteral("Responde en %1 ms").arg(ms);
}

QString failedIn(const NetworkFailure& failure, qint64 ms) {
    return failure.message() + QStringLiteral(" (%1 ms)").arg(ms);
}

QNetworkRequest requestFor(const QUrl& url, const Source& source) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : source.headers())
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    return request;
}

} // namespace

QString ConnectionTest::addressOf(const Source& source, const std::optional<SourceSecret>& secret) {
    if (source.kind == SourceKind::xtream)
        return source.url + QStringLiteral("/player_api.php");
    // A secret without an address, or with a blank one, falls through to the record's own.
    if (secret && secret->url && !secret->url->trimmed().isEmpty())
        return secret->url->trimmed();
    return source.url;
}

QCoro::Task<QString> ConnectionTest::run(Source source, std::optional<SourceSecret> secret,
                                         Options options) {
    const QString address = addressOf(source, secret);
    // Strict parsing makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        // Tested on the text, not on the parsed URL, so a file: address is recognised even when it
        // did not parse.
        const QString local = address.trimmed().startsWith(u"file:", Qt::CaseInsensitive)
                                  ? kLocalList
                                  : kInvalidAddress;
        co_return local;
    }
    const Clock& clock = options.clock ? *options.clock : Clock::system();
    // Lives in the coroutine's frame, so it lasts through the wait when the caller brought no
    // client.
    HttpClient ownClient;
    HttpClient& client = options.client ? *options.client : ownClient;
    HttpLimits limits;
    limits.timeout = options.limit;
    limits.total = options.limit;
    limits.timers = options.timers;
    const qint64 started = clock.nowMs();
    try {
        QCoro::Task<HttpResponse> reading =
            client.getPrefix(requestFor(url, source), limits, kClassifiedBytes);
        const HttpResponse response = co_await std::move(reading);
        // Taken before the body is decoded and judged, so the time is the request's alone.
        const qint64 elapsed = clock.nowMs() - started;
        // The 4 * 256 = 1024 bytes read hold at least 256 characters of a longer body, whatever
        // their width. Plain ASCII would give 1024, hence the cut after decoding; a character
        // split at the byte limit lies beyond it.
        const std::optional<QString> body =
            QString::fromUtf8(response.body).left(kClassifiedCharacters);
        const std::optional<NetworkFailure> failure =
            NetworkFailure::fromResponse(response.head, body);
        const QString result = failure ? failedIn(*failure, elapsed) : answeredIn(elapsed);
        co_return result;
    } catch (const std::exception& e) {
        const QString message = NetworkFailure::fromException(e).message();
        co_return message;
    } catch (...) {
        const QString message = NetworkFailure::fromException(std::current_exception()).message();
        co_return message;
    }
}

} // namespace lumivo

/*
 * Fetches the first bytes of an address, hop by hop, and turns the reply into a diagnosis. probe()
 * loops over fetch(), which sends one ranged request and fills a Hop with the head and, for a
 * final reply, a sample of the body. A redirect moves the loop to the next address; another reply
 * is judged by its status first and by classifyPayload() second. Exceptions that leave fetch()
 * become the error of the result.
 */
#include "playback/stream_probe.h"

#include "core/http_headers.h"
#include "core/network_errors.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <memory>

namespace lumivo {

namespace {

// Limits the lower-cased copy used for the prefix tests and the search for an MPD element; the
// search for HLS tags covers the whole sample.
constexpr qsizetype kClassifiedChars = 512;

// Applied to the given address and to each redirect target. The host test turns away addresses
// that parse but name no server.
bool isHttpUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Ends the chain both for a redirect without a Location and for one redirect too many. The count
// holds the redirects followed, not the refused one.
ProbeResult redirectLoop(int status, int redirects) {
    return ProbeResult{
        .error = PlaybackError{.kind = PlaybackErrorKind::unknown,
                               .message = QStringLiteral(
                                   "El servidor redirige de forma incorrecta o en bucle."),
                               .owner = FailureOwner::provider,
                               .httpStatus = std::nullopt,
                               .detail = std::nullopt},
        .status = status,
        .contentType = std::nullopt,
        .redirects = redirects,
        .isHls = false,
    };
}

// A redirect that leaves http(s) (file:, data:, a custom scheme) is not followed: the
// reply is as unusable as a malformed one.
ProbeResult redirectOutsideHttp(int status, int redirects) {
    const NetworkFailure failure =
        NetworkFailure::fromException(FormatError(QStringLiteral("redirect outside http")));
    return ProbeResult{.error = PlaybackError::fromNetworkFailure(failure),
                       .status = status,
                       .contentType = std::nullopt,
                       .redirects = redirects,
                       .isHls = false};
}

} // namespace

QString payloadKindName(PayloadKind kind) {
    switch (kind) {
    case PayloadKind::hlsManifest:
        return QStringLiteral("hlsManifest");
    case PayloadKind::m3uPlaylist:
        return QStringLiteral("m3uPlaylist");
    case PayloadKind::html:
        return QStringLiteral("html");
    case PayloadKind::dashManifest:
        return QStringLiteral("dashManifest");
    case PayloadKind::json:
        return QStringLiteral("json");
    case PayloadKind::binary:
        return QStringLiteral("binary");
    }
    return {};
}

QString textForm(PayloadKind kind) {
    return QStringLiteral("PayloadKind.") + payloadKindName(kind);
}

// Judges by the first characters after leading white space, without parsing. "#EXTM3U" followed by
// "#EXTINF:-1,News" is a channel list; with an "#EXT-X-TARGETDURATION" line in the sample it is an
// HLS manifest.
PayloadKind classifyPayload(const QString& head) {
    qsizetype i = 0;
    while (i < head.size() && head.at(i).isSpace())
        ++i;
    const QStringView trimmed = QStringView(head).mid(i);
    const QString start = trimmed.left(kClassifiedChars).toString().toLower();
    if (start.startsWith(u"#extm3u") || start.startsWith(u"#extinf")) {
        // HLS tags are upper case; a plain channel list has none of them.
        return trimmed.contains(u"#EXT-X-") ? PayloadKind::hlsManifest : PayloadKind::m3uPlaylist;
    }
    if (start.startsWith(u"<!doctype html") || start.startsWith(u"<html") ||
        start.startsWith(u"<head"))
        return PayloadKind::html;
    // An XML declaration alone proves nothing, so the MPD element must follow within the
    // classified characters; other XML falls through to binary.
    if ((start.startsWith(u"<?xml") && start.contains(u"<mpd")) || start.startsWith(u"<mpd"))
        return PayloadKind::dashManifest;
    if (start.startsWith(u'{') || start.startsWith(u'['))
        return PayloadKind::json;
    // The fallback for whatever matched nothing above, an empty body included.
    return PayloadKind::binary;
}

StreamProbe::StreamProbe(Options options)
    : m_options(std::move(options)) {
    // At least one byte, because the Range header ends at maxBytes - 1: zero would produce the
    // malformed "bytes=0--1".
    m_options.maxBytes = std::max<qint64>(m_options.maxBytes, 1);
    m_options.maxRedirects = std::max(m_options.maxRedirects, 0);
}

struct StreamProbe::Hop {
    HttpHead head;
    QByteArray body; // the sampled start of a final reply; nothing of a redirect

    // Takes in the whole 3xx range, so a 304 without a Location also counts as a redirect and ends
    // in redirectLoop().
    [[nodiscard]] bool isRedirect() const { return head.status >= 300 && head.status <= 399; }
};

// The client, address and headers are references into the frame of probe(), which stays suspended
// until this task ends. A caller that did not await it would leave them dangling.
QCoro::Task<StreamProbe::Hop> StreamProbe::fetch(HttpClient& client, const QUrl& url,
                                                 const HeaderMap& headers, Options options) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) {
        // A Range among the source's own headers is left out, since the sample sets its own below.
        if (name.compare(u"range", Qt::CaseInsensitive) != 0 && isSafeHeader(name, value))
            request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    // Both ends of a byte range are inclusive: 4096 bytes are asked for as 0-4095.
    request.setRawHeader("Range", "bytes=0-" + QByteArray::number(options.maxBytes - 1));

    HttpLimits limits;
    limits.maxBytes = -1; // the sink below keeps the count: a server ignoring the range is no error
    limits.timeout = options.timeout;
    // Redirects are to come back as replies, so that probe() can count them and check each target
    // before following it.
    limits.maxRedirects = 0;

    Hop hop;
    bool headSeen = false;
    const qint64 sampleBytes = std::min(options.maxBytes, options.bodyByteCap);
    qint64 drained = 0;
    // Stores the head before any body arrives, because the sink needs its status to tell a
    // redirect from a final reply. With the default options a redirect's body may take 10000 ms in
    // total and 2000 ms per piece, a final one min(8000, 10000) = 8000 ms.
    auto onHead = [&](const HttpHead& head) {
        headSeen = true;
        hop.head = head;
        HeadDecision decision;
        if (hop.isRedirect()) {
            decision.gap = options.drainGap;
            decision.total = options.bodyTimeCap;
        } else {
            decision.total = std::min(options.timeout, options.bodyTimeCap);
        }
        return decision;
    };
    // Returning false ends the read. With 4000 of 4096 sample bytes held, a piece of 1000 adds
    // only the 96 that fit and stops it.
    auto sink = [&](QByteArrayView piece) -> bool {
        if (hop.isRedirect()) {
            drained += piece.size();
            return drained < options.bodyByteCap;
        }
        const qsizetype room = qsizetype(sampleBytes - hop.body.size());
        hop.body.append(piece.first(std::min(room, piece.size())));
        return hop.body.size() < sampleBytes;
    };
    try {
        co_await client.stream(std::move(request), limits, sink, onHead);
    } catch (...) {
        // Only a redirect's body is read to be thrown away; whatever goes wrong with it
        // does not change where the redirect points.
        if (!headSeen || !hop.isRedirect())
            throw;
    }
    co_return hop;
}

QCoro::Task<ProbeResult> StreamProbe::probe(PlaybackSource source) const {
    // The probe may outlive its owner (a session disposed mid-probe): it keeps its own copy.
    const Options options = m_options;
    QUrl url(source.url);
    if (!isHttpUrl(url))
        co_return ProbeResult{};

    // Declared before the client that uses it, so it is destroyed after the client. It stays empty
    // when the options bring their own client.
    std::unique_ptr<QNetworkAccessManager> ownManager;
    HttpClient client = options.client.value_or(HttpClient());
    if (!options.client) {
        ownManager = std::make_unique<QNetworkAccessManager>();
        client = HttpClient(ownManager.get());
    }

    // Kept outside the try block, so that a failure can still report how many redirects were
    // followed before it.
    int redirects = 0;
    try {
        for (;;) {
            const Hop hop = co_await fetch(client, url, source.headers, options);
            if (!hop.isRedirect()) {
                // Latin-1 maps each byte to one character, so binary data or a sample cut inside a
                // multi-byte character still decodes.
                const QString text = QString::fromLatin1(hop.body);
                ProbeResult result{
                    .error = std::nullopt,
                    .status = hop.head.status,
                    .contentType =
                        hop.head.headers.contains(QStringLiteral("content-type"))
                            ? std::optional(hop.head.header(QStringLiteral("content-type")))
                            : std::nullopt,
                    .redirects = redirects,
                    .isHls = false};
                if (hop.head.status ==
                    416) // the range was refused: the address answers, nothing more to learn
                    co_return result;
                // The status comes before the payload: a refused request with a JSON body is
                // reported as the refusal, not as JSON in place of video.
                if (const auto failure = NetworkFailure::fromResponse(hop.head, text)) {
                    result.error = PlaybackError::fromNetworkFailure(*failure);
                    co_return result;
                }
                switch (classifyPayload(text)) {
                case PayloadKind::m3uPlaylist:
                    result.error = PlaybackError{
                        .kind = PlaybackErrorKind::playlistNotStream,
                        .message = QStringLiteral(
                            "La dirección es una lista de canales M3U, no un canal. Añádela "
                            "como lista en la Biblioteca."),
                        .owner = FailureOwner::user,
                        .httpStatus = std::nullopt,
                        .detail = std::nullopt};
                    break;
                case PayloadKind::json:
                    result.error = PlaybackError{
                        .kind = PlaybackErrorKind::htmlInsteadOfMedia,
                        .message = QStringLiteral(
                            "El servidor respondió con datos (JSON) en lugar de vídeo. Puede "
                            "indicar un token caducado o un error del proveedor."),
                        .owner = FailureOwner::provider,
                        .httpStatus = std::nullopt,
                        .detail = std::nullopt};
                    break;
                case PayloadKind::hlsManifest:
                    result.isHls = true;
                    break;
                case PayloadKind::html:
                case PayloadKind::dashManifest:
                case PayloadKind::binary:
                    break;
                }
                co_return result;
            }
            const QString location = hop.head.header(QStringLiteral("location"));
            // Loops are found by counting, not by remembering addresses. With a limit of 5, five
            // redirects are followed and the sixth ends the probe.
            if (location.isEmpty() || redirects >= options.maxRedirects)
                co_return redirectLoop(hop.head.status, redirects);
            // A Location may be relative: "/b" in a reply from path "/a/c" leads to "/b" on the
            // same host.
            const QUrl next = url.resolved(QUrl(location));
            if (!isHttpUrl(next))
                co_return redirectOutsideHttp(hop.head.status, redirects);
            url = next;
            ++redirects;
        }
    } catch (...) {
        co_return ProbeResult{.error = PlaybackError::fromNetworkFailure(
                                  NetworkFailure::fromException(std::current_exception())),
                              .status = std::nullopt,
                              .contentType = std::nullopt,
                              .redirects = redirects,
                              .isHls = false};
    }
}

} // namespace lumivo

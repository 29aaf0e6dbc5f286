/*
 * Checks one channel address over the network and turns the outcome into a ChannelQuality record.
 * probeChannel() wraps probeStream(), which resolves an HLS playlist to a media segment when the
 * path ends in .m3u8, then feeds the body to a TsProbe until that or a limit ends the read.
 * Requests go through fetch(), and those of one probe share a Deadline and a ProbeConnection,
 * whose close() aborts them. Inner functions report trouble by throwing or by a failed record;
 * probeChannel() turns exceptions into an offline record.
 */
#include "media/quality_probe.h"

#include "core/app_logger.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/network_errors.h"
#include "media/ts_probe.h"
#include "playback/display_helpers.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>

#include <algorithm>

namespace lumivo {

namespace {

const QString kLogChannel = QStringLiteral("Quality");

using std::chrono::milliseconds;

// The probe's stopwatch: every request and every body read ends by it.
class Deadline {
public:
    explicit Deadline(milliseconds total)
        : m_total(total) {
        m_watch.start();
    }
    // Stops at zero, since the result is handed on as a timeout.
    [[nodiscard]] milliseconds remaining() const {
        return std::max(m_total - milliseconds(m_watch.elapsed()), milliseconds(0));
    }
    [[nodiscard]] bool expired() const { return remaining() <= milliseconds(0); }

private:
    QElapsedTimer m_watch;
    milliseconds m_total;
};

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttpUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https");
}

// Without a status the record is offline, as an empty optional equals none of the three codes, and
// `detail` is used. With one, `detail` gives way to a text such as "HTTP 404".
ChannelQuality failed(std::optional<int> status, const QString& detail, qint64 now) {
    ChannelQuality q;
    q.status = (status == 401 || status == 403 || status == 429) ? QualityStatus::denied
                                                                 : QualityStatus::offline;
    q.checkedAt = now;
    q.detail = status ? QStringLiteral("HTTP %1").arg(*status) : detail;
    return q;
}

struct Fetched {
    HttpResponse response;
    QUrl url; // the address that gave the final reply
};

// One address with its redirects followed by hand: each hop is checked (http and https
// only) and its body is not read. `decide` rules on the body of the final reply.
QCoro::Task<Fetched> fetch(std::shared_ptr<ProbeConnection> connection, QUrl url,
                           const QHash<QString, QString>& headers, const ProbeLimits& limits,
                           const Deadline& deadline, ChunkSink sink, HeadSink decide) {
    // maxRequests counts the first request as well, so a limit of 3 allows two redirects.
    // `headers`, `limits` and `deadline` are references used across co_await, so the caller must
    // keep them alive until the task ends.
    for (int attempt = 0; attempt < limits.maxRequests; ++attempt) {
        if (!isHttpUrl(url))
            throw HttpClientError(QStringLiteral("redirección no admitida"));
        // Tested at each hop, so that closing the connection between two requests ends the chain.
        if (connection->isClosed() || deadline.expired())
            throw TimeoutError();
        HttpLimits httpLimits;
        // The redirect must come back here as a reply, or its target would escape the scheme test
        // above.
        httpLimits.maxRedirects = 0;
        httpLimits.maxBytes = -1; // the sinks count what they keep
        httpLimits.timeout = std::min(limits.headTimeout, deadline.remaining());
        httpLimits.total = deadline.remaining();
        QNetworkRequest request(url);
        for (auto it = headers.begin(); it != headers.end(); ++it)
            request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        HeadSink onHead = [&decide](const HttpHead& head) -> HeadDecision {
            // A redirect's body is not wanted, and an endless one must not hold the probe.
            if (isRedirect(head.status))
                return HeadDecision(false);
            return decide ? decide(head) : HeadDecision(true);
        };
        // A copy for each attempt, since it is moved into the client and a later hop needs the
        // sink again.
        ChunkSink chunks = sink;
        HttpClient client(connection->manager());
        HttpResponse response = co_await client.stream(std::move(request), httpLimits,
                                                       std::move(chunks), std::move(onHead));
        if (!isRedirect(response.head.status))
            co_return Fetched{std::move(response), url};
        const QString location = response.head.header(QStringLiteral("location"));
        if (location.isEmpty())
            break;
        // A relative location is resolved against the address that sent it; the result is checked
        // at the top of the loop.
        url = url.resolved(QUrl(location));
    }
    throw HttpClientError(QStringLiteral("demasiadas redirecciones"));
}

struct Playlist {
    int status = 0;
    QString text;
    QUrl url;
};

// A status other than 200 or 206 is returned, not thrown, and its body is not read, so callers
// must test the status before they use the text.
QCoro::Task<Playlist> fetchPlaylist(std::shared_ptr<ProbeConnection> connection, QUrl url,
                                    const QHash<QString, QString>& headers,
                                    const ProbeLimits& limits, const Deadline& deadline) {
    QByteArray body;
    bool tooLarge = false;
    ChunkSink sink = [&](QByteArrayView piece) {
        // Tested before appending, so `body` never grows past the limit.
        if (body.size() + piece.size() > limits.maxPlaylistBytes) {
            tooLarge = true;
            return false;
        }
        body.append(piece);
        return true;
    };
    HeadSink decide = [&](const HttpHead& head) -> HeadDecision {
        // Any other status is the verdict; its body is not read.
        if (head.status != 200 && head.status != 206)
            return HeadDecision(false);
        HeadDecision d;
        d.gap = std::min(limits.playlistTimeout, deadline.remaining());
        d.total = d.gap;
        return d;
    };
    Fetched fetched = co_await fetch(connection, url, headers, limits, deadline, std::move(sink),
                                     std::move(decide));
    // The sink can only stop the read, so the flag carries the reason; a cut list must not be
    // parsed as a whole one.
    if (tooLarge)
        throw HttpClientError(QStringLiteral("lista demasiado grande"));
    Playlist playlist;
    playlist.status = fetched.response.head.status;
    playlist.url = fetched.url;
    QStringDecoder decoder(QStringDecoder::Utf8);
    playlist.text = decoder(body);
    // The decoder runs on over bad bytes and only remembers them, so it is asked after decoding.
    if (decoder.hasError())
        throw FormatError(QStringLiteral("la lista no es UTF-8"));
    co_return playlist;
}

// Trimming also removes the \r of CRLF line ends, which would otherwise end up in the addresses.
QStringList linesOf(const QString& text) {
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

bool isUriLine(const QString& line) {
    return !line.isEmpty() && !line.startsWith(u'#');
}

// Either `verdict` is set and `url` is empty, or `url` is the segment to read and `verdict` is
// empty.
struct Segment {
    QUrl url;
    std::optional<ChannelQuality> verdict; // the playlist already decided
};

// The media segment to read from an HLS address, following a master playlist to its
// first variant.
QCoro::Task<Segment> findSegment(std::shared_ptr<ProbeConnection> connection, QUrl url,
                                 const QHash<QString, QString>& headers, const ProbeLimits& limits,
                                 const Deadline& deadline, const Clock& clock) {
    Playlist playlist = co_await fetchPlaylist(connection, url, headers, limits, deadline);
    if (playlist.status != 200 && playlist.status != 206)
        co_return Segment{{}, failed(playlist.status, {}, clock.nowMs())};
    if (playlist.text.contains(u"#EXT-X-STREAM-INF")) {
        const QStringList lines = linesOf(playlist.text);
        QString variant;
        bool afterInf = false;
        // Takes the first address line after the first stream tag, passing over blank lines and
        // other tags between them.
        for (const QString& line : lines) {
            if (!afterInf) {
                afterInf = line.startsWith(u"#EXT-X-STREAM-INF");
            } else if (isUriLine(line)) {
                variant = line;
                break;
            }
        }
        if (variant.isEmpty())
            throw FormatError(QStringLiteral("lista maestra sin variante"));
        // Resolved against the address that answered after redirects, not the one first asked for.
        const QUrl variantUrl = playlist.url.resolved(QUrl(variant));
        playlist = co_await fetchPlaylist(connection, variantUrl, headers, limits, deadline);
        if (playlist.status != 200 && playlist.status != 206)
            co_return Segment{{}, failed(playlist.status, {}, clock.nowMs())};
    }
    if (playlist.text.contains(u"#EXT-X-MAP")) {
        ChannelQuality q;
        q.status = QualityStatus::unreadable;
        q.checkedAt = clock.nowMs();
        q.detail = QStringLiteral("HLS fMP4");
        co_return Segment{{}, q};
    }
    const QStringList lines = linesOf(playlist.text);
    // Searched from the end, because the last segment listed is the newest one of a live playlist.
    qsizetype index = lines.size() - 1;
    while (index >= 0 && !isUriLine(lines[index]))
        --index;
    if (index < 0)
        co_return Segment{{}, failed(std::nullopt, QStringLiteral("lista vacía"), clock.nowMs())};
    // The duration would weigh the download speed; a playlist without it is malformed.
    qsizetype inf = index - 1;
    while (inf >= 0 && !lines[inf].startsWith(u"#EXTINF:"))
        --inf;
    if (inf < 0)
        throw FormatError(QStringLiteral("segmento sin duración"));
    // mid(8) drops "#EXTINF:", and the part before the comma is the duration: "#EXTINF:6.0,News"
    // gives "6.0". The number is only validated, not kept.
    const QString duration = lines[inf].mid(8).section(u',', 0, 0).trimmed();
    bool number = false;
    duration.toDouble(&number);
    if (!number)
        throw FormatError(QStringLiteral("duración de segmento no válida"));
    co_return Segment{playlist.url.resolved(QUrl(lines[index])), std::nullopt};
}

QCoro::Task<ChannelQuality> probeStream(QUrl url, QHash<QString, QString> headers,
                                        std::shared_ptr<ProbeConnection> connection,
                                        ProbeLimits limits, const Clock& clock) {
    const Deadline deadline(limits.total);
    // path() leaves out the query, so "/a.m3u8?x=1" counts as a playlist too.
    if (url.path().toLower().endsWith(u".m3u8")) {
        Segment segment = co_await findSegment(connection, url, headers, limits, deadline, clock);
        if (segment.verdict)
            co_return ChannelQuality(*segment.verdict);
        url = segment.url;
    }

    TsProbe ts;
    // Set once the final reply has a 2xx status. It separates a request that failed from a body
    // that merely ended early.
    bool reading = false;
    ChunkSink sink = [&](QByteArrayView piece) {
        if (ts.add(piece))
            return false;
        // The size is tested after the piece was added, so the last piece may go past
        // maxStreamBytes.
        return ts.bytesFed() <= limits.maxStreamBytes && !deadline.expired();
    };
    HeadSink decide = [&](const HttpHead& head) -> HeadDecision {
        if (head.status < 200 || head.status > 299)
            return HeadDecision(false);
        reading = true;
        HeadDecision d;
        d.gap = deadline.remaining();
        d.total = deadline.remaining();
        return d;
    };
    int status = 0;
    try {
        Fetched fetched = co_await fetch(connection, url, headers, limits, deadline,
                                         std::move(sink), std::move(decide));
        status = fetched.response.head.status;
    } catch (...) {
        // Once the body flows, its end by time or by a broken connection is just the end
        // of what we read.
        if (!reading)
            throw;
    }
    // `status` is a real one here: an exception before the body was thrown on above, so fetch()
    // must have returned.
    if (!reading)
        co_return failed(status, {}, clock.nowMs());

    ChannelQuality q;
    q.checkedAt = clock.nowMs();
    const std::optional<VideoInfo> video = ts.video();
    if (!video) {
        // No bytes at all count as offline; bytes without a video header count as unreadable, with
        // the audio codecs kept.
        if (ts.bytesFed() == 0)
            co_return failed(std::nullopt, QStringLiteral("sin datos"), clock.nowMs());
        q.status = QualityStatus::unreadable;
        q.detail = QStringLiteral("sin cabecera de vídeo");
        q.audio = ts.audioCodecs();
        co_return q;
    }
    q.status = QualityStatus::ok;
    q.video = video;
    q.audio = ts.audioCodecs();
    q.hw = co_await DecoderSupport::hardwareDecoder();
    // Stamped again, because time may have passed while waiting for the decoder answer.
    q.checkedAt = clock.nowMs();
    co_return q;
}

} // namespace

ProbeConnection::ProbeConnection()
    : m_manager(new QNetworkAccessManager) {}

ProbeConnection::~ProbeConnection() {
    // Deferred: this may be dropped from inside a reply's own signal.
    if (m_manager)
        m_manager->deleteLater();
}

QNetworkAccessManager* ProbeConnection::manager() const {
    return m_manager;
}

void ProbeConnection::close() {
    // Set before the aborts, so that a fetch() woken by one of them starts no further request.
    m_closed = true;
    if (!m_manager)
        return;
    // abort() emits finished() at once, and its handlers may delete replies, so the loop below
    // runs over guarded pointers and not over the live children.
    QList<QPointer<QNetworkReply>> replies;
    for (QNetworkReply* reply : m_manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
        replies.append(reply);
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

// `url`, `headers` and `limits` are taken by value and live in the coroutine; `clock` is a
// reference and must outlive the task.
QCoro::Task<ChannelQuality> probeChannel(QUrl url, QHash<QString, QString> headers,
                                         std::shared_ptr<ProbeConnection> connection,
                                         ProbeLimits limits, const Clock& clock) {
    QString detail;
    try {
        ChannelQuality q =
            co_await probeStream(std::move(url), std::move(headers), connection, limits, clock);
        co_return q;
    } catch (const TimeoutError&) {
        detail = QStringLiteral("sin respuesta");
    } catch (const SocketError&) {
        detail = QStringLiteral("sin conexión con el servidor");
    } catch (const HttpClientError& e) {
        detail = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        // Only errors without a handler above are logged; the others are an ordinary outcome of a
        // probe and give just a detail text.
        AppLogger::warn(QStringLiteral("Revisión de canal: ") + QString::fromStdString(e.what()),
                        {}, kLogChannel);
        detail = QStringLiteral("error");
    } catch (...) {
        AppLogger::warn(QStringLiteral("Revisión de canal: error desconocido"), {}, kLogChannel);
        detail = QStringLiteral("error");
    }
    co_return failed(std::nullopt, detail, clock.nowMs());
}

} // namespace lumivo

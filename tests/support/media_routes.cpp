#include "media_routes.h"

#include "test_environment.h"

#include <QFile>
#include <QRegularExpression>

namespace lumivo::test {

QByteArray mediaFixture(const QString& name) {
    QFile f(TestEnvironment::mediaFixtures() + u'/' + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("media fixture missing: %s", qPrintable(name));
    return f.readAll();
}

FixtureRoute mediaRoute(QByteArray body, QByteArray contentType) {
    FixtureRoute r;
    r.body = std::move(body);
    r.headers.append({"Content-Type", std::move(contentType)});
    return r;
}

QByteArray liveMediaPlaylist(const QList<QByteArray>& segments, int sequence) {
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                      QByteArray::number(sequence) + "\n";
    for (const QByteArray& segment : segments)
        text += "#EXTINF:1.0,\n" + segment + "\n";
    return text;
}

namespace {

struct Range {
    qint64 start = 0;
    std::optional<qint64> end;
};

std::optional<Range> parseRange(const RecordedRequest& request) {
    const QByteArray value = request.headers.value("range").trimmed();
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(value));
    if (!m.hasMatch())
        return std::nullopt;
    Range range;
    range.start = m.captured(1).toLongLong();
    if (!m.captured(2).isEmpty())
        range.end = m.captured(2).toLongLong();
    return range;
}

} // namespace

std::optional<qint64> rangeStart(const RecordedRequest& request) {
    const std::optional<Range> range = parseRange(request);
    return range ? std::optional<qint64>(range->start) : std::nullopt;
}

FixtureRoute rangedMedia(const QByteArray& body, const RecordedRequest& request,
                         const QByteArray& contentType) {
    FixtureRoute route;
    route.headers = {{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
    const qint64 size = body.size();
    const std::optional<Range> range = parseRange(request);
    if (!range) {
        route.body = body;
        return route;
    }
    const qint64 last = std::min(range->end.value_or(size - 1), size - 1);
    if (range->start >= size || last < range->start) {
        route.status = 416;
        route.headers = {{"Content-Range", "bytes */" + QByteArray::number(size)}};
        return route;
    }
    route.status = 206;
    route.headers.append({"Content-Range", "bytes " + QByteArray::number(range->start) + '-' +
                                               QByteArray::number(last) + '/' +
                                               QByteArray::number(size)});
    route.body = body.mid(range->start, last - range->start + 1);
    return route;
}

} // namespace lumivo::test

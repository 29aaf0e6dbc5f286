/*
 * Builds the addresses of an Xtream account without any network access. Query addresses go through
 * withQuery and stream addresses through stream; both pass the base through normalizeBase, so
 * callers may hand it over as typed. The two paths escape differently: form encoding in queries,
 * component encoding in path segments. The live extension is the one piece of changing state,
 * shared by all threads behind a mutex.
 */
#include "api/xtream_urls.h"

#include <QMutex>

namespace lumivo {

namespace {

QMutex& extensionMutex() {
    static QMutex m;
    return m;
}

// Read or write the returned reference only while holding extensionMutex; it points at the shared
// value itself.
QString& extensionValue() {
    static QString value = QStringLiteral("ts");
    return value;
}

// Query values: UTF-8, everything outside the unreserved set escaped, blanks as "+".
QByteArray queryEncode(const QString& value) {
    // The blank is exempt from escaping so that it can become "+" afterwards; a real plus is
    // already %2B by then. "a b+c" gives "a+b%2Bc".
    return value.toUtf8().toPercentEncoding(" ").replace(' ', '+');
}

QUrl withQuery(const QString& base, const QString& script, const XtreamUrls::Query& params) {
    QByteArray query;
    for (const auto& [name, value] : params) {
        if (!query.isEmpty())
            query += '&';
        query += queryEncode(name) + '=' + queryEncode(value);
    }
    QUrl url(XtreamUrls::normalizeBase(base) + script);
    // The query is pure ASCII after escaping, so Latin-1 loses nothing, and StrictMode takes it
    // without tolerant parsing.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

// URI component encoding: letters, digits and - _ . ! ~ * ' ( ) stay as they are.
QString componentEncode(const QString& value) {
    // A slash inside a password becomes %2F, so it cannot split the path into an extra segment.
    return QString::fromLatin1(value.toUtf8().toPercentEncoding("!*'()"));
}

} // namespace

QString XtreamUrls::normalizeBase(const QString& url) {
    QString s = url.trimmed();
    // Slashes go first because the script name is recognised only at the very end:
    // "host/player_api.php/" loses its slash, then the script.
    while (s.endsWith(u'/'))
        s.chop(1);
    static const QString script = QStringLiteral("/player_api.php");
    if (s.endsWith(script))
        s.chop(script.size());
    if (!s.isEmpty() && !s.contains(u"://"))
        s.prepend(QStringLiteral("http://"));
    return s;
}

QUrl XtreamUrls::playerApi(const QString& base, const QString& user, const QString& pass,
                           const QString& action, const Query& extra) {
    Query params{{QStringLiteral("username"), user}, {QStringLiteral("password"), pass}};
    if (!action.isEmpty())
        params.append({QStringLiteral("action"), action});
    params.append(extra);
    return withQuery(base, QStringLiteral("/player_api.php"), params);
}

QUrl XtreamUrls::xmltv(const QString& base, const QString& user, const QString& pass) {
    return withQuery(base, QStringLiteral("/xmltv.php"),
                     {{QStringLiteral("username"), user}, {QStringLiteral("password"), pass}});
}

QString XtreamUrls::live(const QString& base, const QString& user, const QString& pass,
                         const QString& streamId) {
    return stream(base, QStringLiteral("live"), user, pass, streamId, liveExtension());
}

QString XtreamUrls::movie(const QString& base, const QString& user, const QString& pass,
                          const QString& id, const QString& extension) {
    return stream(base, QStringLiteral("movie"), user, pass, id, extension);
}

QString XtreamUrls::series(const QString& base, const QString& user, const QString& pass,
                           const QString& episodeId, const QString& extension) {
    return stream(base, QStringLiteral("series"), user, pass, episodeId, extension);
}

QString XtreamUrls::stream(const QString& base, const QString& kind, const QString& user,
                           const QString& pass, const QString& id, QString extension) {
    if (extension.startsWith(u'.'))
        extension.remove(0, 1);
    // Id "42" with "mp4" or ".mp4" gives "42.mp4"; an empty extension gives "42" without a dot.
    const QString file = extension.isEmpty() ? id : id + u'.' + extension;
    return normalizeBase(base) + u'/' + kind + u'/' + componentEncode(user) + u'/' +
           componentEncode(pass) + u'/' + componentEncode(file);
}

QString XtreamUrls::liveExtension() {
    QMutexLocker lock(&extensionMutex());
    // The copy is made while the lock is held, so a later setLiveExtension does not affect it.
    return extensionValue();
}

void XtreamUrls::setLiveExtension(const QString& extension) {
    QMutexLocker lock(&extensionMutex());
    extensionValue() = extension;
}

} // namespace lumivo

// A fake Xtream Codes provider: player_api.php, xmltv.php and stream addresses over
// deterministic data, with faults on demand. Prints its port when it is ready.
//
//   fake_provider [--port N] [--user U] [--pass P] [--live N] [--movies N] [--series N]
//                 [--media DIR] [--epg-start SECONDS] [--epg-hours N] [--logos]
//
// With --logos the live channels' logos are small PNGs served here (/logo/live/N.png).
//
// Faults: GET /control?fault=NAME[&ms=N][&bytes=N][&code=N][&action=A][&framing=chunked]
//   status (code), http401, http403, html, html_body, slow_head (ms), slow_body (ms,
//   bytes per piece), stall (bytes), oversized (bytes, framing), auth0, expired,
//   bad_json, bad_utf8, empty, odd_epg, none. With action, only that action fails
//   ("account" for the call without action, "xmltv" for the guide).

#include "provider_catalog.h"
#include "tool_main.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QUrlQuery>

using namespace lumivo;
using namespace lumivo::tools;
using test::FixtureRoute;
using test::RecordedRequest;

namespace {

// What the request handlers share. main fills in the account, the catalog pointer and the media
// before it registers them, and the handlers only read those fields. The fault is the part that
// changes while serving, through /control, and the mutex guards it alone. The catalog is not owned
// here; it is a local of main.
struct Provider {
    QString user;
    QString pass;
    ProviderCatalog* catalog = nullptr;
    QString mediaDir;
    QHash<QString, QByteArray> media; // file name -> bytes
    QMutex mutex;
    Fault fault;
};

// The query of a request as a form: "+" is a blank there.
QUrlQuery formQuery(const RecordedRequest& req) {
    const qsizetype mark = req.target.indexOf('?');
    QByteArray query = mark < 0 ? QByteArray() : req.target.mid(mark + 1);
    // The replacement is made on the encoded text, so a real plus, sent as %2B, survives:
    // "a+b%2Bc" becomes "a%20b%2Bc" and decodes to "a b+c".
    return QUrlQuery(QString::fromLatin1(query.replace('+', "%20")));
}

FixtureRoute json(QByteArray body, int status = 200) {
    return FixtureRoute::json(std::move(body), status);
}

// Builds the account reply by hand, with the credentials passed through jsonString and most
// numbers sent as strings. The expiry date is fixed, so the "expired" fault differs from a normal
// account by its status text and not by its date.
QByteArray accountObject(const Provider& p, const QString& status, int auth) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return "{\"user_info\":{\"username\":" + jsonString(p.user) +
           ",\"password\":" + jsonString(p.pass) +
           ",\"message\":\"Bienvenido\",\"auth\":" + QByteArray::number(auth) +
           ",\"status\":" + jsonString(status) +
           ",\"exp_date\":\"1893456000\",\"is_trial\":\"0\",\"active_cons\":\"0\",\"created_at\":"
           "\"1600000000\","
           "\"max_connections\":\"2\",\"allowed_output_formats\":[\"m3u8\",\"ts\"]},"
           "\"server_info\":{\"url\":\"127.0.0.1\",\"port\":\"80\",\"https_port\":\"443\","
           "\"server_protocol\":\"http\",\"rtmp_port\":\"0\",\"timezone\":\"UTC\",\"timestamp_"
           "now\":" +
           QByteArray::number(now) + "}}";
}

// The fault's answer, or none when the fault does not touch this request.
std::optional<FixtureRoute> faultRoute(Provider& p, const QString& action,
                                       const QByteArray& normalBody) {
    // Works on a copy, so the lock is not held while the answer is built and a /control call in
    // between cannot change the fault halfway through.
    Fault f;
    {
        QMutexLocker lock(&p.mutex);
        f = p.fault;
    }
    // A fault without an action touches all requests that ask here. Otherwise the action must
    // equal the caller's label, such as "account" or "xmltv".
    if (!f.active() || (!f.action.isEmpty() && f.action != action))
        return std::nullopt;
    const QString& n = f.name;
    // Without a code, or with 0, the answer is 500.
    if (n == u"status")
        return json(R"({"error":"fallo"})", f.code ? f.code : 500);
    if (n == u"http401")
        return json(R"({"error":"unauthorized"})", 401);
    if (n == u"http403")
        return json(R"({"error":"forbidden"})", 403);
    if (n == u"html")
        return FixtureRoute::text("<!DOCTYPE html><html><body>Portal</body></html>",
                                  "text/html; charset=UTF-8");
    // Unlike "html", this page goes out through json(), after two blanks and with its tag in
    // capitals, so the reader has to look at the body to notice it.
    if (n == u"html_body")
        return json("  <HTML><head><title>Bloqueado</title></head></HTML>");
    // The same body that playerApi gives for wrong credentials: the refusal is in the JSON, not in
    // the HTTP status.
    if (n == u"auth0")
        return json(R"({"user_info":{"auth":0}})");
    if (n == u"expired")
        return json(accountObject(p, QStringLiteral("Expired"), 1));
    // The list breaks off after a comma, so the first entry is complete but the array never
    // closes.
    if (n == u"bad_json")
        return json(R"([{"stream_id":1,"name":"Roto"},)");
    // The literal is split after \xfe because a hex escape takes in all hex digits that follow,
    // and the "a" of "al" is one.
    if (n == u"bad_utf8")
        return json("[{\"stream_id\":1,\"name\":\"Ca\xff\xfe"
                    "al\"}]");
    if (n == u"empty")
        return json(QByteArray());
    // A short guide as some providers send one: a programme that ends at "stop", with a
    // title in plain text, among entries that are no programme at all.
    if (n == u"odd_epg")
        return json(R"({"epg_listings":[7,{"title":"Cine de noche","start":"2024-05-01 )"
                    R"(22:30:00","stop":"2024-05-02 00:05:00"},"texto",null,[1]]})");
    // The faults from here on start from the normal reply. Slow and stalled ones change how it is
    // delivered, while "oversized" swaps the body.
    FixtureRoute r = json(normalBody);
    if (n == u"slow_head") {
        r.delayBeforeHeadMs = f.ms;
    } else if (n == u"slow_body") {
        // With bytes=100 and ms=50, a 1000-byte body goes out in 10 pieces with 50 ms set between
        // them. Without a size, pieces are 1024 bytes.
        r.chunkSize = int(f.bytes > 0 ? f.bytes : 1024);
        r.delayBetweenChunksMs = f.ms;
        r.framing = FixtureRoute::Framing::chunked;
    } else if (n == u"stall") {
        // Capped at half the body, so the stall falls before the end even for a small reply:
        // bytes=5000 on a 3000-byte body gives 1500.
        r.stallAfterBytes = std::min<qint64>(f.bytes, normalBody.size() / 2);
    } else if (n == u"oversized") {
        r.body = paddedJsonList(f.bytes);
        if (f.framing == u"chunked") {
            r.framing = FixtureRoute::Framing::chunked;
            r.chunkSize = 64 * 1024;
        }
    } else {
        // A name that matches nothing above leaves the request to its normal answer.
        return std::nullopt;
    }
    return r;
}

// Chooses the normal body first and then lets faultRoute replace or wrap it, since the delivery
// faults need that body. Wrong credentials also pass through faultRoute, so a fault can cover the
// auth 0 reply.
FixtureRoute playerApi(Provider& p, const RecordedRequest& req) {
    const QUrlQuery q = formQuery(req);
    auto value = [&q](const char* key) {
        return q.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    const QString action = value("action");
    // The call without an action needs a name of its own, so that a fault can be aimed at it.
    const QString label = action.isEmpty() ? QStringLiteral("account") : action;
    QByteArray body;
    const bool authorised = value("username") == p.user && value("password") == p.pass;
    if (!authorised)
        body = R"({"user_info":{"auth":0}})";
    else if (action.isEmpty())
        body = accountObject(p, QStringLiteral("Active"), 1);
    else if (p.catalog->isListAction(action))
        body = p.catalog->list(action, value("category_id"));
    else if (action == u"get_vod_info")
        body = p.catalog->vodInfo(value("vod_id"));
    else if (action == u"get_series_info")
        body = p.catalog->seriesInfo(value("series_id"));
    else if (action == u"get_short_epg")
        body = p.catalog->shortEpg(value("stream_id"), value("limit").toInt());
    else
        body = "[]";
    if (auto fault = faultRoute(p, label, body))
        return *fault;
    return json(body);
}

// Here the credentials are checked before the fault and a mismatch answers a plain 401, so guide
// faults reach only requests with the right account.
FixtureRoute xmltv(Provider& p, const RecordedRequest& req) {
    const QUrlQuery q = formQuery(req);
    if (q.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded) != p.user ||
        q.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded) != p.pass)
        return FixtureRoute::text("unauthorized", "text/plain", 401);
    if (auto fault = faultRoute(p, QStringLiteral("xmltv"), p.catalog->xmltv()))
        return *fault;
    return FixtureRoute::text(p.catalog->xmltv(), "application/xml; charset=UTF-8");
}

// One byte range of "bytes=a-b" / "bytes=a-"; a whole reply otherwise.
FixtureRoute ranged(const QByteArray& data, const QByteArray& contentType,
                    const QByteArray& rangeHeader) {
    // Suffix ranges such as "bytes=-500" and lists of ranges do not match, and get the whole file
    // with the default status.
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const auto m = pattern.match(QString::fromLatin1(rangeHeader.trimmed()));
    if (!m.hasMatch())
        return FixtureRoute::text(data, contentType);
    const qint64 first = m.captured(1).toLongLong();
    // An open end means the last byte, and an end past the data is cut back to it. For 1000 bytes,
    // "bytes=900-" and "bytes=900-5000" both give 900 to 999, which is 100 bytes.
    qint64 last = m.captured(2).isEmpty() ? data.size() - 1 : m.captured(2).toLongLong();
    last = std::min<qint64>(last, data.size() - 1);
    if (first > last) {
        FixtureRoute r = FixtureRoute::text(QByteArray(), contentType, 416);
        r.headers.append(
            {QByteArray("Content-Range"), "bytes */" + QByteArray::number(data.size())});
        return r;
    }
    FixtureRoute r = FixtureRoute::text(data.mid(first, last - first + 1), contentType, 206);
    r.headers.append({QByteArray("Content-Range"), "bytes " + QByteArray::number(first) + '-' +
                                                       QByteArray::number(last) + '/' +
                                                       QByteArray::number(data.size())});
    r.headers.append({QByteArray("Accept-Ranges"), QByteArray("bytes")});
    return r;
}

// Maps a stream address to a file that loadMedia has read. The kind and the stream number do not
// affect the choice: /live/demo/demo-pass/7.ts gives sample.ts, 7.m3u8 gives hls/index.m3u8 and
// seg3.ts gives hls/seg3.ts. Faults are not applied here.
FixtureRoute streamFile(Provider& p, const RecordedRequest& req) {
    const QStringList parts = req.path.split(u'/', Qt::SkipEmptyParts); // kind, user, pass, file
    if (parts.size() != 4)
        return FixtureRoute::text("not found", "text/plain", 404);
    if (parts[1] != p.user || parts[2] != p.pass)
        return FixtureRoute::text("unauthorized", "text/plain", 401);
    const QString& file = parts[3];
    QString name = QStringLiteral("sample.ts");
    QByteArray type = "video/mp2t";
    if (file.endsWith(QLatin1String(".m3u8"))) {
        name = QStringLiteral("hls/index.m3u8");
        type = "application/vnd.apple.mpegurl";
    } else if (file.startsWith(QLatin1String("seg")) && file.endsWith(QLatin1String(".ts"))) {
        // Relative segment names in the playlist resolve next to it, under the same user and
        // password, so they arrive as seg files and are sent on to the hls folder.
        name = QStringLiteral("hls/") + file;
    }
    const auto it = p.media.constFind(name);
    if (it == p.media.constEnd())
        return FixtureRoute::text("not found", "text/plain", 404);
    return ranged(*it, type, req.headers.value("range"));
}

// Reads the media into memory under the relative names that streamFile looks up. Files that cannot
// be opened are skipped and later answer 404, as do all streams when no folder is given. It has to
// run before serving starts, because the handlers read the map without a lock.
void loadMedia(Provider& p) {
    if (p.mediaDir.isEmpty())
        return;
    const QDir dir(p.mediaDir);
    QStringList names{QStringLiteral("sample.ts")};
    for (const QString& f : QDir(dir.filePath(QStringLiteral("hls"))).entryList(QDir::Files))
        names.append(QStringLiteral("hls/") + f);
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            p.media.insert(name, file.readAll());
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // Registers an option that takes a value and returns a copy, which parser.value() later uses
    // to find it. The --logos flag takes no value, so it is made separately.
    auto option = [&parser](const char* name, const char* help, const char* def) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(help),
                             QStringLiteral("value"), QString::fromLatin1(def));
        parser.addOption(o);
        return o;
    };
    const auto port = option("port", "Port to listen on (0: any free one)", "0");
    const auto user = option("user", "Account user name", "demo");
    const auto pass = option("pass", "Account password", "demo-pass");
    const auto live = option("live", "Live channels", "200");
    const auto movies = option("movies", "Movies", "500");
    const auto series = option("series", "Series", "100");
    const auto liveCats = option("live-categories", "Live categories", "20");
    const auto vodCats = option("vod-categories", "Movie categories", "20");
    const auto seriesCats = option("series-categories", "Series categories", "10");
    const auto media = option("media", "Folder with sample.ts and hls/", "");
    const auto epgStart =
        option("epg-start", "Unix seconds of the first programme (default: this hour)", "");
    const auto epgHours = option("epg-hours", "Programmes per channel", "6");
    const QCommandLineOption logos(QStringLiteral("logos"), QStringLiteral("Serve channel logos"));
    parser.addOption(logos);
    parser.process(app);

    test::FixtureServer::Options options;
    options.port = quint16(parser.value(port).toUInt());
    // Created before the catalog because the logo addresses contain the port reported by the
    // server, which with --port 0 is not known from the command line.
    test::FixtureServer server(options);

    CatalogSize size;
    size.live = parser.value(live).toInt();
    size.movies = parser.value(movies).toInt();
    size.series = parser.value(series).toInt();
    size.liveCategories = parser.value(liveCats).toInt();
    size.vodCategories = parser.value(vodCats).toInt();
    size.seriesCategories = parser.value(seriesCats).toInt();
    size.epgHours = parser.value(epgHours).toInt();
    // Integer division drops the part of the hour that has passed: 7500 becomes 7200. The guide
    // then starts on a full hour.
    size.epgStart = parser.value(epgStart).isEmpty()
                        ? QDateTime::currentSecsSinceEpoch() / 3600 * 3600
                        : parser.value(epgStart).toLongLong();
    if (parser.isSet(logos))
        size.logoBase = QStringLiteral("http://127.0.0.1:%1/logo").arg(server.port());
    ProviderCatalog catalog(size);

    Provider provider;
    provider.user = parser.value(user);
    provider.pass = parser.value(pass);
    provider.catalog = &catalog;
    provider.mediaDir = parser.value(media);
    loadMedia(provider);

    server.handle(QStringLiteral("/player_api.php"), [&](const RecordedRequest& r) {
        server.clearRequests(); // a long-running fixture keeps no request log
        return playerApi(provider, r);
    });
    server.handle(QStringLiteral("/xmltv.php"), [&](const RecordedRequest& r) {
        server.clearRequests();
        return xmltv(provider, r);
    });
    server.handle(QStringLiteral("/control"), [&](const RecordedRequest& r) {
        server.clearRequests();
        const Fault f =
            Fault::fromQuery(QUrlQuery(QUrl::fromEncoded("http://h" + r.target).query()));
        QMutexLocker lock(&provider.mutex);
        // Replaces the fault as a whole, so settings from an earlier call do not carry over.
        // Requests that have already taken their copy finish with the old one.
        provider.fault = f;
        return FixtureRoute::text("ok");
    });
    // Takes the paths that have no handler of their own. Logos are served without credentials and
    // whether or not --logos was given; the flag only decides if the catalog is given an address
    // for them.
    server.fallback([&](const RecordedRequest& r) {
        server.clearRequests();
        static const QRegularExpression logoPath(QStringLiteral("^/logo/live/(\\d+)\\.png$"));
        if (const auto match = logoPath.match(r.path); match.hasMatch())
            return FixtureRoute::text(ProviderCatalog::logoPng(match.captured(1).toInt()),
                                      "image/png");
        if (r.path.startsWith(QLatin1String("/live/")) ||
            r.path.startsWith(QLatin1String("/movie/")) ||
            r.path.startsWith(QLatin1String("/series/")))
            return streamFile(provider, r);
        return FixtureRoute::text("not found", "text/plain", 404);
    });
    return serve(server);
}

// A fake account server: device registration, IPTV configuration and saving it, with
// the failure cases on demand. Prints its port when it is ready.
//
//   fake_account [--port N] [--dns-url URL] [--xtream-urls A,B] [--iptv-user U] [--iptv-pass P]
//                [--token T]   (a token that is valid from the start)
//
// Faults: GET /control?fault=NAME[&code=N][&ms=N][&bytes=N][&message=TEXT]
//   refused (200, success false), status (code, message optional), html, list,
//   bad_json, slow (ms before the head), oversized (bytes), close (closed after the
//   head), latin1 (a Latin-1 reply that says so), success_text ("success":"true"),
//   data_list ("data" that is no object), none.

#include "tool_main.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <QUrlQuery>

using namespace lumivo;
using namespace lumivo::tools;
using test::FixtureRoute;
using test::RecordedRequest;

namespace {

// The handlers take the mutex whenever they read or change the fault, the devices or the token
// counter. defaultConfig is filled in main() before the server exists and is not changed
// afterwards.
struct AccountServer {
    QMutex mutex;
    Fault fault;
    QJsonObject defaultConfig;
    QHash<QByteArray, QJsonObject> devices; // token -> device and configuration
    int nextToken = 1;
};

// The status defaults to 200 even for replies with success false, as a refusal may be told in the
// body alone.
FixtureRoute json(const QJsonObject& o, int status = 200) {
    return FixtureRoute::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

// No value means that the normal handler should answer. That goes for an inactive fault and also
// for a name not listed here, so a mistyped name behaves like no fault at all.
std::optional<FixtureRoute> faultRoute(const Fault& f) {
    if (!f.active())
        return std::nullopt;
    const QString& n = f.name;
    if (n == u"refused")
        return json({{"success", false},
                     {"code", "pin_taken"},
                     {"message",
                      f.message.isEmpty() ? QStringLiteral("El PIN ya está en uso.") : f.message}});
    // A code of 0 counts as not given and becomes 500. Without a message the field is left out
    // altogether, so a client has to cope with its absence.
    if (n == u"status") {
        QJsonObject o{{"success", false}, {"code", "server_error"}};
        if (!f.message.isEmpty())
            o.insert("message", f.message);
        return json(o, f.code ? f.code : 500);
    }
    if (n == u"html")
        return FixtureRoute::text("<!DOCTYPE html><html><body>Mantenimiento</body></html>",
                                  "text/html");
    // Valid JSON with an array at the top, unlike "bad_json" below, which breaks off inside the
    // object and can't be parsed.
    if (n == u"list")
        return FixtureRoute::json(R"([{"success":true}])");
    if (n == u"bad_json")
        return FixtureRoute::json(R"({"success":true,)");
    if (n == u"success_text")
        return json({{"success", "true"}, {"data", QJsonObject{}}});
    if (n == u"data_list")
        return json({{"success", true}, {"data", QJsonArray{1, 2}}});
    // The literal is split after \xf1 because a hex escape takes every hex digit that follows, and
    // the next letter is an "a". The single byte F1 is the ñ in Latin-1 and is not valid UTF-8
    // here, so the client must heed the charset.
    if (n == u"latin1")
        return FixtureRoute::text("{\"success\":false,\"message\":\"Contrase\xf1"
                                  "a incorrecta\"}",
                                  "application/json; charset=iso-8859-1", 400);
    if (n == u"oversized") {
        QByteArray body = R"({"success":true,"pad":")";
        // The padding is never below 2 MiB: bytes=1000 still gives 2097152 characters, and only a
        // larger number changes the size. The template argument brings both operands to one type.
        body += QByteArray(std::max<qint64>(f.bytes, 2 * 1024 * 1024), 'x');
        body += "\"}";
        return FixtureRoute::json(body);
    }
    if (n == u"close") {
        FixtureRoute r = FixtureRoute::json(R"({"success":true,"data":{}})");
        // The limit is far shorter than the body, so the JSON never arrives whole.
        r.closeAfterBytes = 3;
        return r;
    }
    if (n == u"slow") {
        FixtureRoute r = json({{"success", true}, {"data", QJsonObject{}}});
        // Only the time is wrong in this fault: a client that waits long enough gets a valid reply
        // with empty data.
        r.delayBeforeHeadMs = f.ms;
        return r;
    }
    return std::nullopt;
}

// The prefix "Bearer " has 7 characters. A missing header or another scheme gives an empty token,
// which matches no device, because registered tokens start with "tok-" and main() stores none that
// is empty.
QByteArray bearer(const RecordedRequest& r) {
    const QByteArray h = r.headers.value("authorization");
    return h.startsWith("Bearer ") ? h.mid(7) : QByteArray();
}

FixtureRoute invalidToken() {
    return json({{"success", false},
                 {"code", "invalid_token"},
                 {"message", "Sesión no válida o caducada."}},
                401);
}

FixtureRoute registerDevice(AccountServer& s, const RecordedRequest& r) {
    // A body that is not a JSON object turns into an empty object, and a name that is not text
    // into an empty string, so both end in the 400 below.
    const QJsonObject in = QJsonDocument::fromJson(r.body).object();
    if (r.method != "POST" || in.value("device_name").toString().isEmpty())
        return json({{"success", false},
                     {"code", "invalid_request"},
                     {"message", "Falta el nombre del dispositivo."}},
                    400);
    QMutexLocker lock(&s.mutex);
    const QByteArray token = "tok-" + QByteArray::number(s.nextToken++);
    // The account's defaults come first and the request's fields are laid over them: a request
    // with iptv_user replaces the default user, while one without it keeps "demo" or what the
    // command line gave.
    QJsonObject device = s.defaultConfig;
    for (auto it = in.begin(); it != in.end(); ++it)
        device.insert(it.key(), it.value());
    s.devices.insert(token, device);
    return json({{"success", true},
                 {"message", "Dispositivo registrado."},
                 {"code", "registered"},
                 {"token", QString::fromLatin1(token)},
                 {"data", device}});
}

FixtureRoute iptvConfig(AccountServer& s, const RecordedRequest& r) {
    QMutexLocker lock(&s.mutex);
    const auto it = s.devices.constFind(bearer(r));
    if (it == s.devices.constEnd())
        return invalidToken();
    // The device is read while the lock is still held, as a save could change it at the same time.
    return json({{"success", true}, {"code", "ok"}, {"data", *it}});
}

FixtureRoute saveIptvConfig(AccountServer& s, const RecordedRequest& r) {
    QMutexLocker lock(&s.mutex);
    // The token is checked before the method, so a GET with an unknown token gets 401 and only one
    // with a known token gets 405.
    const auto it = s.devices.find(bearer(r));
    if (it == s.devices.end())
        return invalidToken();
    if (r.method != "POST")
        return json({{"success", false}, {"code", "invalid_request"}}, 405);
    const QJsonObject in = QJsonDocument::fromJson(r.body).object();
    // Merges rather than replaces: a field that is not sent keeps its old value. The entry is
    // edited in place in the hash, under the lock, so the next iptvConfig() call returns the new
    // values.
    for (auto field = in.begin(); field != in.end(); ++field)
        it->insert(field.key(), field.value());
    return json({{"success", true},
                 {"message", "Configuración guardada."},
                 {"code", "saved"},
                 {"data", *it}});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    // Returns the option it has added, so that values are later read through the object and each
    // name is written only once.
    auto option = [&parser](const char* name, const char* help, const char* def) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(help),
                             QStringLiteral("value"), QString::fromLatin1(def));
        parser.addOption(o);
        return o;
    };
    const auto port = option("port", "Port to listen on (0: any free one)", "0");
    const auto dnsUrl = option("dns-url", "Xtream server of the account", "http://127.0.0.1:8080");
    const auto xtreamUrls = option("xtream-urls", "Further Xtream servers, comma-separated", "");
    const auto iptvUser = option("iptv-user", "IPTV user name", "demo");
    const auto iptvPass = option("iptv-pass", "IPTV password", "demo-pass");
    const auto token = option("token", "A token that is valid from the start", "");
    // Ends the program itself on --help or an unknown option, before anything is set up.
    parser.process(app);

    // Declared before the server, whose handlers refer to it, so it is destroyed after the server.
    AccountServer state;
    // Skipping empty parts turns the default "" into an empty array rather than one with an empty
    // address in it.
    state.defaultConfig = {
        {"dns_url", parser.value(dnsUrl)},
        {"host_urls", QJsonArray()},
        {"xtream_urls",
         QJsonArray::fromStringList(parser.value(xtreamUrls).split(u',', Qt::SkipEmptyParts))},
        {"iptv_user", parser.value(iptvUser)},
        {"iptv_pass", parser.value(iptvPass)}};
    // An empty token must not be stored, or every request without an Authorization header would
    // match it.
    if (!parser.value(token).isEmpty())
        state.devices.insert(parser.value(token).toUtf8(), state.defaultConfig);

    test::FixtureServer::Options options;
    // Text that is no number reads as 0, which means any free port.
    options.port = quint16(parser.value(port).toUInt());
    test::FixtureServer server(options);
    // Wraps a handler so that the current fault is tried first. The handler is captured by value
    // because the parameter ends with this call, while server and state last as long as main().
    auto api = [&](FixtureRoute (*handler)(AccountServer&, const RecordedRequest&)) {
        return [&, handler](const RecordedRequest& r) {
            server.clearRequests(); // a long-running fixture keeps no request log
            Fault f;
            {
                // The fault is copied in a block of its own so that the lock is free again before
                // the handler runs; the handlers lock the same mutex, and a QMutex locked twice by
                // one thread would block for good.
                QMutexLocker lock(&state.mutex);
                f = state.fault;
            }
            // A fault comes before the checks of method and token, so it also answers requests
            // that would have been turned down.
            if (auto route = faultRoute(f))
                return *route;
            return handler(state, r);
        };
    };
    server.handle(QStringLiteral("/api/register-device"), api(&registerDevice));
    server.handle(QStringLiteral("/api/iptv-config"), api(&iptvConfig));
    server.handle(QStringLiteral("/api/save-iptv-config"), api(&saveIptvConfig));
    // Registered without api(), so an active fault can't swallow the request that is meant to
    // change or end it.
    server.handle(QStringLiteral("/control"), [&](const RecordedRequest& r) {
        server.clearRequests();
        // The request target holds only path and query; the made-up host in front makes it a full
        // URL that QUrl can take apart.
        const Fault f =
            Fault::fromQuery(QUrlQuery(QUrl::fromEncoded("http://h" + r.target).query()));
        QMutexLocker lock(&state.mutex);
        // The whole fault is replaced, so a delay or message from an earlier call does not carry
        // over. It stays in force for all later requests until the next call.
        state.fault = f;
        return FixtureRoute::text("ok");
    });
    return serve(server);
}

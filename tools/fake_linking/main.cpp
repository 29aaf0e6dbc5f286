// A fake linking API under /api/v2: device registration, pairing codes that expire, an
// inbox of lists sealed to each device's registered key, acknowledgements and sealed
// summaries that it opens with the web session's key and checks. Prints its port when
// it is ready.
//
//   fake_linking [--port N] [--code-ttl SECONDS]
//
// Control (GET):
//   /control/pair?code=C          the web types a pairing code: {"session": id} (410 when
//                                 expired, 404 when unknown)
//   /control/send?session=S&payload=JSON   a list sealed to the session's device: {"message": id}
//   /control/send?session=S&garbage=1      a message that does not open
//   /control/state                devices, registrations, the last code given, acks and
//                                 summaries as JSON
//   /control?fault=unauthorized_once       the next authenticated request answers 401
//   /control?fault=ack_fails_once          the next acknowledgement answers 500
//   /control?fault=codes_fail              pairing-code requests answer 503 until cleared
//   /control?fault=none

#include "tool_main.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QUrlQuery>

#include <sodium.h>

using namespace lumivo;
using namespace lumivo::tools;
using test::FixtureRoute;
using test::RecordedRequest;

namespace {

// A registered device, stored in LinkingServer::devices under its bearer token. The key is kept as
// raw bytes after base64 decoding. registerDevice checks its length, and /control/send relies on
// that because crypto_box_seal is given no key length.
struct Device {
    QString id;
    QByteArray publicKey;
    QString name;
};

// One pairing of a browser with a device, made by /control/pair. The server holds both halves of
// the web key pair, so it can open what the device seals to webPublic. Once a summary passes its
// checks, answered turns true and the inbox stops listing the session.
struct Session {
    QByteArray token;
    QByteArray webPublic;
    QByteArray webSecret;
    bool answered = false;
};

// A sealed list for the device that owns the token. Reading the inbox does not remove it; it is
// listed again until that device acknowledges its id.
struct Message {
    qint64 id = 0;
    QByteArray token;
    QByteArray ciphertext;
};

// State shared by the device API and the control routes. The request handler in main holds the
// mutex for the whole call, so functions that take a LinkingServer must not lock it again: QMutex
// is not recursive. The token made at registration is copied into the pairing code, then into the
// session and its messages, and that is what ties them to one device.
struct LinkingServer {
    QMutex mutex;
    QHash<QByteArray, Device> devices;                      // token -> device
    QHash<QString, std::pair<QByteArray, QDateTime>> codes; // code -> token, expiry
    QMap<qint64, Session> sessions;
    QList<Message> inbox;
    QJsonArray acks;
    QJsonArray summaries;
    QJsonArray registrations;
    int nextToken = 1;
    // Codes, sessions and messages draw on the same counter. On a fresh server the first code uses
    // 1, its session gets 2 and a message sent to it 3. Starting at 1 keeps 0, which toLongLong
    // gives for unusable text, from matching an entry.
    qint64 nextId = 1;
    int codeTtl = 300;
    bool unauthorizedOnce = false;
    bool ackFailsOnce = false;
    bool codesFail = false;
    QString lastCode;
};

FixtureRoute json(const QJsonObject& o, int status = 200) {
    return FixtureRoute::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

FixtureRoute error(int status, const char* code, const char* message) {
    return json({{"error", QJsonObject{{"code", code}, {"message", QString::fromUtf8(message)}}}},
                status);
}

// A missing header or another scheme gives an empty token, which deviceApi refuses because
// registered tokens start with "ltok-".
QByteArray bearer(const RecordedRequest& r) {
    const QByteArray h = r.headers.value("authorization");
    return h.startsWith("Bearer ") ? h.mid(7) : QByteArray();
}

// Qt skips characters outside the base64 alphabet here instead of failing, so callers judge the
// result by its length or by whether it opens.
QByteArray b64(const QString& text) {
    return QByteArray::fromBase64(text.toLatin1());
}

FixtureRoute registerDevice(LinkingServer& s, const RecordedRequest& r) {
    const QJsonObject in = QJsonDocument::fromJson(r.body).object();
    const QByteArray key = b64(in.value("public_key").toString());
    // A body that is not JSON gives an empty object and so an empty key, which also ends here.
    if (r.method != "POST" || key.size() != crypto_box_PUBLICKEYBYTES)
        return error(400, "invalid_key", "Clave pública no válida.");
    // Token and id use the same number, and the counter moves on only in the next statement: the
    // first device gets ltok-1 and dev-1.
    const QByteArray token = "ltok-" + QByteArray::number(s.nextToken);
    const QString id = QStringLiteral("dev-%1").arg(s.nextToken++);
    s.devices.insert(token, {id, key, in.value("name").toString()});
    // This log keeps its entry after the device is deleted, while the devices map loses it.
    s.registrations.append(QJsonObject{{"device_id", id},
                                       {"public_key", in.value("public_key")},
                                       {"name", in.value("name")},
                                       {"platform", in.value("platform")},
                                       {"app_version", in.value("app_version")}});
    return json({{"token", QString::fromLatin1(token)}, {"device_id", id}}, 201);
}

// Checks one summary against its session. The caller has matched the session to the token and
// passes a reference into the map, so setting answered changes the stored session. Attempts that
// reach decryption are recorded whether they pass or not, and a refused one leaves the session
// open for another try.
FixtureRoute openSummary(LinkingServer& s, Session& session, qint64 id, const RecordedRequest& r) {
    if (session.answered)
        return error(409, "already_sent", "El resumen ya se envió.");
    const QByteArray box =
        b64(QJsonDocument::fromJson(r.body).object().value("ciphertext").toString());
    QJsonObject record{{"session", id}, {"size", box.size()}};
    // A sealed box is 48 bytes longer than its text, so 4144 bytes open to 4096. The cast keeps
    // the subtraction signed; unsigned, a short box would wrap to a huge size instead of being
    // raised to 0.
    QByteArray plain(std::max<qsizetype>(box.size() - qsizetype(crypto_box_SEALBYTES), 0), '\0');
    const bool opened =
        box.size() >= qsizetype(crypto_box_SEALBYTES) &&
        crypto_box_seal_open(
            reinterpret_cast<unsigned char*>(plain.data()),
            reinterpret_cast<const unsigned char*>(box.constData()), size_t(box.size()),
            reinterpret_cast<const unsigned char*>(session.webPublic.constData()),
            reinterpret_cast<const unsigned char*>(session.webSecret.constData())) == 0;
    record.insert("opened", opened);
    if (!opened) {
        s.summaries.append(record);
        return error(400, "bad_ciphertext", "El resumen no se puede abrir.");
    }
    const QByteArray text = plain.trimmed();
    const QJsonObject summary = QJsonDocument::fromJson(text).object();
    // The JSON must be followed by spaces up to 4096 or 8192 bytes: 300 bytes of JSON need 3796
    // spaces. Leading blanks or a trailing newline fail, because trimmed() drops them but the tail
    // then holds too few spaces. An empty text passes this test, 0 being a multiple of 4096, and
    // is refused for its missing "v".
    const bool padded = plain.size() % 4096 == 0 && plain.size() <= 8192 &&
                        plain.mid(text.size()).count(' ') == plain.size() - text.size();
    record.insert("padded", padded);
    record.insert("summary", summary);
    s.summaries.append(record);
    if (!padded || summary.value("v").toInt() != 2)
        return error(400, "bad_summary", "Resumen no válido.");
    session.answered = true;
    return FixtureRoute::json("{}");
}

// The order of the checks matters. Registration comes first because it needs no token, and so it
// does not use up the 401 fault. Routes after the token check can rely on the token belonging to a
// registered device.
FixtureRoute deviceApi(LinkingServer& s, const RecordedRequest& r) {
    const QString path = r.path.mid(QStringLiteral("/api/v2").size());
    if (path == u"/devices")
        return registerDevice(s, r);
    if (s.unauthorizedOnce) {
        // Cleared before the token is read, so a request with an unknown token uses up the fault
        // too.
        s.unauthorizedOnce = false;
        return error(401, "invalid_token", "Sesión no válida.");
    }
    const QByteArray token = bearer(r);
    if (!s.devices.contains(token))
        return error(401, "invalid_token", "Sesión no válida.");
    if (path == u"/devices/me" && r.method == "DELETE") {
        s.devices.remove(token);
        return FixtureRoute::json("{}");
    }
    if (path == u"/devices/me/pairing-codes" && r.method == "POST") {
        if (s.codesFail)
            return error(503, "unavailable", "Servicio no disponible.");
        // With one device registered on a fresh server, nextId is 1 and nextToken is 2, which
        // gives "101-014".
        const QString code = QStringLiteral("%1-%2")
                                 .arg(100 + s.nextId % 900)
                                 .arg(s.nextToken * 7 % 1000, 3, 10, QLatin1Char('0'));
        ++s.nextId;
        const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(s.codeTtl);
        s.codes.insert(code, {token, expires});
        s.lastCode = code;
        return json({{"code", code}, {"expires_at", expires.toString(Qt::ISODateWithMs)}}, 201);
    }
    if (path == u"/devices/me/inbox" && r.method == "GET") {
        QJsonArray sessions;
        // QMap iterates in key order, so the open sessions come out oldest first.
        for (auto it = s.sessions.cbegin(); it != s.sessions.cend(); ++it)
            if (it->token == token && !it->answered)
                sessions.append(
                    QJsonObject{{"id", it.key()},
                                {"web_public_key", QString::fromLatin1(it->webPublic.toBase64())}});
        QJsonArray messages;
        for (const Message& m : s.inbox)
            if (m.token == token)
                messages.append(QJsonObject{
                    {"id", m.id}, {"ciphertext", QString::fromLatin1(m.ciphertext.toBase64())}});
        return json({{"sessions", sessions}, {"messages", messages}});
    }
    static const QRegularExpression ack(QStringLiteral("^/devices/me/inbox/(\\d+)/ack$"));
    static const QRegularExpression summary(
        QStringLiteral("^/devices/me/pairing-sessions/(\\d+)/summary$"));
    if (const auto m = ack.match(path); m.hasMatch() && r.method == "POST") {
        // Answers before the inbox is touched, so the message stays and a repeated acknowledgement
        // can succeed.
        if (s.ackFailsOnce) {
            s.ackFailsOnce = false;
            return error(500, "internal", "Error interno.");
        }
        const qint64 id = m.captured(1).toLongLong();
        for (qsizetype i = 0; i < s.inbox.size(); ++i) {
            // The token must match as well as the id, so another device's message looks unknown. A
            // second acknowledgement also gets 404, since the first removed the message.
            if (s.inbox[i].id == id && s.inbox[i].token == token) {
                s.inbox.removeAt(i);
                const QString result =
                    QJsonDocument::fromJson(r.body).object().value("result").toString();
                s.acks.append(QJsonObject{{"id", id}, {"result", result}});
                return FixtureRoute::json("{}");
            }
        }
        return error(404, "not_found", "Mensaje desconocido.");
    }
    if (const auto m = summary.match(path); m.hasMatch() && r.method == "POST") {
        const qint64 id = m.captured(1).toLongLong();
        auto it = s.sessions.find(id);
        if (it == s.sessions.end() || it->token != token)
            return error(404, "not_found", "Sesión desconocida.");
        return openSummary(s, *it, id, r);
    }
    return error(404, "not_found", "No existe.");
}

FixtureRoute control(LinkingServer& s, const RecordedRequest& r) {
    // The request target has no host; the dummy one makes it a complete URL that QUrl can split.
    const QUrlQuery query(QUrl::fromEncoded("http://h" + r.target).query());
    if (r.path == u"/control") {
        const QString fault = query.queryItemValue("fault");
        // Each call sets all three flags, so a new fault replaces the earlier one, and "none" or
        // an unknown name clears them.
        s.unauthorizedOnce = fault == u"unauthorized_once";
        s.ackFailsOnce = fault == u"ack_fails_once";
        s.codesFail = fault == u"codes_fail";
        return FixtureRoute::text("ok");
    }
    if (r.path == u"/control/pair") {
        const auto it = s.codes.constFind(query.queryItemValue("code"));
        if (it == s.codes.constEnd())
            return error(404, "not_found", "Código desconocido.");
        // An expired code stays in the map, so it goes on answering 410 rather than 404.
        if (it->second < QDateTime::currentDateTimeUtc())
            return error(410, "expired", "Código caducado.");
        Session session;
        session.token = it->first;
        session.webPublic.resize(crypto_box_PUBLICKEYBYTES);
        session.webSecret.resize(crypto_box_SECRETKEYBYTES);
        crypto_box_keypair(reinterpret_cast<unsigned char*>(session.webPublic.data()),
                           reinterpret_cast<unsigned char*>(session.webSecret.data()));
        const qint64 id = s.nextId++;
        s.sessions.insert(id, session);
        // A code pairs once. It is removed after its token has been copied, because the removal
        // invalidates the iterator.
        s.codes.remove(query.queryItemValue("code"));
        return json({{"session", id}});
    }
    if (r.path == u"/control/send") {
        const auto it = s.sessions.constFind(query.queryItemValue("session").toLongLong());
        if (it == s.sessions.constEnd() || !s.devices.contains(it->token))
            return error(404, "not_found", "Sesión desconocida.");
        // FullyDecoded also restores escapes such as %25, which the default decoding may leave in
        // place. A "+" stays a plus here.
        const QByteArray payload = query.queryItemValue("payload", QUrl::FullyDecoded).toUtf8();
        QByteArray box(payload.size() + qsizetype(crypto_box_SEALBYTES), '\0');
        // value() returns a temporary Device that lives until this call ends, so the pointer to
        // its key holds.
        crypto_box_seal(reinterpret_cast<unsigned char*>(box.data()),
                        reinterpret_cast<const unsigned char*>(payload.constData()),
                        size_t(payload.size()),
                        reinterpret_cast<const unsigned char*>(
                            s.devices.value(it->token).publicKey.constData()));
        // One changed byte makes the authentication fail, so the box no longer opens. Even an
        // empty payload gives a 48-byte box, so the last index exists.
        if (query.hasQueryItem("garbage"))
            box[box.size() - 1] = char(box[box.size() - 1] ^ 0x55);
        const qint64 id = s.nextId++;
        s.inbox.append({id, it->token, box});
        return json({{"message", id}});
    }
    if (r.path == u"/control/state") {
        QJsonArray devices;
        for (const Device& d : s.devices)
            devices.append(QJsonObject{
                {"device_id", d.id}, {"public_key", QString::fromLatin1(d.publicKey.toBase64())}});
        return json({{"devices", devices},
                     {"registrations", s.registrations},
                     {"last_code", s.lastCode},
                     {"acks", s.acks},
                     {"summaries", s.summaries}});
    }
    return error(404, "not_found", "No existe.");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Must come before the other libsodium calls. A result of 1 means it was already initialised,
    // so only a negative one is a failure.
    if (sodium_init() < 0)
        return 1;
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port to listen on (0: any free one)"),
                                  QStringLiteral("value"), QStringLiteral("0"));
    const QCommandLineOption ttl(QStringLiteral("code-ttl"),
                                 QStringLiteral("Seconds a pairing code lives"),
                                 QStringLiteral("value"), QStringLiteral("300"));
    parser.addOption(port);
    parser.addOption(ttl);
    parser.process(app);

    // Declared before the server, so it is destroyed after it; the handler keeps a reference to
    // it.
    LinkingServer state;
    state.codeTtl = parser.value(ttl).toInt();
    test::FixtureServer::Options options;
    options.port = quint16(parser.value(port).toUInt());
    test::FixtureServer server(options);
    server.fallback([&](const RecordedRequest& r) {
        server.clearRequests(); // a long-running fixture keeps no request log
        QMutexLocker lock(&state.mutex);
        if (r.path.startsWith(u"/control"))
            return control(state, r);
        if (r.path.startsWith(u"/api/v2/"))
            return deviceApi(state, r);
        return error(404, "not_found", "No existe.");
    });
    return serve(server);
}
